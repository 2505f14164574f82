// PNG files (image type 3) through libpng, built against the installed version.
//
// Reading: 16-bit channels are cut to 8 bits, and transparency (an alpha channel
// or a transparent colour) is composed against the background colour red 31,
// green 127, blue 255. Palette files keep their palette (2-bit indices widened to
// one byte each; transparent entries composed into the palette); grey files
// without transparency become palette images of 1, 4 or 8 bits with their grey
// levels as palette (2 bits widened to 8); colour files and grey files with
// transparency become 24-bit images. Interlaced files give the same image as
// sequential ones. Library errors (damaged files) fail without text; "PNG image
// too large" when the image exceeds the block limit.
//
// Writing: 24-bit images as RGB, palette images as palette files of their depth
// with a palette chunk of their colours; no interlace. Library errors fail without
// text, a failing stream with "Write Error in PNG file".
#pragma once

#include "images/muimage.h"

class CImagePNG : public CMUImage {
public:
    // The colour transparency is composed against.
    static constexpr uint8_t kBackgroundRed = 31;
    static constexpr uint8_t kBackgroundGreen = 127;
    static constexpr uint8_t kBackgroundBlue = 255;

    CImagePNG() = default;
    bool ReadImage(images::ImageStream& file) override;
    bool WriteImage(images::ImageStream& file) override;
};
