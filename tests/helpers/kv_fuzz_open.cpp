// Fuzz driver for opening data files: each input is a whole data file, opened as
// the engine opens a table (BDatei::Init, Init2 with the chain check forced),
// every record read, one written and one deleted, the table closed. A refusal,
// also a fatal end of the open, is a correct answer; a crash or an access outside
// the image or the file (AddressSanitizer) is a finding. Each input is opened
// first without the forced check, with the chain looked over while the read
// brings the file in (in pieces of a size the input picks), once on the reading
// thread and once on a helper thread beside the read, and once after the read:
// an open that differs in its result, its file or its record-number table is a
// finding too.
//
// The starting inputs are a sound file written by the engine, an old-layout
// file, two files left by writes cut short and two with a record's number
// damaged. See fuzz_driver.h for the program's modes; scripts/fuzz.sh builds it for
// libFuzzer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/memory/stringpool.h"
#include "base/startup/startup.h"
#include "fuzz_driver.h"
#include "platform/clock.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/batelement.h"
#include "storage/blockfile/bdatei.h"
#include "storage/blockfile/hostio.h"
#include "storage/blockfile/state.h"
#include "storage/open/open.h"
#include "storage/records/access.h"
#include "storage/records/damaged_files.h"
#include "storage/records/recordio.h"
#include "storage/records/recordstate.h"
#include "support/exit_trap.h"
#include "support/pinned_clock.h"

namespace {

CallCodeRec Ctx() { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(22999)); }

