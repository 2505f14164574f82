// Steps from an ordinal after a count, along a unique index and along one run of
// equal keys of an index with the counter flag, beside SQLite, in one program.
//
// The table is "Liste" (tests/helpers/runs_table.h) with 20,000 records: Nr
// (main key, unique, in the order the records were made), Code (unique second
// index, in another order), Ort, and Gruppe (counter flag) equal in every
// record, so that its index is one run of 20,000 equal keys (its entries stand
// in the byte order of their running numbers, which is not the order the
// records were made). Opened as a local table (KV_MULTI_USER=1 opens it shared,
// with a file-region lock per access).
//
//   EngineOrdinals/<index>   DB_Count of the index once, then for every ordinal
//                            k = 1..N in turn: DB_GoAndGet(k), DB_Next and
//                            DB_Get (the step's record read); a step lands on
//                            ordinal k + 1, which is checked
//   EngineShuffled/<index>   the same over every ordinal in a shuffled order
//                            (each DB_GoAndGet a jump to elsewhere in the index)
//   EngineWalk/<index>       DB_First, DB_Get, then DB_NextGet to the end
// (A pass's DB_Count takes the selection the pass before left: the same range
// and no change in between.)
// <index>: "unique" (Nr), "second" (Code), "run" (Gruppe).
//
// SQLite, table t(nr, code, ort, grp) with a unique index on nr and an index on
// grp (entries in grp, rowid order), on the same records:
//   SqliteOffsetOrdinals/<u|run>  the k-th row: ORDER BY nr (grp, rowid) LIMIT 1
//                                 OFFSET k-1, then its successor
//   SqliteOffsetShuffled/...      the same, ordinals shuffled (an offset steps
//                                 over the k-1 rows before it in either order:
//                                 a pass is quadratic in N, seconds at 20,000)
//   SqliteListOrdinals/...        what a count leaves: the rowids in index order
//                                 read once per pass; the k-th row by its rowid,
//                                 then its successor
//   SqliteListShuffled/...        the same, ordinals shuffled
//   SqliteWalk/...                the whole index order stepped through
// The successor: WHERE nr > ? ORDER BY nr LIMIT 1 on the unique index; in a run,
// WHERE grp = ? AND rowid > ? ORDER BY rowid LIMIT 1 and, when the run ends,
// the first row of the next key. (The row value form (grp, rowid) > (?, ?)
// reads the run from its first row up to the place sought, which makes a pass
// quadratic in the run's length.)
//
// Run from a Release build, interleaved and repeated:
//   ./build/release/bench/bench_tables_cursor --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// KV_BENCH_CURSOR_RECORDS sets the record count (default 20,000; up to 999,982);
// KV_BENCH_DIR the folder of the files (default /tmp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine_bench.h"
#include "helpers/runs_table.h"
#include "storage/dictionary/catalogue.h"
#include "storage/indexmodule/indexmodule.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"

#ifdef KV_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

constexpr uint32_t kNrLength = 10;
// The indexes of "Liste".
constexpr uint8_t kNrIndex = 0, kCodeIndex = 1, kGruppeIndex = 3;

uint32_t RecordCount()
{
    static const uint32_t n = std::min(enginebench::CountFromEnvironment("KV_BENCH_CURSOR_RECORDS", 20000), 999982u);
    return n;
}

// Nr in the order the records are made; Code unique in another order (999,983
// is prime).
std::string NrOf(uint32_t i)
{
    char s[16];
    std::snprintf(s, sizeof s, "%010u", unsigned(i));
    return s;
}
std::string CodeOf(uint32_t i)
{
    char s[16];
    std::snprintf(s, sizeof s, "%06u", unsigned(uint64_t(i) * 7919u % 999983u));
    return s;
}
std::string OrtOf(uint32_t i)
{
    static const char* const kTowns[] = {"Bonn", "Aue", "Celle", "Bremen"};
    return kTowns[i % 4];
}
constexpr uint8_t kGruppe = 1;

// Every ordinal 1..N in one fixed shuffled order.
const std::vector<int32_t>& ShuffledOrdinals()
{
    static const std::vector<int32_t> order = [] {
        std::vector<int32_t> o(RecordCount());
        std::iota(o.begin(), o.end(), 1);
        std::mt19937 random(20240607);
        std::shuffle(o.begin(), o.end(), random);
        return o;
    }();
    return order;
}

std::vector<uint8_t> g_buffer;
uint16_t g_table = 0;
// The records' Nr in the order of each index, from a walk of it.
std::vector<std::string> g_order[4];

