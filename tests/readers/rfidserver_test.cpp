// The RFID reader driver with its serial families: card reads on a pseudo-terminal
// that reach the ring, the window's controls and the posted command; refusals of
// damaged frames; split frames and noise; the answer states and polling; the
// answer-handshake mode; the ring; the debug notification and trace; the commands a
// family does not have.
#include "readers/rfid/rfidserver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/pty_pair.h"
#include "reader_fixture.h"
#include "support/scripted_boxes.h"

using readers::CardRecord;

namespace {

using namespace std::chrono_literals;
using reader_test::PumpFor;
using reader_test::PumpUntil;
using rfid::Bytes;

// Both the pseudo-terminal pair and each reader's Open get this number, so the bytes the test
// sends on the pair reach the driver and what the driver writes can be read back.
constexpr int kRfidPort = 9;

// Copies the bytes one for one into a string, so frames can go to pty.Send and be compared with
// what pty.Receive returns.
std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Turns a text into bytes; the description table below uses it to write readable payloads.
Bytes Data(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A bus reader's card answer: 'a', a byte, then the card data.
Bytes BusCard(const Bytes& data, uint8_t address = 1)
{
    // The card bytes follow these two, so n card bytes give n + 2 payload bytes here; a 36-byte
    // block gives 38.
    Bytes payload = {'a', '0'};
    payload.insert(payload.end(), data.begin(), data.end());
    // FrameBus wraps the payload for the given address; the debug trace test shows FrameBus(1,
    // "N") going out as the eight bytes 10 02 31 4E 10 03 36 3C.
    return rfid::FrameBus(address, payload.data(), uint32_t(payload.size()));
}

Bytes BusStatus(uint8_t status)
{
    // A status answer carries only the two bytes 's' and the status code, always for address 1.
    const uint8_t payload[] = {'s', status};
    return rfid::FrameBus(1, payload, 2);
}

Bytes Block36(uint8_t first)
{
    // Each block holds 36 bytes counting up from `first`; Block36(0xA1) runs A1, A2, … C4, so its
    // first four bytes show as "A1A2A3A4" in the identifier field.
    Bytes b(36);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(first + i);
    return b;
}

// A `Micore` answer to "catr 0" that carries an identifier (8 hexadecimal digits).
std::string LineCard(const std::string& idHex)
{
    // The identifier starts at index 20, right after the comma, and runs for 8 digits; each line
    // answer here ends with CR LF and the byte 0x1A.
    const std::string head = "ATQ 0004 SAK 08 UID";  // 19 characters, then ','
    return head + "," + idHex + "\r\n\x1a";
}

// A `Micore` answer to "cread 0": ',' at 11, the second part at 28, the third at 38.
std::string LineDoubleId(const std::string& id2Hex, const std::string& id3Hex)
{
    std::string s = "BLOCK READ ,";                 // 0..11
    // "BLOCK READ ," is 12 characters, so 16 '0' characters pad up to index 28.
    s += std::string(28 - s.size(), '0') + id2Hex;  // 28..35
    // The third part lands at 38 only when `id2Hex` has exactly 8 digits, as every caller passes.
    s += "  " + id3Hex;                             // 38..43
    return s + "\r\n\x1a";
}

// After this answer CardPresent turns false, so the next identical card counts as a new one.
const std::string kLineNoCard = "NO CARD\r\n\x1a";

// A driver on a pseudo-terminal with a card window, its reader thread running.
class SerialReader : public ::testing::Test {
protected:
    // Family, window and flag are set before Open and StartReaderThread, so the reader thread sees
    // them from its first read.
    void Start(uint32_t family)
    {
        ASSERT_TRUE(pty.ok());
        reader.SetFamily(family);
        reader.SetWindow(window.handle());
        reader.SetCardReadFlag(&cardRead);
        // The last argument must be true: with false, StartReaderThread refuses with
        // kErrInvalidFunction (see TheSerialThreadNeedsAnOpenOverlappedPort).
        ASSERT_EQ(reader.Open(kRfidPort, 0, 0, true), 0u);
        ASSERT_EQ(reader.StartReaderThread(), 0u);
        ASSERT_TRUE(reader.ReaderThreadRunning());
    }
    void TearDown() override { reader.Close(); }

    // What the driver wrote until `want` is among it (or the limit passed).
    std::string ReceiveUntil(const std::string& want, std::chrono::milliseconds limit = 5s)
    {
        // Collects one byte at a time, each with a 50 ms wait, until `want` appears or the limit
        // passes; what came before `want` stays in the result, so callers search it with find.
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (got.find(want) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            got += pty.Receive(1, 50ms);
        return got;
    }

    // Members are built in this order and destroyed in reverse, so the pseudo-terminal exists
    // before Start opens the port and is destroyed after the reader.
    kvtest::PtyPair pty{kRfidPort};
    reader_test::CardWindow window;
    // Atomic because the driver gets its address while the reader thread runs, and the test reads
    // it with load.
    std::atomic<uint8_t> cardRead{0};
    CRFIDServer reader;
};

TEST_F(SerialReader, ABusReaderCardReachesTheRingTheWindowAndThePostedCommand)
{
    Start(CRFIDServer::kBusReader);
    const Bytes data = Block36(0xA1);
    ASSERT_TRUE(pty.Send(Str(BusCard(data))));
    // Reading the acknowledgement first shows the frame was taken before any event is looked at.
    EXPECT_EQ(pty.Receive(2), "\x10\x06");  // acknowledged
    // The card command is posted to the window, so it only arrives once the application's events
    // are run.
    ASSERT_TRUE(PumpUntil([&] { return !window.cardCommands().empty(); }));
    const auto commands = window.cardCommands();
    ASSERT_EQ(commands.size(), 1u);
    // The command's parameter is the ring position of the new entry: 1 here, 2 for the second card
    // in the Micore test.
    EXPECT_EQ(commands[0].param, 1);
    EXPECT_EQ(reader.RingPosition(), 1u);
    CardRecord card;
    uint8_t kind = 0;
    // Ring entries are numbered from 1; GetRingEntry fills both the record and its kind.
    ASSERT_TRUE(reader.GetRingEntry(1, &card, &kind));
    EXPECT_EQ(kind, CRFIDServer::kEventCard);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), card.bytes));
    // Whatever the record holds past the 36 card bytes must stay zero.
    for (size_t i = data.size(); i < CardRecord::kSize; ++i)
        EXPECT_EQ(card.bytes[i], 0) << i;
    EXPECT_EQ(cardRead.load(), 1);

