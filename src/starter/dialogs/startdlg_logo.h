// The launcher's own logo, drawn in code: a white tent under a yellow sun on a
// green rounded square. It is picture 130 ("#130" of the start dialog), the
// start dialog's window icon and the application's icon.
#pragma once

#include "dialogs/bitmap.h"

namespace starter {

// Side of the logo as picture 130, in pixels.
inline constexpr int kLogoSide = 48;

// The logo at a side of `side` pixels (at least 1), smoothed at its edges; the
// corners outside the rounded square are transparent (alpha 0).
dialogs::Bitmap DrawStarterLogo(int side);

// Registers the logo as picture 130 (once) and answers it.
const dialogs::Bitmap& StarterLogo();

// Makes the logo the application's icon (boxes and windows without their own).
void SetStarterApplicationIcon();

}  // namespace starter
