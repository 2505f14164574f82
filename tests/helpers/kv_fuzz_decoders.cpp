// Fuzz driver for the expanders (uncompressRL, ZipUncompress, LzwExpand); the
// entry and its properties are tests/base/compress/compress_fuzz_entry.h, the
// program's modes fuzz_driver.h (scripts/fuzz.sh builds it for libFuzzer).
#include "base/compress/compress_fuzz_entry.h"
#include "fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz_decoders::OneInput(data, size); }

namespace fuzz_driver {

std::vector<Bytes> StartInputs() { return fuzz_decoders::Corpus(); }

}  // namespace fuzz_driver
