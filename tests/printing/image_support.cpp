/*
 * Gives the image tests their shared tools. RandomImage builds a picture that is the same for the
 * same arguments, and WriteBytes and ReadBytes pass an image through an in-memory stream in a
 * chosen format. The Expect helpers compare two images byte for byte, or compare pixel colours
 * with a QImage that QtDecode made from the same bytes. RgbAt bridges the two, because the image's
 * lines are addressed from the bottom while Qt counts from the top. FailingStream forwards to a
 * memory stream until a byte budget runs out, and RecordedBoxes swaps the message box back-end for
 * its own lifetime.
 */
#include "image_support.h"

#include <cstdlib>
#include <cstring>

#include <QBuffer>
#include <QByteArray>

using images::ImageMemoryStream;

namespace imagetest {

std::unique_ptr<CMUImage> RandomImage(int32_t width, int32_t height, uint16_t bits, uint32_t variant)
{
    auto image = std::make_unique<CMUImage>();
    if (!image->Create(width, height, bits))
        return nullptr;
    // Seeding with variant makes the same arguments give the same picture, so a failing test
    // repeats exactly.
    std::mt19937 rng(variant);
    // Each palette entry takes 4 bytes; only the first three get random values, and the fourth is
    // left as Create made it.
    if (uint8_t* pal = image->GetPalette()) {
        for (uint32_t i = 0; i < image->GetNumColors(); ++i) {
            pal[4 * i] = uint8_t(rng());
            pal[4 * i + 1] = uint8_t(rng());
            pal[4 * i + 2] = uint8_t(rng());
        }
    }
    // Random pixels; the padding bytes of each row stay 0 (every writer of the
    // system leaves them so).
    const uint16_t b = image->GetBitsPerPixel();
    // The depth the image reports after Create chooses the path: a palette index reduced modulo
    // the colour count up to 8 bits, otherwise a colour masked to 0xFFFFFF.
    const uint32_t colors = image->GetNumColors();
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            if (b <= 8)
                image->SetPixelIndex(x, y, uint8_t(rng() % colors));
            else
                image->SetPixelColor(x, y, rng() & 0xFFFFFF);
        }
    return image;
}

Bytes WriteBytes(CMUImage& image, int32_t type)
{
    ImageMemoryStream out;
    // EXPECT rather than ASSERT: a writer failure is recorded with the image's error text, and
    // whatever bytes reached the stream are still returned.
    EXPECT_TRUE(image.WriteByType(out, type)) << image.GetErrorText();
    return out.Bytes();
}

std::unique_ptr<CMUImage> ReadBytes(const Bytes& bytes, int32_t type, std::string* error)
{
    auto image = std::make_unique<CMUImage>();
    ImageMemoryStream in(bytes);
    if (!image->ReadByType(in, type)) {
        if (error)
            *error = image->GetErrorText();
        return nullptr;
    }
    return image;
}

uint32_t RgbAt(const CMUImage& image, int32_t x, int32_t yFromTop)
{
    const uint32_t c = image.GetPixelColor(x, int32_t(image.GetHeight()) - 1 - yFromTop);
    return 0xFF000000u | (c & 0xFFFFFF);
}

void ExpectSameImage(const CMUImage& a, const CMUImage& b)
{
    ASSERT_EQ(a.IsValid(), b.IsValid());
    if (!a.IsValid())
        return;
    EXPECT_EQ(std::memcmp(a.GetHeader().bytes, b.GetHeader().bytes, sizeof a.GetHeader().bytes), 0);
    // The block sizes are asserted equal before the memcmp, so it never reads past the shorter
    // block.
    ASSERT_EQ(a.GetBlockSize(), b.GetBlockSize());
    EXPECT_EQ(std::memcmp(a.GetBlock(), b.GetBlock(), size_t(a.GetBlockSize())), 0);
}

void ExpectSamePicture(const CMUImage& image, const QImage& qt, int tolerance)
{
    ASSERT_FALSE(qt.isNull());
    ASSERT_EQ(int(image.GetWidth()), qt.width());
    ASSERT_EQ(int(image.GetHeight()), qt.height());
    int reported = 0;
    for (int y = 0; y < qt.height(); ++y)
        for (int x = 0; x < qt.width(); ++x) {
            const uint32_t ours = RgbAt(image, x, y);
            const QRgb theirs = qt.pixel(x, y);
            const int dr = std::abs(int(qRed(ours)) - qRed(theirs));
            const int dg = std::abs(int(qGreen(ours)) - qGreen(theirs));
            const int db = std::abs(int(qBlue(ours)) - qBlue(theirs));
            // Because of &&, reported++ runs only for a differing pixel. It counts every mismatch,
            // while only the first five print a message; the check after the loop then shows the
            // total.
            if ((dr > tolerance || dg > tolerance || db > tolerance) && reported++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << " from the top): ours " << std::hex << ours << ", Qt "
                              << theirs;
        }
    EXPECT_EQ(reported, 0) << "pixels that differ";
}

QImage QtDecode(const Bytes& bytes, const char* format)
{
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QImage image;
    image.loadFromData(data, format);
    return image;
}

size_t FailingStream::Write(const void* data, size_t n)
{
    if (failed_)
        return 0;
    size_t k = n;
    // Example: okBytes 10, written 8, n 5. k becomes 2, those two bytes reach the inner stream,
    // the call returns 2 and failed_ is set, so every later call returns 0. A write that ends
    // exactly at okBytes does not fail.
    if (written_ + n > okBytes_) {
        k = okBytes_ > written_ ? okBytes_ - written_ : 0;
        failed_ = true;
    }
    if (k > 0)
        inner_.Write(data, k);
    written_ += k;
    return k;
}

RecordedBoxes::RecordedBoxes()
{
    backend_.SetUnexpectedAnswer(ui::IDOK);
    // The old back-end is saved so the destructor can put it back; copying is deleted so that
    // happens only once.
    previous_ = ui::SetMessageBoxBackend(&backend_);
}

RecordedBoxes::~RecordedBoxes() { ui::SetMessageBoxBackend(previous_); }

}  // namespace imagetest