    ui::Dialog& dlg = window.dialog;
    EXPECT_EQ(dlg.GetItemText(CRFIDServer::kItemAnswer), "Karte gelesen");
    EXPECT_TRUE(dlg.Item(CRFIDServer::kItemAnswer)->IsVisible());
    EXPECT_FALSE(dlg.Item(CRFIDServer::kItemHint)->IsVisible());
    EXPECT_EQ(dlg.GetItemText(CRFIDServer::kItemId), "A1A2A3A4");
    // The second identifier field shows seven bytes as 14 digits (the Micore test shows
    // "04112233445566"); for this card they are all zero, even though card bytes A5 onwards follow
    // the first four.
    EXPECT_EQ(dlg.GetItemText(CRFIDServer::kItemId2), "00000000000000");
}

TEST_F(SerialReader, ABusFrameWithAWrongXorIsRefusedAndNotTaken)
{
    Start(CRFIDServer::kBusReader);
    Bytes frame = BusCard(Block36(1));
    // Flipping one bit of the final byte breaks the frame's check, so the driver answers 10 15
    // instead of 10 06.
    frame.back() ^= 0x01;
    ASSERT_TRUE(pty.Send(Str(frame)));
    EXPECT_EQ(pty.Receive(2), "\x10\x15");
    // Running the events for a while gives a posted command time to arrive, so the empty list
    // means none was posted.
    PumpFor(100ms);
    EXPECT_TRUE(window.cardCommands().empty());
    EXPECT_EQ(reader.RingPosition(), 0u);

    // The reader sends it again, undamaged.
    ASSERT_TRUE(pty.Send(Str(BusCard(Block36(1)))));
    // After a refusal the driver still takes the same frame sent again.
    EXPECT_EQ(pty.Receive(2), "\x10\x06");
    EXPECT_TRUE(PumpUntil([&] { return window.cardCommands().size() == 1; }));
}

