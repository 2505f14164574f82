// The plain-program side of a fuzz driver (tests/helpers/kv_fuzz_*.cpp). A driver
// defines LLVMFuzzerTestOneInput (which aborts on a broken property, so that the
// sanitizers and libFuzzer see a crash) and its starting inputs; this header
// gives it a main:
//
//   DRIVER FILE...                  runs each file as one input
//   DRIVER --mutations N START      runs the starting inputs, then N mutations of
//                                   them from the random start START
//   DRIVER --write-inputs DIR       writes the starting inputs, one file each
//
// scripts/fuzz.sh builds the same source with -DKV_LIBFUZZER as a libFuzzer
// target (no main of ours); started with KV_FUZZ_WRITE_INPUTS=DIR in its
// environment, that target writes its starting inputs there and ends.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#define KV_DRIVER_CHECK(cond) ((cond) ? (void)0 : ::fuzz_driver::CheckFailed(#cond, __FILE__, __LINE__))

namespace fuzz_driver {

using Bytes = std::vector<uint8_t>;

// Defined by the driver.
std::vector<Bytes> StartInputs();

// A broken property: named on standard error with the driver's file and line,
// then an abort, which the sanitizers and libFuzzer take for a crash.
[[noreturn]] inline void CheckFailed(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

// One random change: flipped bits, bytes set to edge values, bytes inserted,
// removed or copied from elsewhere in the input.
inline void Mutate(Bytes& in, std::mt19937& random)
{
    static const uint8_t edges[] = {0x00, 0x01, 0x09, 0x0D, 0x1F, 0x20, 0x3F, 0x7F, 0x80, 0xFE, 0xFF};
    const size_t n = in.size();
    switch (random() % 6) {
        case 0:
            if (n)
                in[random() % n] ^= uint8_t(1u << (random() % 8));
            break;
        case 1:
            if (n)
                in[random() % n] = edges[random() % sizeof edges];
            break;
        case 2:
            in.insert(in.begin() + long(n ? random() % (n + 1) : 0), 1 + random() % 8, uint8_t(random()));
            break;
        case 3:
            if (n) {
                const size_t at = random() % n;
                in.erase(in.begin() + long(at), in.begin() + long(std::min(n, at + 1 + random() % 16)));
            }
            break;
        case 4:
            if (n > 1) {
                const size_t from = random() % n, to = random() % n,
                             len = std::min<size_t>(1 + random() % 32, n - from);
                const Bytes piece(in.begin() + long(from), in.begin() + long(from + len));
                in.insert(in.begin() + long(to), piece.begin(), piece.end());
            }
            break;
        default:
            if (n)
                in.resize(random() % n);
            break;
    }
}

// Writes the starting inputs into the folder, one file each; 0, or 1 on failure.
inline int WriteInputs(const std::string& dir)
{
    int i = 0;
    for (const Bytes& b : StartInputs()) {
        std::ofstream f(dir + "/start" + std::to_string(i++), std::ios::binary);
        f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        if (!f)
            return 1;
    }
    return 0;
}

inline int Main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 4 && mode == "--mutations") {
        uint64_t count = 0;
        uint32_t start = 0;
        const std::string n = argv[2], s = argv[3];
        if (std::from_chars(n.data(), n.data() + n.size(), count).ec != std::errc() ||
            std::from_chars(s.data(), s.data() + s.size(), start).ec != std::errc())
            return 2;
        const std::vector<Bytes> inputs = StartInputs();
        for (const Bytes& b : inputs)
            LLVMFuzzerTestOneInput(b.data(), b.size());
        std::mt19937 random(start);
        for (uint64_t i = 0; i < count && !inputs.empty(); ++i) {
            Bytes in = inputs[random() % inputs.size()];
            for (int k = 1 + int(random() % 4); k > 0; --k)
                Mutate(in, random);
            LLVMFuzzerTestOneInput(in.data(), in.size());
        }
        return 0;
    }
    if (argc == 3 && mode == "--write-inputs")
        return WriteInputs(argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE... | --mutations N START | --write-inputs DIR\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        if (!f)
            return 1;
        const Bytes in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(in.data(), in.size());
    }
    return 0;
}

}  // namespace fuzz_driver

#ifdef KV_LIBFUZZER
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* dir = std::getenv("KV_FUZZ_WRITE_INPUTS"); dir && *dir)
        std::exit(fuzz_driver::WriteInputs(dir));
    return 0;
}
#else
int main(int argc, char** argv) { return fuzz_driver::Main(argc, argv); }
#endif
