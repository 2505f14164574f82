// The read that tells a follower on a helper thread (platform::FollowedRead), as
// the open's read uses it: the same outcome as the read told piece by piece on
// the reading thread, whatever the pieces, the end of the file or a failure, and
// two reads at once (the second finds the helper busy) each told of their own
// bytes only.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/files/file.h"
#include "platform/files/pieceread.h"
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

}  // namespace