TEST_F(SerialReader, AMicoreCardAndADoubleSizeCardReachTheRing)
{
    Start(CRFIDServer::Micore);
    // The eight hex digits become the four identifier bytes A1 B2 C3 D4.
    ASSERT_TRUE(pty.Send(LineCard("A1B2C3D4")));
    ASSERT_TRUE(PumpUntil([&] { return window.cardCommands().size() == 1; }));
    CardRecord card;
    ASSERT_TRUE(reader.GetRingEntry(1, &card, nullptr));
    EXPECT_EQ(Bytes(card.Id(), card.Id() + 4), Bytes({0xA1, 0xB2, 0xC3, 0xD4}));
    EXPECT_TRUE(reader.CardPresent());

    // The same card still on the reader gives no second event.
    ASSERT_TRUE(pty.Send(LineCard("A1B2C3D4")));
    // Running the events for 150 ms shows that no second command is posted for a card that stays
    // on the reader.
    PumpFor(150ms);
    EXPECT_EQ(window.cardCommands().size(), 1u);

    // Gone, then a double-size card: its fourth byte 88 asks for the rest first.
    ASSERT_TRUE(pty.Send(kLineNoCard));
    // NO CARD clears the presence, so the next card gives a new event.
    ASSERT_TRUE(PumpUntil([&] { return !reader.CardPresent(); }));
    ASSERT_TRUE(pty.Send(LineCard("0A0B0C88")));
    // The driver asks for the rest with "cread 0" and posts nothing until that answer comes (next
    // line).
    EXPECT_NE(ReceiveUntil("cread 0\r\n").find("cread 0\r\n"), std::string::npos);
    EXPECT_EQ(window.cardCommands().size(), 1u);
    // The second part 04112233 fills Id2 with four bytes and 445566 fills Id3 with three.
    ASSERT_TRUE(pty.Send(LineDoubleId("04112233", "445566")));
    ASSERT_TRUE(PumpUntil([&] { return window.cardCommands().size() == 2; }));
    EXPECT_EQ(window.cardCommands()[1].param, 2);
    ASSERT_TRUE(reader.GetRingEntry(2, &card, nullptr));
    EXPECT_EQ(Bytes(card.Id(), card.Id() + 4), Bytes({0x0A, 0x0B, 0x0C, 0x88}));
    EXPECT_EQ(Bytes(card.Id2(), card.Id2() + 4), Bytes({0x04, 0x11, 0x22, 0x33}));
    EXPECT_EQ(Bytes(card.Id3(), card.Id3() + 3), Bytes({0x44, 0x55, 0x66}));
    // The second identifier field joins Id2 and Id3 into 14 digits.
    EXPECT_EQ(window.dialog.GetItemText(CRFIDServer::kItemId2), "04112233445566");
}

TEST_F(SerialReader, AnAnsweredReaderIsPolledWhenTheWaitEnds)
{
    Start(CRFIDServer::kBusReader);
    // Polling starts the conversation; its answer (ACK) makes the reader due.
    EXPECT_EQ(reader.Polling(), 0u);
    // Polling writes the eight-byte "N" frame for address 1 and then waits for the reader's
    // answer.
    EXPECT_EQ(pty.Receive(8), Str(rfid::FrameBus(1, reinterpret_cast<const uint8_t*>("N"), 1)));
    EXPECT_EQ(reader.AnswerState(), CRFIDServer::kAnswerWaiting);
    ASSERT_TRUE(pty.Send("\x10\x06"));
    // After the ACK the driver writes 10 05 31 on its own; ReceiveUntil waits up to 5 s for it.
    EXPECT_NE(ReceiveUntil("\x10\x05\x31").find("\x10\x05\x31"), std::string::npos);
    EXPECT_TRUE(PumpUntil([&] { return reader.AnswerState() == CRFIDServer::kPolled; }));
}

