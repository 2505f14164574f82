// The full-text filter of the record lists beside SQLite, on the same 100,000
// records in one program: the filter's count with three terms over the text
// fields (FullTextFilter::Count, which reads every record and matches each
// term in the searchable fields) against SQLite's
//   SELECT count(*) FROM t WHERE (name LIKE '%t1%' OR ort LIKE '%t1%' OR ...)
//   AND (... '%t2%' ...) AND (... '%t3%' ...)
// over the same three text fields. Both answer the same number of records.
// Run from a Release build, interleaved and repeated:
//   ./build/release/bench/bench_lists_filter --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// KV_BENCH_FILTER_RECORDS sets the record count (default 100,000); KV_BENCH_DIR
// the folder of the files (default /tmp).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/lists/filter.h"
#include "engine_bench.h"
#include "storage/dictionary/catalogue.h"
#include "storage/indexmodule/indexmodule.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"

#ifdef KV_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

uint32_t RecordCount()
{
    const char* v = std::getenv("KV_BENCH_FILTER_RECORDS");
    const long n = v ? std::atol(v) : 0;
    return n > 0 ? uint32_t(n) : 100000u;
}

const char* const kStreets[] = {"Hauptstrasse", "Bahnhofweg", "Marktplatz", "Gartenallee", "Lindenring"};
const char* const kPlaces[] = {"Berlin", "Hamburg", "Muenchen", "Koeln", "Bremen", "Dresden", "Leipzig"};

std::string NameOf(uint32_t i) { return "Kunde" + std::to_string(i * 7919u % 1000003u); }
std::string StreetOf(uint32_t i) { return std::string(kStreets[i % 5]) + " " + std::to_string(i % 97); }
std::string PlaceOf(uint32_t i) { return kPlaces[(i / 5) % 7]; }

// The three terms: a place, a street and a digit of the name.
constexpr const char* kTerms = "Hamburg|markt|7";
constexpr const char* kLike =
    "SELECT count(*) FROM t WHERE (name LIKE '%hamburg%' OR strasse LIKE '%hamburg%' OR ort LIKE '%hamburg%') "
    "AND (name LIKE '%markt%' OR strasse LIKE '%markt%' OR ort LIKE '%markt%') "
    "AND (name LIKE '%7%' OR strasse LIKE '%7%' OR ort LIKE '%7%')";

uint32_t Expected()
{
    uint32_t n = 0;
    for (uint32_t i = 1; i <= RecordCount(); ++i) {
        const std::string all = NameOf(i) + "|" + StreetOf(i) + "|" + PlaceOf(i);
        if (all.find("Hamburg") != std::string::npos && all.find("Markt") != std::string::npos &&
            all.find('7') != std::string::npos)
            ++n;
    }
    return n;
}

std::vector<uint8_t> g_buffer;

void OpenEngineTable()
{
    static const bool done = [] {
        enginebench::SetUpEngineWithRuntime(enginebench::TempFolder("filter"));
        DB_Tabelle("FilterTab");
        DB_Feld("Nr U HI");
        DB_Feld("Name A 20");
        DB_Feld("Strasse A 30");
        DB_Feld("Ort A 20");
        const TabDef& t = *storage::LastDefinedTable();
        const uint32_t size = Feld(t.lastField).offset + Feld(t.lastField).length;
        g_buffer.assign(size, 0);
        const std::string dir = enginebench::TempFolder("filter") + "/";
        if (DB_Open(g_buffer.data(), size, 1 << 20, 0, 0, dir.c_str(), 1, 0, 1, 0, 0, 0, CallCodeRec(0)) !=
            tables::kOpenDone)
            std::abort();
        storage::Dict().DBI_AktTabelle = uint16_t(storage::Dict().DBI_AnzahlTabellen - 1);
        TabDef& tab = Tab(storage::Dict().DBI_AktTabelle);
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
            put(2, StreetOf(i));
            put(3, PlaceOf(i));
            if (Index_Create(tab.file, r.data(), size, nullptr, false, CallCodeRec(0)) != 1)
                std::abort();
            if (i % 50000 == 0 || i == RecordCount())
                DB_Release(false, 1);
        }
        return true;
    }();
    (void)done;
}

void EngineFilter(benchmark::State& state)
{
    OpenEngineTable();
    const uint32_t expected = Expected();
    dialogs::FullTextFilter filter;
    filter.SetTerms(kTerms, int(std::strlen(kTerms)));
    for (auto _ : state) {
        const int32_t n = filter.Count(nullptr, nullptr, 0, nullptr, 1);
        if (uint32_t(n) != expected)
            state.SkipWithError("wrong count");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * RecordCount());
}
BENCHMARK(EngineFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same count with one term that no record holds: every record is read and
// each field folded and searched once, so this is the scan's share of the
// filter.
void EngineFilterNoHit(benchmark::State& state)
{
    OpenEngineTable();
    dialogs::FullTextFilter filter;
    filter.SetTerms("qqqq", 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(filter.Count(nullptr, nullptr, 0, nullptr, 1));
    state.SetItemsProcessed(int64_t(state.iterations()) * RecordCount());
}
BENCHMARK(EngineFilterNoHit)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KV_HAVE_SQLITE
sqlite3* SqliteTable()
{
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        const std::string path = enginebench::TempFolder("filter") + "/filter.sqlite";
        std::filesystem::remove(path);
        if (sqlite3_open(path.c_str(), &d) != SQLITE_OK)
            std::abort();
        sqlite3_exec(d, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
        sqlite3_exec(d, "CREATE TABLE t(nr INTEGER PRIMARY KEY, name TEXT, strasse TEXT, ort TEXT)", nullptr, nullptr,
                     nullptr);
        sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(d, "INSERT INTO t VALUES(?,?,?,?)", -1, &ins, nullptr);
        for (uint32_t i = 1; i <= RecordCount(); ++i) {
            const std::string name = NameOf(i), street = StreetOf(i), place = PlaceOf(i);
            sqlite3_bind_int64(ins, 1, i);
            sqlite3_bind_text(ins, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 3, street.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 4, place.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(d, "COMMIT", nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

void SqliteLike(benchmark::State& state)
{
    sqlite3* db = SqliteTable();
    const uint32_t expected = Expected();
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, kLike, -1, &q, nullptr);
    for (auto _ : state) {
        sqlite3_reset(q);
        const uint32_t n = sqlite3_step(q) == SQLITE_ROW ? uint32_t(sqlite3_column_int64(q, 0)) : 0;
        if (n != expected)
            state.SkipWithError("wrong count");
    }
    sqlite3_finalize(q);
    state.SetItemsProcessed(int64_t(state.iterations()) * RecordCount());
}
BENCHMARK(SqliteLike)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
