// Loading an index image of a served table from the registration answer: what
// each kind writes, and what is refused before anything is copied.
#include "storage/server/indexserver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/compress/compress.h"
#include "base/memory/stringpool.h"
#include "storage/blockfile/fileimage.h"
#include "storage/records/records_fixture.h"
#include "storage/server/blockfileserver.h"

namespace srvidxtest {
namespace {

using rectest::Ctx;
using rectest::ProcessEnd;
using storage::ServerAccessRecord;
using storage::ServerIndexBlock;

// Streams the bytes given; a copy beyond the destination or the stream fails.
class StreamServer : public storage::StorageServerServices {
public:
    // Copies count bytes from the stream's current position to dest at offset, then advances
    // position and counts the read. Both sums are widened to 64 bits so that an offset near 4 GiB
    // cannot wrap past the check. A copy that would leave dest or the stream is recorded as a test
    // failure and answered with 0, and position does not move. The flag, the progress pointer and
    // the last two arguments are not used.
    int Server_GetDB(PtrRec& dest, uint32_t offset, uint32_t count, bool, uint32_t, storage::ServerProgress*,
                     uint64_t) override
    {
        EXPECT_LE(uint64_t(offset) + count, dest.size);
        EXPECT_LE(position + count, stream.size());
        if (uint64_t(offset) + count > dest.size || position + count > stream.size())
            return 0;
        std::memcpy(dest.data + offset, stream.data() + position, count);
        position += count;
        ++reads;
        return 1;
    }
    // Bytes handed out in order across all reads of one load. A test that replaces them resets
    // position, except where the fixture's starting 0 still holds.
    std::vector<uint8_t> stream;
    size_t position = 0;
    // Counts successful copies only. A test zeroes it to show that a load or a refused answer read
    // nothing.
    int reads = 0;
};

// Byte i is start + 13 * i truncated to 8 bits, so Pattern(3, 1) gives 1, 14, 27. Because 13 is
// odd, the bytes repeat only every 256, so a copy to a wrong offset shows in the comparison.
std::vector<uint8_t> Pattern(size_t n, uint8_t start)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(start + i * 13);
    return v;
}

// Sets up table 4 with two memory-only indexes and an access record whose only place, 0, announces
// table 4 with two indexes. Every block the tests write therefore goes to place 0.
class IndexLoad : public rectest::RecordsTest {
protected:
    // server_ is declared before scoped_, so it already exists when scoped_ takes its address.
    IndexLoad() : scoped_(&server_), access_(storage::NewServerAccessRecord())
    {
        log_.active = true;
        t_.multiUser = 1;
        t_.file.memoryOnly = 1;
        t_.tableNumber = 4;
        t_.indexCount = 2;
        for (IndexDeskriptor& idx : t_.indexes) {
            idx.file.memoryOnly = 1;
            idx.file.growthReserve = 64;
            idx.file.fileName = DBI_StringBufferAdd("C:\\Daten\\Kunden1.IDX", Ctx());
        }
        // These three fields must name the table and its index count for a load to be accepted.
        // The last test's case that sets indexCounts to 1 is refused.
        access_->tableCount = 1;
        access_->tableNumbers[0] = 4;
        access_->indexCounts[0] = 2;
    }
    // Frees both index images, whether SetImage or a load grew them.
    ~IndexLoad() override
    {
        for (IndexDeskriptor& idx : t_.indexes)
            storage::FreeImage(idx.file, Ctx());
    }

    // Writes the four header words of index i's block at place 0 and returns the block so that a
    // test can add ranges. Ranges and the range count keep whatever they held.
    ServerIndexBlock& Block(uint8_t i, uint32_t kind, uint32_t size, uint32_t root, uint32_t freeHead)
    {
        ServerIndexBlock& b = access_->indexes[0][i];
        b.SetKind(kind);
        b.SetSize(size);
        b.SetRoot(root);
        b.SetFreeHead(freeHead);
        return b;
    }
    // Sets a growth reserve, grows index i's image to the given length, copies the bytes in and
    // sets the known size. A load then starts from a known image: 700 bytes give a known size of
    // 700.
    void SetImage(uint8_t i, const std::vector<uint8_t>& bytes)
    {
        FilePartOf(i).growthReserve = 64;
        ASSERT_TRUE(storage::GrowImage(FilePartOf(i), uint32_t(bytes.size()), Ctx()));
        std::memcpy(FilePartOf(i).imageData, bytes.data(), bytes.size());
        storage::KnownSize(FilePartOf(i), Ctx()) = int32_t(bytes.size());
    }
    storage::FilePart& FilePartOf(uint8_t i) { return t_.indexes[i].file; }
    // Copies the first n bytes of index i's image for comparison.
    std::vector<uint8_t> Image(uint8_t i, uint32_t n) { return {FilePartOf(i).imageData, FilePartOf(i).imageData + n}; }