TEST_F(SerialReader, StopEndsTheThreadAndAPulledDeviceEndsItWithTheError)
{
    Start(CRFIDServer::kBusReader);
    // A stop that ends the thread normally leaves a result of 0.
    reader.StopReaderThread();
    EXPECT_FALSE(reader.ReaderThreadRunning());
    EXPECT_EQ(reader.ReaderThreadResult(), 0u);
    EXPECT_EQ(reader.StartReaderThread(), 0u);
    // A second start while the thread runs is refused with kErrAlreadyInitialized.
    EXPECT_EQ(reader.StartReaderThread(), CSerial::kErrAlreadyInitialized);
    // Closing the test's end of the pair ends the thread by itself, and its result is
    // kErrNotReady.
    pty.CloseMaster();
    ASSERT_TRUE(PumpUntil([&] { return !reader.ReaderThreadRunning(); }));
    EXPECT_EQ(reader.ReaderThreadResult(), platform::kErrNotReady);
}

TEST(RfidThread, TheSerialThreadNeedsAnOpenOverlappedPort)
{
    kvtest::PtyPair pty{kRfidPort};
    ASSERT_TRUE(pty.ok());
    CRFIDServer reader;
    reader.SetFamily(CRFIDServer::Micore);
    // Without Open there is no port, so the start fails with kErrInvalidHandle.
    EXPECT_EQ(reader.StartReaderThread(), platform::kErrInvalidHandle);
    ASSERT_EQ(reader.Open(kRfidPort, 0, 0, false), 0u);
    EXPECT_EQ(reader.StartReaderThread(), platform::kErrInvalidFunction);
    EXPECT_FALSE(reader.ReaderThreadRunning());
}

TEST(RfidReceive, SplitFramesAndNoiseBetweenThemGiveTheSameEvents)
{
    struct Case {
        uint32_t family;
        std::string stream;
        const char* why;
    };
    // Noise comes before the first frame, "\x10\x41zz\x10" sits between the frames and "\x10\x05"
    // trails them; none of these may add or spoil an event.
    const std::string bus =
        "\x01\x02noise" + Str(BusCard(Block36(0x10))) + "\x10\x41zz\x10" + Str(BusCard(Block36(0x20))) + "\x10\x05";
    // Garbage ended by 0x1A, a stray CR LF and a NO CARD sit around the two card answers.
    const std::string line = "garbage\x1a" + LineCard("01020304") + kLineNoCard + "\r\n" + LineCard("05060708");
    const Case cases[] = {
        {CRFIDServer::kBusReader, bus, "bus reader"},
        {CRFIDServer::Micore, line, "Micore"},
    };
    for (const Case& c : cases) {
        // Every split point is tried, 0 and the full length included, so one of the two calls gets
        // zero bytes; a fresh reader per split keeps state from carrying over.
        for (size_t split = 0; split <= c.stream.size(); ++split) {
            CRFIDServer reader;
            reader.SetFamily(c.family);
            const auto* p = reinterpret_cast<const uint8_t*>(c.stream.data());
            reader.HandleReceived(p, uint32_t(split));
            reader.HandleReceived(p + split, uint32_t(c.stream.size() - split));
            ASSERT_EQ(reader.RingPosition(), 2u) << c.why << ", split at " << split;
            CardRecord first, second;
            reader.GetRingEntry(1, &first, nullptr);
            reader.GetRingEntry(2, &second, nullptr);
            if (c.family == CRFIDServer::kBusReader) {
                // Block36(0x10) starts with 0x10, and Block36(0x20) ends with 0x20 + 35 = 0x43.
                EXPECT_EQ(first.bytes[0], 0x10) << split;
                EXPECT_EQ(second.bytes[35], 0x20 + 35) << split;
            } else {
                // "01020304" gives Id()[3] = 0x04 and "05060708" gives Id()[0] = 0x05.
                EXPECT_EQ(first.Id()[3], 0x04) << split;
                EXPECT_EQ(second.Id()[0], 0x05) << split;
            }
        }
    }
}

