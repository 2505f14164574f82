// INI access: reading with retries, the writer's line table and round trip, the
// backup copy and the replacement of the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/ini/ini.h"
#include "base/language/language.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/files/file.h"
#include "platform/files/filefault.h"
#include "platform/files/path.h"
#include "platform/files/profile.h"
#include "platform/settings.h"
#include "support/scripted_boxes.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

// Drive C: leads to a temporary folder; sleeps return at once and are counted.
class IniTest : public ::testing::Test {
protected:
    // Each test starts with an empty language pool and a sleep count of zero, and every sleep must
    // be the 200 ms retry wait, so a loop that waits any other time fails the test.
    void SetUp() override
    {
        platform::SetSetting("DRIVE_C", dir.str());
        base::LanguagePool_Reset();
        sleeps = 0;
        platform::SystemHooks hooks = platform::DefaultSystemHooks();
        hooks.sleepMs = [](uint32_t ms) {
            EXPECT_EQ(ms, 200u);
            ++sleeps;
            // onSleep lets a test act between two waits; the held-file test uses it to let go of
            // its handle.
            if (onSleep)
                onSleep();
        };
        platform::SetSystemHooks(hooks);
    }
    void TearDown() override
    {
        // Hooks, the profile reader and the drive setting are global, so each one is put back here
        // or the next test would run with it.
        platform::ResetSystemHooks();
        onSleep = nullptr;
        base::SetProfileReadFunction(nullptr);
        platform::UnsetSetting("DRIVE_C");
        platform::ResetCurrentFolder();
        base::LanguagePool_Reset();
    }

    void Put(const std::string& name, const std::string& bytes) { kvtest::WriteFile(dir / name, bytes); }
    std::string Get(const std::string& name) { return kvtest::ReadFile(dir / name); }

    // Sets a key with the writer; expects success.
    void Set(const char* section, const char* key, const char* value, const char* file = "C:\\t.ini")
    {
        // code and err start at 99, so the checks prove that the writer sets code to 0 and does
        // not just leave it.
        uint8_t code = 99;
        uint32_t err = 99;
        EXPECT_TRUE(WriteIniValue(key, section, value, file, 53999, &code, &err));
        EXPECT_EQ(code, 0);
    }

    kvtest::TempDir dir;
    // The sleep hook lambda captures nothing, so what it counts and calls lives in static members.
    static inline int sleeps = 0;
    static inline void (*onSleep)() = nullptr;
};

// ---- GetProfile --------------------------------------------------------------

// A profile reader that fails with a scripted error a number of times.
struct FakeReader {
    static inline uint32_t error = 0;
    static inline int failures = 0;
    static inline int calls = 0;
    // Has the profile reader's signature; while failures remain it empties buf, sets the scripted
    // last error and returns 0, and it passes every later call to the platform reader.
    static uint32_t Read(const char* section, const char* key, const char* def, char* buf, uint32_t size,
                         const char* file)
    {
        ++calls;
        if (failures > 0) {
            --failures;
            buf[0] = 0;
            platform::SetLastError(error);
            return 0;
        }
        return platform::GetPrivateProfileString(section, key, def, buf, size, file);
    }
    // Also resets calls, so each test counts only its own reads.
    static void Arm(uint32_t err, int count)
    {
        error = err;
        failures = count;
        calls = 0;
    }
};

TEST_F(IniTest, GetProfileReadsValuesAndTreatsAMissingFileOrKeyAsEmpty)
{
    Put("t.ini", "[Speicher]\r\nRAM_UsedBytes = 4711 \r\n");
    // v starts with text, so the empty results below show that GetProfile clears it.
    CStr200 v("old");
    ScriptedBoxes boxes;  // no question for any of these
    // Section and key are matched without regard to case, and the blanks around 4711 are not part
    // of the value.
    EXPECT_TRUE(GetProfile("speicher", "ram_usedbytes", v, "C:\\t.ini", 53999));
    EXPECT_STREQ(v.GetText(), "4711");
    EXPECT_TRUE(GetProfile("Speicher", "Fehlt", v, "C:\\t.ini", 53999));
    EXPECT_STREQ(v.GetText(), "");
    // A missing file gives an empty value and true, with no retry and no box.
    EXPECT_TRUE(GetProfile("Speicher", "RAM_UsedBytes", v, "C:\\fehlt.ini", 53999));
    EXPECT_STREQ(v.GetText(), "");
    EXPECT_EQ(sleeps, 0);
}

