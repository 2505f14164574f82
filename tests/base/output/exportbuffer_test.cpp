// The export buffer: encodings, insertion and growth, the file target (written
// through a temporary file), closing, the tagged variant, the table-export file,
// and the collect sink of the message function.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/language/language.h"
#include "base/messages/message.h"
#include "base/output/exportbuffer.h"
#include "base/output/outputlines.h"
#include "platform/error.h"
#include "platform/files/file.h"
#include "platform/text/cp1252.h"
#include "support/scripted_boxes.h"
#include "support/tempdir.h"
#include "ui/app/clipboard.h"
#include "ui/boxes/message_box.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte vectors make a failed comparison print each byte as a number.
Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

base::MemLimits SmallArena()
{
    // A small arena: 32 MiB reserved, with first commit, minimum size and both steps at 1 MiB.
    base::MemLimits l;
    l.reserved = 32 << 20;
    l.defaultFirstCommit = 1 << 20;
    l.minSize = 1 << 20;
    l.reserveStep = 1 << 20;
    l.commitStep = 1 << 20;
    return l;
}

// Each test gets a small memory arena of its own and a clean language pool.
class ExportBufferTest : public ::testing::Test {
protected:
    void SetUp() override { base::LanguagePool_Reset(); }
    void TearDown() override { base::LanguagePool_Reset(); }

    // Members are destroyed in reverse order, so the temporary folder goes before the memory
    // manager. Buffers declared inside a test end before both.
    base::ScopedMemManager mm{SmallArena()};
    kvtest::TempDir dir;
};

// Decodes a file's bytes in an encoding back to CP1252.
std::string Decode(const std::string& bytes, uint8_t encoding)
{
    // CP1252 bytes come back unchanged and UTF-8 is converted directly. Any other encoding is read
    // as UTF-16 pairs, little-endian only for kUtf16LE, otherwise big-endian. Characters with no
    // CP1252 form become '#', and an odd trailing byte is skipped by the i + 1 < size bound.
    if (encoding == Exportpuffer::kAnsi)
        return bytes;
    if (encoding == Exportpuffer::kUtf8)
        return platform::Utf8ToCp1252(bytes, '#');
    std::u16string u;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<uint8_t>(bytes[i]);
        const auto b = static_cast<uint8_t>(bytes[i + 1]);
        // For example, the pair AC 20 gives a | b << 8 = 0x20AC as little-endian, but 0xAC20 as
        // big-endian.
        u.push_back(static_cast<char16_t>(encoding == Exportpuffer::kUtf16LE ? (a | b << 8) : (a << 8 | b)));
    }
    return platform::Utf16ToCp1252(u, '#');
}

struct CharCase {
    uint8_t encoding;
    uint8_t c;
    Bytes expected;
};

TEST_F(ExportBufferTest, PutCharWritesTheCharacterInTheBuffersEncoding)
{
    // 0xE4 in CP1252 is U+00E4, which is C3 A4 in UTF-8. 0x80 is the euro sign U+20AC: three UTF-8
    // bytes, or 0x20AC in either UTF-16 byte order. Encodings 4 and 255 are outside the four known
    // ones; PutChar still returns true but writes no bytes.
    const CharCase cases[] = {
        {Exportpuffer::kAnsi, 0xE4, {0xE4}},
        {Exportpuffer::kAnsi, 0x80, {0x80}},
        {Exportpuffer::kUtf8, 'A', {0x41}},
        {Exportpuffer::kUtf8, 0xE4, {0xC3, 0xA4}},
        {Exportpuffer::kUtf8, 0x80, {0xE2, 0x82, 0xAC}},  // euro sign, three bytes
        {Exportpuffer::kUtf8, 0x9F, {0xC5, 0xB8}},        // Y with diaeresis, U+0178
        {Exportpuffer::kUtf16LE, 0xE4, {0xE4, 0x00}},
        {Exportpuffer::kUtf16LE, 0x80, {0xAC, 0x20}},
        {Exportpuffer::kUtf16BE, 0xE4, {0x00, 0xE4}},
        {Exportpuffer::kUtf16BE, 0x80, {0x20, 0xAC}},
        {4, 'A', {}},  // unknown encodings write nothing
        {255, 0xE4, {}},
    };
    for (const CharCase& c : cases) {
        Exportpuffer b;
        b.SetEncoding(c.encoding);
        EXPECT_TRUE(b.PutChar(c.c));
        EXPECT_EQ(ToBytes(b.Bytes()), c.expected) << "encoding " << int(c.encoding) << " char " << int(c.c);
        // byteCount counts bytes, not characters: one UTF-16 character adds 2.
        EXPECT_EQ(b.byteCount, static_cast<int32_t>(c.expected.size()));
    }
}

