// Out-of-band data pushed by the server: the markers, the packet read into a
// record of its own and applied to the table's images, the flags that follow
// bit 0x10, the report for a table within an access, the ends for packets that
// cannot be used, and packets kept while a server access copies its streams.
#include "serverclient/tables/outofband.h"
#include "serverclient/tables/changeflags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/compress/compress.h"
#include "base/memory/stringpool.h"
#include "platform/byteorder.h"
#include "serverclient/tables/access.h"
#include "serverclient/tables/answer.h"
#include "serverclient/tables/description.h"
#include "serverclient/tables/storageservices.h"
#include "serverclient/wire_fixture.h"
#include "storage/blockfile/fileimage.h"
#include "storage/dictionary/catalogue.h"
#include "storage/server/blockfileserver.h"
#include "support/testmessages.h"

using namespace wiretest;

namespace {

using storage::TableList;

constexpr uint16_t kTable = 5;
constexpr uint32_t kImageSize = 600;

std::vector<uint8_t> OobPattern(size_t n, uint8_t start)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(start + i * 13);
    return v;
}

// One data range of the packet.
struct Range {
    uint32_t from, to;
};

class OutOfBand : public WireTest {
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        boxes_ = std::make_unique<ScriptedBoxes>();
        storage::ResetServerAccessState();
        serverclient::ResetOutOfBandData();
        serverclient::ResetLastServerAnswers();
        storage::EnsureCatalogue();
        storage::Dict().DBI_AnzahlTabellen = 10;
        Tab(kTable).name = 1;
        Tab(kTable).inUse = 1;  // an open table carries its change flag
        ServerClient().hooks.tableOpen = &serverclient::TableInUse;
        BDatei& t = File();
        t.tableNumber = kTable;
        t.multiUser = 1;
        t.file.memoryOnly = 1;
        t.file.fileName = DBI_StringBufferAdd("C:\\Daten\\OOB.DTA", CallCodeRec());
        t.bareName = DBI_StringBufferAdd("OOB", CallCodeRec());
        ASSERT_TRUE(storage::GrowImage(t.file, kImageSize, CallCodeRec()));
        std::memcpy(t.file.imageData, OobPattern(kImageSize, 1).data(), kImageSize);
        for (int32_t& k : t.file.knownSize)
            k = int32_t(kImageSize);
        ServerClient().AufServerGeaendert[kTable] = 0;
    }
    void TearDown() override
    {
        storage::FreeImage(File().file, CallCodeRec());
        storage::ResetServerAccessState();
        serverclient::ResetOutOfBandData();
        ServerClient().hooks.tableOpen = nullptr;
        storage::ResetCatalogue();
        boxes_.reset();
        WireTest::TearDown();
    }
    // The storage layer reads the stream through the client's services; no box
    // is expected unless a test says so.
    serverclient::StorageServices services_;
    storage::ScopedStorageServerServices scoped_{&services_};
    std::unique_ptr<ScriptedBoxes> boxes_;

    static BDatei& File() { return Tab(kTable).file; }
    static std::vector<uint8_t> Image() { return {File().file.imageData, File().file.imageData + kImageSize}; }

    // A type-160 packet with Code `code` for `table`: a kind-2 data block of
    // `size` with `ranges`, then `data` (compressed with bit 0x20 in `code`).
    // `streamLength` is the announced stream (0: the data's length).
    static Bytes Packet(uint8_t code, const std::vector<Range>& ranges, const Bytes& data, uint16_t table = kTable,
                        uint32_t size = kImageSize, uint32_t streamLength = 0)
    {
        auto rec = std::make_unique<storage::TableList>();
        rec->SetTableCount(1);
        rec->SetTableNumber(0, table);
        storage::ServerDataBlock block;
        block.SetKind(2);
        block.SetSize(size);
        for (size_t i = 0; i < ranges.size(); ++i)
            block.SetRange(uint32_t(i), ranges[i].from, ranges[i].to);
        block.SetRangeCount(uint8_t(ranges.size()));
        std::memcpy(rec->TableEntry(0), block.bytes, sizeof block.bytes);
        Bytes p(serverclient::kMaxPacketSize, 0);
        uint8_t start[40] = {};
        EXPECT_TRUE(Server_BaueBereichsKopf(start, *rec, p.data(), uint32_t(p.size())));
        const uint32_t offset = ServerPaketKopf::At(p.data()).SizeInhalt();
        p.resize(offset);
        const uint32_t unkompr = uint32_t(offset + data.size());
        if (code & 0x20) {
            Bytes z(data.size() + 1024);
            uint32_t zl = uint32_t(z.size());
            EXPECT_EQ(ZipCompress(0, z.data(), zl, data.data(), uint32_t(data.size()), 7, nullptr), base::kZipOk);
            p.insert(p.end(), z.begin(), z.begin() + zl);
        } else {
            p.insert(p.end(), data.begin(), data.end());
        }
        ServerPaketKopf& k = ServerPaketKopf::At(p.data());
        k.SetSizeInhalt(uint32_t(p.size()));
        k.SetSizeUnkompr(unkompr);
        k.SetBefehl(160);
        k.SetCode(code);
        platform::StoreLE32(&p[32], streamLength ? streamLength : uint32_t(data.size()));
        platform::StoreLE32(&p[36], offset);
        return p;
    }
    // Puts the packet at the start of the receive record.
    static void Receive(const Bytes& p) { std::memcpy(ServerClient().channels[0].EmpfangsPuffer, p.data(), p.size()); }
    // Handles the packet, which must end the process after the box with `text`
    // (after the parser's own box when `parserBox`).
    static void ExpectEnd(const Bytes& p, const std::string& text, bool parserBox)
    {
        ScriptedBoxes boxes;
        if (parserBox)
            boxes.ExpectContaining("wurden ungültige Daten empfangen (bitte notieren)", ui::IDOK);
        boxes.ExpectContaining(text, ui::IDOK);
        Receive(p);
        bool ended = false;
        try {
            Server_OutOfBandData();
        } catch (const ExitCalled& e) {
            ended = true;
            EXPECT_NE(e.code, 0u);
        }
        EXPECT_TRUE(ended);
    }
};

