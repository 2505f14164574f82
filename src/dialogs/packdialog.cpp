/*
 * Packs the plain-field dialog description into the binary dialog template. TemplateBytes counts
 * with the same layout rules Pack writes with; Pack validates the description, frees any earlier
 * block, allocates a zeroed block of Size bytes and writes header, texts and items through Writer.
 * The block and the pin that holds it live until the next Pack or destruction, so the address Pack
 * hands out is valid only until then.
 */
#include "dialogs/packdialog.h"

#include <cstring>
#include <string_view>

#include "base/memory/pagefile.h"
#include "platform/text/cp1252.h"
#include "ui/dialog/dialog_template.h"

namespace {

constexpr uint32_t kCallPack = 50831;
constexpr uint32_t kCallFree = 52082;

// Tests bit 7 only: 0x0080 to 0x0085 pass and 0 does not, so an item with classOrdinal 0 must
// carry a class name.
bool HasOrdinal(uint16_t ordinal) { return (ordinal & 0x80) != 0; }

uint32_t TextBytes(const char* text)
{
    // Null counts as the lone 16-bit terminator; otherwise two bytes per UTF-16 unit plus the
    // terminator, e.g. "OK" gives 6.
    return text == nullptr ? 2 : 2 * static_cast<uint32_t>(platform::Cp1252ToUtf16(text).size()) + 2;
}

uint32_t RoundUp4(uint32_t n) { return (n + 3) & ~3u; }

// Writes little-endian words and strings at a running offset.
class Writer {
public:
    explicit Writer(uint8_t* out) : out_(out) {}
    void Bytes(const void* data, size_t n)
    {
        std::memcpy(out_ + at_, data, n);
        at_ += static_cast<uint32_t>(n);
    }
    void Word(uint16_t w)
    {
        out_[at_++] = static_cast<uint8_t>(w);
        out_[at_++] = static_cast<uint8_t>(w >> 8);
    }
    void Text(const char* text)
    {
        if (text != nullptr)
            for (char16_t ch : platform::Cp1252ToUtf16(text))
                Word(static_cast<uint16_t>(ch));
        Word(0);
    }
    void Align4()
    {
        while (at_ % 4 != 0)
            out_[at_++] = 0;
    }
    uint32_t At() const { return at_; }

private:
    uint8_t* out_;
    uint32_t at_ = 0;
};

}  // namespace

PackDialog::PackDialog() = default;

PackDialog::~PackDialog() { Free(); }

void PackDialog::Free()
{
    delete pin_;
    pin_ = nullptr;
    if (rec_.HasBlock() || rec_.IsFlushed())
        MemFree(&rec_, CallCodeRec::CallCodeRec_CodeOnly(kCallFree));
}

uint32_t PackDialog::TemplateBytes() const
{
    uint32_t size = sizeof(dialogs::PackDialogHeader);
    size += TextBytes(menu) + TextBytes(windowClass) + TextBytes(caption);
    if (header.style & ui::DS_SETFONT)
        size += 2 + TextBytes(fontFace);
    const int count = header.count < dialogs::kPackDialogMaxItems ? header.count : dialogs::kPackDialogMaxItems;
    for (int i = 0; i < count; ++i) {
        const dialogs::PackDialogItem& item = items[i];
        // Each item header starts on a 4-byte boundary, matching Align4 in Pack; the padding is
        // counted before the header.
        size = RoundUp4(size) + sizeof(dialogs::PackDialogItemHeader);
        size += HasOrdinal(item.classOrdinal) ? 4 : TextBytes(item.className);
        // The extra 2 bytes are the creation-data word Pack writes as zero after each title.
        size += TextBytes(item.title) + 2;
    }
    return size;
}

uint32_t PackDialog::Size() const { return TemplateBytes() + 7; }

bool PackDialog::Pack(const uint8_t** templ)
{
    *templ = nullptr;
    error_.clear();
    if (header.count > dialogs::kPackDialogMaxItems) {
        error_ = "the dialog has " + std::to_string(header.count) + " items, at most " +
                 std::to_string(dialogs::kPackDialogMaxItems) + " fit";
        return false;
    }
    for (int i = 0; i < header.count; ++i) {
        if (!HasOrdinal(items[i].classOrdinal) && (items[i].className == nullptr || *items[i].className == '\0')) {
            error_ = "item " + std::to_string(i) + " (id " + std::to_string(items[i].item.id) +
                     ") has neither a class ordinal nor a class name";
            return false;
        }
    }
    const uint32_t bytes = TemplateBytes();
    if (bytes > dialogs::kPackDialogMaxBytes) {
        error_ = "the dialog template needs " + std::to_string(bytes) + " bytes, more than the " +
                 std::to_string(dialogs::kPackDialogMaxBytes) + " it can hold";
        return false;
    }
    // Freed only once every check has passed, so a refused Pack leaves any earlier block
    // allocated.
    Free();
    const CallCodeRec ctx = CallCodeRec::CallCodeRec_CodeOnly(kCallPack);
    if (!base::TheMemManager().AllocZeroed(&rec_, Size(), 0, &ctx, "PackDialog", nullptr)) {
        error_ = "no memory for the dialog template";
        return false;
    }
    pin_ = new CPtrRecFixObj(&rec_, ctx);
    uint8_t* start = rec_.data;
    // The block is 7 bytes longer than the template, so moving the start up to the next multiple
    // of 8 still leaves TemplateBytes before its end.
    while (reinterpret_cast<uintptr_t>(start) % 8 != 0)
        ++start;

    Writer w(start);
    w.Bytes(&header, sizeof header);
    w.Text(menu);
    w.Text(windowClass);
    w.Text(caption);
    if (header.style & ui::DS_SETFONT) {
        w.Word(fontPoints);
        w.Text(fontFace);
    }
    for (int i = 0; i < header.count; ++i) {
        const dialogs::PackDialogItem& item = items[i];
        w.Align4();
        w.Bytes(&item.item, sizeof item.item);
        if (HasOrdinal(item.classOrdinal)) {
            w.Word(0xFFFF);
            w.Word(item.classOrdinal);
        } else {
            w.Text(item.className);
        }
        w.Text(item.title);
        w.Word(0);  // no creation data
    }
    *templ = start;
    return true;
}
