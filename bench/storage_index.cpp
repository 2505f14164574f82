// B+-tree index files against the tools a user would otherwise use, with keys of
// 20 bytes at 100,000 and 1,000,000 entries:
//  - inserting every key: our index with its writes deferred (written whole at
//    the end, as in a rebuild or a transaction) and with every changed cluster
//    written as it changes; std::multimap; SQLite (a table with an index on the
//    key, all rows in one transaction, on a file);
//  - 100,000 seeks of existing keys in a filled index;
//  - a full ordered scan;
//  - a rebuild from the records: ours from records in memory, SQLite's CREATE
//    INDEX on the filled table, and filling a multimap from the same keys.
// Run from a Release build, interleaved and repeated:
//   ./build/release/bench/bench_storage_index --benchmark_repetitions=3
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#ifdef KV_HAVE_SQLITE
#include <sqlite3.h>
#endif
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/memory/stringpool.h"
#include "base/startup/startup.h"
#include "engine_bench.h"
#include "platform/files/file.h"
#include "platform/settings.h"
#include "storage/blockfile/bdatei.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/state.h"
#include "storage/index/change.h"
#include "storage/index/indexfile.h"
#include "storage/index/rebuild.h"
#include "storage/index/search.h"

namespace {

// Keys are exactly this many ASCII digits: 8 random ones followed by 12 taken from the key's
// ordinal. The same length sets the index key, every memcpy and the SQLite blob size.
constexpr uint32_t kKey = 20;
// Each timed iteration of the seek benchmarks does this many lookups, and the item count reported
// is iterations times this.
constexpr int kSeeks = 100'000;

CallCodeRec Ctx() { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(23999)); }

std::string TempFolder() { return enginebench::TempFolder("index"); }

// The engine start, the durability setting and the reset of the block-file globals run once per
// process, in this order, however many benchmarks call Setup.
void Setup()
{
    static bool done = false;
    if (!done) {
        enginebench::SetUpEngine();
        platform::SetSetting(storage::kSettingDurability, storage::kDurabilityFlush);
        storage::ResetBlockFileGlobals();
        done = true;
    }
}

// Distinct 20-byte keys in random order: a random prefix and the number.
const std::vector<std::string>& Keys(size_t n)
{
    // Cached per size so every benchmark of one size, ours, multimap and SQLite alike, works on
    // the same keys in the same order, and generation stays outside the timings.
    static std::map<size_t, std::vector<std::string>> cache;
    auto& v = cache[n];
    if (v.empty()) {
        // Seeded from n, so a given size always yields the same key sequence.
        std::mt19937 rng{uint32_t(n)};
        for (size_t i = 0; i < n; ++i) {
            std::string k(kKey, '0');
            // The prefix a fills positions 0 to 7 and the ordinal b fills 8 to 19, both
            // zero-padded. For example, a = 123 and i = 42 give "00000123000000000042". The suffix
            // makes keys distinct even when prefixes repeat.
            uint64_t a = rng() % 100000000u, b = i;
            for (int p = 7; p >= 0; --p, a /= 10)
                k[size_t(p)] = char('0' + a % 10);
            for (int p = int(kKey) - 1; p >= 8; --p, b /= 10)
                k[size_t(p)] = char('0' + b % 10);
            v.push_back(std::move(k));
        }
    }
    // The returned reference stays valid because std::map never moves its nodes when other sizes
    // are added.
    return v;
}

