// The font dialog of the window layer: the toolkit's font chooser, modal, for
// the character format of rich text (face, size, bold, italic, underline,
// strike-through).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/richtext/document.h"

namespace ui {

class Dialog;

// Shows the font dialog seeded with `initial` and answers the chosen format, or
// nothing when the user cancelled (or there is no application). What the dialog
// does not choose (the colour) stays as in `initial`. `owner` null or closed:
// the active window owns it.
std::optional<richtext::CharFormat> ChooseCharFormat(const richtext::CharFormat& initial,
                                                     const Dialog* owner = nullptr);

// A font as the window system describes it to its font chooser. Heights and
// widths are pixels of the screen at its one resolution of 96 per inch: a
// negative height is the character height (points = -height x 72 / 96), a
// positive one the cell height.
struct ChooserFont {
    int32_t height = 0;
    int32_t width = 0;
    int32_t escapement = 0;
    int32_t orientation = 0;
    int32_t weight = 0;  // 100..900; 0: normal
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::string face;  // CP1252
};

struct FontChoice {
    ChooserFont font;
    uint32_t colour = 0;  // 0x00BBGGRR
};

// The font chooser with effects: face, size, style, underline and strike-out,
// and with a colour (the sixteen basic colours; one that is none of them is
// offered as "Benutzerdefiniert") unless `colour` is empty. Answers the choice,
// or nothing when the user cancelled (or there is no application). Width,
// escapement and orientation stay as in `initial`. `owner` null or closed: the
// active window owns it.
std::optional<FontChoice> ChooseLogFont(const ChooserFont& initial, std::optional<uint32_t> colour,
                                        const Dialog* owner = nullptr);

}  // namespace ui
