// The start-up steps "Init-1".."Init-7", the buffers, the language loader, the
// console events and the station name.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include "base/callcode/callcode.h"
#include "base/callcode/version.h"
#include "base/language/language.h"
#include "base/memory/stringpool.h"
#include "base/messages/readonly.h"
#include "base/startup/callcodes_startup.h"
#include "base/startup/globals.h"
#include "base/startup/startup_fixture.h"
#include "platform/files/path.h"
#include "support/scripted_boxes.h"
#include "support/tempdir.h"
#include "ui/app/message_pump.h"
#include "ui/boxes/message_box.h"

namespace {

using kvtest::ExitCalled;
using kvtest::StartupTest;

using kvtest::kProg;

// --- Folder table from the program's path and the temporary path ------------

struct FolderCase {
    // Printed by PrintTo in failure messages; the generated test names use the case index instead.
    const char* name;
    // Drive letters mapped to sub-folders of the test folder ("" = the folder itself).
    std::vector<std::pair<char, std::string>> drives;
    // The program's path and the temporary path below the test folder; a path
    // that starts with '/' is taken as it stands.
    std::optional<std::string> module;
    // Put through place() like the program path, so an empty path stays empty and any other path
    // becomes relative to the test folder.
    std::string temp;
    // Expected drive of every placeholder except the temporary one; 0 means the folder stays a
    // host path with no drive letter.
    uint8_t progDrive;
    std::string progText;  // "<T>" stands for the test folder's host path
    // Expected drive of base::kFolderTemp alone, with the same meaning of 0.
    uint8_t tempDrive;
    std::string tempText;
};

// gtest finds this overload by argument-dependent lookup and prints the case name instead of the
// struct's raw bytes.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

// Replaces only the first "<T>"; for example, "<T>/bin/" with root "/tmp/kv1" gives
// "/tmp/kv1/bin/". Drive texts such as "\\Prog\\" have no marker and come back unchanged.
std::string ExpandRoot(std::string text, const std::string& root)
{
    const size_t at = text.find("<T>");
    if (at != std::string::npos)
        text.replace(at, 3, root);
    return text;
}

// Gets the trapped exit, the cleared drive table and the teardown from StartupTest, and the case
// from the parameter.
class FolderSetup : public StartupTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderSetup, InitFrameworkGlobalsSetsProgramAndTempFolders)
{
    const FolderCase& c = GetParam();
    kvtest::TempDir dir;
    const std::string root = dir.str();
    // An empty sub-folder maps the letter to the test folder itself. Every other letter stays
    // empty from ClearDrives, and an empty letter counts as unmapped.
    for (const auto& [letter, sub] : c.drives)
        MapDrive(letter, sub.empty() ? root : root + "/" + sub);
    // Empty and absolute paths pass through unchanged. Any other path is joined to the root, so
    // "c/Temp/" becomes root + "/c/Temp/".
    auto place = [&](const std::string& p) { return p.empty() || p[0] == '/' ? p : root + "/" + p; };
    // A missing program path stays std::nullopt, so the module hook answers that no path is
    // available.
    SetSources(c.module ? std::optional<std::string>(place(*c.module)) : std::nullopt, place(c.temp));
    // Left over from before: every folder must be set anew.
    base::SetFolderEntry('$', 'Q', "\\old\\");

    InitFrameworkGlobals();

    // Outside every drive the folders stay host paths ("/tmp/kv...").
    const std::string prog = ExpandRoot(c.progText, root);
    // Every placeholder except the temporary one must carry the program folder's text and drive.
    for (char p : base::kFolderPlaceholders) {
        if (p == base::kFolderTemp)
            continue;
        EXPECT_EQ(FolderText(p), prog) << c.name << " folder " << p;
        EXPECT_EQ(FolderDrive(p), c.progDrive) << c.name << " folder " << p;
    }
    EXPECT_EQ(FolderText(base::kFolderTemp), ExpandRoot(c.tempText, root)) << c.name;
    EXPECT_EQ(FolderDrive(base::kFolderTemp), c.tempDrive) << c.name;
}

// One path part of 201 characters pushes either path past 200 characters. In the last case, the
// over-long temporary path leaves the temporary folder equal to the program folder ("\\Prog\\" on
// C).
const std::string k201(201, 'x');

