// Quick search and sort keys of list rows: 100,000 rows of about 100 characters.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/strings/cstr.h"
#include "base/strings/fold.h"

namespace {

// Every benchmark here goes over all of these rows in each pass.
constexpr int kRows = 100000;

// Rows like those of a customer list, from a fixed pseudo-random sequence.
const std::vector<CStr1000>& Rows()
{
    // Built once and shared by every benchmark in this file.
    static const std::vector<CStr1000> rows = [] {
        static const char* const names[] = {"Müller", "Meyer", "Schäfer",  "Weiß",   "Öztürk", "Bauer",
                                            "Krämer", "Jäger", "Hoffmann", "Wagner", "Becker", "Schulz"};
        static const char* const towns[] = {"Straße", "Allee", "Weg", "Platz", "Gasse"};
        std::vector<CStr1000> out(kRows);
        uint32_t x = 12345;
        auto next = [&x] {
            // A linear congruential step modulo 2^32; x >> 8 drops the low bits, which repeat
            // soonest, and the fixed seed 12345 makes the rows the same on every run.
            x = x * 1103515245u + 12345u;
            return x >> 8;
        };
        for (int i = 0; i < kRows; ++i) {
            CStr1000& r = out[i];
            // Groups of name, street word, number and tab are added until the row reaches 95
            // characters, so a row ends within one group past 95.
            while (r.Length() < 95) {
                r.Append(names[next() % 12]);
                r.AppendBlank();
                r.Append(towns[next() % 5]);
                r.AppendBlank();
                r.AppendUInt(next() % 100000);
                r.AppendChar('\t');
            }
            // Rows are upper case, which is why the patterns below are upper case.
            r.MakeUpper();
        }
        return out;
    }();
    return rows;
}

void FuzzyBench(benchmark::State& state, const char* pattern, bool edits)
{
    const auto& rows = Rows();
    const int len = static_cast<int>(std::strlen(pattern));
    for (auto _ : state) {
        int hits = 0;
        for (const CStr1000& r : rows)
            hits += r.FuzzyMatch(pattern, len, edits) != 0;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// A name pattern that no name in Rows spells exactly, searched without edits and then with edits.
void BM_FuzzyMatchExact(benchmark::State& state) { FuzzyBench(state, "MAYER", false); }
void BM_FuzzyMatchEdits(benchmark::State& state) { FuzzyBench(state, "MAYER", true); }
// A pattern containing '*' and '?', matched with edits allowed.
void BM_FuzzyMatchPartsEdits(benchmark::State& state) { FuzzyBench(state, "SCHAEF*GAS?E", true); }

void BM_MakeSortKey(benchmark::State& state)
{
    const auto& rows = Rows();
    CStr2000 key;
    for (auto _ : state) {
        for (const CStr1000& r : rows) {
            // key is assigned anew for each row, since MakeSortKey changes it in place.
            key.Assign(r.GetText());
            key.MakeSortKey();
            benchmark::DoNotOptimize(key);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_MakeFoldedKey(benchmark::State& state)
{
    const auto& rows = Rows();
    CStr2000 key;
    for (auto _ : state) {
        for (const CStr1000& r : rows) {
            // Arguments 40 and 0 are the same for every row.
            MakeFoldedKey(key, r.GetText(), 40, 0);
            benchmark::DoNotOptimize(key);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

BENCHMARK(BM_FuzzyMatchExact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuzzyMatchEdits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FuzzyMatchPartsEdits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeSortKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeFoldedKey)->Unit(benchmark::kMillisecond);
