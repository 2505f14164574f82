// Allocation, free and resize churn of the memory manager against malloc and
// realloc, and flushing blocks to the page file and reading them back.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <sys/mman.h>
#include <sys/resource.h>
#include <utility>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/memory/pagefile.h"
#include "platform/processes/vmem.h"

namespace {

base::MemLimits BenchLimits()
{
    base::MemLimits l;
    l.reserved = 1'800'000'000;
    l.defaultFirstCommit = 400'000'000;
    return l;
}

// Both sides write the first word of every block they get, as an owner would:
// fresh memory is faulted in by the side that hands it out.
void Touch(void* p) { std::memset(p, 0x5A, 8); }

// One step of churn: free a random block and allocate a new one, or resize one.
void MemManagerChurn(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    base::ScopedMemManager mm(BenchLimits());
    CallCodeRec ctx;
    std::vector<std::unique_ptr<PtrRec>> recs(n);
    std::mt19937 rng(1);
    for (auto& r : recs) {
        r = std::make_unique<PtrRec>();
        mm->Alloc(r.get(), 16 + rng() % 512, 0, &ctx, "bench", nullptr);
        Touch(r->data);
    }
    for (auto _ : state) {
        PtrRec* r = recs[rng() % n].get();
        if (rng() % 2) {
            MemFree(r, ctx);
            mm->Alloc(r, 16 + rng() % 512, 0, &ctx, "bench", nullptr);
        } else {
            mm->Alloc(r, 16 + rng() % 1024, 0, &ctx, nullptr, nullptr);
        }
        Touch(r->data);
        benchmark::DoNotOptimize(r->data);
    }
    for (auto& r : recs)
        MemFree(r.get(), ctx);
}

void MallocChurn(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(n);
    std::mt19937 rng(1);
    for (auto& b : blocks) {
        b = std::malloc(16 + rng() % 512);
        Touch(b);
    }
    for (auto _ : state) {
        const size_t k = rng() % n;
        const bool replace = rng() % 2 != 0;
        void* p = blocks[k];
        if (replace) {
            std::free(p);
            p = std::malloc(16 + rng() % 512);
        } else {
            p = std::realloc(p, 16 + rng() % 1024);
        }
        blocks[k] = p;
        Touch(p);
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
    }
    for (void* b : blocks)
        std::free(b);
}

// Side by side, interleaved: run with --benchmark_repetitions and compare the
// medians of each pair.
BENCHMARK(MallocChurn)->Arg(10'000);
BENCHMARK(MemManagerChurn)->Arg(10'000);
BENCHMARK(MallocChurn)->Arg(100'000);
BENCHMARK(MemManagerChurn)->Arg(100'000);

// A mix of block sizes from 16 bytes to 64 KiB, spread evenly over the powers of
// two (as many blocks of 16-31 bytes as of 32-63 KiB), at 10,000 and 100,000
// blocks: one step frees a block and allocates one of a new size, or resizes one
// to a new size. Both sides draw the same sizes in the same order.
//
// Each run does a fixed number of steps after the same set-up, so both sides do
// the same work: twice as many steps as blocks (a short run, in which much of the
// memory is written for the first time) and twenty times as many (a long run).
// Counters: page faults per step of the running thread, and the megabytes of
// arena written for the first time during the steps (the memory manager).
// For rounds in separate processes and the spread, see bench/memmanager_rounds.sh;
// in one process: --benchmark_repetitions=N --benchmark_enable_random_interleaving=true.
uint32_t MixedSize(std::mt19937& rng)
{
    const uint32_t power = 4 + rng() % 12;  // 16 B .. 32 KiB
    return (1u << power) + rng() % (1u << power);
}

base::MemLimits MixLimits()
{
    base::MemLimits l;
    l.reserved = 3'500'000'000;
    l.defaultFirstCommit = 1'000'000'000;
    return l;
}

bool EnvOn(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v == '1';
}

void SetHooksFromEnvironment();

uint64_t ThreadFaults()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return static_cast<uint64_t>(u.ru_minflt + u.ru_majflt);
}

void CountFaults(benchmark::State& state, uint64_t before)
{
    state.counters["faults/step"] =
        benchmark::Counter(static_cast<double>(ThreadFaults() - before) / static_cast<double>(state.iterations()));
}

void MemManagerMix(benchmark::State& state)
{
    SetHooksFromEnvironment();
    const size_t n = static_cast<size_t>(state.range(0));
    base::ScopedMemManager mm(MixLimits());
    CallCodeRec ctx;
    std::vector<std::unique_ptr<PtrRec>> recs(n);
    std::mt19937 rng(7);
    for (auto& r : recs) {
        r = std::make_unique<PtrRec>();
        mm->Alloc(r.get(), MixedSize(rng), 0, &ctx, "bench", nullptr);
        Touch(r->data);
    }
    const uint64_t faults = ThreadFaults();
    const uint64_t written = mm->ZeroMark();
    for (auto _ : state) {
        PtrRec* r = recs[rng() % n].get();
        const bool replace = rng() % 2 != 0;
        const uint32_t size = MixedSize(rng);
        if (replace) {
            MemFree(r, ctx);
            mm->Alloc(r, size, 0, &ctx, "bench", nullptr);
        } else {
            mm->Alloc(r, size, 0, &ctx, nullptr, nullptr);
        }
        Touch(r->data);
        benchmark::DoNotOptimize(r->data);
    }
    CountFaults(state, faults);
    state.counters["fresh MB"] = static_cast<double>(mm->ZeroMark() - written) / 1e6;
    for (auto& r : recs)
        MemFree(r.get(), ctx);
}

void MallocMix(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<void*> blocks(n);
    std::mt19937 rng(7);
    for (auto& b : blocks) {
        b = std::malloc(MixedSize(rng));
        Touch(b);
    }
    const uint64_t faults = ThreadFaults();
    for (auto _ : state) {
        const size_t k = rng() % n;
        const bool replace = rng() % 2 != 0;
        const uint32_t size = MixedSize(rng);
        void* p = blocks[k];
        if (replace) {
            std::free(p);
            p = std::malloc(size);
        } else {
            p = std::realloc(p, size);
        }
        blocks[k] = p;
        Touch(p);
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
    }
    CountFaults(state, faults);
    for (void* b : blocks)
        std::free(b);
}

// Registered as pairs, malloc first: blocks, then steps (a fixed count).
const bool g_mixRegistered = [] {
    const std::pair<int64_t, int64_t> runs[] = {
        {10'000, 20'000}, {10'000, 200'000}, {100'000, 200'000}, {100'000, 2'000'000}};
    for (const auto& [blocks, steps] : runs) {
        benchmark::RegisterBenchmark("MallocMix", MallocMix)->Args({blocks, steps})->Iterations(steps);
        benchmark::RegisterBenchmark("MemManagerMix", MemManagerMix)->Args({blocks, steps})->Iterations(steps);
    }
    return true;
}();

// KV_BENCH_SMALL_PAGES=1: the arena gets no large pages, as on a host without
// them (each first write of a 4 KiB page is a fault), and its pages are backed
// ahead as the platform does on such a host; KV_BENCH_NO_PREFAULT=1 as well: not
// backed ahead (the figure before). Set by the first run (the
// platform's hooks are set up with the program's statics).
void SetHooksFromEnvironment()
{
    static const bool set = [] {
        platform::VmemHooks h;
        if (EnvOn("KV_BENCH_NO_PREFAULT"))
            h.prefault = [](void*, size_t) { return false; };
        if (EnvOn("KV_BENCH_SMALL_PAGES")) {
            h.reserve = [](size_t size) {
                void* p = platform::DefaultVmemHooks().reserve(size);
                if (p)
                    madvise(p, size, MADV_NOHUGEPAGE);
                return p;
            };
            // The platform backs ahead only where the host gives no large pages;
            // here the arena has none although the host would.
            if (!EnvOn("KV_BENCH_NO_PREFAULT"))
                h.prefault = [](void* at, size_t size) {
                    const auto a = (reinterpret_cast<uintptr_t>(at) + 4095) & ~uintptr_t{4095};
                    const auto e = (reinterpret_cast<uintptr_t>(at) + size) & ~uintptr_t{4095};
                    return e > a && madvise(reinterpret_cast<void*>(a), e - a, MADV_POPULATE_WRITE) == 0;
                };
        }
        platform::SetVmemHooks(h);
        return true;
    }();
    (void)set;
}

// Before the first benchmark, KV_BENCH_PREWARM_MB megabytes are written once and
// given back, so that both sides get memory the machine has handed out before
// (on a virtual machine the host backs a guest's page on its first use, which
// otherwise falls on whichever side comes first).
const bool g_prewarmed = [] {
    const char* mb = std::getenv("KV_BENCH_PREWARM_MB");
    const size_t n = mb ? static_cast<size_t>(std::strtoull(mb, nullptr, 10)) << 20 : 0;
    if (n == 0)
        return false;
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    madvise(p, n, MADV_HUGEPAGE);
    std::memset(p, 1, n);
    munmap(p, n);
    return true;
}();

// The first zeroed work buffer of a process (3.5 MB in a fresh arena) against
// calloc of the same size; both write the first word, as an owner would.
void FirstZeroedBuffer(benchmark::State& state)
{
    constexpr uint32_t kSize = 3'500'000;
    CallCodeRec ctx;
    for (auto _ : state) {
        state.PauseTiming();
        auto mm = std::make_unique<base::ScopedMemManager>(BenchLimits());
        (*mm)->InitArena(ctx);
        PtrRec rec;
        state.ResumeTiming();
        (*mm)->AllocZeroed(&rec, kSize, 0, &ctx, "bench", nullptr);
        Touch(rec.data);
        benchmark::DoNotOptimize(rec.data);
        state.PauseTiming();
        MemFree(&rec, ctx);
        mm.reset();
        state.ResumeTiming();
    }
}

void CallocBuffer(benchmark::State& state)
{
    constexpr size_t kSize = 3'500'000;
    for (auto _ : state) {
        void* p = std::calloc(1, kSize);
        Touch(p);
        benchmark::DoNotOptimize(p);
        state.PauseTiming();
        std::free(p);
        state.ResumeTiming();
    }
}
BENCHMARK(CallocBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(FirstZeroedBuffer)->Unit(benchmark::kMicrosecond);

// Flushes one block of the given size and reads it back through a use guard.
void FlushAndReadBack(benchmark::State& state)
{
    const uint32_t size = static_cast<uint32_t>(state.range(0)) << 20;
    base::ScopedMemManager mm(BenchLimits());
    const std::string folder = std::filesystem::temp_directory_path().string() + "/";
    mm->SetPageFileFolder(folder.c_str());
    CallCodeRec ctx;
    PtrRec rec;
    mm->Alloc(&rec, size, 2, &ctx, "bench", nullptr);
    std::memset(rec.data, 0x5A, size);
    for (auto _ : state) {
        if (!mm->FlushMemory(&rec, 0, 0, 0)) {
            state.SkipWithError("flush failed");
            break;
        }
        CPtrRecUseObj use;
        if (!use.Use(&rec, false, false, ctx)) {
            state.SkipWithError("read-back failed");
            break;
        }
        benchmark::DoNotOptimize(rec.data[size - 1]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size * 2);
    MemFree(&rec, ctx);
}
BENCHMARK(FlushAndReadBack)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