// A write into the image records its changed ranges for the server only in
// server mode; outside it the bytes arrive all the same.
TEST_F(OutOfBand, AWriteRecordsItsChangedRangesOnlyInServerMode)
{
    storage::FilePart& fp = File().file;
    for (const uint8_t mode : {uint8_t(0), uint8_t(1)}) {
        ServerClient().ServerModus = mode;
        FileSub_LoescheBereiche(fp.changedRanges);
        const Bytes bytes = OobPattern(40, uint8_t(7 + mode));
        ASSERT_TRUE(FileSub_PutDB(fp, bytes.data(), 100, uint32_t(bytes.size()), CallCodeRec()));
        EXPECT_EQ(Bytes(fp.imageData + 100, fp.imageData + 140), bytes) << int(mode);
        if (mode) {
            ASSERT_EQ(fp.changedRanges.Count(), 1);
            EXPECT_EQ(fp.changedRanges.From(0), 100u);
            EXPECT_EQ(fp.changedRanges.To(0), 140u);
        } else {
            EXPECT_EQ(fp.changedRanges.Count(), 0);
        }
    }
    ServerClient().ServerModus = 0;
}

TEST_F(OutOfBand, TheChangesReachTheImageAndTheFlagsFollowTheCompleteBit)
{
    struct Case {
        const char* why;
        uint8_t code;
        uint8_t complete, changed;
    };
    const Case cases[] = {
        {"complete", 0x11, 1, 0},
        {"not complete", 0x01, 0, 1},
        {"complete, compressed", 0x31, 1, 0},
        {"not complete, compressed", 0x21, 0, 1},
    };
    ClientState& st = ServerClient();
    uint8_t variant = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ++variant;
        // The exchange in progress: its stream state and compression buffer.
        st.DatenOffset = 77;
        st.DatenEmpfangen = st.DatenGesamt = 5000;
        st.Entpackt = 1;
        std::memset(st.compressionData, 0xC3, serverclient::kMaxPacketSize);
        storage::SetOutOfBandMarker(storage::OutOfBandMarker::kPending);
        storage::SetOutOfBandMarker(storage::OutOfBandMarker::kReload);
        File().serverReload = 1;
        File().serverComplete = c.complete ? 0 : 1;
        st.AufServerGeaendert[kTable] = c.changed ? 0 : 1;

        const Bytes first = OobPattern(40, variant), second = OobPattern(100, uint8_t(variant + 100));
        Bytes data(first.size() + second.size());
        std::copy(second.begin(), second.end(), std::copy(first.begin(), first.end(), data.begin()));
        std::vector<uint8_t> expected = Image();
        std::memcpy(expected.data() + 90, first.data(), first.size());
        expected.resize(700);
        std::memcpy(expected.data() + 600, second.data(), second.size());
        Receive(Packet(c.code, {{90, 130}, {600, 700}}, data, kTable, 700));
        Server_OutOfBandData();

        ASSERT_EQ(storage::KnownSizeOf(File().file, CallCodeRec()), 700u);
        EXPECT_EQ(std::vector<uint8_t>(File().file.imageData, File().file.imageData + 700), expected);
        EXPECT_FALSE(storage::OutOfBandMarkerSet());
        EXPECT_EQ(File().serverReload, 0);
        EXPECT_EQ(File().serverComplete, c.complete);
        EXPECT_EQ(st.AufServerGeaendert[kTable], c.changed);
        EXPECT_EQ(st.DatenOffset, 77u);
        EXPECT_EQ(st.DatenEmpfangen, 5000u);
        EXPECT_EQ(st.DatenGesamt, 5000u);
        EXPECT_EQ(st.Entpackt, 1);
        EXPECT_EQ(st.compressionData[serverclient::kMaxPacketSize / 2], 0xC3);
        EXPECT_EQ(st.compressionData[1000], 0xC3);
        // Back to the first image for the next case.
        std::memcpy(File().file.imageData, OobPattern(kImageSize, 1).data(), kImageSize);
        for (int32_t& k : File().file.knownSize)
            k = int32_t(kImageSize);
    }
}

