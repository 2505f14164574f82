// The two 64-bit checksums, the byte sum and the 49-byte file identity, as the
// test server computes them for its file list and its file answers. Written from
// the definitions alone, apart from the framework's own code, so that a fault in
// one of them shows as a disagreement in the tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kvpeer {

// 64-bit checksum on the reflected CRC-32 table: t = table[(b ^ r) & 0xFF],
// r = (r >> 8) ^ (t << 32 | t). `r` is the running state (all ones to start).
uint64_t Crc32x64(const uint8_t* p, size_t n, uint64_t r = ~uint64_t(0));

// CRC-64 with the ECMA-182 polynomial, most significant bit first, no final
// inversion. `r` is the running state (all ones to start).
uint64_t Crc64(const uint8_t* p, size_t n, uint64_t r = ~uint64_t(0));

inline constexpr size_t kIdentSize = 49;
using Ident = std::array<uint8_t, kIdentSize>;

// Offsets inside the identity record.
inline constexpr size_t kIdCrc64_1 = 0;
inline constexpr size_t kIdCrc64_2 = 8;
inline constexpr size_t kIdByteSumme = 16;
inline constexpr size_t kIdSize = 20;
inline constexpr size_t kIdCreation = 24;
inline constexpr size_t kIdLastAccess = 32;
inline constexpr size_t kIdLastWrite = 40;
inline constexpr size_t kIdIdentMB = 48;

// The identity of a content with the given times (100 ns since 1601).
Ident MakeIdent(const uint8_t* p, size_t n, uint64_t creation, uint64_t lastAccess, uint64_t lastWrite);

// Seconds and nanoseconds since 1970 as a Windows file time.
uint64_t FileTimeOf(int64_t sec, long nsec);

}  // namespace kvpeer
