// Converting a table to a new layout beside SQLite, interleaved in one program:
// the engine opens a version-1 file with its version-2 definition (one field
// inserted, one type changed, the version raised), which converts every record
// and rebuilds the index; SQLite does the same change the way its users do it,
// in one transaction: a new table, INSERT ... SELECT with the changed column
// cast, the old table dropped, the new one renamed and its index built. Each
// repetition starts from a fresh copy of the same file (copied outside the
// timing). Records of about 300 bytes with 30 fields; KV_BENCH_CONVERT_RECORDS
// sets the count (default 100,000).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine_bench.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/indextransaction/indextransaction.h"
#include "storage/records/recordstate.h"
#include "tables/convert/umkopieren.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/extras/extras.h"
#include "tables/open/open.h"
#include "tables/structure/anker.h"
#include "ui/boxes/message_box.h"

#ifdef KV_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

namespace fs = std::filesystem;

uint32_t RecordCount()
{
    // atol gives 0 for a missing, non-numeric or zero value, so "abc", "0" and "-5" all fall back
    // to 100,000.
    const char* v = std::getenv("KV_BENCH_CONVERT_RECORDS");
    const long n = v ? std::atol(v) : 0;
    return n > 0 ? uint32_t(n) : 100000u;
}

// Counts of each group of fields: 12 texts, 8 unsigned, 5 signed, 4 words, plus Nr, 30 fields in
// all.
constexpr int kTexts = 12, kUnsigned = 8, kSigned = 5, kWords = 4;

// Version 1: Nr U (main key), 12 texts A 20, 8 U, 5 L, 4 W: 30 fields, 304
// bytes. Version 2: Neu A 10 after Nr, the first U field now L.
void Define(int version)
{
    DB_Tabelle("ConvTab");
    DB_Strukturversion(uint16_t(version));
    DB_Feld("Nr U HI");
    // In version 2, Neu comes right after Nr, which moves every later field by 10 bytes.
    if (version == 2)
        DB_Feld("Neu A 10");
    char field[32];
    for (int k = 0; k < kTexts; ++k) {
        std::snprintf(field, sizeof field, "T%d A 20", k);
        DB_Feld(field);
    }
    for (int k = 0; k < kUnsigned; ++k) {
        // U0 changes from U to L in version 2, the one type change.
        std::snprintf(field, sizeof field, "U%d %s", k, version == 2 && k == 0 ? "L" : "U");
        DB_Feld(field);
    }
    for (int k = 0; k < kSigned; ++k) {
        std::snprintf(field, sizeof field, "L%d L", k);
        DB_Feld(field);
    }
    for (int k = 0; k < kWords; ++k) {
        std::snprintf(field, sizeof field, "W%d W", k);
        DB_Feld(field);
    }
}

uint32_t SizeOf(int version)
{
    // Version 1: 4 + 240 + 32 + 20 + 8 = 304 bytes; version 2 adds 10, 314 bytes.
    return 4 + (version == 2 ? 10 : 0) + kTexts * 20 + kUnsigned * 4 + kSigned * 4 + kWords * 2;
}

std::string TextOf(uint32_t i, int k)
{
    // For example i = 1, k = 0 gives "Text 31 Feld0"; up to 100,000 records a text is at most 19
    // characters, but with larger counts it can pass 20 and be cut where the record is filled.
    return "Text " + std::to_string(i * 31 + uint32_t(k)) + " Feld" + std::to_string(k);
}

class CountingBoxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest&) override
    {
        // Nothing is shown: each request is counted and answered with IDOK, and the count is
        // reported as the "boxes" counter.
        ++shown;
        return ui::IDOK;
    }
    int shown = 0;
};
CountingBoxes g_boxes;

class Agree : public tables::ConversionServices {
public:
    // Every question during a conversion is answered yes.
    bool Ask(const std::string&) override { return true; }
};
Agree g_agree;

std::string Root() { return enginebench::TempFolder("convert"); }

int OpenTable(std::vector<uint8_t>& buffer, const std::string& dir)
{
    // The folder gets a trailing slash; callers take tables::kOpenDone as success.
    return DB_Open(buffer.data(), uint32_t(buffer.size()), 1 << 20, 0, 0, (dir + "/").c_str(), 1, 0, 1, 0, 0, 0,
                   CallCodeRec(0));
}

