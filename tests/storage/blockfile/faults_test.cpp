// A failed write at each write of an allocation or a free, injected through the
// platform layer's file fault switch: the step is taken back, the file and its
// image stay sound, and nothing reported written is lost.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/messages/errortext.h"
#include "platform/files/filefault.h"
#include "storage/blockfile/fixture.h"
#include "ui/boxes/message_box.h"

namespace bftest {
namespace {

using Records = std::map<uint32_t, std::vector<uint8_t>>;

struct Scenario {
    const char* name;
    // Builds the starting file; returns the records it holds.
    std::function<void(DataFile&, Records&)> setUp;
    // The step under test: its record number, its new contents (empty: a delete).
    uint32_t number;
    std::vector<uint8_t> contents;
};

void Put(DataFile& f, Records& r, uint32_t n, std::vector<uint8_t> data)
{
    uint32_t m = n;
    ASSERT_EQ(f.Write(m, data), 1);
    r[m] = std::move(data);
}

void Del(DataFile& f, Records& r, uint32_t n)
{
    ASSERT_TRUE(f.Delete(n));
    r.erase(n);
}

std::vector<Scenario> Scenarios()
{
    auto base = [](DataFile& f, Records& r) {
        for (uint32_t n = 10; n < 16; ++n)
            Put(f, r, n, Random(16 + n, n));
    };
    return {
        {"a new record splits a free block",
         [&](DataFile& f, Records& r) {
             base(f, r);
             Put(f, r, 16, Random(400, 16));
             Put(f, r, 17, Random(16, 17));
             Del(f, r, 16);
         },
         0, Random(30, 99)},
        {"a new record takes a free block whole",
         [&](DataFile& f, Records& r) {
             base(f, r);
             Del(f, r, 12);
         },
         0, Random(28, 98)},
        {"a new record is appended", base, 0, ZeroRich(900, 97)},
        {"a delete merges with both neighbours",
         [&](DataFile& f, Records& r) {
             base(f, r);
             Del(f, r, 11);
             Del(f, r, 13);
         },
         12,
         {}},
        {"a delete of the last block cuts the file",
         [&](DataFile& f, Records& r) {
             base(f, r);
             Del(f, r, 14);
         },
         15,
         {}},
        {"a grown record moves to a new place", base, 11, Text(3000, 96)},
        {"a grown record moves into a free block",
         [&](DataFile& f, Records& r) {
             base(f, r);
             Put(f, r, 16, Random(500, 16));
             Put(f, r, 17, Random(16, 17));
             Del(f, r, 16);
         },
         12, Random(200, 95)},
    };
}

struct FaultKind {
    const char* name;
    platform::FileOp op;
    platform::FaultAction action;
};

constexpr FaultKind kFaults[] = {
    {"failed write", platform::FileOp::kWrite, platform::FaultAction::kFail},
    {"torn write", platform::FileOp::kWrite, platform::FaultAction::kTornFail},
    {"failed cut", platform::FileOp::kTruncate, platform::FaultAction::kFail},
};

class BlockFileFaults : public BlockFileTest {};

TEST_F(BlockFileFaults, AFailedWriteAtEachStepLeavesASoundFileAndLosesNothing)
{
    boxes_.SetUnexpectedAnswer(ui::IDOK);
    for (const Scenario& sc : Scenarios()) {
        for (const FaultKind& fk : kFaults) {
            uint32_t k = 1;
            for (;; ++k) {
                SCOPED_TRACE(std::string(sc.name) + ", " + fk.name + " " + std::to_string(k));
                DataFile f;
                Records records;
                ASSERT_TRUE(f.Create(Path("FAULT.DTA")));
                sc.setUp(f, records);
                ASSERT_EQ(CheckBlockFile(f), "");

                platform::FileFault fault;
                fault.op = fk.op;
                fault.nth = k;
                fault.action = fk.action;
                bool done;
                uint32_t n = sc.number;
                uint32_t hits;
                {
                    platform::ScopedFileFault scoped(fault);
                    done = sc.contents.empty() ? f.Delete(n) : f.Write(n, sc.contents) == 1;
                    hits = platform::FileFaultHits();
                }
                ASSERT_EQ(CheckBlockFile(f, true, false), "");
                // What the disk holds, opened afresh, is sound. Every record keeps
                // what it had; the step's own record holds its new contents when the
                // step reported success, and its old or its new ones when the step
                // failed after the record was already in place (the header write).
                ASSERT_TRUE(f.Reopen());
                ASSERT_EQ(CheckBlockFile(f, true, false), "");
                const uint32_t target = sc.number ? sc.number : f.t->m_BATAnzNew;
                for (const auto& [m, data] : records) {
                    std::vector<uint8_t> got;
                    const bool present = f.Read(m, got);
                    if (m != sc.number) {
                        ASSERT_TRUE(present) << "record " << m;
                        EXPECT_EQ(got, data) << "record " << m;
                    } else if (sc.contents.empty()) {
                        EXPECT_EQ(present, !done) << "deleted record " << m;
                        if (present) {
                            EXPECT_EQ(got, data);
                        }
                    } else {
                        ASSERT_TRUE(present) << "record " << m;
                        EXPECT_TRUE(got == sc.contents || (!done && got == data)) << "record " << m;
                    }
                }
                if (sc.number == 0 && !records.count(target)) {
                    std::vector<uint8_t> got;
                    const bool present = f.Read(target, got);
                    if (done) {
                        EXPECT_TRUE(present && got == sc.contents) << "the new record " << target;
                    } else if (present) {
                        EXPECT_EQ(got, sc.contents) << "a failed new record left other bytes";
                    }
                }
                boxes_.backend().Clear();
                base::ResetInternalErrorCount();
                if (hits == 0)
                    break;  // the step ran past its last write
            }
            // Every step writes: the fault met at least one of its writes.
            if (fk.op == platform::FileOp::kWrite) {
                EXPECT_GE(k, 2u) << sc.name;
            }
        }
    }
}

}  // namespace
}  // namespace bftest
