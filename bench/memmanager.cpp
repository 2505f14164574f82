// Allocation, free and resize churn of the memory manager against malloc and
// realloc, and flushing blocks to the page file and reading them back.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/memory/pagefile.h"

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

void MemManagerMix(benchmark::State& state)
{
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
    for (void* b : blocks)
        std::free(b);
}

BENCHMARK(MallocMix)->Arg(10'000);
BENCHMARK(MemManagerMix)->Arg(10'000);
BENCHMARK(MallocMix)->Arg(100'000);
BENCHMARK(MemManagerMix)->Arg(100'000);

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
