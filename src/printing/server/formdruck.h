// Form pages of the print server (page kind 1012): the form classes that carry
// a form as page data, the layout of the form data and the seam of the file
// pool's fetch.
//
// Form data (little-endian): the page number to print at 14 (int16), the offset
// of the first element at 36 (unsigned 32-bit); data shorter than 64 bytes print
// nothing. Elements follow each other; each starts with a 9-byte head: x at 1,
// y at 3 (int16), the kind at 5, the font number (or other data) at 6 and the
// element's length, head included, at 7 (unsigned 16-bit). An element that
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
#include <vector>

#include "base/memory/cmem.h"
#include "base/strings/cstr.h"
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

// Form data layout.
inline constexpr size_t kFormMinLength = 64;
inline constexpr size_t kFormPageNumberAt = 14;
inline constexpr size_t kFormFirstElementAt = 36;
inline constexpr size_t kFormElementHead = 9;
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
