// The short warning sound. Goes through a replaceable handler so that tests
// count beeps instead of hearing them.
#pragma once

#include <functional>

namespace ui {

// Sounds the warning (through the handler when one is set).
void Beep();
// Replaces the handler; an empty function restores the toolkit's own sound.
// Answers the handler that was set before.
std::function<void()> SetBeepHandler(std::function<void()> handler);

}  // namespace ui