// Case names contain blanks, which gtest does not accept in test names, so the suffix is "case"
// plus the index.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderSetup,
    ::testing::Values(
        FolderCase{"inside a mapped drive",
                   {{'C', "c"}},
                   "c/Prog/Suite/KorvandiStarter",
                   "c/Temp/",
                   'C',
                   "\\Prog\\Suite\\",
                   'C',
                   "\\Temp\\"},
        FolderCase{"at the root of a drive", {{'C', "c"}}, "c/KorvandiStarter", "c/", 'C', "\\", 'C', "\\"},
        FolderCase{"the deepest drive wins",
                   {{'C', "c"}, {'D', "c/Prog"}},
                   "c/Prog/Suite/KorvandiStarter",
                   "c/T/",
                   'D',
                   "\\Suite\\",
                   'C',
                   "\\T\\"},
        FolderCase{"temporary folder on its own drive",
                   {{'C', "c"}, {'D', "d"}},
                   "c/Prog/KorvandiStarter",
                   "d/Temp/",
                   'C',
                   "\\Prog\\",
                   'D',
                   "\\Temp\\"},
        FolderCase{"no drive at all: host paths", {}, "bin/KorvandiStarter", "tmp/", 0, "<T>/bin/", 0, "<T>/tmp/"},
        // A temporary path without a drive letter keeps no drive: the program's
        // letter would lead into another folder.
        FolderCase{"program on a drive, temporary folder a host path",
                   {{'C', "c"}},
                   "c/Prog/KorvandiStarter",
                   "tmp/",
                   'C',
                   "\\Prog\\",
                   0,
                   "<T>/tmp/"},
        FolderCase{"a name that only begins like the drive folder",
                   {{'C', "c"}},
                   "cx/KorvandiStarter",
                   "c/T/",
                   0,
                   "<T>/cx/",
                   'C',
                   "\\T\\"},
        FolderCase{"program path not to be had", {{'C', "c"}}, std::nullopt, "c/T/", 0, "", 'C', "\\T\\"},
        FolderCase{"program path over 200 characters",
                   {{'C', "c"}},
                   "c/" + k201 + "/KorvandiStarter",
                   "c/T/",
                   0,
                   "",
                   'C',
                   "\\T\\"},
        FolderCase{"temporary path over 200 characters",
                   {{'C', "c"}},
                   "c/Prog/KorvandiStarter",
                   "c/" + k201 + "/",
                   'C',
                   "\\Prog\\",
                   'C',
                   "\\Prog\\"}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return "case" + std::to_string(info.index); });

// --- "Init-7" and the other steps ----------------------------------------------

class AltLayoutHooks : public base::AppHooks {
public:
    // Once installed through ScopedAppHooks, this answer makes InitFrameworkGlobals set
    // base::AltLayoutEnabled to 1.
    bool AltLayoutEnabled() override { return true; }
};

TEST_F(StartupTest, Init7ResetsTheGlobalsItOwns)
{
    kvtest::TempDir dir;
    SetSources(dir / "KorvandiStarter", dir.str() + "/");
    // A static local needs no capture, so the lambda can stay captureless.
    static int called = 0;
    base::MaskDialogCallback = [] { ++called; };
    base::MaskDialogText = "x";
    // Any non-null address will do here; the test only checks that Init-7 clears it back to
    // nullptr.
    base::DateFunctionsTable = &called;
    base::SetReadOnlyMode(true);
    AltLayoutHooks alt;
    // Held in an optional so that reset() can remove the hooks before the second call.
    std::optional<base::ScopedAppHooks> hooks(std::in_place, &alt);

    InitFrameworkGlobals();

    EXPECT_EQ(base::AltLayoutEnabled, 1);
    EXPECT_FALSE(base::IsReadOnlyMode());
    EXPECT_EQ(base::ProcessErrorMode, base::kSemFailCriticalErrors);
    ASSERT_NE(Messages().caption, nullptr);
    EXPECT_STREQ(Messages().caption, "3.0-004");
    EXPECT_EQ(base::MaskDialogCallback, nullptr);
    EXPECT_EQ(base::MaskDialogText, nullptr);
    EXPECT_EQ(base::DateFunctionsTable, nullptr);

    // Without the application's hooks the layout is the ordinary one.
    hooks.reset();
    // The second run shows that the layout flag is worked out again on every call rather than kept
    // from the first call.
    InitFrameworkGlobals();
    EXPECT_EQ(base::AltLayoutEnabled, 0);
}

