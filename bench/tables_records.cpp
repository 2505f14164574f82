// The record interface of the table layer beside SQLite, on the same records
// and index, interleaved in one program: a full scan with DB_First and
// DB_NextGet against a prepared SELECT stepped over the whole table, and random
// keyed reads (DB_Read) against a prepared SELECT ... WHERE key = ?, and
// counts: DB_Count over the whole index range and DB_Count with a field test
// against SELECT count(*) with and without WHERE. The field count alternates
// its compare value, so that every pass walks the records (a count with the
// same test as the one before may take the list it left as it stands).
// The full scan runs along the main index and along a second index over the
// name (SQLite: an index on name and ORDER BY name).
// Records are about 250 bytes (a number, a name, a place and a text of words
// that differs from record to record), so that they are stored deflated as
// records of that size are. KV_BENCH_TABLE_RECORDS sets the record count
// (default 1,000,000).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine_bench.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue.h"
#include "storage/indexmodule/indexmodule.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"
#include "word_table.h"

#ifdef KV_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

uint32_t RecordCount()
{
    const char* v = std::getenv("KV_BENCH_TABLE_RECORDS");
    const long n = v ? std::atol(v) : 0;
    return n > 0 ? uint32_t(n) : 1000000u;
}

std::vector<uint8_t> g_buffer;
enginebench::WordLayout g_layout;

std::string NameOf(uint32_t i) { return enginebench::WordName(i); }

void OpenEngineTable()
{
    static const bool done = [] {
        enginebench::SetUpEngine();
        storage::BlockFiles().durability = storage::Durability::kFlushAtAccessEnd;
        g_layout = enginebench::DefineWordTable("BenchTab", "Name A 20 SI_NAME_1");
        g_buffer.assign(g_layout.size, 0);
        const std::string dir = enginebench::TempFolder("tables") + "/";
        if (DB_Open(g_buffer.data(), g_layout.size, 1 << 20, 0, 0, dir.c_str(), 1, 0, 1, 0, 0, 0, CallCodeRec(0)) !=
            tables::kOpenDone)
            std::abort();
        storage::Dict().DBI_AktTabelle = uint16_t(storage::Dict().DBI_AnzahlTabellen - 1);
        enginebench::FillWordTable(g_layout, RecordCount());
        return true;
    }();
    (void)done;
}

// The full scan along index `index` (0 the main index).
void ScanAlong(benchmark::State& state, uint8_t index)
{
    OpenEngineTable();
    for (auto _ : state) {
        uint64_t sum = 0;
        uint32_t n = 0;
        storage::Dict().currentIndex = index;
        DB_FirstByCode(1);
        if (DB_Get(0, 0, 1) == 1) {
            do {
                uint32_t v = 0;
                std::memcpy(&v, g_buffer.data() + g_layout.nr, 4);
                sum += v;
                ++n;
            } while (DB_NextGet(0, 0, 1) == 1);
        }
        storage::Dict().currentIndex = 0;
        benchmark::DoNotOptimize(sum);
        state.counters["records"] = n;
        if (n != RecordCount())
            state.SkipWithError("wrong record count");
    }
}

