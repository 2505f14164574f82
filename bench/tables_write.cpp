// Writing records with the table layer beside SQLite doing the same work with
// the same durability, interleaved in one program (run with
// --benchmark_enable_random_interleaving=true and repetitions):
// - creates (DB_Create) of a 50-field record with 3 indexes against INSERTs into
//   a table with the same 3 indexes;
// - writes (DB_Read with lock, a changed indexed field, DB_Write) against
//   UPDATE ... WHERE nr = ?;
// - creates numbered by DB_SetLfdNr (a 32-bit number within a range from 1000)
//   against INSERTs whose number is the lowest free one from 1000, found by a
//   query;
// - single durable creates into a table with every tenth record deleted (the
//   freed blocks reused) against INSERTs with WAL and synchronous FULL (a flush
//   at each access's end) or a rollback journal with synchronous FULL
//   (write-through, the "FullSync" pair);
// - writes of every tenth record against the same UPDATEs;
// - special deletes of records referred to by 5 tables (IMMERDEL, each record of
//   the referring tables looked at) against DELETEs that remove the referring
//   rows of 5 tables by a scan of each (no index on the referring column).
// Flush-at-access-end stands beside WAL with synchronous NORMAL where the
// records become durable together, and beside WAL with synchronous FULL where
// each one is durable when its call returns (the "Each" pair); write-through
// beside a rollback journal with synchronous FULL (the "FullSync" pair, on fewer
// records). "Bulk" runs hold the write access (SQLite: one transaction) over the
// whole loop, "Each" runs make every record durable on its own, on fewer
// records; the writes, the numbered creates and the fills run in bulk.
// KV_BENCH_WRITE_RECORDS (default 100,000), KV_BENCH_WRITE_SYNC_RECORDS (1,000, the "Each" and "FullSync" runs),
// KV_BENCH_LFDNR_RECORDS (10,000), KV_BENCH_REFERRING_RECORDS (100,000 per
// referring table) and KV_BENCH_SPECIAL_DELETES (5) set the counts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine_bench.h"
#include "platform/settings.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/lfdnr/lfdnr.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/special/special.h"
#include "tables/use/use.h"
#include "tables/write/write.h"

#ifdef KV_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

uint32_t Count(const char* name, uint32_t fallback)
{
    const char* v = std::getenv(name);
    const long n = v ? std::atol(v) : 0;
    return n > 0 ? uint32_t(n) : fallback;
}
uint32_t Records() { return Count("KV_BENCH_WRITE_RECORDS", 100000); }
uint32_t SyncRecords() { return Count("KV_BENCH_WRITE_SYNC_RECORDS", 1000); }
uint32_t LfdNrRecords() { return Count("KV_BENCH_LFDNR_RECORDS", 10000); }
uint32_t ReferringRecords() { return Count("KV_BENCH_REFERRING_RECORDS", 100000); }
uint32_t SpecialDeletes() { return Count("KV_BENCH_SPECIAL_DELETES", 5); }

// A letter followed by the number (built by appending: the concatenation of a
// literal and a temporary draws a false overlap warning from the optimiser).
std::string Prefixed(char letter, uint32_t n)
{
    std::string s(1, letter);
    s.append(std::to_string(n));
    return s;
}

std::string NameOf(uint32_t i) { return "Name" + std::to_string(i * 7919u % 1000003u); }
std::string OrtOf(uint32_t i) { return "Ort" + std::to_string(i % 997); }

// A fresh folder for each run.
std::string Folder(const char* what)
{
    static int n = 0;
    const std::string dir = enginebench::TempFolder("write") + "/" + what + std::to_string(++n);
    std::filesystem::create_directories(dir);
    return dir + "/";
}

// ---- The engine's side ----

