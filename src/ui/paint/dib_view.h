// A QImage view of a packed bitmap (ui/paint/dib.h): the picture the bitmap shows, with
// its rows turned top-down, 4-bit pixels widened to one byte, and the palette
// entry of a transparent index given alpha 0. Used by the drawing of
// ui/paint/dib_draw.h and by tests that compare an image with what Qt decodes.
#pragma once

#include <cstdint>
#include <span>

#include <QImage>

namespace ui {

// A copy of the picture: Format_Mono (1 bit), Format_Indexed8 (4 and 8 bits, the
// palette as colour table) or Format_BGR888 (24 bits). A transparent index of 0 or
// more on a palette bitmap makes that entry fully transparent; a bitmap without
// palette ignores it. A null QImage when the bytes hold no whole bitmap.
QImage DibToQImage(std::span<const uint8_t> dib, int32_t transparentIndex = -1);

}  // namespace ui
