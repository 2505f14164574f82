// Test support of the index module: a table of 64-byte records with three
// indexes in a temporary folder, opened the way the table layer opens it
// (data file, Index_Init, Index_DateiInitialisierung, the rebuild at the open).
//
// Record layout: bytes 0-9 the name (index 0 "NAME", unique), bytes 10-13 the
// city (index 1 "CITY", with the counter flag), bytes 14-17 a number (index 2
// "NUM", unique), bytes 20-23 a counter value (no key).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "storage/records/records_fixture.h"

namespace imtest {

using Bytes = std::vector<uint8_t>;
inline constexpr uint32_t kRecordSize = 64;

Bytes Rec(const std::string& name, const std::string& city, uint32_t number, uint32_t value = 0);
std::string NameOf(const Bytes& record);
uint32_t ValueOf(const Bytes& record);
void SetValue(Bytes& record, uint32_t value);

// Installs the error texts of the index module's numbers ("#n[i1|...]").
void InstallIndexModuleTexts();

// The key procedures of the three indexes.
void NameKey(const uint8_t* record, uint8_t* key);
void CityKey(const uint8_t* record, uint8_t* key);
void NumKey(const uint8_t* record, uint8_t* key);

// One table of the fixture's layout (several may open the same files).
struct Table {
    rectest::DataFile f;
    BDatei& t() { return *f.t; }
};

// Opens the table in `folder` (created when missing) with its three indexes.
bool OpenFixtureTable(Table& table, const std::string& folder, bool multiUser);
void CloseFixtureTable(Table& table);

// Every index of the table compared with a rebuild from the records: the walk
// in index order gives exactly the (compare key, record) pairs of the records,
// keys never falling. Empty when all hold, else the first difference.
std::string CheckIndexesMatchRecords(BDatei& t);

// All records (number -> bytes) read through the record layer.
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
