// Pieces of the picture and form-page tests: picture files written by the
// image classes, and form data built element by element.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "images/muimage.h"
#include "printing/server/formdruck.h"

namespace form_test {

// Writes a picture of w x h pixels (left half red, right half blue, the top
// row green) in the type's format; false when the writer fails.
inline bool WritePicture(const std::string& path, int w, int h, int32_t type)
{
    CMUImage image(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool top = y == h - 1;
            image.SetPixelColorRef(x, y,
                                   top         ? images::MakeColorRef(0, 255, 0)
                                   : x < w / 2 ? images::MakeColorRef(255, 0, 0)
                                               : images::MakeColorRef(0, 0, 255));
        }
    return image.WriteToPath(path, type);
}

// Form data: a 64-byte head (page number at 14, first element at 36) and the
// elements added after it.
class FormBytes {
public:
    explicit FormBytes(int16_t pageNumber = 1) : bytes_(64, 0)
    {
        Put16(14, static_cast<uint16_t>(pageNumber));
        Put32(36, 64);
    }
    // Adds an element; its length is the head and body unless given. Answers
    // the element's offset.
    uint32_t Add(int16_t x, int16_t y, uint8_t kind, uint8_t byte6, const std::vector<uint8_t>& body, int length = -1)
    {
        const auto at = static_cast<uint32_t>(bytes_.size());
        bytes_.push_back(0);
        Append16(static_cast<uint16_t>(x));
        Append16(static_cast<uint16_t>(y));
        bytes_.push_back(kind);
        bytes_.push_back(byte6);
        Append16(static_cast<uint16_t>(length >= 0 ? length : static_cast<int>(9 + body.size())));
        bytes_.insert(bytes_.end(), body.begin(), body.end());
        return at;
    }
    void Put16(size_t at, uint16_t v)
    {
        bytes_[at] = static_cast<uint8_t>(v);
        bytes_[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void Put32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes_[at + size_t(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    void Append16(uint16_t v)
    {
        bytes_.push_back(static_cast<uint8_t>(v));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
    }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// Body builders (offsets within the element from 9 on).
struct Body {
    std::vector<uint8_t> b;
    Body& U8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Body& I16(int v)
    {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(static_cast<unsigned>(v) >> 8));
        return *this;
    }
    Body& I32(int64_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
        return *this;
    }
    Body& Text(std::string_view s, bool nul = true)
    {
        b.insert(b.end(), s.begin(), s.end());
        if (nul)
            b.push_back(0);
        return *this;
    }
    operator const std::vector<uint8_t>&() const { return b; }
};

// A font definition's body: LOGFONT (height, width, escapement, orientation,
// weight, eight bytes, 32 characters of face) and the colour.
inline std::vector<uint8_t> FontBody(int height, int weight, std::string_view face, uint32_t color, bool italic = false)
{
    Body body;
    body.I32(height).I32(0).I32(0).I32(0).I32(weight).U8(italic ? 1 : 0);
    for (int i = 0; i < 7; ++i)
        body.U8(0);
    std::string f(face.substr(0, 31));
    f.resize(32, '\0');
    body.Text(f, false);
    body.I32(color);
    return body.b;
}
// Text: alignment, flags, box width, text.
inline std::vector<uint8_t> TextBody(uint8_t align, uint8_t flags, int boxWidth, std::string_view text)
{
    std::vector<uint8_t> b(4 + text.size() + 1, 0);
    b[0] = align;
    b[1] = flags;
    b[2] = static_cast<uint8_t>(boxWidth);
    b[3] = static_cast<uint8_t>(static_cast<unsigned>(boxWidth) >> 8);
    std::copy(text.begin(), text.end(), b.begin() + 4);
    return b;
}
// Picture (kind 4): rotation, size mode, width, height, one byte, file name.
inline std::vector<uint8_t> PictureBody(uint8_t rotation, uint8_t sizeMode, int w, int h, std::string_view file)
{
    return Body().U8(rotation).U8(sizeMode).I32(w).I32(h).U8(0).Text(file).b;
}
// File-pool picture (kind 8): as a picture with the document number.
inline std::vector<uint8_t> PoolPictureBody(uint8_t rotation, uint8_t sizeMode, int w, int h, int32_t document)
{
    return Body().U8(rotation).U8(sizeMode).I32(w).I32(h).U8(0).I32(document).b;
}

}  // namespace form_test