TEST_F(StartupTest, StepNamesAreShownOnlyUnderTheDebugSwitch)
{
    kvtest::TempDir dir;
    SetSources(dir / "KorvandiStarter", dir.str() + "/");
    {
        ScriptedBoxes boxes;  // any box fails the test
        InitFrameworkGlobals();
        // Points the program folder at the test folder (no drive, the host path converted to a
        // system path), so the write test runs in a folder that can be written.
        base::SetFolderEntry(kProg, 0, platform::HostPathToSystemPath(dir.str() + "/").c_str());
        CheckProgramFolderWritable();
    }
    // With the debug switch on, each step shows its name in a box, and the box must be confirmed
    // with IDOK.
    Messages().debugSwitch = 1;
    ScriptedBoxes boxes;
    // The ten boxes come from the two calls below together, in order from Init-1 to Init-10.
    for (int i = 1; i <= 10; ++i)
        boxes.Expect("DEBUG: Init-" + std::to_string(i), ui::IDOK);
    InitFrameworkGlobals();
    base::SetFolderEntry(kProg, 0, platform::HostPathToSystemPath(dir.str() + "/").c_str());
    CheckProgramFolderWritable();
}

// --- Buffers ----------------------------------------------------------------------

// The allocation's chain names the call site (the manager pushes its own codes).
bool ChainHolds(uint64_t chain, uint16_t code)
{
    // Reads the chain as four 16-bit codes, lowest first. For example, 0x0001000200030004 is
    // checked for 4, then 3, 2 and 1, so the code may sit at any depth.
    for (int i = 0; i < 4; ++i, chain >>= 16)
        if ((chain & 0xFFFF) == code)
            return true;
    return false;
}

// Checks only the first n bytes, the requested size, because the block may be larger than
// requested.
bool AllZero(const PtrRec& r, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (r.data[i] != 0)
            return false;
    return true;
}

TEST_F(StartupTest, AllocDBIBuffersAllocatesTheThreeBlocksZeroFilled)
{
    ASSERT_TRUE(AllocDBIBuffers());
    struct Expected {
        PtrRec* rec;
        uint32_t size;
        const char* name;
        uint16_t code;
    } blocks[] = {{&DBI_MainBuffer, base::kMainBufferSize, "DBI_MainBuffer", base::kCC_AllocMainBuffer},
                  {&DBI_GlobalBlock, base::kGlobalBlockSize, "DBI_GlobalBlock", base::kCC_AllocGlobalBlock},
                  {&DBI_StringBuffer, 1'500'000, "DBI_StringBuffer", base::kCC_AllocStringBuffer}};
    for (const Expected& b : blocks) {
        ASSERT_TRUE(b.rec->HasBlock()) << b.name;
        // GE rather than EQ, because the allocator may hand back more than was asked for.
        EXPECT_GE(b.rec->size, b.size) << b.name;
        EXPECT_STREQ(b.rec->name, b.name);
        EXPECT_TRUE(ChainHolds(b.rec->callCode, b.code)) << b.name << " " << DB_CallCodeText(b.rec->callCode);
        EXPECT_TRUE(AllZero(*b.rec, b.size)) << b.name;
    }

    // A second call keeps the blocks and their contents.
    DBI_MainBuffer.data[5] = 7;
    uint8_t* const main = DBI_MainBuffer.data;
    ASSERT_TRUE(AllocDBIBuffers());
    EXPECT_EQ(DBI_MainBuffer.data, main);
    EXPECT_EQ(DBI_MainBuffer.data[5], 7);

    // FreeAll frees only the main buffer and the global block; the string buffer has its own free
    // call.
    CDBIBufferOwner::FreeAll();
    DBI_StringBufferFreeAll();
    EXPECT_FALSE(DBI_MainBuffer.HasBlock());
    EXPECT_FALSE(DBI_GlobalBlock.HasBlock());
    // Freeing also clears the record's name.
    EXPECT_STREQ(DBI_MainBuffer.name, "");
}

// --- Language loader ------------------------------------------------------------------

class RecordingLoader : public base::LanguageTextLoader {
public:
    // Records the arguments of its last Load call and answers the fixed result it was built with.
    explicit RecordingLoader(bool result) : result_(result) {}
    bool Load(int32_t extraCount, const char* configFile, const char* section) override
    {
        ++calls;
        extra = extraCount;
        file = configFile;
        sect = section;
        return result_;
    }
    int calls = 0;
    int32_t extra = -1;
    // The "unset" defaults make the later EXPECT_EQ(..., nullptr) prove that a null argument
    // arrived, not that Load was never called.
    const char* file = "unset";
    const char* sect = "unset";

private:
    bool result_;
};

