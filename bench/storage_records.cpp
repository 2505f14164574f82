// Records of a data file against SQLite, the tool a user would otherwise use:
//  - writing new 300-byte records, one per call: the engine with write-through
//    and with a flush at the end of each write access, beside SQLite with a
//    rollback journal and synchronous=FULL, with WAL and synchronous=FULL, and
//    with WAL and synchronous=NORMAL (no sync at a commit), each insert its own
//    transaction;
//  - reading 300-byte records by number beside SELECT by rowid;
//  - opening a 100 MB data file (image read, chain looked over, record-number
//    table built) beside reading the same file whole with read() and beside
//    SQLite opening a 100 MB table and counting its rows.
// Run from a Release build, interleaved and repeated:
//   ./build/release/bench/bench_storage_records --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/startup/startup.h"
#include "engine_bench.h"
#include "storage/blockfile/bdatei.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/state.h"
#include "storage/open/open.h"
#include "storage/records/access.h"
#include "storage/records/recordio.h"
#include "storage/records/transaction.h"

#ifdef KV_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

// Every record here is this many bytes, in the engine and in SQLite alike, so the per-record rates
// of the two sides compare records of one size.
constexpr uint32_t kLength = 300;
// 100 MiB, that is 104,857,600 bytes; BigFile writes until the file reaches it, and
// SqliteOpen100MB uses it as its byte budget.
constexpr uint64_t kBigFile = 100ull << 20;

CallCodeRec Ctx() { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(22999)); }

std::string TempFolder() { return enginebench::TempFolder("records"); }

void Setup() { enginebench::SetUpEngine(); }

// A record of a fixed layout: text fields, most of them short, and zeros.
std::vector<uint8_t> Record(uint32_t variant)
{
    // The generator is seeded with variant, so a given variant always yields the same bytes, and
    // EngineWrite and SqliteWrite write the same sequence of records.
    std::mt19937 rng(variant);
    static const char kWords[] = "Stellplatz Strom Wasser Vorzelt Gast Rechnung Saison Reisemobil Wohnwagen ";
    std::vector<uint8_t> v(kLength, 0);
    for (uint32_t pos = 0; pos < kLength;) {
        // Fields are 8 to 47 bytes long; on a coin toss the first half of a field gets text and
        // the rest stays zero, e.g. a 20-byte field holds 10 characters and then 10 zeros. The
        // last field may run past kLength, which the bound pos + i < kLength stops.
        const uint32_t field = 8 + rng() % 40;
        if (rng() % 2 == 0)
            for (uint32_t i = 0; i < field / 2 && pos + i < kLength; ++i)
                v[pos + i] = uint8_t(kWords[(pos + i + rng() % 7) % (sizeof kWords - 1)]);
        pos += field;
    }
    return v;
}

std::vector<uint8_t> RandomRecord(std::mt19937& rng)
{
    // Every byte comes from the generator, so unlike Record these records hold no text and no runs
    // of zeros.
    std::vector<uint8_t> v(kLength);
    for (auto& c : v)
        c = uint8_t(rng());
    return v;
}

// A table opened as the engine opens it.
struct Table {
    // Open fills this state and Close hands it to FileSub_Schliesse.
    BDatei t{};
    bool Open(const std::string& path, storage::Durability d, uint32_t reserve = 1 << 20)
    {
        Setup();
        // Durability is set on the shared BlockFiles() state, not on this table, and before Init,
        // so each Open sets it afresh for whatever it opens next.
        storage::BlockFiles().durability = d;
        storage::BDateiInitArgs args;
        args.path = path.c_str();
        args.growthReserve = reserve;
        uint8_t answer = 0;
        // Open fails when Init fails or Init2 reports kInit2Failed; FileSub_ZugriffEndeNachOeffnen
        // runs only after both have succeeded.
        if (!t.Init(args, answer, Ctx()))
            return false;
        bool reorganise = false, converted = false;
        if (t.Init2(reorganise, converted, true, Ctx()) == storage::kInit2Failed)
            return false;
        FileSub_ZugriffEndeNachOeffnen(t, Ctx());
        return true;
    }
    void Close() { FileSub_Schliesse(t, Ctx()); }
};

void EngineWrite(benchmark::State& state)
{
    // Argument 0 measures write-through and 1 a flush at the end of each write access; the
    // argument also names the file, W0.DTA or W1.DTA, so the two runs never share a file.
    const storage::Durability d =
        state.range(0) == 0 ? storage::Durability::kWriteThrough : storage::Durability::kFlushAtAccessEnd;
    const std::string path = TempFolder() + "/W" + std::to_string(state.range(0)) + ".DTA";
    // Removing the file first makes each run start from an empty table; removing it again after
    // the loop leaves nothing for the next run to find.
    std::filesystem::remove(path);
    auto table = std::make_unique<Table>();
    if (!table->Open(path, d)) {
        state.SkipWithError("open failed");
        return;
    }
    uint32_t i = 0;
    for (auto _ : state) {
        // Each pass writes a new variant, and the record is built inside the timed loop, as it is
        // in SqliteWrite.
        const std::vector<uint8_t> r = Record(i++);
        uint32_t n = 0;
        // Any result other than 1 counts as a failed write and ends the loop with an error.
        if (FileSub_SchreibeBlock(table->t, r.data(), n, kLength, 3, Ctx()) != 1) {
            state.SkipWithError("write failed");
            break;
        }
    }
    table->Close();
    std::filesystem::remove(path);
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel(state.range(0) == 0 ? "write-through" : "flush at access end");
}

