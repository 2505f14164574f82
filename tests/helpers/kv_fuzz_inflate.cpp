// Fuzz driver for the own expander against zlib (ZipUncompress and uncompressRL with
// and without it must agree); the entry and its properties are
// tests/base/compress/inflate_fuzz_entry.h, the program's modes fuzz_driver.h
// (scripts/fuzz.sh builds it for libFuzzer).
#include "base/compress/inflate_fuzz_entry.h"
#include "fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz_inflate::OneInput(data, size); }

namespace fuzz_driver {

std::vector<Bytes> StartInputs() { return fuzz_inflate::Corpus(); }

}  // namespace fuzz_driver
