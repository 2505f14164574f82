// Damaged data files: bit flips, headers rewritten with a matching check byte,
// cut and lengthened files. Opening, reading, writing and deleting on them must
// refuse what does not fit and never read or write outside the image or the
// file (AddressSanitizer watches). KV_FUZZ_ITERATIONS runs a longer campaign by
// hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/messages/errortext.h"
#include "platform/clock.h"
#include "storage/blockfile/block.h"
#include "storage/blockfile/fixture.h"
#include "support/campaign_size.h"
#include "support/exit_trap.h"
#include "support/serverlog.h"
#include "ui/boxes/message_box.h"

namespace bftest {
namespace {

class BlockFileFuzz : public BlockFileTest {
protected:
    std::string SoundFile()
    {
        DataFile f;
        EXPECT_TRUE(f.Create(Path("SOUND.DTA")));
        std::mt19937 rng(1);
        for (uint32_t i = 0; i < 40; ++i) {
            uint32_t n = 0;
            const uint32_t len = 1 + rng() % 700;
            const std::vector<uint8_t> data = i % 3 == 0   ? Random(len, i)
                                              : i % 3 == 1 ? Text(len, i)
                                                           : ZeroRich(len, i);
            EXPECT_EQ(f.Write(n, data), 1);
        }
        for (uint32_t n : {12u, 13u, 20u, 31u, 32u, 33u})
            EXPECT_TRUE(f.Delete(n));
        f.Close();
        return kvtest::ReadFile(Path("SOUND.DTA"));
    }
};

std::vector<uint32_t> BlockOffsets(const std::string& file)
{
    std::vector<uint32_t> offsets;
    uint32_t a = 84;
    while (a + 16 <= file.size()) {
        offsets.push_back(a);
        Block b;
        std::memcpy(b.bytes, file.data() + a, 16);
        if (b.Kette() < 16)
            break;
        a += b.Kette();
    }
    return offsets;
}

std::string Mutate(const std::string& sound, std::mt19937& rng)
{
    std::string f = sound;
    const std::vector<uint32_t> blocks = BlockOffsets(sound);
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        switch (rng() % 5) {
            case 0: {  // flip bits anywhere behind the file header
                const size_t at = 84 + rng() % (f.size() - 84);
                f[at] = char(uint8_t(f[at]) ^ (1u << (rng() % 8)));
                break;
            }
            case 1:
            case 2: {  // rewrite one header word and give it a matching check byte
                const uint32_t a = blocks[rng() % blocks.size()];
                if (a + 16 > f.size())
                    break;
                Block b;
                std::memcpy(b.bytes, f.data() + a, 16);
                const uint32_t word = rng() % 4;
                uint32_t v = rng();
                if (word == 1)
                    v %= 5000;  // numbers that stay within the test's memory
                else if (rng() % 2)
                    v = (b.Word(word) & ~0xFFFu) | (v & 0xFFF);
                b.SetWord(word, v);
                b.SetCRC();
                std::memcpy(f.data() + a, b.bytes, 16);
                break;
            }
            case 3:  // cut the file
                f.resize(84 + rng() % (f.size() - 84));
                break;
            default:  // lengthen it with garbage
                for (uint32_t i = rng() % 200; i > 0; --i)
                    f.push_back(char(rng()));
                break;
        }
        if (f.size() <= 84)
            break;
    }
    return f;
}

TEST_F(BlockFileFuzz, DamagedFilesAreReadAndChangedWithoutStepping)
{
    const int iterations = int(kvtest::CampaignCount("KV_FUZZ_ITERATIONS", 300));
    const std::string sound = SoundFile();
    kvtest::FakeServerLog log;
    log.active = false;
    boxes_.SetUnexpectedAnswer(ui::IDOK);
    platform::SetSystemHooks(kvtest::TrapExit());
    std::mt19937 rng(20250301);
    int opened = 0, readBack = 0;
    for (int i = 0; i < iterations; ++i) {
        const std::string damaged = Mutate(sound, rng);
        kvtest::WriteFile(Path("FUZZ.DTA"), damaged);
        try {
            DataFile f;
            if (f.Open(Path("FUZZ.DTA"))) {
                ++opened;
                const uint32_t count = f.t->m_BATAnzNew;
                for (uint32_t n = 1; n <= count + 2; ++n) {
                    std::vector<uint8_t> got;
                    readBack += f.Read(n, got) ? 1 : 0;
                }
                for (int k = 0; k < 3 && count; ++k)
                    f.Delete(1 + uint32_t(rng() % count));
                uint32_t n = 0;
                f.Write(n, Text(50 + rng() % 400, uint32_t(i)));
                if (count) {
                    n = 1 + uint32_t(rng() % count);
                    f.Write(n, ZeroRich(100 + rng() % 2000, uint32_t(i)));
                }
            }
        } catch (const kvtest::ExitCalled&) {
            // A fatal end (memory that cannot be had) is a refusal too.
        }
        boxes_.backend().Clear();
        base::ResetInternalErrorCount();
    }
    platform::ResetSystemHooks();
    EXPECT_GT(opened, iterations / 2);
    EXPECT_GT(readBack, 0);
}

}  // namespace
}  // namespace bftest
