// Single-record writes through the index module on a table with three indexes
// (one unique name, one city with the counter flag, one unique number) against
// SQLite with the same three indexes, the tool a user would otherwise use:
//  - the engine with a per-call access around each create, and inside one held
//    write access (the headers and the flush come at its end), each with
//    write-through and with a flush at the end of each write access;
//  - SQLite with a rollback journal and with WAL, synchronous=FULL, each insert
//    its own transaction.
// Run from a Release build, interleaved and repeated:
//   ./build/release/bench/bench_storage_indexmodule --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine_bench.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/state.h"
#include "storage/indexmodule/fixture_table.h"
#include "storage/indexmodule/indexmodule.h"

#ifdef KV_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

CallCodeRec Ctx() { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(24999)); }

std::string TempFolder() { return enginebench::TempFolder("indexmodule"); }

void Setup() { enginebench::SetUpEngine(); }

std::string NameOf(uint32_t i)
{
    char name[16];
    std::snprintf(name, sizeof name, "R%u", i);
    return name;
}

// range(0): 0 write-through, 1 flush at access end; range(1): 0 per-call, 1 held.
void EngineCreate(benchmark::State& state)
{
    Setup();
    storage::BlockFiles().durability =
        state.range(0) == 0 ? storage::Durability::kWriteThrough : storage::Durability::kFlushAtAccessEnd;
    const std::string dir = TempFolder() + "/e" + std::to_string(state.range(0)) + std::to_string(state.range(1));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    BDatei t;
    if (!imtable::OpenTableFiles(t, dir, false, Ctx())) {
        state.SkipWithError("open failed");
        return;
    }
    const bool held = state.range(1) == 1;
    if (held && SetWriteZugriff(t, nullptr, 6, 0, Ctx()) != 1) {
        state.SkipWithError("no write access");
        return;
    }
    uint32_t i = 0;
    for (auto _ : state) {
        const imtable::Bytes r = imtable::Rec(NameOf(i), i % 3 ? "BERN" : "CHUR", i, i);
        ++i;
        if (Index_Create(t, r.data(), imtable::kRecordSize, nullptr, false, Ctx()) != 1) {
            state.SkipWithError("create failed");
            break;
        }
    }
    if (held)
        ZugriffFreigabe(Ctx(), t);
    Index_Close(t, Ctx());
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel(std::string(state.range(0) == 0 ? "write-through" : "flush") + (held ? ", held" : ", per call"));
}
BENCHMARK(EngineCreate)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->UseRealTime();

#ifdef KV_HAVE_SQLITE
// range(0): 0 rollback journal, 1 WAL; both synchronous=FULL.
void SqliteInsert(benchmark::State& state)
{
    const std::string path = TempFolder() + "/s" + std::to_string(state.range(0)) + ".db";
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 state.range(0) == 0 ? "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
                                     : "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE r (id INTEGER PRIMARY KEY, name TEXT, city TEXT, num INTEGER, value INTEGER);"
                 "CREATE UNIQUE INDEX r_name ON r(name); CREATE INDEX r_city ON r(city);"
                 "CREATE UNIQUE INDEX r_num ON r(num);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO r (name, city, num, value) VALUES (?, ?, ?, ?)", -1, &st, nullptr);
    uint32_t i = 0;
    for (auto _ : state) {
        const std::string name = NameOf(i);
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, i % 3 ? "BERN" : "CHUR", -1, SQLITE_STATIC);
        sqlite3_bind_int(st, 3, int(i));
        sqlite3_bind_int(st, 4, int(i));
        if (sqlite3_step(st) != SQLITE_DONE) {
            state.SkipWithError("insert failed");
            break;
        }
        sqlite3_reset(st);
        ++i;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel(state.range(0) == 0 ? "rollback journal, FULL" : "WAL, FULL");
}
BENCHMARK(SqliteInsert)->Arg(0)->Arg(1)->UseRealTime();
#endif

}  // namespace
