// Fuzz drivers of the image readers, one per format (BMP, icon, GIF, PNG, JPEG,
// TIFF). Shared by the in-process fuzz test (image_fuzz_test.cpp), which runs
// every driver over its starting inputs and a fixed sequence of mutations, and by longer
// runs by hand:
//
//   KV_IMAGE_FUZZ_RUNS=200000 build/test/tests/test_printing --gtest_filter='ImageFuzz.*'
//
// and by a coverage-guided libFuzzer build of OneInput (see the note at the end).
//
// Properties checked on every input, a broken one aborts (the sanitizers and
// libFuzzer see a crash):
//   - no read or write outside a buffer, no leak (the sanitizers);
//   - a failed read leaves the caller's image as it was;
//   - a successful read gives a whole packed bitmap (ui/paint/dib.h) of 1, 4, 8 or 24
//     bits whose header matches the image's fields;
//   - that image written as BMP and read back is the same block, and written in
//     the reader's own format (where it can hold the image) and read back shows
//     the same pixels.
// Images are kept below a block limit of 1 MiB, so that a header claiming a huge
// picture costs no time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <zlib.h>

#include "base/compress/compress_fuzz_entry.h"
#include "images/gif/imagegif.h"
#include "images/imageicon.h"
#include "images/imagestream.h"
#include "images/imagetiff.h"
#include "images/muimage.h"
#include "ui/boxes/message_box.h"

using images::ImageMemoryStream;
using images::ScopedImageBlockLimit;

namespace image_fuzz {

using Bytes = std::vector<uint8_t>;

inline constexpr uint64_t kFuzzBlockLimit = 1u << 20;

[[noreturn]] inline void Fail(const char* what, int type, int line)
{
    std::fprintf(stderr, "image fuzz check failed for type %d: %s (line %d)\n", type, what, line);
    std::abort();
}
#define KV_IMAGE_FUZZ_CHECK(cond, type) ((cond) ? (void)0 : ::image_fuzz::Fail(#cond, type, __LINE__))

// The library's message boxes of the TIFF reader are counted, not shown.
class CountingBoxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest&) override
    {
        ++count;
        return ui::IDOK;
    }
    uint64_t count = 0;
};

inline bool SameBlock(const CMUImage& a, const CMUImage& b)
{
    return a.GetBlockSize() == b.GetBlockSize() &&
           std::memcmp(a.GetBlock(), b.GetBlock(), size_t(a.GetBlockSize())) == 0;
}

inline bool SamePixels(const CMUImage& a, const CMUImage& b)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return false;
    for (int32_t y = 0; y < int32_t(a.GetHeight()); ++y)
        for (int32_t x = 0; x < int32_t(a.GetWidth()); ++x)
            if (a.GetPixelColor(x, y) != b.GetPixelColor(x, y))
                return false;
    return true;
}

// Checks a freshly read image.
inline void CheckImage(const CMUImage& image, int type)
{
    if (!image.IsValid())
        return;
    const uint16_t bits = image.GetBitsPerPixel();
    KV_IMAGE_FUZZ_CHECK(bits == 1 || bits == 4 || bits == 8 || bits == 24, type);
    KV_IMAGE_FUZZ_CHECK(uint64_t(image.GetBlockSize()) <= kFuzzBlockLimit, type);
    KV_IMAGE_FUZZ_CHECK(std::memcmp(image.GetBlock(), image.GetHeader().bytes, 40) == 0, type);
    if (image.GetWidth() > 0 && image.GetHeight() > 0) {
        ui::PackedDibLayout layout;
        KV_IMAGE_FUZZ_CHECK(ui::CheckPackedDib(image.BlockBytes(), layout), type);
        KV_IMAGE_FUZZ_CHECK(layout.rowWidth == image.GetRowWidth(), type);
        KV_IMAGE_FUZZ_CHECK(image.GetBits() == image.GetBlock() + layout.bitsOffset, type);
    }
    if (image.GetWidth() == 0 || image.GetHeight() == 0)
        return;

    // The block as BMP and back: the same bytes.
    ImageMemoryStream bmp;
    CMUImage& writable = const_cast<CMUImage&>(image);
    KV_IMAGE_FUZZ_CHECK(writable.WriteByType(bmp, kImageTypeBMP), type);
    CMUImage fromBmp;
    ImageMemoryStream bmpIn(bmp.Bytes());
    KV_IMAGE_FUZZ_CHECK(fromBmp.ReadByType(bmpIn, kImageTypeBMP), type);
    KV_IMAGE_FUZZ_CHECK(SameBlock(fromBmp, image), type);

    // The reader's own format, where it keeps pixels exactly and can hold the image.
    const bool own = (type == kImageTypeGIF && bits <= 8) || type == kImageTypePNG ||
                     (type == kImageTypeIcon && bits <= 8 && image.GetWidth() < 256 && image.GetHeight() < 256) ||
                     type == kImageTypeTIFF;
    if (own && image.GetWidth() * image.GetHeight() <= 65536) {
        ImageMemoryStream out;
        KV_IMAGE_FUZZ_CHECK(writable.WriteByType(out, type), type);
        CMUImage back;
        ImageMemoryStream in(out.Bytes());
        KV_IMAGE_FUZZ_CHECK(back.ReadByType(in, type), type);
        KV_IMAGE_FUZZ_CHECK(SamePixels(back, image), type);
    }
}