TEST_F(OutOfBand, AResultOtherThanOneOnlyClearsTheMarkers)
{
    ClientState& st = ServerClient();
    storage::SetOutOfBandMarker(storage::OutOfBandMarker::kReload);
    File().serverReload = 1;
    File().serverComplete = 1;
    const std::vector<uint8_t> before = Image();
    for (const uint8_t code : {0x00, 0x02, 0x16, 0x07}) {
        SCOPED_TRACE(int(code));
        Receive(Packet(code, {{0, 100}}, Bytes(100, 0xEE)));
        Server_OutOfBandData();
        EXPECT_EQ(Image(), before);
        EXPECT_EQ(File().serverReload, 1);
        EXPECT_EQ(File().serverComplete, 1);
        EXPECT_EQ(st.AufServerGeaendert[kTable], 0);
        EXPECT_FALSE(storage::OutOfBandMarkerSet());
    }
}

TEST_F(OutOfBand, ATableWithinAnAccessIsReportedAndStillApplied)
{
    kvtest::TestMessageWatch messages;
    messages.Expect(1);
    File().accessLevel = storage::kLevelWrite;
    Receive(Packet(0x11, {{10, 20}}, Bytes(10, 0xAB)));
    Server_OutOfBandData();
    File().accessLevel = storage::kLevelNone;
    ASSERT_EQ(messages.count(), 1);
    EXPECT_NE(messages.texts()[0].find("DEBUG: OutOfBandData received in access-mode, LUOCC="), std::string::npos);
    EXPECT_EQ(Image()[15], 0xAB);

    // Outside an access nothing is reported.
    Receive(Packet(0x11, {{10, 20}}, Bytes(10, 0xAC)));
    Server_OutOfBandData();
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(Image()[15], 0xAC);
}

