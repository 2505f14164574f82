// Formatting one million field values of mixed types, as a record list does.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "base/format/date.h"
#include "base/format/fieldformat.h"
#include "base/format/money.h"

namespace {

// One sample value: its type letter and the width, decimals and shown parameters passed to
// FormatFieldValue, with up to 16 raw bytes in data, of which length are used.
struct Field {
    uint8_t type;
    int16_t w;
    uint16_t decimals;
    uint16_t shown;
    uint16_t length;
    uint8_t data[16];
};

std::vector<Field> MakeFields()
{
    std::vector<Field> fields;
    // Copies n bytes of v into data, so n must not exceed 16; the name array is exactly 16 bytes
    // and fills it.
    auto add = [&fields](uint8_t type, int16_t w, uint16_t decimals, uint16_t shown, const void* v, uint16_t n) {
        Field f{type, w, decimals, shown, n, {}};
        std::memcpy(f.data, v, n);
        fields.push_back(f);
    };
    const PackedDate date(5, 3, 2024);
    const int32_t cents = 123456, milli = 12500, fixed = 12345;
    const int16_t small = -42;
    const double x = 2.3456;
    const PackedTime time(13, 5, 9);
    Money48 money;
    money.Set(1234567);
    const char name[16] = "Meier & Sohn";
    add('A', 0, 0, 0, name, sizeof name);
    add('D', 0, 0, 0, &date, 4);
    add('G', -12, 0, 0, &cents, 4);
    add('I', -6, 0, 0, &small, 2);
    add('N', 0, 0, 1, &milli, 4);
    add('L', 0, 2, 2, &fixed, 4);
    add('O', 10, 2, 0, &x, 8);
    add('X', -14, 0, 0, &money, 6);
    add('Z', 0, 0, 0, &time, 3);
    // Reuses the bytes of cents, so the same value is also formatted under another type letter.
    add('U', 0, 0, 0, &cents, 4);
    return fields;
}

void BM_FormatOneMillionFieldValues(benchmark::State& state)
{
    const std::vector<Field> fields = MakeFields();
    for (auto _ : state) {
        size_t total = 0;
        CStr200 out;
        for (int i = 0; i < 1000000; ++i) {
            // Cycles through the ten fields; for example i = 13 picks fields[3], the 'I' field.
            const Field& f = fields[static_cast<size_t>(i) % fields.size()];
            // out is reused for every value, so clearing it first makes Length count only this
            // value.
            out.Clear();
            FormatFieldValue(out, f.data, f.length, f.type, f.w, f.decimals, f.shown, 0);
            total += static_cast<size_t>(out.Length());
        }
        // Summing the lengths and passing the total here keeps the formatting from being optimised
        // away.
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_FormatOneMillionFieldValues)->Unit(benchmark::kMillisecond);

void BM_ParseDates(benchmark::State& state)
{
    // Fixes today's date so texts without a full date, such as "3.4", parse the same on every run;
    // the override is cleared again after the loop.
    base::SetTodayOverride(PackedDate(15, 10, 2025));
    const char* texts[] = {"24.12.2024", "3.4", "5 MAI 2024", "241224", "03 2024"};
    PackedDate d;
    size_t i = 0;
    for (auto _ : state) {
        PackedDate::Parse(texts[i++ % 5], d, 1);
        benchmark::DoNotOptimize(d);
    }
    base::SetTodayOverride(PackedDate());
}
BENCHMARK(BM_ParseDates);

}  // namespace
