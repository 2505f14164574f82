// The evaluation of access answers: what goes into the access record and the
// stream state, which tables count as fetched and which as changed, the
// expansion of a compressed data part, the warning of a full disk, the request
// for the next part, and the ends for answers that cannot be used.
#include "serverclient/tables/answer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

#include "base/compress/compress.h"
#include "platform/byteorder.h"
#include "serverclient/tables/all_tables_in_use.h"
#include "serverclient/tables/description.h"
#include "serverclient/wire_fixture.h"
#include "storage/dictionary/catalogue.h"

using namespace wiretest;

namespace {

using storage::InUseInfo;
using storage::TableList;

// Sets up the catalogue of AllTablesInUse and a fresh access record around each case. Answers are
// built already read into that record, so Server_AuswertungAntwort sees them just as the access
// would.
class AnswerCase : public WireTest {
protected:
    void SetUp() override
    {
        WireTest::SetUp();
        // Created after WireTest::SetUp and destroyed before WireTest::TearDown, so it is nested
        // inside the wire setup.
        tablesInUse_ = std::make_unique<AllTablesInUse>();
        // Cleared so that LastServerAnswer reads 0 for every table the case does not touch.
        serverclient::ResetLastServerAnswers();
        access_ = std::make_unique<storage::ServerAccessRecord>();
    }
    void TearDown() override
    {
        tablesInUse_.reset();
        WireTest::TearDown();
    }
    std::unique_ptr<AllTablesInUse> tablesInUse_;

    // An answer of mode 6 with Code `code`: a description of tables 5 and 9
    // (and the changed-table list `changed`), then `data` as its data part;
    // the stream's announced length is `streamLength` (0: the data part's).
    Bytes Make(uint8_t code, const Bytes& data, const std::vector<uint16_t>& changed = {}, uint32_t streamLength = 0)
    {
        auto rec = std::make_unique<storage::TableList>();
        rec->SetTableCount(2);
        rec->SetTableNumber(0, 5);
        rec->SetTableNumber(1, 9);
        for (size_t i = 0; i < changed.size(); ++i)
            rec->SetChangedTable(uint32_t(i), changed[i]);
        Bytes p(serverclient::kMaxPacketSize, 0);
        uint8_t start[40] = {};
        // Writes the description of the table list into p. Its SizeInhalt then marks where the
        // description ends, which is where the data part starts.
        EXPECT_TRUE(Server_BaueBereichsKopf(start, *rec, p.data(), uint32_t(p.size())));
        const uint32_t offset = ServerPaketKopf::At(p.data()).SizeInhalt();
        // Cut back to the description before the data part is appended.
        p.resize(offset);
        p.insert(p.end(), data.begin(), data.end());
        ServerPaketKopf& k = ServerPaketKopf::At(p.data());
        k.SetSizeInhalt(uint32_t(p.size()));
        // Equal to SizeInhalt, so the packet reads as unpacked unless a case changes it.
        k.SetSizeUnkompr(uint32_t(p.size()));
        k.SetBefehl(6);
        k.SetCode(code);
        // The announced stream length sits at offset 32. A value larger than the data part makes
        // the client ask for a next part.
        platform::StoreLE32(&p[32], streamLength ? streamLength : uint32_t(data.size()));
        // As the access would: the description read into the record first.
        storage::InUseInfo ignored;
        EXPECT_TRUE(Server_LeseEmpfangsDaten(p.data(), uint32_t(p.size()), *access_, ignored));
        return p;
    }

    // Returns the answer's Code byte, which each case compares with the code it built.
    uint8_t Evaluate(Bytes& p, const storage::InUseInfo& inUse = {})
    {
        return Server_AuswertungAntwort(p.data(), uint32_t(p.size()), inUse, *access_);
    }

