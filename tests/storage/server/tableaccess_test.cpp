// Table access through the server for a table and its friends: the request of
// the group, each table's part of the answer applied to its own images, the
// bounds checked before any copy, the repeat and repair loop, the release with
// the ranges of every image, and change notices.
#include "storage/server/tableaccess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "base/compress/compress.h"
#include "base/memory/stringpool.h"
#include "platform/byteorder.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/imageuse.h"
#include "storage/records/records_fixture.h"
#include "storage/server/blockfileserver.h"
#include "storage/server/fake_server.h"

namespace srvaccesstest {
namespace {

using rectest::Ctx;
using rectest::ProcessEnd;
using srvfake::Answer;
using srvfake::Pattern;
using storage::ServerAccessRecord;
using storage::ServerDataBlock;
using storage::ServerIndexBlock;

// Sets up three tables, 20, 21 and 22, each with a 600-byte data image and two 400-byte index
// images, all memory-only. Table 20 is the one opened, and the other two serve as its friends.
class GroupAccess : public rectest::RecordsTest {
protected:
    GroupAccess() : scoped_(&server_)
    {
        log_.active = true;
        // The server access state is reset here and in the destructor. No test then starts with an
        // access left by another, including one abandoned by a thrown process end.
        storage::ResetServerAccessState();
        for (uint16_t k = 0; k < 3; ++k) {
            tables_.push_back(std::make_unique<BDatei>());
            BDatei& t = *tables_.back();
            t.multiUser = 1;
            t.file.memoryOnly = 1;
            t.tableNumber = uint16_t(20 + k);
            t.indexCount = 2;
            t.file.growthReserve = 64;
            // Each table gets its own data file name, and its indexes share that name.
            t.file.fileName = DBI_StringBufferAdd(("C:\\Daten\\T" + std::to_string(k) + ".DTA").c_str(), Ctx());
            t.bareName = DBI_StringBufferAdd(("T" + std::to_string(k)).c_str(), Ctx());
            for (IndexDeskriptor& idx : t.indexes) {
                idx.file.memoryOnly = 1;
                idx.file.growthReserve = 64;
                idx.file.fileName = t.file.fileName;
            }
            // The pattern's start differs per table and per image, so a copy into the wrong image
            // shows.
            SetImage(t.file, Pattern(600, uint8_t(k)));
            t.serverKnownSizeHandedOver = 600;  // the size the server knows
            SetImage(t.indexes[0].file, Pattern(400, uint8_t(k + 50)));
            SetImage(t.indexes[1].file, Pattern(400, uint8_t(k + 90)));
        }
    }
    ~GroupAccess() override
    {
        for (auto& t : tables_) {
            storage::FreeImage(t->file, Ctx());
            for (IndexDeskriptor& idx : t->indexes)
                storage::FreeImage(idx.file, Ctx());
        }
        storage::ResetServerAccessState();
    }
    // Unlike the index test's helper, this sets every entry of knownSize, so each of them reads
    // the new length.
    static void SetImage(storage::FilePart& fp, const std::vector<uint8_t>& bytes)
    {
        ASSERT_TRUE(storage::GrowImage(fp, uint32_t(bytes.size()), Ctx()));
        std::memcpy(fp.imageData, bytes.data(), bytes.size());
        for (int32_t& k : fp.knownSize)
            k = int32_t(bytes.size());
    }
    // Returns the bytes up to knownSize[0].
    static std::vector<uint8_t> Image(const storage::FilePart& fp)
    {
        return {fp.imageData, fp.imageData + fp.knownSize[0]};
    }
    BDatei& T(size_t k) { return *tables_[k]; }
    BDatei* friends_[2] = {nullptr, nullptr};
    // Fills the two-entry array with tables 21 and 22 and returns it. The friend count passed
    // along with it is 2, matching its length.
    BDatei* const* Friends()
    {
        friends_[0] = tables_[1].get();
        friends_[1] = tables_[2].get();
        return friends_;
    }