TEST(RfidReceive, ByteByByteAndAfterLongNoiseTheReaderStillHears)
{
    for (uint32_t family : {uint32_t(CRFIDServer::kBusReader), uint32_t(CRFIDServer::Micore)}) {
        CRFIDServer reader;
        reader.SetFamily(family);
        // Noise that never ends a frame, far more than the receive buffer holds.
        const std::string noise(5000, family == CRFIDServer::kBusReader ? char(0x10) : 'x');
        reader.HandleReceived(reinterpret_cast<const uint8_t*>(noise.data()), uint32_t(noise.size()));
        // A line answer has no start mark: the noise in front of it spoils the first
        // one after the noise, and the next one is heard. A bus frame is heard at once.
        const std::string frames = family == CRFIDServer::kBusReader
                                       ? Str(BusCard(Block36(3))) + Str(BusCard(Block36(4)))
                                       : LineCard("0A0B0C06") + LineCard("0A0B0C07");
        // One byte per call shows the driver keeps partial frames between calls.
        for (char ch : frames) {
            const uint8_t b = uint8_t(ch);
            reader.HandleReceived(&b, 1);
        }
        const uint32_t position = reader.RingPosition();
        EXPECT_EQ(position, family == CRFIDServer::kBusReader ? 2u : 1u) << family;
        CardRecord card;
        ASSERT_TRUE(reader.GetRingEntry(position, &card, nullptr));
        // Both families' last event has 7 at byte 3: Block36(4) runs 4, 5, 6, 7 and "0A0B0C07"
        // ends in 07.
        EXPECT_EQ(card.bytes[3], 7) << family;
    }
}

