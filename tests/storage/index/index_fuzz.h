// Fuzz driver of damaged index files: an input is a whole index file. It is
// opened the way the open of an index opens it, walked forward and backward,
// searched, positioned by ordinal, changed by insertions and removals, and its
// header written. Shared by the in-process fuzz test (fuzz_test.cpp) and the
// standalone driver (tests/helpers/kv_fuzz_index.cpp), which also builds as a
// libFuzzer target.
//
// Properties checked on every input; a broken one aborts (the sanitizers and
// libFuzzer see a crash):
//   - no read or write outside a buffer, no leak (the sanitizers);
//   - every walk ends within the number of entries the file can hold;
//   - a start input (a sound file) stays sound: nothing is reported damaged.
// A fatal end of the engine (an image that cannot be had) counts as a refusal.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/memory/stringpool.h"
#include "base/messages/errortext.h"
#include "base/startup/globals.h"
#include "base/startup/startup.h"
#include "platform/clock.h"
#include "platform/files/file.h"
#include "platform/settings.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/state.h"
#include "storage/index/change.h"
#include "storage/index/indexfile.h"
#include "storage/index/search.h"
#include "support/engine_session.h"
#include "support/exit_trap.h"
#include "ui/boxes/message_box.h"

namespace index_fuzz {

using Bytes = std::vector<uint8_t>;

[[noreturn]] inline void Fail(const char* what, int line)
{
    std::fprintf(stderr, "index fuzz check failed: %s (line %d)\n", what, line);
    std::abort();
}
#define KV_INDEX_FUZZ_CHECK(cond) ((cond) ? (void)0 : ::index_fuzz::Fail(#cond, __LINE__))

inline constexpr size_t kMaxInput = 4u << 20;

// What the runs met: inputs opened, inputs whose index ended marked damaged
// (rebuilt at the next open), fatal ends.
struct Stats {
    uint64_t runs = 0, opened = 0, damaged = 0, fatal = 0;
};
inline Stats& TheStats()
{
    static Stats s;
    return s;
}

using kvtest::ExitCalled;

// The boxes of the engine are counted, not shown.
class CountingBoxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest&) override
    {
        ++count;
        return ui::IDOK;
    }
    uint64_t count = 0;
};

