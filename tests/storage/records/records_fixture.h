// Test support of the record layer: tables opened the way the engine opens them
// (BDatei::Init, Init2, the end of the open's access), error texts that show their
// inserts for the numbers of the record layer, a fake server log, and a process
// end that throws instead of ending the test program.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "storage/blockfile/fixture.h"
#include "support/exit_trap.h"
#include "support/serverlog.h"

namespace rectest {

using bftest::Ctx;
using bftest::DataFile;
using bftest::ErrorPrefix;
using bftest::ErrorText;

// Thrown by the installed exit hook.
using ProcessEnd = kvtest::ExitCalled;

class RecordsTest : public bftest::BlockFileTest {
protected:
    RecordsTest();
    ~RecordsTest() override;

    // Opens (or with `create`, creates) a table through Init and Init2 and ends the
    // open's access. False when either refuses.
    bool OpenTable(DataFile& f, const std::string& hostPath, bool create = false, bool multiUser = false);
    void CloseTable(DataFile& f);

    // Record operations of the engine with mode 3 (no lock).
    int Write(DataFile& f, uint32_t& n, const std::vector<uint8_t>& data, int mode = 3);
    // The record's bytes, or empty with the code in *code.
    std::vector<uint8_t> Read(DataFile& f, uint32_t n, int* code = nullptr, bool* isNew = nullptr);

    // The offset of record n's block (0 when none).
    static uint32_t OffsetOf(DataFile& f, uint32_t n);

    kvtest::FakeServerLog log_;
};

}  // namespace rectest
