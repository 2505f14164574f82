// The storage layer's side of a table served by the database server, through a
// fake of the server client's services that answers with crafted answers and
// streams: what an answer does to the image, what is refused before any copy,
// the registration, the hand-over of the changes and the busy byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/compress/compress.h"
#include "base/memory/stringpool.h"
#include "platform/byteorder.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/imageuse.h"
#include "storage/records/access.h"
#include "storage/records/recordio.h"
#include "storage/records/records_fixture.h"
#include "storage/server/blockfileserver.h"
#include "storage/server/fake_server.h"
#include "storage/services/serverclient.h"
#include "storage/services/storagedialogs.h"
#include "support/testmessages.h"

namespace srvtest {
namespace {

using rectest::Ctx;
using rectest::ProcessEnd;
using srvfake::Answer;
using srvfake::FakeServer;
using srvfake::Pattern;
using storage::ServerAccessRecord;
using storage::ServerDataBlock;

// The table number that the answers name and the client's table carries; an answer naming another
// number is refused.
constexpr uint16_t kTable = 7;

// A fill for table place 0: the kind, size, ranges and lowest changed offset.
std::function<void(ServerAccessRecord&)> Block(uint32_t kind, uint32_t size,
                                               std::vector<std::pair<uint32_t, uint32_t>> ranges = {},
                                               uint32_t lowest = 0, uint32_t unpacked = 0)
{
    return [=](ServerAccessRecord& a) {
        a.tableCount = 1;
        a.tableNumbers[0] = kTable;
        ServerDataBlock& b = a.data[0];
        b.SetKind(kind);
        b.SetSize(size);
        b.SetLowestChanged(lowest);
        // The range count is stored as given, but only the first 96 ranges are set. A count of 97
        // or more comes from an edit afterwards.
        b.SetRangeCount(uint8_t(ranges.size()));
        uint64_t sum = 0;
        for (size_t i = 0; i < ranges.size() && i < 96; ++i) {
            b.SetRange(uint32_t(i), ranges[i].first, ranges[i].second);
            sum += ranges[i].second - ranges[i].first;
        }
        // For packed kinds 4 and 6, range 0's start carries the unpacked length and overwrites any
        // first range.
        if (kind == 4 || kind == 6)
            b.SetRange(0, unpacked, 0);
        // The stream length is the sum of range lengths for kind 2, the size for kinds 3 and up
        // (0xFFFFFFFF included), and 0 otherwise. {{100, 110}, {500, 520}, {999, 1000}} gives 10 +
        // 20 + 1 = 31.
        a.streamLength = uint32_t(kind == 2 ? sum : kind >= 3 ? size : 0);
    };
}

class ServerBlockFile : public rectest::RecordsTest {
protected:
    // scoped_ installs the fake as the server services for the test's lifetime.
    ServerBlockFile() : scoped_(&server_)
    {
        log_.active = true;
        // Clears the server access state, both here and in the destructor, so no test sees
        // another's.
        storage::ResetServerAccessState();
        BDatei& t = *client_.t;
        t.multiUser = 1;
        t.file.memoryOnly = 1;
        t.tableNumber = kTable;
        t.file.growthReserve = 256;
        t.file.fileName = DBI_StringBufferAdd("C:\\Daten\\Kunden.DTA", Ctx());
        t.bareName = DBI_StringBufferAdd("Kunden", Ctx());
    }
    ~ServerBlockFile() override { storage::ResetServerAccessState(); }

    BDatei& T() { return *client_.t; }

    // Gives the client image `bytes` as its known contents.
    void SetImage(const std::vector<uint8_t>& bytes)
    {
        // Grows the image to hold the bytes with 64 to spare, and sets every known-size slot to
        // the byte count.
        ASSERT_TRUE(storage::GrowImage(T().file, uint32_t(bytes.size()) + 64, Ctx()));
        std::memcpy(T().file.imageData, bytes.data(), bytes.size());
        for (int32_t& k : T().file.knownSize)
            k = int32_t(bytes.size());
    }
    std::vector<uint8_t> Image(uint32_t n) { return {T().file.imageData, T().file.imageData + n}; }

    // A valid table image with `records` records, made by the engine on disk.
    std::vector<uint8_t> ServerFile(int records)
    {
        // The records are written with lengths 40, 70, 100 and so on. The reads later find them
        // under numbers 10 and up.
        rectest::DataFile f;
        EXPECT_TRUE(f.Create(Path("server.DTA")));
        for (int i = 0; i < records; ++i) {
            uint32_t n = 0;
            EXPECT_EQ(f.Write(n, bftest::Text(40 + 30 * i, i)), 1);
        }
        // Only the known part of the image is returned.
        std::vector<uint8_t> bytes(f.t->file.imageData, f.t->file.imageData + f.Known());
        f.Close();
        return bytes;
    }