    StreamServer server_;
    storage::ScopedStorageServerServices scoped_;
    storage::ServerAccessRecordPtr access_;
    BDatei t_;
};

TEST_F(IndexLoad, EachKindWritesItsBytesAndTheHeaderValues)
{
    // Kind 2: exactly the ranges, up to the first empty one.
    const std::vector<uint8_t> before = Pattern(700, 1);
    // Index 1 starts with 700 pattern bytes, so every byte outside the two ranges must survive
    // unchanged.
    SetImage(1, before);
    // The ranges [35, 40) and [600, 700) need 5 + 100 = 105 bytes, which is the stream's length.
    // The stream is consumed in range order.
    ServerIndexBlock& b = Block(1, 2, 700, 335, 606);
    b.SetRange(0, 35, 40);
    b.SetRange(1, 600, 700);
    b.SetRangeCount(2);
    server_.stream = Pattern(105, 90);
    ASSERT_TRUE(Idx_Server_LadeIndex(t_, 1, *access_, nullptr, Ctx()));
    std::vector<uint8_t> want = before;
    // The expected image holds stream bytes 0..4 at 35 and bytes 5..104 at 600, with the rest as
    // before.
    std::copy(server_.stream.begin(), server_.stream.begin() + 5, want.begin() + 35);
    std::copy(server_.stream.begin() + 5, server_.stream.end(), want.begin() + 600);
    EXPECT_EQ(Image(1, 700), want);
    // The block's root and free-list head land in the index's header.
    EXPECT_EQ(t_.indexes[1].kopf.Root(), 335);
    EXPECT_EQ(t_.indexes[1].kopf.FreeHead(), 606u);
    EXPECT_EQ(t_.indexRebuild, 1) << "the flag marks indexes the server delivered";
    EXPECT_EQ(t_.indexes[1].serverChanged, 1);

    // Kind 3: the whole image; kind 4: packed.
    const std::vector<uint8_t> whole = Pattern(1500, 7);
    // Kind 3 carries the whole image. Index 0's image is not set in this test, and it ends with a
    // known size of 1500.
    Block(0, 3, 1500, 35, 0);
    server_.stream = whole;
    // The fresh stream is read from its start.
    server_.position = 0;
    ASSERT_TRUE(Idx_Server_LadeIndex(t_, 0, *access_, nullptr, Ctx()));
    EXPECT_EQ(Image(0, 1500), whole);
    EXPECT_EQ(storage::KnownSizeOf(FilePartOf(0), Ctx()), 1500u);

    std::vector<uint8_t> packed(2000);
    // len goes in as the buffer's capacity, 2000, and comes back as the packed length, which then
    // trims the buffer.
    uint32_t len = uint32_t(packed.size());
    ASSERT_EQ(ZipCompress(0, packed.data(), len, whole.data(), uint32_t(whole.size()), 7, nullptr), 0);
    packed.resize(len);
    // The image is reset to 100 bytes, so the 1500 bytes that follow can only come from unpacking.
    SetImage(0, Pattern(100, 3));
    // For kind 4 the block's size is the packed length, and range 0's first word is the unpacked
    // size, 1500.
    ServerIndexBlock& p = Block(0, 4, len, 35, 0);
    p.SetRange(0, uint32_t(whole.size()), 0);
    server_.stream = packed;
    server_.position = 0;
    ASSERT_TRUE(Idx_Server_LadeIndex(t_, 0, *access_, nullptr, Ctx()));
    EXPECT_EQ(Image(0, 1500), whole);
    EXPECT_EQ(storage::KnownSizeOf(FilePartOf(0), Ctx()), 1500u);
    // Every packed byte was consumed.
    EXPECT_EQ(server_.position, server_.stream.size());

    // A whole index of size 0: nothing held, to be built from the data.
    Block(0, 3, 0, 0, 0);
    // Counting from zero shows that a whole index of size 0 asks the server for nothing.
    server_.reads = 0;
    ASSERT_TRUE(Idx_Server_LadeIndex(t_, 0, *access_, nullptr, Ctx()));
    EXPECT_EQ(server_.reads, 0);
    EXPECT_EQ(t_.indexRebuild, 1);
}

// An index the server wants rebuilt (kind 5 whole, kind 6 packed) still
// brings its bytes: they are read as for kinds 3 and 4, so that the stream
// ends where the answer said; the root is dropped under a long write.
TEST_F(IndexLoad, AnIndexToBeRebuiltReadsItsBytesAndLosesItsRootUnderALongWrite)
{
    const std::vector<uint8_t> whole = Pattern(900, 21);
    std::vector<uint8_t> packed(2000);
    uint32_t len = uint32_t(packed.size());
    ASSERT_EQ(ZipCompress(0, packed.data(), len, whole.data(), uint32_t(whole.size()), 7, nullptr), 0);
    packed.resize(len);
    for (const uint32_t kind : {5u, 6u}) {
        // Each kind runs under modes 6, 7 and 8. Only mode 6 keeps the root.
        for (const uint8_t mode : {uint8_t(6), uint8_t(7), uint8_t(8)}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", mode " + std::to_string(mode));
            // Each round starts from a 100-byte image and a cleared flag, so the 900 bytes and the
            // flag must come from this round's load.
            SetImage(0, Pattern(100, 3));
            t_.serverAccessMode = mode;
            t_.indexRebuild = 0;
            server_.stream = kind == 5 ? whole : packed;
            server_.position = 0;
            // The block's size is what the stream holds: 900 for whole bytes, len for packed ones.
            // Kind 6 adds the unpacked size, 900, as range 0's first word.
            ServerIndexBlock& b = Block(0, kind, uint32_t(server_.stream.size()), 35, 0);
            if (kind == 6)
                b.SetRange(0, uint32_t(whole.size()), 0);
            // The announced length equals the block's bytes, so the check passes.
            access_->streamLength = uint32_t(server_.stream.size());
            // The registration's check of the announced bytes, then the load.
            storage::CheckServerAnswer(t_, *access_, Ctx());
            ASSERT_TRUE(Idx_Server_LadeIndex(t_, 0, *access_, nullptr, Ctx()));
            EXPECT_EQ(server_.position, server_.stream.size()) << "the stream was read to its end";
            EXPECT_EQ(Image(0, 900), whole);
            EXPECT_EQ(storage::KnownSizeOf(FilePartOf(0), Ctx()), 900u);
            // Mode 6 keeps root 35, while modes 7 and 8 store -1.
            EXPECT_EQ(t_.indexes[0].kopf.Root(), mode >= 7 ? -1 : 35);
            EXPECT_EQ(t_.indexRebuild, 1);
        }
    }
    // Kind 0 takes nothing over, and the index count rises to the index.
    t_.indexCount = 0;
    t_.indexRebuild = 0;
    // With indexCount at 0, loading index 1 raises it to 1 + 1 = 2. Kind 0 reads nothing and
    // leaves the flag at 0, despite a size of 900 and a root of 77.
    Block(1, 0, 900, 77, 0);
    server_.reads = 0;
    ASSERT_TRUE(Idx_Server_LadeIndex(t_, 1, *access_, nullptr, Ctx()));
    EXPECT_EQ(t_.indexCount, 2);
    EXPECT_EQ(t_.indexRebuild, 0);
    EXPECT_EQ(server_.reads, 0);
}