// An open table of the table layer, closed (and its folder removed) at the end.
class EngineTable {
public:
    EngineTable(const char* name, const std::vector<std::string>& fields, storage::Durability durability,
                const std::string& folder, bool multiUser = false)
        : folder_(folder), name_(name), fields_(fields), multiUser_(multiUser)
    {
        enginebench::SetUpEngine();
        Open(durability);
    }
    // Closes the table and opens it again under another durability (the files
    // take it at their open).
    void Reopen(storage::Durability durability)
    {
        Use();
        DB_Close(CallCodeRec(0));
        Open(durability);
    }
    ~EngineTable()
    {
        Use();
        DB_Close(CallCodeRec(0));
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    EngineTable(const EngineTable&) = delete;
    EngineTable& operator=(const EngineTable&) = delete;

    void Use() const { DBI_Use(table_, CallCodeRec(0), 0); }
    // The bytes of the table's data file.
    uint64_t DataBytes() const
    {
        uint64_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(folder_))
            if (e.path().extension() == ".DTA")
                n += e.file_size();
        return n;
    }
    uint8_t* At(int k) { return buffer_.data() + Feld(Tab(table_).firstField + k).offset; }
    void Zero() { std::memset(buffer_.data(), 0, buffer_.size()); }
    void PutText(int k, const std::string& s) { std::memcpy(At(k), s.data(), s.size()); }
    void PutU(int k, uint32_t v) { std::memcpy(At(k), &v, 4); }
    uint16_t table() const { return table_; }

private:
    void Open(storage::Durability durability)
    {
        storage::BlockFiles().durability = durability;
        DB_Tabelle(name_.c_str());
        for (const std::string& f : fields_)
            DB_Feld(f.c_str());
        table_ = uint16_t(storage::Dict().DBI_AnzahlTabellen - 1);
        const TabDef& t = Tab(table_);
        buffer_.assign(Feld(t.lastField).offset + Feld(t.lastField).length, 0);
        if (multiUser_)
            platform::SetSetting(tables::kSettingMultiUser, "1");
        const int opened = DB_Open(buffer_.data(), uint32_t(buffer_.size()), 1 << 20, 0, 0, folder_.c_str(), 1, 0,
                                   multiUser_ ? 0 : 1, 0, 0, 0, CallCodeRec(0));
        if (multiUser_)
            platform::UnsetSetting(tables::kSettingMultiUser);
        if (opened != tables::kOpenDone)
            std::abort();
        Use();
    }

    std::string folder_;
    std::string name_;
    std::vector<std::string> fields_;
    bool multiUser_ = false;
    uint16_t table_ = 0;
    std::vector<uint8_t> buffer_;
};

// Nr U (main key), Name A 20 (second index), Ort A 12 (third index, shared keys) and 47 more
// fields of texts, numbers and dates.
std::vector<std::string> FiftyFields()
{
    std::vector<std::string> f = {"Nr U HI", "Name A 20 SI_ByName_1", "Ort A 12 SIM_ByOrt_1"};
    for (int i = 3; i < 50; ++i)
        f.push_back(Prefixed('F', uint32_t(i)).append(i % 3 == 0 ? " A 12" : i % 3 == 1 ? " U" : " D"));
    return f;
}

void FillFifty(EngineTable& t, uint32_t i)
{
    t.Zero();
    t.PutU(0, i);
    t.PutText(1, NameOf(i));
    t.PutText(2, OrtOf(i));
    for (int k = 3; k < 50; ++k) {
        if (k % 3 == 0)
            t.PutText(k, Prefixed('V', i % 10007 + uint32_t(k)));
        else if (k % 3 == 1)
            t.PutU(k, i * uint32_t(k));
    }
}

// Holds the write access on the current table for a scope: the records written
// meanwhile become durable together at its end.
class Bulk {
public:
    explicit Bulk(bool on) : on_(on), table_(storage::Dict().DBI_AktTabelle)
    {
        if (on_ && !DB_SetWriteAccess(6, 0, false, 1))
            std::abort();
    }
    ~Bulk()
    {
        if (!on_)
            return;
        const uint16_t current = storage::Dict().DBI_AktTabelle;
        DBI_Use(table_, CallCodeRec(0), 0);
        DB_Release(false, 1);
        DBI_Use(current, CallCodeRec(0), 0);
    }
    Bulk(const Bulk&) = delete;
    Bulk& operator=(const Bulk&) = delete;

private:
    bool on_;
    uint16_t table_;
};