    // Loads one answer through FileSub_LadeVomServer.
    void Load(Answer a)
    {
        auto access = storage::NewServerAccessRecord();
        // Fills a request for the client's table; the answer's fill then overwrites its place-0
        // block.
        storage::FillServerRequest(*access, T(), 0);
        if (a.fill)
            a.fill(*access);
        server_.SetStream(a.stream);
        bool check = false;
        FileSub_LadeVomServer(T(), *access, check, true, false, nullptr, false, Ctx());
    }

    FakeServer server_;
    storage::ScopedStorageServerServices scoped_;
    rectest::DataFile client_;
};

TEST_F(ServerBlockFile, AnAnswerOfKindZeroChangesNothing)
{
    const std::vector<uint8_t> before = Pattern(1000, 1);
    SetImage(before);
    // Kind 0 with a size of 5,000 and a range: the image neither resizes nor takes any bytes, and
    // nothing is read from the stream.
    Load(Answer{1, Block(0, 5000, {{0, 900}}), {}});
    EXPECT_EQ(Image(1000), before);
    EXPECT_EQ(storage::KnownSizeOf(T().file, Ctx()), 1000u);
    EXPECT_EQ(server_.reads, 0);
}

TEST_F(ServerBlockFile, AnAnswerOfKindTwoWritesExactlyItsRanges)
{
    const std::vector<uint8_t> before = Pattern(1000, 1);
    SetImage(before);
    const std::vector<uint8_t> stream = Pattern(10 + 20 + 1, 200);
    // The 31-byte stream is taken in range order: 10 bytes, then 20, then 1. The last range ends
    // exactly at the size of 1,000.
    Load(Answer{1, Block(2, 1000, {{100, 110}, {500, 520}, {999, 1000}}), stream});
    std::vector<uint8_t> expected = before;
    std::copy(stream.begin(), stream.begin() + 10, expected.begin() + 100);
    std::copy(stream.begin() + 10, stream.begin() + 30, expected.begin() + 500);
    expected[999] = stream[30];
    EXPECT_EQ(Image(1000), expected);
    // One stream read per range.
    EXPECT_EQ(server_.reads, 3);
}

TEST_F(ServerBlockFile, WholeAndPackedImagesReplaceTheImage)
{
    const std::vector<uint8_t> file = Pattern(3000, 9);
    // Kinds 3 and 5 carry the image raw; kinds 4 and 6 carry it packed, with the unpacked length
    // in range 0.
    for (uint32_t kind : {3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(kind);
        SetImage(Pattern(500, 3));
        std::vector<uint8_t> stream = file;
        uint32_t size = uint32_t(file.size());
        if (kind == 4 || kind == 6) {
            std::vector<uint8_t> packed(file.size() + 100);
            uint32_t len = uint32_t(packed.size());
            ASSERT_EQ(ZipCompress(0, packed.data(), len, file.data(), uint32_t(file.size()), 7, nullptr), 0);
            packed.resize(len);
            stream = packed;
            size = len;
        }
        Load(Answer{1, Block(kind, size, {}, 0, uint32_t(file.size())), stream});
        EXPECT_EQ(storage::KnownSizeOf(T().file, Ctx()), file.size());
        EXPECT_EQ(Image(3000), file);
        // The table header's file size follows the new image.
        EXPECT_EQ(T().kopf.FileSize(), file.size());
    }
}

// A packed image that does not unpack, or unpacks to another size, ends the
// process after its message: the image is never used.
TEST_F(ServerBlockFile, APackedImageThatDoesNotUnpackEndsTheProcess)
{
    const std::vector<uint8_t> file = Pattern(2000, 5);
    std::vector<uint8_t> packed(3000);
    uint32_t len = uint32_t(packed.size());
    ASSERT_EQ(ZipCompress(0, packed.data(), len, file.data(), uint32_t(file.size()), 7, nullptr), 0);
    packed.resize(len);
    std::vector<uint8_t> broken = packed;
    broken[len / 2] ^= 0x5A;
    broken[len / 2 + 1] ^= 0xA5;
    struct Case {
        std::vector<uint8_t> stream;
        uint32_t announced;
        const char* text;
    };
    // A stream of filler bytes gives Code=3. A stream with two damaged bytes may fail with any
    // code. A correct stream announced as 1,999 or 2,001 bytes gives Code=4.
    const Case cases[] = {
        {std::vector<uint8_t>(len, 0x77), 2000, "Code=3."},
        {broken, 2000, "Code="},
        {packed, 1999, "Code=4."},
        {packed, 2001, "Code=4."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetImage(Pattern(100, 1));
        boxes_.ExpectContaining(std::string("Eine Datei enthält ungültige Daten. ") + c.text, ui::IDOK);
        const int logoffs = log_.logoffs;
        EXPECT_THROW(Load(Answer{1, Block(4, len, {}, 0, c.announced), c.stream}), ProcessEnd);
        // Each refused image logs off exactly once.
        EXPECT_EQ(log_.logoffs, logoffs + 1);
        boxes_.Verify();
    }
}

// Every block out of bounds is refused before anything is copied into the image.
TEST_F(ServerBlockFile, BlocksOutOfBoundsAreRefusedBeforeAnyCopy)
{
    struct Case {
        const char* name;
        std::function<void(ServerAccessRecord&)> fill;
        const char* number;
    };
    // Applies a Block fill, then a change on top of it.
    auto edit = [](std::function<void(ServerAccessRecord&)> base, std::function<void(ServerAccessRecord&)> change) {
        return [=](ServerAccessRecord& a) {
            base(a);
            change(a);
        };
    };
    const Case cases[] = {
        {"a range past the size", Block(2, 1000, {{100, 110}, {990, 1001}}), "(21)"},
        {"a reversed range", Block(2, 1000, {{120, 110}}), "(21)"},
        {"97 ranges", edit(Block(2, 1000, {{0, 1}}), [](ServerAccessRecord& a) { a.data[0].SetRangeCount(97); }),
         "(21)"},
        {"255 ranges", edit(Block(2, 1000, {{0, 1}}), [](ServerAccessRecord& a) { a.data[0].SetRangeCount(255); }),
         "(21)"},
        {"kind 7", Block(7, 1000), "(21)"},
        {"kind 4 billion", Block(0xFFFFFFFFu, 1000), "(21)"},
        {"a size of 2 GiB", Block(3, 0x80000000u), "(21)"},
        {"a packed image of 2 GiB", Block(4, 100, {}, 0, 0x80000000u), "(21)"},
        {"another table's number", edit(Block(2, 1000, {{1, 2}}), [](ServerAccessRecord& a) { a.tableNumbers[0] = 8; }),
         "(21)"},
        {"table number 60000", edit(Block(3, 100), [](ServerAccessRecord& a) { a.tableNumbers[0] = 60000; }), "(21)"},
        {"no table", edit(Block(3, 100), [](ServerAccessRecord& a) { a.tableCount = 0; }), "(21)"},
        {"101 tables", edit(Block(3, 100), [](ServerAccessRecord& a) { a.tableCount = 101; }), "(21)"},
        {"more bytes than the stream", edit(Block(3, 1000), [](ServerAccessRecord& a) { a.streamLength = 999; }),
         "(9)"},
        // Contradictions: a data image below its header by its size alone or
        // by ranges.
        {"a size of 0 alone", Block(1, 0), "(21)"},
        {"a size of 83 alone", Block(1, 83), "(21)"},
        {"a header cut short by ranges", Block(2, 50, {{0, 10}}), "(21)"},
    };
    // Every case starts from the same 1,000-byte image.
    const std::vector<uint8_t> before = Pattern(1000, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetImage(before);
        const uint32_t allocated = T().file.imageSize;
        boxes_.ExpectContaining(std::string("Es wurden ungültige Daten empfangen. Aus Sicherheitsgründen wird das "
                                            "Programm beendet. ") +
                                    c.number,
                                ui::IDOK);
        // The fake stream holds 4,000 bytes, more than any case asks for, so only the answer's own
        // fields lead to the refusal.
        EXPECT_THROW(Load(Answer{1, c.fill, std::vector<uint8_t>(4000, 0xEE)}), ProcessEnd);
        // Nothing is read, copied or grown, and the known size stays at 1,000.
        EXPECT_EQ(server_.reads, 0);
        EXPECT_EQ(Image(1000), before);
        EXPECT_EQ(T().file.imageSize, allocated) << "the image did not grow";
        EXPECT_EQ(storage::KnownSizeOf(T().file, Ctx()), 1000u);
        boxes_.Verify();
    }
}

TEST_F(ServerBlockFile, TheRegistrationAsksWithTheOpensFlags)
{
    struct Case {
        bool first, second;
        uint8_t mode, kind;
    };
    // With the first flag set the request is mode 7, kind 2. With only the second it is 2, 1. With
    // neither it is 1, 1.
    const Case cases[] = {{true, false, 7, 2}, {true, true, 7, 2}, {false, true, 2, 1}, {false, false, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        server_.requests.clear();
        T().indexCount = 3;
        auto access = storage::NewServerAccessRecord();
        bool more = true, dialog = true;
        // An answer with a bare 84-byte image of kind 1 lets the registration succeed.
        server_.answers.push_back(Answer{0x41, Block(1, 84), {}});
        ASSERT_TRUE(BDatei_Server_Init(T(), *access, more, dialog, c.first, c.second, Ctx()));
        ASSERT_EQ(server_.requests.size(), 1u);
        EXPECT_EQ(server_.requests[0].mode, c.mode);
        EXPECT_EQ(server_.requests[0].kind, c.kind);
        EXPECT_TRUE(server_.requests[0].localAllowed);
        EXPECT_EQ(server_.requests[0].flagByte, 1);
        EXPECT_EQ(server_.requests[0].table, kTable);
        EXPECT_EQ(server_.requests[0].indexCount, 3);
        // askServer is set, and both more and dialog are cleared.
        EXPECT_EQ(T().askServer, 1);
        EXPECT_FALSE(more);
        EXPECT_FALSE(dialog);
    }
    // Refused: error 529 naming the file.
    auto access = storage::NewServerAccessRecord();
    bool more = false, dialog = false;
    // Code 5 without a block: the registration fails with message 529 naming the data file, and
    // askServer stays 0.
    server_.answers.push_back(Answer{5, nullptr, {}});
    boxes_.ExpectContaining("#529[C:\\Daten\\Kunden.DTA", ui::IDOK);
    EXPECT_FALSE(BDatei_Server_Init(T(), *access, more, dialog, false, false, Ctx()));
    EXPECT_EQ(T().askServer, 0);
}

// The server sends a table it does not hold yet whole and empty.
TEST_F(ServerBlockFile, ARegistrationOfATableTheServerLacksGivesAFreshHeader)
{
    auto access = storage::NewServerAccessRecord();
    bool more = false, dialog = false;
    // Kind 3 with size 0: a whole image of no bytes.
    server_.answers.push_back(Answer{1, Block(3, 0), {}});
    const uint32_t changes = T().serverChangeCount;
    ASSERT_TRUE(BDatei_Server_Init(T(), *access, more, dialog, true, false, Ctx()));
    // The client builds an 84-byte header of the current version, and its image holds exactly that
    // header.
    EXPECT_EQ(storage::KnownSizeOf(T().file, Ctx()), 84u);
    EXPECT_EQ(T().kopf.Version(), DTAKopf::kVersionCurrent);
    EXPECT_EQ(std::memcmp(T().file.imageData, T().kopf.bytes, 84), 0);
    // Building the header counts as one change.
    EXPECT_EQ(T().serverChangeCount, changes + 1);
    // The header is a change of its own: the next hand-over carries it.
    BDatei_Server_Freigabe(T(), Ctx());
    ASSERT_EQ(server_.handOvers.size(), 1u);
    const ServerDataBlock& b = server_.handOvers[0]->data[0];
    // The hand-over is kind 2 with the single range [0, 84), and one put carries the header's
    // bytes.
    EXPECT_EQ(b.Kind(), 2u);
    ASSERT_EQ(b.RangeCount(), 1);
    EXPECT_EQ(b.From(0), 0u);
    EXPECT_EQ(b.To(0), 84u);
    ASSERT_EQ(server_.puts.size(), 1u);
    EXPECT_EQ(server_.puts[0].bytes, std::vector<uint8_t>(T().kopf.bytes, T().kopf.bytes + 84));
}

// A registration answered with a size of 0 alone (kind 1, no bytes) while the
// client holds no image is refused as contradictory: no fresh header is
// written, so none can go over the server's copy.
TEST_F(ServerBlockFile, ARegistrationWithASizeOfZeroAloneIsRefused)
{
    auto access = storage::NewServerAccessRecord();
    bool more = false, dialog = false;
    server_.answers.push_back(Answer{1, Block(1, 0), {}});
    boxes_.ExpectContaining("Aus Sicherheitsgründen wird das Programm beendet. (21)", ui::IDOK);
    EXPECT_THROW(BDatei_Server_Init(T(), *access, more, dialog, true, false, Ctx()), ProcessEnd);
    // The image stays empty, and nothing is handed over.
    EXPECT_EQ(storage::KnownSizeOf(T().file, Ctx()), 0u);
    EXPECT_TRUE(server_.handOvers.empty());
    boxes_.Verify();
}

TEST_F(ServerBlockFile, AnAccessThatChangedNothingHandsOverKindZero)
{
    SetImage(ServerFile(2));
    ASSERT_EQ(Oeffne_Server(T(), 3, 0, Ctx()), 1);
    BDatei_Server_Freigabe(T(), Ctx());
    ASSERT_EQ(server_.handOvers.size(), 1u);
    const ServerAccessRecord& h = *server_.handOvers[0];
    EXPECT_EQ(h.tableCount, 1);
    EXPECT_EQ(h.tableNumbers[0], kTable);
    // A hand-over of kind 0 with no ranges: no put, one end.
    EXPECT_EQ(h.data[0].Kind(), 0u);
    EXPECT_EQ(h.data[0].RangeCount(), 0);
    EXPECT_TRUE(server_.puts.empty());
    EXPECT_EQ(server_.ends, 1);
}

// Records written by the server's copy reach the client's image through the
// answer, and the client's own writes travel back as exactly the changed
// ranges: the server's copy with those ranges applied equals the client's image.
TEST_F(ServerBlockFile, WrittenRecordsTravelBothWaysAsTheirRanges)
{
    const std::vector<uint8_t> file = ServerFile(3);
    // A whole image (kind 3) of the three-record file, with the lowest changed offset at 84.
    server_.answers.push_back(Answer{1, Block(3, uint32_t(file.size()), {}, 84), file});
    ASSERT_EQ(Oeffne_Server(T(), 3, 1, Ctx()), 1);
    BDatei_Server_Freigabe(T(), Ctx());
    for (uint32_t n = 10; n < 13; ++n) {
        SCOPED_TRACE(n);
        // The buffer is large enough for any of these records; length then gives the record's
        // size.
        std::vector<uint8_t> rec(300'000);
        uint32_t length = 0;
        bool fresh = false;
        ASSERT_EQ(FileSub_LeseBlock(T(), rec.data(), n, uint32_t(rec.size()), 0, length, fresh, nullptr, Ctx()), 1);
        rec.resize(length);
        EXPECT_EQ(rec, bftest::Text(40 + 30 * (n - 10), n - 10));
    }

    server_.handOvers.clear();
    server_.puts.clear();
    server_.requests.clear();
    server_.ends = 0;
    uint32_t n = 11;
    const std::vector<uint8_t> changed = bftest::Random(70, 99);
    // Rewrites record 11 with 70 random bytes.
    ASSERT_EQ(FileSub_SchreibeBlock(T(), changed.data(), n, uint32_t(changed.size()), 3, Ctx()), 1);
    // A record number of 0 makes the write add a new record.
    uint32_t fresh = 0;
    const std::vector<uint8_t> added = bftest::Text(500, 4);
    ASSERT_EQ(FileSub_SchreibeBlock(T(), added.data(), fresh, uint32_t(added.size()), 3, Ctx()), 1);
    // Each small write is one exchange with the server (its access) and one
    // transfer that ends the access without an answer.
    EXPECT_EQ(server_.requests.size(), 2u);
    EXPECT_EQ(server_.handOvers.size(), 2u);
    EXPECT_EQ(server_.ends, 2);

    // Rebuilds the server's copy: first its size from every hand-over of kind 1 or more, then each
    // put in order, checked against its range's offset and length.
    std::vector<uint8_t> serverCopy = file;
    for (const auto& h : server_.handOvers) {
        const ServerDataBlock& b = h->data[0];
        if (b.Kind() >= 1)
            serverCopy.resize(b.Size());
    }
    size_t put = 0;
    for (const auto& h : server_.handOvers) {
        const ServerDataBlock& b = h->data[0];
        if (b.Kind() != 2)
            continue;
        for (uint32_t i = 0; i < b.RangeCount(); ++i, ++put) {
            ASSERT_LT(put, server_.puts.size());
            EXPECT_EQ(server_.puts[put].offset, b.From(i));
            ASSERT_EQ(server_.puts[put].bytes.size(), b.To(i) - b.From(i));
            std::copy(server_.puts[put].bytes.begin(), server_.puts[put].bytes.end(), serverCopy.begin() + b.From(i));
        }
    }
    EXPECT_EQ(put, server_.puts.size()) << "nothing is sent beyond the described ranges";
    const uint32_t known = storage::KnownSizeOf(T().file, Ctx());
    ASSERT_EQ(serverCopy.size(), known);
    EXPECT_EQ(serverCopy, Image(known));
    // Fewer than 20 puts: only the changed ranges travel, never the whole image.
    EXPECT_LT(put, 20u);
}

TEST_F(ServerBlockFile, ANestedAccessIsRefusedWithTheMessage)
{
    // The busy byte is set as if table 3 were in an access.
    storage::ServerBusy().busy = 1;
    storage::ServerBusy().table = 3;
    storage::ServerBusy().name = "C:\\Daten\\Artikel.DTA";
    boxes_.ExpectContaining("Funktion 'Oeffne_Server', Aufruf-Code=", ui::IDOK);
    // Result 4 without asking the server, with a message naming the function.
    EXPECT_EQ(Oeffne_Server(T(), 3, 0, Ctx()), 4);
    EXPECT_TRUE(server_.requests.empty());
    boxes_.Verify();
    // The message names the open access (table 3 and its file) and the new table 7.
    boxes_.ExpectContaining("TabNr(Zugriff)=3, TabName(Zugriff)='C:\\Daten\\Artikel.DTA', TabNr(Neu)=7", ui::IDOK);
    EXPECT_EQ(Oeffne_Server(T(), 6, 2, Ctx()), 4);
    boxes_.Verify();
    boxes_.ExpectContaining("Funktion 'BDatei_Server_Freigabe'", ui::IDOK);
    // A release while busy ends the process, and nothing is handed over.
    EXPECT_THROW(BDatei_Server_Freigabe(T(), Ctx()), ProcessEnd);
    EXPECT_TRUE(server_.handOvers.empty());
}

TEST_F(ServerBlockFile, TheBusyByteIsFreeAfterEveryWayOut)
{
    SetImage(ServerFile(1));
    // Code 7 comes back from Oeffne_Server unchanged; the busy byte is freed on that error path,
    // after success and after the release.
    server_.answers.push_back(Answer{7, nullptr, {}});
    EXPECT_EQ(Oeffne_Server(T(), 6, 2, Ctx()), 7);
    EXPECT_EQ(storage::ServerBusy().busy, 0);
    EXPECT_EQ(Oeffne_Server(T(), 6, 2, Ctx()), 1);
    EXPECT_EQ(storage::ServerBusy().busy, 0);
    BDatei_Server_Freigabe(T(), Ctx());
    EXPECT_EQ(storage::ServerBusy().busy, 0);
}

// A check the server asks for under a long write shows the server check
// (32171) with the two stations the answer names on its lines 1390 and 1391,
// and closes it again; the access is then asked again.
TEST_F(ServerBlockFile, TheServerCheckNamesTheTwoStationsOfTheAnswer)
{
    class Dialogs : public storage::StorageDialogServices {
    public:
        // Records what the client shows: the ids opened, the file name, the station lines and the
        // number of closes.
        void OpenWaitDialog(int id, const std::string& name) override
        {
            opened.push_back(id);
            file = name;
        }
        void SetWaitDialogStations(const std::string& computer, const std::string& user) override
        {
            stations.push_back(computer + "|" + user);
        }
        void CloseWaitDialog() override { ++closed; }
        std::vector<int> opened;
        std::string file;
        std::vector<std::string> stations;
        int closed = 0;
    } dialogs;
    storage::ScopedStorageDialogServices scoped(&dialogs);
    struct Case {
        uint16_t computer, user;
        std::string computerName, userName;
        std::string shown;
        const char* reason;
    };
    // The 0x07 control character is shown as '?'. Empty station numbers and names give empty
    // parts. A 40-character name, of which the answer carries 32 bytes, is shown cut to 30.
    const Case cases[] = {
        {3, 12, "KASSE\x07", "Meier", "Rechner 3: KASSE?|Benutzer 12: Meier", "both named, a control masked"},
        {0, 0, "", "", "|", "none named: both lines empty"},
        {4, 0, std::string(40, 'P'), "", "Rechner 4: " + std::string(30, 'P') + "|", "a name cut to its 30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::vector<uint8_t> image = ServerFile(1);
        SetImage(image);
        dialogs.opened.clear();
        dialogs.stations.clear();
        server_.answers.push_back(
            Answer{1,
                   [&](ServerAccessRecord& a) {
                       Block(5, uint32_t(image.size()))(a);
                       // Command 7, together with the holder fields set below, brings up the check
                       // dialog with these stations.
                       a.answerBefehl = 7;
                       using storage::InUseInfo;
                       InUseInfo::kComputerNr.Store(a.holder.bytes, c.computer);
                       // A name may run over its field into the next ones.
                       std::memcpy(a.holder.bytes + InUseInfo::kComputerName.offset, c.computerName.data(),
                                   std::min<size_t>(c.computerName.size(), 32));
                       InUseInfo::kUserNr.Store(a.holder.bytes, c.user);
                       std::memcpy(a.holder.bytes + InUseInfo::kUserName.offset, c.userName.data(), c.userName.size());
                   },
                   image});
        // This answer serves the access that is asked again after the check.
        server_.answers.push_back(Answer{1, nullptr, {}});
        EXPECT_EQ(Oeffne_Server(T(), 6, 2, Ctx()), 1);
        EXPECT_EQ(dialogs.opened, std::vector<int>{storage::kWaitDialogServerCheck});
        EXPECT_EQ(dialogs.file, "C:\\Daten\\Kunden.DTA");
        EXPECT_EQ(dialogs.stations, std::vector<std::string>{c.shown});
        BDatei_Server_Freigabe(T(), Ctx());
    }
    // One close per case.
    EXPECT_EQ(dialogs.closed, 3);
}

TEST_F(ServerBlockFile, MorePartsAreAskedForAndBounded)
{
    SetImage(ServerFile(1));
    // Bit 7 asks for the next part; a write granted mode 1 counts as one too.
    server_.answers.push_back(Answer{1, [](ServerAccessRecord& a) { a.answerBefehl = 0x86; }, {}});
    server_.answers.push_back(Answer{1, [](ServerAccessRecord& a) { a.answerBefehl = 1; }, {}});
    server_.answers.push_back(Answer{1, [](ServerAccessRecord& a) { a.answerBefehl = 6; }, {}});
    EXPECT_EQ(Oeffne_Server(T(), 6, 2, Ctx()), 1);
    EXPECT_EQ(server_.requests.size(), 3u);
    // A server that never stops asking ends the process.
    server_.requests.clear();
    // kMaxServerParts + 1 answers with bit 7 set. The process ends with message (22) after
    // kMaxServerParts requests.
    for (int i = 0; i <= storage::kMaxServerParts; ++i)
        server_.answers.push_back(Answer{1, [](ServerAccessRecord& a) { a.answerBefehl = 0x83; }, {}});
    boxes_.ExpectContaining("beendet. (22)", ui::IDOK);
    EXPECT_THROW(Oeffne_Server(T(), 3, 0, Ctx()), ProcessEnd);
    EXPECT_EQ(server_.requests.size(), size_t(storage::kMaxServerParts));
}

TEST_F(ServerBlockFile, AnInterruptedHandOverIsSentAgainABoundedNumberOfTimes)
{
    SetImage(ServerFile(1));
    ASSERT_EQ(Oeffne_Server(T(), 6, 2, Ctx()), 1);
    const std::vector<uint8_t> data = bftest::Text(90, 1);
    // Puts a range into the table's changed list, so the release has bytes to send.
    storage::StorageServer().AddBereichsDaten(T().file.changedRanges, 84, 90, 200, Ctx());
    // Every end fails, so the hand-over is sent again, up to kMaxServerHandOvers times, with one
    // put per attempt and then a message.
    server_.endResult = 0;
    boxes_.ExpectContaining("konnten nicht an den Korvandi-Datenbankserver übertragen werden", ui::IDOK);
    BDatei_Server_Freigabe(T(), Ctx());
    EXPECT_EQ(server_.ends, storage::kMaxServerHandOvers);
    EXPECT_EQ(server_.puts.size(), size_t(storage::kMaxServerHandOvers));
    // Sent once when the end goes through; a locally granted access sends nothing.
    server_.ends = 0;
    server_.puts.clear();
    server_.endResult = 1;
    storage::StorageServer().AddBereichsDaten(T().file.changedRanges, 84, 90, 200, Ctx());
    BDatei_Server_Freigabe(T(), Ctx());
    EXPECT_EQ(server_.ends, 1);
    EXPECT_EQ(server_.puts.size(), 1u);
    server_.startResult = 0;
    server_.puts.clear();
    storage::StorageServer().AddBereichsDaten(T().file.changedRanges, 84, 90, 200, Ctx());
    BDatei_Server_Freigabe(T(), Ctx());
    EXPECT_TRUE(server_.puts.empty());
    // Even without sending, the changed ranges are dropped.
    EXPECT_EQ(T().file.changedRanges.Count(), 0);
}

TEST_F(ServerBlockFile, TheWriteMarkIsReportedAndHandedOver)
{
    kvtest::TestMessageWatch watch;
    // Exactly one message is expected.
    watch.Expect(1);
    // The mark 84 and its call code 4711 appear in the debug text.
    T().schreibkennzeichen = 84;
    T().schreibkennzeichenCC = 4711;
    FileSub_MeldeSchreibkennzeichen(T(), Ctx());
    ASSERT_EQ(watch.count(), 1);
    EXPECT_NE(watch.texts()[0].find(
                  "Text: DEBUG:DEBUG Schreibkennzeichen ist gesetzt (Datei: Kunden, Kennzeichen gesetzt: 4711)\n"),
              std::string::npos)
        << watch.texts()[0];
    SetImage(ServerFile(1));
    // One change, so the release hands over a block of its own.
    ++T().serverChangeCount;
    BDatei_Server_Freigabe(T(), Ctx());
    ASSERT_EQ(server_.handOvers.size(), 1u);
    // The mark becomes the lowest changed offset, 84, and is cleared afterwards.
    EXPECT_EQ(server_.handOvers[0]->data[0].LowestChanged(), 84u);
    EXPECT_EQ(T().schreibkennzeichen, 0u);
    FileSub_MeldeSchreibkennzeichen(T(), Ctx());
}

// The images of a served table are flushable after its open like any other
// table's. While the stream of an answer or a hand-over waits for the network
// the memory manager may need room and write out every flushable block that no
// guard holds: the image and the record-number table must be held from the
// first copy to the last (ranges, a whole image, a packed one unpacked after
// its work block was read, and the ranges sent at the end of a write).
TEST_F(ServerBlockFile, ImagesStayPresentWhileTheStreamWaitsUnderMemoryPressure)
{
    const std::vector<uint8_t> three = ServerFile(3);
    const std::vector<uint8_t> four = ServerFile(4);
    ASSERT_GT(four.size(), three.size());
    server_.answers.push_back(Answer{1, Block(3, uint32_t(three.size()), {}, 84), three});
    ASSERT_EQ(Oeffne_Server(T(), 3, 1, Ctx()), 1);
    BDatei_Server_Freigabe(T(), Ctx());
    // The flushable blocks before the call: the two more afterwards are the image and the
    // record-number table.
    const uint32_t count0 = mm_->FlushableCount();
    storage::MakeImagesFlushable(T());
    ASSERT_EQ(mm_->FlushableCount(), count0 + 2);
    // What the manager would write out when short of room: flushable blocks
    // that are neither in use nor pinned.
    int flushed = 0;
    // Does what the memory manager would do when short of room: it writes out each of the two
    // blocks that is flushable, neither in use nor pinned, and holds a block.
    auto pressure = [&] {
        for (PtrRec* rec : {&T().file.image, &T().batHolder}) {
            if ((rec->flags & base::kPtrFlushable) && !(rec->flags & (base::kPtrInUse | base::kPtrPinned)) &&
                rec->HasBlock() && mm_->FlushMemory(rec, Ctx().code, 0, 0))
                ++flushed;
        }
    };
    // The fake calls this while any stream waits, in the middle of an answer or a hand-over.
    server_.whileWaiting = pressure;

    // The next access brings the fourth record as the ranges that differ.
    pressure();
    ASSERT_TRUE(T().file.image.IsFlushed());
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    std::vector<uint8_t> stream;
    // A differing byte within 16 of the last range's end extends that range; otherwise it starts a
    // new one. Every byte past the three-record file counts as differing.
    for (uint32_t i = 0; i < four.size(); ++i) {
        if (i < three.size() && three[i] == four[i])
            continue;
        if (!ranges.empty() && i <= ranges.back().second + 16)
            ranges.back().second = i + 1;
        else
            ranges.push_back({i, i + 1});
    }
    // The answer allows at most 96 ranges.
    ASSERT_LE(ranges.size(), 96u);
    for (const auto& r : ranges)
        stream.insert(stream.end(), four.begin() + r.first, four.begin() + r.second);
    server_.answers.push_back(Answer{1, Block(2, uint32_t(four.size()), ranges, 84), stream});
    ASSERT_EQ(Oeffne_Server(T(), 3, 1, Ctx()), 1);
    BDatei_Server_Freigabe(T(), Ctx());
    {
        // Holds the images while comparing, so the comparison reads the loaded image.
        storage::TableImagesUse use(T(), Ctx());
        EXPECT_EQ(Image(uint32_t(four.size())), four);
    }

    // A whole image and a packed one into flushed blocks.
    std::vector<uint8_t> packed(four.size() + 100);
    uint32_t packedLength = uint32_t(packed.size());
    ASSERT_EQ(ZipCompress(0, packed.data(), packedLength, four.data(), uint32_t(four.size()), 7, nullptr), 0);
    packed.resize(packedLength);
    for (uint32_t kind : {3u, 4u}) {
        SCOPED_TRACE(kind);
        // Each kind starts with the blocks written out again.
        pressure();
        if (kind == 3)
            server_.answers.push_back(Answer{1, Block(3, uint32_t(four.size()), {}, 84), four});
        else
            server_.answers.push_back(Answer{1, Block(4, packedLength, {}, 84, uint32_t(four.size())), packed});
        ASSERT_EQ(Oeffne_Server(T(), 3, 1, Ctx()), 1);
        BDatei_Server_Freigabe(T(), Ctx());
        storage::TableImagesUse use(T(), Ctx());
        EXPECT_EQ(Image(uint32_t(four.size())), four);
    }

    // The records read through the rebuilt record-number table.
    for (uint32_t n = 10; n < 14; ++n) {
        SCOPED_TRACE(n);
        // Pressure comes before every read, so each read goes through a rebuilt record-number
        // table.
        pressure();
        std::vector<uint8_t> rec(300'000);
        uint32_t length = 0;
        bool fresh = false;
        ASSERT_EQ(FileSub_LeseBlock(T(), rec.data(), n, uint32_t(rec.size()), 0, length, fresh, nullptr, Ctx()), 1);
        rec.resize(length);
        EXPECT_EQ(rec, bftest::Text(40 + 30 * (n - 10), n - 10));
    }

    // A write: what is sent is what the image holds.
    pressure();
    server_.puts.clear();
    uint32_t n = 12;
    const std::vector<uint8_t> changed = bftest::Random(90, 5);
    ASSERT_EQ(FileSub_SchreibeBlock(T(), changed.data(), n, uint32_t(changed.size()), 3, Ctx()), 1);
    ASSERT_FALSE(server_.puts.empty());
    {
        storage::TableImagesUse use(T(), Ctx());
        for (const auto& put : server_.puts) {
            // Each put lies inside the image and equals the bytes held there.
            ASSERT_LE(put.offset + put.bytes.size(), T().file.image.size);
            EXPECT_TRUE(std::equal(put.bytes.begin(), put.bytes.end(), T().file.imageData + put.offset));
        }
    }
    EXPECT_GT(flushed, 4) << "the blocks were written out between the operations";
    // Every block is flushable again and counted once.
    pressure();
    // At the end both blocks are written out and neither is still in use, so no use was left held.
    EXPECT_EQ(T().file.image.flags & (base::kPtrFlushed | base::kPtrInUse), base::kPtrFlushed);
    EXPECT_EQ(T().batHolder.flags & (base::kPtrFlushed | base::kPtrInUse), base::kPtrFlushed);
    server_.whileWaiting = nullptr;
}

}  // namespace
}  // namespace srvtest
