// Conversion of texts at the window-layer edge.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/text/cp1252.h"

static void BM_Cp1252ToUtf16(benchmark::State& state)
{
    // A thousand bytes that run through every byte value from 0 to 255 in turn, so the high half
    // of the code page is converted in each round as well.
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += static_cast<char>(i % 256);
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::Cp1252ToUtf16(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Cp1252ToUtf16);