void CloseTable()
{
    // DBI_AktTabelle is set to the last table's index, the table that Tab() reads in
    // EnginePristine, before DB_Close runs.
    storage::Dict().DBI_AktTabelle = uint16_t(storage::Dict().DBI_AnzahlTabellen - 1);
    DB_Close(CallCodeRec(0));
}

// The version-1 file, made once.
const std::string& EnginePristine()
{
    static const std::string dir = [] {
        enginebench::SetUpEngine();
        // These are installed before any open, so boxes and questions raised during an open or a
        // conversion go to g_boxes and g_agree.
        ui::SetMessageBoxBackend(&g_boxes);
        tables::SetConversionServices(&g_agree);
        tables::InstallStructureCheck();
        storage::BlockFiles().durability = storage::Durability::kFlushAtAccessEnd;
        const std::string d = Root() + "/engine_v1";
        fs::create_directories(d);
        std::vector<uint8_t> buffer(SizeOf(1), 0);
        Define(1);
        // Any failure aborts, since no benchmark can run without this file.
        if (OpenTable(buffer, d) != tables::kOpenDone)
            std::abort();
        TabDef& t = Tab(uint16_t(storage::Dict().DBI_AnzahlTabellen - 1));
        // One transaction writes the files once.
        if (SetWriteZugriff(t.file, nullptr, 6, 0, CallCodeRec(0)) != 1 ||
            !Index_TransaktionsAnfang(t.file, CallCodeRec(0)))
            std::abort();
        std::vector<uint8_t> r(SizeOf(1), 0);
        for (uint32_t i = 1; i <= RecordCount(); ++i) {
            std::memset(r.data(), 0, r.size());
            // Layout: Nr at 0, the texts at 4 to 243, the 13 four-byte numbers at 244 to 295, the
            // words at 296 to 303. For i = 2, U0 holds 6 and L4 (k = 12) holds 30.
            std::memcpy(r.data(), &i, 4);
            uint32_t at = 4;
            for (int k = 0; k < kTexts; ++k, at += 20) {
                const std::string s = TextOf(i, k);
                std::memcpy(r.data() + at, s.data(), std::min<size_t>(s.size(), 20));
            }
            for (int k = 0; k < kUnsigned + kSigned; ++k, at += 4) {
                const uint32_t v = i * uint32_t(k + 3);
                std::memcpy(r.data() + at, &v, 4);
            }
            for (int k = 0; k < kWords; ++k, at += 2) {
                // Words wrap at 16 bits, and SqlitePristine stores the same wrapped values.
                const uint16_t v = uint16_t(i + uint32_t(k));
                std::memcpy(r.data() + at, &v, 2);
            }
            // Any result other than 1 aborts the build.
            if (Index_Create(t.file, r.data(), uint32_t(r.size()), nullptr, false, CallCodeRec(0)) != 1)
                std::abort();
        }
        if (!Index_Transaktionsende(t.file, true, CallCodeRec(0)))
            std::abort();
        ZugriffFreigabe(CallCodeRec(0), t.file);
        CloseTable();
        return d;
    }();
    return dir;
}

void FreshCopy(const std::string& from, const std::string& to)
{
    // The target is emptied first, and only the folder's top-level entries are copied.
    fs::remove_all(to);
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from))
        fs::copy_file(e.path(), to + "/" + e.path().filename().string());
}