TEST(RfidReceive, CardDataTakesTheRealLength)
{
    CRFIDServer reader;
    reader.SetFamily(CRFIDServer::kBusReader);
    const Bytes full = BusCard(Bytes(36, 0xEE));
    reader.HandleReceived(full.data(), uint32_t(full.size()));
    const Bytes shortCard = BusCard(Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    reader.HandleReceived(shortCard.data(), uint32_t(shortCard.size()));
    // Four card bytes, plus the two of BusCard and the address byte, make seven.
    const Bytes fourBytes = BusCard(Bytes({0x51, 0x52, 0x53, 0x54}));  // a 7-byte payload
    reader.HandleReceived(fourBytes.data(), uint32_t(fourBytes.size()));
    const Bytes bare = BusCard(Bytes());
    reader.HandleReceived(bare.data(), uint32_t(bare.size()));
    ASSERT_EQ(reader.RingPosition(), 4u);
    CardRecord card;
    reader.GetRingEntry(2, &card, nullptr);
    CardRecord want;
    for (uint8_t i = 0; i < 10; ++i)
        want.bytes[i] = uint8_t(i + 1);
    // The second record holds bytes 1 to 10 and zeros after them, though the card before filled 36
    // bytes with EE.
    EXPECT_TRUE(card == want) << "no stale bytes of the longer card before";
    reader.GetRingEntry(3, &card, nullptr);
    CardRecord four;
    four.bytes[0] = 0x51, four.bytes[1] = 0x52, four.bytes[2] = 0x53, four.bytes[3] = 0x54;
    EXPECT_TRUE(card == four);
    reader.GetRingEntry(4, &card, nullptr);
    // A frame with no card bytes still counts as an event, with an all-zero record.
    EXPECT_TRUE(card == CardRecord());
}

TEST(RfidReceive, AnswerStatesFollowTheBusReadersControlFrames)
{
    struct Case {
        std::string frame;
        uint8_t state;
        const char* why;
    };
    const Case cases[] = {
        {"\x10\x06", CRFIDServer::kAnswered, "ACK"},
        {"\x10\x15", CRFIDServer::kRefused, "NAK"},
        {"\x10\x12", CRFIDServer::kAnswered, "DC2"},
        {"\x10\x11", CRFIDServer::kRepolled, "DC1 polls again"},
    };
    for (const Case& c : cases) {
        // A fresh reader for each frame means every state comes from that frame alone.
        CRFIDServer reader;
        reader.SetFamily(CRFIDServer::kBusReader);
        reader.HandleReceived(reinterpret_cast<const uint8_t*>(c.frame.data()), uint32_t(c.frame.size()));
        EXPECT_EQ(reader.AnswerState(), c.state) << c.why;
    }
    CRFIDServer line;
    line.SetFamily(CRFIDServer::Micore);
    line.HandleReceived(reinterpret_cast<const uint8_t*>(kLineNoCard.data()), uint32_t(kLineNoCard.size()));
    // The line family's NO CARD answer also leaves kAnswered.
    EXPECT_EQ(line.AnswerState(), CRFIDServer::kAnswered);
}

TEST(RfidReceive, StatusAnswersGoToTheRingAndTheAnswerLine)
{
    reader_test::CardWindow window;
    CRFIDServer reader;
    reader.SetFamily(CRFIDServer::kBusReader);
    reader.SetWindow(window.handle());
    // Three statuses go in but only two reach the ring; '0' (no change) gives no ring entry.
    for (uint8_t status : {uint8_t('B'), uint8_t('C'), uint8_t('0')}) {
        const Bytes f = BusStatus(status);
        reader.HandleReceived(f.data(), uint32_t(f.size()));
    }
    ASSERT_EQ(reader.RingPosition(), 2u);
    uint8_t kind = 0;
    reader.GetRingEntry(1, nullptr, &kind);
    EXPECT_EQ(kind, CRFIDServer::kEventStatusWriteError);
    reader.GetRingEntry(2, nullptr, &kind);
    EXPECT_EQ(kind, CRFIDServer::kEventStatusWritten);
    // Only the two ring events post a command.
    ASSERT_TRUE(PumpUntil([&] { return window.cardCommands().size() == 2; }));
    // The answer line shows the text of the last status, '0', though it made no ring entry.
    EXPECT_EQ(window.dialog.GetItemText(CRFIDServer::kItemAnswer), "Antwort Status: Keine Änderung");
}

TEST(RfidReceive, TheHandshakeModeAcknowledgesAndReportsWithoutEvents)
{
    CRFIDServer reader;
    reader.SetFamily(CRFIDServer::kBusReader);
    // In this mode a card moves the handshake value from 1 to 2 and a status on to 3, and neither
    // makes a ring entry.
    reader.SetAnswerHandshake(1);
    const Bytes card = BusCard(Block36(3));
    reader.HandleReceived(card.data(), uint32_t(card.size()));
    EXPECT_EQ(reader.AnswerHandshake(), 2);
    const Bytes noChange = BusStatus('0');
    reader.HandleReceived(noChange.data(), uint32_t(noChange.size()));
    EXPECT_EQ(reader.AnswerHandshake(), 3);
    EXPECT_EQ(reader.RingPosition(), 0u);

    CRFIDServer line;
    line.SetFamily(CRFIDServer::Micore);
    line.SetAnswerHandshake(1);
    const std::string answer = LineCard("01020304");
    line.HandleReceived(reinterpret_cast<const uint8_t*>(answer.data()), uint32_t(answer.size()));
    // A line card in this mode gives kAnswered and no ring entry.
    EXPECT_EQ(line.AnswerState(), CRFIDServer::kAnswered);
    EXPECT_EQ(line.RingPosition(), 0u);
}

TEST(RfidReceive, AfterTwentyEventsTheRingStartsAgainAtOne)
{
    CRFIDServer reader;
    reader.SetFamily(CRFIDServer::kBusReader);
    for (int i = 1; i <= 21; ++i) {
        // The first card byte carries the card's number, so each slot can be checked.
        const Bytes f = BusCard(Bytes({uint8_t(i), 0, 0, 0}));
        reader.HandleReceived(f.data(), uint32_t(f.size()));
    }
    // The ring has 20 slots: the 21st event goes back into slot 1, and slot 20 still holds the
    // 20th.
    EXPECT_EQ(reader.RingPosition(), 1u);
    CardRecord card;
    ASSERT_TRUE(reader.GetRingEntry(1, &card, nullptr));
    EXPECT_EQ(card.bytes[0], 21);
    ASSERT_TRUE(reader.GetRingEntry(20, &card, nullptr));
    EXPECT_EQ(card.bytes[0], 20);
    // Positions 0 and 21 are outside the ring and give false.
    EXPECT_FALSE(reader.GetRingEntry(0, &card, nullptr));
    EXPECT_FALSE(reader.GetRingEntry(21, &card, nullptr));
}

TEST(RfidReceive, WithDebugOnTheWindowGetsTheNotificationInsteadOfTheEvent)
{
    reader_test::CardWindow window;
    CRFIDServer reader;
    reader.SetFamily(CRFIDServer::kBusReader);
    reader.SetWindow(window.handle());
    reader.SetDebug(true);
    const Bytes f = BusCard(Block36(9));
    reader.HandleReceived(f.data(), uint32_t(f.size()));
    // RecordingWindow keeps the messages other than commands, so the notification can be seen
    // there.
    ASSERT_TRUE(PumpUntil([&] { return !window.window.messages.empty(); }));
    EXPECT_EQ(window.window.messages[0], std::make_pair(ui::WM_APP, CRFIDServer::kDebugNotification));
    // With debug on the card makes no ring entry.
    EXPECT_EQ(reader.RingPosition(), 0u);
}

TEST(RfidSend, TheDebugTraceShowsTheSentBytesAndStaysShort)
{
    reader_test::CardWindow window;
    // SetDebugDialog returns the handle it replaces; the test puts that handle back at the end.
    const ui::WindowHandle before = CRFIDServer::SetDebugDialog(window.handle());
    CRFIDServer reader;
    reader.SetFamily(CRFIDServer::kBusReader);
    reader.SetDebug(true);
    reader.Polling();  // no port: nothing goes out, the trace shows it all the same
    ASSERT_TRUE(PumpUntil([&] { return !window.dialog.GetItemText(CRFIDServer::kItemDebugTrace).empty(); }));
    EXPECT_EQ(window.dialog.GetItemText(CRFIDServer::kItemDebugTrace), "10 02 31 4E 10 03 36 3C  Polling");
    // Each LED command adds a trace line; after 100 of them the trace is still shorter than
    // kDebugTraceLimit and ends with the newest line.
    for (int i = 0; i < 100; ++i)
        reader.SetUserInterface();
    PumpFor(100ms);
    const std::string trace = window.dialog.GetItemText(CRFIDServer::kItemDebugTrace);
    EXPECT_LT(trace.size(), CRFIDServer::kDebugTraceLimit);
    // "Set User Interface (LEDs)" is 25 characters long, so these are the last characters of the
    // trace.
    EXPECT_EQ(trace.substr(trace.size() - 25), "Set User Interface (LEDs)");
    EXPECT_EQ(CRFIDServer::SetDebugDialog(before), window.handle());

    std::string t;
    // A single 3000-character line is cut to kDebugTraceLimit - 1 characters.
    CRFIDServer::AppendTraceLine(t, std::string(3000, 'x'));
    EXPECT_EQ(t.size(), CRFIDServer::kDebugTraceLimit - 1);
    // When the trace is full, the next line replaces the whole text.
    CRFIDServer::AppendTraceLine(t, "next");
    EXPECT_EQ(t, "next");
}

TEST(RfidSend, CommandsAFamilyDoesNotHaveShowABoxAndSendNothing)
{
    struct Case {
        uint32_t family;
        uint32_t (CRFIDServer::*command)();
        const char* box;
    };
    const Case cases[] = {
        {CRFIDServer::Identive, &CRFIDServer::Polling, "Funktion 'Polling' nicht implementiert für Identive"},
        {CRFIDServer::Micore, &CRFIDServer::DoAck, "Funktion 'ACK' nicht implementiert für Micore"},
        {CRFIDServer::VAVA, &CRFIDServer::DoAck, "Funktion 'ACK' nicht implementiert für VAVA"},
        {CRFIDServer::Identive, &CRFIDServer::DoAck, "Funktion 'ACK' nicht implementiert für Identive"},
        {CRFIDServer::Micore, &CRFIDServer::DoNack, "Funktion 'NACK' nicht implementiert für Micore"},
        {CRFIDServer::VAVA, &CRFIDServer::DoNack, "Funktion 'NACK' nicht implementiert für VAVA"},
        {CRFIDServer::Identive, &CRFIDServer::DoNack, "Funktion 'NACK' nicht implementiert für Identive"},
    };
    kvtest::PtyPair pty{kRfidPort};
    ASSERT_TRUE(pty.ok());
    for (const Case& c : cases) {
        // Each case expects its own box and answers it with OK.
        ScriptedBoxes boxes;
        boxes.ExpectContaining(c.box, ui::IDOK);
        CRFIDServer reader;
        reader.SetFamily(c.family);
        ASSERT_EQ(reader.Open(kRfidPort, 0, 0, true), 0u);
        // The refused command returns kErrNotSupported.
        EXPECT_EQ((reader.*c.command)(), platform::kErrNotSupported) << c.box;
        reader.Close();
    }
    // Read only after all cases, so no refused command wrote a single byte.
    EXPECT_EQ(pty.ReceiveAll(), "");
}

TEST(RfidSend, WhatEachFamilySends)
{
    struct Case {
        uint32_t family;
        uint32_t (CRFIDServer::*command)();
        std::string wire;
        const char* why;
    };
    const Case cases[] = {
        {CRFIDServer::kBusReader, &CRFIDServer::DoAck, "\x10\x06", "bus ACK, raw"},
        {CRFIDServer::kBusReader, &CRFIDServer::DoNack, "\x10\x15", "bus NAK, raw"},
        {CRFIDServer::kBusReader, &CRFIDServer::SetUserInterface,
         Str(rfid::FrameBus(1, Bytes({0x55, 0x40, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}).data(), 13)), "bus LEDs"},
        {CRFIDServer::Micore, &CRFIDServer::Polling, "catr 0\r\n", "Micore poll"},
        {CRFIDServer::Micore, &CRFIDServer::SetUserInterface, "led 3S5C6C\r\n", "Micore LEDs"},
        {CRFIDServer::VAVA, &CRFIDServer::Polling, "", "VAVA polls with nothing"},
        {CRFIDServer::VAVA, &CRFIDServer::SetUserInterface, "", "VAVA has no LEDs command"},
        {CRFIDServer::Identive, &CRFIDServer::SetUserInterface, "", "PC/SC writes nothing"},
    };
    kvtest::PtyPair pty{kRfidPort};
    ASSERT_TRUE(pty.ok());
    for (const Case& c : cases) {
        CRFIDServer reader;
        reader.SetFamily(c.family);
        ASSERT_EQ(reader.Open(kRfidPort, 0, 0, true), 0u);
        // Every command returns 0, including those that write nothing.
        EXPECT_EQ((reader.*c.command)(), 0u) << c.why;
        // Reading after each command and before Close keeps each case's bytes apart on the shared
        // pair.
        EXPECT_EQ(pty.ReceiveAll(), c.wire) << c.why;
        reader.Close();
    }
}

TEST(RfidTexts, BusAnswersAndStatuses)
{
    struct Case {
        Bytes payload;
        const char* text;
    };
    const Case cases[] = {
        {Data("1N"), "Polling"},
        {Data("1G"), "Ausweis lesen"},
        {Data("1a0123"), "Antwort Karte"},
        {Data("1s0"), "Antwort Status: Keine Änderung"},
        {Data("1s@"), "Antwort Status: Login: kein Login oder falsches Paßwort"},
        {Data("1sK"), "Antwort Status: IO-Box kann nicht mehr angesprochen werden"},
        {Data("1sz"), "Antwort Status: Unbekannt (0x7A)"},
        {Data("1s"), "Antwort Status"},
        {Data("1x"), "Unbekannt (0x78)"},
        {Bytes({'1', 3, 2, 1, 2, '0', '1', '.', '0', '2', '.', '0', '3'}),
         "HW Info: USB Leser, Mifare, Keine Tastatur, IO-Box mit 2 DI/DO, SW-Ver: 01.02.03"},
        {Bytes({'1', 1, 9, 3, 4}),
         "HW Info: Busleser-Plattform, Format Unbekannt (0x09), Tastatur Unbekannt (0x03), IO-Box Unbekannt (0x04), "
         "SW-Ver: "},
        {Data("1"), ""},
    };
    for (const Case& c : cases) {
        CStr200 text;
        CRFIDServer::DescribeBusAnswer(c.payload.data(), uint32_t(c.payload.size()), text);
        EXPECT_STREQ(text.GetText(), c.text);
    }

    CRFIDServer vava;
    CStr200 text;
    // A reader whose family was never set gives the VAVA text.
    vava.DescribeAnswer(text);
    EXPECT_STREQ(text.GetText(), "DEBUG: VAVA Kommando-Code nicht implementiert");
    CRFIDServer line;
    line.SetFamily(CRFIDServer::Micore);
    const std::string answer = "\r\nA\tB\r\n\x1a";
    line.HandleReceived(reinterpret_cast<const uint8_t*>(answer.data()), uint32_t(answer.size()));
    line.DescribeAnswer(text);
    // The CR LF before and the end mark after are dropped, and the tab shows as '?'.
    EXPECT_STREQ(text.GetText(), "A?B");
}

}  // namespace