// A server that announces an index to be rebuilt but streams other than its
// bytes is caught by the count before any image is touched.
TEST_F(IndexLoad, AnIndexToBeRebuiltWhoseBytesTheStreamLacksIsInvalidData)
{
    // Each case announces a stream length that differs from the 900 bytes the block holds.
    struct Case {
        const char* name;
        uint32_t kind;
        int64_t streamed;  // bytes the answer announces beyond the index's own
    };
    const Case cases[] = {
        {"kind 5 without its bytes", 5, -900},
        {"kind 6 without its bytes", 6, -900},
        {"kind 5 with more bytes", 5, 16},
        {"kind 6 with fewer bytes", 6, -1},
    };
    const std::vector<uint8_t> before = Pattern(1000, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetImage(0, before);
        ServerIndexBlock& b = Block(0, c.kind, 900, 35, 0);
        // For kind 6, range 0's first word, 2000, is the unpacked size. The block's 900 stays the
        // packed length that the stream must cover.
        if (c.kind == 6)
            b.SetRange(0, 2000, 0);
        // 900 plus each delta gives 0, 0, 916 and 899 bytes.
        access_->streamLength = uint32_t(int64_t(900) + c.streamed);
        // The stream really holds the announced bytes of 0xEE, so any copy would show in the
        // image.
        server_.stream = std::vector<uint8_t>(access_->streamLength, 0xEE);
        server_.position = 0;
        server_.reads = 0;
        boxes_.ExpectContaining("Aus Sicherheitsgründen wird das Programm beendet. (9)", ui::IDOK);
        // The count check alone ends the process, before the load is reached.
        EXPECT_THROW(storage::CheckServerAnswer(t_, *access_, Ctx()), ProcessEnd);
        EXPECT_EQ(server_.reads, 0);
        EXPECT_EQ(Image(0, 1000), before);
        boxes_.Verify();
    }
}

