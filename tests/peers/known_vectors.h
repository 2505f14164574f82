// Known values of the packet checksums and the filler table, worked out by hand
// from the packet format. The test server and the tests of the server client are
// both held to these numbers, so that one fault on both sides cannot hide.
//
// SUM: 32-bit wrapping sum of the bytes 8 .. SizeInhalt-1.
// CRC: CRC-32 (reflected, polynomial 0xEDB88320) of the same bytes, register
//      started at all ones and not inverted at the end.
#pragma once

#include <cstdint>

namespace kvpeer {

// CRC of the nine digits "123456789" under that convention (the complement of
// the usual check value 0xCBF43926).
inline constexpr uint32_t kCrcOfDigits = 0x340BC6D9u;

// A 48-byte request: Blocknummer 5, SizeInhalt 48, Befehl 23, Paketnummer
// 0x01020304, payload "Prüfpaket-Daten" and 0x80 in code page 1252.
inline constexpr uint8_t kPacket48[48] = {
    0x28, 0x07, 0x00, 0x00, 0xD9, 0xCC, 0x6F, 0x46, 0x05, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x17, 0x00, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x50, 0x72, 0xFC, 0x66, 0x70, 0x61, 0x6B, 0x65, 0x74, 0x2D, 0x44, 0x61, 0x74, 0x65, 0x6E, 0x80};
inline constexpr uint32_t kPacket48Sum = 0x00000728u;
inline constexpr uint32_t kPacket48Crc = 0x466FCCD9u;

// A header-only logoff (SizeInhalt 32, Befehl 24, Blocknummer 0) as it goes out
// with its filler: SizeWennAdd 1,429 is covered by the checksums.
inline constexpr uint8_t kLogoff32[32] = {
    0xD2, 0x00, 0x00, 0x00, 0x86, 0xFD, 0x90, 0xF7, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x95, 0x05, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
inline constexpr uint32_t kLogoff32Sum = 0x000000D2u;
inline constexpr uint32_t kLogoff32Crc = 0xF790FD86u;

// SizeInhalt -> bytes on the wire with filler (the borders of every range).
struct FillerCase {
    uint32_t sizeInhalt;
    uint32_t onWire;
};
inline constexpr FillerCase kFillerCases[] = {
    {32, 1461},   {33, 1461},   {1460, 1461}, {1461, 1461}, {2920, 2920}, {2921, 3761},
    {3760, 3761}, {3761, 3761}, {4380, 4380}, {4381, 5841}, {5840, 5841}, {5841, 5841},
    {7300, 7300}, {7301, 8141}, {8140, 8141}, {8141, 8141}, {590272, 590272},
};

}  // namespace kvpeer
