// Counting a table against SQLite, with 100,000 and 1,000,000 records of 40
// bytes and an index of 8-byte keys:
//  - a count with a field test that keeps every tenth record (the list of
//    record numbers in index order written to the selection file), and the same
//    count again with the file's list reused; SQLite's
//    "SELECT nr FROM t WHERE f = 3 ORDER BY k" into a vector beside them;
//  - a count without a field test (every record, no record read);
//  - 10,000 random positions of the list read through Idx_SelektionNr against
//    SQLite's "... LIMIT 1 OFFSET n" on the same query.
// Run from a Release build, interleaved and repeated:
//   ./build/release/bench/bench_storage_selection --benchmark_repetitions=3
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// KV_BENCH_DIR names the folder of the files (default /tmp).
#include <benchmark/benchmark.h>
#ifdef KV_HAVE_SQLITE
#include <sqlite3.h>
#endif
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/memory/stringpool.h"
#include "engine_bench.h"
#include "platform/files/file.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/state.h"
#include "storage/index/change.h"
#include "storage/index/indexfile.h"
#include "storage/open/open.h"
#include "storage/records/access.h"
#include "storage/records/recordio.h"
#include "storage/records/transaction.h"
#include "storage/selection/counting.h"

namespace {

// Record length, the same in the engine table and in SQLite's rest column.
constexpr uint32_t kLength = 40;
// Key length; keys sit at bytes 8 to 15 of each record.
constexpr uint32_t kKey = 8;
// Positions read per pass by EngineSelektionNr; SqliteOffset does a hundredth of these.
constexpr int kLookups = 10'000;

CallCodeRec Ctx() { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(27999)); }

std::string TempFolder() { return enginebench::TempFolder("selection"); }

void Setup()
{
    static bool done = false;
    // The static flag keeps the set-up to the first call, since the engine tables and the SQLite
    // tables both call Setup.
    if (!done) {
        enginebench::SetUpEngine();
        // The selection files go to a private runtime folder of the benchmark's own.
        const std::string rt = TempFolder() + "/runtime";
        std::filesystem::create_directories(rt);
        ::chmod(rt.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", rt.c_str(), 1);
        // done is set only after the folder and the variable are in place.
        done = true;
    }
}

std::vector<uint8_t> Record(uint32_t i)
{
    std::vector<uint8_t> r(kLength, ' ');
    // The value lies from 10000000 to 19999999, so it is always 8 digits and fills the key
    // exactly: i = 1 gives 10007919, i = 2 gives 10015838.
    const std::string key = std::to_string(10000000 + (i * 7919u) % 10000000u);
    std::memcpy(r.data() + 8, key.data(), kKey);
    // Byte 4 holds i % 10, so one record in ten has 3 there, the value the field test keeps:
    // 100,000 records give 10,000.
    r[4] = uint8_t(i % 10);
    return r;
}

// A table of n records with one index on bytes 8 to 15, built once per size.
struct CountTable {
    BDatei t{};
    // Path of the index file, built from the count as C<count>.IDX.
    std::string idxPath;
    // The record count this table was built with.
    uint32_t n = 0;

    explicit CountTable(uint32_t count) : n(count)
    {
        Setup();
        // The durability is set on the shared state before Init, as in every engine open of these
        // benchmarks.
        storage::BlockFiles().durability = storage::Durability::kFlushAtAccessEnd;
        const std::string path = TempFolder() + "/C" + std::to_string(count) + ".DTA";
        storage::BDateiInitArgs args;
        args.path = path.c_str();
        args.growthReserve = 1 << 20;
        uint8_t answer = 0;
        t.Init(args, answer, Ctx());
        bool reorganise = false, converted = false;
        t.Init2(reorganise, converted, true, Ctx());
        FileSub_ZugriffEndeNachOeffnen(t, Ctx());
        // Only index 0 is used and indexCount is 1; its descriptor is filled by hand: key length,
        // file and index names, file handle, then the header.
        IndexDeskriptor& d = t.indexes[0];
        t.indexCount = 1;
        idxPath = TempFolder() + "/C" + std::to_string(count) + ".IDX";
        storage::IdxSub_SetzeSchluessel(d, kKey, false, Ctx());
        d.file.fileName = DBI_StringBufferAdd(idxPath.c_str(), Ctx());
        d.indexName = DBI_StringBufferAdd(("CNT" + std::to_string(count)).c_str(), Ctx());
        d.displayName = d.indexName;
        // kCreateAlways gives an empty index file each time the table is built.
        d.file.handle = platform::CreateFile(idxPath, platform::kFileRead | platform::kFileWrite, platform::kShareNone,
                                             platform::kCreateAlways, storage::DataFileOpenFlags());
        d.fileOpen = 1;
        // The marker is set before the header is written at offset 0, so the header written holds
        // it.
        d.kopf.SetMarker(IndexKopf::kMarkerConsistent);
        TransaktionsAnfang(t, Ctx());
        // deferredWrite stays on for the whole build and is cleared only after Transaktionsende.
        d.file.deferredWrite = 1;
        IdxKontextObj guard(d, Ctx());
        PutIndex(d.file, d.kopf.bytes, 0, IndexKopf::kSize, Ctx());
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t nr = 0;
            const auto r = Record(i);
            FileSub_SchreibeBlock(t, r.data(), nr, kLength, 3, Ctx());
            // currentKey and the cursor fields are set before each append, which gets no key of
            // its own, so each entry takes the key and the number nr of the record just written.
            std::memcpy(d.currentKey, r.data() + 8, kKey);
            d.cursorRecord = int32_t(nr);
            d.cursorCluster = 0;
            // Entries go in record order and duplicate keys are kept.
            IdxSub_Append(storage::kIdxKeepDuplicate, nullptr, nullptr, Ctx());
        }
        Transaktionsende(t, true, Ctx());
        d.file.deferredWrite = 0;
    }
};

