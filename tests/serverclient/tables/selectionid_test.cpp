// The installation identifier of the selection files is the access data's: two
// installations that count the same index under the same file number in one
// folder do not take each other's list, and one installation takes its own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/memory/stringpool.h"
#include "serverclient/accessdata/zugangsdaten.h"
#include "serverclient/tables/storageservices.h"
#include "storage/selection/counting.h"
#include "storage/selection/filkopf.h"
#include "support/scoped_env.h"
#include "support/scripted_boxes.h"
#include "support/tempdir.h"

namespace {

CallCodeRec Ctx() { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(31999)); }

// Records 10 ... 109; record r has byte 0 = r % 4.
class ListWalk : public storage::CountWalk {
public:
    uint32_t Records(const CallCodeRec&) override { return 100; }
    uint32_t First(const CallCodeRec&) override { return at_ = 10; }
    uint32_t Next(const CallCodeRec&) override { return ++at_ < 110 ? at_ : 0; }
    bool Read(uint32_t n, uint8_t* dest, uint32_t capacity, uint32_t& length, const CallCodeRec&) override
    {
        length = capacity < 8 ? capacity : 8;
        std::fill(dest, dest + length, 0);
        dest[0] = uint8_t(n % 4);
        return true;
    }
    void GoFirst(storage::IndexSelectionList&, const CallCodeRec&) override {}

private:
    uint32_t at_ = 0;
};

// The access data's identifier, without the table access of a real table.
class NoTableAccess : public serverclient::SelectionCountAccess {
public:
    bool Begin(BDatei&, int, BDatei* const*, const CallCodeRec&) override { return true; }
    void End(BDatei&, int, BDatei* const*, const CallCodeRec&) override {}
};

class SelectionInstallation : public ::testing::Test {
protected:
    SelectionInstallation() : runtime_("XDG_RUNTIME_DIR", runtimeDir_.str().c_str()), access_(&own_)
    {
        ::chmod(runtimeDir_.str().c_str(), 0700);
        storage::ResetSelectionGlobals();
        t_ = std::make_unique<BDatei>();
        t_->indexCount = 1;
        t_->indexes[0].indexName = DBI_StringBufferAdd("KUNDNAME", Ctx());
        t_->file.fileName = DBI_StringBufferAdd("KUNDEN.DTA", Ctx());
        t_->kopf.SetChangeCount(5);
        t_->recordSize1 = 8;
        saved_ = GlobalZugangsdaten();
    }
    ~SelectionInstallation() override
    {
        Idx_SelectionClose(t_->indexes[0], Ctx());
        storage::ResetSelectionGlobals();
        GlobalZugangsdaten() = saved_;
    }

    // Counts the records whose byte 0 is 1 under file number 3, reusing a list
    // that still matches.
    int32_t Count()
    {
        return Index_CountWithProcWith(
            walk_, *t_, [](uint8_t* r, const CallCodeRec&) { return r[0] == 1 ? 2 : 0; }, nullptr, nullptr, 3, 1, Ctx(),
            0, nullptr, 0);
    }

    ScriptedBoxes boxes_;  // no box is expected
    kvtest::TempDir runtimeDir_;
    kvtest::ScopedEnv runtime_;
    NoTableAccess own_;
    storage::ScopedCountAccess access_;
    std::unique_ptr<BDatei> t_;
    ListWalk walk_;
    ZugangsdatenRec saved_;
};

TEST_F(SelectionInstallation, AnotherInstallationsListIsNotTakenAndTheOwnIs)
{
    GlobalZugangsdaten().SetServerKennung(0x1111222233334444ull);
    EXPECT_EQ(own_.InstallationId(), 0x1111222233334444ull);
    EXPECT_EQ(Count(), 25);
    EXPECT_EQ(storage::Selections().walks, 1u);

    // A second installation, same folder, index and file number: it walks.
    Idx_SelectionClose(t_->indexes[0], Ctx());
    GlobalZugangsdaten().SetServerKennung(0x5555666677778888ull);
    EXPECT_EQ(Count(), 25);
    EXPECT_EQ(storage::Selections().walks, 2u);

    // Its own list it takes as it stands.
    Idx_SelectionClose(t_->indexes[0], Ctx());
    EXPECT_EQ(Count(), 25);
    EXPECT_EQ(storage::Selections().walks, 2u);
}

}  // namespace
