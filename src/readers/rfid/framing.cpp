/*
 * Builds the outgoing frames of the three serial reader families and scans a receive buffer for
 * the first answer frame of the bus and line families. FrameVava, FrameBus and FrameLine return a
 * whole frame ready to write. FindBusFrame and FindLineFrame look only at the start of the buffer
 * and report either "incomplete", a whole frame with its payload, or a count of garbage bytes. The
 * caller drops the reported bytes and calls again. The CRC and XOR checks are computed here, and a
 * failed bus check is carried in the Frame for the caller to refuse.
 */
#include "readers/rfid/framing.h"

#include "readers/rfid/rfidserver.h"

uint16_t CRFIDServer::Crc16(const void* data, uint32_t length)
{
    // Reflected CRC-16 with the polynomial 0x1021 (0x8408 reflected), start value 0,
    // no final inversion.
    const auto* p = static_cast<const uint8_t*>(data);
    uint16_t crc = 0;
    for (uint32_t i = 0; i < length; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return crc;
}

namespace rfid {
namespace {

// Doubles each DLE so that a 10 03 inside the data can't be taken for the closing pair; 41 10 42
// becomes 41 10 10 42.
void AppendStuffed(Bytes& out, const uint8_t* data, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i) {
        out.push_back(data[i]);
        if (data[i] == kDle)
            out.push_back(kDle);
    }
}

// Accepts '0' to '0'+15, the range BusCheckCharacters writes, so a nibble of 12 arrives as '<' and
// maps back to 12. Any other byte clears *ok and counts as 0.
uint8_t HexDigitValue(uint8_t c, bool* ok)
{
    if (c >= '0' && c <= '0' + 15)
        return uint8_t(c - '0');
    *ok = false;
    return 0;
}

}  // namespace

Bytes FrameVava(const uint8_t* data, uint32_t length)
{
    Bytes f = {kDle, kStx};
    AppendStuffed(f, data, length);
    // Counts the stuffed bytes between the opening 10 02 and the closing 10 03; the data 41 00 10
    // is stuffed to 41 00 10 10, which gives 4.
    const size_t inner = f.size() - 2;
    f.push_back(kDle);
    f.push_back(kEtx);
    // The second data byte holds the length of the framed data.
    if (inner >= 2)
        f[3] = uint8_t(inner);
    // The CRC starts after 10 02 and takes in the closing 10 03, so f[3] has to be set before it
    // is computed.
    const uint16_t crc = CRFIDServer::Crc16(f.data() + 2, uint32_t(f.size() - 2));
    f.push_back(uint8_t(crc & 0xFF));
    f.push_back(uint8_t(crc >> 8));
    return f;
}

void BusCheckCharacters(uint8_t xorValue, uint8_t out[2])
{
    // Each nibble becomes '0' plus 0 to 15, so the XOR value 0x3C gives '3' and '<'.
    out[0] = uint8_t('0' + (xorValue >> 4));
    out[1] = uint8_t('0' + (xorValue & 0x0F));
}

Bytes FrameBus(uint8_t busAddress, const uint8_t* data, uint32_t length)
{
    Bytes f = {kDle, kStx, uint8_t('0' + busAddress)};
    AppendStuffed(f, data, length);
    f.push_back(kDle);
    f.push_back(kEtx);
    uint8_t x = 0;
    // The XOR starts at the address character, leaving out the opening 10 02. A doubled DLE
    // cancels itself, so the XOR equals that of the unstuffed data plus address and 10 03.
    for (size_t i = 2; i < f.size(); ++i)
        x ^= f[i];
    uint8_t check[2];
    BusCheckCharacters(x, check);
    f.push_back(check[0]);
    f.push_back(check[1]);
    return f;
}

Bytes FrameLine(const uint8_t* data, uint32_t length)
{
    Bytes f(data, data + length);
    f.push_back(kCr);
    f.push_back(kLf);
    return f;
}

Frame FindBusFrame(const uint8_t* data, uint32_t length)
{
    Frame f;
    if (length == 0)
        return f;
    if (data[0] != kDle) {
        // Up to the next DLE, where a frame may begin.
        uint32_t skip = 1;
        while (skip < length && data[skip] != kDle)
            ++skip;
        f.status = Frame::Status::kGarbage;
        f.length = skip;
        return f;
    }
    // A lone DLE at the end of the buffer may still open a frame, so the function reports
    // incomplete and waits.
    if (length < 2)
        return f;
    f.control = data[1];
    switch (data[1]) {
        case kAck:
        case kDc1:
        case kDc2:
        case kNak:
            f.status = Frame::Status::kFrame;
            f.length = 2;
            return f;
        case kSoh:
        case kStx:
            break;
        default:
            f.status = Frame::Status::kGarbage;
            f.length = 1;
            return f;
    }
    // The payload up to the closing DLE ETX; a DLE inside stands doubled, so a run
    // of them is counted in pairs and the payload may end in 0x10.
    uint32_t i = 2;
    uint8_t x = 0;
    for (;;) {
        if (i >= length)
            return f;
        const uint8_t b = data[i];
        if (b == kDle) {
            if (i + 1 >= length)
                return f;
            const uint8_t next = data[i + 1];
            if (next == kEtx) {
                // The closing pair is folded in as the sender folded it. A doubled DLE adds 10 XOR
                // 10 = 0, matching the two copies the sender XORed.
                x ^= uint8_t(kDle ^ kEtx);
                i += 2;
                break;
            }
            if (next != kDle) {
                // A lone DLE: no frame of ours; look for the next start.
                f.status = Frame::Status::kGarbage;
                f.length = 1;
                return f;
            }
            x ^= uint8_t(kDle ^ kDle);
            i += 2;
        } else {
            x ^= b;
            ++i;
        }
        // The payload is already full before this byte, so the frame is too long to be one of
        // ours; one byte is dropped and the scan resumes at the next byte.
        if (f.payloadLength == kMaxPayload) {
            f.status = Frame::Status::kGarbage;
            f.length = 1;
            return f;
        }
        // For a doubled pair b is 0x10, so the payload keeps that DLE only once.
        f.payload[f.payloadLength++] = b;
    }
    // The two check characters may not have arrived yet, so this is still incomplete.
    if (i + 2 > length)
        return f;
    bool ok = true;
    const uint8_t sent = uint8_t(HexDigitValue(data[i], &ok) << 4 | HexDigitValue(data[i + 1], &ok));
    // A frame that fails its check is still reported as a whole frame; checkError lets the caller
    // refuse it with NAK.
    f.checkError = !ok || sent != x;
    f.status = Frame::Status::kFrame;
    f.length = i + 2;
    return f;
}

Frame FindLineFrame(const uint8_t* data, uint32_t length)
{
    Frame f;
    // The scan for SUB looks no further than the longest line answer, so noise can't make it run
    // across the whole buffer.
    const uint32_t scan = length < kMaxLineFrame ? length : kMaxLineFrame;
    uint32_t end = 0;
    while (end < scan && data[end] != kSub)
        ++end;
    if (end == scan) {
        if (length >= kMaxLineFrame) {
            // No answer that begins here ends in reach: the first byte begins none.
            f.status = Frame::Status::kGarbage;
            f.length = 1;
        }
        return f;
    }
    f.length = end + 1;
    // The short answer 06 x x 1A has no CR LF, and its payload keeps the 06.
    if (end == 3 && data[0] == kAck) {
        f.status = Frame::Status::kFrame;
        f.payloadLength = 3;
        for (uint32_t k = 0; k < 3; ++k)
            f.payload[k] = data[k];
        return f;
    }
    // A SUB without CR LF before it ends a broken answer, and the bytes through the SUB are
    // dropped.
    if (end < 2 || data[end - 2] != kCr || data[end - 1] != kLf) {
        f.status = Frame::Status::kGarbage;
        return f;
    }
    uint32_t start = 0;
    // Leading control characters are skipped: 0D 0A 4F 4B 0D 0A 1A has end 6 and start 2, which
    // gives the two-byte payload 4F 4B.
    while (start < end - 2 && data[start] < 0x20)
        ++start;
    f.status = Frame::Status::kFrame;
    f.payloadLength = end - 2 - start;
    for (uint32_t k = 0; k < f.payloadLength; ++k)
        f.payload[k] = data[start + k];
    return f;
}

}  // namespace rfid