CountTable& Table(uint32_t n)
{
    // One table per count, built on first use and kept until exit; unique_ptr keeps each
    // CountTable at a fixed address as the map grows, so the references handed out stay valid.
    static std::map<uint32_t, std::unique_ptr<CountTable>> tables;
    auto& p = tables[n];
    if (!p)
        p = std::make_unique<CountTable>(n);
    return *p;
}

void EngineFieldCount(benchmark::State& state, bool reuse)
{
    CountTable& c = Table(uint32_t(state.range(0)));
    // Clearing selectionReuse before the warm-up makes the first count build the list; in reuse
    // mode that list then stays for every timed count.
    c.t.indexes[0].selectionReuse = 0;
    int32_t kept = Index_GetSatzZahl(c.t, 4, 1, 1, Ctx(), 3);
    for (auto _ : state) {
        if (!reuse)
            c.t.indexes[0].selectionReuse = 0;
        kept = Index_GetSatzZahl(c.t, 4, 1, 1, Ctx(), 3);
    }
    // One record in ten passes the test: 100,000 records must give 10,000, 1,000,000 must give
    // 100,000.
    if (kept != int32_t(state.range(0) / 10))
        state.SkipWithError("wrong count");
    // Items count every record of the table in each pass, kept or not, as SqliteSelect counts
    // them.
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
void EngineCount(benchmark::State& state) { EngineFieldCount(state, false); }
void EngineCountReuse(benchmark::State& state) { EngineFieldCount(state, true); }

void EngineCountAll(benchmark::State& state)
{
    CountTable& c = Table(uint32_t(state.range(0)));
    int32_t kept = 0;
    for (auto _ : state) {
        // Cleared in every pass, so each count is done anew.
        c.t.indexes[0].selectionReuse = 0;
        kept = Index_GetSatzZahl(c.t, 0, 0, 0, Ctx(), 0);
    }
    // Without a field test every record counts, so kept must equal n.
    if (kept != int32_t(state.range(0)))
        state.SkipWithError("wrong count");
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void EngineSelektionNr(benchmark::State& state)
{
    CountTable& c = Table(uint32_t(state.range(0)));
    c.t.indexes[0].selectionReuse = 0;
    // Counting every record makes kept equal n, the range the positions are drawn from.
    const int32_t kept = Index_GetSatzZahl(c.t, 0, 0, 0, Ctx(), 0);
    std::mt19937 rng(4);
    uint64_t sum = 0;
    for (auto _ : state)
        for (int i = 0; i < kLookups; ++i)
            sum += Idx_SelektionNr(c.t, int32_t(1 + rng() % uint32_t(kept)), Ctx());
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
}

#ifdef KV_HAVE_SQLITE
struct SqliteTable {
    sqlite3* db = nullptr;
    explicit SqliteTable(uint32_t n)
    {
        Setup();
        const std::string path = TempFolder() + "/c" + std::to_string(n) + ".sqlite";
        std::filesystem::remove(path);
        sqlite3_open(path.c_str(), &db);
        // nr is the rowid, k the 8-byte key, f the byte at offset 4 and rest the whole 40-byte
        // record.
        sqlite3_exec(db, "CREATE TABLE t (nr INTEGER PRIMARY KEY, k BLOB, f INTEGER, rest BLOB);", nullptr, nullptr,
                     nullptr);
        // The index on k gives SQLite a key order to set beside the engine's index.
        sqlite3_exec(db, "CREATE INDEX ik ON t (k);", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?)", -1, &ins, nullptr);
        for (uint32_t i = 0; i < n; ++i) {
            const auto r = Record(i);
            // nr = 10 + i, the numbering EngineRead and SqliteRead also use.
            sqlite3_bind_int64(ins, 1, 10 + i);
            sqlite3_bind_blob(ins, 2, r.data() + 8, int(kKey), SQLITE_TRANSIENT);
            sqlite3_bind_int(ins, 3, r[4]);
            sqlite3_bind_blob(ins, 4, r.data(), int(kLength), SQLITE_TRANSIENT);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    }
};

SqliteTable& Sql(uint32_t n)
{
    static std::map<uint32_t, std::unique_ptr<SqliteTable>> tables;
    auto& p = tables[n];
    if (!p)
        p = std::make_unique<SqliteTable>(n);
    return *p;
}

void SqliteSelect(benchmark::State& state)
{
    SqliteTable& s = Sql(uint32_t(state.range(0)));
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(s.db, "SELECT nr FROM t WHERE f = 3 ORDER BY k", -1, &q, nullptr);
    size_t kept = 0;
    for (auto _ : state) {
        // A new vector in every pass, as the engine builds its list anew when reuse is off.
        std::vector<uint32_t> list;
        while (sqlite3_step(q) == SQLITE_ROW)
            list.push_back(uint32_t(sqlite3_column_int64(q, 0)));
        sqlite3_reset(q);
        kept = list.size();
    }
    sqlite3_finalize(q);
    // f = 3 holds for one record in ten, so kept must be n / 10.
    if (kept != size_t(state.range(0) / 10))
        state.SkipWithError("wrong count");
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void SqliteOffset(benchmark::State& state)
{
    SqliteTable& s = Sql(uint32_t(state.range(0)));
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(s.db, "SELECT nr FROM t ORDER BY k LIMIT 1 OFFSET ?", -1, &q, nullptr);
    std::mt19937 rng(4);
    uint64_t sum = 0;
    const int lookups = kLookups / 100;  // each is a walk; the items say how many
    for (auto _ : state) {
        for (int i = 0; i < lookups; ++i) {
            // Offsets run from 0 to n - 1, while Idx_SelektionNr takes 1 to kept; seed 4 matches
            // EngineSelektionNr.
            sqlite3_bind_int64(q, 1, int64_t(rng() % uint32_t(state.range(0))));
            if (sqlite3_step(q) == SQLITE_ROW)
                sum += uint64_t(sqlite3_column_int64(q, 0));
            sqlite3_reset(q);
        }
    }
    sqlite3_finalize(q);
    benchmark::DoNotOptimize(sum);
    // Items are the lookups made, so the rate per item compares with EngineSelektionNr's.
    state.SetItemsProcessed(int64_t(state.iterations()) * lookups);
}
#endif

}  // namespace

BENCHMARK(EngineCount)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineCountReuse)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(EngineCountAll)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
// Only 100,000 records, the size SqliteOffset is also run with.
BENCHMARK(EngineSelektionNr)->Arg(100'000)->Unit(benchmark::kMillisecond);
#ifdef KV_HAVE_SQLITE
BENCHMARK(SqliteSelect)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteOffset)->Arg(100'000)->Unit(benchmark::kMillisecond);
#endif
