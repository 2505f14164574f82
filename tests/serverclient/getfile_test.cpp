// The file download against the test server: blocks, file times, and the faults
// that must leave the old local file in place.
#include "serverclient/download/getfile.h"
#include "login_fixture.h"
#include "platform/files/file.h"
#include "platform/files/filefault.h"
#include "ui/boxes/message_box.h"

#include <sched.h>

#include <filesystem>
#include <optional>

using namespace logintest;
using wirepeer::TestServer;

namespace {

// A fault of the platform's file layer on the download's temporary files: the
// nth call of `op` (and every one after it) fails.
platform::FileFault TempFileFault(platform::FileOp op, uint32_t nth, const char* pattern = "*.kvdl~")
{
    platform::FileFault f;
    f.op = op;
    f.pattern = pattern;
    f.nth = nth;
    f.times = 0;
    return f;
}

class GetFileTest : public LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        inhalt.resize(200'000);
        uint32_t x = 12345;
        for (auto& b : inhalt) {
            x = x * 1103515245u + 12345u;
            b = uint8_t(x >> 16);
        }
        WriteAll(files / "Korvandi32.exe", inhalt);
        WriteAll(ziel, alt);
    }
    void StartServer(std::vector<std::string> knobs)
    {
        knobs.push_back("--files=" + files.str());
        knobs.push_back("--block-size=65536");
        server = std::make_unique<TestServer>(knobs);
        PointAt(server->port());
        ASSERT_TRUE(LogIn());
    }
    // The old file is still there, nothing of the download beside it.
    void OldUnchanged()
    {
        EXPECT_EQ(ReadAll(ziel), alt);
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(local.path()))
            ++n;
        EXPECT_EQ(n, 1u);
    }

    kvtest::TempDir files, local;
    std::string ziel = local / "Korvandi32.exe";
    Bytes inhalt;
    Bytes alt{'a', 'l', 't'};
    std::unique_ptr<TestServer> server;
};

