/*
 * Implements the fixture declared in indexmodule_fixture.h. It installs the module's error texts
 * and opens or closes a fixture table through imtable. IndexModuleTest resets the shared access
 * and index-module state both when it is built and after it closes its table.
 */
#include "storage/indexmodule/indexmodule_fixture.h"

#include "base/language/language.h"
#include "storage/access/accessstate.h"
#include "storage/indexmodule/indexmodule.h"

namespace imtest {

namespace {

// Each number gets a text echoing the number and its inserts, so a test can read which error was
// reported and with what.
constexpr int kTexts[] = {106, 154, 155, 156, 157, 158, 159, 160, 161, 162, 165, 166, 167, 168, 169, 171, 172,
                          173, 175, 176, 177, 178, 182, 188, 218, 245, 246, 250, 253, 276, 281, 282, 298, 509,
                          523, 545, 546, 564, 565, 566, 575, 576, 577, 590, 601, 602, 603, 607, 608, 801, 804};

}  // namespace

void InstallIndexModuleTexts()
{
    for (int n : kTexts)
        base::LanguagePool_AddText(n, std::string("#").append(std::to_string(n)).append("[%1|%2|%3|%4|%5]").c_str());
    base::LanguagePool_AddText(33, "dup %1 %2");
    base::LanguagePool_AddText(34, " kept");
    base::LanguagePool_AddText(69, "%1");
}

bool OpenFixtureTable(Table& table, const std::string& folder, bool multiUser)
{
    // Closing first lets a Table that is already open be opened again under the new path.
    table.f.Close();
    table.f.SetHostPath(folder + "/T.DTA");
    return imtable::OpenTableFiles(table.t(), folder, multiUser, rectest::Ctx());
}

void CloseFixtureTable(Table& table)
{
    if (!table.f.t)
        return;
    // Index_Close only runs while the data file is open.
    if (table.t().dataFileOpen)
        Index_Close(table.t(), rectest::Ctx());
    table.f.Close();
}

std::string CheckIndexesMatchRecords(BDatei& t) { return imtable::CheckIndexesMatchRecords(t, rectest::Ctx()); }
std::map<uint32_t, Bytes> AllRecords(BDatei& t) { return imtable::AllRecords(t, rectest::Ctx()); }

IndexModuleTest::IndexModuleTest()
{
    InstallIndexModuleTexts();
    storage::ResetAccessState();
    storage::ResetIndexModule();
}

IndexModuleTest::~IndexModuleTest()
{
    // The table closes before the resets, so they clear what its close left behind.
    Close();
    storage::ResetAccessState();
    storage::ResetIndexModule();
}

int IndexModuleTest::Create(const Bytes& record)
{
    CStr1000 collector;
    return Index_Create(T(), record.data(), uint32_t(record.size()), &collector, false, rectest::Ctx());
}

int IndexModuleTest::LockByName(const std::string& name, Bytes& out)
{
    // Only the name bytes matter for index 0; the zeroed city and number leave the key as the name
    // padded with zeros.
    out = Rec(name, "", 0);
    Index_Set(T(), 0);
    uint32_t length = 0;
    return Index_SeekGet(T(), out.data(), true, length, nullptr, rectest::Ctx());
}

}  // namespace imtest
