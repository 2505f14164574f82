// Fuzz driver for damaged index files (tests/storage/index/index_fuzz.h).
//
//   kv_fuzz_index FILE...                 runs each file as one input
//   kv_fuzz_index --mutations N START      runs the start inputs and N fixed-start mutations
//   kv_fuzz_index --write-inputs DIR       writes the start inputs, one file each
//
/* The same entry point builds as a libFuzzer target by hand: build the storage
   library and its layers with clang and -fsanitize=fuzzer-no-link,address,undefined
   (as tests/printing/fuzz_build.sh does for the image readers), then
     clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -DKV_LIBFUZZER -Isrc -Itests \
       tests/helpers/kv_fuzz_index.cpp build/fuzz/src/libkv_storage.a build/fuzz/src/libkv_base.a \
       build/fuzz/src/libkv_ui.a build/fuzz/src/libkv_platform.a $(pkg-config --libs Qt6Widgets zlib) -o fuzz_index
     mkdir inputs && build/test/tests/helpers/kv_fuzz_index --write-inputs inputs
     ./fuzz_index inputs
*/
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "storage/index/index_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return index_fuzz::OneInput(data, size); }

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
        index_fuzz::RunMutations(start, count);
        return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--write-inputs") {
        int i = 0;
        for (const auto& start : index_fuzz::StartInputs()) {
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
