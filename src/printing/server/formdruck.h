// Form pages of the print server (page kind 1012): the form classes that carry
// a form as page data, the layout of the form data and the seam of the file
// pool's fetch.
//
// Form data (little-endian, FormDataRec): the page number to print and the
// offset of the first element; data shorter than 64 bytes print nothing.
// Elements (FormElementRec) follow each other; each starts with a 9-byte head
// of position, kind, font number and the element's length. An element that
// reaches past the data is skipped; one whose length is shorter than its kind's
// fields (a length of 0 among them) ends the walk, since nothing after it can
// be trusted to start where an element starts. Texts end at their NUL or at the
// element's end.
//
// Kinds: 0 font, 1 text, 2 text block, 3 line, 4 picture, 5 barcode, 6 rich
// text, 7 disabled, 8 picture from the file pool.
//
// An element that could not be printed (a picture that did not load, a file
// pool document that could not be fetched) is disabled for the rest of the job:
// the mark is kept in the page's form object beside the bytes, so that the form
// data themselves (which the application may have read from a stored form and
// keep) stay as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/memory/cmem.h"
#include "base/strings/cstr.h"
#include "platform/byteorder.h"
#include "printing/server/druckserver.h"

// Labels of the label designer.
class MU_EtikettenForm : public MU_FormSpeicher {};

// A form as the page data of a form page: a copy of the form data in a block of
// the memory manager, freed with the object.
class MU_FormularDatenForm : public MU_FormSpeicher {
public:
    MU_FormularDatenForm() = default;
    ~MU_FormularDatenForm() override;
    MU_FormularDatenForm(const MU_FormularDatenForm&) = delete;
    MU_FormularDatenForm& operator=(const MU_FormularDatenForm&) = delete;

    uint16_t PageKind() const override { return printing::kPageForm; }
    // Draws the form's elements on the server's device.
    bool Draw(MU_CDruckServer& server) override;

    // Copies the bytes into the object's block; false (and no data) when the
    // block could not be had.
    bool Assign(std::span<const uint8_t> bytes);
    std::span<const uint8_t> Bytes() const
    {
        return formData.data ? std::span<const uint8_t>(formData.data, dataLength) : std::span<const uint8_t>();
    }

    // The element at this offset was disabled on an earlier drawing.
    bool Disabled(uint32_t offset) const;
    void Disable(uint32_t offset);
    const std::vector<uint32_t>& DisabledElements() const { return disabled_; }

    CMem formData;
    uint32_t dataLength = 0;

private:
    std::vector<uint32_t> disabled_;
};

namespace printing {

// The head of form data (at least kMinSize bytes; the elements follow from
// FirstElement on).
struct FormDataRec {
    static constexpr size_t kOffPageNumber = 14;    // 2: int16, the page number to print
    static constexpr size_t kOffFirstElement = 36;  // 4: the offset of the first element
    static constexpr size_t kMinSize = 64;

    explicit FormDataRec(const uint8_t* bytes) : bytes_(bytes) {}
    int16_t PageNumber() const { return platform::LoadLE16s(bytes_ + kOffPageNumber); }
    uint32_t FirstElement() const { return platform::LoadLE32(bytes_ + kOffFirstElement); }

private:
    const uint8_t* bytes_;
};

// A LOGFONT as form data carry it (60 bytes).
struct LogFontRec {
    static constexpr size_t kOffHeight = 0;        // 4: int32
    static constexpr size_t kOffWidth = 4;         // 4: int32
    static constexpr size_t kOffEscapement = 8;    // 4: int32, 0.1 degrees
    static constexpr size_t kOffOrientation = 12;  // 4: int32, not read
    static constexpr size_t kOffWeight = 16;       // 4: int32
    static constexpr size_t kOffItalic = 20;       // 1
    static constexpr size_t kOffUnderline = 21;    // 1
    static constexpr size_t kOffStrikeOut = 22;    // 1
    static constexpr size_t kOffCharSet = 23;      // 5: character set, precisions, quality, pitch; not read
    static constexpr size_t kOffFaceName = 28;     // 32: zero-terminated unless full
    static constexpr size_t kFaceNameLength = 32;
    static constexpr size_t kSize = 60;

