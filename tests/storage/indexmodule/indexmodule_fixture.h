// Test support of the index module: the three-index table (fixture_table.h)
// in a temporary folder, opened the way the table layer opens it (data file,
// Index_Init, Index_DateiInitialisierung, the rebuild at the open).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "storage/indexmodule/fixture_table.h"
#include "storage/records/records_fixture.h"

namespace imtest {

using imtable::Bytes;
using imtable::CityKey;
using imtable::kRecordSize;
using imtable::NameKey;
using imtable::NameOf;
using imtable::NumKey;
using imtable::Rec;
using imtable::SetValue;
using imtable::ValueOf;

// Installs the error texts of the index module's numbers ("#n[i1|...]").
void InstallIndexModuleTexts();

// One table of the fixture's layout (several may open the same files).
struct Table {
    rectest::DataFile f;
    BDatei& t() { return *f.t; }
};

// Opens the table in `folder` (created when missing) with its three indexes.
bool OpenFixtureTable(Table& table, const std::string& folder, bool multiUser);
void CloseFixtureTable(Table& table);

// imtable's checks with the test's call context.
std::string CheckIndexesMatchRecords(BDatei& t);

std::map<uint32_t, Bytes> AllRecords(BDatei& t);

class IndexModuleTest : public rectest::RecordsTest {
protected:
    IndexModuleTest();
    ~IndexModuleTest() override;

    bool Open(bool multiUser = false) { return OpenFixtureTable(table_, dir_.str(), multiUser); }
    void Close() { CloseFixtureTable(table_); }
    BDatei& T() { return table_.t(); }

    // Index_Create without a lock; 1 on success.
    int Create(const Bytes& record);
    // Seeks the name on index 0 and reads the record with a lock: 1 or the code.
    int LockByName(const std::string& name, Bytes& out);
    std::string FileBytes(const std::string& name) { return kvtest::ReadFile(Path(name)); }

    Table table_;
};

}  // namespace imtest
