// Fuzz driver for damaged index files (tests/storage/index/index_fuzz.h): each
// input is an index file, opened, walked, searched and changed. See fuzz_driver.h
// for the program's modes; scripts/fuzz.sh builds it for libFuzzer.
#include "fuzz_driver.h"
#include "storage/index/index_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return index_fuzz::OneInput(data, size); }

namespace fuzz_driver {

std::vector<Bytes> StartInputs()
{
    index_fuzz::ScopedSession session;
    return index_fuzz::StartInputs();
}

}  // namespace fuzz_driver