void CreateFifty(EngineTable& t, uint32_t n)
{
    for (uint32_t i = 1; i <= n; ++i) {
        FillFifty(t, i);
        if (DB_Create(3, nullptr, 1) != 1)
            std::abort();
    }
}

void EngineCreate(benchmark::State& state, storage::Durability durability, uint32_t n, bool bulk)
{
    for (auto _ : state) {
        EngineTable t("Fifty", FiftyFields(), durability, Folder("create"));
        {
            Bulk b(bulk);
            CreateFifty(t, n);
        }
        state.counters["records"] = n;
        state.counters["data_bytes"] = double(t.DataBytes());
    }
}
void EngineCreateBulk(benchmark::State& state)
{
    EngineCreate(state, storage::Durability::kFlushAtAccessEnd, Records(), true);
}
void EngineCreateEach(benchmark::State& state)
{
    EngineCreate(state, storage::Durability::kFlushAtAccessEnd, SyncRecords(), false);
}
void EngineCreateFullSync(benchmark::State& state)
{
    EngineCreate(state, storage::Durability::kWriteThrough, SyncRecords(), false);
}
BENCHMARK(EngineCreateBulk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(EngineCreateEach)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(EngineCreateFullSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Records 1 to n, every `step`-th, read with their lock and written back with a
// changed second key (DB_Write's release mode given).
void RewriteEvery(EngineTable& t, uint32_t n, uint32_t step, int releaseMode)
{
    for (uint32_t i = 1; i <= n; i += step) {
        t.Zero();
        t.PutU(0, i);
        if (DB_Read(1, 3, 1, 1) != 1)
            std::abort();
        t.PutText(1, NameOf(i + 1) + "w");
        if (DB_Write(releaseMode, 0, 1, 3) != 1)
            std::abort();
    }
}

// Every `step`-th record read with its lock and written back with a changed
// second key, in one held write access.
void EngineRewrite(benchmark::State& state, uint32_t step)
{
    for (auto _ : state) {
        state.PauseTiming();
        EngineTable t("Fifty", FiftyFields(), storage::Durability::kFlushAtAccessEnd, Folder("write"));
        {
            Bulk b(true);
            CreateFifty(t, Records());
        }
        state.ResumeTiming();
        {
            Bulk b(true);
            RewriteEvery(t, Records(), step, 0);
        }
        state.counters["records"] = (Records() + step - 1) / step;
    }
}
void EngineWrite(benchmark::State& state) { EngineRewrite(state, 1); }
BENCHMARK(EngineWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Deletes every tenth record in one held access: the freed blocks are listed for
// reuse, none next to another.
void DeleteEveryTenth(EngineTable& t)
{
    Bulk b(true);
    for (uint32_t i = 10; i <= Records(); i += 10) {
        t.Zero();
        t.PutU(0, i);
        if (DB_Read(1, 3, 1, 1) != 1 || DB_Delete(1) != 1)
            std::abort();
    }
}

// Single durable creates into a table of Records() records with every tenth
// deleted: each new record takes a freed block.
void EngineCreateAfterDeletesWith(benchmark::State& state, storage::Durability durability)
{
    for (auto _ : state) {
        state.PauseTiming();
        // The fill needs no write-through of its own.
        EngineTable t("Fifty", FiftyFields(), storage::Durability::kFlushAtAccessEnd, Folder("afterdel"));
        {
            Bulk b(true);
            CreateFifty(t, Records());
        }
        DeleteEveryTenth(t);
        if (durability != storage::Durability::kFlushAtAccessEnd)
            t.Reopen(durability);
        state.ResumeTiming();
        for (uint32_t i = 1; i <= SyncRecords(); ++i) {
            FillFifty(t, Records() + i);
            if (DB_Create(3, nullptr, 1) != 1)
                std::abort();
        }
        state.counters["records"] = SyncRecords();
    }
}
// A flush at the end of each write access.
void EngineCreateAfterDeletes(benchmark::State& state)
{
    EngineCreateAfterDeletesWith(state, storage::Durability::kFlushAtAccessEnd);
}
// Write-through (the default).
void EngineCreateAfterDeletesFullSync(benchmark::State& state)
{
    EngineCreateAfterDeletesWith(state, storage::Durability::kWriteThrough);
}
BENCHMARK(EngineCreateAfterDeletesFullSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(EngineCreateAfterDeletes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void EngineUpdateTenth(benchmark::State& state) { EngineRewrite(state, 10); }
BENCHMARK(EngineUpdateTenth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A table that other processes may open (local multi-user): each call takes the
// exclusive range, compares the counters on the disk and raises the change
// counter there before its first change. Per-call creates, then per-call
// updates (a locked read and a write with a changed second key) of as many
// records, under the durability given. KV_BENCH_MULTIUSER_RECORDS (2,000) sets
// the count.
uint32_t MultiUserRecords() { return Count("KV_BENCH_MULTIUSER_RECORDS", 2000); }
void EngineMultiUser(benchmark::State& state, storage::Durability durability, bool update)
{
    for (auto _ : state) {
        state.PauseTiming();
        EngineTable t("Fifty", FiftyFields(), durability, Folder("multi"), true);
        const uint32_t n = MultiUserRecords();
        if (update)
            CreateFifty(t, n);
        state.ResumeTiming();
        if (update)
            RewriteEvery(t, n, 1, 1);
        else
            CreateFifty(t, n);
        state.counters["records"] = n;
    }
}
void EngineMultiUserCreateEach(benchmark::State& state)
{
    EngineMultiUser(state, storage::Durability::kFlushAtAccessEnd, false);
}
void EngineMultiUserUpdateEach(benchmark::State& state)
{
    EngineMultiUser(state, storage::Durability::kFlushAtAccessEnd, true);
}
void EngineMultiUserCreateFullSync(benchmark::State& state)
{
    EngineMultiUser(state, storage::Durability::kWriteThrough, false);
}
void EngineMultiUserUpdateFullSync(benchmark::State& state)
{
    EngineMultiUser(state, storage::Durability::kWriteThrough, true);
}
BENCHMARK(EngineMultiUserCreateEach)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(EngineMultiUserUpdateEach)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(EngineMultiUserCreateFullSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(EngineMultiUserUpdateFullSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void EngineLfdNr(benchmark::State& state)
{
    for (auto _ : state) {
        EngineTable t("Numbered", {"Nr U HI LFDNR", "Name A 20"}, storage::Durability::kFlushAtAccessEnd,
                      Folder("lfdnr"));
        Tab(t.table()).runningNumberRange[0] = 1000;
        Bulk b(true);
        for (uint32_t i = 1; i <= LfdNrRecords(); ++i) {
            t.Zero();
            t.PutText(1, NameOf(i));
            if (DB_SetLfdNr(false, 1) != 1 || DB_Create(3, nullptr, 1) != 1)
                std::abort();
        }
        state.counters["records"] = LfdNrRecords();
    }
}
BENCHMARK(EngineLfdNr)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void EngineSpecialDelete(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const uint32_t deletes = SpecialDeletes();
        const uint32_t per = ReferringRecords();
        std::vector<std::unique_ptr<EngineTable>> tables;
        tables.push_back(std::make_unique<EngineTable>("Kunde", std::vector<std::string>{"Nr U HI", "Name A 20"},
                                                       storage::Durability::kFlushAtAccessEnd, Folder("kunde")));
        {
            Bulk kb(true);
            for (uint32_t k = 1; k <= deletes + 100; ++k) {
                tables[0]->Zero();
                tables[0]->PutU(0, k);
                if (DB_Create(3, nullptr, 1) != 1)
                    std::abort();
            }
        }
        for (int r = 0; r < 5; ++r) {
            tables.push_back(std::make_unique<EngineTable>(
                ("Ref" + std::to_string(r)).c_str(),
                std::vector<std::string>{"Nr U HI", "Kunde U SF_Kunde IMMERDEL", "Text A 20"},
                storage::Durability::kFlushAtAccessEnd, Folder("ref")));
            EngineTable& t = *tables.back();
            Bulk rb(true);
            for (uint32_t i = 1; i <= per; ++i) {
                t.Zero();
                t.PutU(0, i);
                t.PutU(1, i % (deletes + 100) + 1);
                t.PutText(2, NameOf(i));
                if (DB_Create(3, nullptr, 1) != 1)
                    std::abort();
            }
        }
        state.ResumeTiming();
        for (uint32_t k = 1; k <= deletes; ++k) {
            tables[0]->Use();
            tables[0]->Zero();
            tables[0]->PutU(0, k);
            if (DB_Read(1, 3, 1, 1) != 1)
                std::abort();
            DB_Abhaengigkeiten deps;
            deps.Sammeln(1);
            CStr1000 text;
            if (DBI_SpecialDelete(nullptr, &text, 1, 1, 2, nullptr, deps) != 1)
                std::abort();
        }
        state.PauseTiming();
        while (!tables.empty())
            tables.pop_back();  // closed in reverse order of their definition
        state.counters["deletes"] = deletes;
        state.ResumeTiming();
    }
}
BENCHMARK(EngineSpecialDelete)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// ---- SQLite's side ----
#ifdef KV_HAVE_SQLITE

class SqliteDb {
public:
    enum class Sync { kWalNormal, kWalFull, kJournalFull };
    SqliteDb(const std::string& folder, bool fullSync)
        : SqliteDb(folder, fullSync ? Sync::kJournalFull : Sync::kWalNormal)
    {
    }
    SqliteDb(const std::string& folder, Sync sync) : folder_(folder)
    {
        if (sqlite3_open((folder + "bench.db").c_str(), &db_) != SQLITE_OK)
            std::abort();
        Exec(sync == Sync::kJournalFull ? "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
             : sync == Sync::kWalFull   ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                                        : "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    }
    ~SqliteDb()
    {
        sqlite3_close(db_);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;
    void Exec(const std::string& sql)
    {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
    }
    sqlite3_stmt* Prepare(const std::string& sql)
    {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            std::abort();
        return s;
    }
    static void Step(sqlite3_stmt* s)
    {
        const int r = sqlite3_step(s);
        if (r != SQLITE_DONE && r != SQLITE_ROW)
            std::abort();
        sqlite3_reset(s);
    }

private:
    std::string folder_;
    sqlite3* db_ = nullptr;
};

void CreateFiftySqlite(SqliteDb& db)
{
    std::string sql = "CREATE TABLE t (nr INTEGER PRIMARY KEY, name TEXT, ort TEXT";
    for (int k = 3; k < 50; ++k)
        sql += ", f" + std::to_string(k) + (k % 3 == 0 ? " TEXT" : " INTEGER");
    sql += "); CREATE UNIQUE INDEX byname ON t(name, nr); CREATE INDEX byort ON t(ort);";
    db.Exec(sql);
}

// Inserts the records first .. first + n - 1.
void InsertFifty(SqliteDb& db, uint32_t n, uint32_t first = 1)
{
    std::string sql = "INSERT INTO t VALUES (?, ?, ?";
    for (int k = 3; k < 50; ++k)
        sql += ", ?";
    sql += ")";
    sqlite3_stmt* s = db.Prepare(sql);
    for (uint32_t i = first; i < first + n; ++i) {
        sqlite3_bind_int64(s, 1, i);
        const std::string name = NameOf(i), ort = OrtOf(i);
        sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, ort.c_str(), -1, SQLITE_TRANSIENT);
        for (int k = 3; k < 50; ++k) {
            if (k % 3 == 0)
                sqlite3_bind_text(s, k + 1, Prefixed('V', i % 10007 + uint32_t(k)).c_str(), -1, SQLITE_TRANSIENT);
            else if (k % 3 == 1)
                sqlite3_bind_int64(s, k + 1, int64_t(i) * k);
            else
                sqlite3_bind_int64(s, k + 1, 0);
        }
        SqliteDb::Step(s);
    }
    sqlite3_finalize(s);
}

void SqliteCreate(benchmark::State& state, SqliteDb::Sync sync, uint32_t n, bool bulk)
{
    for (auto _ : state) {
        SqliteDb db(Folder("sqlcreate"), sync);
        CreateFiftySqlite(db);
        if (bulk)
            db.Exec("BEGIN");
        InsertFifty(db, n);
        if (bulk)
            db.Exec("COMMIT");
        state.counters["records"] = n;
    }
}
void SqliteCreateBulk(benchmark::State& state) { SqliteCreate(state, SqliteDb::Sync::kWalNormal, Records(), true); }
void SqliteCreateEach(benchmark::State& state) { SqliteCreate(state, SqliteDb::Sync::kWalFull, SyncRecords(), false); }
void SqliteCreateFullSync(benchmark::State& state)
{
    SqliteCreate(state, SqliteDb::Sync::kJournalFull, SyncRecords(), false);
}
BENCHMARK(SqliteCreateBulk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(SqliteCreateEach)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(SqliteCreateFullSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The same UPDATE of every `step`-th row in one transaction.
void SqliteRewrite(benchmark::State& state, uint32_t step)
{
    for (auto _ : state) {
        state.PauseTiming();
        SqliteDb db(Folder("sqlwrite"), false);
        CreateFiftySqlite(db);
        db.Exec("BEGIN");
        InsertFifty(db, Records());
        db.Exec("COMMIT");
        sqlite3_stmt* s = db.Prepare("UPDATE t SET name = ? WHERE nr = ?");
        state.ResumeTiming();
        db.Exec("BEGIN");
        for (uint32_t i = 1; i <= Records(); i += step) {
            const std::string name = NameOf(i + 1) + "w";
            sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(s, 2, i);
            SqliteDb::Step(s);
        }
        db.Exec("COMMIT");
        sqlite3_finalize(s);
        state.counters["records"] = (Records() + step - 1) / step;
    }
}
void SqliteWrite(benchmark::State& state) { SqliteRewrite(state, 1); }
BENCHMARK(SqliteWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Single durable inserts into a table of Records() rows with every tenth
// deleted: WAL with synchronous FULL (each commit synced) beside the flush at
// the access end, a rollback journal with synchronous FULL beside write-through.
void SqliteCreateAfterDeletesWith(benchmark::State& state, SqliteDb::Sync sync)
{
    for (auto _ : state) {
        state.PauseTiming();
        SqliteDb db(Folder("sqlafterdel"), sync);
        db.Exec("PRAGMA synchronous=OFF");
        CreateFiftySqlite(db);
        db.Exec("BEGIN");
        InsertFifty(db, Records());
        db.Exec("DELETE FROM t WHERE nr % 10 = 0");
        db.Exec("COMMIT");
        db.Exec("PRAGMA synchronous=FULL");
        state.ResumeTiming();
        InsertFifty(db, SyncRecords(), Records() + 1);  // each insert its own transaction
        state.counters["records"] = SyncRecords();
    }
}
void SqliteCreateAfterDeletes(benchmark::State& state)
{
    SqliteCreateAfterDeletesWith(state, SqliteDb::Sync::kWalFull);
}
void SqliteCreateAfterDeletesFullSync(benchmark::State& state)
{
    SqliteCreateAfterDeletesWith(state, SqliteDb::Sync::kJournalFull);
}
BENCHMARK(SqliteCreateAfterDeletesFullSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(SqliteCreateAfterDeletes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void SqliteUpdateTenth(benchmark::State& state) { SqliteRewrite(state, 10); }
BENCHMARK(SqliteUpdateTenth)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void SqliteLfdNr(benchmark::State& state)
{
    for (auto _ : state) {
        SqliteDb db(Folder("sqllfdnr"), false);
        db.Exec("CREATE TABLE t (nr INTEGER PRIMARY KEY, name TEXT)");
        // The lowest free number from 1000: 1000 itself, or the first number after
        // a taken one that is free.
        sqlite3_stmt* next = db.Prepare(
            "SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM t WHERE nr = 1000) THEN 1000 ELSE "
            "(SELECT MIN(a.nr) + 1 FROM t a WHERE a.nr >= 1000 AND NOT EXISTS (SELECT 1 FROM t b WHERE b.nr = a.nr + "
            "1)) END");
        sqlite3_stmt* insert = db.Prepare("INSERT INTO t VALUES (?, ?)");
        db.Exec("BEGIN");
        for (uint32_t i = 1; i <= LfdNrRecords(); ++i) {
            if (sqlite3_step(next) != SQLITE_ROW)
                std::abort();
            const int64_t nr = sqlite3_column_int64(next, 0);
            sqlite3_reset(next);
            sqlite3_bind_int64(insert, 1, nr);
            const std::string name = NameOf(i);
            sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            SqliteDb::Step(insert);
        }
        db.Exec("COMMIT");
        sqlite3_finalize(next);
        sqlite3_finalize(insert);
        state.counters["records"] = LfdNrRecords();
    }
}
BENCHMARK(SqliteLfdNr)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void SqliteSpecialDelete(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const uint32_t deletes = SpecialDeletes();
        const uint32_t per = ReferringRecords();
        SqliteDb db(Folder("sqlspecial"), false);
        db.Exec("CREATE TABLE kunde (nr INTEGER PRIMARY KEY, name TEXT)");
        db.Exec("BEGIN");
        for (uint32_t k = 1; k <= deletes + 100; ++k)
            db.Exec("INSERT INTO kunde VALUES (" + std::to_string(k) + ", '')");
        for (int r = 0; r < 5; ++r) {
            const std::string t = "ref" + std::to_string(r);
            db.Exec("CREATE TABLE " + t + " (nr INTEGER PRIMARY KEY, kunde INTEGER, text TEXT)");
            sqlite3_stmt* s = db.Prepare("INSERT INTO " + t + " VALUES (?, ?, ?)");
            for (uint32_t i = 1; i <= per; ++i) {
                sqlite3_bind_int64(s, 1, i);
                sqlite3_bind_int64(s, 2, i % (deletes + 100) + 1);
                const std::string name = NameOf(i);
                sqlite3_bind_text(s, 3, name.c_str(), -1, SQLITE_TRANSIENT);
                SqliteDb::Step(s);
            }
            sqlite3_finalize(s);
        }
        db.Exec("COMMIT");
        std::vector<sqlite3_stmt*> del;
        for (int r = 0; r < 5; ++r)
            del.push_back(db.Prepare("DELETE FROM ref" + std::to_string(r) + " WHERE kunde = ?"));
        sqlite3_stmt* own = db.Prepare("DELETE FROM kunde WHERE nr = ?");
        state.ResumeTiming();
        for (uint32_t k = 1; k <= deletes; ++k) {
            db.Exec("BEGIN");
            for (sqlite3_stmt* s : del) {
                sqlite3_bind_int64(s, 1, k);
                SqliteDb::Step(s);
            }
            sqlite3_bind_int64(own, 1, k);
            SqliteDb::Step(own);
            db.Exec("COMMIT");
        }
        state.PauseTiming();
        for (sqlite3_stmt* s : del)
            sqlite3_finalize(s);
        sqlite3_finalize(own);
        state.counters["deletes"] = deletes;
        state.ResumeTiming();
    }
}
BENCHMARK(SqliteSpecialDelete)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

#endif

}  // namespace
