// The clipboard offscreen: text in each encoding, and the export buffer's
// clipboard target.
#include <gtest/gtest.h>

#include <string>

#include "base/language/language.h"
#include "base/memory/memmanager.h"
#include "base/messages/message.h"
#include "base/output/exportbuffer.h"
#include "support/scripted_boxes.h"
#include "ui/app/clipboard.h"
#include "ui/boxes/message_box.h"

namespace {

const std::string kText = "Grüße: 5 € für Öl ‰";

TEST(Clipboard, TakesTextInEveryEncoding)
{
    ASSERT_TRUE(ui::ClipboardAvailable());
    // The same text as UTF-16 units. The loop splits each unit into its two bytes, low byte first
    // for LE and high byte first for BE; for example the euro sign, 0x20AC, becomes AC 20 and 20
    // AC.
    const std::u16string u = u"Grüße: 5 € für Öl ‰";
    std::string le, be;
    for (char16_t c : u) {
        le += static_cast<char>(c & 0xFF);
        le += static_cast<char>(c >> 8);
        be += static_cast<char>(c >> 8);
        be += static_cast<char>(c & 0xFF);
    }
    struct Case {
        std::string bytes;
        ui::ClipboardEncoding encoding;
    };
    // Each case holds the same text in another encoding. ClipboardText must give back kText every
    // time.
    const Case cases[] = {
        {kText, ui::ClipboardEncoding::Cp1252},
        {"Gr\xC3\xBC\xC3\x9F"
         "e: 5 \xE2\x82\xAC f\xC3\xBCr \xC3\x96l \xE2\x80\xB0",
         ui::ClipboardEncoding::Utf8},
        {le, ui::ClipboardEncoding::Utf16LE},
        {be + "\x01", ui::ClipboardEncoding::Utf16BE},  // an odd last byte is ignored
    };
    for (const Case& c : cases) {
        // A different text is set first, so a value left by an earlier case cannot pass.
        ASSERT_TRUE(ui::SetClipboardText("vorher"));
        ASSERT_TRUE(ui::SetClipboardBytes(c.bytes, c.encoding));
        EXPECT_EQ(ui::ClipboardText(), kText) << static_cast<int>(c.encoding);
    }
}

class ClipboardExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base::LanguagePool_Reset();
        base::ResetMessageGlobals();
        // Text 1044 is the box shown once the buffer has written the clipboard.
        base::LanguagePool_AddText(1044, "Der Text steht in der Zwischenablage.");
    }
    void TearDown() override { base::LanguagePool_Reset(); }

    // A 32 MiB reserve (32 << 20), with the first commit, the minimum size and both steps at 1
    // MiB.
    base::ScopedMemManager mm{[] {
        base::MemLimits l;
        l.reserved = 32 << 20;
        l.defaultFirstCommit = 1 << 20;
        l.minSize = 1 << 20;
        l.reserveStep = 1 << 20;
        l.commitStep = 1 << 20;
        return l;
    }()};
};

TEST_F(ClipboardExportTest, FlushPutsTheTextOnTheClipboardInItsEncoding)
{
    for (uint8_t enc : {Exportpuffer::kAnsi, Exportpuffer::kUtf8, Exportpuffer::kUtf16LE, Exportpuffer::kUtf16BE}) {
        ScriptedBoxes boxes;
        boxes.Expect("Der Text steht in der Zwischenablage.", ui::IDOK);
        ui::SetClipboardText("vorher");
        Exportpuffer b;
        ASSERT_TRUE(b.OpenClipboard());
        b.SetEncoding(enc);
        b.PutLine(kText.c_str());
        b.PutText("Ende");
        EXPECT_TRUE(b.Flush());
        // PutLine ends its line with CR LF, and PutText adds nothing.
        EXPECT_EQ(ui::ClipboardText(), kText + "\r\nEnde") << int(enc);
        boxes.Verify();
        b.Close();  // written already: no second box
    }
}

TEST_F(ClipboardExportTest, CloseWritesUnflushedTextToTheClipboard)
{
    ScriptedBoxes boxes;
    boxes.Expect("Der Text steht in der Zwischenablage.", ui::IDOK);
    ui::SetClipboardText("vorher");
    Exportpuffer b;
    ASSERT_TRUE(b.OpenClipboard());
    b.PutText("nur bei Close");
    b.Close();
    EXPECT_EQ(ui::ClipboardText(), "nur bei Close");
    // Close clears clipboardOpen after writing.
    EXPECT_EQ(b.clipboardOpen, 0);
}

TEST_F(ClipboardExportTest, AnEmptyBufferLeavesTheClipboardAlone)
{
    // No box is expected: an empty buffer writes nothing and shows nothing.
    ScriptedBoxes boxes;
    ui::SetClipboardText("vorher");
    Exportpuffer b;
    ASSERT_TRUE(b.OpenClipboard());
    EXPECT_TRUE(b.Flush());
    b.Close();
    EXPECT_EQ(ui::ClipboardText(), "vorher");
}

}  // namespace
