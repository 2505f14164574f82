// Packet framing of the test server: header fields, checksums, filler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/byteorder.h"

namespace kvpeer {

inline constexpr uint32_t kHeader = 32;
inline constexpr uint32_t kMaxPacket = 590272;

// Header offsets.
inline constexpr size_t kOffSum = 0;
inline constexpr size_t kOffCrc = 4;
inline constexpr size_t kOffBlock = 8;
inline constexpr size_t kOffSize = 12;
inline constexpr size_t kOffUnkompr = 16;
inline constexpr size_t kOffWennAdd = 20;
inline constexpr size_t kOffBefehl = 22;
inline constexpr size_t kOffCode = 23;
inline constexpr size_t kOffPaketnummer = 24;
inline constexpr size_t kOffFehlercode = 28;

// Little-endian fields: the tree's one set of byte helpers (the framing above
// them is the peer's own).
using platform::LoadLE16;
using platform::LoadLE32;
using platform::LoadLE64;
using platform::StoreLE16;
using platform::StoreLE32;
using platform::StoreLE64;

// Byte sum and CRC (all ones at the start, no inversion) of a range.
uint32_t ByteSum(const uint8_t* p, size_t n);
uint32_t Crc(const uint8_t* p, size_t n);

// Bytes on the wire for a packet of this length when filler is on.
uint32_t PaddedLength(uint32_t sizeInhalt);

// Writes SUM and CRC over bytes 8 .. end-1 (end at most the buffer's size).
void Seal(uint8_t* packet, uint32_t end);

}  // namespace kvpeer