TEST_F(IniTest, GetProfileRetriesAHeldFileQuietly)
{
    Put("t.ini", "[S]\r\nk=v\r\n");
    base::SetProfileReadFunction(&FakeReader::Read);
    // Both access denied and sharing violation count as a held file and are retried with a wait
    // each.
    for (uint32_t err : {uint32_t{platform::kErrAccessDenied}, uint32_t{platform::kErrSharingViolation}}) {
        sleeps = 0;
        FakeReader::Arm(err, 10);  // ten failures: ten retries, the eleventh read works
        ScriptedBoxes boxes;
        CStr200 v;
        EXPECT_TRUE(GetProfile("S", "k", v, "C:\\t.ini", 53999));
        EXPECT_STREQ(v.GetText(), "v");
        EXPECT_EQ(sleeps, 10);
        EXPECT_EQ(FakeReader::calls, 11);
    }
}

TEST_F(IniTest, GetProfileAsksAfterTheRetriesAndAtOnceAfterwards)
{
    Put("t.ini", "[S]\r\nk=v\r\n");
    base::SetProfileReadFunction(&FakeReader::Read);
    // The first read and its ten retries use eleven failures, and the read after the first Yes
    // uses the twelfth; the read after the second Yes is the thirteenth call and succeeds.
    FakeReader::Arm(platform::kErrAccessDenied, 12);
    ScriptedBoxes boxes;
    // After ten retries: the question. Yes reads again, which fails and asks at
    // once (the count is not reset); the next Yes reads the value.
    boxes.ExpectContaining("(GetProfile-Befehl)", ui::IDYES);
    boxes.ExpectContaining("Noch einmal versuchen", ui::IDYES);
    CStr200 v;
    EXPECT_TRUE(GetProfile("S", "k", v, "C:\\t.ini", 53999));
    EXPECT_STREQ(v.GetText(), "v");
    EXPECT_EQ(sleeps, 10);
    EXPECT_EQ(FakeReader::calls, 13);
}

TEST_F(IniTest, GetProfileAsksAtOnceForOtherErrorsAndNoGivesFalse)
{
    base::SetProfileReadFunction(&FakeReader::Read);
    // An invalid drive is not a held file, so the first failure asks without waiting.
    FakeReader::Arm(platform::kErrInvalidDrive, 5);
    // The box must show text 1706 from the pool after a blank line.
    base::LanguagePool_AddText(1706, "Nochmal?");
    ScriptedBoxes boxes;
    boxes.ExpectContaining("C:\\t.ini", ui::IDNO);
    CStr200 v("x");
    EXPECT_FALSE(GetProfile("S", "k", v, "C:\\t.ini", 53999));
    // No leaves v empty rather than keeping its old text.
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(sleeps, 0);
    EXPECT_EQ(FakeReader::calls, 1);
    ASSERT_EQ(boxes.backend().Boxes().size(), 1u);
    const std::string& text = boxes.backend().Boxes()[0].text;
    EXPECT_NE(text.find("\n\nNochmal?"), std::string::npos) << text;
}

// ---- OpenRetry ----------------------------------------------------------------

TEST_F(IniTest, OpenRetryWaitsForAFileHeldOpenElsewhere)
{
    Put("t.ini", "x");
    // Static so that the capture-free onSleep lambda can close it.
    static platform::FileHandle holder;
    // With kShareNone, any other open of the file fails with a sharing violation until this handle
    // is closed.
    holder = platform::CreateFile("C:\\t.ini", platform::kFileRead, platform::kShareNone, platform::kOpenExisting, 0);
    ASSERT_NE(holder, platform::kInvalidFileHandle);
    // The other holder lets go after the third wait.
    onSleep = [] {
        if (sleeps == 3)
            platform::CloseFile(holder);
    };
    ScriptedBoxes boxes;
    uint32_t err = 0;
    const platform::FileHandle h = IniFile::OpenRetry("C:\\t.ini", 0, false, &err, 53999);
    ASSERT_NE(h, platform::kInvalidFileHandle);
    EXPECT_EQ(sleeps, 3);
    EXPECT_EQ(err, static_cast<uint32_t>(platform::kErrSharingViolation));  // the last failure is reported
    platform::CloseFile(h);
}