// One index file with its descriptor; the image and the file are freed at the end.
struct BenchIndex {
    // Creates the file afresh (kCreateAlways), sets the key length and writes a header carrying
    // the consistent marker at offset 0. The one pooled path string serves as file, index and
    // display name.
    explicit BenchIndex(const std::string& name)
    {
        Setup();
        d = std::make_unique<IndexDeskriptor>();
        path = TempFolder() + "/" + name;
        storage::IdxSub_SetzeSchluessel(*d, kKey, false, Ctx());
        d->file.fileName = d->indexName = d->displayName = DBI_StringBufferAdd(path.c_str(), Ctx());
        d->file.handle = platform::CreateFile(path, platform::kFileRead | platform::kFileWrite, platform::kShareNone,
                                              platform::kCreateAlways, storage::DataFileOpenFlags());
        d->kopf.SetMarker(IndexKopf::kMarkerConsistent);
        // The header write runs while a context object for this descriptor is alive; Fill and the
        // benchmarks create one the same way before their index calls.
        IdxKontextObj guard(*d, Ctx());
        PutIndex(d->file, d->kopf.bytes, 0, IndexKopf::kSize, Ctx());
    }
    // Closes the handle, frees the image and deletes the file, so a BenchIndex built inside a
    // timed loop leaves nothing behind for the next iteration.
    ~BenchIndex()
    {
        platform::CloseFile(d->file.handle);
        storage::FreeImage(d->file, Ctx());
        std::filesystem::remove(path);
    }
    // The key and record number go in through the descriptor's cursor fields rather than as
    // arguments. IdxSub_Append is given no descriptor, so this must run while the caller holds a
    // context object for d. The keys from Keys are all distinct, so the duplicate refusal is never
    // reached.
    void Insert(uint32_t number, const std::string& key)
    {
        std::memcpy(d->currentKey, key.data(), kKey);
        d->cursorRecord = int32_t(number);
        d->cursorCluster = 0;
        IdxSub_Append(storage::kIdxRefuseDuplicate, nullptr, nullptr, Ctx());
    }
    // Record numbers start at 10 here, as in the multimap and SQLite fills and in KeySource's
    // mapping.
    void Fill(const std::vector<std::string>& keys)
    {
        IdxKontextObj guard(*d, Ctx());
        for (size_t i = 0; i < keys.size(); ++i)
            Insert(uint32_t(10 + i), keys[i]);
    }
    std::unique_ptr<IndexDeskriptor> d;
    std::string path;
};

// A new index is built in every iteration, so file creation and teardown are timed along with the
// inserts. With deferred set, the inserts only touch the image; afterwards the flag is cleared and
// the whole known size of the image is written at once from offset 0.
void OursInsert(benchmark::State& state, bool deferred)
{
    const auto& keys = Keys(size_t(state.range(0)));
    for (auto _ : state) {
        BenchIndex x("INS.IDX");
        IdxKontextObj guard(*x.d, Ctx());
        x.d->file.deferredWrite = deferred ? 1 : 0;
        for (size_t i = 0; i < keys.size(); ++i)
            x.Insert(uint32_t(10 + i), keys[i]);
        if (deferred) {
            x.d->file.deferredWrite = 0;
            uint32_t written = 0;
            FileSub_Positioniere(x.d->file.handle, 0);
            platform::WriteFile(x.d->file.handle, x.d->file.imageData, storage::KnownSizeOf(x.d->file, Ctx()),
                                &written);
        }
        // Keeps the insert work from being optimised away by using the resulting root.
        benchmark::DoNotOptimize(x.d->kopf.Root());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
void IndexInsertDeferred(benchmark::State& state) { OursInsert(state, true); }
void IndexInsertWritten(benchmark::State& state) { OursInsert(state, false); }

// The in-memory baseline. The map is destroyed at the end of each loop body, so its deallocation
// is timed as well.
void MultimapInsert(benchmark::State& state)
{
    const auto& keys = Keys(size_t(state.range(0)));
    for (auto _ : state) {
        std::multimap<std::string, uint32_t> m;
        for (size_t i = 0; i < keys.size(); ++i)
            m.emplace(keys[i], uint32_t(10 + i));
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

#ifdef KV_HAVE_SQLITE
// Any leftover database file is removed first, so each object starts empty. With withIndex, the
// index exists before the rows and every insert maintains it; without it, the rebuild benchmark
// creates the index later.
struct Sqlite {
    explicit Sqlite(const std::string& name, bool withIndex)
    {
        path = TempFolder() + "/" + name;
        std::filesystem::remove(path);
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db, "CREATE TABLE t (k BLOB, nr INTEGER);", nullptr, nullptr, nullptr);
        if (withIndex)
            sqlite3_exec(db, "CREATE INDEX ik ON t (k);", nullptr, nullptr, nullptr);
    }
    ~Sqlite()
    {
        sqlite3_close(db);
        std::filesystem::remove(path);
    }
    // All rows go in one transaction through one prepared statement that is reset after each step.
    // SQLITE_STATIC is usable because the cached key strings outlive the statement.
    void Fill(const std::vector<std::string>& keys)
    {
        sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr);
        for (size_t i = 0; i < keys.size(); ++i) {
            sqlite3_bind_blob(insert, 1, keys[i].data(), int(kKey), SQLITE_STATIC);
            sqlite3_bind_int64(insert, 2, int64_t(10 + i));
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    }
    sqlite3* db = nullptr;
    std::string path;
};

// Like OursInsert, every iteration creates, fills and deletes a whole database.
void SqliteInsert(benchmark::State& state)
{
    const auto& keys = Keys(size_t(state.range(0)));
    for (auto _ : state) {
        Sqlite s("INS.DB", true);
        s.Fill(keys);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

#endif

// Seeks of existing keys in random order.
void IndexSeek(benchmark::State& state)
{
    // The index is filled before the timed loop with deferred writes, so only the lookups are
    // measured.
    const auto& keys = Keys(size_t(state.range(0)));
    BenchIndex x("SEEK.IDX");
    x.d->file.deferredWrite = 1;
    x.Fill(keys);
    IdxKontextObj guard(*x.d, Ctx());
    // Seed 3 is used in all three seek benchmarks, so with the same keys they look up the same
    // sequence.
    std::mt19937 rng(3);
    int found = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSeeks; ++i) {
            std::memcpy(x.d->currentKey, keys[rng() % keys.size()].data(), kKey);
            // The record cursor is cleared before each search, so no earlier result carries over
            // into the lookup.
            x.d->cursorRecord = 0;
            uint8_t pastEnd = 0;
            found += IdxSub_SuchIndex(false, pastEnd, Ctx());
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSeeks);
}

void MultimapSeek(benchmark::State& state)
{
    const auto& keys = Keys(size_t(state.range(0)));
    std::multimap<std::string, uint32_t> m;
    for (size_t i = 0; i < keys.size(); ++i)
        m.emplace(keys[i], uint32_t(10 + i));
    // Every looked-up key was inserted, so find never returns end here.
    std::mt19937 rng(3);
    uint64_t sum = 0;
    for (auto _ : state)
        for (int i = 0; i < kSeeks; ++i)
            sum += m.find(keys[rng() % keys.size()])->second;
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSeeks);
}

#ifdef KV_HAVE_SQLITE
void SqliteSeek(benchmark::State& state)
{
    const auto& keys = Keys(size_t(state.range(0)));
    Sqlite s("SEEK.DB", true);
    s.Fill(keys);
    sqlite3_stmt* q = nullptr;
    // The lookup on k can use the index ik created by the Sqlite constructor.
    sqlite3_prepare_v2(s.db, "SELECT nr FROM t WHERE k = ?", -1, &q, nullptr);
    std::mt19937 rng(3);
    int64_t sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSeeks; ++i) {
            sqlite3_bind_blob(q, 1, keys[rng() % keys.size()].data(), int(kKey), SQLITE_STATIC);
            if (sqlite3_step(q) == SQLITE_ROW)
                sum += sqlite3_column_int64(q, 0);
            sqlite3_reset(q);
        }
    }
    sqlite3_finalize(q);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSeeks);
}
#endif