// One input for the reader of a type: read with frame number 0 through the
// dispatch, and with frame number 1 through the class where frames exist.
inline int OneInput(int type, const uint8_t* data, size_t size)
{
    static CountingBoxes boxes;
    static bool installed = [] {
        ui::SetMessageBoxBackend(&boxes);
        return true;
    }();
    (void)installed;
    ScopedImageBlockLimit limit(kFuzzBlockLimit);

    CMUImage image(3, 2, 8);
    image.SetPixelIndex(1, 1, 9);
    ImageMemoryStream in(Bytes(data, data + size));
    if (image.ReadByType(in, type)) {
        CheckImage(image, type);
    } else {
        KV_IMAGE_FUZZ_CHECK(image.GetWidth() == 3 && image.GetPixelIndex(1, 1) == 9, type);
    }

    std::unique_ptr<CMUImage> second;
    if (type == kImageTypeGIF)
        second = std::make_unique<CImageGIF>();
    else if (type == kImageTypeIcon)
        second = std::make_unique<CImageIcon>();
    else if (type == kImageTypeTIFF)
        second = std::make_unique<CImageTIFF>();
    if (second) {
        second->SetFrameNumber(1);
        ImageMemoryStream again(Bytes(data, data + size));
        if (second->ReadImage(again))
            CheckImage(*second, type);
    }
    return 0;
}

// ---- Starting inputs and mutations -----------------------------------------------------------

inline Bytes Written(CMUImage& image, int type)
{
    ImageMemoryStream out;
    if (!image.WriteByType(out, type))
        return {};
    return out.Bytes();
}

inline std::unique_ptr<CMUImage> Pattern(int32_t w, int32_t h, uint16_t bits, uint32_t variant)
{
    auto image = std::make_unique<CMUImage>(w, h, bits);
    std::mt19937 rng(variant);
    if (uint8_t* pal = image->GetPalette())
        for (uint32_t i = 0; i < 4 * image->GetNumColors(); ++i)
            pal[i] = (i % 4 == 3) ? 0 : uint8_t(rng());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            // Runs and noise: long strings for the coders, and short ones.
            const uint32_t v = (x / 3 + y) % 5 == 0 ? rng() : uint32_t(x / 4 + y / 2);
            if (bits <= 8)
                image->SetPixelIndex(x, y, uint8_t(v % image->GetNumColors()));
            else
                image->SetPixelColor(x, y, v * 0x010307u);
        }
    return image;
}

// Valid files of the type, written by the system's own writers, in each depth the
// format holds, with the variants the readers treat apart.
inline std::vector<Bytes> StartInputs(int type)
{
    std::vector<Bytes> inputs;
    const uint16_t depths[] = {1, 4, 8, 24};
    for (uint16_t bits : depths) {
        auto small = Pattern(7, 5, bits, bits);
        auto larger = Pattern(37, 23, bits, bits + 100u);
        for (CMUImage* image : {small.get(), larger.get()}) {
            Bytes f = Written(*image, type);
            if (f.empty())
                continue;
            if (type == kImageTypeGIF) {
                // The same data read interlaced, with a transparent index.
                Bytes interlaced = f;
                const size_t descriptor = 13 + 3 * size_t(image->GetNumColors()) + 8;
                interlaced[descriptor + 9] |= 0x40;
                interlaced[13 + 3 * size_t(image->GetNumColors()) + 3] = 1;
                inputs.push_back(interlaced);
            }
            if (type == kImageTypeBMP && bits <= 8) {
                // The OS/2 form of the same image.
                Bytes os2(26, 0);
                os2[0] = 'B';
                os2[1] = 'M';
                platform::StoreLE32(os2.data() + 14, 12);
                platform::StoreLE16(os2.data() + 18, uint16_t(image->GetWidth()));
                platform::StoreLE16(os2.data() + 20, uint16_t(image->GetHeight()));
                platform::StoreLE16(os2.data() + 22, 1);
                platform::StoreLE16(os2.data() + 24, bits);
                for (uint32_t i = 0; i < image->GetNumColors(); ++i)
                    for (int k = 0; k < 3; ++k)
                        os2.push_back(image->GetPalette()[4 * i + uint32_t(k)]);
                platform::StoreLE32(os2.data() + 10, uint32_t(os2.size()));
                os2.insert(os2.end(), image->GetBits(), image->GetBits() + image->GetHeader().SizeImage());
                inputs.push_back(os2);
            }
            inputs.push_back(std::move(f));
        }
    }
    if (type == kImageTypeGIF || type == kImageTypeIcon) {
        // Two images in one file.
        auto a = Pattern(6, 4, 8, 1);
        auto b = Pattern(3, 9, 4, 2);
        Bytes first = Written(*a, type);
        Bytes second = Written(*b, type);
        if (type == kImageTypeGIF && !first.empty() && !second.empty()) {
            first.pop_back();  // the trailer
            const size_t gce = 13 + 3 * 16;
            first.insert(first.end(), second.begin() + long(gce), second.end());
            inputs.push_back(first);
        }
    }
    return inputs;
}