TEST_F(IndexLoad, BlocksOutOfBoundsAreRefusedBeforeAnyCopy)
{
    struct Case {
        const char* name;
        uint8_t index;
        std::function<void(ServerAccessRecord&)> change;
    };
    const Case cases[] = {
        {"a range past the size", 0,
         [](ServerAccessRecord& a) {
             a.indexes[0][0].SetKind(2);
             // The end, 901, lies one byte past the size of 900.
             a.indexes[0][0].SetRange(0, 100, 901);
             a.indexes[0][0].SetRangeCount(1);
         }},
        {"97 ranges", 0,
         [](ServerAccessRecord& a) {
             a.indexes[0][0].SetKind(2);
             // The index block's range list starts at byte 16 and its count lies at byte 784. That
             // leaves room for (784 - 16) / 8 = 96 ranges, so 97 is out of bounds.
             a.indexes[0][0].SetRangeCount(97);
         }},
        {"kind 7", 0, [](ServerAccessRecord& a) { a.indexes[0][0].SetKind(7); }},
        {"a size of 2 GiB", 0, [](ServerAccessRecord& a) { a.indexes[0][0].SetSize(0x80000000u); }},
        {"a packed index of 2 GiB", 0,
         [](ServerAccessRecord& a) {
             a.indexes[0][0].SetKind(4);
             // Range 0's first word is the unpacked size, here 0x80000000.
             a.indexes[0][0].SetRange(0, 0x80000000u, 0);
         }},
        {"an index beyond the answer's count", 1,
         [](ServerAccessRecord& a) {
             // The answer announces one index while index 1 is loaded.
             a.indexCounts[0] = 1;
             a.indexes[0][1].SetKind(3);
         }},
        {"index 12", 12, [](ServerAccessRecord& a) { a.indexes[0][12].SetKind(3); }},
    };
    const std::vector<uint8_t> before = Pattern(1000, 9);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clear zeroes what the previous case wrote. The three header fields and the valid kind 3
        // block of size 900 are then rebuilt before each case spoils them.
        access_->Clear();
        access_->tableCount = 1;
        access_->tableNumbers[0] = 4;
        access_->indexCounts[0] = 2;
        Block(0, 3, 900, 35, 0);
        c.change(*access_);
        SetImage(0, before);
        SetImage(1, before);
        // 5000 bytes of 0xEE would cover any read, so only the checks can keep the images
        // unchanged.
        server_.stream = std::vector<uint8_t>(5000, 0xEE);
        server_.position = 0;
        server_.reads = 0;
        boxes_.ExpectContaining("Aus Sicherheitsgründen wird das Programm beendet. (21)", ui::IDOK);
        EXPECT_THROW(Idx_Server_LadeIndex(t_, c.index, *access_, nullptr, Ctx()), ProcessEnd);
        EXPECT_EQ(server_.reads, 0);
        // Neither image may change. Index 0's known size must not change either, not even to the
        // 900 that the block announces.
        EXPECT_EQ(Image(0, 1000), before);
        EXPECT_EQ(Image(1, 1000), before);
        EXPECT_EQ(storage::KnownSizeOf(FilePartOf(0), Ctx()), 1000u);
        boxes_.Verify();
    }
}

}  // namespace
}  // namespace srvidxtest
