// Frames of the serial reader families against hand-made bytes: CRC-16, DLE
// doubling, the XOR characters, and what the frame finders make of whole, split,
// damaged, oversized and noisy input.
#include "readers/rfid/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/rfid/rfidserver.h"

namespace {

using rfid::Bytes;
using Status = rfid::Frame::Status;

// Each int is cut to a byte, so a case can list bytes as hex literals in braces without narrowing
// errors.
Bytes B(std::initializer_list<int> v)
{
    Bytes out;
    for (int x : v)
        out.push_back(uint8_t(x));
    return out;
}

// Copies the characters without the terminating zero, so B("OK\r\n\x1a") is five bytes.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Crc16, CatalogueCheckValueAndEdges)
{
    EXPECT_EQ(CRFIDServer::Crc16("123456789", 9), 0x2189);
    // Empty input leaves the register at its start value, which this check pins at zero.
    EXPECT_EQ(CRFIDServer::Crc16("", 0), 0x0000);
    const uint8_t one[] = {0x01};
    EXPECT_EQ(CRFIDServer::Crc16(one, 1), 0x1189);  // the reflected table's first row
}

TEST(Framing, GoldenFramesOfEachFamily)
{
    // Pairs what a framer built with bytes made by hand; why names the case in a failure message.
    struct Case {
        Bytes got;
        Bytes want;
        const char* why;
    };
    const uint8_t n[] = {'N'};
    const uint8_t stuffed[] = {0x41, 0x10, 0x42};
    const uint8_t vava3[] = {0x51, 0x00, 0x10};
    const uint8_t vava1[] = {0x51};
    const std::string catr = "catr 0";
    const Case cases[] = {
        // XOR 31^4E^10^03 = 6C: '0'+6, '0'+12.
        {rfid::FrameBus(1, n, 1), B({0x10, 0x02, 0x31, 0x4E, 0x10, 0x03, 0x36, 0x3C}), "bus poll, address 1"},
        // XOR 32^41^10^10^42^10^03 = 22.
        {rfid::FrameBus(2, stuffed, 3), B({0x10, 0x02, 0x32, 0x41, 0x10, 0x10, 0x42, 0x10, 0x03, 0x32, 0x32}),
         "bus data with a DLE doubled"},
        // Length 4 (51 00 10 10) at position 3; CRC of 51 04 10 10 10 03 = 8864.
        {rfid::FrameVava(vava3, 3), B({0x10, 0x02, 0x51, 0x04, 0x10, 0x10, 0x10, 0x03, 0x64, 0x88}),
         "VAVA with length byte, doubled DLE and CRC low byte first"},
        // One data byte: position 3 is framing and stays; CRC of 51 10 03 = 7E35.
        {rfid::FrameVava(vava1, 1), B({0x10, 0x02, 0x51, 0x10, 0x03, 0x35, 0x7E}), "VAVA with one data byte"},
        {rfid::FrameLine(reinterpret_cast<const uint8_t*>(catr.data()), uint32_t(catr.size())), B("catr 0\r\n"),
         "Micore line"},
    };
    // A bus frame here is DLE STX, the address as '0'+address, the data with each DLE doubled, DLE
    // ETX, then the XOR as two characters '0'+high nibble and '0'+low nibble.
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.why;
}

TEST(Framing, BusFramesFound)
{
    // length is the number of bytes the finder consumes; payload and checkError are only compared
    // for kFrame.
    struct Case {
        Bytes in;
        Status status;
        uint32_t length;
        Bytes payload;
        bool checkError;
        const char* why;
    };
    const Case cases[] = {
        {B({0x10, 0x06, 0x41}), Status::kFrame, 2, {}, false, "ACK"},
        {B({0x10, 0x15}), Status::kFrame, 2, {}, false, "NAK"},
        {B({0x10, 0x11}), Status::kFrame, 2, {}, false, "DC1"},
        {B({0x10, 0x12}), Status::kFrame, 2, {}, false, "DC2"},
        {B({0x10}), Status::kIncomplete, 0, {}, false, "a lone DLE may begin a frame"},
        {B({}), Status::kIncomplete, 0, {}, false, "nothing"},
        {B({0x41, 0x42, 0x10, 0x06}), Status::kGarbage, 2, {}, false, "noise up to the next DLE"},
        {B({0x41, 0x42}), Status::kGarbage, 2, {}, false, "noise without a DLE"},
        {B({0x10, 0x41}), Status::kGarbage, 1, {}, false, "DLE and an unknown control byte"},
        {B({0x10, 0x02, 0x31, 0x61, 0x10, 0x03, 0x34, 0x33}), Status::kFrame, 8, B({0x31, 0x61}), false,
         "a frame (XOR 31^61^10^03 = 43)"},
        {B({0x10, 0x01, 0x31, 0x61, 0x10, 0x03, 0x34, 0x33}), Status::kFrame, 8, B({0x31, 0x61}), false,
         "a frame opened with SOH"},
        {B({0x10, 0x02, 0x31, 0x61, 0x10, 0x03, 0x34, 0x34}), Status::kFrame, 8, B({0x31, 0x61}), true,
         "wrong XOR character"},
        {B({0x10, 0x02, 0x31, 0x61, 0x10, 0x03, 0x44, 0x33}), Status::kFrame, 8, B({0x31, 0x61}), true,
         "XOR character out of range"},
        // Payload 31 61 10: XOR 31^61^10^10^10^03 = 43.
        {B({0x10, 0x02, 0x31, 0x61, 0x10, 0x10, 0x10, 0x03, 0x34, 0x33}), Status::kFrame, 10, B({0x31, 0x61, 0x10}),
         false, "payload ending in a doubled DLE"},
        // XOR 31^10^03 = 22 (the doubled pairs cancel out).
        {B({0x10, 0x02, 0x31, 0x10, 0x10, 0x10, 0x10, 0x10, 0x03, 0x32, 0x32}), Status::kFrame, 11,
         B({0x31, 0x10, 0x10}), false, "a run of four DLE is two data bytes"},
        {B({0x10, 0x02, 0x31, 0x61, 0x10, 0x03, 0x3C}), Status::kIncomplete, 0, {}, false, "second XOR missing"},
        {B({0x10, 0x02, 0x31, 0x61, 0x10}), Status::kIncomplete, 0, {}, false, "ends in the middle of DLE ETX"},
        {B({0x10, 0x02, 0x31, 0x10, 0x41, 0x10, 0x03, 0x30, 0x30}),
         Status::kGarbage,
         1,
         {},
         false,
         "a lone DLE inside: resync behind the opening DLE"},
    };
    // Each case is fed whole, from its first byte, as a receiver would after dropping what earlier
    // calls consumed.
    for (const Case& c : cases) {
        const rfid::Frame f = rfid::FindBusFrame(c.in.data(), uint32_t(c.in.size()));
        EXPECT_EQ(f.status, c.status) << c.why;
        // An incomplete start consumes nothing, so its length is not checked.
        if (c.status == Status::kIncomplete)
            continue;
        EXPECT_EQ(f.length, c.length) << c.why;
        if (c.status == Status::kFrame) {
            EXPECT_EQ(Bytes(f.payload, f.payload + f.payloadLength), c.payload) << c.why;
            EXPECT_EQ(f.checkError, c.checkError) << c.why;
            // The control byte is the one after the opening DLE, so STX and SOH frames both report
            // what opened them.
            EXPECT_EQ(f.control, c.in[1]) << c.why;
        }
    }
}

TEST(Framing, BusFramesAreBounded)
{
    // The bound is tested from both sides, with data made only of DLE so that every data byte
    // takes two bytes on the wire.
    Bytes longest = {0x10, 0x02};
    longest.insert(longest.end(), rfid::kMaxPayload, 0x10);  // every byte doubled
    longest.insert(longest.end(), rfid::kMaxPayload, 0x10);
    // 2 + 2*kMaxPayload bytes without DLE ETX are kMaxPayload data bytes so far, still within the
    // bound, so the finder waits for more.
    EXPECT_EQ(rfid::FindBusFrame(longest.data(), uint32_t(longest.size())).status, Status::kIncomplete);
    // One more doubled DLE makes kMaxPayload+1 data bytes; the finder gives up and drops only the
    // opening DLE (length 1) so the search resumes at the next byte.
    longest.push_back(0x10);
    longest.push_back(0x10);
    const rfid::Frame f = rfid::FindBusFrame(longest.data(), uint32_t(longest.size()));
    EXPECT_EQ(f.status, Status::kGarbage);
    EXPECT_EQ(f.length, 1u);

    // The longest allowed payload still makes a frame.
    Bytes data(rfid::kMaxPayload - 1, 0x10);
    // kMaxPayload-1 data bytes plus the address character make a payload of exactly kMaxPayload,
    // the case checked at 388.
    const Bytes framed = rfid::FrameBus(1, data.data(), uint32_t(data.size()));
    // Even with every data byte doubled, the longest legal frame must fit kMaxBusFrame, which the
    // fuzz test takes as the incomplete limit.
    EXPECT_LE(framed.size(), rfid::kMaxBusFrame);
    const rfid::Frame g = rfid::FindBusFrame(framed.data(), uint32_t(framed.size()));
    EXPECT_EQ(g.status, Status::kFrame);
    EXPECT_EQ(g.payloadLength, rfid::kMaxPayload);
    EXPECT_FALSE(g.checkError);
}

TEST(Framing, LineFramesFound)
{
    // A line answer ends in CR LF SUB; the payload excludes the ending and any leading control
    // characters.
    struct Case {
        Bytes in;
        Status status;
        uint32_t length;
        std::string payload;
        const char* why;
    };
    const Case cases[] = {
        {B("OK\r\n\x1a"), Status::kFrame, 5, "OK", "an answer"},
        {B("\r\n\x06"
           "card,1\r\n\x1a"),
         Status::kFrame, 12, "card,1", "leading control characters dropped"},
        {B({0x06, 0x41, 0x42, 0x1A}), Status::kFrame, 4,
         "\x06"
         "AB",
         "four-byte answer keeps its first three bytes"},
        {B("\r\n\x1a"), Status::kFrame, 3, "", "empty answer"},
        {B("abc\r\n"), Status::kIncomplete, 0, "", "no end yet"},
        {B("ab\x1a"
           "rest"),
         Status::kGarbage, 3, "", "an end without CR LF"},
        {B({0x07, 0x41, 0x42, 0x1A}), Status::kGarbage, 4, "", "a four-byte answer must begin with ACK"},
    };
    for (const Case& c : cases) {
        const rfid::Frame f = rfid::FindLineFrame(c.in.data(), uint32_t(c.in.size()));
        EXPECT_EQ(f.status, c.status) << c.why;
        if (c.status == Status::kIncomplete)
            continue;
        EXPECT_EQ(f.length, c.length) << c.why;
        if (c.status == Status::kFrame) {
            // The payload is compared as text, so a leading ACK kept in a four-byte answer shows
            // as "\x06".
            EXPECT_EQ(std::string(f.payload, f.payload + f.payloadLength), c.payload) << c.why;
        }
    }

    // Noise without an end in reach: its first byte begins no answer.
    const Bytes noise(300, 'x');
    // 300 bytes already pass kMaxLineFrame with no end, so no answer can begin at the first byte;
    // only that byte is dropped, and the rest is searched again.
    const rfid::Frame f = rfid::FindLineFrame(noise.data(), uint32_t(noise.size()));
    EXPECT_EQ(f.status, Status::kGarbage);
    EXPECT_EQ(f.length, 1u);
    // One byte under kMaxLineFrame could still grow into an answer, so the finder waits.
    const Bytes shorter(rfid::kMaxLineFrame - 1, 'x');
    EXPECT_EQ(rfid::FindLineFrame(shorter.data(), uint32_t(shorter.size())).status, Status::kIncomplete);
    // An answer too long to be one.
    Bytes tooLong(rfid::kMaxLineFrame, 'y');
    tooLong.insert(tooLong.end(), {'\r', '\n', 0x1A});
    EXPECT_EQ(rfid::FindLineFrame(tooLong.data(), uint32_t(tooLong.size())).status, Status::kGarbage);
}

}  // namespace
