// The file fault of a child program of the tests: the fault that a test hands to
// a program it starts, in the environment variable KV_FILE_FAULT, in the text
// form of platform::ParseFileFault (e.g. "write:3:stop", "rename:1:fail:5:1:*.ini").
//
// The platform layer reads no setting for its faults; the test suites, the helper
// programs of the tests and the launcher the tests' kill and fault runs start
// carry tests/support/children/filefault_setting.cpp, which takes the variable
// before main. The shipped programs do not.
#pragma once

namespace kvtest {

inline constexpr const char* kFileFaultVariable = "KV_FILE_FAULT";

// Sets the fault the variable names; false when it is missing or malformed (a
// malformed text sets nothing).
bool TakeFileFaultFromEnvironment();

}  // namespace kvtest
