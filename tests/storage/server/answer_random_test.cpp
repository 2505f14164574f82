// Random answers of kind 2 against a model: each either writes exactly its
// ranges from the stream (every other byte of the image unchanged) or, when a
// range, count or size is out of bounds, is refused before anything is copied.
// KV_SERVER_ANSWER_ROUNDS raises the number of answers for hand runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "base/memory/stringpool.h"
#include "storage/blockfile/fileimage.h"
#include "storage/records/records_fixture.h"
#include "storage/server/blockfileserver.h"
#include "storage/server/fake_server.h"
#include "support/campaign_size.h"

namespace srvrandomtest {
namespace {

using rectest::Ctx;
using rectest::ProcessEnd;

// 300 answers unless the environment variable names another number.
int Rounds() { return int(kvtest::CampaignCount("KV_SERVER_ANSWER_ROUNDS", 300)); }

class RandomAnswers : public rectest::RecordsTest {
protected:
    // A memory-only, multi-user table with number 9, the number that each answer names. Logging is
    // active.
    RandomAnswers() : scoped_(&server_)
    {
        log_.active = true;
        t_.multiUser = 1;
        t_.file.memoryOnly = 1;
        t_.tableNumber = 9;
        t_.file.fileName = DBI_StringBufferAdd("C:\\Daten\\Zufall.DTA", Ctx());
        t_.bareName = DBI_StringBufferAdd("Zufall", Ctx());
    }
    // Frees the image, which every round builds anew.
    ~RandomAnswers() override { storage::FreeImage(t_.file, Ctx()); }

    srvfake::FakeServer server_;
    storage::ScopedStorageServerServices scoped_;
    BDatei t_;
};

TEST_F(RandomAnswers, EachWritesExactlyItsRangesOrIsRefusedBeforeAnyCopy)
{
    // A fixed seed, so a failing round comes back with the same round number in its trace.
    std::mt19937 random(20261213);
    const int rounds = Rounds();
    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        // The image before: its size and contents.
        const uint32_t before = 84 + random() % 5000;
        std::vector<uint8_t> model = srvfake::Pattern(before, uint8_t(round));
        storage::FreeImage(t_.file, Ctx());
        // The image is freed and grown to exactly the model's size, and every known-size slot is
        // set to it.
        ASSERT_TRUE(storage::GrowImage(t_.file, before, Ctx()));
        std::memcpy(t_.file.imageData, model.data(), before);
        for (int32_t& k : t_.file.knownSize)
            k = int32_t(before);

        // The answer: a new size, up to 96 ranges (some out of bounds), a count.
        auto access = storage::NewServerAccessRecord();
        access->tableCount = 1;
        access->tableNumbers[0] = 9;
        storage::ServerDataBlock& b = access->data[0];
        b.SetKind(storage::kServerKindRanges);
        // The new size is also at least 84, so a size alone never leads to a refusal; only ranges,
        // the count and the stream length do.
        const uint32_t size = 84 + random() % 6000;
        b.SetSize(size);
        const uint32_t n = random() % 97;
        bool valid = true;
        uint64_t bytes = 0;
        for (uint32_t i = 0; i < n; ++i) {
            // from lies anywhere in [0, size], and to lies up to 199 past it, so a range near the
            // end may pass the size even without the forced case below.
            uint32_t from = random() % (size + 1);
            uint32_t to = from + random() % 200;
            if (random() % 40 == 0)
                to = size + 1 + random() % 100;  // past the size
            if (random() % 60 == 0)
                std::swap(from, to);  // reversed
            // The model's rule: to ≤ size and from ≤ to. Only valid ranges add to bytes; an empty
            // range (from == to) is valid and adds 0.
            if (to > size || from > to)
                valid = false;
            else
                bytes += to - from;
            b.SetRange(i, from, to);
        }
        uint8_t count = uint8_t(n);
        if (random() % 50 == 0) {
            count = uint8_t(97 + random() % 159);  // more than 96
            valid = false;
        }
        b.SetRangeCount(count);
        // The stream length is the sum of the valid ranges' lengths. An invalid answer claims
        // 1,000 bytes.
        access->streamLength = uint32_t(valid ? bytes : 1000);
        if (random() % 50 == 0 && valid) {
            access->streamLength += 1;  // the sizes do not add up
            valid = false;
        }
        // The stream holds exactly the claimed length.
        std::vector<uint8_t> stream(valid ? bytes : 1000);
        for (uint8_t& c : stream)
            c = uint8_t(random());
        server_.SetStream(stream);
        // reads is zeroed so that a refusal can show nothing was taken from the stream.
        server_.reads = 0;

        bool check = false;
        if (!valid) {
            ++refused;
            // The allocated size before the answer; a refusal must not grow the image.
            const uint32_t allocated = t_.file.imageSize;
            boxes_.ExpectContaining("Aus Sicherheitsgründen wird das Programm beendet.", ui::IDOK);
            EXPECT_THROW(FileSub_LadeVomServer(t_, *access, check, true, false, nullptr, false, Ctx()), ProcessEnd);
            EXPECT_EQ(server_.reads, 0);
            EXPECT_EQ(t_.file.imageSize, allocated);
            EXPECT_EQ(storage::KnownSizeOf(t_.file, Ctx()), before);
            EXPECT_EQ(std::memcmp(t_.file.imageData, model.data(), before), 0);
            continue;
        }
        FileSub_LadeVomServer(t_, *access, check, true, false, nullptr, false, Ctx());
        // The model grows with zeros to the larger of the two sizes. The ranges are applied in
        // order, so a later overlapping range overwrites an earlier one, and then the model is cut
        // to the new size.
        model.resize(std::max(before, size), 0);
        size_t at = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t length = b.To(i) - b.From(i);
            if (length)
                std::memcpy(model.data() + b.From(i), stream.data() + at, length);
            at += length;
        }
        model.resize(size);
        ASSERT_EQ(storage::KnownSizeOf(t_.file, Ctx()), size);
        ASSERT_GE(t_.file.imageSize, size);
        uint32_t differs = size;
        // Finds the first index where image and model differ, or size when there is none.
        for (uint32_t i = 0; i < size && differs == size; ++i)
            if (t_.file.imageData[i] != model[i])
                differs = i;
        EXPECT_EQ(differs, size) << "before " << before << " ranges " << n;
    }
    // Both the refused path and the accepted path ran at least once.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, rounds);
}

}  // namespace
}  // namespace srvrandomtest
