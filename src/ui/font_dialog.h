// The font dialog of the window layer: the toolkit's font chooser, modal, for
// the character format of rich text (face, size, bold, italic, underline,
// strike-through).
#pragma once

#include <optional>

#include "ui/richtext/document.h"

namespace ui {

class Dialog;

// Shows the font dialog seeded with `initial` and answers the chosen format, or
// nothing when the user cancelled (or there is no application). What the dialog
// does not choose (the colour) stays as in `initial`. `owner` null or closed:
// the active window owns it.
std::optional<richtext::CharFormat> ChooseCharFormat(const richtext::CharFormat& initial,
                                                     const Dialog* owner = nullptr);

}  // namespace ui