void UseIndex(uint8_t index)
{
    storage::Dict().DBI_AktTabelle = g_table;
    storage::Dict().currentIndex = index;
}

std::string BufferNr() { return std::string(reinterpret_cast<const char*>(g_buffer.data()), kNrLength); }

void OpenEngineTable()
{
    static const bool done = [] {
        enginebench::SetUpEngineWithRuntime(enginebench::TempFolder("cursor"));
        g_buffer.assign(tabletest::kRunsRecordSize, 0);
        if (!tabletest::OpenRunsTable(g_buffer, enginebench::TempFolder("cursor")))
            std::abort();
        g_table = storage::Dict().DBI_AktTabelle;
        TabDef& tab = Tab(g_table);
        for (uint32_t i = 1; i <= RecordCount(); ++i) {
            if (i % 50000 == 1 && !DB_SetWriteAccess(6, 0, false, 1))
                std::abort();
            const tabletest::RunsRecord r(NrOf(i), CodeOf(i), OrtOf(i), kGruppe);
            if (Index_Create(tab.file, r.bytes.data(), tabletest::kRunsRecordSize, nullptr, false, CallCodeRec(0)) != 1)
                std::abort();
            if (i % 50000 == 0 || i == RecordCount())
                DB_Release(false, 1);
        }
        for (const uint8_t index : {kNrIndex, kCodeIndex, kGruppeIndex}) {
            UseIndex(index);
            DB_FirstByCode(1);
            if (DB_Get(0, 0, 1) == 1) {
                do
                    g_order[index].push_back(BufferNr());
                while (DB_NextGet(0, 0, 1) == 1);
            }
            if (g_order[index].size() != RecordCount())
                std::abort();
        }
        UseIndex(kNrIndex);
        return true;
    }();
    (void)done;
}

// DB_Count, then DB_GoAndGet(k), DB_Next and DB_Get for each ordinal of
// `ordinals`; every record read is checked against the index's order.
void GoAndStep(benchmark::State& state, uint8_t index, const std::vector<int32_t>& ordinals)
{
    const std::vector<std::string>& order = g_order[index];
    const int32_t n = int32_t(RecordCount());
    uint32_t astray = 0;
    for (auto _ : state) {
        UseIndex(index);
        if (DB_Count(nullptr, 1, 1, 0) != n) {
            state.SkipWithError("wrong count");
            break;
        }
        for (const int32_t k : ordinals) {
            if (DB_GoAndGet(k, false, 0, 1) != 1 || std::memcmp(g_buffer.data(), order[k - 1].data(), kNrLength))
                ++astray;
            DB_Next(1);
            if (k == n) {
                astray += DB_Status() == 0;
                continue;
            }
            if (DB_Status() != 0 || DB_Get(0, 0, 1) != 1 ||
                std::memcmp(g_buffer.data(), order[k].data(), kNrLength) != 0)
                ++astray;
        }
    }
    UseIndex(kNrIndex);
    state.counters["steps"] = double(ordinals.size());
    if (astray)
        state.SkipWithError((std::to_string(astray) + " reads or steps went astray").c_str());
}

std::vector<int32_t> InTurn()
{
    std::vector<int32_t> o(RecordCount());
    std::iota(o.begin(), o.end(), 1);
    return o;
}