TEST_F(IniTest, OpenRetryQuietReturnsAtOnceAndModeOneOffersToCreate)
{
    ScriptedBoxes boxes;
    uint32_t err = 0;
    // The third argument makes the call quiet: a missing file gives kErrFileNotFound in err with
    // no box.
    EXPECT_EQ(IniFile::OpenRetry("C:\\neu.ini", 0, true, &err, 53999), platform::kInvalidFileHandle);
    EXPECT_EQ(err, static_cast<uint32_t>(platform::kErrFileNotFound));
    boxes.Verify();

    boxes.ExpectContaining("(Open-Befehl).", ui::IDNO);
    // Mode 0 only reports that the file cannot be opened; answering No gives the invalid handle.
    EXPECT_EQ(IniFile::OpenRetry("C:\\neu.ini", 0, false, &err, 53999), platform::kInvalidFileHandle);
    boxes.ExpectContaining("\n\nDatei anlegen", ui::IDYES);
    // Mode 1 asks whether to create the file, and Yes opens it newly made.
    const platform::FileHandle h = IniFile::OpenRetry("C:\\neu.ini", 1, false, &err, 53999);
    ASSERT_NE(h, platform::kInvalidFileHandle);
    platform::CloseFile(h);
    EXPECT_TRUE(fs::exists(dir.path() / "neu.ini"));
    EXPECT_EQ(sleeps, 0);
}

// ---- The writer ------------------------------------------------------------------

TEST_F(IniTest, NewSectionAndKeyGoToTheEnd)
{
    Put("t.ini", "[Andere]\r\nx=1\r\n");
    Set("Rechner-PC1", "RAM_UsedBytes", "123456");
    // The new section keeps the caller's spelling, and the writer ends its lines with CR LF.
    EXPECT_EQ(Get("t.ini"), "[Andere]\r\nx=1\r\n[Rechner-PC1]\r\nRAM_UsedBytes=123456\r\n");
    Set("andere", "Y", "2");  // an existing section, found without regard to case
    // A new key in an existing section goes after that section's last key, before the next header.
    EXPECT_EQ(Get("t.ini"), "[Andere]\r\nx=1\r\nY=2\r\n[Rechner-PC1]\r\nRAM_UsedBytes=123456\r\n");
}

TEST_F(IniTest, MissingFileIsCreatedAndItsBackupIsEmpty)
{
    Set("S", "k", "v", "C:\\neu.ini");
    EXPECT_EQ(Get("neu.ini"), "[S]\r\nk=v\r\n");
    // The backup of a file that did not exist is made as an empty file, and the temporary file
    // used for the rewrite is gone afterwards.
    ASSERT_TRUE(fs::exists(dir.path() / "neu.BAK"));
    EXPECT_EQ(Get("neu.BAK"), "");
    EXPECT_FALSE(fs::exists(dir.path() / "neu.ini~tmp"));
}

TEST_F(IniTest, BackupHoldsTheOldBytesExactly)
{
    // The one-byte line ends and the blanks around the value stay in the backup, but in the file
    // the line ends become CR LF and the value is trimmed.
    const std::string old = "; Kopf\n[S]\nk = alt  \n";
    Put("t.ini", old);
    Put("t.BAK", std::string(500, 'z'));  // a longer old backup is cut to the new one
    Set("S", "k", "neu");
    EXPECT_EQ(Get("t.BAK"), old);
    EXPECT_EQ(Get("t.ini"), "; Kopf\r\n[S]\r\nk=neu\r\n");

    // The extension after the last '.' of the name goes; a '.' in a folder does not count.
    CStr200 name;
    // BackupName cuts at the last '.' after the last backslash; a name with no such '.' gets .BAK
    // added.
    ASSERT_TRUE(IniFile::BackupName("C:\\a.b\\datei", name));
    EXPECT_STREQ(name.GetText(), "C:\\a.b\\datei.BAK");
    ASSERT_TRUE(IniFile::BackupName("C:\\x.y.ini", name));
    EXPECT_STREQ(name.GetText(), "C:\\x.y.BAK");
}