    explicit LogFontRec(const uint8_t* bytes) : bytes_(bytes) {}
    int32_t Height() const { return platform::LoadLE32s(bytes_ + kOffHeight); }
    int32_t Width() const { return platform::LoadLE32s(bytes_ + kOffWidth); }
    int32_t Escapement() const { return platform::LoadLE32s(bytes_ + kOffEscapement); }
    int32_t Weight() const { return platform::LoadLE32s(bytes_ + kOffWeight); }
    bool Italic() const { return bytes_[kOffItalic] != 0; }
    bool Underline() const { return bytes_[kOffUnderline] != 0; }
    bool StrikeOut() const { return bytes_[kOffStrikeOut] != 0; }
    std::string_view FaceName() const;

private:
    const uint8_t* bytes_;
};
static_assert(LogFontRec::kOffFaceName + LogFontRec::kFaceNameLength == LogFontRec::kSize);

// One element of form data: the head, then the fields of its kind. The
// accessors of a kind's fields may be used only when the element's length is
// at least its kind's FormElementMinLength.
struct FormElementRec {
    // The head (kHeadSize bytes).
    static constexpr size_t kOffX = 1;       // 2: int16
    static constexpr size_t kOffY = 3;       // 2: int16
    static constexpr size_t kOffKind = 5;    // 1: FormElementKind
    static constexpr size_t kOffFont = 6;    // 1: font number (a font element: the number it defines)
    static constexpr size_t kOffLength = 7;  // 2: the element's length, head included
    static constexpr size_t kHeadSize = 9;
    // Font: LOGFONT, colour (COLORREF; the top byte is not read).
    static constexpr size_t kOffFontLogFont = 9;  // 60
    static constexpr size_t kOffFontColor = 69;   // 4
    static constexpr size_t kFontSize = 73;
    // Text: alignment, flags (1 white, 2 transparent, 4 boxed digits, 8 page number), box width, text.
    static constexpr size_t kOffTextAlign = 9;      // 1
    static constexpr size_t kOffTextFlags = 10;     // 1
    static constexpr size_t kOffTextBoxWidth = 11;  // 2: int16
    static constexpr size_t kOffTextText = 13;      // to the NUL or the element's end
    // Text block: alignment, right edge, text.
    static constexpr size_t kOffBlockAlign = 9;   // 1
    static constexpr size_t kOffBlockRight = 10;  // 2: int16
    static constexpr size_t kOffBlockText = 12;
    // Line: pen (1 to 4), end point.
    static constexpr size_t kOffLinePen = 9;  // 1
    static constexpr size_t kOffLineX2 = 10;  // 2: uint16
    static constexpr size_t kOffLineY2 = 12;  // 2: uint16
    static constexpr size_t kLineSize = 14;
    // Picture and file-pool picture: rotation, size mode (from 2 on: fitted),
    // width, height, one byte not read, then the file name or the pool's document id.
    static constexpr size_t kOffPictureRotation = 9;   // 1
    static constexpr size_t kOffPictureSizeMode = 10;  // 1
    static constexpr size_t kOffPictureWidth = 11;     // 4: int32
    static constexpr size_t kOffPictureHeight = 15;    // 4: int32
    static constexpr size_t kOffPictureFile = 20;      // to the NUL or the element's end
    static constexpr size_t kOffPoolDocument = 20;     // 4: uint32
    static constexpr size_t kPoolPictureSize = 24;
    // Barcode: orientation, module width, bar height, bleed, code (4: QR), text.
    static constexpr size_t kOffBarcodeOrientation = 9;  // 1
    static constexpr size_t kOffBarcodeModule = 10;      // 4: int32
    static constexpr size_t kOffBarcodeHeight = 14;      // 4: int32
    static constexpr size_t kOffBarcodeBleed = 18;       // 4: int32
    static constexpr size_t kOffBarcodeCode = 22;        // 1
    static constexpr size_t kOffBarcodeText = 23;
    // Rich text: first character, two bytes not read, right edge, bottom, RTF.
    static constexpr size_t kOffRichFirst = 9;    // 2: int16
    static constexpr size_t kOffRichRight = 13;   // 2: int16
    static constexpr size_t kOffRichBottom = 15;  // 2: int16
    static constexpr size_t kOffRichText = 17;

    // The element at `bytes`, of which `available` bytes lie inside the data
    // (at least kHeadSize).
    FormElementRec(const uint8_t* bytes, size_t available) : bytes_(bytes), available_(available) {}

    int16_t X() const { return S16(kOffX); }
    int16_t Y() const { return S16(kOffY); }
    uint8_t Kind() const { return bytes_[kOffKind]; }
    uint8_t Font() const { return bytes_[kOffFont]; }
    uint16_t Length() const { return platform::LoadLE16(bytes_ + kOffLength); }
    // Whether the whole element lies inside the data.
    bool Inside() const { return Length() <= available_; }

    uint8_t Byte(size_t off) const { return bytes_[off]; }
    int16_t S16(size_t off) const { return platform::LoadLE16s(bytes_ + off); }
    uint16_t U16(size_t off) const { return platform::LoadLE16(bytes_ + off); }
    int32_t S32(size_t off) const { return platform::LoadLE32s(bytes_ + off); }
    uint32_t U32(size_t off) const { return platform::LoadLE32(bytes_ + off); }
    LogFontRec LogFont() const { return LogFontRec(bytes_ + kOffFontLogFont); }
    // The text from `off` to its NUL or the element's end.
    std::string_view TextFrom(size_t off) const;

private:
    const uint8_t* bytes_;
    size_t available_;
};
static_assert(FormElementRec::kOffFontColor + 4 == FormElementRec::kFontSize);
static_assert(FormElementRec::kOffFontLogFont + LogFontRec::kSize == FormElementRec::kOffFontColor);
static_assert(FormElementRec::kOffLineY2 + 2 == FormElementRec::kLineSize);
static_assert(FormElementRec::kOffPoolDocument + 4 == FormElementRec::kPoolPictureSize);

// Form data layout.
inline constexpr size_t kFormMinLength = FormDataRec::kMinSize;
inline constexpr size_t kFormPageNumberAt = FormDataRec::kOffPageNumber;
inline constexpr size_t kFormFirstElementAt = FormDataRec::kOffFirstElement;
inline constexpr size_t kFormElementHead = FormElementRec::kHeadSize;
inline constexpr int kFormMaxFonts = 100;

enum FormElementKind : uint8_t {
    kFormFont = 0,
    kFormText = 1,
    kFormTextBlock = 2,
    kFormLine = 3,
    kFormPicture = 4,
    kFormBarcode = 5,
    kFormRichText = 6,
    kFormDisabled = 7,
    kFormPoolPicture = 8,
};

// The fewest bytes an element of the kind needs for its fields (its text may
// be empty); kinds without fields need their head.
size_t FormElementMinLength(uint8_t kind);

// Fetches a document of the file pool into a local copy; the path of the copy
// in `path`. Server_HoleDateipoolDatei unless a test installed another.
using DateipoolFetch = bool (*)(uint32_t dokId, CStr200& path, uint64_t chain);
// Installs a fetch (nullptr: the server client's); answers the one before.
DateipoolFetch SetDateipoolFetch(DateipoolFetch fetch);

}  // namespace printing
