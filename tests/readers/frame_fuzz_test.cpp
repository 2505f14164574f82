// Fuzzing of the frame finders and the answer handling of the serial families,
// over random and mutated input:
// - every answer of a finder is well formed: a frame or garbage takes 1 to all of
//   the bytes, a payload fits its bound, an incomplete start is shorter than the
//   longest frame;
// - framed payloads come back unchanged, also behind noise that holds no frame
//   start;
// - the driver makes the same events of a byte stream whether it arrives at once
//   or in pieces of any size.
// The sanitizers of the test build see any read or write outside the buffers.
//
// The test runs a few thousand inputs of each kind. A longer run by hand:
//     KV_FUZZ_RUNS=1000000 KV_FUZZ_VARIANT=7 ./test_readers --gtest_filter='FrameFuzz.*'
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "readers/rfid/framing.h"
#include "readers/rfid/rfidserver.h"

using readers::CardRecord;

namespace {

using rfid::Bytes;
using Status = rfid::Frame::Status;

uint32_t SettingNumber(const char* name, uint32_t fallback)
{
    const std::string v = platform::GetSettingOr(name, "");
    uint32_t n = 0;
    if (v.empty() || std::from_chars(v.data(), v.data() + v.size(), n).ec != std::errc())
        return fallback;
    return n;
}

uint32_t Runs() { return SettingNumber("FUZZ_RUNS", 3000); }
uint32_t Variant() { return SettingNumber("FUZZ_VARIANT", 20240917); }

// Bytes that matter to the finders come often.
uint8_t InterestingByte(std::mt19937& rng)
{
    static const uint8_t kSpecial[] = {0x10, 0x10, 0x02, 0x03, 0x01, 0x06, 0x11, 0x12, 0x15, 0x1A, '\r', '\n',
                                       'a',  's',  ',',  '0',  '8',  'A',  'F',  'C',  'B',  '=',  0x88, 0x00};
    if (rng() % 3 == 0)
        return uint8_t(rng());
    return kSpecial[rng() % sizeof kSpecial];
}

Bytes RandomBytes(std::mt19937& rng, size_t maxLength)
{
    Bytes b(rng() % (maxLength + 1));
    for (uint8_t& x : b)
        x = InterestingByte(rng);
    return b;
}

// A valid answer of the family, sometimes damaged.
Bytes RandomAnswer(std::mt19937& rng, uint32_t family)
{
    Bytes answer;
    if (family == CRFIDServer::kBusReader) {
        Bytes payload = RandomBytes(rng, 60);
        if (!payload.empty() && rng() % 2)
            payload[0] = rng() % 2 ? 'a' : 's';
        answer = rfid::FrameBus(uint8_t(rng() % 10), payload.data(), uint32_t(payload.size()));
        if (rng() % 4 == 0)
            answer = Bytes{0x10, uint8_t(rng() % 2 ? 0x06 : 0x11)};
    } else {
        std::string line = "ATQ 0004 SAK 08 UID,";
        static const char kHex[] = "0123456789ABCDEF";
        for (int i = 0; i < 8 + int(rng() % 30); ++i)
            line.push_back(kHex[rng() % 16]);
        if (rng() % 4 == 0)
            line = "NO CARD";
        answer.assign(line.begin(), line.end());
        answer.insert(answer.end(), {'\r', '\n', 0x1A});
    }
    if (rng() % 3 == 0 && !answer.empty()) {
        switch (rng() % 3) {
            case 0:
                answer[rng() % answer.size()] = InterestingByte(rng);
                break;
            case 1:
                answer.resize(rng() % answer.size());
                break;
            default:
                answer.insert(answer.begin() + long(rng() % answer.size()), InterestingByte(rng));
                break;
        }
    }
    return answer;
}

Bytes RandomStream(std::mt19937& rng, uint32_t family)
{
    Bytes stream;
    const int parts = 1 + int(rng() % 8);
    for (int i = 0; i < parts; ++i) {
        const Bytes part = rng() % 3 == 0 ? RandomBytes(rng, 40) : RandomAnswer(rng, family);
        stream.insert(stream.end(), part.begin(), part.end());
    }
    return stream;
}

void CheckFrame(const rfid::Frame& f, uint32_t length, uint32_t longest)
{
    ASSERT_LE(f.payloadLength, rfid::kMaxPayload);
    switch (f.status) {
        case Status::kIncomplete:
            ASSERT_LT(length, longest);
            break;
        case Status::kFrame:
        case Status::kGarbage:
            ASSERT_GE(f.length, 1u);
            ASSERT_LE(f.length, length);
            break;
    }
}

TEST(FrameFuzz, FindersAnswerWellFormedOnAnyInput)
{
    std::mt19937 rng(Variant());
    const uint32_t runs = Runs();
    for (uint32_t run = 0; run < runs; ++run) {
        const uint32_t family = rng() % 2 ? CRFIDServer::kBusReader : CRFIDServer::Micore;
        const Bytes input = rng() % 2 ? RandomBytes(rng, 400) : RandomStream(rng, family);
        // Exactly sized on the heap, so that a read past the end is seen.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() + 1]);
        if (!input.empty())
            std::memcpy(exact.get(), input.data(), input.size());
        const uint32_t n = uint32_t(input.size());
        CheckFrame(rfid::FindBusFrame(exact.get(), n), n, rfid::kMaxBusFrame);
        CheckFrame(rfid::FindLineFrame(exact.get(), n), n, rfid::kMaxLineFrame);
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "run " << run << " of variant " << Variant();
            return;
        }
    }
}

