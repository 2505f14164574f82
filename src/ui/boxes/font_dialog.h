// The font dialog of the window layer: the toolkit's font chooser, modal, for
// the character format of rich text (face, size, bold, italic, underline,
// strike-through).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/paint/surface.h"
#include "ui/richtext/document.h"

namespace ui {

class Dialog;

// Shows the font dialog seeded with `initial` and answers the chosen format, or
// nothing when the user cancelled (or there is no application). What the dialog
// does not choose (the colour) stays as in `initial`. `owner` null or closed:
// the active window owns it.
std::optional<richtext::CharFormat> ChooseCharFormat(const richtext::CharFormat& initial,
                                                     const Dialog* owner = nullptr);

// The font chooser's fonts are the drawing contract's Fonts with heights and
// widths in pixels of the screen at its one resolution (kScreenDpi): a
// negative height is the character height (points = -height x 72 / 96), a
// positive one the cell height.

struct FontChoice {
    Font font;
    uint32_t colour = 0;  // 0x00BBGGRR
};

// The font chooser with effects: face, size, style, underline and strike-out,
// and with a colour (the sixteen basic colours; one that is none of them is
// offered as "Benutzerdefiniert") unless `colour` is empty. Answers the choice,
// or nothing when the user cancelled (or there is no application). Width,
// escapement and orientation stay as in `initial`. `owner` null or closed: the
// active window owns it.
std::optional<FontChoice> ChooseLogFont(const Font& initial, std::optional<uint32_t> colour,
                                        const Dialog* owner = nullptr);

}  // namespace ui
