// Defining a table from definition strings, and building the keys of an index
// over many records, each beside the same work done by SQLite (an in-memory
// database): CREATE TABLE with its indexes, and CREATE INDEX over the same rows.
// The two sides run interleaved in one program; compare the pairs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/memory/stringpool.h"
#include "platform/byteorder.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/lookup.h"
#include "storage/keybuild/keybuild.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"

#ifdef KV_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

// Reserves 512 MiB (512 << 20 bytes) with a first commit of 64 MiB; each engine benchmark below
// holds these limits in a ScopedMemManager for its whole run.
base::MemLimits BenchLimits()
{
    base::MemLimits l;
    l.reserved = 512u << 20;
    l.defaultFirstCommit = 64u << 20;
    return l;
}

// A table of the size of the language table: eleven fields, two indexes.
void DefineTable()
{
    DB_Tabelle("KorvSRes.IDA", "Sprachressourcen", nullptr, nullptr, 1, 1);
    DB_Feld("LfdNr U -6 HI LFDNR SI_SILang_2");
    DB_Feld("IDBezeich S 40 VL_40 IA IN SI_SILang_1");
    DB_Feld("Land W VL_6");
    DB_Feld("Status Y VLNOCOMP PROP_NICHT_ÜBERSETZT!|Übersetzt|Leer|Belegt|ÜBERARBEITUNG_ERFORDERLICH! VL");
    DB_Feld("Datum D");
    DB_Feld("Zeit Z");
    DB_Feld("Benutzer A 20 VL_12 IN SI_SIBenutzer");
    DB_Feld("L^Text M 200", 1);
    DB_Feld("L^Text M 200", 2);
    DB_Feld("PWSpeichern B");
    DB_Feld("Kommentar S 80");
}

// Each iteration defines the table and then releases the last table entry, so the catalogue does
// not grow across iterations. Resetting before and after keeps other benchmarks' tables out, and
// the string buffers are freed at the end.
void DefineTables(benchmark::State& state)
{
    base::ScopedMemManager mm(BenchLimits());
    storage::ResetCatalogue();
    for (auto _ : state) {
        DefineTable();
        storage::ReleaseLastTableEntry();
    }
    storage::ResetCatalogue();
    DBI_StringBufferFreeAll();
}
BENCHMARK(DefineTables);