TEST_F(ExportBufferTest, PutLineEndsInTheEncodingAndNullAddsNothing)
{
    Exportpuffer b;
    b.SetEncoding(Exportpuffer::kUtf16LE);
    // Null lines and null texts are ignored entirely; PutLine(nullptr) does not even write a line
    // end. Then "a" plus CR LF, two bytes each in UTF-16LE, gives 6 bytes. The empty line adds 4
    // more for 10.
    b.PutLine(nullptr);
    b.PutText(nullptr);
    EXPECT_EQ(b.byteCount, 0);
    b.PutLine("a");
    EXPECT_EQ(ToBytes(b.Bytes()), (Bytes{'a', 0, 0x0D, 0, 0x0A, 0}));
    b.PutLine("");
    EXPECT_EQ(b.byteCount, 10);
}

TEST_F(ExportBufferTest, PutByteInsertsAtTheInsertPosition)
{
    Exportpuffer b;
    b.PutText("AC");
    // insertPos is moved into the middle by hand. PutByte inserts there and advances insertPos, so
    // 'B' lands at 1 and 'b' at 2, giving "ABbC".
    b.insertPos = 1;
    EXPECT_TRUE(b.PutByte('B'));
    EXPECT_EQ(b.Bytes(), "ABC");
    EXPECT_EQ(b.insertPos, 2);
    b.PutByte('b');
    EXPECT_EQ(b.Bytes(), "ABbC");
}

TEST_F(ExportBufferTest, GrowsInStepsAndKeepsEveryByte)
{
    Exportpuffer b;
    std::string expected;
    // 120000 one-byte characters force more than one growth step.
    for (int i = 0; i < 120000; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        b.PutChar(static_cast<uint8_t>(c));
        expected.push_back(c);
    }
    EXPECT_EQ(b.byteCount, 120000);
    EXPECT_EQ(b.Bytes(), expected);
    // Growth asks for what is needed plus a step: the last request came after
    // the second step was used up.
    EXPECT_GT(b.capacityRequest, 100000 + Exportpuffer::kGrowStep);
    EXPECT_LE(b.capacityRequest, 120000 + Exportpuffer::kGrowStep);
    // The block may exceed the request but must hold every byte written.
    EXPECT_GE(b.block.size, 120000u);
}

TEST_F(ExportBufferTest, EachEncodingRoundTripsUmlautsAndEuroThroughAFile)
{
    const std::string text = "Grüße aus Köln: 5 € für Öl, Äpfel und Übermaß; ß ä ö ü ‰ „…“";
    // Decode turns each file back into the buffer's own character set. Comparing the result with
    // the original text therefore checks that the encoding lost nothing.
    for (uint8_t enc : {Exportpuffer::kAnsi, Exportpuffer::kUtf8, Exportpuffer::kUtf16LE, Exportpuffer::kUtf16BE}) {
        const std::string path = dir / ("out" + std::to_string(enc) + ".txt");
        {
            Exportpuffer b;
            ASSERT_TRUE(b.OpenFile(path.c_str()));
            // fileCreated is 1 because the file did not exist before OpenFile. The later test with
            // an existing file expects 0.
            EXPECT_EQ(b.fileCreated, 1);
            b.SetEncoding(enc);
            b.PutLine(text.c_str());
            b.PutLine("zweite Zeile");
            b.Close();
        }
        const std::string bytes = kvtest::ReadFile(path);
        ASSERT_FALSE(bytes.empty()) << int(enc);
        // The first byte must already be text: 'G', or 0 followed by 'G' for big-endian UTF-16. So
        // no encoding writes a byte-order mark.
        EXPECT_EQ(bytes[0] == 'G' || (bytes[0] == 0 && bytes[1] == 'G'), true) << "no byte-order mark";
        EXPECT_EQ(Decode(bytes, enc), text + "\r\nzweite Zeile\r\n") << "encoding " << int(enc);
    }
}

