// Loading the texts at start-up: the language table of 10,000 texts read into the
// text pool (open, read every record, close), beside SQLite reading the same
// 10,000 rows (open, one ordered query, every text copied into a pool with an index
// by number, close); and the launcher's load of the same table through a private
// copy whose index files are made at its open.
//
// Run interleaved and repeated on a Release build, e.g.
//   bench_language_load --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/language/language.h"
#include "engine_bench.h"
#include "tables/language/languagesource.h"
#include "tables/language/languagetable.h"

#ifdef KV_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

constexpr int kTexts = 10000;

std::string TextOf(int n)
{
    return "Meldung " + std::to_string(n) + ": Der Datensatz konnte nicht gespeichert werden (%1).";
}

const std::string& Folder()
{
    static const std::string folder = [] {
        enginebench::SetUpEngine();
        const std::string f = enginebench::TempFolder("language") + "/";
        std::vector<tables::LanguageSourceEntry> entries;
        for (int n = 10; n < 10 + kTexts; ++n)
            entries.push_back({static_cast<uint32_t>(n), TextOf(n), 0});
        if (!tables::BuildLanguageTable(f.c_str(), entries))
            std::abort();
        return f;
    }();
    return folder;
}

void LanguageTableLoad(benchmark::State& state)
{
    const std::string& folder = Folder();
    for (auto _ : state) {
        base::LanguageLoadResult r;
        if (!tables::LoadLanguageTable(3000, nullptr, nullptr, folder.c_str(), &r) || r.records != kTexts)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(GetLanguageText(5000));
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(LanguageTableLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// The launcher's load: the table copied into a folder of its own, opened there
// (its index files made from the records), read and removed again.
void LanguageTablePrivateCopyLoad(benchmark::State& state)
{
    const std::string& folder = Folder();
    for (auto _ : state) {
        base::LanguageLoadResult r;
        if (!tables::LoadLanguageTable(3000, nullptr, nullptr, folder.c_str(), &r,
                                       tables::LanguageTableUse::kPrivateCopy) ||
            r.records != kTexts)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(GetLanguageText(5000));
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(LanguageTablePrivateCopyLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KV_HAVE_SQLITE
const std::string& SqlitePath()
{
    static const std::string path = [] {
        const std::string p = enginebench::TempFolder("language") + "/texts.db";
        sqlite3* d = nullptr;
        sqlite3_open(p.c_str(), &d);
        sqlite3_exec(d, "CREATE TABLE texts (nr INTEGER PRIMARY KEY, text TEXT)", nullptr, nullptr, nullptr);
        sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(d, "INSERT INTO texts VALUES (?, ?)", -1, &st, nullptr);
        for (int n = 10; n < 10 + kTexts; ++n) {
            const std::string t = TextOf(n);
            sqlite3_bind_int(st, 1, n);
            sqlite3_bind_text(st, 2, t.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_exec(d, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(d);
        return p;
    }();
    return path;
}

void SqliteLoad(benchmark::State& state)
{
    const std::string& path = SqlitePath();
    std::vector<int32_t> index(base::kLanguageTextCount);
    std::vector<char> pool;
    for (auto _ : state) {
        sqlite3* d = nullptr;
        sqlite3_open_v2(path.c_str(), &d, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(d, "SELECT nr, text FROM texts ORDER BY nr", -1, &st, nullptr);
        pool.assign(1, 0);
        std::fill(index.begin(), index.end(), 0);
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const int n = sqlite3_column_int(st, 0);
            const char* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            if (n >= 0 && n < base::kLanguageTextCount) {
                index[n] = static_cast<int32_t>(pool.size());
                pool.insert(pool.end(), t, t + sqlite3_column_bytes(st, 1));
                pool.push_back(0);
            }
            ++rows;
        }
        sqlite3_finalize(st);
        sqlite3_close(d);
        if (rows != kTexts)
            state.SkipWithError("query failed");
        benchmark::DoNotOptimize(pool.data());
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}
BENCHMARK(SqliteLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