void EngineRead(benchmark::State& state)
{
    const std::string path = TempFolder() + "/R.DTA";
    std::filesystem::remove(path);
    auto table = std::make_unique<Table>();
    if (!table->Open(path, storage::Durability::kFlushAtAccessEnd)) {
        state.SkipWithError("open failed");
        return;
    }
    // The 10,000 records are written in one transaction before the timed loop, so only the reads
    // are measured.
    constexpr uint32_t kCount = 10'000;
    TransaktionsAnfang(table->t, Ctx());
    for (uint32_t i = 0; i < kCount; ++i) {
        const std::vector<uint8_t> r = Record(i);
        uint32_t n = 0;
        FileSub_SchreibeBlock(table->t, r.data(), n, kLength, 3, Ctx());
    }
    Transaktionsende(table->t, true, Ctx());
    // Seed 3 is the one SqliteRead uses, so both sides read the same sequence of positions.
    std::mt19937 rng(3);
    std::vector<uint8_t> buf(kLength);
    for (auto _ : state) {
        uint32_t length = 0;
        bool isNew = false;
        // The numbers read run from 10 to 10,009, the same range SqliteRead stores as ids 10 + i.
        FileSub_LeseBlock(table->t, buf.data(), 10 + rng() % kCount, kLength, 0, length, isNew, nullptr, Ctx());
        benchmark::DoNotOptimize(buf.data());
    }
    table->Close();
    std::filesystem::remove(path);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The 100 MB data file, made once (inside a transaction, written whole).
std::string BigFile()
{
    // The lambda runs once per process, so the file is built once and shared by EngineOpen100MB
    // and ReadWhole100MB; an empty path means the open failed.
    static const std::string path = [] {
        const std::string p = TempFolder() + "/BIG.DTA";
        std::filesystem::remove(p);
        Table table;
        // The growth reserve is the target size plus 8 MiB, 113,246,208 bytes.
        if (!table.Open(p, storage::Durability::kFlushAtAccessEnd, uint32_t(kBigFile + (8u << 20))))
            return std::string();
        std::mt19937 rng(5);
        TransaktionsAnfang(table.t, Ctx());
        // Writing stops once KnownSizeOf reports at least 104,857,600 bytes.
        while (storage::KnownSizeOf(table.t.file, Ctx()) < kBigFile) {
            const std::vector<uint8_t> r = RandomRecord(rng);
            uint32_t n = 0;
            FileSub_SchreibeBlock(table.t, r.data(), n, kLength, 3, Ctx());
        }
        Transaktionsende(table.t, true, Ctx());
        table.Close();
        return p;
    }();
    return path;
}

void EngineOpen100MB(benchmark::State& state)
{
    const std::string path = BigFile();
    if (path.empty()) {
        state.SkipWithError("no file");
        return;
    }
    uint32_t records = 0;
    for (auto _ : state) {
        // A new Table is opened with write-through and closed in every pass, so each pass pays for
        // a whole open and close.
        auto table = std::make_unique<Table>();
        if (!table->Open(path, storage::Durability::kWriteThrough)) {
            state.SkipWithError("open failed");
            break;
        }
        // m_BATAnzNew is read while the table is open and shown in the label as the record count.
        records = table->t.m_BATAnzNew;
        table->Close();
    }
    // The file's whole size counts once per pass, as in ReadWhole100MB, so the two rates compare
    // directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(path)));
    state.SetLabel(std::to_string(records) + " records");
}

void ReadWhole100MB(benchmark::State& state)
{
    const std::string path = BigFile();
    const size_t size = std::filesystem::file_size(path);
    std::vector<char> buf(size);
    for (auto _ : state) {
        // The file is opened and closed in every pass, as the engine opens its table in every pass
        // of EngineOpen100MB.
        const int fd = ::open(path.c_str(), O_RDONLY);
        size_t done = 0;
        while (done < size) {
            // read may return fewer bytes than asked for, so the loop goes on from done; a return
            // of 0 or less ends it.
            const ssize_t r = ::read(fd, buf.data() + done, size - done);
            if (r <= 0)
                break;
            done += size_t(r);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// UseRealTime measures wall-clock time, so time spent waiting for the disk counts; CPU time alone
// would not show it.
BENCHMARK(EngineWrite)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(EngineRead);
BENCHMARK(EngineOpen100MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadWhole100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KV_HAVE_SQLITE
// Modes: 0 rollback journal, synchronous=FULL; 1 WAL, synchronous=NORMAL (no
// sync at a commit); 2 WAL, synchronous=FULL.
const char* SqliteModeText(int64_t mode)
{
    // Mode 0 is the rollback journal with synchronous=FULL, 1 is WAL with NORMAL, 2 is WAL with
    // FULL; SqliteWrite's label follows the same numbering.
    return mode == 0   ? "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
           : mode == 1 ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                       : "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;";
}

sqlite3* OpenSqlite(const std::string& path, int64_t mode)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, SqliteModeText(mode), nullptr, nullptr, nullptr);
    // INTEGER PRIMARY KEY makes id the rowid, so reads by id are rowid lookups and an insert
    // without an id takes the next rowid.
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS r (id INTEGER PRIMARY KEY, data BLOB)", nullptr, nullptr, nullptr);
    return db;
}

void SqliteWrite(benchmark::State& state)
{
    const std::string path = TempFolder() + "/w" + std::to_string(state.range(0)) + ".sqlite";
    std::filesystem::remove(path);
    // The argument is both the mode passed to SqliteModeText and part of the file name, w0 to w2.
    sqlite3* db = OpenSqlite(path, state.range(0));
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO r (data) VALUES (?)", -1, &st, nullptr);
    uint32_t i = 0;
    // No BEGIN is issued, so each step runs in autocommit as its own transaction and pays, at
    // every insert, the syncing that the mode asks for.
    for (auto _ : state) {
        const std::vector<uint8_t> r = Record(i++);
        // SQLITE_TRANSIENT makes SQLite copy the blob, which it must, since r is destroyed at the
        // end of the iteration.
        sqlite3_bind_blob(st, 1, r.data(), int(r.size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    std::filesystem::remove(path);
    // The WAL modes leave -wal and -shm files beside the database; they are removed too.
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetLabel(state.range(0) == 0   ? "rollback journal, synchronous=FULL"
                   : state.range(0) == 1 ? "WAL, synchronous=NORMAL"
                                         : "WAL, synchronous=FULL");
}

void SqliteRead(benchmark::State& state)
{
    const std::string path = TempFolder() + "/r.sqlite";
    std::filesystem::remove(path);
    sqlite3* db = OpenSqlite(path, 1);
    constexpr uint32_t kCount = 10'000;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO r (id, data) VALUES (?, ?)", -1, &ins, nullptr);
    for (uint32_t i = 0; i < kCount; ++i) {
        const std::vector<uint8_t> r = Record(i);
        // Ids 10 + i give 10 to 10,009, the numbers EngineRead reads.
        sqlite3_bind_int(ins, 1, int(10 + i));
        sqlite3_bind_blob(ins, 2, r.data(), int(r.size()), SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM r WHERE id = ?", -1, &st, nullptr);
    std::mt19937 rng(3);
    std::vector<uint8_t> buf(kLength);
    for (auto _ : state) {
        // Seed 3 and the range 10 to 10,009 match EngineRead.
        sqlite3_bind_int(st, 1, int(10 + rng() % kCount));
        if (sqlite3_step(st) == SQLITE_ROW)
            std::memcpy(buf.data(), sqlite3_column_blob(st, 0), size_t(sqlite3_column_bytes(st, 0)));
        sqlite3_reset(st);
        benchmark::DoNotOptimize(buf.data());
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    std::filesystem::remove(path);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void SqliteOpen100MB(benchmark::State& state)
{
    static const std::string path = [] {
        const std::string p = TempFolder() + "/big.sqlite";
        std::filesystem::remove(p);
        sqlite3* db = OpenSqlite(p, 1);
        std::mt19937 rng(5);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO r (data) VALUES (?)", -1, &ins, nullptr);
        // Each row is counted as 316 bytes, the record plus 16, so 331,828 rows go in: after
        // 331,827 rows the count is 104,857,332, still below 104,857,600.
        for (uint64_t bytes = 0; bytes < kBigFile; bytes += kLength + 16) {
            const std::vector<uint8_t> r = RandomRecord(rng);
            sqlite3_bind_blob(ins, 1, r.data(), int(r.size()), SQLITE_TRANSIENT);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        // The TRUNCATE checkpoint moves the WAL's contents into the database file and empties the
        // WAL, so each timed open finds every row in the main file.
        sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return p;
    }();
    int64_t rows = 0;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        // Each pass opens, counts and closes, so the open and the row count are timed together.
        sqlite3_open(path.c_str(), &db);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM r", -1, &st, nullptr);
        if (sqlite3_step(st) == SQLITE_ROW)
            rows = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    state.SetLabel(std::to_string(rows) + " rows");
}

// Arguments 0 to 2 are the three journal and sync modes of SqliteModeText.
BENCHMARK(SqliteWrite)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();
BENCHMARK(SqliteRead);
BENCHMARK(SqliteOpen100MB)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