TEST_F(ExportBufferTest, FlushWithoutTargetsWritesNothingAndSucceeds)
{
    ScriptedBoxes boxes;
    Exportpuffer b;
    b.PutLine("x");
    // With no file or clipboard open, Flush succeeds but keeps the text. Only Close empties the
    // buffer.
    EXPECT_TRUE(b.Flush());
    EXPECT_EQ(b.Bytes(), "x\r\n");
    b.Close();
    EXPECT_EQ(b.byteCount, 0);
}

TEST_F(ExportBufferTest, CloseDeletesACreatedFileThatReceivedNothing)
{
    const std::string path = dir / "leer.txt";
    Exportpuffer b;
    ASSERT_TRUE(b.OpenFile(path.c_str()));
    // OpenFile creates the file at once. Close deletes it again because this buffer created it and
    // wrote nothing, and it clears fileName.
    EXPECT_TRUE(std::filesystem::exists(path));
    b.Close();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(b.fileName.IsEmpty());
}

TEST_F(ExportBufferTest, CloseLeavesAnExistingFileAloneWhenNothingWasCollected)
{
    const std::string path = dir / "alt.txt";
    kvtest::WriteFile(path, "alter Inhalt");
    Exportpuffer b;
    ASSERT_TRUE(b.OpenFile(path.c_str()));
    // The file existed before, so fileCreated stays 0. Close with nothing collected then neither
    // deletes the file nor changes its contents.
    EXPECT_EQ(b.fileCreated, 0);
    b.Close();
    EXPECT_EQ(kvtest::ReadFile(path), "alter Inhalt");
}

