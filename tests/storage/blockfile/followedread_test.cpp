// The read that tells a follower on a helper thread (platform::FollowedRead), as
// the open's read uses it: the same outcome as the read told piece by piece on
// the reading thread, whatever the pieces, the end of the file or a failure, and
// two reads at once (the second finds the helper busy) each told of their own
// bytes only.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/error.h"
#include "platform/files/file.h"
#include "platform/files/followedread.h"
#include "platform/processes/sysinfo.h"
#include "support/tempdir.h"

namespace {

std::string Content(uint32_t n, uint32_t seed)
{
    std::string s(n, '\0');
    for (uint32_t i = 0; i < n; ++i)
        s[i] = char('a' + (i * 7 + i / 251 + seed) % 26);
    return s;
}

// The file `name` in `dir` written with `content` and opened with `access`.
platform::FileHandle Written(const kvtest::TempDir& dir, const std::string& name, const std::string& content,
                             uint32_t access)
{
    kvtest::WriteFile(dir / name, content);
    return platform::CreateFile(dir / name, access, platform::kShareRead, platform::kOpenExisting, 0);
}

// What a read gave and what its follower was told.
struct Outcome {
    bool ok = false;
    uint32_t error = 0;
    uint32_t done = 0;
    std::vector<uint32_t> counts;
    bool inWhenTold = true;  // the bytes of each count were in when it was told
    bool operator==(const Outcome&) const = default;
};

Outcome Read(platform::FileHandle h, const std::string& expected, uint32_t length, uint32_t piece, bool helper,
             uint32_t lag, std::vector<uint8_t>& dest)
{
    Outcome o;
    dest.assign(length + 1, 0);
    o.ok = platform::FollowedRead(
        h, 0, dest.data(), length, piece,
        [&](uint32_t done) {
            const uint32_t from = o.counts.empty() ? 0 : o.counts.back();
            o.counts.push_back(done);
            if (done <= from || done > expected.size() ||
                std::memcmp(dest.data() + from, expected.data() + from, done - from) != 0)
                o.inWhenTold = false;
        },
        helper, lag, o.done);
    o.error = o.ok ? 0 : platform::GetLastError();
    return o;
}

TEST(FollowedRead, EndsAndTellsAsTheReadToldPieceByPiece)
{
    kvtest::TempDir dir;
    const std::string content = Content(300'000, 1);
    const platform::FileHandle h = Written(dir, "F.DTA", content, platform::kFileRead);
    ASSERT_NE(h, platform::kInvalidFileHandle);
    struct Case {
        uint32_t length, piece, lag;
    } cases[] = {
        {300'000, 65'536, 2},  {300'000, 65'536, 0},
        {300'000, 4096, 1},    {300'000, 13, 0},
        {262'144, 65'536, 2},  // whole pieces
        {400'000, 65'536, 2},  // past the end: a short piece ends it
        {400'000, 300'000, 0}, {1, 1, 0},
        {0, 4096, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " in pieces of " << c.piece << ", lag " << c.lag);
        std::vector<uint8_t> alone, followed;
        const Outcome want = Read(h, content, c.length, c.piece, false, c.lag, alone);
        EXPECT_TRUE(want.ok);
        EXPECT_EQ(want.done, std::min<uint32_t>(c.length, 300'000));
        for (int round = 0; round < 4; ++round) {
            const Outcome got = Read(h, content, c.length, c.piece, true, c.lag, followed);
            EXPECT_EQ(got.ok, want.ok);
            EXPECT_EQ(got.done, want.done);
            EXPECT_TRUE(got.inWhenTold);
            EXPECT_EQ(got.counts.empty(), want.counts.empty());
            if (!got.counts.empty()) {
                EXPECT_EQ(got.counts.back(), want.done);
            }
            for (size_t i = 0; i + 1 < got.counts.size(); ++i)
                EXPECT_EQ(got.counts[i] % c.piece, 0u);
            EXPECT_TRUE(followed == alone);
        }
    }
    platform::CloseFile(h);
}

// A read that fails at its first piece (a handle without read access, a handle
// not open) fails with the same error and tells nothing, helper or not.
TEST(FollowedRead, AFailedReadGivesTheReadsErrorAndTellsNothing)
{
    kvtest::TempDir dir;
    const std::string content = Content(200'000, 2);
    const platform::FileHandle writeOnly = Written(dir, "W.DTA", content, platform::kFileWrite);
    ASSERT_NE(writeOnly, platform::kInvalidFileHandle);
    const platform::FileHandle closed = Written(dir, "R.DTA", content, platform::kFileRead);
    platform::CloseFile(closed);
    for (platform::FileHandle h : {writeOnly, closed}) {
        std::vector<uint8_t> dest;
        const Outcome alone = Read(h, content, 200'000, 4096, false, 2, dest);
        const Outcome followed = Read(h, content, 200'000, 4096, true, 2, dest);
        EXPECT_FALSE(alone.ok);
        EXPECT_NE(alone.error, 0u);
        EXPECT_TRUE(alone.counts.empty());
        EXPECT_EQ(followed, alone);
    }
    platform::CloseFile(writeOnly);
}

// Reads on two threads at once: one may find the helper busy with the other and
// tell its follower itself; each is told of its own file's bytes only.
TEST(FollowedRead, TwoReadsAtOnceAreEachToldOfTheirOwnBytes)
{
    kvtest::TempDir dir;
    const std::string a = Content(500'000, 3), b = Content(500'000, 4);
    std::atomic<bool> go{false};
    auto reader = [&](const std::string& name, const std::string& content, Outcome& out) {
        const platform::FileHandle h = Written(dir, name, content, platform::kFileRead);
        while (!go.load())
            std::this_thread::yield();
        std::vector<uint8_t> dest;
        for (int round = 0; round < 20 && (round == 0 || out.inWhenTold); ++round)
            out = Read(h, content, 500'000, 8192, true, 0, dest);
        platform::CloseFile(h);
    };
    Outcome ra, rb;
    std::thread ta(reader, "A.DTA", std::cref(a), std::ref(ra));
    std::thread tb(reader, "B.DTA", std::cref(b), std::ref(rb));
    go = true;
    ta.join();
    tb.join();
    for (const Outcome* o : {&ra, &rb}) {
        EXPECT_TRUE(o->ok);
        EXPECT_EQ(o->done, 500'000u);
        EXPECT_TRUE(o->inWhenTold);
        ASSERT_FALSE(o->counts.empty());
        EXPECT_EQ(o->counts.back(), 500'000u);
    }
}

// A follower that throws when told of the bytes past `from`: on a helper thread
// the read throws the same on the caller's thread, its follower told nothing
// after the throw, the thread's last error as it was, as with the follower told
// piece by piece on the reading thread; the helper is free for the next read.
TEST(FollowedRead, WhatTheFollowerThrowsOnTheHelperIsThrownToTheCaller)
{
    kvtest::TempDir dir;
    const std::string content = Content(2'000'000, 5);
    const platform::FileHandle h = Written(dir, "T.DTA", content, platform::kFileRead);
    ASSERT_NE(h, platform::kInvalidFileHandle);
    const std::thread::id self = std::this_thread::get_id();
    struct Thrown {
        bool threw = false;
        std::string what;
        uint32_t lastError = 0;
        int toldAfter = 0;  // calls after the throw
        bool operator==(const Thrown&) const = default;
    };
    struct Case {
        uint32_t from, piece, lag;
        bool badAlloc;
        bool meetsHelper;  // the helper is all but sure to be the one told
        const char* reason;
    } cases[] = {
        {0, 4096, 0, true, true, "the first piece"},
        {700'000, 4096, 0, true, true, "a piece in the middle"},
        {1'999'999, 4096, 0, false, false, "the last piece, told at the read's end"},
        {700'000, 65'536, 2, false, false, "the reader telling when the helper lags"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        bool onHelper = false;
        const auto readWith = [&](bool helper) {
            Thrown t;
            bool thrown = false;
            std::vector<uint8_t> dest(content.size());
            platform::SetLastError(1234);
            uint32_t done = 0;
            try {
                platform::FollowedRead(
                    h, 0, dest.data(), uint32_t(content.size()), c.piece,
                    [&](uint32_t count) {
                        if (thrown)
                            ++t.toldAfter;
                        if (count <= c.from)
                            return;
                        thrown = true;
                        if (std::this_thread::get_id() != self)
                            onHelper = true;
                        if (c.badAlloc)
                            throw std::bad_alloc();
                        throw std::runtime_error("look failed");
                    },
                    helper, c.lag, done);
            } catch (const std::exception& e) {
                t.threw = true;
                t.what = e.what();
            }
            t.lastError = platform::GetLastError();
            return t;
        };
        const Thrown alone = readWith(false);
        EXPECT_TRUE(alone.threw);
        EXPECT_EQ(alone.lastError, 1234u);
        // Where the helper is to be told, the reader leaves every piece to it:
        // on a busy machine the helper may get a processor only after the
        // reader took over. A round whose read finds the helper still ending
        // the one before reads alone: rounds go on until the throw met it.
        {
            struct AllToTheHelper {
                explicit AllToTheHelper(bool on) { platform::SetFollowedReadLeavesAllToTheHelper(on); }
                ~AllToTheHelper() { platform::SetFollowedReadLeavesAllToTheHelper(false); }
            } leave(c.meetsHelper);
            for (int round = 0; round < 200 && (round < 3 || (c.meetsHelper && !onHelper)); ++round)
                EXPECT_EQ(readWith(true), alone);
        }
        if (c.meetsHelper) {
            EXPECT_TRUE(onHelper) << "thrown on the helper thread";
        }
        // The helper takes the next read.
        std::vector<uint8_t> dest;
        const Outcome after = Read(h, content, uint32_t(content.size()), 65'536, true, 0, dest);
        EXPECT_TRUE(after.ok);
        EXPECT_TRUE(after.inWhenTold);
        EXPECT_EQ(after.counts.back(), content.size());
    }
    platform::CloseFile(h);
}

// Whether a helper pays is asked of the host once per read, without waiting:
// too few pieces, or twice as many threads running or waiting as processors
// allowed (or a host that cannot tell), and the read goes without one.
TEST(FollowedRead, AHelperOnlyForReadsOfManyPiecesOnAMachineNotTooBusy)
{
    if (platform::GetAllowedProcessorCount() < 2)
        GTEST_SKIP() << "one processor allowed";
    const uint32_t allowed = platform::GetAllowedProcessorCount();
    struct Case {
        uint64_t length;
        std::optional<uint32_t> runnable;
        bool worth;
        const char* reason;
    } cases[] = {
        {8 * 65'536, 1, true, "a quiet machine"},
        {8 * 65'536, allowed, true, "every processor taken, none waiting"},
        {8 * 65'536, 2 * allowed - 1, true, "just under two threads for each processor"},
        {8 * 65'536, 2 * allowed, false, "two threads for each processor"},
        {8 * 65'536, 4 * allowed, false, "a loaded machine"},
        {8 * 65'536, std::nullopt, false, "the host cannot tell"},
        {3 * 65'536, 1, false, "too few pieces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        platform::SystemHooks hooks = platform::CurrentSystemHooks();
        int asked = 0;
        hooks.runnableThreads = [&]() -> std::optional<uint32_t> {
            ++asked;
            return c.runnable;
        };
        platform::SetSystemHooks(hooks);
        EXPECT_EQ(platform::FollowedReadWorthAThread(c.length, 65'536, 4), c.worth);
        platform::ResetSystemHooks();
        EXPECT_LE(asked, 1);
    }
    const std::optional<uint32_t> host = platform::GetRunnableThreadCount();
    ASSERT_TRUE(host.has_value()) << "the host tells how busy it is";
    EXPECT_GE(*host, 1u) << "this thread runs";
}

}  // namespace