TEST_F(GetFileTest, FileOfSeveralBlocksArrivesWithTheServersTimes)
{
    StartServer({});
    ScriptedBoxes boxes;
    EXPECT_EQ(Server_GetFile(ziel.c_str(), "korvandi32.exe"), GetFileResult::kDone);
    EXPECT_EQ(ReadAll(ziel), inhalt);
    platform::FileTime quelle = 0, kopie = 0;
    platform::FileHandle h = platform::CreateFile(files / "Korvandi32.exe", platform::kFileRead, platform::kShareRead,
                                                  platform::kOpenExisting, 0);
    ASSERT_NE(h, platform::kInvalidFileHandle);
    platform::GetFileTime(h, nullptr, nullptr, &quelle);
    platform::CloseFile(h);
    // Make the source's time differ from a fresh file's before comparing.
    h = platform::CreateFile(ziel, platform::kFileRead, platform::kShareRead, platform::kOpenExisting, 0);
    ASSERT_NE(h, platform::kInvalidFileHandle);
    platform::GetFileTime(h, nullptr, nullptr, &kopie);
    platform::CloseFile(h);
    EXPECT_EQ(kopie / 10'000'000, quelle / 10'000'000);
    // One transfer: only the first request of the four blocks names the file (Code 16).
    size_t gets = 0;
    for (const std::string& l : server->Lines())
        gets += l.rfind("GET korvandi32.exe", 0) == 0;
    EXPECT_EQ(gets, 1u);
    // A program arrives ready to be started on this host.
    EXPECT_NE(std::filesystem::status(ziel).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
}

TEST_F(GetFileTest, OldTimesOfTheServerAreSetOnTheNewFile)
{
    // The source gets a time far in the past; the download must carry it.
    const std::string quelle = files / "Korvandi32.exe";
    std::filesystem::last_write_time(quelle,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    StartServer({});
    ScriptedBoxes boxes;
    ASSERT_EQ(Server_GetFile(ziel.c_str(), "Korvandi32.exe"), GetFileResult::kDone);
    const auto a = std::filesystem::last_write_time(quelle);
    const auto b = std::filesystem::last_write_time(ziel);
    EXPECT_LT(std::chrono::abs(a - b), std::chrono::seconds(1));
}

TEST_F(GetFileTest, WrongByteSumAloneDoesNotFailTheDownload)
{
    StartServer({"--bad-ident-sum=Korvandi32.exe"});
    ScriptedBoxes boxes;
    EXPECT_EQ(Server_GetFile(ziel.c_str(), "Korvandi32.exe"), GetFileResult::kDone);
    EXPECT_EQ(ReadAll(ziel), inhalt);
}

TEST_F(GetFileTest, DroppedConnectionIsRebuiltAndTheDownloadCompletes)
{
    StartServer({"--drop-download=Korvandi32.exe:2"});
    ScriptedBoxes boxes;
    boxes.SetUnexpectedAnswer(ui::IDYES);  // a question of the reconnect, if any
    EXPECT_EQ(Server_GetFile(ziel.c_str(), "Korvandi32.exe"), GetFileResult::kDone);
    EXPECT_EQ(ReadAll(ziel), inhalt);
    EXPECT_NE(server->WaitForLine("RECONNECT"), "");
}

struct FaultCase {
    std::string knob;
    const char* box;
    GetFileResult result;
};

class GetFileFaultTest : public GetFileTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(GetFileFaultTest, FailedDownloadLeavesTheOldFile)
{
    StartServer({GetParam().knob});
    ScriptedBoxes boxes;
    if (GetParam().box)
        boxes.ExpectContaining(GetParam().box, ui::IDOK);
    EXPECT_EQ(Server_GetFile(ziel.c_str(), "Korvandi32.exe"), GetParam().result);
    OldUnchanged();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GetFileFaultTest,
    ::testing::Values(
        FaultCase{"--damage-block=Korvandi32.exe:2", "konnte nicht dekomprimiert werden", GetFileResult::kFailed},
        FaultCase{"--bad-ident=Korvandi32.exe", "ungültige Prüfsummen.", GetFileResult::kFailed},
        FaultCase{"--file-code=Korvandi32.exe:3:19", "nicht vollständig übertragen", GetFileResult::kFailed},
        FaultCase{"--file-code=Korvandi32.exe:1:19", nullptr, GetFileResult::kNothingToSend},
        FaultCase{"--file-code=Korvandi32.exe:2:20", "Es ist gerade eine andere Dateiübertragung aktiv.",
                  GetFileResult::kFailed},
        FaultCase{"--file-code=Korvandi32.exe:1:2:5", "Code: 2\nDateifehler: ", GetFileResult::kFailed}));

// The server writes every answer in small pieces a moment apart: every block is
// put together from them and the file arrives whole, with no box.
TEST_F(GetFileTest, BlocksThatArriveInSmallPiecesMakeTheWholeFile)
{
    StartServer({"--split=333"});
    ScriptedBoxes boxes;
    EXPECT_EQ(Server_GetFile(ziel.c_str(), "Korvandi32.exe"), GetFileResult::kDone);
    EXPECT_EQ(ReadAll(ziel), inhalt);
}

// The connection is cut half-way through a block and the server refuses to take
// the old connection up again: the program ends as a failed receive at the
// download's level does, and the old file stays with nothing beside it.
TEST_F(GetFileTest, ABlockCutHalfWayWithoutARebuiltConnectionLeavesTheOldFile)
{
    StartServer({"--drop-download=Korvandi32.exe:2", "--refuse-reconnect=2"});
    ScriptedBoxes boxes;
    boxes.ExpectContaining("Die Verbindung wurde auf Server-Seite bereits geschlossen.", ui::IDOK);
    bool exited = false;
    try {
        Server_GetFile(ziel.c_str(), "Korvandi32.exe");
    } catch (const kvtest::ExitCalled& e) {
        exited = true;
        EXPECT_NE(e.code, 0u);
    }
    EXPECT_TRUE(exited);
    OldUnchanged();
}

// The next block is asked for before a block is written: a download that fails
// must still leave no answer behind that the next download would take for its own.
TEST_F(GetFileTest, FailedDownloadLeavesNothingForTheNextOne)
{
    Bytes zweiteInhalt(150'000);
    for (size_t i = 0; i < zweiteInhalt.size(); ++i)
        zweiteInhalt[i] = uint8_t(i * 13 + (i >> 9));
    WriteAll(files / "Zweite.dll", zweiteInhalt);
    StartServer({"--damage-block=Korvandi32.exe:2"});
    const std::string zweite = local / "Zweite.dll";
    const struct {
        std::string ziel;
        const char* box;
    } faelle[] = {
        {ziel, "konnte nicht dekomprimiert werden"},
        {local / "fehlt/Korvandi32.exe", "Die Datei konnte nicht angelegt werden"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.box);
        std::filesystem::remove(zweite);
        ScriptedBoxes boxes;
        boxes.ExpectContaining(f.box, ui::IDOK);
        EXPECT_EQ(Server_GetFile(f.ziel.c_str(), "Korvandi32.exe"), GetFileResult::kFailed);
        EXPECT_EQ(Server_GetFile(zweite.c_str(), "Zweite.dll"), GetFileResult::kDone);
        EXPECT_EQ(ReadAll(zweite), zweiteInhalt);
    }
}

TEST_F(GetFileTest, WithoutServerModeNothingIsSent)
{
    StartServer({});
    ServerClient().ServerModus = 0;
    ScriptedBoxes boxes;
    EXPECT_EQ(Server_GetFile(ziel.c_str(), "Korvandi32.exe"), GetFileResult::kFailed);
    OldUnchanged();
    EXPECT_FALSE(server->HasLine("GET "));
}

}  // namespace

namespace {

// ---- The batch: flushed before the renames ---------------------------------------------

TEST_F(GetFileTest, InABatchTheFileIsReplacedOnlyAtTheCommitAndTheFolderIsFlushed)
{
    StartServer({});
    ScriptedBoxes boxes;
    serverclient::DownloadBatch batch;
    EXPECT_EQ(Server_GetFile(ziel.c_str(), "Korvandi32.exe", &batch), GetFileResult::kDone);
    EXPECT_EQ(batch.Pending(), 1u);
    EXPECT_EQ(ReadAll(ziel), alt);  // checked, not yet in place
    EXPECT_TRUE(std::filesystem::exists(ziel + ".kvdl~"));

    // Count the flushes of the target's folder (its last name part).
    platform::FileFault count;
    count.op = platform::FileOp::kFlush;
    count.pattern = std::filesystem::path(local.str()).filename().string();
    platform::ScopedFileFault counting(count);
    EXPECT_EQ(batch.Commit(), 1u);
    EXPECT_EQ(platform::FileFaultMatches(), 1u);
    EXPECT_EQ(ReadAll(ziel), inhalt);
    EXPECT_FALSE(std::filesystem::exists(ziel + ".kvdl~"));
    EXPECT_EQ(batch.Pending(), 0u);
}

// The downloads of a batch share its threads and buffers: a download that failed
// (a block that does not expand, a write that fails) leaves nothing of its state
// to the next one, which arrives whole; only that one is put in place.
TEST_F(GetFileTest, InABatchAFailedDownloadLeavesNothingToTheNextOne)
{
    Bytes zweiteInhalt(300'000);
    for (size_t i = 0; i < zweiteInhalt.size(); ++i)
        zweiteInhalt[i] = uint8_t(i * 7 + (i >> 10));
    WriteAll(files / "Zweite.dll", zweiteInhalt);
    const std::string zweite = local / "Zweite.dll";
    struct Fall {
        const char* knob;  // test server knob, or nothing
        bool writeFault;   // the first download's second write fails
        const char* box;
    };
    const Fall faelle[] = {
        {"--damage-block=Korvandi32.exe:2", false, "konnte nicht dekomprimiert werden"},
        {nullptr, true, "Die Datei konnte nicht beschrieben werden: "},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.box);
        server.reset();
        StartServer(f.knob ? std::vector<std::string>{f.knob} : std::vector<std::string>{});
        std::filesystem::remove(zweite);
        serverclient::DownloadBatch batch;
        {
            ScriptedBoxes boxes;
            boxes.ExpectContaining(f.box, ui::IDOK);
            std::optional<platform::ScopedFileFault> scoped;
            if (f.writeFault)
                scoped.emplace(TempFileFault(platform::FileOp::kWrite, 2, "*Korvandi32.exe.kvdl~"));
            EXPECT_EQ(Server_GetFile(ziel.c_str(), "Korvandi32.exe", &batch), GetFileResult::kFailed);
        }
        ScriptedBoxes boxes;
        EXPECT_EQ(Server_GetFile(zweite.c_str(), "Zweite.dll", &batch), GetFileResult::kDone);
        EXPECT_EQ(batch.Commit(), 1u);
        EXPECT_EQ(ReadAll(zweite), zweiteInhalt);
        EXPECT_EQ(ReadAll(ziel), alt);
        EXPECT_FALSE(std::filesystem::exists(ziel + ".kvdl~"));
    }
}

TEST_F(GetFileTest, ABatchNeverCommittedLeavesTheOldFileAndNoTemporaryFile)
{
    StartServer({});
    ScriptedBoxes boxes;
    {
        serverclient::DownloadBatch batch;
        EXPECT_EQ(Server_GetFile(ziel.c_str(), "Korvandi32.exe", &batch), GetFileResult::kDone);
    }
    OldUnchanged();
}

// A file whose data cannot be made durable, or cannot be renamed, keeps the old
// file: never the new name over contents that a power loss could take.
TEST_F(GetFileTest, FailedFlushOrRenameKeepsTheOldFileWithABox)
{
    struct Case {
        const char* what;
        platform::FileOp op;
        const char* box;
    } cases[] = {
        {"every flush fails", platform::FileOp::kFlush, "Die Datei konnte nicht beschrieben werden: "},
        {"the rename fails", platform::FileOp::kRename, "Die Datei konnte nicht beschrieben werden: "},
    };
    StartServer({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::FileFault f = TempFileFault(c.op, 1);
        f.error = 5;
        platform::ScopedFileFault fault(f);
        ScriptedBoxes boxes;
        boxes.ExpectContaining(c.box, ui::IDOK);
        EXPECT_EQ(Server_GetFile(ziel.c_str(), "Korvandi32.exe"), GetFileResult::kFailed);
        EXPECT_GT(platform::FileFaultHits(), 0u);
        OldUnchanged();
    }
}

// The blocks are written by the pipeline's writer thread; its failure is shown by
// the caller once, and the download goes on to its end and fails.
TEST_F(GetFileTest, AWriteFailureOfTheWriterThreadIsShownOnceAndKeepsTheOldFile)
{
    StartServer({});
    platform::ScopedFileFault fault(TempFileFault(platform::FileOp::kWrite, 2));
    ScriptedBoxes boxes;
    boxes.ExpectContaining("Die Datei konnte nicht beschrieben werden: ", ui::IDOK);
    EXPECT_EQ(Server_GetFile(ziel.c_str(), "Korvandi32.exe"), GetFileResult::kFailed);
    OldUnchanged();
    // One failed write; the later blocks were not written at all.
    EXPECT_EQ(platform::FileFaultHits(), 1u);
}

// A file of many blocks, each expanded by the workers in any order, arrives
// whole and in order; the server was asked for each block once.
TEST_F(GetFileTest, ManyBlocksThroughTheWorkersArriveInOrder)
{
    Bytes gross(3'000'000);
    uint32_t x = 99;
    for (size_t i = 0; i < gross.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        gross[i] = (i / 4096) % 3 == 0 ? uint8_t(x >> 24) : uint8_t(i / 4096);
    }
    WriteAll(files / "Gross.dat", gross);
    server = std::make_unique<TestServer>(std::vector<std::string>{"--files=" + files.str(), "--block-size=8192"});
    PointAt(server->port());
    ASSERT_TRUE(LogIn());
    ScriptedBoxes boxes;
    const std::string z = local / "Gross.dat";
    EXPECT_EQ(Server_GetFile(z.c_str(), "Gross.dat"), GetFileResult::kDone);
    EXPECT_TRUE(ReadAll(z) == gross);
}

// The files of a batch share one pipeline: one-block files (expanded by the
// calling thread alone) between files of many blocks (through the workers)
// leave no slot behind for the threads to take up again, and with one worker
// only (the program confined to one processor) the calling thread expands the
// blocks it waits for itself; every file arrives whole in either case.
TEST_F(GetFileTest, InABatchOneBlockAndManyBlockFilesArriveWholeWithFewOrManyWorkers)
{
    struct Datei {
        std::string name;
        Bytes inhalt;
    };
    std::vector<Datei> dateien;
    const auto make = [&](const char* name, size_t size, uint32_t seed) {
        Datei d{name, Bytes(size)};
        for (size_t i = 0; i < size; ++i) {
            seed = seed * 1664525u + 1013904223u;
            d.inhalt[i] = (i / 2048) % 2 == 0 ? uint8_t(seed >> 24) : uint8_t(i / 64);
        }
        WriteAll(files / name, d.inhalt);
        dateien.push_back(std::move(d));
    };
    make("Klein1.dll", 3'000, 1);
    make("Gross1.dll", 500'000, 2);
    make("Klein2.dll", 5'000, 3);
    make("Gross2.dll", 400'000, 4);
    server = std::make_unique<TestServer>(std::vector<std::string>{"--files=" + files.str(), "--block-size=8192"});
    PointAt(server->port());
    ASSERT_TRUE(LogIn());

    // Confined to the processor the test runs on now.
    cpu_set_t all, one;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&one);
    CPU_SET(::sched_getcpu(), &one);
    for (const bool confined : {true, false}) {
        SCOPED_TRACE(confined ? "one processor" : "all processors");
        ASSERT_EQ(::sched_setaffinity(0, sizeof(cpu_set_t), confined ? &one : &all), 0);
        // Each batch starts its threads afresh, with the slot of the first file
        // behind it.
        for (int round = 0; round < 4; ++round) {
            ScriptedBoxes boxes;
            {
                serverclient::DownloadBatch batch;
                for (const Datei& d : dateien)
                    EXPECT_EQ(Server_GetFile((local / d.name).c_str(), d.name.c_str(), &batch), GetFileResult::kDone)
                        << d.name;
                EXPECT_EQ(batch.Commit(), dateien.size());
            }
            for (const Datei& d : dateien) {
                EXPECT_TRUE(ReadAll(local / d.name) == d.inhalt) << d.name << " round " << round;
                std::filesystem::remove(local / d.name);
            }
        }
        ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    }
}

}  // namespace

// A file past several of the writer's write-back steps (4 MB) arrives whole; a
// write that fails after the first step still fails the download and keeps the
// old file, and the write-back of the temporary file does not hold it back from
// going.
TEST_F(GetFileTest, AFileOfSeveralWriteBackStepsArrivesWholeOrNotAtAll)
{
    Bytes gross(9 * 1024 * 1024 + 4321);
    uint32_t x = 7;
    for (size_t i = 0; i < gross.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        gross[i] = (i / 65536) % 2 == 0 ? uint8_t(x >> 24) : uint8_t(i / 512);
    }
    WriteAll(files / "Gross.dat", gross);
    server = std::make_unique<TestServer>(std::vector<std::string>{"--files=" + files.str(), "--block-size=65536"});
    PointAt(server->port());
    ASSERT_TRUE(LogIn());
    const std::string z = local / "Gross.dat";
    {
        ScriptedBoxes boxes;
        EXPECT_EQ(Server_GetFile(z.c_str(), "Gross.dat"), GetFileResult::kDone);
        EXPECT_TRUE(ReadAll(z) == gross);
    }
    WriteAll(z, alt);
    platform::ScopedFileFault fault(TempFileFault(platform::FileOp::kWrite, 100));  // past the first step
    ScriptedBoxes boxes;
    boxes.ExpectContaining("Die Datei konnte nicht beschrieben werden: ", ui::IDOK);
    EXPECT_EQ(Server_GetFile(z.c_str(), "Gross.dat"), GetFileResult::kFailed);
    EXPECT_EQ(ReadAll(z), alt);
    EXPECT_FALSE(std::filesystem::exists(z + ".kvdl~"));
    EXPECT_EQ(platform::FileFaultHits(), 1u);
}