TEST_F(IniTest, RoundTripOfTheEdgeCases)
{
    // The comment before the first section stays; empty lines, the nameless key and the second of
    // two keys that differ only in case are dropped; a line without '=' becomes an empty key; the
    // second [ABC] joins [Abc]; and '#' starts no comment.
    Put("t.ini",
        "; Kommentar am Anfang\r\n"
        "\r\n"
        "[Abc]\r\n"
        "   eingerueckt = 1\r\n"
        "; Kommentar im Abschnitt\r\n"
        "\r\n"
        "doppelt=erster\r\n"
        "Doppelt=zweiter\r\n"
        "=ohne Namen\r\n"
        "leer=\r\n"
        "ohneGleich\r\n"
        "wert=  mit Blanks  \r\n"
        "tab=a\tb\r\n"
        "klammer=[x]\r\n"
        "[ABC]\r\n"
        "neu=aus zweitem\r\n"
        "[Drucker (lokal) @Büro & Lager]\r\n"
        "Pfad (alt)=C:\\x\r\n"
        "@Name & Co=y\r\n"
        "#nicht Kommentar=1\r\n");
    // Deleting a key that is not there still rewrites the file from the table.
    Set("Abc", "fehlt", nullptr);
    EXPECT_EQ(Get("t.ini"),
              "; Kommentar am Anfang\r\n"
              "[Abc]\r\n"
              "eingerueckt=1\r\n"
              "; Kommentar im Abschnitt\r\n"
              "doppelt=erster\r\n"
              "leer=\r\n"
              "ohneGleich=\r\n"
              "wert=mit Blanks\r\n"
              "tab=a\tb\r\n"
              "klammer=[x]\r\n"
              "neu=aus zweitem\r\n"
              "[Drucker (lokal) @Büro & Lager]\r\n"
              "Pfad (alt)=C:\\x\r\n"
              "@Name & Co=y\r\n"
              "#nicht Kommentar=1\r\n");
    // Names with blanks and other characters can be found and changed.
    Set("drucker (LOKAL) @büro & lager", "@name & co", "z");
    // DOPPELT finds the kept key doppelt, which keeps its own spelling.
    Set("Abc", "DOPPELT", "geändert");
    const std::string now = Get("t.ini");
    EXPECT_NE(now.find("\r\n@Name & Co=z\r\n"), std::string::npos) << now;
    EXPECT_NE(now.find("\r\ndoppelt=geändert\r\n"), std::string::npos) << now;
    // The profile reader sees what the writer wrote.
    EXPECT_EQ(platform::ReadProfileString("Drucker (lokal) @Büro & Lager", "@Name & Co", "C:\\t.ini"), "z");
    EXPECT_EQ(platform::ReadProfileString("Abc", "neu", "C:\\t.ini"), "aus zweitem");
}

TEST_F(IniTest, HeaderWithTextAfterItAndLinesBeforeTheFirstSection)
{
    // Lines before the first section are kept, text after a header's bracket goes onto its own
    // line, and a header without ']' is closed.
    Put("t.ini", "vor=dem Abschnitt\n  [S] k=1\n[T\nm=2\n");
    Set("S", "j", "3");
    EXPECT_EQ(Get("t.ini"), "vor=dem Abschnitt\r\n[S]\r\nk=1\r\nj=3\r\n[T]\r\nm=2\r\n");
}

TEST_F(IniTest, DeletingAKeyRemovesItsLine)
{
    Put("t.ini", "[S]\r\na=1\r\nb=2\r\nc=3\r\n[T]\r\nb=4\r\n");
    // Matching ignores case, and only the key in S goes; b in T stays.
    Set("s", "B", nullptr);
    EXPECT_EQ(Get("t.ini"), "[S]\r\na=1\r\nc=3\r\n[T]\r\nb=4\r\n");
}