TEST_F(OutOfBand, APacketThatCannotBeUsedEndsTheProcessWithTheImageUnchanged)
{
    const std::vector<uint8_t> before = Image();
    struct Case {
        const char* why;
        std::function<Bytes()> make;
        const char* text;
        bool parserBox = false;
    };
    const Case cases[] = {
        {"an invalid tag",
         [] {
             Bytes p = Packet(0x11, {{0, 10}}, Bytes(10, 1));
             p[40] = 250;
             return p;
         },
         "beendet. (2)", true},
        {"no table",
         [] {
             Bytes p = Packet(0x11, {}, {});
             p[40] = 0;  // a changed-table list instead of the table
             p[41] = 0;
             platform::StoreLE32(&p[36], 42);
             platform::StoreLE32(&p[12], 42);
             platform::StoreLE32(&p[16], 42);
             return p;
         },
         "beendet. (2)"},
        {"a table number of 260",
         [] {
             return Packet(0x11, {{0, 10}}, Bytes(10, 1), 260);
         },
         "beendet. (2)", true},
        {"a stream longer than the packet",
         [] {
             return Packet(0x11, {{0, 10}}, Bytes(10, 1), kTable, kImageSize, 11);
         },
         "beendet. (2)"},
        {"a stream shorter than the packet",
         [] {
             return Packet(0x11, {{0, 10}}, Bytes(10, 1), kTable, kImageSize, 9);
         },
         "beendet. (2)"},
        {"a data offset behind the packet",
         [] {
             Bytes p = Packet(0x11, {{0, 10}}, Bytes(10, 1));
             platform::StoreLE32(&p[36], uint32_t(p.size() + 1));
             return p;
         },
         "beendet. (2)", true},
        {"a range past the image",
         [] {
             return Packet(0x11, {{595, 605}}, Bytes(10, 1));
         },
         "beendet. (21)"},
        {"ranges that do not cover the data",
         [] {
             return Packet(0x11, {{0, 10}}, Bytes(11, 1));
         },
         "beendet. (9)"},
        {"compressed data of another length",
         [] {
             Bytes p = Packet(0x31, {{0, 10}}, Bytes(10, 1));
             ServerPaketKopf::At(p.data()).SetSizeUnkompr(ServerPaketKopf::At(p.data()).SizeUnkompr() - 1);
             platform::StoreLE32(&p[32], 9);
             return p;
         },
         "(4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ExpectEnd(c.make(), c.text, c.parserBox);
        EXPECT_EQ(Image(), before);
        EXPECT_EQ(storage::KnownSizeOf(File().file, CallCodeRec()), kImageSize);
    }
}

// A notice for a table this process does not hold open concerns nothing here:
// one beyond the tables defined (closed since the server sent it, or never
// opened) or one defined but closed is passed over without a box, and the next
// notice for the open table is applied as usual.
TEST_F(OutOfBand, ANoticeForATableNotOpenHereIsPassedOver)
{
    constexpr uint16_t kClosed = 3;
    Tab(kClosed).name = 1;
    const std::vector<uint8_t> before = Image();
    for (const uint16_t table : {uint16_t(kClosed), uint16_t(10), uint16_t(12), uint16_t(259)}) {
        SCOPED_TRACE(table);
        ScriptedBoxes none;
        Receive(Packet(0x11, {{0, 10}}, Bytes(10, 0xEE), table));
        Server_OutOfBandData();
        EXPECT_EQ(Image(), before);
        EXPECT_EQ(ServerClient().AufServerGeaendert[table], 0);
        EXPECT_FALSE(storage::OutOfBandMarkerSet());
    }
    Receive(Packet(0x11, {{10, 20}}, Bytes(10, 0xAB)));
    Server_OutOfBandData();
    EXPECT_EQ(Image()[15], 0xAB);
    EXPECT_EQ(File().serverComplete, 1);
}

// A copy between an image and the wire that waits keeps the packets; they are
// applied in their order when the stream was read to its end.
TEST_F(OutOfBand, PacketsDuringAWaitingCopyAreKeptAndAppliedInTheirOrderAfterIt)
{
    ClientState& st = ServerClient();
    const std::vector<uint8_t> before = Image();
    {
        serverclient::HoldOutOfBandData hold;
        const Bytes p = Packet(0x11, {{200, 210}}, Bytes(10, 0x5D));
        Receive(p);
        serverclient::OutOfBandHook(st.channels[0].EmpfangsPuffer, uint32_t(p.size()));
        EXPECT_EQ(serverclient::KeptOutOfBandPackets(), 1u);
        EXPECT_TRUE(storage::OutOfBandMarkerSet());
    }
    // A stream not read to its end keeps the next one as well.
    st.DatenEmpfangen = 10;
    st.DatenGesamt = 20;
    const Bytes p = Packet(0x01, {{205, 215}}, Bytes(10, 0x5E));
    Receive(p);
    serverclient::OutOfBandHook(st.channels[0].EmpfangsPuffer, uint32_t(p.size()));
    EXPECT_EQ(serverclient::KeptOutOfBandPackets(), 2u);
    EXPECT_EQ(Image(), before);

    // The receive record goes on with the stream's last part, read to its end.
    std::memset(st.channels[0].EmpfangsPuffer, 0x77, 100);
    ServerPaketKopf::At(st.channels[0].EmpfangsPuffer).SetSizeUnkompr(100);
    st.DatenOffset = 100;
    st.DatenEmpfangen = 20;
    Server_PruefeDatenEnde();
    EXPECT_EQ(serverclient::KeptOutOfBandPackets(), 0u);
    EXPECT_EQ(Image()[200], 0x5D);
    EXPECT_EQ(Image()[205], 0x5E) << "the later packet is applied last";
    EXPECT_EQ(Image()[214], 0x5E);
    EXPECT_EQ(File().serverComplete, 0);
    EXPECT_EQ(st.AufServerGeaendert[kTable], 1);
    EXPECT_FALSE(storage::OutOfBandMarkerSet());
    EXPECT_EQ(st.DatenOffset, 100u);
    EXPECT_EQ(st.channels[0].EmpfangsPuffer[40], 0x77) << "the receive record was left alone";
}

// An out-of-band packet right behind an answer waits for the next receive; the
// local shortcut stays off until it is handled.
TEST_F(OutOfBand, APacketBehindAnAnswerKeepsTheShortcutOffUntilTheNextReceive)
{
    ServerClient().hooks.outOfBand = &serverclient::OutOfBandHook;
    Bytes oob = Packet(0x11, {{300, 310}}, Bytes(10, 0x6A));
    platform::StoreLE32(&oob[8], 1);
    platform::StoreLE32(&oob[0], ByteSum(oob.data() + 8, oob.size() - 8));
    platform::StoreLE32(&oob[4], BitCrc(oob.data() + 8, oob.size() - 8));
    TestPeer peer([&](PeerConn& pc, int) {
        pc.ReadPacket();
        Bytes both = MakePacket(17, 0, {7});
        both.insert(both.end(), oob.begin(), oob.end());
        pc.Write(both);
        pc.ReadPacket();
        pc.Write(MakePacket(17, 2, {8}));
    });
    Connect(peer.port());
    Bytes req = Request(17, 4);
    ASSERT_EQ(Server_SendePaket(0, 0, req.data()), SendStatus::kSent);
    ASSERT_EQ(Server_WarteAufAntwort(0, 0, 17, 0), 33u);
    EXPECT_TRUE(storage::OutOfBandMarkerSet());
    EXPECT_EQ(Image()[305], OobPattern(kImageSize, 1)[305]);
    ASSERT_EQ(Server_SendePaket(0, 0, req.data()), SendStatus::kSent);
    ASSERT_EQ(Server_WarteAufAntwort(0, 0, 17, 0), 33u);
    EXPECT_EQ(ServerClient().channels[0].EmpfangsPuffer[32], 8);
    EXPECT_FALSE(storage::OutOfBandMarkerSet());
    EXPECT_EQ(Image()[305], 0x6A);
    ServerClient().hooks.outOfBand = nullptr;
}

}  // namespace
