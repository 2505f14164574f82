// Fuzz driver for the expanders (uncompressRL, ZipUncompress, LzwExpand).
//
//   kv_fuzz_decoders FILE...                 runs each file as one input
//   kv_fuzz_decoders --mutations N START      runs the starting inputs and N fixed-start mutations
//   kv_fuzz_decoders --write-inputs DIR       writes the starting inputs, one file each
//
// scripts/fuzz.sh builds the same entry point as a libFuzzer target (with
// -DKV_LIBFUZZER, so without this main) and runs it from those inputs.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "base/compress/compress_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz_decoders::OneInput(data, size); }

#ifndef KV_LIBFUZZER
int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--mutations") {
        int count = 0;
        uint32_t start = 0;
        const std::string n = argv[2], s = argv[3];
        if (std::from_chars(n.data(), n.data() + n.size(), count).ec != std::errc() ||
            std::from_chars(s.data(), s.data() + s.size(), start).ec != std::errc())
            return 2;
        fuzz_decoders::RunMutations(start, count);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--write-inputs") {
        int i = 0;
        for (const auto& start : fuzz_decoders::Corpus()) {
            const std::string name = std::string(argv[2]) + "/start" + std::to_string(i++);
            std::ofstream f(name, std::ios::binary);
            f.write(reinterpret_cast<const char*>(start.data()), std::streamsize(start.size()));
            if (!f)
                return 1;
        }
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE... | --mutations N START | --write-inputs DIR\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        if (!f)
            return 1;
        const std::vector<uint8_t> in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(in.data(), in.size());
    }
    return 0;
}
#endif
