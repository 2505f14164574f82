// The icons of a mask's paragraph-alignment buttons 40910, 40911 and 40912:
// resources 39000 (left), 39001 (centred) and 39002 (justified), 16 x 16 pixels,
// black lines on a transparent ground.
//
// The set-up of every mask dialog registers them before it gives the buttons
// their pictures; an icon the application registered under one of those ids
// first stays as it is.
#pragma once

#include "dialogs/bitmap.h"

namespace dialogs {

inline constexpr int kRichTextIconFirst = 39000;
inline constexpr int kRichTextIconCount = 3;

// The framework's own picture of icon `n` (0 left, 1 centred, 2 justified).
Bitmap RichTextAlignIcon(int n);

// Registers those of the three icons that no one has registered yet.
void RegisterRichTextIcons();

}  // namespace dialogs
