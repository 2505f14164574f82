// In-memory dialog templates: a dialog description held in plain fields (a header
// and up to 24 item records with 8-bit texts) packed into the binary template
// format (a DLGTEMPLATE header and DLGITEMTEMPLATE items with UTF-16 strings), so
// that a dialog whose size and controls are worked out at run time can be shown
// without a registered description (ui::DialogTemplateFromBytes reads it back).
//
// The template lives in one block of the memory manager named "PackDialog" that
// the object owns; it starts at the first address of the block that is a multiple
// of 8.
#pragma once

#include <cstdint>
#include <string>

#include "base/memory/memmanager.h"

class CPtrRecFixObj;

namespace dialogs {

inline constexpr int kPackDialogMaxItems = 24;
// The largest template the format can carry: its sizes are 16-bit.
inline constexpr uint32_t kPackDialogMaxBytes = 0xFFFF;

// Predefined class ordinals (bit 7 of the low byte set).
inline constexpr uint16_t kClassButton = 0x0080;
inline constexpr uint16_t kClassEdit = 0x0081;
inline constexpr uint16_t kClassStatic = 0x0082;
inline constexpr uint16_t kClassListBox = 0x0083;
inline constexpr uint16_t kClassScrollBar = 0x0084;
inline constexpr uint16_t kClassComboBox = 0x0085;

// The first 18 bytes of a DLGTEMPLATE.
#pragma pack(push, 1)
struct PackDialogHeader {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    uint16_t count = 0;  // items used
    int16_t x = 0, y = 0, cx = 0, cy = 0;
};
static_assert(sizeof(PackDialogHeader) == 18);

// The 18 bytes of a DLGITEMTEMPLATE.
struct PackDialogItemHeader {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint16_t id = 0;
};
static_assert(sizeof(PackDialogItemHeader) == 18);
#pragma pack(pop)

struct PackDialogItem {
    PackDialogItemHeader item;
    uint16_t classOrdinal = 0;        // used when bit 7 is set
    const char* className = nullptr;  // CP1252, used without an ordinal
    const char* title = nullptr;      // CP1252, null: empty
};

}  // namespace dialogs

class PackDialog {
public:
    // Clears the header and all item records.
    PackDialog();
    // Frees the block.
    ~PackDialog();
    PackDialog(const PackDialog&) = delete;
    PackDialog& operator=(const PackDialog&) = delete;

    dialogs::PackDialogHeader header;
    const char* menu = nullptr;         // CP1252 texts, null: none
    const char* windowClass = nullptr;  //
    const char* caption = nullptr;      //
    uint16_t fontPoints = 0;            // with DS_SETFONT only
    const char* fontFace = nullptr;     //
    dialogs::PackDialogItem items[dialogs::kPackDialogMaxItems];

    // The block size the template needs, its 7 bytes for the 8-byte start
    // included. Counted in 32 bits: a description beyond the format's 64 KiB
    // answers its true size, which Pack then refuses.
    uint32_t Size() const;
    // The bytes of the template itself (Size without the alignment room).
    uint32_t TemplateBytes() const;

    // Allocates the zeroed block, writes the template and gives its address.
    // false (and *templ null) when the description cannot be packed: more items
    // than records, an item with neither class ordinal nor class name, a template
    // over 64 KiB, or no block; Error() then says which.
    bool Pack(const uint8_t** templ);
    const std::string& Error() const { return error_; }

private:
    void Free();
    PtrRec rec_;
    CPtrRecFixObj* pin_ = nullptr;
    std::string error_;
};