void EngineScan(benchmark::State& state) { ScanAlong(state, 0); }
BENCHMARK(EngineScan)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same scan in name order, along the second index.
void EngineScanSecond(benchmark::State& state) { ScanAlong(state, 1); }
BENCHMARK(EngineScanSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

void EngineRandomRead(benchmark::State& state)
{
    OpenEngineTable();
    std::mt19937 random(12345);
    for (auto _ : state) {
        uint32_t found = 0;
        for (int k = 0; k < 100000; ++k) {
            const uint32_t nr = 1 + random() % RecordCount();
            std::memset(g_buffer.data(), 0, g_buffer.size());
            std::memcpy(g_buffer.data() + g_layout.nr, &nr, 4);
            found += DB_Read(0, 0, 1, 1) == 1;
        }
        benchmark::DoNotOptimize(found);
        if (found != 100000)
            state.SkipWithError("a record was not found");
    }
}
BENCHMARK(EngineRandomRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void EngineCountAll(benchmark::State& state)
{
    OpenEngineTable();
    for (auto _ : state) {
        const int32_t n = DB_Count(nullptr, 1, 1, 0);
        if (uint32_t(n) != RecordCount())
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(EngineCountAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void EngineCountField(benchmark::State& state)
{
    OpenEngineTable();
    // Kept from run to run: a repeated run starts with the value the last one
    // did not end with.
    static bool chur = false;
    for (auto _ : state) {
        chur = !chur;
        const int32_t n = DB_Count("Ort", 1, 1, chur ? 'C' : 'B');
        benchmark::DoNotOptimize(n);
        if (n <= 0)
            state.SkipWithError("nothing counted");
    }
}
BENCHMARK(EngineCountField)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KV_HAVE_SQLITE
sqlite3* SqliteTable()
{
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        const std::string path = enginebench::TempFolder("tables") + "/bench.sqlite";
        sqlite3_open(path.c_str(), &d);
        sqlite3_exec(d,
                     "PRAGMA journal_mode=WAL; CREATE TABLE t (nr INTEGER, name TEXT, ort TEXT, text TEXT);"
                     "CREATE UNIQUE INDEX tnr ON t (nr); CREATE INDEX tname ON t (name);",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(d, "INSERT INTO t VALUES (?, ?, ?, ?)", -1, &st, nullptr);
        for (uint32_t i = 1; i <= RecordCount(); ++i) {
            const std::string name = NameOf(i);
            sqlite3_bind_int64(st, 1, i);
            sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, i % 3 ? "BERN" : "CHUR", -1, SQLITE_STATIC);
            const std::string text = enginebench::WordText(i);
            sqlite3_bind_text(st, 4, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(d, "COMMIT", nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

void SqliteScanBy(benchmark::State& state, const char* sql)
{
    sqlite3* db = SqliteTable();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    for (auto _ : state) {
        uint64_t sum = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            sum += uint64_t(sqlite3_column_int64(st, 0));
        sqlite3_reset(st);
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(st);
}

void SqliteScan(benchmark::State& state) { SqliteScanBy(state, "SELECT nr, name, ort, text FROM t ORDER BY nr"); }
BENCHMARK(SqliteScan)->Unit(benchmark::kMillisecond)->UseRealTime();

void SqliteScanSecond(benchmark::State& state)
{
    SqliteScanBy(state, "SELECT nr, name, ort, text FROM t ORDER BY name");
}
BENCHMARK(SqliteScanSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

void SqliteRandomRead(benchmark::State& state)
{
    sqlite3* db = SqliteTable();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT nr, name, ort, text FROM t WHERE nr = ?", -1, &st, nullptr);
    std::mt19937 random(12345);
    for (auto _ : state) {
        uint32_t found = 0;
        for (int k = 0; k < 100000; ++k) {
            sqlite3_bind_int64(st, 1, 1 + random() % RecordCount());
            found += sqlite3_step(st) == SQLITE_ROW;
            sqlite3_reset(st);
        }
        benchmark::DoNotOptimize(found);
    }
    sqlite3_finalize(st);
}
BENCHMARK(SqliteRandomRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void SqliteCountAll(benchmark::State& state)
{
    sqlite3* db = SqliteTable();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &st, nullptr);
    for (auto _ : state) {
        sqlite3_step(st);
        benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
}
BENCHMARK(SqliteCountAll)->Unit(benchmark::kMillisecond)->UseRealTime();

void SqliteCountField(benchmark::State& state)
{
    sqlite3* db = SqliteTable();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM t WHERE substr(ort, 1, 1) = ?", -1, &st, nullptr);
    bool chur = false;
    for (auto _ : state) {
        chur = !chur;
        sqlite3_bind_text(st, 1, chur ? "C" : "B", -1, SQLITE_STATIC);
        sqlite3_step(st);
        benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
}
BENCHMARK(SqliteCountField)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
