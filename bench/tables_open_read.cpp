// Opening a table and reading its first record beside reading the table's files
// whole with read(), interleaved in one program, at 100,000 and 1,000,000
// records (and at 10,000, where the read is short for a helper thread to pay).
// The table has records of about 250 bytes (a number as the main key,
// a name with a second index, a place and a text of words), as a user's tables
// have; the open defines the table, opens data file and both index files (with
// their checks), reads the first record by the main index and closes the table
// again. The plain side opens each of the table's files, reads it whole into a
// buffer (one for all, touched before the rounds) and closes it. Both read the
// files once before their rounds and so find them in the page cache; the engine
// opens the table once before its rounds, as the plain side touches its buffer.
// The engine's memory is asked for with large pages (2 MiB) where the system
// gives them on request; a buffer of malloc has small ones, and at 1,000,000
// records (215 MB) the plain side then spends much of its time on the pages
// rather than on the copy. The plain side runs both ways: PlainRead with small
// pages, as a program that reads into malloc'd memory does, PlainReadLargePages
// with the engine's. EngineOpenOneThread is the open with its look over the
// chain made on the reading thread alone (no helper thread beside the read),
// EngineOpenHelperAlways with the helper at every open whatever the load;
// EngineOpenFirstRead takes the helper where the machine has a processor free
// at the open, as a user's open does.
// KV_BENCH_OPEN_DIR keeps the tables across runs (one program at a time).
//   ./build/rel/bench/bench_tables_open_read --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine_bench.h"
#include "storage/blockfile/hostio.h"
#include "storage/blockfile/state.h"
#include "storage/dictionary/catalogue.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/open/open.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"
#include "word_table.h"

namespace {

std::vector<uint8_t> g_buffer;
enginebench::WordLayout g_layout;

// KV_BENCH_OPEN_DIR keeps the tables in a folder of the caller's across runs.
std::string Dir(uint32_t records)
{
    const char* keep = std::getenv("KV_BENCH_OPEN_DIR");
    const std::string d =
        (keep ? std::string(keep) : enginebench::TempFolder("open_read")) + "/r" + std::to_string(records) + "/";
    std::filesystem::create_directories(d);
    return d;
}

void Define()
{
    g_layout = enginebench::DefineWordTable("OpenRead", "Name A 20 SI_ByName_1");
    g_buffer.assign(g_layout.size, 0);
}

bool OpenTable(uint32_t records)
{
    Define();
    return DB_Open(g_buffer.data(), g_layout.size, 1 << 20, 0, 0, Dir(records).c_str(), 1, 0, 1, 0, 0, 0,
                   CallCodeRec(0)) == tables::kOpenDone;
}

void CloseTable()
{
    storage::Dict().DBI_AktTabelle = uint16_t(storage::Dict().DBI_AnzahlTabellen - 1);
    DB_Close(CallCodeRec(0));
}

// The table of `records` records, made once per program (write access held over
// batches of 50,000 records).
void MakeTable(uint32_t records)
{
    static std::vector<uint32_t> made;
    for (uint32_t m : made)
        if (m == records)
            return;
    made.push_back(records);
    enginebench::SetUpEngine();
    if (std::getenv("KV_BENCH_OPEN_DIR") && std::filesystem::exists(Dir(records) + "OpenRead.DTA"))
        return;
    storage::BlockFiles().durability = storage::Durability::kFlushAtAccessEnd;
    if (!OpenTable(records))
        std::abort();
    storage::Dict().DBI_AktTabelle = uint16_t(storage::Dict().DBI_AnzahlTabellen - 1);
    enginebench::FillWordTable(g_layout, records);
    CloseTable();
}

uint64_t FolderBytes(uint32_t records)
{
    uint64_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(Dir(records)))
        if (e.is_regular_file())
            n += e.file_size();
    return n;
}

// The table's files and the largest one's size.
std::vector<std::string> TableFiles(uint32_t records, size_t& largest)
{
    std::vector<std::string> files;
    largest = 0;
    for (const auto& e : std::filesystem::directory_iterator(Dir(records)))
        if (e.is_regular_file()) {
            files.push_back(e.path().string());
            largest = std::max<size_t>(largest, e.file_size());
        }
    return files;
}

