#include "storage/blockfile/changecount.h"

#include <algorithm>
#include <vector>

#include "storage/blockfile/callcodes_blockfile.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/hostio.h"

namespace {

// The tables armed now (few at a time: those inside a write access), each with
// its file parts as they were when armed. A part is looked up by its address, so
// that an entry whose table went without being disarmed is never read.
struct ArmedTable {
    BDatei* table;
    std::vector<const storage::FilePart*> parts;
};
std::vector<ArmedTable>& Armed()
{
    static std::vector<ArmedTable> armed;
    return armed;
}

void SetChangeFlags(BDatei& t, uint8_t value)
{
    t.file.raiseCountFirst = value && !t.file.memoryOnly ? 1 : 0;
    for (uint8_t i = 0; i < t.indexCount && i < storage::kMaxIndexes; ++i)
        t.indexes[i].file.raiseCountFirst = value && !t.indexes[i].file.memoryOnly ? 1 : 0;
}

bool Raise(BDatei& t, const CallCodeRec& ctx)
{
    storage::DisarmCountRaise(t);
    const int32_t before = t.kopf.ChangeCount();
    t.kopf.SetChangeCount(int32_t(uint32_t(before) + 1u));
    const CallCodeRec hc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_SchreibeKopf);
    storage::HostWriteRound* round = storage::HostWriteRound::Current();
    const size_t noted = round ? round->Noted() : 0;
    if (!FileSub_PutDB(t.file, t.kopf.bytes + DTAKopf::kOffChangeCount, DTAKopf::kOffChangeCount, 4, hc)) {
        // Nothing changed: the next change of the access tries again.
        t.kopf.SetChangeCount(before);
        storage::ArmCountRaise(t);
        return false;
    }
    // Noted in a round (write-through): it goes to the disk before every later
    // write of the data file and beside the index files' markers, which are
    // written in rounds of their own before any other change of theirs. Should
    // it fail there, the round reports it to its owner, and the table is armed
    // again, so that no change of the data file follows without it.
    if (round && round->Noted() > noted)
        round->OnLastWriteFailed([&t] { storage::ArmCountRaise(t); });
    return true;
}

}  // namespace

void storage::ArmCountRaise(BDatei& t)
{
    if (!CountRaiseArmed(t)) {
        ArmedTable a{&t, {&t.file}};
        for (uint8_t i = 0; i < t.indexCount && i < storage::kMaxIndexes; ++i)
            a.parts.push_back(&t.indexes[i].file);
        Armed().push_back(std::move(a));
    }
    SetChangeFlags(t, 1);
}

void storage::DisarmCountRaise(BDatei& t)
{
    auto& armed = Armed();
    armed.erase(std::remove_if(armed.begin(), armed.end(), [&t](const ArmedTable& a) { return a.table == &t; }),
                armed.end());
    SetChangeFlags(t, 0);
}

bool storage::CountRaiseArmed(const BDatei& t)
{
    const auto& armed = Armed();
    return std::any_of(armed.begin(), armed.end(), [&t](const ArmedTable& a) { return a.table == &t; });
}

bool storage::RaiseCountBeforeChange(storage::FilePart& fp, const CallCodeRec& ctx)
{
    for (const ArmedTable& a : Armed())
        if (std::find(a.parts.begin(), a.parts.end(), &fp) != a.parts.end())
            return Raise(*a.table, ctx);
    fp.raiseCountFirst = 0;
    return true;
}

bool storage::RaiseCountBeforeChange(BDatei& t, const CallCodeRec& ctx) { return !CountRaiseArmed(t) || Raise(t, ctx); }

void storage::ResetCountRaise() { Armed().clear(); }