TEST_F(StartupTest, WithoutALoaderTextsByNumberAnswerTheirErrorText)
{
    // Empties the pool, so every number falls back to its error text.
    base::LanguagePool_Reset();
    LoadLanguageTexts(3000, nullptr, nullptr);
    // The number is zero-padded to five digits: 81 gives "ERROR(00081)".
    EXPECT_STREQ(GetLanguageText(81), "ERROR(00081)");
    EXPECT_STREQ(GetLanguageText(12345), "ERROR(12345)");
}

TEST_F(StartupTest, TheInstalledLoaderGetsTheArguments)
{
    RecordingLoader loader(true);
    // The previous loader is returned and put back afterwards, so the test leaves no loader
    // installed.
    base::LanguageTextLoader* before = base::SetLanguageTextLoader(&loader);
    LoadLanguageTexts(3000, nullptr, nullptr);
    base::SetLanguageTextLoader(before);
    EXPECT_EQ(loader.calls, 1);
    EXPECT_EQ(loader.extra, 3000);
    EXPECT_EQ(loader.file, nullptr);
    EXPECT_EQ(loader.sect, nullptr);
}

TEST_F(StartupTest, AFailingLoaderEndsTheProcessWithAnErrorCode)
{
    RecordingLoader loader(false);
    base::LanguageTextLoader* before = base::SetLanguageTextLoader(&loader);
    // The trapped exit leaves LoadLanguageTexts as an ExitCalled exception, so the old loader is
    // restored on both paths.
    try {
        LoadLanguageTexts(3000, nullptr, nullptr);
        base::SetLanguageTextLoader(before);
        FAIL() << "the process did not end";
    } catch (const ExitCalled& e) {
        base::SetLanguageTextLoader(before);
        EXPECT_NE(e.code, 0u);
        // A failing loader ends the process in the normal way, with destructors run, unlike the
        // fatal console events below.
        EXPECT_TRUE(e.runDestructors);
    }
}

// --- Console events ---------------------------------------------------------------------

TEST_F(StartupTest, LogOffIsHandledAndEveryOtherEventIsFatal)
{
    {
        // No box may appear: log-off only answers 1.
        ScriptedBoxes none;
        EXPECT_EQ(ConsoleCtrlHandler(platform::kCtrlLogoffEvent), 1);
    }
    // Each of the four other events shows a box whose text contains "Systemfehlers" and ends the
    // process without running destructors.
    for (uint32_t event :
         {platform::kCtrlCEvent, platform::kCtrlBreakEvent, platform::kCtrlCloseEvent, platform::kCtrlShutdownEvent}) {
        ScriptedBoxes boxes;
        boxes.ExpectContaining("Systemfehlers", ui::IDOK);
        try {
            ConsoleCtrlHandler(event);
            ADD_FAILURE() << "event " << event << " did not end the process";
        } catch (const ExitCalled& e) {
            EXPECT_NE(e.code, 0u) << "event " << event;
            EXPECT_FALSE(e.runDestructors) << "event " << event;
        }
    }
}

// A signal after "Init-1" ends the process at once and quietly: that runs in a
// child (startup_child_test.cpp, FrameworkChild.TerminationSignalEndsQuietlyWithItsNumber),
// since it would end this test program too.

// --- Station name -----------------------------------------------------------------------

TEST_F(StartupTest, ReplaceBlanksInStationName)
{
    // Every blank becomes '_', one for one, leading and trailing blanks included; an empty name
    // stays empty.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"Rechner-PC 12 A", "Rechner-PC_12_A"},
                 {"TSClient- Max  Muster ", "TSClient-_Max__Muster_"},
                 {"", ""},
                 {"Rechner-PC12", "Rechner-PC12"}};
    for (const auto& c : cases) {
        StationSectionName.Assign(c.in);
        ReplaceBlanksInStationName();
        EXPECT_STREQ(StationSectionName.GetText(), c.out) << c.in;
    }
    // StationSectionName is global, so it is cleared for the tests that run after this one.
    StationSectionName.Clear();
}

}  // namespace
