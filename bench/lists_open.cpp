// Opening a record list and searching in it, beside SQLite, on the same
// 1,000,000 records in one program (number, name, place; the names unique and
// in no particular order of the numbers):
//   ListOpen     a record list over the table in name order: the count and the
//                first page of 60 rows, each formatted as the list shows it
//                (DataVL::CountRows and GetRowText inside one data access)
//   SqliteOpen   SELECT count(*) FROM t, then the first 60 rows of
//                SELECT nr, name, ort FROM t ORDER BY name LIMIT 60 (index on name)
//   ListSearch   the list's incremental search for a name and the row it lands
//                on: the name sought in the list's index, its position in the
//                counted list, the row there and the row above it read to
//                confirm it (a lower-bound binary search over the rows when
//                they do not agree)
//   SqliteSearch SELECT nr, name, ort FROM t WHERE name >= ? ORDER BY name LIMIT 1
// Every search looks up another of 64 names spread over the table; both sides
// answer the same row. Run from a Release build, interleaved and repeated:
//   ./build/rel/bench/bench_lists_open --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// KV_BENCH_LIST_RECORDS sets the record count (default 1,000,000); KV_BENCH_DIR
// the folder of the files (default /tmp).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/lists/datavl.h"
#include "engine_bench.h"
#include "storage/dictionary/catalogue.h"
#include "storage/indexmodule/indexmodule.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/extras/extras.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"

#ifdef KV_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

uint32_t RecordCount()
{
    const char* v = std::getenv("KV_BENCH_LIST_RECORDS");
    const long n = v ? std::atol(v) : 0;
    return n > 0 ? uint32_t(n) : 1000000u;
}

constexpr int kPage = 60;
const char* const kPlaces[] = {"BERLIN", "HAMBURG", "MUENCHEN", "KOELN", "BREMEN", "DRESDEN", "LEIPZIG"};

// Unique names in another order than the numbers (7919 is prime to 1,000,003).
std::string NameOf(uint32_t i)
{
    char s[24];
    std::snprintf(s, sizeof s, "KUNDE%07u", unsigned(uint64_t(i) * 7919u % 1000003u));
    return s;
}
std::string PlaceOf(uint32_t i) { return kPlaces[(i / 5) % 7]; }

// The names searched for: 64 names of records spread over the table, each cut
// by its last digit so that the search lands on the first of up to ten names.
std::vector<std::string> SearchNames()
{
    std::vector<std::string> names;
    for (uint32_t k = 0; k < 64; ++k) {
        std::string n = NameOf(1 + uint32_t(uint64_t(k) * RecordCount() / 64));
        n.pop_back();
        names.push_back(n);
    }
    return names;
}

// The smallest name: the first row in name order.
std::string FirstName()
{
    std::string first = NameOf(1);
    for (uint32_t i = 2; i <= RecordCount(); ++i)
        first = std::min(first, NameOf(i));
    return first;
}

std::vector<uint8_t> g_buffer;
uint16_t g_table = 0;
uint8_t g_nameIndex = 0;

void OpenEngineTable()
{
    static const bool done = [] {
        enginebench::SetUpEngineWithRuntime(enginebench::TempFolder("lists"));
        DB_Tabelle("ListTab");
        DB_Feld("Nr U HI");
        DB_Feld("Name A 20 VL SIM_NAME_1");
        DB_Feld("Ort A 20 VL");
        const TabDef& t = *storage::LastDefinedTable();
        const uint32_t size = Feld(t.lastField).offset + Feld(t.lastField).length;
        g_buffer.assign(size, 0);
        const std::string dir = enginebench::TempFolder("lists") + "/";
        if (DB_Open(g_buffer.data(), size, 1 << 20, 0, 0, dir.c_str(), 1, 0, 1, 0, 0, 0, CallCodeRec(0)) !=
            tables::kOpenDone)
            std::abort();
        g_table = uint16_t(storage::Dict().DBI_AnzahlTabellen - 1);
        storage::Dict().DBI_AktTabelle = g_table;
        DB_VLSekundaerIndex("NAME");
        TabDef& tab = Tab(g_table);
        g_nameIndex = tab.secondaryListIndexes[0];
        std::vector<uint8_t> r(size, 0);
        const auto put = [&](uint32_t k, const std::string& s) {
            std::memcpy(r.data() + Feld(tab.firstField + k).offset, s.data(), s.size());
        };
        for (uint32_t i = 1; i <= RecordCount(); ++i) {
            if (i % 50000 == 1 && !DB_SetWriteAccess(6, 0, false, 1))
                std::abort();
            std::memset(r.data(), 0, r.size());
            std::memcpy(r.data(), &i, 4);
            put(1, NameOf(i));
            put(2, PlaceOf(i));
            if (Index_Create(tab.file, r.data(), size, nullptr, false, CallCodeRec(0)) != 1)
                std::abort();
            if (i % 50000 == 0 || i == RecordCount())
                DB_Release(false, 1);
        }
        // The list opens in name order.
        tab.listSortSelection = 1;
        return true;
    }();
    (void)done;
}

// The row text without the cell separators, for comparing with SQLite's row.
std::string Plain(const CStr1000& row)
{
    std::string s;
    for (const char* p = row.GetText(); *p; ++p)
        if (*p != '\t')
            s += *p;
    return s;
}