// One random change of the kinds that break readers: those of the expanders' fuzz
// driver (bit flips, byte changes, cuts, insertions, deletions, repeated
// stretches), and 16- and 32-bit fields set to edge values, and changes of the
// first bytes, where the headers are.
inline void Mutate(Bytes& in, std::mt19937& rng)
{
    const size_t n = in.size();
    static const uint32_t kEdges[] = {0,      1,      2,      0x7F,       0x80,       0xFF,      0x100,
                                      0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    switch (rng() % 4) {
        case 0:
            if (n > 4) {
                const size_t at = rng() % (n - 3);
                const uint32_t v = kEdges[rng() % (sizeof kEdges / sizeof kEdges[0])];
                if (rng() % 2)
                    platform::StoreLE16(in.data() + at, uint16_t(v));
                else
                    platform::StoreLE32(in.data() + at, v);
            }
            break;
        case 1:
            if (n)
                in[rng() % std::min<size_t>(n, 64)] = uint8_t(rng());
            break;
        default:
            fuzz_decoders::Mutate(in, rng);
            break;
    }
}

// Sets the checksum of every whole PNG chunk to its bytes, so that mutations
// reach the library's decoding rather than stopping at its checksum test.
inline void FixPngChunkChecksums(Bytes& in)
{
    size_t at = 8;
    while (at + 12 <= in.size()) {
        const uint32_t length =
            uint32_t(in[at]) << 24 | uint32_t(in[at + 1]) << 16 | uint32_t(in[at + 2]) << 8 | uint32_t(in[at + 3]);
        if (length > in.size() - at - 12)
            return;
        const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), in.data() + at + 4, uInt(length + 4)));
        uint8_t* p = in.data() + at + 8 + length;
        p[0] = uint8_t(crc >> 24);
        p[1] = uint8_t(crc >> 16);
        p[2] = uint8_t(crc >> 8);
        p[3] = uint8_t(crc);
        at += 12 + length;
    }
}

// Runs the starting inputs, then `count` mutated inputs from a fixed random sequence.
inline void RunMutations(int type, uint32_t start, uint64_t count)
{
    const std::vector<Bytes> inputs = StartInputs(type);
    for (const Bytes& s : inputs)
        OneInput(type, s.data(), s.size());
    std::mt19937 rng(start);
    for (uint64_t i = 0; i < count; ++i) {
        Bytes in = inputs[rng() % inputs.size()];
        const int steps = 1 + int(rng() % 6);
        for (int k = 0; k < steps; ++k)
            Mutate(in, rng);
        if (type == kImageTypePNG && rng() % 4 != 0)
            FixPngChunkChecksums(in);
        OneInput(type, in.data(), in.size());
    }
}

}  // namespace image_fuzz

/* A coverage-guided run by hand builds OneInput as a libFuzzer target with clang
   (type 0 BMP, 1 GIF, 2 JPEG, 3 PNG, 4 icon, 5 TIFF), writes the starting inputs with the
   test program (KV_IMAGE_FUZZ_INPUTS=dir) and starts from them:

     KV_IMAGE_FUZZ_INPUTS=/tmp/inputs build/test/tests/test_printing --gtest_filter=ImageFuzz.WriteStartInputs
     bash tests/printing/fuzz_build.sh 1 /tmp/fuzz_gif && /tmp/fuzz_gif /tmp/inputs/1 -max_total_time=600
*/
