// Fuzz driver for opening damaged data files: each input is a whole data file,
// opened through BDatei::Init and Init2 with the chain check forced, every record
// read, one record written and one deleted. Whatever the input, nothing may read
// or write outside the image or the file (AddressSanitizer watches), the open
// either refuses (a fatal end counts as a refusal) or yields a sound chain.
//
// In this build the driver runs as a test over generated inputs: damaged files of
// both formats (wrong back links, too long chains, destroyed headers, gaps,
// uncovered tails, bit flips, rewritten headers with matching check bytes, cut and
// lengthened files). KV_OPEN_FUZZ_RUNS raises the number of inputs for a campaign
// by hand. The driver program tests/helpers/kv_fuzz_open carries the same work
// behind LLVMFuzzerTestOneInput (its libFuzzer build) and runs generated inputs in
// the normal build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/messages/errortext.h"
#include "storage/blockfile/bat.h"
#include "storage/records/damaged_files.h"
#include "storage/records/recordio.h"
#include "storage/records/records_fixture.h"
#include "storage/records/recordstate.h"
#include "support/campaign_size.h"
#include "support/child.h"
#include "support/tempdir.h"

namespace rectest {
namespace {

// The work of one input; the caller provides the environment (memory manager,
// boxes, exit hook). Returns 1 when the file opened.
int OpenFuzzOneInput(const uint8_t* data, size_t size, const std::string& path,
                     const std::function<bool(DataFile&, const std::string&)>& open)
{
    kvtest::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
    std::filesystem::remove(path + ".TMP");
    int opened = 0;
    try {
        Records().reorganise = 1;
        DataFile f;
        if (open(f, path)) {
            opened = 1;
            std::vector<uint8_t> buf(300'000);
            const uint32_t count = f.t->m_BATAnzNew;
            for (uint32_t n = 1; n <= count + 2; ++n) {
                uint32_t length = 0;
                bool isNew = false;
                FileSub_LeseBlock(*f.t, buf.data(), n, uint32_t(buf.size()), 0, length, isNew, nullptr, bftest::Ctx());
            }
            uint32_t n = 0;
            const std::vector<uint8_t> rec = bftest::Text(300, uint32_t(size));
            FileSub_SchreibeBlock(*f.t, rec.data(), n, uint32_t(rec.size()), 3, bftest::Ctx());
            if (count)
                Loesche_Block(*f.t, 10 + uint32_t(size) % count, 3, bftest::Ctx());
        }
    } catch (const ProcessEnd&) {
        // A fatal end (an unusable header or old block) is a refusal.
    }
    Records().reorganise = 0;
    return opened;
}

class OpenFuzz : public RecordsTest {
protected:
    std::string Sound()
    {
        DataFile f;
        EXPECT_TRUE(OpenTable(f, Path("SOUND.DTA")));
        std::mt19937 rng(5);
        for (uint32_t i = 0; i < 30; ++i) {
            uint32_t n = 0;
            const std::vector<uint8_t> d = i % 3 == 0   ? bftest::Random(1 + rng() % 600, i)
                                           : i % 3 == 1 ? bftest::Text(1 + rng() % 600, i)
                                                        : bftest::ZeroRich(1 + rng() % 1200, i);
            EXPECT_EQ(Write(f, n, d), 1);
        }
        for (uint32_t n : {12u, 15u, 16u, 30u})
            EXPECT_TRUE(Loesche_Block(*f.t, n, 3, Ctx()));
        CloseTable(f);
        return kvtest::ReadFile(Path("SOUND.DTA"));
    }
};

TEST_F(OpenFuzz, DamagedFilesOpenSoundOrAreRefused)
{
    const int runs = int(kvtest::CampaignCount("KV_OPEN_FUZZ_RUNS", 150));
    // KV_OPEN_FUZZ_ONLY runs one input of the sequence (with its log).
    const char* only = std::getenv("KV_OPEN_FUZZ_ONLY");
    const std::string sound = Sound();
    const std::string old = OldFile({{10, bftest::Text(120, 1)},
                                     {11, bftest::ZeroRich(600, 2), true},
                                     {12, bftest::Random(90, 3)},
                                     {13, bftest::Text(30, 4), true},
                                     {14, bftest::ZeroRich(300, 5)}},
                                    3);
    boxes_.SetUnexpectedAnswer(1);
    std::mt19937 rng(424242);
    int opened = 0;
    for (int i = 0; i < runs; ++i) {
        SCOPED_TRACE("input " + std::to_string(i));
        const std::string input = Mutate(i % 4 == 3 ? old : sound, rng);
        if (only && std::atoi(only) != i)
            continue;
        const int ok = OpenFuzzOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size(), Path("FUZZ.DTA"),
                                        [this](DataFile& f, const std::string& p) { return OpenTable(f, p); });
        opened += ok;
        if (only) {
            for (const auto& b : boxes_.backend().Boxes())
                std::printf("box: %s\n", b.text.c_str());
            for (const std::string& t : log_.Texts())
                std::printf("log: %s\n", t.c_str());
        }
        if (ok) {
            // Opened again, the repaired file is sound.
            try {
                DataFile g;
                Records().reorganise = 0;
                if (OpenTable(g, Path("FUZZ.DTA"))) {
                    // A record whose stored bytes were damaged keeps its block: its
                    // read answers 270; a free block whose number a record also
                    // carries stays unlisted (its room is not reused). Everything
                    // else must hold.
                    const std::string problem = bftest::CheckBlockFile(g, true, false);
                    const bool recordDamage = problem.rfind("KennZ does not match", 0) == 0 ||
                                              problem.rfind("LZW block", 0) == 0 || bftest::OnlyUnlistedRoom(problem);
                    EXPECT_TRUE(problem.empty() || recordDamage) << problem;
                    // KV_OPEN_FUZZ_KEEP names a folder for the inputs that fail.
                    if (!problem.empty() && !recordDamage && std::getenv("KV_OPEN_FUZZ_KEEP"))
                        kvtest::WriteFile(
                            std::string(std::getenv("KV_OPEN_FUZZ_KEEP")) + "/input" + std::to_string(i) + ".DTA",
                            input);
                    CloseTable(g);
                }
            } catch (const ProcessEnd&) {
                ADD_FAILURE() << "a file that opened once is refused the next time";
            }
        }
        boxes_.backend().Clear();
        base::ResetInternalErrorCount();
    }
    EXPECT_GT(opened, runs / 3);
    std::printf("open fuzz: %d inputs, %d opened\n", runs, opened);
}

// The driver program (tests/helpers/kv_fuzz_open) over its starting inputs and
// mutations of them: the same entry point as its libFuzzer build, in a process of
// its own.
TEST(OpenFuzzDriver, RunsMutatedInputsToTheEnd)
{
    kvtest::TempDir dir;
    const pid_t pid = kvtest::SpawnLogged({std::string(KV_HELPER_DIR) + "/kv_fuzz_open", "--mutations", "40", "11"}, "",
                                          dir / "driver.log");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kvtest::WaitForExit(pid, std::chrono::seconds(120)), 0) << kvtest::ReadFile(dir / "driver.log");
}

}  // namespace
}  // namespace rectest