void ListOpen(benchmark::State& state)
{
    OpenEngineTable();
    std::string first;
    for (auto _ : state) {
        storage::Dict().DBI_AktTabelle = g_table;
        DataVL list;
        list.SetListIndex(g_nameIndex);
        list.SetupColumns(true);
        list.BeginDataAccess();
        list.CountRows(false);
        CStr1000 row;
        for (uint32_t k = 1; k <= kPage && k <= list.lastRow; ++k) {
            list.GetRowText(row, k, 0);
            if (k == 1)
                first = Plain(row);
        }
        list.EndDataAccess();
        if (list.lastRow != RecordCount())
            state.SkipWithError("wrong count");
    }
    if (first.find(FirstName()) == std::string::npos)
        state.SkipWithError("wrong first row");
    state.SetLabel(first);
}
BENCHMARK(ListOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

void ListSearch(benchmark::State& state)
{
    OpenEngineTable();
    const std::vector<std::string> names = SearchNames();
    storage::Dict().DBI_AktTabelle = g_table;
    DataVL list;
    list.SetListIndex(g_nameIndex);
    list.SetupColumns(true);
    list.BeginDataAccess();
    list.CountRows(false);
    list.EndDataAccess();
    list.SetRowsPerPage(1);  // the row the search lands on, as SQLite's LIMIT 1
    size_t k = 0;
    for (auto _ : state) {
        list.currentRow = 1;
        list.SetSearchText(names[k % names.size()].c_str());
        ++k;
    }
    // The last search landed on the first name that starts with the text.
    const std::string& last = names[(k - 1) % names.size()];
    const char* shown = list.CachedRow(0);
    if (std::strncmp(shown, last.c_str(), last.size()) != 0)
        state.SkipWithError(("landed on " + std::string(shown)).c_str());
    state.SetLabel(shown);
}
BENCHMARK(ListSearch)->Unit(benchmark::kMicrosecond)->UseRealTime();

#ifdef KV_HAVE_SQLITE
sqlite3* SqliteTable()
{
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        const std::string path = enginebench::TempFolder("lists") + "/lists.sqlite";
        std::filesystem::remove(path);
        if (sqlite3_open(path.c_str(), &d) != SQLITE_OK)
            std::abort();
        sqlite3_exec(d, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
        sqlite3_exec(d, "CREATE TABLE t(nr INTEGER PRIMARY KEY, name TEXT, ort TEXT)", nullptr, nullptr, nullptr);
        sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(d, "INSERT INTO t VALUES(?,?,?)", -1, &ins, nullptr);
        for (uint32_t i = 1; i <= RecordCount(); ++i) {
            const std::string name = NameOf(i), place = PlaceOf(i);
            sqlite3_bind_int64(ins, 1, i);
            sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 3, place.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(d, "CREATE INDEX t_name ON t(name)", nullptr, nullptr, nullptr);
        sqlite3_exec(d, "COMMIT", nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

void SqliteOpen(benchmark::State& state)
{
    sqlite3* db = SqliteTable();
    sqlite3_stmt* count = nullptr;
    sqlite3_stmt* page = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &count, nullptr);
    sqlite3_prepare_v2(db, "SELECT nr, name, ort FROM t ORDER BY name LIMIT 60", -1, &page, nullptr);
    std::string first;
    for (auto _ : state) {
        sqlite3_reset(count);
        const uint32_t n = sqlite3_step(count) == SQLITE_ROW ? uint32_t(sqlite3_column_int64(count, 0)) : 0;
        if (n != RecordCount())
            state.SkipWithError("wrong count");
        sqlite3_reset(page);
        int rows = 0;
        while (sqlite3_step(page) == SQLITE_ROW) {
            // The row as text, as a list would show it.
            std::string row = std::to_string(sqlite3_column_int64(page, 0));
            row += reinterpret_cast<const char*>(sqlite3_column_text(page, 1));
            row += reinterpret_cast<const char*>(sqlite3_column_text(page, 2));
            if (rows++ == 0)
                first = row;
            benchmark::DoNotOptimize(row);
        }
        if (rows != kPage)
            state.SkipWithError("wrong page");
    }
    sqlite3_finalize(count);
    sqlite3_finalize(page);
    state.SetLabel(first);
}
BENCHMARK(SqliteOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

void SqliteSearch(benchmark::State& state)
{
    sqlite3* db = SqliteTable();
    const std::vector<std::string> names = SearchNames();
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT nr, name, ort FROM t WHERE name >= ? ORDER BY name LIMIT 1", -1, &q, nullptr);
    size_t k = 0;
    std::string found;
    for (auto _ : state) {
        const std::string& name = names[k++ % names.size()];
        sqlite3_reset(q);
        sqlite3_bind_text(q, 1, name.c_str(), int(name.size()), SQLITE_STATIC);
        if (sqlite3_step(q) != SQLITE_ROW)
            state.SkipWithError("not found");
        found = reinterpret_cast<const char*>(sqlite3_column_text(q, 1));
    }
    const std::string& last = names[(k - 1) % names.size()];
    if (found.compare(0, last.size(), last) != 0)
        state.SkipWithError("wrong row");
    sqlite3_finalize(q);
    state.SetLabel(found);
}
BENCHMARK(SqliteSearch)->Unit(benchmark::kMicrosecond)->UseRealTime();
#endif

}  // namespace