    // Runs an evaluation that must end the process after the box with `text`.
    void ExpectEnd(Bytes& p, const std::string& text, uint8_t status)
    {
        ScriptedBoxes boxes;
        boxes.ExpectContaining(text, ui::IDOK);
        boxes.SetUnexpectedAnswer(ui::IDOK);
        bool ended = false;
        try {
            Evaluate(p);
        } catch (const ExitCalled& e) {
            ended = true;
            EXPECT_NE(e.code, 0u);
        }
        EXPECT_TRUE(ended);
        // 2 when the end comes during the evaluation, and 1 when it comes after the logoff, as the
        // rows below show.
        EXPECT_EQ(ServerClient().Verbindungsstatus, status);
    }

    std::unique_ptr<storage::ServerAccessRecord> access_;
};

TEST_F(AnswerCase, AGrantedAnswerFillsTheRecordAndTheStreamState)
{
    ClientState& st = ServerClient();
    // Preset so the test sees the grant clear these flags.
    st.AufServerGeaendert[5] = st.AufServerGeaendert[9] = 1;
    const Bytes data(300, 0x5A);
    // Code 0x41 grants, through its low nibble 1. The changed tables are 12, 259 and 300, and only
    // those below 260 get flagged.
    Bytes p = Make(0x41, data, {12, 259, 300});
    storage::InUseInfo inUse;
    inUse.bytes[0] = 7;
    inUse.bytes[storage::InUseInfo::kUserName.offset] = 'U';
    const int64_t before = platform::QueryPerformanceCounter();
    EXPECT_EQ(Evaluate(p, inUse), 0x41);
    // The data part follows the description, so its offset is the packet size minus the 300 data
    // bytes.
    const uint32_t offset = uint32_t(p.size() - data.size());
    EXPECT_EQ(st.DatenOffset, offset);
    EXPECT_EQ(st.DatenEmpfangen, 300u);
    EXPECT_EQ(st.DatenGesamt, 300u);
    // Not packed, so Entpackt stays 0.
    EXPECT_EQ(st.Entpackt, 0);
    EXPECT_EQ(access_->streamLength, 300u);
    EXPECT_EQ(access_->answerBefehl, 6);
    EXPECT_EQ(std::memcmp(access_->holder.bytes, inUse.bytes, storage::InUseInfo::kSize), 0);
    // The group is fetched now and not changed; the listed tables below 260 are.
    EXPECT_EQ(st.AufServerGeaendert[5], 0);
    EXPECT_EQ(st.AufServerGeaendert[9], 0);
    // The grant stamps the last-answer time only for the group's tables, so table 6 keeps 0.
    EXPECT_GE(serverclient::LastServerAnswer(5), before);
    EXPECT_GE(serverclient::LastServerAnswer(9), before);
    EXPECT_EQ(serverclient::LastServerAnswer(6), 0);
    EXPECT_EQ(st.AufServerGeaendert[12], 1);
    EXPECT_EQ(st.AufServerGeaendert[259], 1);
}

TEST_F(AnswerCase, ARefusedAnswerClearsTheStreamStateOnly)
{
    // Low nibbles 6, 7, 2 and 0: none of them is a grant.
    for (uint8_t code : {0x06, 0x07, 0x02, 0x00}) {
        SCOPED_TRACE(int(code));
        ClientState& st = ServerClient();
        st.DatenOffset = 77;
        st.DatenEmpfangen = 5;
        st.DatenGesamt = 9;
        st.AufServerGeaendert[5] = 1;
        Bytes p = Make(code, {}, {12});
        // Cleared after Make, so the check below sees only what the evaluation did with the
        // changed list.
        st.AufServerGeaendert[12] = 0;
        EXPECT_EQ(Evaluate(p), code);
        EXPECT_EQ(st.DatenOffset, 0u);
        EXPECT_EQ(st.DatenEmpfangen, 0u);
        EXPECT_EQ(st.DatenGesamt, 0u);
        EXPECT_EQ(st.AufServerGeaendert[5], 1);
        EXPECT_EQ(st.AufServerGeaendert[12], 0);
        // No time stamp either, since a refusal leaves the group unfetched.
        EXPECT_EQ(serverclient::LastServerAnswer(5), 0);
        // answerBefehl is still taken from a refused answer.
        EXPECT_EQ(access_->answerBefehl, 6);
    }
}

// Packs at level 7 into a buffer 1000 bytes larger than the input, then trims it to the packed
// length.
Bytes Compressed(const Bytes& plain)
{
    Bytes z(plain.size() + 1000);
    uint32_t n = uint32_t(z.size());
    EXPECT_EQ(ZipCompress(0, z.data(), n, plain.data(), uint32_t(plain.size()), 7, nullptr), 0);
    z.resize(n);
    return z;
}

TEST_F(AnswerCase, ACompressedDataPartIsExpandedBehindTheDescription)
{
    Bytes plain(20'000);
    // A repeating pattern, so the data packs well.
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = uint8_t(i % 251 / 7);
    // In 0x21, bit 0x20 marks a packed data part and low nibble 1 a grant.
    Bytes p = Make(0x21, Compressed(plain));
    const uint32_t offset = platform::LoadLE32(&p[36]);
    // The expanded size is the description plus 20'000 bytes, and the stream announces 20'000.
    ServerPaketKopf::At(p.data()).SetSizeUnkompr(offset + uint32_t(plain.size()));
    platform::StoreLE32(&p[32], uint32_t(plain.size()));
    ASSERT_EQ(Evaluate(p), 0x21);
    ClientState& st = ServerClient();
    EXPECT_EQ(st.Entpackt, 1);
    EXPECT_EQ(st.DatenOffset, offset);
    // After expansion, SizeInhalt holds the expanded packet size, and the data lies in
    // compressionData at the same offset as before.
    EXPECT_EQ(ServerPaketKopf::At(p.data()).SizeInhalt(), offset + plain.size());
    EXPECT_EQ(st.DatenEmpfangen, plain.size());
    EXPECT_EQ(std::memcmp(st.compressionData + offset, plain.data(), plain.size()), 0);
}

TEST_F(AnswerCase, AnswersThatCannotBeUsedEndTheProcess)
{
    const Bytes plain(1000, 3);
    struct Row {
        const char* why;
        void (*spoil)(Bytes&);
        std::string text;
        uint8_t status;  // 2, or 1 after the logoff
    } rows[] = {
        {"compressed data that do not expand", [](Bytes& p) { p[p.size() - 5] ^= 0xFF, p[p.size() - 30] ^= 0x55; },
         "Fehler beim Expandieren der Empfangenen Daten (1). Korvandi muß beendet werden.", 2},
        {"an expanded length other than SizeUnkompr",
         [](Bytes& p) {
             // One more than the real expanded length, so the check of the expanded size fails
             // with (4).
             ServerPaketKopf::At(p.data()).SetSizeUnkompr(ServerPaketKopf::At(p.data()).SizeUnkompr() + 1);
         },
         "Fehler beim Expandieren der Empfangenen Daten (4). Korvandi muß beendet werden.", 2},
        {"a data offset beyond the packet", [](Bytes& p) { platform::StoreLE32(&p[36], uint32_t(p.size() + 1)); },
         "Aus Sicherheitsgründen wird das Programm beendet. (2)\n\nGrund: Datenbeginn", 1},
        {"a data offset inside the first 40 bytes", [](Bytes& p) { platform::StoreLE32(&p[36], 39); },
         "Aus Sicherheitsgründen wird das Programm beendet. (2)\n\nGrund: Datenbeginn", 1},
        {"a SizeInhalt beyond the bytes there",
         [](Bytes& p) { ServerPaketKopf::At(p.data()).SetSizeInhalt(uint32_t(p.size() + 1)); },
         "Aus Sicherheitsgründen wird das Programm beendet. (2)\n\nGrund: Datenbeginn", 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        Bytes p = Make(0x21, Compressed(plain));
        // SizeUnkompr is set to match the packed data first, so each row spoils exactly one thing.
        ServerPaketKopf::At(p.data()).SetSizeUnkompr(platform::LoadLE32(&p[36]) + uint32_t(plain.size()));
        r.spoil(p);
        ExpectEnd(p, r.text, r.status);
    }
}

TEST_F(AnswerCase, AFullServerDiskIsReportedOutsideDatabaseCalls)
{
    // In 0x81, bit 0x80 carries the server's disk warning and low nibble 1 a grant.
    Bytes p = Make(0x81, Bytes(10, 1));
    {
        ScriptedBoxes boxes;
        boxes.Expect(
            "Dringende Warnung - der Korvandi-Datenbankserver-Dienst meldet: Der freie Festplattenspeicher "
            "des Servers ist nahezu voll.\n\nSiehe Server-Konsole für Details.",
            ui::IDOK);
        EXPECT_EQ(Evaluate(p), 0x81);
    }
    {
        ScriptedBoxes boxes;  // no box during a database call
        *ServerClient().dbAktiv = 1;
        EXPECT_EQ(Evaluate(p), 0x81);
        *ServerClient().dbAktiv = 0;
    }
    // Nor while a table is within a performance or a write access; a read access
    // does not keep it back.
    storage::EnsureCatalogue();
    // A three-table catalogue in which only table 2 is defined, so its access level alone decides
    // whether the box shows.
    storage::Dict().DBI_AnzahlTabellen = 3;
    Tab(2).name = 1;  // defined
    for (int32_t level : {storage::kLevelPerformance, storage::kLevelWrite, storage::kLevelRead}) {
        SCOPED_TRACE(level);
        Tab(2).file.accessLevel = level;
        ScriptedBoxes boxes;
        // Only a read access lets the warning through.
        if (level == storage::kLevelRead)
            boxes.ExpectContaining("ist nahezu voll", ui::IDOK);
        EXPECT_EQ(Evaluate(p), 0x81);
    }
    storage::ResetCatalogue();
}

TEST_F(AnswerCase, ALongerStreamAsksForItsNextPartAtOnce)
{
    Bytes request;
    std::atomic<bool> read{false};
    {
        TestPeer peer(
            [&](PeerConn& pc, int) {
                // The peer keeps the first packet the client sends after the answer.
                request = pc.ReadPacket();
                read = true;
            },
            1);
        Connect(peer.port());
        // The ask for the next part must name this block number.
        ServerClient().channels[0].ZugriffsBlock = 0x1234;
        // 100 bytes arrived of 5000 announced, so the evaluation asks for the next part at once.
        Bytes p = Make(0x01, Bytes(100, 1), {}, 5000);
        EXPECT_EQ(Evaluate(p), 0x01);
        EXPECT_EQ(ServerClient().DatenGesamt, 5000u);
        EXPECT_EQ(ServerClient().DatenEmpfangen, 100u);
        // The peer may not have taken the connection yet: it must read before it ends.
        for (int i = 0; i < 1000 && !read; ++i)
            platform::Sleep(10);
    }
    ASSERT_GE(request.size(), 32u);
    // The ask is a bare 32-byte header of type 49 that names block 0x1234 at offset 24.
    EXPECT_EQ(request[22], 49);
    EXPECT_EQ(platform::LoadLE32(&request[24]), 0x1234u);
    EXPECT_EQ(platform::LoadLE32(&request[12]), 32u);
}

TEST_F(AnswerCase, ANextPartThatCannotBeAskedForIsReported)
{
    // There is no Connect here, so the ask for the next part cannot be sent. This is shown as a
    // box with (1), and the answer's code is still returned.
    ScriptedBoxes boxes;
    boxes.Expect("Der Befehl 'Datenbank-Datenübertragung' konnte nicht an den Korvandi-Datenbankserver-Dienst (1).",
                 ui::IDOK);
    Bytes p = Make(0x01, Bytes(100, 1), {}, 5000);
    EXPECT_EQ(Evaluate(p), 0x01);
}

}  // namespace