// The engine's environment, made once: a memory manager, the work buffers, a
// process end that returns to the driver instead of ending it, and the wall
// clock pinned (a fresh file's header holds the time of its creation, and the
// opens of one input compare the files they leave).
const std::string& Folder()
{
    static const std::string folder = [] {
        // Kept to the end of the process: the framework's global buffers are freed
        // through it after every static object of this program.
        new base::ScopedMemManager(base::MemLimits());
        AllocDBIBuffers();
        platform::SetSystemHooks(kvtest::PinWallClock(kvtest::TrapExit()));
        char t[] = "/tmp/kv_fuzz_openXXXXXX";
        const char* d = mkdtemp(t);
        return std::string(d ? d : "/tmp");
    }();
    return folder;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

// What an open without the forced check gave: its result, the record-number
// table and the file's bytes after the close.
std::string OpenedAs(const std::string& bytes, uint32_t piece, bool helper)
{
    const std::string path = Folder() + "/LOOK.DTA";
    WriteFile(path, bytes);
    std::filesystem::remove(path + ".TMP");
    storage::ScratchFiles scratch;
    storage::SetChainLookWhileReading(piece != 0, piece);
    storage::SetFollowOnHelper(helper ? storage::FollowOnHelper::kAlways : storage::FollowOnHelper::kNever);
    auto t = std::make_unique<BDatei>();
    std::string out;
    try {
        storage::BDateiInitArgs args;
        args.path = path.c_str();
        args.growthReserve = 4096;
        uint8_t answer = 0;
        bool reorganise = false, converted = false;
        int init2 = -1;
        if (t->Init(args, answer, Ctx()))
            init2 = t->Init2(reorganise, converted, true, Ctx());
        // The record-number table stays in proportion to the file, whatever
        // numbers its blocks claim.
        KV_DRIVER_CHECK(uint64_t(t->batCapacity) <=
                        storage::RecordNumbersHeldBy(*t, bytes.size()) + bytes.size() / 16 + 2000);
        out = std::to_string(init2) + " " + std::to_string(reorganise) + " " + std::to_string(t->letzterSatz) + " " +
              std::to_string(t->file.knownSize[0]) + ":";
        if (init2 != storage::kInit2Failed && init2 != -1 && t->bat)
            out.append(reinterpret_cast<const char*>(t->bat), size_t(t->m_BATAnzNew) * sizeof(BATElement));
    } catch (const kvtest::ExitCalled&) {
        out = "ended";
    }
    FileSub_Schliesse(*t, Ctx());
    DBI_StringBufferFreeAll();
    Records().reorganise = 0;
    storage::ResetBlockFileGlobals();
    storage::SetChainLookWhileReading(true);
    storage::SetFollowOnHelper(storage::FollowOnHelper::kAuto);
    std::ifstream f(path, std::ios::binary);
    out.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return out;
}

// Opens, reads, writes, deletes and closes; 1 when the file opened.
int OneInput(const uint8_t* data, size_t size)
{
    {
        const std::string bytes(reinterpret_cast<const char*>(data), size);
        const uint32_t piece = 1 + uint32_t(size % 509);
        const std::string after = OpenedAs(bytes, 0, false);
        if (after != OpenedAs(bytes, piece, false)) {
            std::fprintf(stderr, "the open differs with the chain looked over in pieces of %u\n", piece);
            std::abort();
        }
        if (after != OpenedAs(bytes, piece, true)) {
            std::fprintf(stderr, "the open differs with the chain looked over on a helper in pieces of %u\n", piece);
            std::abort();
        }
    }
    const std::string path = Folder() + "/FUZZ.DTA";
    WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
    std::filesystem::remove(path + ".TMP");
    // Each input is a scratch file: neither written through nor flushed.
    storage::ScratchFiles scratch;
    auto t = std::make_unique<BDatei>();
    int opened = 0;
    try {
        Records().reorganise = 1;
        storage::BDateiInitArgs args;
        args.path = path.c_str();
        args.growthReserve = 4096;
        uint8_t answer = 0;
        bool reorganise = false, converted = false;
        if (t->Init(args, answer, Ctx()) && t->Init2(reorganise, converted, true, Ctx()) != storage::kInit2Failed) {
            opened = 1;
            FileSub_ZugriffEndeNachOeffnen(*t, Ctx());
            std::vector<uint8_t> buf(300'000);
            // Every record number of a small table, and of a table whose blocks
            // claim numbers in the millions the first 4,000 and the last ones
            // (reading tens of millions of empty numbers tests nothing more).
            const uint32_t count = t->m_BATAnzNew;
            const uint32_t head = std::min<uint32_t>(count + 2, 4000);
            const uint32_t tail = count + 2 > head ? std::max(head + 1, count - 2) : head + 1;
            for (uint32_t n = 1; n <= count + 2; n = n == head ? tail : n + 1) {
                uint32_t length = 0;
                bool isNew = false;
                FileSub_LeseBlock(*t, buf.data(), n, uint32_t(buf.size()), 0, length, isNew, nullptr, Ctx());
            }
            std::vector<uint8_t> rec(300, uint8_t(size));
            uint32_t n = 0;
            FileSub_SchreibeBlock(*t, rec.data(), n, uint32_t(rec.size()), 3, Ctx());
            if (count)
                Loesche_Block(*t, 10 + uint32_t(size) % count, 3, Ctx());
        }
    } catch (const kvtest::ExitCalled&) {
        // A fatal end of the open is a refusal.
    }
    FileSub_Schliesse(*t, Ctx());
    DBI_StringBufferFreeAll();
    Records().reorganise = 0;
    storage::ResetBlockFileGlobals();
    return opened;
}

// The starting inputs: a sound file written by the engine, an old-layout file,
// two files left by writes cut short and two with a record's number damaged.
std::vector<std::string> StartingInputs()
{
    const std::string path = Folder() + "/SOUND.DTA";
    std::filesystem::remove(path);
    {
        storage::ScratchFiles scratch;
        auto t = std::make_unique<BDatei>();
        storage::BDateiInitArgs args;
        args.path = path.c_str();
        args.growthReserve = 4096;
        uint8_t answer = 0;
        bool reorganise = false, converted = false;
        if (t->Init(args, answer, Ctx()) && t->Init2(reorganise, converted, true, Ctx()) != storage::kInit2Failed) {
            FileSub_ZugriffEndeNachOeffnen(*t, Ctx());
            std::mt19937 rng(5);
            for (uint32_t i = 0; i < 30; ++i) {
                std::vector<uint8_t> d(1 + rng() % 900, 0);
                for (size_t k = 0; k < d.size(); k += 1 + rng() % 5)
                    d[k] = uint8_t(i % 3 == 0 ? rng() : 'a' + rng() % 26);
                uint32_t n = 0;
                FileSub_SchreibeBlock(*t, d.data(), n, uint32_t(d.size()), 3, Ctx());
            }
            for (uint32_t n : {12u, 15u, 16u, 30u})
                Loesche_Block(*t, n, 3, Ctx());
        }
        FileSub_Schliesse(*t, Ctx());
    }
    std::ifstream f(path, std::ios::binary);
    std::string sound((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> text(120, 'x'), zeros(600, 0), mixed(90, 7);
    zeros[100] = 1;
    const std::string old = rectest::OldFile({{10, text}, {11, zeros, true}, {12, mixed}, {13, text, true}}, 3);
    // What writes cut short by a crash leave: a block header in the middle
    // with a new number over its old check byte, and a fresh file's header cut
    // after its creation time.
    std::string cutHeader = sound;
    const std::vector<uint32_t> blocks = rectest::ChainOffsets(sound);
    if (blocks.size() > 5) {
        Block b = rectest::HeaderOf(sound, blocks[5]);
        b.SetTextNr(b.TextNr() + 40);
        std::memcpy(cutHeader.data() + blocks[5], b.bytes, 8);
    }
    // A record's number with a bit flipped far beyond what the file could
    // have given out (a table of 64 million entries), its check byte right;
    // and the same in a file whose chain needs mending first (a back link
    // wrong), as a file found by the fuzzer had it.
    std::string farNumber = sound, farNumberAndChain = sound;
    if (blocks.size() > 8) {
        Block b = rectest::HeaderOf(sound, blocks[7]);
        b.SetTextNr(b.TextNr() | 0x4000000);
        b.SetCRC();
        std::memcpy(farNumber.data() + blocks[7], b.bytes, 16);
        farNumberAndChain = farNumber;
        Block c = rectest::HeaderOf(sound, blocks[3]);
        c.SetKettZ(c.KettZ() + 16);
        c.SetCRC();
        std::memcpy(farNumberAndChain.data() + blocks[3], c.bytes, 16);
    }
    std::string cutFresh(42, '\0');
    const uint8_t created[] = {0xE8, 0x07, 6, 15, 0, 10, 30, 5};  // 2024-06-15, 10:30:05
    std::memcpy(cutFresh.data() + 32, created, sizeof created);
    return {sound, old, cutHeader, cutFresh, farNumber, farNumberAndChain};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OneInput(data, size);
    return 0;
}

namespace fuzz_driver {

std::vector<Bytes> StartInputs()
{
    std::vector<Bytes> out;
    for (const std::string& s : StartingInputs())
        out.emplace_back(s.begin(), s.end());
    return out;
}

}  // namespace fuzz_driver
