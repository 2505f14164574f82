// Linked into the test suites, the helper programs and the tests' launcher only
// (not into the test support library, which the shipped programs never link
// either way): the fault of KV_FILE_FAULT is set before main, so that it counts
// from the first file operation on.
#include "support/filefault_setting.h"

#include <cstdlib>

#include "platform/files/filefault.h"

namespace kvtest {

bool TakeFileFaultFromEnvironment()
{
    const char* text = std::getenv(kFileFaultVariable);
    platform::FileFault fault;
    if (!text || !platform::ParseFileFault(text, fault))
        return false;
    platform::SetFileFault(fault);
    return true;
}

namespace {
[[maybe_unused]] const bool g_taken = TakeFileFaultFromEnvironment();
}  // namespace

}  // namespace kvtest
