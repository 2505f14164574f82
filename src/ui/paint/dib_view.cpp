/*
 * Copies a packed bitmap into a QImage, returning a null image when CheckPackedDib rejects the
 * bytes, and picks the image format from the bit depth.
 */
#include "ui/paint/dib_view.h"

#include <cstring>

#include "ui/paint/dib.h"

namespace ui {

QImage DibToQImage(std::span<const uint8_t> dib, int32_t transparentIndex)
{
    PackedDibLayout layout;
    if (!CheckPackedDib(dib, layout))
        return QImage();
    const int w = layout.width;
    const int h = layout.height;
    const uint8_t* rows = dib.data() + layout.bitsOffset;
    // Depth 1 gives Format_Mono, depths up to 8 give Format_Indexed8, and deeper bitmaps are
    // copied as BGR bytes.
    QImage::Format format = QImage::Format_BGR888;
    if (layout.bits == 1)
        format = QImage::Format_Mono;
    else if (layout.bits <= 8)
        format = QImage::Format_Indexed8;
    QImage out(w, h, format);
    if (out.isNull())
        return out;
    if (layout.bits <= 8) {
        // Entries the palette leaves out are black.
        QList<QRgb> table(1 << layout.bits, qRgb(0, 0, 0));
        // The palette follows the header, four bytes per entry, read as blue, green and red.
        const uint8_t* pal = dib.data() + BitmapInfoHeader::kSize;
        for (uint32_t i = 0; i < layout.colors; ++i)
            table[int(i)] = qRgb(pal[4 * i + 2], pal[4 * i + 1], pal[4 * i]);
        if (transparentIndex >= 0 && transparentIndex < table.size())
            table[transparentIndex] &= 0x00FFFFFFu;
        out.setColorTable(table);
    }
    for (int y = 0; y < h; ++y) {
        // Source rows run bottom-up: with h = 10, image row 0 reads source row 9.
        const uint8_t* src = rows + size_t(h - 1 - y) * layout.rowWidth;
        uchar* dst = out.scanLine(y);
        if (layout.bits == 4) {
            for (int x = 0; x < w; ++x)
                dst[x] = (x & 1) ? (src[x / 2] & 0x0F) : (src[x / 2] >> 4);
        } else {
            // For mono, a partial last byte is added: w = 10 copies 1 + 1 = 2 bytes, and 24 bits
            // with w = 3 copies 9.
            std::memcpy(dst, src, size_t(w) * layout.bits / 8 + (layout.bits == 1 ? (w % 8 != 0) : 0));
        }
    }
    return out;
}

}  // namespace ui
