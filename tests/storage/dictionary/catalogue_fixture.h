// A clean table catalogue for each test, on a memory-manager arena of its own
// (the names live in the string pool), with scripted message boxes (a box that
// no test expects fails the test) and a watch on internal test messages.
//
// At the end of every test the fixture checks every index that the test defined:
// its stored key length equals the sum of its part lengths, and the key builder
// writes exactly that many bytes (each byte of the key, none behind it).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/memory/memmanager_fixture.h"
#include "base/memory/stringpool.h"
#include "platform/clock.h"
#include "storage/dictionary/catalogue.h"
#include "storage/keybuild/keybuild.h"
#include "support/exit_trap.h"
#include "support/scripted_boxes.h"
#include "support/testmessages.h"

namespace dicttest {

// Thrown by the exit hook that ScopedExitThrows installs.
using kvtest::ExitCalled;
// While it lives, ending the process throws ExitCalled instead.
using ScopedExitThrows = kvtest::ScopedExitTrap;

// The record length of a table: the last field's offset plus its length.
inline uint32_t RecordLength(const TabDef& t)
{
    if (storage::FieldsOf(t) == 0)
        return 0;
    const FeldDef& last = Feld(t.lastField);
    return last.offset + last.length;
}

// Problems of the indexes of every defined table: stored key length against the
// sum of the part lengths, and bytes written by the key builder. Empty when none.
inline std::vector<std::string> CheckAllIndexKeys()
{
    std::vector<std::string> problems;
    std::mt19937 random(4711);
    const storage::DictionaryState& d = storage::Dict();
    for (uint16_t nr = 0; d.tables && nr < d.DBI_AnzahlTabellen; ++nr) {
        if (!storage::IsDefinedTable(nr))
            continue;
        const TabDef& t = Tab(nr);
        std::vector<uint8_t> record(RecordLength(t) + 1);
        for (uint8_t& b : record)
            b = static_cast<uint8_t>(random());
        for (uint8_t i = 0; i < t.indexCount; ++i) {
            const IndexDef& x = t.indexes[i];
            const std::string where = "table " + std::to_string(nr) + " index " + std::to_string(i);
            const uint32_t sum = storage::IndexKeyLength(x, d.fields, d.fieldCount);
            if (x.keyLength != sum)
                problems.push_back(where + ": stored " + std::to_string(x.keyLength) + ", parts " +
                                   std::to_string(sum));
            uint8_t a[300], b[300];
            std::memset(a, 0xCC, sizeof a);
            std::memset(b, 0x33, sizeof b);
            storage::ScopedKeyBuildContext ctx(nr, i);
            DB_BaueIndexSchluessel(record.data(), a);
            DB_BaueIndexSchluessel(record.data(), b);
            for (uint32_t k = 0; k < sizeof a; ++k) {
                const bool written = a[k] == b[k];
                if (written != (k < x.keyLength)) {
                    problems.push_back(where + ": byte " + std::to_string(k) +
                                       (written ? " written behind the key" : " of the key not written"));
                    break;
                }
            }
        }
    }
    return problems;
}

// A clean catalogue with small arrays (tests that define many tables one after
// the other stay fast); the limits' own tests set the sizes they need.
inline void ResetSmallCatalogue()
{
    storage::ResetCatalogue();
    DBI_TabZahl = 16;
    DBI_FeldZahl = 4000;
}

class CatalogueFixture : public memtest::MemFixture {
protected:
    CatalogueFixture() : MemFixture(memtest::GrowingArena(64 << 20, 4 << 20, 1 << 20))
    {
        ResetSmallCatalogue();
        storage::SetKeyBuildContext(storage::KeyBuildContext{});
    }
    ~CatalogueFixture() override
    {
        EXPECT_EQ(CheckAllIndexKeys(), std::vector<std::string>{});
        storage::ResetCatalogue();
        storage::SetKeyBuildContext(storage::KeyBuildContext{});
        DBI_StringBufferFreeAll();
    }

    ScriptedBoxes boxes_;
    kvtest::TestMessageWatch watch_;
};

}  // namespace dicttest