void EngineConvert(benchmark::State& state)
{
    const std::string pristine = EnginePristine();
    const std::string work = Root() + "/engine_work";
    std::vector<uint8_t> buffer(SizeOf(2), 0);
    for (auto _ : state) {
        // The copy and ResetConversionRun stay outside the timing.
        state.PauseTiming();
        FreshCopy(pristine, work);
        tables::ResetConversionRun();
        state.ResumeTiming();
        // Define(2) and the open with it are timed, and the open converts the records and rebuilds
        // the index; the close is timed too.
        Define(2);
        if (OpenTable(buffer, work) != tables::kOpenDone) {
            state.SkipWithError("the open failed");
            break;
        }
        CloseTable();
    }
    state.counters["records"] = RecordCount();
    state.counters["boxes"] = g_boxes.shown;
}
// Each conversion needs a fresh copy, so every repetition runs one iteration, five times over.
BENCHMARK(EngineConvert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

#ifdef KV_HAVE_SQLITE
void Exec(sqlite3* d, const std::string& sql)
{
    char* error = nullptr;
    // Any SQL error is printed and ends the program, since a half-done set-up or change would make
    // the timings meaningless.
    if (sqlite3_exec(d, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
        std::abort();
    }
}

std::string Columns(int version)
{
    // Version 2 adds neu right after nr, as the engine adds Neu after Nr.
    std::string c = "nr INTEGER";
    if (version == 2)
        c += ", neu TEXT";
    for (int k = 0; k < kTexts; ++k)
        c += ", t" + std::to_string(k) + " TEXT";
    for (int k = 0; k < kUnsigned; ++k)
        c += ", u" + std::to_string(k) + " INTEGER";
    for (int k = 0; k < kSigned; ++k)
        c += ", l" + std::to_string(k) + " INTEGER";
    for (int k = 0; k < kWords; ++k)
        c += ", w" + std::to_string(k) + " INTEGER";
    return c;
}

const std::string& SqlitePristine()
{
    static const std::string dir = [] {
        const std::string d = Root() + "/sqlite_v1";
        fs::create_directories(d);
        sqlite3* db = nullptr;
        sqlite3_open((d + "/conv.sqlite").c_str(), &db);
        // Rollback journal, and a unique index on nr in place of the engine's main key.
        Exec(db, "PRAGMA journal_mode=DELETE; CREATE TABLE t (" + Columns(1) + "); CREATE UNIQUE INDEX tnr ON t (nr);");
        Exec(db, "BEGIN");
        std::string insert = "INSERT INTO t VALUES (?";
        // 30 placeholders, one per column of version 1.
        for (int k = 1; k < 30; ++k)
            insert += ", ?";
        insert += ")";
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr);
        for (uint32_t i = 1; i <= RecordCount(); ++i) {
            int col = 1;
            sqlite3_bind_int64(st, col++, i);
            for (int k = 0; k < kTexts; ++k)
                sqlite3_bind_text(st, col++, TextOf(i, k).substr(0, 20).c_str(), -1, SQLITE_TRANSIENT);
            for (int k = 0; k < kUnsigned + kSigned; ++k)
                sqlite3_bind_int64(st, col++, int64_t(i) * (k + 3));
            for (int k = 0; k < kWords; ++k)
                sqlite3_bind_int64(st, col++, uint16_t(i + uint32_t(k)));
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        Exec(db, "COMMIT");
        sqlite3_close(db);
        return d;
    }();
    return dir;
}

void SqliteConvert(benchmark::State& state)
{
    const std::string pristine = SqlitePristine();
    const std::string work = Root() + "/sqlite_work";
    // '' fills the new column neu, and CAST(u0 AS INTEGER) stands for the changed type.
    std::string select = "nr, ''";
    for (int k = 0; k < kTexts; ++k)
        select += ", t" + std::to_string(k);
    for (int k = 0; k < kUnsigned; ++k)
        select += k == 0 ? ", CAST(u0 AS INTEGER)" : ", u" + std::to_string(k);
    for (int k = 0; k < kSigned; ++k)
        select += ", l" + std::to_string(k);
    for (int k = 0; k < kWords; ++k)
        select += ", w" + std::to_string(k);
    for (auto _ : state) {
        state.PauseTiming();
        FreshCopy(pristine, work);
        state.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open((work + "/conv.sqlite").c_str(), &db);
        // The whole change runs as one transaction in a single sqlite3_exec, which runs the
        // statements in order.
        Exec(db, "BEGIN; CREATE TABLE t2 (" + Columns(2) + "); INSERT INTO t2 SELECT " + select +
                     " FROM t; DROP TABLE t; ALTER TABLE t2 RENAME TO t; CREATE UNIQUE INDEX tnr ON t (nr); COMMIT;");
        sqlite3_close(db);
    }
    // Only the record count is reported; SQLite shows no boxes.
    state.counters["records"] = RecordCount();
}
BENCHMARK(SqliteConvert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
#endif

}  // namespace
