// Whether the texts of a dialog description fit their controls as the window
// layer builds them: each label, button, check box, radio button and group
// box title measured with the font its widget uses, against the room the
// control leaves for it; the caption against the window's width. A wrapping
// label may take as many lines as its height holds.
#pragma once

#include <string>
#include <vector>

#include "ui/dialog/dialog_template.h"

namespace kvtest {

// One line per text that does not fit: "dialog <id> control <id> '<text>': needs
// <n> pixels, has <m>". Empty when all fit. Needs the application object.
std::vector<std::string> TextsThatDoNotFit(const ui::DialogTemplate& description);

// The same for every description registered now.
std::vector<std::string> RegisteredTextsThatDoNotFit();

}  // namespace kvtest