// A full ordered scan of the entries.
void IndexScan(benchmark::State& state)
{
    const auto& keys = Keys(size_t(state.range(0)));
    BenchIndex x("SCAN.IDX");
    x.d->file.deferredWrite = 1;
    x.Fill(keys);
    // Scanning runs under a context object for the descriptor, as Insert and the seeks do.
    IdxKontextObj guard(*x.d, Ctx());
    int64_t sum = 0;
    for (auto _ : state) {
        uint8_t atEnd = 0;
        // First and Next leave the current entry in cursorRecord and currentKey. The sum reads
        // both, so neither the number nor the key is skipped.
        for (IdxSub_First(atEnd, Ctx()); !atEnd; IdxSub_Next(atEnd, Ctx()))
            sum += x.d->cursorRecord + x.d->currentKey[kKey - 1];
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void MultimapScan(benchmark::State& state)
{
    const auto& keys = Keys(size_t(state.range(0)));
    std::multimap<std::string, uint32_t> m;
    for (size_t i = 0; i < keys.size(); ++i)
        m.emplace(keys[i], uint32_t(10 + i));
    int64_t sum = 0;
    for (auto _ : state)
        for (const auto& [k, v] : m)
            sum += v + k[kKey - 1];
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

#ifdef KV_HAVE_SQLITE
void SqliteScan(benchmark::State& state)
{
    const auto& keys = Keys(size_t(state.range(0)));
    Sqlite s("SCAN.DB", true);
    s.Fill(keys);
    sqlite3_stmt* q = nullptr;
    // INDEXED BY forces the scan through ik, so the rows come in key order as in the other scans.
    // The statement is reset after each pass so the next iteration starts over.
    sqlite3_prepare_v2(s.db, "SELECT k, nr FROM t INDEXED BY ik ORDER BY k", -1, &q, nullptr);
    int64_t sum = 0;
    for (auto _ : state) {
        while (sqlite3_step(q) == SQLITE_ROW)
            sum += sqlite3_column_int64(q, 1) + static_cast<const uint8_t*>(sqlite3_column_blob(q, 0))[kKey - 1];
        sqlite3_reset(q);
    }
    sqlite3_finalize(q);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
#endif

// Rebuild: every record read and its key inserted.
class KeySource : public storage::IndexRecordSource {
public:
    // Read maps record number n to keys[n - 10] and NumberAt returns ordinal + 9. So ordinal 1
    // gives number 10 and the first key, and ordinal Count() gives the last key. These are the
    // same numbers Fill assigns.
    explicit KeySource(const std::vector<std::string>& k) : keys(k) {}
    uint32_t Count() override { return uint32_t(keys.size()); }
    uint32_t NumberAt(uint32_t ordinal) override { return ordinal + 9; }
    // A record is reported as 64 bytes, but Read fills only the first min(capacity, 20) bytes with
    // the key.
    uint32_t RecordSize() override { return 64; }
    int Read(uint32_t number, uint8_t* buffer, uint32_t capacity, uint32_t& length) override
    {
        length = std::min<uint32_t>(capacity, kKey);
        std::memcpy(buffer, keys[number - 10].data(), length);
        return storage::kRecordRead;
    }
    const std::vector<std::string>& keys;
};

// Takes the key as the first 20 bytes of a record, which is exactly what KeySource::Read stores.
void KeyOfRecord(const uint8_t* record, uint8_t* key) { std::memcpy(key, record, kKey); }

// Only Index_ReorganisiereIndex is timed. Building the table and descriptor, creating the file and
// closing, freeing and deleting afterwards all run with timing paused.
void IndexRebuild(benchmark::State& state)
{
    const auto& keys = Keys(size_t(state.range(0)));
    KeySource source(keys);
    Setup();
    const std::string path = TempFolder() + "/REB.IDX";
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<BDatei>();
        IndexDeskriptor& d = table->indexes[0];
        storage::IdxSub_SetzeSchluessel(d, kKey, false, Ctx());
        d.file.fileName = d.indexName = d.displayName = DBI_StringBufferAdd(path.c_str(), Ctx());
        d.file.handle = platform::CreateFile(path, platform::kFileRead | platform::kFileWrite, platform::kShareNone,
                                             platform::kCreateAlways, storage::DataFileOpenFlags());
        d.keyBuilder = KeyOfRecord;
        table->indexCount = 1;
        state.ResumeTiming();
        Index_ReorganisiereIndex(*table, 0, source, Ctx());
        state.PauseTiming();
        platform::CloseFile(d.file.handle);
        storage::FreeImage(d.file, Ctx());
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

// The same work as MultimapInsert, since building a multimap from the keys is the baseline for a
// rebuild.
void MultimapRebuild(benchmark::State& state)
{
    const auto& keys = Keys(size_t(state.range(0)));
    for (auto _ : state) {
        std::multimap<std::string, uint32_t> m;
        for (size_t i = 0; i < keys.size(); ++i)
            m.emplace(keys[i], uint32_t(10 + i));
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

#ifdef KV_HAVE_SQLITE
// The table is filled once without an index. Each iteration times CREATE INDEX and then drops the
// index with timing paused, so the next iteration builds it from nothing.
void SqliteRebuild(benchmark::State& state)
{
    const auto& keys = Keys(size_t(state.range(0)));
    Sqlite s("REB.DB", false);
    s.Fill(keys);
    for (auto _ : state) {
        sqlite3_exec(s.db, "CREATE INDEX ik ON t (k);", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_exec(s.db, "DROP INDEX ik;", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
#endif

// Each benchmark runs at 100,000 and 1,000,000 keys for exactly one iteration, reported in
// milliseconds. Repeated runs come only from the command-line repetitions.
#define KV_INDEX_BENCH(f) BENCHMARK(f)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1)
KV_INDEX_BENCH(IndexInsertDeferred);
KV_INDEX_BENCH(IndexInsertWritten);
KV_INDEX_BENCH(MultimapInsert);
#ifdef KV_HAVE_SQLITE
KV_INDEX_BENCH(SqliteInsert);
#endif
KV_INDEX_BENCH(IndexSeek);
KV_INDEX_BENCH(MultimapSeek);
#ifdef KV_HAVE_SQLITE
KV_INDEX_BENCH(SqliteSeek);
#endif
KV_INDEX_BENCH(IndexScan);
KV_INDEX_BENCH(MultimapScan);
#ifdef KV_HAVE_SQLITE
KV_INDEX_BENCH(SqliteScan);
#endif
KV_INDEX_BENCH(IndexRebuild);
KV_INDEX_BENCH(MultimapRebuild);
#ifdef KV_HAVE_SQLITE
KV_INDEX_BENCH(SqliteRebuild);
#endif

}  // namespace
