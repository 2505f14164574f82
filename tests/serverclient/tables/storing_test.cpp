// Data storing through the scripted server: nothing sent after a local grant,
// one part for a small transfer, several parts (packed) each after the
// answer to the one before, and every byte arriving in order.
#include "serverclient/tables/storing.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "access_fixture.h"

using namespace accesstest;

namespace {

// A received part expanded (bit 0x80 packed), header included.
Bytes Expanded(const Bytes& p)
{
    if (!(p[23] & 0x80))
        return p;
    Bytes out(platform::LoadLE32(&p[16]));
    std::memcpy(out.data(), p.data(), 32);
    uLongf len = uLongf(out.size() - 32);
    EXPECT_EQ(uncompress(out.data() + 32, &len, p.data() + 32, uLong(p.size() - 32)), Z_OK);
    EXPECT_EQ(len + 32, out.size());
    return out;
}

class Storing : public AccessTest {
protected:
    // The parts the server received; it answers every part but the last
    // (which it reads after the client closed nothing: the test reads on).
    void Serve(uint16_t& port, size_t parts)
    {
        peer_ = std::make_unique<TestPeer>([this, parts](PeerConn& c, int) {
            Server s(c);
            for (size_t i = 0; i < parts; ++i) {
                Bytes p = s.Read();
                if (p.empty())
                    break;
                received.push_back(p);
                if (i + 1 < parts)
                    s.Send(11, 1, Server::Block(p), {});
            }
            served = true;
        });
        port = peer_->port();
    }
    // Waits for the peer to have read what it serves (its thread may not even
    // have accepted the connection yet on a loaded machine: ending the peer
    // first would close the listener under a connection still in its queue).
    void Join()
    {
        for (int i = 0; i < 1000 && !served; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        peer_.reset();
    }
    std::vector<Bytes> received;
    std::atomic<bool> served{false};
    std::unique_ptr<TestPeer> peer_;
};

TEST_F(Storing, AGroupGrantedLocallySendsNothing)
{
    Group({5, 9});
    ClientState& st = ServerClient();
    st.LokalGewaehrt[5] = st.LokalGewaehrt[9] = 1;
    EXPECT_EQ(Server_DatenSpeichernStart(*access), 0);
    EXPECT_EQ(st.LokalGewaehrt[5], 0);
    EXPECT_EQ(st.LokalGewaehrt[9], 0);
}

struct Transfer {
    const char* name;
    size_t bytes;
    std::vector<uint8_t> commands;
};

class StoringParts : public Storing, public ::testing::WithParamInterface<Transfer> {};

TEST_P(StoringParts, EveryByteArrivesInPartsEachAfterTheAnswerToTheOneBefore)
{
    const Transfer& tr = GetParam();
    uint16_t port = 0;
    Serve(port, tr.commands.size());
    Connect(port);
    Group({5, 9});
    ServerClient().LokalGewaehrt[5] = 1;  // one table granted locally: still sent
    ASSERT_EQ(Server_DatenSpeichernStart(*access), 1);
    const Bytes data = Pattern(tr.bytes, 11);
    Dest src(uint32_t(data.size()));
    std::copy(data.begin(), data.end(), src.buffer.begin());
    // Appended in uneven pieces.
    uint32_t at = 0;
    for (uint32_t n = 1; at < data.size(); n = n * 7 + 13) {
        const uint32_t piece = std::min<uint32_t>(n, uint32_t(data.size()) - at);
        EXPECT_EQ(Server_PutBlockFileData(src.rec, at, piece, nullptr, 0), 1);
        at += piece;
    }
    EXPECT_EQ(Server_Zugriffsende(0), 1);
    Join();
    ASSERT_EQ(received.size(), tr.commands.size());
    Bytes all;
    for (size_t i = 0; i < received.size(); ++i) {
        SCOPED_TRACE(i);
        const Bytes p = Expanded(received[i]);
        EXPECT_EQ(p[22], tr.commands[i]);
        size_t from = 32;
        if (i == 0) {
            from = platform::LoadLE32(&p[36]);
            auto rec = std::make_unique<storage::TableList>();
            storage::InUseInfo inUse;
            ASSERT_TRUE(Server_LeseEmpfangsDaten(p.data(), uint32_t(p.size()), *rec, inUse));
            EXPECT_EQ(rec->TableCount(), 2);
            EXPECT_EQ(rec->TableNumber(1), 9);
        } else {
            EXPECT_EQ(platform::LoadLE32(&p[24]), ServerClient().channels[0].ZugriffsBlock);
        }
        all.insert(all.end(), p.begin() + long(from), p.end());
    }
    EXPECT_EQ(all, data);
}

INSTANTIATE_TEST_SUITE_P(Sizes, StoringParts,
                         ::testing::Values(Transfer{"Small", 500, {11}}, Transfer{"Packed", 50'000, {11}},
                                           Transfer{"ThreeParts", 1'400'000, {11, 18, 18}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Storing, AnAppendOutsideItsSourceEndsBeforeAnyCopy)
{
    Group({5});
    ServerClient().channels[0].Verbunden = 0;
    ASSERT_EQ(Server_DatenSpeichernStart(*access), 1);
    Dest src(100);
    ExpectEnd([&] { Server_PutBlockFileData(src.rec, 50, 51, nullptr, 0); }, "ungültige Quelle");
}

// A change that cannot be sent whole is not on the server, and the box that
// ends the process says so.
TEST_F(Storing, AChangeThatCannotBeSentEndsWithTheWordThatItIsNotStored)
{
    Group({5});
    ServerClient().channels[0].Verbunden = 0;
    ASSERT_EQ(Server_DatenSpeichernStart(*access), 1);
    Dest src(100);
    ScriptedBoxes boxes;
    boxes.ExpectContaining("ungültige Quelle", ui::IDOK);
    EXPECT_THROW(Server_PutBlockFileData(src.rec, 50, 51, nullptr, 0), ExitCalled);
    ASSERT_EQ(boxes.backend().Boxes().size(), 1u);
    const std::string& text = boxes.backend().Boxes()[0].text;
    EXPECT_NE(text.find("ungültige Quelle"), std::string::npos) << text;
    EXPECT_NE(text.find("Die letzte Änderung wurde nicht auf dem Korvandi-Datenbankserver gespeichert."),
              std::string::npos)
        << text;
}

}  // namespace