    // Declared before scoped_, so it exists when scoped_ takes its address.
    srvfake::FakeServer server_;
    storage::ScopedStorageServerServices scoped_;
    std::vector<std::unique_ptr<BDatei>> tables_;
};

// An answer for the group 20, 21, 22 (places in the order given by `order`).
std::function<void(ServerAccessRecord&)> GroupAnswer(std::vector<uint16_t> order,
                                                     std::function<void(ServerAccessRecord&)> more = nullptr)
{
    // Captures order and more by value, so the answer can run after the caller's arguments are
    // gone. Every place gets two indexes before more adjusts the record.
    return [=](ServerAccessRecord& a) {
        a.tableCount = uint8_t(order.size());
        for (size_t p = 0; p < order.size(); ++p) {
            a.tableNumbers[p] = order[p];
            a.indexCounts[p] = 2;
        }
        if (more)
            more(a);
    };
}

// An answer in the order 20, 22, 21 that brings the range [100, 110) of
// friend 22's data (size 600) and [394, 400) of table 20's index 1 (size 400,
// root 35): 16 bytes of `stream`.
Answer FriendDataAndIndexRanges(const std::vector<uint8_t>& stream)
{
    // In this order place 1 is table 22. data[1] is therefore its block, and indexes[0][1] is
    // table 20's index 1.
    return Answer{1,
                  GroupAnswer({20, 22, 21},
                              [](ServerAccessRecord& a) {
                                  ServerDataBlock& d = a.data[1];
                                  d.SetKind(2);
                                  d.SetSize(600);
                                  d.SetRange(0, 100, 110);
                                  d.SetRangeCount(1);
                                  ServerIndexBlock& x = a.indexes[0][1];
                                  x.SetKind(2);
                                  x.SetSize(400);
                                  x.SetRoot(35);
                                  x.SetRange(0, 394, 400);
                                  x.SetRangeCount(1);
                                  // 10 data bytes plus 6 index bytes.
                                  a.streamLength = 16;
                              }),
                  stream};
}

TEST_F(GroupAccess, EachTablesPartGoesToItsOwnImages)
{
    // The friend 22 first: its data ranges, and a range of index 1 of table 20.
    const std::vector<uint8_t> stream = Pattern(10 + 6, 200);
    server_.answers.push_back(FriendDataAndIndexRanges(stream));
    const std::vector<uint8_t> before0 = Image(T(0).file), before1 = Image(T(1).file);
    const std::vector<uint8_t> friendData = Image(T(2).file), index1 = Image(T(0).indexes[1].file);
    // Mode 3 with two friends. The result 1 is the answer's own code.
    ASSERT_EQ(Idx_Server_Oeffne(T(0), 3, 0, 2, Friends(), nullptr, Ctx()), 1);
    ASSERT_EQ(server_.requests.size(), 1u);
    // One request covers the table and its two friends: 1 + 2 = 3 places.
    EXPECT_EQ(server_.requests[0].tableCount, 3);
    // The stream follows the places: table 20's index range, then 22's data.
    std::vector<uint8_t> want = friendData;
    // Stream bytes 6..15 land at 100..109 of table 22's data.
    std::copy(stream.begin() + 6, stream.end(), want.begin() + 100);
    EXPECT_EQ(Image(T(2).file), want);
    want = index1;
    // Stream bytes 0..5 land at 394..399 of table 20's index 1.
    std::copy(stream.begin(), stream.begin() + 6, want.begin() + 394);
    EXPECT_EQ(Image(T(0).indexes[1].file), want);
    // Neither table 20's data nor table 21's data had ranges, so both stay as they were.
    EXPECT_EQ(Image(T(0).file), before0);
    EXPECT_EQ(Image(T(1).file), before1);
    // The busy state is cleared once the access ends.
    EXPECT_EQ(storage::ServerBusy().busy, 0);
}

TEST_F(GroupAccess, PartsOutOfBoundsAreRefusedBeforeAnyCopy)
{
    // Each case spoils a valid answer for the group in one way. The 1000-byte stream of 0xEE would
    // cover any read, so only the checks can keep the images unchanged.
    struct Case {
        const char* name;
        std::function<void(ServerAccessRecord&)> change;
    };
    const Case cases[] = {
        {"a table outside the group", [](ServerAccessRecord& a) { a.tableNumbers[1] = 30; }},
        {"a data range past the size",
         [](ServerAccessRecord& a) {
             a.data[1].SetKind(2);
             a.data[1].SetSize(600);
             // [590, 601) ends one byte past 600. The 11 announced bytes match the range, so only
             // the bound fails.
             a.data[1].SetRange(0, 590, 601);
             a.data[1].SetRangeCount(1);
             a.streamLength = 11;
         }},
        {"an index range past the size",
         [](ServerAccessRecord& a) {
             a.indexes[2][0].SetKind(2);
             a.indexes[2][0].SetSize(400);
             // [0, 401) ends one byte past the index size of 400, again with a matching stream
             // length.
             a.indexes[2][0].SetRange(0, 0, 401);
             a.indexes[2][0].SetRangeCount(1);
             a.streamLength = 401;
         }},
        {"17 indexes", [](ServerAccessRecord& a) { a.indexCounts[2] = 17; }},
        {"13 indexes", [](ServerAccessRecord& a) { a.indexCounts[1] = 13; }},
        {"an index of kind 9", [](ServerAccessRecord& a) { a.indexes[0][0].SetKind(9); }},
        {"101 tables", [](ServerAccessRecord& a) { a.tableCount = 101; }},
        // A data image below its header by its size alone or by ranges
        // contradicts itself: the client would write a fresh header over the
        // server's copy.
        {"a friend's data of size 0 alone",
         [](ServerAccessRecord& a) {
             // Kind 1 with size 0 for place 2, a friend. The next case does the same for place 0,
             // the opened table.
             a.data[2].SetKind(1);
             a.data[2].SetSize(0);
         }},
        {"the table's data of size 0 alone",
         [](ServerAccessRecord& a) {
             a.data[0].SetKind(1);
             a.data[0].SetSize(0);
         }},
        {"data of 50 bytes by a range",
         [](ServerAccessRecord& a) {
             // The range and the 10 announced bytes agree, so the size of 50 alone is what is
             // refused.
             a.data[1].SetKind(2);
             a.data[1].SetSize(50);
             a.data[1].SetRange(0, 0, 10);
             a.data[1].SetRangeCount(1);
             a.streamLength = 10;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nine snapshots, taken as data and then both indexes for each table, are compared below
        // in the same order.
        std::vector<std::vector<uint8_t>> before;
        for (auto& t : tables_) {
            before.push_back(Image(t->file));
            before.push_back(Image(t->indexes[0].file));
            before.push_back(Image(t->indexes[1].file));
        }
        server_.reads = 0;
        // The places are set in the order 20, 21, 22 before the case's change.
        server_.answers.push_back(Answer{1, GroupAnswer({20, 21, 22}, c.change), std::vector<uint8_t>(1000, 0xEE)});
        // The box text is matched only up to the code, since the cases fail on different checks.
        boxes_.ExpectContaining("Aus Sicherheitsgründen wird das Programm beendet. (", ui::IDOK);
        EXPECT_THROW(Idx_Server_Oeffne(T(0), 3, 0, 2, Friends(), nullptr, Ctx()), ProcessEnd);
        // The access that the throw abandoned is reset before the next case.
        storage::ResetServerAccessState();
        EXPECT_EQ(server_.reads, 0);
        size_t k = 0;
        for (auto& t : tables_) {
            EXPECT_EQ(Image(t->file), before[k++]);
            EXPECT_EQ(Image(t->indexes[0].file), before[k++]);
            EXPECT_EQ(Image(t->indexes[1].file), before[k++]);
        }
        boxes_.Verify();
    }
}

TEST_F(GroupAccess, ARequestWith99FriendsFillsEveryPlaceAnd100AreRefused)
{
    std::vector<std::unique_ptr<BDatei>> many;
    std::vector<BDatei*> friends;
    // Builds 100 friend tables with only their numbers, 100 to 199, set.
    for (uint16_t k = 0; k < 100; ++k) {
        many.push_back(std::make_unique<BDatei>());
        many.back()->tableNumber = uint16_t(100 + k);
        friends.push_back(many.back().get());
    }
    // With 100 friends, the table and its friends would need 101 places. The call returns
    // kServerTooManyFriends, and no request is sent.
    EXPECT_EQ(Idx_Server_Oeffne(T(0), 3, 0, 100, friends.data(), nullptr, Ctx()), storage::kServerTooManyFriends);
    EXPECT_TRUE(server_.requests.empty());
    // The answer function checks that the record holds 100 tables: the table and 99 friends fill
    // every place.
    server_.answers.push_back(Answer{1, [](ServerAccessRecord& a) { EXPECT_EQ(a.tableCount, 100); }, {}});
    EXPECT_EQ(Idx_Server_Oeffne(T(0), 3, 0, 99, friends.data(), nullptr, Ctx()), 1);
    ASSERT_EQ(server_.requests.size(), 1u);
    EXPECT_EQ(server_.requests[0].tableCount, 100);
}

TEST_F(GroupAccess, ARefusalNamesTheHolderWithinItsFieldsAndMasked)
{
    server_.answers.push_back(Answer{7,
                                     [](ServerAccessRecord& a) {
                                         using storage::InUseInfo;
                                         // Computer number 12. The computer name holds two control
                                         // bytes and no terminating zero, and the user name fills
                                         // its 30 bytes.
                                         InUseInfo::kComputerNr.Store(a.holder.bytes, 12);
                                         std::memcpy(a.holder.bytes + InUseInfo::kComputerName.offset, "Kasse\x07\x1b",
                                                     7);
                                         // no ending zero
                                         std::memset(a.holder.bytes + InUseInfo::kUserName.offset, 'U', 30);
                                     },
                                     {}});
    SperrInhaber holder;
    // Mode 6 with a holder. The refusal's code, 7, is returned, and the holder is filled from the
    // answer.
    EXPECT_EQ(Idx_Server_Oeffne(T(0), 6, 1, 0, nullptr, &holder, Ctx()), 7);
    EXPECT_EQ(holder.tableNumber, 20);
    EXPECT_EQ(holder.computerNumber, 12);
    // Each control byte shows as '?', and the name stops at the end of its field.
    EXPECT_STREQ(holder.name1, "Kasse??");
    // A user name that fills its field is read to the field's end: 30 characters.
    EXPECT_EQ(std::string(holder.name2), std::string(30, 'U'));
}

TEST_F(GroupAccess, ARepeatIsAskedAgainAndARepairNeedAsksForALongWrite)
{
    // Bit 7: the same request again.
    server_.answers.push_back(Answer{1, [](ServerAccessRecord& a) { a.answerBefehl = 0x83; }, {}});
    // The answer to the repeated request.
    server_.answers.push_back(Answer{1, nullptr, {}});
    EXPECT_EQ(Idx_Server_Oeffne(T(0), 3, 0, 0, nullptr, nullptr, Ctx()), 1);
    ASSERT_EQ(server_.requests.size(), 2u);
    // The repeat sends the same mode, 3.
    EXPECT_EQ(server_.requests[1].mode, 3);

    // A read answered with an index to rebuild: asked again as mode 7.
    server_.requests.clear();
    server_.answers.push_back(Answer{1,
                                     [](ServerAccessRecord& a) {
                                         a.tableCount = 1;
                                         a.tableNumbers[0] = 20;
                                         a.indexCounts[0] = 1;
                                         // Index 0 of table 20 comes back as kind 5, to be
                                         // rebuilt.
                                         a.indexes[0][0].SetKind(5);
                                     },
                                     {}});
    server_.answers.push_back(Answer{1, nullptr, {}});
    EXPECT_EQ(Idx_Server_Oeffne(T(0), 3, 0, 0, nullptr, nullptr, Ctx()), 1);
    ASSERT_EQ(server_.requests.size(), 2u);
    // The read is asked again as mode 7, with kind 2 in the request.
    EXPECT_EQ(server_.requests[1].mode, 7);
    EXPECT_EQ(server_.requests[1].kind, 2);

    // An index to rebuild that comes with its bytes, packed (kind 6) or whole
    // (kind 5): both are read (the fake checks that the stream was read to its
    // end) before the request is asked again as mode 7.
    const std::vector<uint8_t> index = Pattern(400, 33);
    std::vector<uint8_t> packed(1000);
    uint32_t len = uint32_t(packed.size());
    ASSERT_EQ(ZipCompress(0, packed.data(), len, index.data(), uint32_t(index.size()), 7, nullptr), 0);
    packed.resize(len);
    // The stream follows index order: index 0's packed bytes, then index 1's 400 whole bytes, len
    // + 400 in all.
    std::vector<uint8_t> stream = packed;
    stream.insert(stream.end(), index.begin(), index.end());
    server_.requests.clear();
    server_.answers.push_back(Answer{1,
                                     [len](ServerAccessRecord& a) {
                                         a.tableCount = 1;
                                         a.tableNumbers[0] = 20;
                                         a.indexCounts[0] = 2;
                                         a.indexes[0][0].SetKind(6);
                                         // For kind 6 the size is the packed length, and range 0's
                                         // first word is the unpacked size, 400.
                                         a.indexes[0][0].SetSize(len);
                                         a.indexes[0][0].SetRange(0, 400, 0);
                                         a.indexes[0][1].SetKind(5);
                                         a.indexes[0][1].SetSize(400);
                                         a.streamLength = len + 400;
                                     },
                                     stream});
    server_.answers.push_back(Answer{1, nullptr, {}});
    EXPECT_EQ(Idx_Server_Oeffne(T(0), 3, 0, 0, nullptr, nullptr, Ctx()), 1);
    ASSERT_EQ(server_.requests.size(), 2u);
    EXPECT_EQ(server_.requests[1].mode, 7);
    // Both indexes end with the same 400 bytes, one unpacked and one copied.
    EXPECT_EQ(Image(T(0).indexes[0].file), index);
    EXPECT_EQ(Image(T(0).indexes[1].file), index);

    // A server that always asks again ends the process.
    server_.requests.clear();
    // kMaxServerParts + 1 answers, each asking for a repeat.
    for (int i = 0; i <= storage::kMaxServerParts; ++i)
        server_.answers.push_back(Answer{1, [](ServerAccessRecord& a) { a.answerBefehl = 0x83; }, {}});
    boxes_.ExpectContaining("beendet. (22)", ui::IDOK);
    EXPECT_THROW(Idx_Server_Oeffne(T(0), 3, 0, 0, nullptr, nullptr, Ctx()), ProcessEnd);
    // The reset and the clear drop the abandoned access and any answers left unused.
    storage::ResetServerAccessState();
    server_.answers.clear();
}

TEST_F(GroupAccess, TheReleaseSendsTheRangesOfEveryImageOfTheGroup)
{
    // Changed ranges: [84, 100) of table 20's 600-byte data and [35, 40) of table 22's 400-byte
    // index 1.
    storage::StorageServer().AddBereichsDaten(T(0).file.changedRanges, 84, 100, 600, Ctx());
    storage::StorageServer().AddBereichsDaten(T(2).indexes[1].file.changedRanges, 35, 40, 400, Ctx());
    // Releases table 20 together with its two friends.
    Server_Freigabe(T(0), 2, Friends(), Ctx());
    ASSERT_EQ(server_.handOvers.size(), 1u);
    const ServerAccessRecord& h = *server_.handOvers[0];
    // One hand-over covers 3 places, with the friends in the order given. data[1] is table 21,
    // which has no range, so its kind is 0. The data image and the index with ranges carry kind 2.
    EXPECT_EQ(h.tableCount, 3);
    EXPECT_EQ(h.tableNumbers[2], 22);
    EXPECT_EQ(h.data[0].Kind(), 2u);
    EXPECT_EQ(h.data[1].Kind(), 0u);
    EXPECT_EQ(h.indexes[2][1].Kind(), 2u);
    ASSERT_EQ(server_.puts.size(), 2u);
    // The puts follow the places: table 20's 16 data bytes at 84, then table 22's 5 index bytes at
    // 35. Each is taken from its image.
    EXPECT_EQ(server_.puts[0].offset, 84u);
    EXPECT_EQ(server_.puts[0].bytes, std::vector<uint8_t>(T(0).file.imageData + 84, T(0).file.imageData + 100));
    EXPECT_EQ(server_.puts[1].offset, 35u);
    EXPECT_EQ(server_.puts[1].bytes,
              std::vector<uint8_t>(T(2).indexes[1].file.imageData + 35, T(2).indexes[1].file.imageData + 40));
    // Sending clears the changed ranges of both images.
    EXPECT_EQ(T(0).file.changedRanges.Count(), 0);
    EXPECT_EQ(T(2).indexes[1].file.changedRanges.Count(), 0);
    // Granted locally: nothing is sent.
    server_.startResult = 0;
    server_.puts.clear();
    storage::StorageServer().AddBereichsDaten(T(0).file.changedRanges, 84, 100, 600, Ctx());
    Server_Freigabe(T(0), 0, nullptr, Ctx());
    EXPECT_TRUE(server_.puts.empty());
}

// A notice of table 20 with its data block of `kind` (size 700; kind 2: the
// range 600..700) and the index blocks given; the stream length is the sum.
storage::ServerAccessRecordPtr Notice(uint32_t kind, uint32_t streamLength)
{
    // Builds a notice for table 20. The size of 700 grows the 600-byte image, and kind 2 brings
    // the 100 bytes of [600, 700).
    auto notice = storage::NewServerAccessRecord();
    notice->tableCount = 1;
    notice->tableNumbers[0] = 20;
    notice->indexCounts[0] = 2;
    notice->data[0].SetKind(kind);
    notice->data[0].SetSize(700);
    if (kind == 2) {
        notice->data[0].SetRange(0, 600, 700);
        notice->data[0].SetRangeCount(1);
    }
    notice->streamLength = streamLength;
    return notice;
}

TEST_F(GroupAccess, ANoticeAppliesItsRangesOrItsWholeImage)
{
    auto notice = Notice(2, 100);
    const std::vector<uint8_t> stream = Pattern(100, 33);
    // The stream holds exactly the 100 announced bytes.
    server_.SetStream(stream);
    Idx_Server_Auswertung_OutOfBand(T(0), *notice, Ctx());
    // The image grew from 600 bytes to the notice's 700.
    ASSERT_EQ(storage::KnownSizeOf(T(0).file, Ctx()), 700u);
    EXPECT_EQ(std::vector<uint8_t>(T(0).file.imageData + 600, T(0).file.imageData + 700), stream);
    // A kind 2 notice leaves no reload due and sets no marker.
    EXPECT_EQ(T(0).serverReload, 0);
    EXPECT_FALSE(storage::OutOfBandMarkerSet());

    // A whole image is read, and the index range behind it finds its own bytes.
    notice = Notice(3, 700 + 10);
    // The stream length of 700 + 10 covers the whole data image first, then index 1's range [100,
    // 110).
    notice->indexes[0][1].SetKind(2);
    notice->indexes[0][1].SetSize(400);
    notice->indexes[0][1].SetRange(0, 100, 110);
    notice->indexes[0][1].SetRangeCount(1);
    const std::vector<uint8_t> whole = Pattern(700, 71), indexBytes = Pattern(10, 5);
    std::vector<uint8_t> both = whole;
    both.insert(both.end(), indexBytes.begin(), indexBytes.end());
    server_.SetStream(both);
    Idx_Server_Auswertung_OutOfBand(T(0), *notice, Ctx());
    EXPECT_EQ(Image(T(0).file), whole);
    EXPECT_EQ(std::vector<uint8_t>(T(0).indexes[1].file.imageData + 100, T(0).indexes[1].file.imageData + 110),
              indexBytes);
    EXPECT_EQ(T(0).serverReload, 0);
    EXPECT_FALSE(storage::OutOfBandMarkerSet());

    // An index's ranges end at the first empty one, in the stream as in the
    // announced bytes: the range behind it is neither counted nor read.
    notice = Notice(2, 100 + 10);
    // The 100 + 10 announced bytes cover the data range and only [50, 60) of index 0. [70, 80)
    // comes after the empty range and is skipped.
    notice->indexes[0][0].SetKind(2);
    notice->indexes[0][0].SetSize(400);
    notice->indexes[0][0].SetRange(0, 50, 60);
    notice->indexes[0][0].SetRange(1, 0, 0);
    notice->indexes[0][0].SetRange(2, 70, 80);
    notice->indexes[0][0].SetRangeCount(3);
    const std::vector<uint8_t> index50 = Pattern(10, 99);
    std::vector<uint8_t> withIndex = stream;
    withIndex.insert(withIndex.end(), index50.begin(), index50.end());
    // Bytes 70..79 as they were before the notice; they must stay unchanged.
    const std::vector<uint8_t> index70(T(0).indexes[0].file.imageData + 70, T(0).indexes[0].file.imageData + 80);
    server_.SetStream(withIndex);
    Idx_Server_Auswertung_OutOfBand(T(0), *notice, Ctx());
    // Asks the fake to check that the stream was read to its end, so neither more nor fewer than
    // the 110 bytes were taken.
    server_.Server_PruefeDatenEnde();
    EXPECT_EQ(std::vector<uint8_t>(T(0).indexes[0].file.imageData + 50, T(0).indexes[0].file.imageData + 60), index50);
    EXPECT_EQ(std::vector<uint8_t>(T(0).indexes[0].file.imageData + 70, T(0).indexes[0].file.imageData + 80), index70);

    // A check cannot run inside a notice: the data are taken, a reload is due.
    notice = Notice(5, 700);
    // A kind 5 data block of 700 bytes: the notice takes the bytes, but sets serverReload and the
    // out-of-band marker.
    server_.SetStream(whole);
    Idx_Server_Auswertung_OutOfBand(T(0), *notice, Ctx());
    EXPECT_EQ(T(0).serverReload, 1);
    EXPECT_TRUE(storage::OutOfBandMarkerSet());
}

TEST_F(GroupAccess, ANoticeOutOfBoundsIsRefusedBeforeAnyImageChanges)
{
    // Table 20's 600-byte data image is taken once, since every case must leave it unchanged.
    const std::vector<uint8_t> before = Image(T(0).file);
    struct Case {
        const char* why;
        std::function<void(ServerAccessRecord&)> spoil;
        const char* text;
    };
    // Each case spoils a valid kind 2 notice that announces 100 bytes. The bound cases expect the
    // box text with (21), and the count cases the one with (9).
    const Case cases[] = {
        {"another table", [](ServerAccessRecord& n) { n.tableNumbers[0] = 21; }, "beendet. (21)"},
        {"a range past the size", [](ServerAccessRecord& n) { n.data[0].SetRange(0, 650, 701); }, "beendet. (21)"},
        {"a reversed range", [](ServerAccessRecord& n) { n.data[0].SetRange(0, 690, 680); }, "beendet. (21)"},
        {"97 ranges", [](ServerAccessRecord& n) { n.data[0].SetRangeCount(97); }, "beendet. (21)"},
        {"17 indexes", [](ServerAccessRecord& n) { n.indexCounts[0] = 17; }, "beendet. (21)"},
        {"more indexes than the table has", [](ServerAccessRecord& n) { n.indexCounts[0] = 3; }, "beendet. (9)"},
        {"a stream shorter than the ranges", [](ServerAccessRecord& n) { n.streamLength = 99; }, "beendet. (9)"},
        {"a stream longer than the ranges", [](ServerAccessRecord& n) { n.streamLength = 101; }, "beendet. (9)"},
        {"an index range past its size",
         [](ServerAccessRecord& n) {
             n.indexes[0][0].SetKind(2);
             n.indexes[0][0].SetSize(400);
             n.indexes[0][0].SetRange(0, 390, 401);
             n.indexes[0][0].SetRangeCount(1);
             // 100 data bytes plus 11 index bytes, so the announced count matches and only the
             // bound fails.
             n.streamLength = 111;
         },
         "beendet. (21)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh notice for each case, so one spoil does not carry into the next.
        auto notice = Notice(2, 100);
        c.spoil(*notice);
        server_.SetStream(Pattern(100, 33));
        boxes_.ExpectContaining(c.text, ui::IDOK);
        EXPECT_THROW(Idx_Server_Auswertung_OutOfBand(T(0), *notice, Ctx()), ProcessEnd);
        EXPECT_EQ(Image(T(0).file), before);
        // The size stays 600, since the notice's 700 was never applied.
        EXPECT_EQ(storage::KnownSizeOf(T(0).file, Ctx()), 600u);
    }
}

TEST_F(GroupAccess, TheLocalShortcutMarkersBlockTheIndexModulesShortcutUntilCleared)
{
    // With a marker set the request does not allow the local shortcut (kind 1);
    // the table's notice data that were complete do not hold it back.
    T(0).loadedFromServer = 1;
    // Loaded and complete with no marker set, the request carries kind 0.
    T(0).serverComplete = 1;
    server_.answers.push_back(Answer{1, GroupAnswer({20}), {}});
    ASSERT_EQ(Idx_Server_Oeffne(T(0), 3, 0, 0, nullptr, nullptr, Ctx()), 1);
    ASSERT_EQ(server_.requests.size(), 1u);
    EXPECT_EQ(server_.requests[0].kind, 0);
    // With a pending out-of-band marker, the same table's request carries kind 1.
    storage::SetOutOfBandMarker(storage::OutOfBandMarker::kPending);
    server_.answers.push_back(Answer{1, GroupAnswer({20}), {}});
    ASSERT_EQ(Idx_Server_Oeffne(T(0), 3, 0, 0, nullptr, nullptr, Ctx()), 1);
    ASSERT_EQ(server_.requests.size(), 2u);
    EXPECT_EQ(server_.requests[1].kind, 1);
    // After the markers are cleared, an incomplete table also requests kind 1.
    storage::ClearOutOfBandMarkers();
    T(0).loadedFromServer = 1;
    T(0).serverComplete = 0;
    server_.answers.push_back(Answer{1, GroupAnswer({20}), {}});
    ASSERT_EQ(Idx_Server_Oeffne(T(0), 3, 0, 0, nullptr, nullptr, Ctx()), 1);
    ASSERT_EQ(server_.requests.size(), 3u);
    EXPECT_EQ(server_.requests[2].kind, 1);
}

TEST_F(GroupAccess, LockListsAreCopiedUpToTheirTwelvePlaces)
{
    auto a = storage::NewServerAccessRecord();
    a->SetTableCount(2);  // a group of two: the next place's list follows
    a->tableNumbers[0] = 20;
    // Fills every entry of place 0: record number 1000 + e in the first four bytes, little-endian,
    // and 30 'N' bytes from offset 8 with no terminating zero.
    for (uint32_t e = 0; e < ServerAccessRecord::kMaxLocks; ++e) {
        platform::StoreLE32(a->locks[0][e], 1000 + e);
        std::memset(a->locks[0][e] + 8, 'N', 30);
    }
    platform::StoreLE32(a->locks[1][0], 77);  // the next place's list
    // Entry 12 lies past the twelve places. Its 5 must be cleared, not filled with the 77 from
    // place 1's list.
    T(0).serverLocks[12].recordNumber = 5;
    storage::CopyServerLocks(T(0), *a, 0);
    for (uint32_t e = 0; e < ServerAccessRecord::kMaxLocks; ++e)
        EXPECT_EQ(T(0).serverLocks[e].recordNumber, 1000 + e);
    EXPECT_EQ(T(0).serverLocks[12].recordNumber, 0u);
    // The holder name is read to its field's end: 30 characters.
    EXPECT_EQ(std::string(T(0).serverLocks[0].holderName), std::string(30, 'N'));
}

// With the group's images flushable (as after their opens), the memory manager
// may write out every block no guard holds while a stream waits for the
// network: the answer's ranges reach the data and index images of each table,
// the release sends what the images hold, and a notice's ranges land.
TEST_F(GroupAccess, EveryImageOfTheGroupStaysPresentWhileTheStreamWaits)
{
    // Marks every image of the three tables flushable, as after their opens.
    for (size_t k = 0; k < 3; ++k)
        storage::MakeImagesFlushable(T(k));
    int flushed = 0;
    // Writes out every present block of the group that is flushable and neither in use nor pinned,
    // counting each block written. The blocks are the data image, the BAT holder and each index
    // image.
    auto pressure = [&] {
        for (size_t k = 0; k < 3; ++k) {
            std::vector<PtrRec*> blocks{&T(k).file.image, &T(k).batHolder};
            for (uint8_t i = 0; i < T(k).indexCount; ++i)
                blocks.push_back(&T(k).indexes[i].file.image);
            for (PtrRec* rec : blocks)
                if ((rec->flags & base::kPtrFlushable) && !(rec->flags & (base::kPtrInUse | base::kPtrPinned)) &&
                    rec->HasBlock() && mm_->FlushMemory(rec, Ctx().code, 0, 0))
                    ++flushed;
        }
    };
    // Reads an image's bytes while an ImageUse guard holds its block.
    auto bytesOf = [](storage::FilePart& fp) {
        storage::ImageUse use(fp.image, Ctx());
        return Image(fp);
    };
    const std::vector<uint8_t> friendData = bytesOf(T(2).file), index1 = bytesOf(T(0).indexes[1].file);
    // The fake runs pressure while the stream waits, so blocks may be written out between an
    // answer and its bytes.
    server_.whileWaiting = pressure;

    // The access: a range of table 20's index 1, then one of friend 22's data.
    const std::vector<uint8_t> stream = Pattern(10 + 6, 200);
    server_.answers.push_back(FriendDataAndIndexRanges(stream));
    // Each operation starts with the group's blocks written out.
    pressure();
    ASSERT_EQ(Idx_Server_Oeffne(T(0), 3, 0, 2, Friends(), nullptr, Ctx()), 1);
    std::vector<uint8_t> want = friendData;
    std::copy(stream.begin() + 6, stream.end(), want.begin() + 100);
    EXPECT_EQ(bytesOf(T(2).file), want);
    want = index1;
    std::copy(stream.begin(), stream.begin() + 6, want.begin() + 394);
    EXPECT_EQ(bytesOf(T(0).indexes[1].file), want);

    // The release.
    storage::StorageServer().AddBereichsDaten(T(0).file.changedRanges, 84, 100, 600, Ctx());
    storage::StorageServer().AddBereichsDaten(T(2).indexes[1].file.changedRanges, 35, 40, 400, Ctx());
    pressure();
    server_.puts.clear();
    Server_Freigabe(T(0), 2, Friends(), Ctx());
    ASSERT_EQ(server_.puts.size(), 2u);
    // The puts must match the image bytes as read back now.
    const std::vector<uint8_t> data0 = bytesOf(T(0).file), index21 = bytesOf(T(2).indexes[1].file);
    EXPECT_EQ(server_.puts[0].bytes, std::vector<uint8_t>(data0.begin() + 84, data0.begin() + 100));
    EXPECT_EQ(server_.puts[1].bytes, std::vector<uint8_t>(index21.begin() + 35, index21.begin() + 40));

    // A notice with a data range.
    auto notice = storage::NewServerAccessRecord();
    notice->tableCount = 1;
    notice->tableNumbers[0] = 20;
    notice->indexCounts[0] = 2;
    notice->data[0].SetKind(2);
    notice->data[0].SetSize(700);
    notice->data[0].SetRange(0, 600, 700);
    notice->data[0].SetRangeCount(1);
    notice->streamLength = 100;
    const std::vector<uint8_t> added = Pattern(100, 33);
    server_.SetStream(added);
    pressure();
    Idx_Server_Auswertung_OutOfBand(T(0), *notice, Ctx());
    const std::vector<uint8_t> after = bytesOf(T(0).file);
    ASSERT_EQ(after.size(), 700u);
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 600, after.end()), added);
    EXPECT_GT(flushed, 9) << "the blocks were written out between the operations";
    // The hook refers to this test's locals, so it is removed before they go out of scope.
    server_.whileWaiting = nullptr;
}

}  // namespace
}  // namespace srvaccesstest