TEST_F(IniTest, ParseTableKeepsFileOrderWithKeysInTheirSection)
{
    Put("t.ini", "[A]\nx=1\n;c\n[B]\ny=2\n[a]\nz=3\n;d\n");
    IniFile ini;
    // Read opens and holds the file; Parse builds the line table from it and Compose renders the
    // table as text.
    ASSERT_TRUE(ini.Read("C:\\t.ini", true));
    ASSERT_TRUE(ini.Parse());
    CStr20000 out;
    ASSERT_TRUE(ini.Compose(out));
    // The key of the second [a] joins its section; its comment goes to the end.
    EXPECT_STREQ(out.GetText(), "[A]\r\nx=1\r\n;c\r\nz=3\r\n[B]\r\ny=2\r\n;d\r\n");
    // The seven entries are the seven composed lines, [A], x, ;c, z, [B], y and ;d, so the second
    // [a] has no entry of its own.
    EXPECT_EQ(ini.EntryCount(), 7);
    EXPECT_EQ(ini.EntryAt(0).kind, IniFile::kSection);
    EXPECT_EQ(ini.EntryAt(2).kind, IniFile::kPlain);
    EXPECT_EQ(ini.EntryAt(3).kind, IniFile::kKey);
}

TEST_F(IniTest, NamesAndValuesThatWouldMakeOtherLinesAreRefused)
{
    const std::string old = "[S]\r\nk=v\r\n";
    Put("t.ini", old);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each case would put a line break, '=' or ']' where it would start a new line, key or header;
    // all are refused with kErrInvalidParameter before the file is touched.
    const Case cases[] = {
        {"S", "k", "a\r\n[X]\r\nb=1"},
        {"S", "k=x", "1"},
        {"S]x", "k", "1"},
        {"S\n", "k", "1"},
    };
    for (const Case& c : cases) {
        uint8_t code = 0;
        uint32_t err = 0;
        EXPECT_FALSE(WriteIniValue(c.key, c.section, c.value, "C:\\t.ini", 53999, &code, &err)) << c.key;
        EXPECT_EQ(code, base::kIniWriteFailed);
        EXPECT_EQ(err, static_cast<uint32_t>(platform::kErrInvalidParameter));
        EXPECT_EQ(Get("t.ini"), old);
    }
}

// ---- Limits: refused, never cut ------------------------------------------------

TEST_F(IniTest, FileOverTheByteLimitIsRefusedAndLeftWhole)
{
    std::string big = "[S]\r\n";
    // Lines are added until the file passes 20,000 bytes.
    while (big.size() <= 20000)
        big += "key" + std::to_string(big.size()) + "=value\r\n";
    Put("t.ini", big);
    uint8_t code = 0;
    uint32_t err = 0;
    ScriptedBoxes boxes;  // the writer's read is quiet
    EXPECT_FALSE(WriteIniValue("k", "S", "v", "C:\\t.ini", 53999, &code, &err));
    // A file that is too large counts as a read failure, reported as kErrInsufficientBuffer, and
    // the file is left byte for byte.
    EXPECT_EQ(code, base::kIniOpenOrReadFailed);
    EXPECT_EQ(err, static_cast<uint32_t>(platform::kErrInsufficientBuffer));
    EXPECT_EQ(Get("t.ini"), big);
}

TEST_F(IniTest, FileOverTheEntryLimitIsRefusedAndLeftWhole)
{
    std::string many = "[S]\n";
    for (int i = 0; i < 1000; ++i)
        many.append("k").append(std::to_string(i)).append("=1\n");  // 1,001 entries, under 20,000 bytes
    ASSERT_LT(many.size(), 20000u);
    Put("t.ini", many);
    uint8_t code = 0;
    uint32_t err = 0;
    EXPECT_FALSE(WriteIniValue("k", "S", "v", "C:\\t.ini", 53999, &code, &err));
    EXPECT_EQ(code, base::kIniOpenOrReadFailed);
    EXPECT_EQ(err, static_cast<uint32_t>(platform::kErrInsufficientBuffer));
    EXPECT_EQ(Get("t.ini"), many);

    // 1,000 entries are fine.
    many.resize(many.rfind("k999="));
    Put("t.ini", many);
    Set("S", "k0", "2");
}