// What a run needs once per process: a memory manager of its own, the work
// buffers and string pool, counted boxes, a fatal end that throws, scratch
// durability and a folder for the file.
class Session {
public:
    Session()
    {
        base::MemLimits l;
        l.reserved = l.defaultFirstCommit = l.minSize = 256u << 20;
        l.reserveStep = l.commitStep = 4096;
        mm_ = std::make_unique<CMemManager>(l);
        previousMm_ = base::SetMemManagerForTests(mm_.get());
        previousBoxes_ = ui::SetMessageBoxBackend(&boxes);
        kvtest::StartEngineSession();
        // The inputs are scratch files: neither written through nor flushed
        // (the end of the session makes the durability fresh again).
        storage::BlockFiles().durability = storage::Durability::kScratch;
        platform::SetSystemHooks(kvtest::TrapExit());
        dir = (std::filesystem::temp_directory_path() / ("kv_index_fuzz_" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(dir);
        name = DBI_StringBufferAdd("FUZZ", CallCodeRec());
        mm_->SetPageFileFolder((dir + "/").c_str());
    }
    ~Session()
    {
        platform::ResetSystemHooks();
        ui::SetMessageBoxBackend(previousBoxes_);
        kvtest::EndEngineSession();
        base::SetMemManagerForTests(previousMm_);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string File() const { return dir + "/FUZZ.IDX"; }

    CountingBoxes boxes;
    std::string dir;
    uint32_t name = 0;

private:
    std::unique_ptr<CMemManager> mm_;
    CMemManager* previousMm_ = nullptr;
    ui::MessageBoxBackend* previousBoxes_ = nullptr;
};

// The session in use: one a test holds for its scope (ScopedSession), else one
// made at the first input that lives to the end of the process (the drivers).
inline Session*& CurrentSession()
{
    static Session* current = nullptr;
    return current;
}
inline Session& TheSession()
{
    if (!CurrentSession()) {
        static Session process;
        CurrentSession() = &process;
    }
    return *CurrentSession();
}
class ScopedSession {
public:
    ScopedSession() : previous_(CurrentSession()) { CurrentSession() = &session_; }
    ~ScopedSession() { CurrentSession() = previous_; }
    ScopedSession(const ScopedSession&) = delete;
    ScopedSession& operator=(const ScopedSession&) = delete;

private:
    Session* previous_;
    Session session_;
};

inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

inline Bytes ReadBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// An index opened on a file of the session's folder, closed at the end.
class OpenIndex {
public:
    OpenIndex(uint32_t compareLength, bool counter, bool create)
    {
        Session& s = TheSession();
        d = std::make_unique<IndexDeskriptor>();
        storage::IdxSub_SetzeSchluessel(*d, compareLength, counter, CallCodeRec());
        d->file.fileName = s.name;
        d->indexName = d->displayName = s.name;
        d->file.handle = platform::CreateFile(
            s.File(), platform::kFileRead | platform::kFileWrite, platform::kShareNone,
            create ? platform::kCreateAlways : platform::kOpenExisting, storage::DataFileOpenFlags());
        if (d->file.handle == platform::kInvalidFileHandle)
            return;
        uint64_t size = 0;
        platform::GetFileSize(d->file.handle, &size);
        if (size > kMaxInput)
            return;
        if (create) {
            d->kopf.SetMarker(IndexKopf::kMarkerConsistent);
            IdxKontextObj guard(*d, CallCodeRec());
            ok = PutIndex(d->file, d->kopf.bytes, 0, IndexKopf::kSize, CallCodeRec());
            return;
        }
        if (!storage::GrowImage(d->file, uint32_t(size) + d->file.growthReserve, CallCodeRec()) ||
            !FileSub_LeseDateiImage(d->file, uint32_t(size), CallCodeRec()))
            return;
        for (int32_t& k : d->file.knownSize)
            k = int32_t(size);
        ok = IndexSub_GetIndex(d->file, d->kopf.bytes, CallCodeRec());
    }
    ~OpenIndex()
    {
        if (d->file.handle != platform::kInvalidFileHandle)
            platform::CloseFile(d->file.handle);
        storage::FreeImage(d->file, CallCodeRec());
    }
    bool EndAccess()
    {
        const DTAKopf data = DTAKopf::Fresh(PackedDate(1, 2, 2025), PackedTime(3, 4, 5));
        return storage::IndexSub_SchreibeKopf(*d, data, CallCodeRec());
    }

    std::unique_ptr<IndexDeskriptor> d;
    bool ok = false;
};

// Walks, searches, positions, inserts and removes; checks that every walk ends.
inline void Exercise(OpenIndex& x, const uint8_t* data, size_t size, bool sound)
{
    IndexDeskriptor& d = *x.d;
    const CallCodeRec ctx;
    IdxKontextObj guard(d, ctx);
    const uint32_t k = d.kopf.KeyLength();
    const uint64_t bound = (uint64_t(storage::KnownSizeOf(d.file, ctx)) / (64 * uint64_t(k) + 271) + 1) * 64 + 2;
    std::vector<std::pair<uint32_t, Bytes>> seen;
    uint8_t atEnd = 0;
    uint64_t steps = 0;
    for (IdxSub_First(atEnd, ctx); !atEnd; IdxSub_Next(atEnd, ctx)) {
        KV_INDEX_FUZZ_CHECK(++steps <= bound);
        if (seen.size() < 64)
            seen.push_back({uint32_t(d.cursorRecord), Bytes(d.currentKey, d.currentKey + std::min<uint32_t>(k, 80))});
    }
    steps = 0;
    for (IdxSub_Last(atEnd, ctx); !atEnd; IdxSub_Pred(atEnd, ctx))
        KV_INDEX_FUZZ_CHECK(++steps <= bound);
    // Searches for keys made of the input's bytes and for keys met on the walk.
    for (size_t i = 0; i < 8; ++i) {
        std::memset(d.currentKey, 0, sizeof d.currentKey);
        if (i < 4 && size)
            for (size_t j = 0; j < sizeof d.currentKey; ++j)
                d.currentKey[j] = data[(i * 131 + j * 7) % size];
        else if (!seen.empty())
            std::memcpy(d.currentKey, seen[i % seen.size()].second.data(), seen[i % seen.size()].second.size());
        d.cursorRecord = i % 2 ? int32_t(10 + i) : 0;
        uint8_t pastEnd = 0;
        IdxSub_SuchIndex(i % 3 == 0, pastEnd, ctx);
        IdxSub_GetLastSeekNr(d, ctx);
    }
    BDatei* table = new BDatei;
    d.entryCount = int32_t(std::min<uint64_t>(bound, 5000));
    for (int32_t n : {1, 7, 3, 200, 0})
        IdxSub_Go(*table, n, nullptr, ctx);
    delete table;
    // Changes: insertions, then removals of entries met on the walk.
    for (uint32_t i = 0; i < 6; ++i) {
        std::memset(d.currentKey, 0, sizeof d.currentKey);
        for (size_t j = 0; j < sizeof d.currentKey && size; ++j)
            d.currentKey[j] = data[(i * 977 + j * 13) % size];
        d.cursorRecord = int32_t(1000 + i);
        d.cursorCluster = 0;
        CStr1000 collector;
        IdxSub_Append(i % 2, nullptr, &collector, ctx);
    }
    for (size_t i = 0; i < seen.size() && i < 6; ++i) {
        if (seen[i].first < 10)
            continue;
        d.cursorRecord = int32_t(seen[i].first);
        std::memcpy(d.currentKey, seen[i].second.data(), seen[i].second.size());
        d.cursorCluster = 0;
        IdxSub_Delete(ctx);
    }
    if (sound)
        KV_INDEX_FUZZ_CHECK(d.damaged == 0);
}

// One input: a whole index file. `sound` says it is a start input.
inline int RunOne(const uint8_t* data, size_t size, bool sound)
{
    if (size > kMaxInput)
        return 0;
    Session& s = TheSession();
    WriteBytes(s.File(), data, size);
    const uint8_t kl = size > 1 ? data[1] : 1;
    const bool counter = size > 2 && (data[2] & 1);
    const uint32_t compareLength = counter ? (kl > 4 ? kl - 4u : 1u) : (kl ? kl : 1u);
    try {
        OpenIndex x(std::min<uint32_t>(compareLength, 80), counter, false);
        ++TheStats().runs;
        if (x.ok) {
            ++TheStats().opened;
            Exercise(x, data, size, sound);
            TheStats().damaged += x.d->damaged;
            x.EndAccess();
        }
    } catch (const ExitCalled&) {
        ++TheStats().fatal;
        KV_INDEX_FUZZ_CHECK(!sound);
    }
    base::ResetInternalErrorCount();
    storage::ResetIndexGlobals();
    return 0;
}

inline int OneInput(const uint8_t* data, size_t size) { return RunOne(data, size, false); }

// Start inputs: sound files made by the index code itself (one to three
// levels, with and without the counter flag, a free list, key length 80).
inline std::vector<Bytes> StartInputs()
{
    struct Shape {
        uint32_t compareLength;
        bool counter;
        uint32_t inserts;
        uint32_t removeEvery;  // 0: none
        uint32_t keyRange;
    };
    const Shape shapes[] = {{4, false, 40, 0, 100000}, {8, true, 900, 0, 50},     {3, false, 700, 3, 1000000},
                            {76, true, 150, 4, 20},    {2, false, 300, 2, 60000}, {12, false, 5000, 0, 1000000}};
    std::vector<Bytes> out;
    uint32_t variant = 1;
    for (const Shape& sh : shapes) {
        std::mt19937 rng(variant++);
        {
            OpenIndex x(sh.compareLength, sh.counter, true);
            IndexDeskriptor& d = *x.d;
            IdxKontextObj guard(d, CallCodeRec());
            std::vector<std::pair<int32_t, Bytes>> added;
            for (uint32_t i = 0; i < sh.inserts; ++i) {
                std::memset(d.currentKey, 0, sizeof d.currentKey);
                const uint32_t v = rng() % sh.keyRange;
                for (uint32_t j = 0; j < sh.compareLength; ++j)
                    d.currentKey[j] = uint8_t(j < 4 ? v >> (8 * (3 - j)) : v * 7 + j);
                d.cursorRecord = int32_t(10 + i);
                d.cursorCluster = 0;
                CStr1000 collector;
                if (IdxSub_Append(storage::kIdxKeepDuplicate, nullptr, &collector, CallCodeRec()) ==
                    storage::kIdxInserted)
                    added.push_back({d.cursorRecord, Bytes(d.currentKey, d.currentKey + d.kopf.KeyLength())});
            }
            for (size_t i = 0; sh.removeEvery && i < added.size(); i += sh.removeEvery) {
                d.cursorRecord = added[i].first;
                std::memcpy(d.currentKey, added[i].second.data(), added[i].second.size());
                d.cursorCluster = 0;
                IdxSub_Delete(CallCodeRec());
            }
            x.EndAccess();
        }
        out.push_back(ReadBytes(TheSession().File()));
        storage::ResetIndexGlobals();
    }
    return out;
}

// The mutations of a file: bit flips, cluster header fields set to numbers near
// the cluster count, counts and levels, header fields, clusters copied over
// others, cut and lengthened files.
inline void Mutate(Bytes& f, std::mt19937& rng)
{
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits && f.size() > 35; ++e) {
        const uint32_t k = f[1] ? f[1] : 1;
        const uint32_t s = 64 * k + 271;
        const uint32_t clusters = uint32_t((f.size() - 35) / s);
        const uint32_t c = clusters ? uint32_t(rng() % clusters) : 0;
        const size_t base = 35 + size_t(c) * s;
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4 && at + size_t(i) < f.size(); ++i)
                f[at + size_t(i)] = uint8_t(v >> (8 * i));
        };
        const uint32_t near = rng() % 3 == 0 ? rng() : rng() % (clusters + 3);
        switch (rng() % 9) {
            case 0:
                f[rng() % f.size()] ^= uint8_t(1u << (rng() % 8));
                break;
            case 1:  // next, prev or parent
                if (clusters)
                    put32(base + 4 * (rng() % 3), near);
                break;
            case 2:  // position, level or count
                if (clusters && base + 15 <= f.size())
                    f[base + 12 + rng() % 3] = uint8_t(rng() % 3 == 0 ? rng() : rng() % 70);
                break;
            case 3:  // an entry's number
                if (clusters && base + 19 <= f.size())
                    put32(base + 15 + (rng() % 64) * (k + 4), near);
                break;
            case 4:  // the root or the free-list head
                put32(rng() % 2 ? 11 : 7, near);
                break;
            case 5:  // a cluster copied over another
                if (clusters > 1) {
                    const size_t from = 35 + size_t(rng() % clusters) * s;
                    std::memmove(f.data() + base, f.data() + from, std::min<size_t>(s, f.size() - base));
                }
                break;
            case 6:
                f.resize(35 + rng() % (f.size() - 34));
                break;
            case 7:
                for (uint32_t i = rng() % (2 * s); i > 0; --i)
                    f.push_back(uint8_t(rng()));
                break;
            default:  // the key length or the counter flag
                f[1 + rng() % 2] = uint8_t(rng() % 3 == 0 ? rng() : f[1 + rng() % 2] ^ 1);
                break;
        }
    }
}

// The start inputs (checked to stay sound), then `count` mutations of them from
// a fixed random start.
inline void RunMutations(uint32_t start, int count)
{
    const std::vector<Bytes> inputs = StartInputs();
    for (const Bytes& in : inputs)
        RunOne(in.data(), in.size(), true);
    std::mt19937 rng(start);
    for (int i = 0; i < count; ++i) {
        Bytes f = inputs[size_t(rng()) % inputs.size()];
        Mutate(f, rng);
        OneInput(f.data(), f.size());
    }
}

}  // namespace index_fuzz