TEST(FrameFuzz, FramedPayloadsComeBackBehindNoise)
{
    std::mt19937 rng(Variant() + 1);
    const uint32_t runs = Runs();
    for (uint32_t run = 0; run < runs; ++run) {
        // Bus: any payload up to the bound, behind noise without a DLE.
        Bytes payload = RandomBytes(rng, rfid::kMaxPayload - 1);
        const uint8_t address = uint8_t(rng() % 10);
        Bytes noise = RandomBytes(rng, 30);
        for (uint8_t& b : noise)
            b = b == rfid::kDle ? 0x00 : b;
        Bytes stream = noise;
        const Bytes frame = rfid::FrameBus(address, payload.data(), uint32_t(payload.size()));
        stream.insert(stream.end(), frame.begin(), frame.end());
        uint32_t at = 0;
        rfid::Frame f;
        do {
            f = rfid::FindBusFrame(stream.data() + at, uint32_t(stream.size() - at));
            ASSERT_NE(f.status, Status::kIncomplete) << "run " << run;
            at += f.length;
        } while (f.status == Status::kGarbage);
        ASSERT_EQ(at, stream.size()) << "run " << run;
        ASSERT_FALSE(f.checkError) << "run " << run;
        Bytes want = {uint8_t('0' + address)};
        want.insert(want.end(), payload.begin(), payload.end());
        ASSERT_EQ(Bytes(f.payload, f.payload + f.payloadLength), want) << "run " << run;

        // Line: text without control characters at its start, CR, LF or SUB.
        Bytes text = RandomBytes(rng, rfid::kMaxPayload);
        for (uint8_t& b : text)
            b = (b < 0x20 || b == rfid::kSub) ? uint8_t('.') : b;
        Bytes line = rfid::FrameLine(text.data(), uint32_t(text.size()));
        line.push_back(rfid::kSub);
        const rfid::Frame g = rfid::FindLineFrame(line.data(), uint32_t(line.size()));
        ASSERT_EQ(g.status, Status::kFrame) << "run " << run;
        ASSERT_EQ(g.length, line.size()) << "run " << run;
        ASSERT_EQ(Bytes(g.payload, g.payload + g.payloadLength), text) << "run " << run;
    }
}

// What the driver made of a stream: the ring, the answer state, the card mark.
struct Outcome {
    uint32_t position = 0;
    std::vector<CardRecord> ring;
    std::vector<uint8_t> kinds;
    uint8_t answerState = 0;
    bool cardPresent = false;
    bool operator==(const Outcome&) const = default;
};

Outcome Feed(uint32_t family, const Bytes& stream, const std::vector<size_t>& cuts)
{
    CRFIDServer reader;
    reader.SetFamily(family);
    size_t from = 0;
    for (size_t cut : cuts) {
        reader.HandleReceived(stream.data() + from, uint32_t(cut - from));
        from = cut;
    }
    reader.HandleReceived(stream.data() + from, uint32_t(stream.size() - from));
    Outcome o;
    o.position = reader.RingPosition();
    for (uint32_t p = 1; p <= CRFIDServer::kRingSize; ++p) {
        CardRecord card;
        uint8_t kind = 0;
        reader.GetRingEntry(p, &card, &kind);
        o.ring.push_back(card);
        o.kinds.push_back(kind);
    }
    o.answerState = reader.AnswerState();
    o.cardPresent = reader.CardPresent();
    return o;
}

TEST(FrameFuzz, TheDriverMakesTheSameEventsOfAStreamInAnyPieces)
{
    std::mt19937 rng(Variant() + 2);
    const uint32_t runs = Runs() / 4 + 1;
    for (uint32_t run = 0; run < runs; ++run) {
        const uint32_t family = rng() % 2 ? CRFIDServer::kBusReader : CRFIDServer::Micore;
        Bytes stream = RandomStream(rng, family);
        if (rng() % 8 == 0) {
            // Now and then more than the receive buffer holds in one piece.
            const Bytes more = RandomBytes(rng, 3000);
            stream.insert(stream.begin(), more.begin(), more.end());
        }
        std::vector<size_t> cuts;
        for (size_t i = 1; i < stream.size(); ++i) {
            if (rng() % 5 == 0)
                cuts.push_back(i);
        }
        const Outcome whole = Feed(family, stream, {});
        const Outcome pieces = Feed(family, stream, cuts);
        ASSERT_TRUE(whole == pieces) << "run " << run << " of variant " << Variant() + 2 << ", family " << family
                                     << ", events " << whole.position << " / " << pieces.position;
    }
}

}  // namespace
