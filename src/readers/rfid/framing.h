// Frames of the serial reader families: building the frames that are sent, and
// finding the answer frames at the start of a receive buffer.
//
// Family 0 (DLE framing with CRC-16):
//   10 02, the data with every 0x10 doubled, 10 03, then the CRC-16 (CRFIDServer::
//   Crc16) of the bytes from the first data byte through the closing 10 03, low
//   byte first. The byte at frame position 3 (the second data byte, a placeholder
//   the caller puts there) is replaced by the number of bytes between the opening
//   10 02 and the closing 10 03 before the CRC is taken.
// Family 1 (bus reader, DLE framing with address and XOR):
//   10 02, '0' + bus address, the data with every 0x10 doubled, 10 03, then the XOR
//   of the bytes from the address character through the closing 10 03 as two
//   characters: '0' + high nibble, '0' + low nibble.
//   Answers: 10 06 (ACK), 10 11 (DC1), 10 12 (DC2), 10 15 (NAK), and 10 01 or 10 02
//   frames built as above, whose payload is the bytes from the address character
//   on with doubled 0x10 taken once.
// Family 2 (ASCII lines): the data, CR, LF. Answers end with CR, LF and 0x1A; the
//   payload is the answer without leading control characters and without those
//   three bytes. A four-byte answer 06 x x 1A carries its first three bytes.
//
// Reader bytes are outside input: a frame is bounded (its payload holds at most
// kMaxPayload bytes), and anything that cannot be the start of a frame is reported
// as garbage to drop, so that a reader that sends noise never leaves the receive
// buffer stuck.
#pragma once

#include <cstdint>
#include <vector>

namespace rfid {

inline constexpr uint8_t kDle = 0x10;
inline constexpr uint8_t kSoh = 0x01;
inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEtx = 0x03;
inline constexpr uint8_t kEnq = 0x05;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kDc1 = 0x11;
inline constexpr uint8_t kDc2 = 0x12;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kSub = 0x1A;
inline constexpr uint8_t kCr = 0x0D;
inline constexpr uint8_t kLf = 0x0A;

// The longest payload of an answer frame.
inline constexpr uint32_t kMaxPayload = 128;
// The longest answer frames on the wire.
inline constexpr uint32_t kMaxBusFrame = 2 + 2 * kMaxPayload + 2 + 2;
inline constexpr uint32_t kMaxLineFrame = kMaxPayload + 3;

using Bytes = std::vector<uint8_t>;

Bytes FrameVava(const uint8_t* data, uint32_t length);
Bytes FrameBus(uint8_t busAddress, const uint8_t* data, uint32_t length);
Bytes FrameLine(const uint8_t* data, uint32_t length);

// The XOR check of family 1 as its two characters.
void BusCheckCharacters(uint8_t xorValue, uint8_t out[2]);

// What the start of a receive buffer holds.
struct Frame {
    enum class Status : uint8_t {
        kIncomplete,  // the start of a frame: wait for more bytes
        kFrame,       // a whole frame of `length` bytes
        kGarbage,     // `length` bytes that begin no frame: drop them
    };
    Status status = Status::kIncomplete;
    uint32_t length = 0;
    uint8_t control = 0;      // family 1: the byte after the opening 10
    bool checkError = false;  // family 1: the XOR characters do not match
    uint32_t payloadLength = 0;
    uint8_t payload[kMaxPayload] = {};
};

Frame FindBusFrame(const uint8_t* data, uint32_t length);
Frame FindLineFrame(const uint8_t* data, uint32_t length);

}  // namespace rfid