TEST_F(IniTest, ChangeThatWouldTakeTheFileOverTheLimitIsRefused)
{
    // Near the limit, the new names do not fit.
    std::string full = "[S]\r\n";
    // The file ends at 19,994 bytes, and the new line langer_schluessel=ein Wert with CR LF adds
    // 28, which takes it past 20,000.
    while (full.size() < 19990)
        full += "x";
    full += "=1\r\n";
    // Line ends of one byte grow to CR LF: the new text would be cut.
    std::string lf = "[S]\n";
    // 995 lines of 20 bytes after the 4-byte header make 19,904 bytes; with CR LF each line grows
    // by one, to 20,900 before the new key is added.
    for (int i = 0; i < 995; ++i)
        lf.append("k").append(std::to_string(1000 + i)).append("=1234567890123\n");
    ASSERT_LE(full.size(), 20000u);
    ASSERT_LE(lf.size(), 20000u);

    for (const std::string& text : {full, lf}) {
        Put("t.ini", text);
        uint8_t code = 0;
        uint32_t err = 0;
        ScriptedBoxes boxes;
        // This limit is found while writing, so the writer shows a box, unlike the read limits
        // above.
        boxes.ExpectContaining("(Write-Befehl)", ui::IDOK);
        EXPECT_FALSE(WriteIniValue("langer_schluessel", "S", "ein Wert", "C:\\t.ini", 53999, &code, &err));
        EXPECT_EQ(code, base::kIniWriteFailed);
        EXPECT_EQ(err, static_cast<uint32_t>(platform::kErrInsufficientBuffer));
        EXPECT_EQ(Get("t.ini"), text);
    }
}

TEST_F(IniTest, FileWithANulByteIsRefused)
{
    // The length 12 keeps the NUL inside the string; a plain literal would end there.
    const std::string odd = std::string("[S]\r\nk=a\0b\r\n", 12);
    Put("t.ini", odd);
    uint8_t code = 0;
    // A null err pointer is accepted.
    EXPECT_FALSE(WriteIniValue("k", "S", "v", "C:\\t.ini", 53999, &code, nullptr));
    EXPECT_EQ(code, base::kIniOpenOrReadFailed);
    EXPECT_EQ(Get("t.ini"), odd);
}

// ---- Failures leave the file as it was -----------------------------------------

TEST_F(IniTest, FailedRewriteLeavesTheOldFileWhole)
{
    const std::string old = "[S]\r\nk=alt\r\n";
    Put("t.ini", old);
    // The temporary file cannot be made: a folder stands in its place.
    fs::create_directory(dir.path() / "t.ini~tmp");
    ScriptedBoxes boxes;
    boxes.ExpectContaining("(Open-Befehl)", ui::IDOK);
    uint8_t code = 0;
    uint32_t err = 0;
    EXPECT_FALSE(WriteIniValue("k", "S", "neu", "C:\\t.ini", 53999, &code, &err));
    EXPECT_EQ(code, base::kIniWriteFailed);
    // The folder in the way makes the open fail with access denied, and the box is the one for the
    // open step.
    EXPECT_EQ(err, static_cast<uint32_t>(platform::kErrAccessDenied));
    boxes.Verify();
    EXPECT_EQ(Get("t.ini"), old);
    // The backup is made before the rewrite, so it already holds the old bytes when the rewrite
    // fails.
    EXPECT_EQ(Get("t.BAK"), old);

    // Once the way is free the same change goes through.
    fs::remove(dir.path() / "t.ini~tmp");
    Set("S", "k", "neu");
    EXPECT_EQ(Get("t.ini"), "[S]\r\nk=neu\r\n");
}