#ifdef KV_HAVE_SQLITE
void SqliteCreateTables(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    const char* create =
        "CREATE TABLE KorvSRes (LfdNr INTEGER, IDBezeich TEXT COLLATE NOCASE, Land INTEGER, Status INTEGER, "
        "Datum INTEGER, Zeit INTEGER, Benutzer TEXT COLLATE NOCASE, L1Text TEXT, L2Text TEXT, PWSpeichern INTEGER, "
        "Kommentar TEXT);"
        "CREATE UNIQUE INDEX KorvSResMain ON KorvSRes (LfdNr);"
        "CREATE INDEX SILang ON KorvSRes (IDBezeich, LfdNr);"
        "CREATE INDEX SIBenutzer ON KorvSRes (Benutzer);";
    // The in-memory database stays open across iterations; dropping the table each time means
    // every CREATE starts with no table of that name.
    for (auto _ : state) {
        sqlite3_exec(db, create, nullptr, nullptr, nullptr);
        sqlite3_exec(db, "DROP TABLE KorvSRes;", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
}
BENCHMARK(SqliteCreateTables);
#endif

// Records of the index "SILang": a 40-character name with umlauts, folded, and
// a running number.
struct Rows {
    std::vector<std::string> names;
    std::vector<uint32_t> numbers;
};

// The fixed seed 7 gives both sides the same rows. Each name takes three draws: two words and a
// number in 0..999, such as "Kunde Platz 42". Running numbers start at 10, so row 0 gets 10.
Rows MakeRows(size_t n)
{
    static const char* const kWords[] = {"Müller", "Straße", "Öffnungszeit", "Übersetzung", "Kunde",
                                         "Ärger",  "Platz",  "stellplatz",   "Wohnmobil",   "Zelt"};
    std::mt19937 r(7);
    Rows rows;
    for (size_t i = 0; i < n; ++i) {
        rows.names.push_back(std::string(kWords[r() % 10]) + " " + kWords[r() % 10] + " " + std::to_string(r() % 1000));
        rows.numbers.push_back(static_cast<uint32_t>(i + 10));
    }
    return rows;
}

// Keys built for every record and sorted: an index built from scratch.
void BuildAndSortKeys(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const Rows rows = MakeRows(n);
    base::ScopedMemManager mm(BenchLimits());
    storage::ResetCatalogue();
    DefineTable();
    const TabDef& t = Tab(0);
    const IndexDef& x = t.indexes[DB_SucheIndex(0, "SILang")];
    // The record ends where the last field ends: its offset plus its length.
    const uint32_t recordSize = Feld(t.lastField).offset + Feld(t.lastField).length;
    std::vector<uint8_t> record(recordSize);
    const uint32_t nameOffset = Feld(t.firstField + 1).offset;
    // Each slot holds the key followed by 4 bytes of the row's position. With n = 100,000, the
    // buffer is 100,000 × (keyLength + 4) bytes.
    const size_t stride = x.keyLength + 4u;
    std::vector<uint8_t> keys(n * stride);
    // Keeps table 0 and index SILang as the context for every DB_BaueIndexSchluessel call in the
    // loop.
    storage::ScopedKeyBuildContext ctx(0, DB_SucheIndex(0, "SILang"));
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            // The running number goes little-endian into the record's first 4 bytes.
            platform::StoreLE32(record.data(), rows.numbers[i]);
            const std::string& name = rows.names[i];
            // The name field is a length byte followed by the name's bytes.
            record[nameOffset] = static_cast<uint8_t>(name.size());
            std::memcpy(record.data() + nameOffset + 1, name.data(), name.size());
            uint8_t* key = keys.data() + i * stride;
            DB_BaueIndexSchluessel(record.data(), key);
            // Stores the row's position after the key, so a sorted key can lead back to its row.
            platform::StoreLE32(key + x.keyLength, static_cast<uint32_t>(i));
        }
        std::vector<const uint8_t*> order(n);
        for (size_t i = 0; i < n; ++i)
            order[i] = keys.data() + i * stride;
        // Only the keyLength key bytes are compared, so the stored position does not break ties.
        // std::sort is not stable, and rows with equal keys may end in any order.
        std::sort(order.begin(), order.end(),
                  [&](const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, x.keyLength) < 0; });
        benchmark::DoNotOptimize(order.data());
    }
    // Counts one item per row per iteration, so the items rate compares directly with
    // SqliteCreateIndex.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
    storage::ResetCatalogue();
    DBI_StringBufferFreeAll();
}
BENCHMARK(BuildAndSortKeys)->Arg(100'000);

#ifdef KV_HAVE_SQLITE
// The same rows in an in-memory table; CREATE INDEX on (name NOCASE, number).
void SqliteCreateIndex(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    const Rows rows = MakeRows(n);
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    // Filling the table happens once, outside the timed loop, inside one transaction.
    sqlite3_exec(db, "CREATE TABLE t (name TEXT, nr INTEGER); BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr);
    for (size_t i = 0; i < n; ++i) {
        // SQLITE_STATIC points at the strings in rows, which live until the function returns.
        sqlite3_bind_text(insert, 1, rows.names[i].data(), static_cast<int>(rows.names[i].size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 2, rows.numbers[i]);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    for (auto _ : state) {
        sqlite3_exec(db, "CREATE INDEX i ON t (name COLLATE NOCASE, nr);", nullptr, nullptr, nullptr);
        // Only CREATE INDEX is timed; the DROP that readies the next iteration is paused out.
        state.PauseTiming();
        sqlite3_exec(db, "DROP INDEX i;", nullptr, nullptr, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
    sqlite3_close(db);
}
BENCHMARK(SqliteCreateIndex)->Arg(100'000);
#endif

}  // namespace
