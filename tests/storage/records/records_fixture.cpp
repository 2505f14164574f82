/*
 * Runs record-layer tests against tables opened the way the engine opens them. The constructor
 * gives each record-layer error number a text that echoes the number and five inserts, turns the
 * fake log off, resets the record globals and installs the exit hooks, and the destructor resets
 * in reverse order. OpenTable runs Init, then Init2, then ends the open's access, so every test
 * starts with no access held. Write and Read pass straight to the engine's record calls, and
 * OffsetOf looks a block up without raising a box.
 */
#include "storage/records/records_fixture.h"

#include "base/language/language.h"
#include "platform/clock.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/state.h"
#include "storage/open/open.h"
#include "storage/records/access.h"
#include "storage/records/recordio.h"
#include "storage/records/recordstate.h"

namespace rectest {

namespace {

constexpr int kRecordErrorNumbers[] = {138, 139, 140, 141, 142, 143,  147,  151,  152, 153, 190,
                                       191, 514, 520, 521, 522, 523,  526,  529,  530, 531, 532,
                                       539, 589, 823, 824, 825, 1003, 1014, 1015, 1016};

}  // namespace

RecordsTest::RecordsTest()
{
    // Each text has the form "#n[%1|%2|%3|%4|%5]", so a box shows its number and every insert the
    // engine fills in.
    for (int n : kRecordErrorNumbers)
        base::LanguagePool_AddText(n, std::string("#").append(std::to_string(n)).append("[%1|%2|%3|%4|%5]").c_str());
    log_.active = false;
    storage::ResetRecordGlobals();
    platform::SetSystemHooks(kvtest::TrapExit());
}

RecordsTest::~RecordsTest()
{
    platform::ResetSystemHooks();
    storage::ResetRecordGlobals();
    storage::ResetBlockFileGlobals();
}

bool RecordsTest::OpenTable(DataFile& f, const std::string& hostPath, bool create, bool multiUser)
{
    f.Close();
    f.SetHostPath(hostPath);
    BDatei& t = *f.t;
    t.multiUser = multiUser ? 1 : 0;
    storage::BDateiInitArgs args;
    args.path = hostPath.c_str();
    args.growthReserve = 4096;
    args.askBeforeCreating = false;
    (void)create;
    uint8_t answer = 0;
    if (!t.Init(args, answer, Ctx()))
        return false;
    bool reorganise = false, converted = false;
    // Only kInit2Failed counts as a refusal; any other result, such as one that asks for a
    // reorganisation, still opens the table.
    if (t.Init2(reorganise, converted, true, Ctx()) == storage::kInit2Failed)
        return false;
    // Ending the open's own access here lets each later record call start and end its own access,
    // as the engine does after an open.
    FileSub_ZugriffEndeNachOeffnen(t, Ctx());
    return true;
}

void RecordsTest::CloseTable(DataFile& f)
{
    FileSub_Schliesse(*f.t, Ctx());
    f.Close();
}

int RecordsTest::Write(DataFile& f, uint32_t& n, const std::vector<uint8_t>& data, int mode)
{
    return FileSub_SchreibeBlock(*f.t, data.data(), n, uint32_t(data.size()), mode, Ctx());
}

std::vector<uint8_t> RecordsTest::Read(DataFile& f, uint32_t n, int* code, bool* isNew)
{
    // 300'000 bytes is the largest record a test can read back; the buffer is then cut to the
    // engine's length, so a 2000-byte record comes back as exactly 2000 bytes.
    std::vector<uint8_t> buf(300'000);
    uint32_t length = 0;
    bool fresh = false;
    const int r = FileSub_LeseBlock(*f.t, buf.data(), n, uint32_t(buf.size()), 0, length, fresh, nullptr, Ctx());
    if (code)
        *code = r;
    if (isNew)
        *isNew = fresh;
    if (r != 1 || fresh)
        return {};
    buf.resize(length);
    return buf;
}

uint32_t RecordsTest::OffsetOf(DataFile& f, uint32_t n)
{
    BATElement e;
    const uint8_t before = storage::BlockFiles().silent;
    // With silent raised, an unknown number raises no box; the old value is put back so later
    // failures show as usual.
    storage::BlockFiles().silent = 1;
    const bool ok = FileSub_GetBATElement(*f.t, e, n, Ctx());
    storage::BlockFiles().silent = before;
    // 0 both when the lookup fails and when the entry exists but is unused, as for a deleted
    // record.
    return ok && e.IsUsed() ? e.Offset() : 0;
}

}  // namespace rectest
