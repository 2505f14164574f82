// Dialog templates packed in memory: the bytes of each description, the sizes,
// the refusals, and a packed template shown as a dialog.
#include "dialogs/packdialog.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/controls/buttons.h"
#include "ui/controls/edits.h"
#include "ui/controls/statics.h"
#include "ui/dialog/dialog.h"

namespace {

// Reads two-digit hex bytes split by any run of blanks: ' %2x' skips the blanks and reads at most
// two digits, %n tells how far that got, and the loop ends once sscanf finds no more digits.
std::vector<uint8_t> Hex(const char* text)
{
    std::vector<uint8_t> bytes;
    unsigned value = 0;
    int n = 0;
    while (std::sscanf(text, " %2x%n", &value, &n) == 1) {
        bytes.push_back(static_cast<uint8_t>(value));
        text += n;
    }
    return bytes;
}

// One row of the byte table: a description applied to a default PackDialog and the expected
// template bytes in hex.
struct Case {
    const char* name;
    std::function<void(PackDialog&)> describe;
    const char* bytes;
};

const std::vector<Case>& PackCases()
{
    // Built once, on the first call; values are little-endian, so style 0x80000000 shows as 00 00
    // 00 80.
    static const std::vector<Case> cases = {
        {"empty dialog: three zero words after the header", [](PackDialog& p) { p.header.style = 0x80000000; },
         "00 00 00 80  00 00 00 00  00 00  00 00 00 00 00 00 00 00  00 00  00 00  00 00"},
        {"caption widened, font with DS_SETFONT",
         [](PackDialog& p) {
             // 0x40 is DS_SETFONT, so point size 8 follows the caption as 08 00 and the face 'X'
             // as 58 00 00 00; x = 1 and cx = 100 appear as 01 00 and 64 00.
             p.header.style = 0x40;
             p.header.x = 1, p.header.y = 2, p.header.cx = 100, p.header.cy = 50;
             p.caption = "Ab";
             p.fontPoints = 8;
             p.fontFace = "X";
         },
         "40 00 00 00  00 00 00 00  00 00  01 00 02 00 64 00 32 00  00 00  00 00  41 00 62 00 00 00"
         "  08 00  58 00 00 00"},
        {"no DS_SETFONT: neither size nor face",
         [](PackDialog& p) {
             p.fontPoints = 8;
             p.fontFace = "X";
         },
         "00 00 00 00  00 00 00 00  00 00  00 00 00 00 00 00 00 00  00 00  00 00  00 00"},
        {"'ä' widened to U+00E4, menu and class names",
         [](PackDialog& p) {
             // Menu and class given by name are written as UTF-16 strings with a closing zero, so
             // 'M' becomes 4D 00 00 00.
             p.menu = "M";
             p.windowClass = "K";
             p.caption = "ä";
         },
         "00 00 00 00  00 00 00 00  00 00  00 00 00 00 00 00 00 00  4D 00 00 00  4B 00 00 00  E4 00 00 00"},
        {"an ordinal class; the item starts on a 4-byte boundary",
         [](PackDialog& p) {
             // Header 18 bytes, empty menu and class 4 and caption 'A' 4 make 26, so two zero
             // bytes pad to 28. The item then holds style, extended style, x, y, cx, cy and id (18
             // bytes), FF FF with class 0x0080, the title 'OK' and a closing zero word.
             p.header.count = 1;
             p.caption = "A";
             p.items[0].item = {0x50010001, 0, 5, 6, 40, 14, 1};
             p.items[0].classOrdinal = dialogs::kClassButton;
             p.items[0].title = "OK";
         },
         "00 00 00 00  00 00 00 00  01 00  00 00 00 00 00 00 00 00  00 00  00 00  41 00 00 00  00 00"
         "  01 00 01 50  00 00 00 00  05 00 06 00 28 00 0E 00  01 00  FF FF 80 00  4F 00 4B 00 00 00  00 00"},
        {"a class name, odd-length strings, the next item aligned",
         [](PackDialog& p) {
             // Without a caption the header ends at 24, already aligned. Item 0 ends at 74 after
             // its 18-byte header, 'RICHEDIT20A' (24 bytes), 'äb' (6) and the zero word, so two
             // pad bytes bring item 1 to 76.
             p.header.count = 2;
             p.items[0].item = {0x50000000, 0, 0, 0, 10, 10, 7};
             p.items[0].className = "RICHEDIT20A";
             p.items[0].title = "äb";
             p.items[1].item = {0x50000000, 0, 0, 0, 10, 10, 8};
             p.items[1].classOrdinal = dialogs::kClassStatic;
         },
         "00 00 00 00  00 00 00 00  02 00  00 00 00 00 00 00 00 00  00 00  00 00  00 00"
         "  00 00 00 50  00 00 00 00  00 00 00 00 0A 00 0A 00  07 00"
         "  52 00 49 00 43 00 48 00 45 00 44 00 49 00 54 00 32 00 30 00 41 00 00 00"
         "  E4 00 62 00 00 00  00 00  00 00"
         "  00 00 00 50  00 00 00 00  00 00 00 00 0A 00 0A 00  08 00  FF FF 82 00  00 00  00 00"},
    };
    return cases;
}

TEST(PackDialog, TheTableOfDescriptionsToBytes)
{
    // Each case must pack into an 8-byte-aligned buffer whose leading bytes match the table;
    // TemplateBytes gives that length, and Size is at least 7 more.
    for (const Case& c : PackCases()) {
        SCOPED_TRACE(c.name);
        PackDialog pack;
        c.describe(pack);
        const uint8_t* templ = nullptr;
        ASSERT_TRUE(pack.Pack(&templ)) << pack.Error();
        ASSERT_NE(templ, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(templ) % 8, 0u);
        const std::vector<uint8_t> expected = Hex(c.bytes);
        EXPECT_EQ(std::vector<uint8_t>(templ, templ + expected.size()), expected);
        EXPECT_EQ(pack.TemplateBytes(), expected.size());
        EXPECT_GE(pack.Size(), expected.size() + 7);
    }
}

TEST(PackDialog, ATemplateOver64KiBIsRefusedNotWrapped)
{
    const std::string title(1400, 'x');
    PackDialog pack;
    // Every item of the largest allowed count gets a 1400-character title, which pushes the total
    // past 0xFFFF bytes.
    pack.header.count = dialogs::kPackDialogMaxItems;
    for (auto& item : pack.items) {
        item.classOrdinal = dialogs::kClassStatic;
        item.title = title.c_str();
    }
    EXPECT_GT(pack.Size(), 0xFFFFu);  // the true size, not a wrapped 16-bit count
    // Starts non-null, so the check below shows that a failed Pack writes nullptr.
    const uint8_t* templ = reinterpret_cast<const uint8_t*>(&pack);
    EXPECT_FALSE(pack.Pack(&templ));
    EXPECT_EQ(templ, nullptr);
    EXPECT_NE(pack.Error().find("bytes"), std::string::npos) << pack.Error();

    // Just below the limit it packs.
    const std::string shorter(1300, 'x');
    // The same PackDialog is used again after its failure; 1300-character titles bring it within
    // 0xFFFF, as checked before Pack.
    for (auto& item : pack.items)
        item.title = shorter.c_str();
    ASSERT_LE(pack.TemplateBytes(), 0xFFFFu);
    EXPECT_TRUE(pack.Pack(&templ)) << pack.Error();
}

// Item 0 is valid, so the refusal comes from item 1 and the error names its id 77; a null and an
// empty class name both count as none.
TEST(PackDialog, AnItemWithoutOrdinalOrClassNameIsRefused)
{
    for (const char* name : {static_cast<const char*>(nullptr), ""}) {
        PackDialog pack;
        pack.header.count = 2;
        pack.items[0].classOrdinal = dialogs::kClassButton;
        pack.items[1].className = name;
        pack.items[1].item.id = 77;
        const uint8_t* templ = nullptr;
        EXPECT_FALSE(pack.Pack(&templ));
        EXPECT_NE(pack.Error().find("77"), std::string::npos) << pack.Error();
    }
    PackDialog tooMany;
    tooMany.header.count = dialogs::kPackDialogMaxItems + 1;
    const uint8_t* templ = nullptr;
    EXPECT_FALSE(tooMany.Pack(&templ));
}

TEST(PackDialog, APackedTemplateIsShownThroughTheDialogBuilder)
{
    PackDialog pack;
    pack.header.style = ui::WS_POPUP | ui::WS_CAPTION | ui::DS_SETFONT;
    pack.header.count = 3;
    pack.header.cx = 160;
    pack.header.cy = 60;
    pack.caption = "Auswahl ä";
    pack.fontPoints = 8;
    pack.fontFace = "MS Sans Serif";
    pack.items[0].item = {ui::WS_CHILD | ui::WS_VISIBLE, 0, 5, 5, 100, 8, 10};
    pack.items[0].classOrdinal = dialogs::kClassStatic;
    pack.items[0].title = "Bitte wählen";
    pack.items[1].item = {ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP | ui::ES_MULTILINE, 0, 5, 15, 100, 20, 11};
    pack.items[1].className = "RICHEDIT20A";
    pack.items[2].item = {
        ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP | ui::BS_DEFPUSHBUTTON, 0, 110, 40, 45, 14, ui::IDOK};
    pack.items[2].classOrdinal = dialogs::kClassButton;
    pack.items[2].title = "OK";
    const uint8_t* templ = nullptr;
    ASSERT_TRUE(pack.Pack(&templ)) << pack.Error();

    // Parsed back, the ordinals 0x0080 and 0x0082 become a push button and a static text,
    // RICHEDIT20A a rich edit, and BS_DEFPUSHBUTTON the default button; ItemIds keep the packed
    // order.
    ui::DialogTemplate description;
    std::string error;
    ASSERT_TRUE(ui::DialogTemplateFromBytes(templ, pack.TemplateBytes(), description, error)) << error;
    EXPECT_EQ(description.fontFace, "MS Sans Serif");
    ui::Dialog dialog(description);
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.Caption(), "Auswahl ä");
    ASSERT_NE(dialog.Item<ui::StaticText>(10), nullptr);
    EXPECT_EQ(dialog.Item<ui::StaticText>(10)->Text(), "Bitte wählen");
    ASSERT_NE(dialog.Item<ui::RichEdit>(11), nullptr);
    ASSERT_NE(dialog.Item<ui::PushButton>(ui::IDOK), nullptr);
    EXPECT_TRUE(dialog.Item<ui::PushButton>(ui::IDOK)->IsDefaultButton());
    EXPECT_EQ(dialog.ItemIds(), (std::vector<int>{10, 11, ui::IDOK}));

    // Cut short anywhere, the bytes are refused rather than read past their end.
    for (uint32_t n = 0; n < pack.TemplateBytes(); n += 7) {
        ui::DialogTemplate cut;
        // Every seventh length below the full size, starting at 0, must fail to parse.
        EXPECT_FALSE(ui::DialogTemplateFromBytes(templ, n, cut, error)) << n;
    }
}

}  // namespace