// The rewrite failed at each of its writes, flushes and renames in turn (file
// fault injection): the old file stays whole, no temporary file is left, and the
// failing step is named in the box.
TEST_F(IniTest, RewriteFailedAtEveryStepLeavesTheOldFileWhole)
{
    const std::string old = "[S]\r\nk=alt\r\n";
    struct Step {
        platform::FileOp op;
        const char* pattern;
        const char* box;
    };
    const Step steps[] = {
        {platform::FileOp::kWrite, "t.ini~tmp", "(Write-Befehl)"},
        {platform::FileOp::kFlush, "t.ini~tmp", "(Write-Befehl)"},
        {platform::FileOp::kRename, "t.ini", "(MoveFile-Befehl)"},
    };
    for (const Step& step : steps) {
        Put("t.ini", old);
        // With 0 as the third field nothing fails and the matching calls are only counted, so the
        // write made by Set still succeeds.
        platform::SetFileFault({step.op, step.pattern, 0});
        Set("S", "k", "probe");
        const uint32_t count = platform::FileFaultMatches();
        ASSERT_GE(count, 1u) << step.box;
        for (uint32_t n = 1; n <= count; ++n) {
            Put("t.ini", old);
            // Fails the n-th matching call once with error 112, which must come back unchanged in
            // err.
            platform::SetFileFault({step.op, step.pattern, n, 1, platform::FaultAction::kFail, 112});
            ScriptedBoxes boxes;
            boxes.ExpectContaining(step.box, ui::IDOK);
            uint8_t code = 0;
            uint32_t err = 0;
            EXPECT_FALSE(WriteIniValue("k", "S", "neu", "C:\\t.ini", 53999, &code, &err)) << step.box << n;
            EXPECT_EQ(code, base::kIniWriteFailed);
            EXPECT_EQ(err, 112u);
            boxes.Verify();
            EXPECT_EQ(Get("t.ini"), old) << step.box << n;
            // No failing step may leave t.ini~tmp behind.
            EXPECT_FALSE(fs::exists(dir.path() / "t.ini~tmp")) << step.box << n;
        }
    }
    platform::ClearFileFault();
}

TEST_F(IniTest, FailedBackupLeavesTheFileUnchanged)
{
    const std::string old = "[S]\r\nk=alt\r\n";
    Put("t.ini", old);
    // A folder named t.BAK makes the backup copy fail before the file is changed.
    fs::create_directory(dir.path() / "t.BAK");
    // The box must show text 1705 from the pool.
    base::LanguagePool_AddText(1705, "Die Sicherungs-Datei");
    ScriptedBoxes boxes;
    boxes.ExpectContaining("Sicherungs-Datei", ui::IDOK);
    uint8_t code = 0;
    EXPECT_FALSE(WriteIniValue("k", "S", "neu", "C:\\t.ini", 53999, &code, nullptr));
    EXPECT_EQ(code, base::kIniBackupFailed);
    boxes.Verify();
    EXPECT_EQ(Get("t.ini"), old);
}

TEST_F(IniTest, FileHeldByAnotherWriterIsNotChanged)
{
    const std::string old = "[S]\r\nk=alt\r\n";
    Put("t.ini", old);
    // Held with no sharing, the file cannot be opened by the writer, which fails with a sharing
    // violation and makes no backup.
    const platform::FileHandle holder =
        platform::CreateFile("C:\\t.ini", platform::kFileRead, platform::kShareNone, platform::kOpenExisting, 0);
    ASSERT_NE(holder, platform::kInvalidFileHandle);
    uint8_t code = 0;
    uint32_t err = 0;
    EXPECT_FALSE(WriteIniValue("k", "S", "neu", "C:\\t.ini", 53999, &code, &err));
    EXPECT_EQ(code, base::kIniOpenOrReadFailed);
    EXPECT_EQ(err, static_cast<uint32_t>(platform::kErrSharingViolation));
    platform::CloseFile(holder);
    EXPECT_EQ(Get("t.ini"), old);
    EXPECT_FALSE(fs::exists(dir.path() / "t.BAK"));
}

TEST_F(IniTest, WriterHoldsTheFileUntilItIsDone)
{
    Put("t.ini", "[S]\r\n");
    IniFile ini;
    // Read keeps the file open, so the WriteIniValue call below finds it held and fails to read.
    ASSERT_TRUE(ini.Read("C:\\t.ini", true));
    // A second writer meanwhile is refused.
    uint8_t code = 0;
    EXPECT_FALSE(WriteIniValue("k", "S", "x", "C:\\t.ini", 53999, &code, nullptr));
    EXPECT_EQ(code, base::kIniOpenOrReadFailed);
    ASSERT_TRUE(ini.Parse());
    ASSERT_TRUE(ini.SetValue("S", "k", "y"));
    ASSERT_TRUE(ini.Write());
    // Close lets the file go, and only after that is the new content checked.
    ini.Close();
    EXPECT_EQ(Get("t.ini"), "[S]\r\nk=y\r\n");
}

}  // namespace