// Text collected for a file that existed before was lost at Close unless a Flush
// had run; Close now writes it.
TEST_F(ExportBufferTest, CloseWritesUnflushedTextToAFileThatExistedBefore)
{
    const std::string path = dir / "alt.txt";
    kvtest::WriteFile(path, "alter, längerer Inhalt der Datei");
    Exportpuffer b;
    ASSERT_TRUE(b.OpenFile(path.c_str()));
    b.PutLine("eins");
    ASSERT_TRUE(b.Flush());
    // The Flush replaced the whole longer old content, not just its start. After Close the file
    // holds both lines, and no file named path plus ".~tmp" is left behind.
    EXPECT_EQ(kvtest::ReadFile(path), "eins\r\n");
    b.PutLine("zwei");
    b.Close();
    EXPECT_EQ(kvtest::ReadFile(path), "eins\r\nzwei\r\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".~tmp"));
}

TEST_F(ExportBufferTest, DestructorWritesUnflushedText)
{
    const std::string path = dir / "d.txt";
    {
        Exportpuffer b;
        ASSERT_TRUE(b.OpenFile(path.c_str()));
        // The destructor runs at the end of this block and writes text that no Flush has written.
        b.PutText("ohne Flush");
    }
    EXPECT_EQ(kvtest::ReadFile(path), "ohne Flush");
}

// The file is replaced through a temporary file: when that cannot be written the
// target keeps its old contents, the error is shown, and the text stays.
TEST_F(ExportBufferTest, FailedFlushLeavesTheOldFileWholeAndReportsTheError)
{
    base::LanguagePool_AddText(849, "Fehler beim Schreiben von %1: %2 Fehler %3");
    const std::string path = dir / "ziel.txt";
    kvtest::WriteFile(path, "bisheriger Inhalt");
    // A folder under the temporary name makes writing the temporary file fail while the target
    // itself stays writable.
    std::filesystem::create_directory(path + ".~tmp");  // the temporary name is taken

    ScriptedBoxes boxes;
    boxes.ExpectContaining(
        "Fehler beim Schreiben von " + path + ": Zugriff verweigert (accessDenied) : (Nr. 5) Fehler 5", ui::IDOK);
    Exportpuffer b;
    ASSERT_TRUE(b.OpenFile(path.c_str()));
    b.PutLine("neu");
    // Flush reports failure, the target keeps its old bytes, and the text stays in the buffer for
    // a later write.
    EXPECT_FALSE(b.Flush());
    EXPECT_EQ(kvtest::ReadFile(path), "bisheriger Inhalt");
    EXPECT_EQ(b.Bytes(), "neu\r\n");
    EXPECT_TRUE(b.HasUnwrittenText());
    boxes.Verify();

    // Once the way is free, Close writes the text after all.
    std::filesystem::remove(path + ".~tmp");
    b.Close();
    EXPECT_EQ(kvtest::ReadFile(path), "neu\r\n");
}

TEST_F(ExportBufferTest, OpenFileInAMissingFolderFails)
{
    Exportpuffer b;
    const std::string path = dir / "fehlt/x.txt";
    EXPECT_FALSE(b.OpenFile(path.c_str()));
    // The test pins the last-error value the platform leaves for a path whose folder does not
    // exist. No file name is kept after the failure.
    EXPECT_EQ(platform::GetLastError(), 3u);
    EXPECT_TRUE(b.fileName.IsEmpty());
}

TEST_F(ExportBufferTest, ClipboardIsRefusedWithoutAnApplication)
{
    Exportpuffer b;
    // Without an application, opening the clipboard fails, clipboardOpen stays 0, and the
    // clipboard helpers neither set nor return text.
    EXPECT_FALSE(b.OpenClipboard());
    EXPECT_EQ(b.clipboardOpen, 0);
    EXPECT_FALSE(ui::SetClipboardText("x"));
    EXPECT_FALSE(ui::ClipboardText().has_value());
}

TEST_F(ExportBufferTest, TaggedVariantClosesItsTagsInnermostFirst)
{
    const std::string path = dir / "tags.xml";
    {
        // When the tagged buffer is destroyed, it closes the open tags innermost first, each on
        // its own line, and then writes the file.
        base::ExportpufferTagged b;
        ASSERT_TRUE(b.OpenFile(path.c_str()));
        for (const char* t : {"a", "b", "c"})
            ASSERT_TRUE(b.OpenTag(t));
        b.PutLine("x");
    }
    EXPECT_EQ(kvtest::ReadFile(path), "<a>\r\n<b>\r\n<c>\r\nx\r\n</c>\r\n</b>\r\n</a>\r\n");
}

TEST_F(ExportBufferTest, TaggedVariantHoldsAtMostSixTags)
{
    base::ExportpufferTagged b;
    // kMaxTags tags fit. One more is refused and writes no bytes, and CloseTag closes only the
    // innermost, leaving 5.
    for (int i = 0; i < base::ExportpufferTagged::kMaxTags; ++i)
        ASSERT_TRUE(b.OpenTag("t"));
    const int32_t before = b.byteCount;
    EXPECT_FALSE(b.OpenTag("zu viel"));
    EXPECT_EQ(b.byteCount, before);
    b.CloseTag();
    EXPECT_EQ(b.OpenTagCount(), 5);
    b.Close();
    // Closing with no tag open writes nothing.
    base::ExportpufferTagged empty;
    empty.CloseTag();
    EXPECT_EQ(empty.byteCount, 0);
}

TEST_F(ExportBufferTest, CloseExportFileEndsTheFileAndFlushesTheAttachedBuffer)
{
    const std::string dataPath = dir / "export.dbf";
    const std::string textPath = dir / "export.txt";
    base::ExportFile f;
    // The data file is opened by hand with a 32-byte header held in memory. On disk it has 32 zero
    // bytes followed by a record, standing for an export in progress.
    f.file = platform::CreateFile(dataPath, platform::kFileRead | platform::kFileWrite, 0, platform::kCreateAlways,
                                  platform::kAttrNormal);
    ASSERT_NE(f.file, platform::kInvalidFileHandle);
    f.open = 1;
    for (int i = 0; i < 32; ++i)
        f.header[i] = static_cast<uint8_t>(0xA0 + i);
    std::string body(32, '\0');
    body += "SATZ";
    uint32_t written = 0;
    ASSERT_TRUE(platform::WriteFile(f.file, body.data(), static_cast<uint32_t>(body.size()), &written));
    f.buffer = std::make_unique<Exportpuffer>();
    ASSERT_TRUE(f.buffer->OpenFile(textPath.c_str()));
    f.buffer->PutLine("Text");

    // CloseExportFile writes the header over the first 32 bytes and appends one 0x1A byte after
    // the data. It also closes the handle, flushes and frees the attached buffer, and sets open to
    // 0.
    CloseExportFile(f);
    EXPECT_EQ(f.open, 0);
    EXPECT_EQ(f.file, platform::kInvalidFileHandle);
    EXPECT_EQ(f.buffer, nullptr);

    std::string expected;
    for (int i = 0; i < 32; ++i)
        expected.push_back(static_cast<char>(0xA0 + i));
    expected += "SATZ\x1A";
    EXPECT_EQ(kvtest::ReadFile(dataPath), expected);
    EXPECT_EQ(kvtest::ReadFile(textPath), "Text\r\n");
    // With open at 0, the second call leaves the data file as it is.
    CloseExportFile(f);  // a second close does nothing
    EXPECT_EQ(kvtest::ReadFile(dataPath), expected);
}

// Collect mode of the message function with the real sink: every line of a
// message goes to the collect buffer and to the output window's store.
TEST_F(ExportBufferTest, CollectModeFillsTheCollectBufferAndTheOutputWindow)
{
    // Globals are reset and the real collect sink is installed. The output window is closed first,
    // so the window checked below is the one the message itself creates.
    base::ResetMessageGlobals();
    base::InstallExportCollectSink();
    base::CloseOutputWindow();
    const std::string path = dir / "collect.txt";
    ASSERT_TRUE(base::CollectBuffer().OpenFile(path.c_str()));
    {
        CollectModeGuard collect;
        // Inside the guard, ShowMessage returns IDOK and writes each line of the message as its
        // own CR LF line. The text is already in the file before the guard ends.
        EXPECT_EQ(ShowMessage("eins\nzwei\ndrei", CallCodeRec(), ui::MB_OK, 0), ui::IDOK);
        EXPECT_EQ(kvtest::ReadFile(path), "eins\r\nzwei\r\ndrei\r\n");
        ASSERT_NE(base::CurrentOutputWindow(), nullptr);
        base::OutputLines& lines = base::CurrentOutputWindow()->Lines();
        ASSERT_EQ(lines.LineCount(), 3);
        EXPECT_STREQ(lines.Line(0), "eins");
        EXPECT_STREQ(lines.Line(2), "drei");
    }
    // The end of collect mode closes the buffer.
    EXPECT_EQ(base::CollectBuffer().byteCount, 0);
    EXPECT_TRUE(base::CollectBuffer().fileName.IsEmpty());
    // The file keeps the collected text after the buffer is closed.
    EXPECT_EQ(kvtest::ReadFile(path), "eins\r\nzwei\r\ndrei\r\n");
    // Cleanup removes the window and the sink so that later tests start without them.
    base::CloseOutputWindow();
    base::SetMessageCollectSink(nullptr);
    base::ResetMessageGlobals();
}

}  // namespace