// A buffer of `n` bytes, touched, with large pages asked for or not.
class Buffer {
public:
    Buffer(size_t n, bool largePages) : n_(n)
    {
        p_ = static_cast<char*>(mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (p_ == MAP_FAILED)
            std::abort();
        if (largePages)
            madvise(p_, n, MADV_HUGEPAGE);
        std::memset(p_, 1, n);
    }
    ~Buffer() { munmap(p_, n_); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    char* data() { return p_; }
    size_t size() const { return n_; }

private:
    char* p_;
    size_t n_;
};

// Reads each file whole into `buf` with read().
void ReadAll(const std::vector<std::string>& files, Buffer& buf)
{
    for (const std::string& f : files) {
        const int fd = ::open(f.c_str(), O_RDONLY);
        if (fd < 0)
            std::abort();
        size_t done = 0;
        for (;;) {
            const ssize_t r = ::read(fd, buf.data() + done, buf.size() - done);
            if (r <= 0)
                break;
            done += size_t(r);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buf.data());
    }
}

// Both sides read the files once before their rounds, so that whichever runs
// first finds them in the page cache as the other does.
void WarmFiles(uint32_t records)
{
    size_t largest = 0;
    const std::vector<std::string> files = TableFiles(records, largest);
    Buffer buf(largest + 1, false);
    ReadAll(files, buf);
}

void EngineOpenFirstReadWith(benchmark::State& state, bool lookWhileReading,
                             storage::FollowOnHelper helper = storage::FollowOnHelper::kAuto)
{
    storage::SetChainLookWhileReading(lookWhileReading);
    storage::SetFollowOnHelper(helper);
    const uint32_t records = uint32_t(state.range(0));
    MakeTable(records);
    WarmFiles(records);
    uint32_t first = 0;
    auto openReadClose = [&] {
        if (!OpenTable(records))
            std::abort();
        storage::Dict().DBI_AktTabelle = uint16_t(storage::Dict().DBI_AnzahlTabellen - 1);
        DB_FirstByCode(1);
        if (DB_Get(0, 0, 1) != 1)
            std::abort();
        std::memcpy(&first, g_buffer.data() + g_layout.nr, 4);
        CloseTable();
    };
    // One open before the rounds: the memory it takes has been touched once, as
    // the plain side's buffer has.
    openReadClose();
    for (auto _ : state)
        openReadClose();
    if (first != 1)
        state.SkipWithError("the first record is not number 1");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FolderBytes(records)));
    storage::SetChainLookWhileReading(true);
    storage::SetFollowOnHelper(storage::FollowOnHelper::kAuto);
}

// The open as it is, with the look made on the reading thread alone, and with
// the chain looked over after the read as before.
void EngineOpenFirstRead(benchmark::State& state) { EngineOpenFirstReadWith(state, true); }
void EngineOpenOneThread(benchmark::State& state)
{
    EngineOpenFirstReadWith(state, true, storage::FollowOnHelper::kNever);
}
void EngineOpenHelperAlways(benchmark::State& state)
{
    EngineOpenFirstReadWith(state, true, storage::FollowOnHelper::kAlways);
}
void EngineOpenLookAfterRead(benchmark::State& state) { EngineOpenFirstReadWith(state, false); }

void PlainReadInto(benchmark::State& state, bool largePages)
{
    const uint32_t records = uint32_t(state.range(0));
    MakeTable(records);
    WarmFiles(records);
    size_t largest = 0;
    const std::vector<std::string> files = TableFiles(records, largest);
    // One buffer for every file, touched before the rounds: the plain side pays
    // for no fresh memory.
    Buffer buf(largest + 1, largePages);
    for (auto _ : state)
        ReadAll(files, buf);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FolderBytes(records)));
}

void PlainRead(benchmark::State& state) { PlainReadInto(state, false); }
void PlainReadLargePages(benchmark::State& state) { PlainReadInto(state, true); }

const bool registered = [] {
    const std::pair<const char*, void (*)(benchmark::State&)> sides[] = {
        {"PlainRead", PlainRead},
        {"PlainReadLargePages", PlainReadLargePages},
        {"EngineOpenFirstRead", EngineOpenFirstRead},
        {"EngineOpenOneThread", EngineOpenOneThread},
        {"EngineOpenHelperAlways", EngineOpenHelperAlways},
        {"EngineOpenLookAfterRead", EngineOpenLookAfterRead},
    };
    for (uint32_t n : {10'000u, 100'000u, 1'000'000u})
        for (const auto& [name, side] : sides)
            benchmark::RegisterBenchmark(name, side)->Arg(n)->Unit(benchmark::kMillisecond)->UseRealTime();
    return true;
}();

}  // namespace
