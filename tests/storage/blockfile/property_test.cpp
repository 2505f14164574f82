// Random sequences of record writes, grows, shrinks and deletes on a data file,
// with the invariant checker after every step and the contents checked against
// a model; the record-number table rebuilt from the file must equal the one kept
// in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "storage/blockfile/bat.h"
#include "storage/blockfile/fixture.h"

namespace bftest {
namespace {

class BlockFileProperty : public BlockFileTest, public ::testing::WithParamInterface<uint32_t> {};

std::vector<uint8_t> RandomContent(std::mt19937& rng)
{
    const uint32_t kind = rng() % 4;
    uint32_t length;
    switch (rng() % 4) {
        case 0:
            length = 1 + rng() % 19;  // stored as it is
            break;
        case 1:
            length = 20 + rng() % 100;
            break;
        case 2:
            length = 100 + rng() % 1000;
            break;
        default:
            length = 1000 + rng() % 6000;
            break;
    }
    const uint32_t variant = rng();
    return kind == 0 ? Random(length, variant) : kind == 1 ? Text(length, variant) : ZeroRich(length, variant);
}

// The table kept in memory and the one a fresh open builds from the file agree.
void ExpectSameTableAfterReopen(DataFile& f)
{
    const BDatei& before = *f.t;
    const std::vector<BATElement> entries(before.bat, before.bat + before.m_BATAnzNew);
    const uint32_t counts[3] = {before.m_BATAnzNew, before.m_BATFreiNew, before.m_BATFreedNew};
    const uint32_t last = before.letzterSatz;
    ASSERT_TRUE(f.Reopen());
    const BDatei& after = *f.t;
    EXPECT_EQ(after.m_BATAnzNew, counts[0]);
    EXPECT_EQ(after.m_BATFreiNew, counts[1]);
    EXPECT_EQ(after.m_BATFreedNew, counts[2]);
    EXPECT_EQ(after.letzterSatz, last);
    EXPECT_EQ(std::vector<BATElement>(after.bat, after.bat + after.m_BATAnzNew), entries);
}

TEST_P(BlockFileProperty, RandomWritesGrowsShrinksAndDeletesKeepEveryInvariant)
{
    std::mt19937 rng(GetParam());
    mm_->SetMoveStress(GetParam() % 2 == 1);  // every allocation moves every movable block
    DataFile f;
    ASSERT_TRUE(f.Create(Path("PROP.DTA")));
    std::map<uint32_t, std::vector<uint8_t>> model;
    auto pick = [&]() {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        return it->first;
    };
    for (int step = 0; step < 300; ++step) {
        const uint32_t op = rng() % 10;
        if (model.empty() || op < 4) {
            uint32_t n = 0;
            if (rng() % 8 == 0)
                n = std::max(f.t->m_BATAnzNew, 9u) + 1 + rng() % 5;  // beyond the table: leaves empty entries
            const std::vector<uint8_t> data = RandomContent(rng);
            ASSERT_EQ(f.Write(n, data), 1) << "step " << step;
            ASSERT_GE(n, 10u);
            model[n] = data;
        } else if (op < 7) {
            uint32_t n = pick();
            std::vector<uint8_t> data = model[n];
            if (op == 4) {  // grow
                const std::vector<uint8_t> more = RandomContent(rng);
                data.insert(data.end(), more.begin(), more.end());
            } else {  // shrink or replace
                data = RandomContent(rng);
            }
            ASSERT_EQ(f.Write(n, data), 1) << "step " << step;
            model[n] = data;
        } else {
            const uint32_t n = pick();
            ASSERT_TRUE(f.Delete(n)) << "step " << step;
            model.erase(n);
        }
        const std::string problem = CheckBlockFile(f);
        ASSERT_EQ(problem, "") << "after step " << step << " (op " << op << ")";
        if (step % 50 == 49) {
            ExpectSameTableAfterReopen(f);
            ASSERT_EQ(CheckBlockFile(f), "");
        }
    }
    for (const auto& [n, data] : model) {
        std::vector<uint8_t> got;
        ASSERT_TRUE(f.Read(n, got)) << n;
        EXPECT_EQ(got, data) << n;
    }
    EXPECT_EQ(FileSub_GetSatzZahlOhneZugriff(*f.t), model.empty() ? 1u : uint32_t(model.size()));
    mm_->SetMoveStress(false);
}

INSTANTIATE_TEST_SUITE_P(Variants, BlockFileProperty, ::testing::Values(1u, 2u, 3u, 17u, 42u, 4711u, 90210u, 123457u));

}  // namespace
}  // namespace bftest
