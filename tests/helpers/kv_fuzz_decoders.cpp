// Fuzz driver for the expanders (uncompressRL, ZipUncompress, LzwExpand).
//
//   kv_fuzz_decoders FILE...                 runs each file as one input
//   kv_fuzz_decoders --mutations N START      runs the corpus inputs and N fixed-start mutations
//   kv_fuzz_decoders --write-corpus DIR       writes the starting corpus, one file each
//
/* The same entry point builds as a libFuzzer target by hand (from the source root):
     clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -DKV_LIBFUZZER \
       -Isrc -Itests tests/helpers/kv_fuzz_decoders.cpp src/base/compress/compress.cpp \
       src/base/compress/zerorun.cpp src/base/compress/lzw.cpp src/base/checksum/checksum.cpp -lz -o fuzz_decoders
     mkdir corpus && build/test/tests/helpers/kv_fuzz_decoders --write-corpus corpus
     ./fuzz_decoders corpus
*/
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
    if (argc == 3 && std::string(argv[1]) == "--write-corpus") {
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
        std::fprintf(stderr, "usage: %s FILE... | --mutations N START | --write-corpus DIR\n", argv[0]);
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
