// Drawing packed bitmaps (ui/paint/dib.h) into a device context. A device context is a
// painter and the device it paints on (a widget, an image, a printer page); the
// image classes above this layer draw through these two calls and nothing else,
// so they need no Qt of their own.
//
// Coordinates follow the device-independent bitmap functions of Windows: a source
// rectangle's y counts from the bottom row of the bitmap (its row 0), and the
// bitmap is stretched into the destination rectangle pixel for pixel, without
// smoothing (each destination pixel takes the colour of one source pixel). A
// negative destination width or height mirrors the picture.
//
// Tests paint into a QImage and look at its pixels.
#pragma once

#include <cstdint>
#include <span>

#include "ui/paint/draw.h"

namespace ui {

// Stretches the source rectangle (sx, sy, sw, sh) of the bitmap into the
// destination rectangle (dx, dy, dw, dh). With a transparent index of 0 or more on
// a bitmap with a palette, the pixels of that index leave the destination as it
// was; a bitmap without palette ignores it. Returns the number of source rows
// drawn (sh), 0 when the bytes hold no whole bitmap (ui/paint/dib.h, CheckPackedDib),
// the painter is not active, or a rectangle is empty.
int StretchDib(DeviceContext& dc, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
               std::span<const uint8_t> dib, int32_t transparentIndex);

}  // namespace ui
