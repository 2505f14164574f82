// Helpers of the image tests: images filled from a random start, writing and reading
// through memory, comparing two images, and comparing an image with what Qt's own
// readers make of the same bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QImage>

#include "images/imagestream.h"
#include "images/muimage.h"
#include "ui/boxes/scripted_box_backend.h"

using images::ImageMemoryStream;
using images::ImageStream;

namespace imagetest {

using Bytes = std::vector<uint8_t>;

// An image of the size and depth with a random palette and random pixels.
std::unique_ptr<CMUImage> RandomImage(int32_t width, int32_t height, uint16_t bits, uint32_t variant);

// Writes the image in the type's format into memory; fails the test when the
// writer fails.
Bytes WriteBytes(CMUImage& image, int32_t type);
// Reads bytes of the type into a new image (null when the reader fails; the error
// text is then in `error`).
std::unique_ptr<CMUImage> ReadBytes(const Bytes& bytes, int32_t type, std::string* error = nullptr);

// The colour of a pixel as Qt's 0xAARRGGBB (alpha 0xFF), y counted from the top
// line of the picture, as Qt counts.
uint32_t RgbAt(const CMUImage& image, int32_t x, int32_t yFromTop);

// Same header, palette and rows.
void ExpectSameImage(const CMUImage& a, const CMUImage& b);

// Every pixel of the image equals Qt's pixel of the same place within the
// tolerance per channel.
void ExpectSamePicture(const CMUImage& image, const QImage& qt, int tolerance = 0);

// What Qt decodes from the bytes with the named format ("BMP", "GIF", "PNG", ...).
QImage QtDecode(const Bytes& bytes, const char* format);

// A stream that fails every write after the first `okBytes` bytes (reads work on
// what was written).
class FailingStream : public ImageStream {
public:
    explicit FailingStream(size_t okBytes) : okBytes_(okBytes) {}
    size_t Read(void* buffer, size_t n) override { return inner_.Read(buffer, n); }
    size_t Write(const void* data, size_t n) override;
    bool Seek(int64_t offset, int origin) override { return inner_.Seek(offset, origin); }
    int64_t Tell() const override { return inner_.Tell(); }
    int64_t Size() const override { return inner_.Size(); }
    bool Flush() override { return !failed_; }
    bool HasError() const override { return failed_; }

private:
    ImageMemoryStream inner_;
    size_t okBytes_;
    size_t written_ = 0;
    bool failed_ = false;
};

// Installs a scripted box back-end that answers every box with OK and keeps them
// (the library warnings of the TIFF reader appear as boxes).
class RecordedBoxes {
public:
    RecordedBoxes();
    ~RecordedBoxes();
    RecordedBoxes(const RecordedBoxes&) = delete;
    RecordedBoxes& operator=(const RecordedBoxes&) = delete;
    const std::vector<ui::ScriptedBoxBackend::Box>& Boxes() const { return backend_.Boxes(); }

private:
    ui::ScriptedBoxBackend backend_;
    ui::MessageBoxBackend* previous_ = nullptr;
};

}  // namespace imagetest