void EngineOrdinals(benchmark::State& state, uint8_t index)
{
    OpenEngineTable();
    GoAndStep(state, index, InTurn());
}
BENCHMARK_CAPTURE(EngineOrdinals, unique, kNrIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EngineOrdinals, second, kCodeIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EngineOrdinals, run, kGruppeIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

void EngineShuffled(benchmark::State& state, uint8_t index)
{
    OpenEngineTable();
    GoAndStep(state, index, ShuffledOrdinals());
}
BENCHMARK_CAPTURE(EngineShuffled, unique, kNrIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EngineShuffled, second, kCodeIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EngineShuffled, run, kGruppeIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

void EngineWalk(benchmark::State& state, uint8_t index)
{
    OpenEngineTable();
    const std::vector<std::string>& order = g_order[index];
    uint32_t astray = 0;
    for (auto _ : state) {
        UseIndex(index);
        uint32_t n = 0;
        DB_FirstByCode(1);
        if (DB_Get(0, 0, 1) == 1) {
            do {
                astray += n >= order.size() || std::memcmp(g_buffer.data(), order[n].data(), kNrLength) != 0;
                ++n;
            } while (DB_NextGet(0, 0, 1) == 1);
        }
        astray += n != order.size();
    }
    UseIndex(kNrIndex);
    if (astray)
        state.SkipWithError("the walk went astray");
}
BENCHMARK_CAPTURE(EngineWalk, unique, kNrIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EngineWalk, second, kCodeIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(EngineWalk, run, kGruppeIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KV_HAVE_SQLITE
sqlite3* SqliteTable()
{
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        const std::string path = enginebench::TempFolder("cursor") + "/cursor.sqlite";
        std::filesystem::remove(path);
        if (sqlite3_open(path.c_str(), &d) != SQLITE_OK)
            std::abort();
        sqlite3_exec(d, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-65536;", nullptr,
                     nullptr, nullptr);
        sqlite3_exec(d,
                     "CREATE TABLE t(nr TEXT, code TEXT, ort TEXT, grp INTEGER);"
                     "CREATE UNIQUE INDEX t_nr ON t(nr); CREATE INDEX t_grp ON t(grp);",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(d, "INSERT INTO t(rowid, nr, code, ort, grp) VALUES(?, ?, ?, ?, ?)", -1, &ins, nullptr);
        for (uint32_t i = 1; i <= RecordCount(); ++i) {
            const std::string nr = NrOf(i), code = CodeOf(i), ort = OrtOf(i);
            sqlite3_bind_int64(ins, 1, i);
            sqlite3_bind_text(ins, 2, nr.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 3, code.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 4, ort.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(ins, 5, kGruppe);
            if (sqlite3_step(ins) != SQLITE_DONE)
                std::abort();
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(d, "COMMIT; ANALYZE;", nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

sqlite3_stmt* Prepare(const char* sql)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(SqliteTable(), sql, -1, &st, nullptr) != SQLITE_OK)
        std::abort();
    return st;
}

// The statements of one side: the k-th row (by offset or by rowid), the row
// after a row, the rowids in index order, the whole order. Every statement
// answers rowid, nr, code, ort, grp.
struct SqliteSide {
    const char* kth;
    const char* byRowid;
    const char* after;  // ?1 nr, ?2 grp, ?3 rowid of the row
    const char* rowids;
    const char* walk;
};
const SqliteSide kUniqueSide = {
    "SELECT rowid, nr, code, ort, grp FROM t ORDER BY nr LIMIT 1 OFFSET ?",
    "SELECT rowid, nr, code, ort, grp FROM t WHERE rowid = ?",
    "SELECT rowid, nr, code, ort, grp FROM t WHERE nr > ?1 ORDER BY nr LIMIT 1",
    "SELECT rowid FROM t ORDER BY nr",
    "SELECT rowid, nr, code, ort, grp FROM t ORDER BY nr",
};
const SqliteSide kRunSide = {
    "SELECT rowid, nr, code, ort, grp FROM t ORDER BY grp, rowid LIMIT 1 OFFSET ?",
    "SELECT rowid, nr, code, ort, grp FROM t WHERE rowid = ?",
    "SELECT * FROM (SELECT rowid, nr, code, ort, grp FROM t WHERE grp = ?2 AND rowid > ?3 ORDER BY rowid LIMIT 1)"
    " UNION ALL SELECT * FROM (SELECT rowid, nr, code, ort, grp FROM t WHERE grp > ?2 ORDER BY grp, rowid LIMIT 1)"
    " LIMIT 1",
    "SELECT rowid FROM t ORDER BY grp, rowid",
    "SELECT rowid, nr, code, ort, grp FROM t ORDER BY grp, rowid",
};

// The row's Nr is the one expected; the row's columns are read as a caller would.
bool RowIs(sqlite3_stmt* st, const std::string& nr)
{
    const unsigned char* text = sqlite3_column_text(st, 1);
    benchmark::DoNotOptimize(sqlite3_column_text(st, 2));
    benchmark::DoNotOptimize(sqlite3_column_text(st, 3));
    benchmark::DoNotOptimize(sqlite3_column_int(st, 4));
    return text && sqlite3_column_bytes(st, 1) == int(nr.size()) && std::memcmp(text, nr.data(), nr.size()) == 0;
}

// Both of SQLite's orders are the order the records were made (nr; grp, rowid).
const std::vector<std::string>& SqliteOrder()
{
    static const std::vector<std::string> order = [] {
        std::vector<std::string> o;
        for (uint32_t i = 1; i <= RecordCount(); ++i)
            o.push_back(NrOf(i));
        return o;
    }();
    return order;
}

// The k-th row (by offset, or by the rowid list a count left) and the row after
// it, for each ordinal of `ordinals`, each checked.
void SqliteGoAndStep(benchmark::State& state, const SqliteSide& side, bool byOffset,
                     const std::vector<int32_t>& ordinals)
{
    const std::vector<std::string>& order = SqliteOrder();
    sqlite3_stmt* kth = Prepare(byOffset ? side.kth : side.byRowid);
    sqlite3_stmt* after = Prepare(side.after);
    sqlite3_stmt* rowids = Prepare(side.rowids);
    const int32_t n = int32_t(RecordCount());
    std::vector<int64_t> list;
    uint32_t astray = 0;
    for (auto _ : state) {
        if (!byOffset) {
            list.clear();
            sqlite3_reset(rowids);
            while (sqlite3_step(rowids) == SQLITE_ROW)
                list.push_back(sqlite3_column_int64(rowids, 0));
            if (list.size() != size_t(n)) {
                state.SkipWithError("wrong count");
                break;
            }
        }
        for (const int32_t k : ordinals) {
            sqlite3_reset(kth);
            sqlite3_bind_int64(kth, 1, byOffset ? k - 1 : list[size_t(k - 1)]);
            if (sqlite3_step(kth) != SQLITE_ROW || !RowIs(kth, order[k - 1])) {
                ++astray;
                continue;
            }
            sqlite3_reset(after);
            sqlite3_bind_value(after, 1, sqlite3_column_value(kth, 1));
            sqlite3_bind_value(after, 2, sqlite3_column_value(kth, 4));
            sqlite3_bind_int64(after, 3, sqlite3_column_int64(kth, 0));
            const int r = sqlite3_step(after);
            if (k == n ? r == SQLITE_ROW : r != SQLITE_ROW || !RowIs(after, order[k]))
                ++astray;
        }
    }
    sqlite3_finalize(kth);
    sqlite3_finalize(after);
    sqlite3_finalize(rowids);
    state.counters["steps"] = double(ordinals.size());
    if (astray)
        state.SkipWithError((std::to_string(astray) + " rows went astray").c_str());
}

const SqliteSide& SideOf(uint8_t index) { return index == kGruppeIndex ? kRunSide : kUniqueSide; }

void SqliteOffsetOrdinals(benchmark::State& state, uint8_t index)
{
    OpenEngineTable();
    SqliteGoAndStep(state, SideOf(index), true, InTurn());
}
BENCHMARK_CAPTURE(SqliteOffsetOrdinals, unique, kNrIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SqliteOffsetOrdinals, run, kGruppeIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

void SqliteOffsetShuffled(benchmark::State& state, uint8_t index)
{
    OpenEngineTable();
    SqliteGoAndStep(state, SideOf(index), true, ShuffledOrdinals());
}
BENCHMARK_CAPTURE(SqliteOffsetShuffled, unique, kNrIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SqliteOffsetShuffled, run, kGruppeIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

void SqliteListOrdinals(benchmark::State& state, uint8_t index)
{
    OpenEngineTable();
    SqliteGoAndStep(state, SideOf(index), false, InTurn());
}
BENCHMARK_CAPTURE(SqliteListOrdinals, unique, kNrIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SqliteListOrdinals, run, kGruppeIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

void SqliteListShuffled(benchmark::State& state, uint8_t index)
{
    OpenEngineTable();
    SqliteGoAndStep(state, SideOf(index), false, ShuffledOrdinals());
}
BENCHMARK_CAPTURE(SqliteListShuffled, unique, kNrIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SqliteListShuffled, run, kGruppeIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

void SqliteWalk(benchmark::State& state, uint8_t index)
{
    OpenEngineTable();
    const std::vector<std::string>& order = SqliteOrder();
    sqlite3_stmt* walk = Prepare(SideOf(index).walk);
    uint32_t astray = 0;
    for (auto _ : state) {
        sqlite3_reset(walk);
        size_t n = 0;
        while (sqlite3_step(walk) == SQLITE_ROW) {
            astray += n >= order.size() || !RowIs(walk, order[n]);
            ++n;
        }
        astray += n != order.size();
    }
    sqlite3_finalize(walk);
    if (astray)
        state.SkipWithError("the walk went astray");
}
BENCHMARK_CAPTURE(SqliteWalk, unique, kNrIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SqliteWalk, run, kGruppeIndex)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
