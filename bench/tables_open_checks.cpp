// The open of a table of about 100 MB (data file and main index) with and
// without the look over the index tree at open, interleaved in one program.
// Each open defines the table, opens it and closes it again.
// KV_BENCH_OPEN_MB sets the data file's size (default 100).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine_bench.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue.h"
#include "storage/indexmodule/indexmodule.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"
#include "tables/use/use.h"

namespace {

constexpr uint32_t kTextLength = 200;

uint64_t TargetBytes()
{
    const char* v = std::getenv("KV_BENCH_OPEN_MB");
    const long n = v ? std::atol(v) : 0;
    // An unset, non-numeric, zero or negative KV_BENCH_OPEN_MB gives 100; the shift turns
    // megabytes into bytes, so 100 becomes 104,857,600.
    return uint64_t(n > 0 ? n : 100) << 20;
}

std::vector<uint8_t> g_buffer;
uint32_t g_size = 0;

std::string Dir() { return enginebench::TempFolder("open_checks") + "/"; }

void Define()
{
    DB_Tabelle("OpenBench");
    DB_Feld("Nr U HI");
    DB_Feld("Name A 20");
    DB_Feld("Text A 200");
    const TabDef& t = *storage::LastDefinedTable();
    // The record length is where the last field ends, so the buffer covers every field of the
    // record.
    g_size = Feld(t.lastField).offset + Feld(t.lastField).length;
    g_buffer.assign(g_size, 0);
}

bool OpenTable()
{
    // Each open defines the table again before DB_Open, so Define runs at every open.
    Define();
    return DB_Open(g_buffer.data(), g_size, 1 << 20, 0, 0, Dir().c_str(), 1, 0, 1, 0, 0, 0, CallCodeRec(0)) ==
           tables::kOpenDone;
}

void CloseTable()
{
    // The last defined table is made current, so DB_Close closes the table opened last.
    storage::Dict().DBI_AktTabelle = uint16_t(storage::Dict().DBI_AnzahlTabellen - 1);
    DB_Close(CallCodeRec(0));
}

// The table, filled once up to the target size.
void MakeTable()
{
    // The static lambda fills the table once per process, for whichever benchmark runs first; a
    // failed open or insert aborts the program.
    static const bool done = [] {
        enginebench::SetUpEngine();
        storage::BlockFiles().durability = storage::Durability::kFlushAtAccessEnd;
        if (!OpenTable())
            std::abort();
        TabDef& tab = Tab(uint16_t(storage::Dict().DBI_AnzahlTabellen - 1));
        storage::Dict().DBI_AktTabelle = uint16_t(storage::Dict().DBI_AnzahlTabellen - 1);
        std::mt19937 random(46);
        std::vector<uint8_t> r(g_size, 0);
        const TabDef& t = *storage::LastDefinedTable();
        const uint32_t nameAt = Feld(t.firstField + 1).offset, textAt = Feld(t.firstField + 2).offset;
        // Records are added until the data file's known size reaches the target; the number field
        // takes i, starting at 1.
        for (uint32_t i = 1; tab.file.file.knownSize[0] < int64_t(TargetBytes()); ++i) {
            // Write access is taken at i = 1, 50001, … and released at i = 50000, 100000, …; the
            // release after the loop ends the last, partial batch.
            if (i % 50000 == 1 && !DB_SetWriteAccess(6, 0, false, 1))
                std::abort();
            std::memset(r.data(), 0, r.size());
            std::memcpy(r.data(), &i, 4);
            // The name comes from i * 7919 mod 1000003, e.g. i = 2 gives "Name15838".
            const std::string name = "Name" + std::to_string(i * 7919u % 1000003u);
            std::memcpy(r.data() + nameAt, name.data(), name.size());
            // Only kTextLength - 1 letters are written, so the field's last byte stays zero from
            // the memset.
            for (uint32_t k = 0; k < kTextLength - 1; ++k)
                r[textAt + k] = uint8_t('a' + random() % 26);
            if (Index_Create(tab.file, r.data(), g_size, nullptr, false, CallCodeRec(0)) != 1)
                std::abort();
            if (i % 50000 == 0)
                DB_Release(false, 1);
        }
        DB_Release(false, 1);
        CloseTable();
        return true;
    }();
    (void)done;
}

void Open(benchmark::State& state, bool check)
{
    MakeTable();
    storage::IndexTreeCheckAtOpen() = check;
    for (auto _ : state) {
        if (!OpenTable())
            std::abort();
        CloseTable();
    }
    // The check is set back to true, so a later benchmark starts with the check on.
    storage::IndexTreeCheckAtOpen() = true;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(Dir() + "OpenBench.DTA")));
}

// Interleaved rounds: without the look, then with it.
const bool registered = [] {
    // The two sides alternate over 12 rounds, so drift in the machine falls on both alike.
    for (int round = 0; round < 12; ++round) {
        const std::string r = "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(("OpenWithoutTreeCheck" + r).c_str(), [](benchmark::State& s) { Open(s, false); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("OpenWithTreeCheck" + r).c_str(), [](benchmark::State& s) { Open(s, true); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

}  // namespace
