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
inline constexpr uint8_t kPacket48[48] = {0x28, 0x07, 0x00, 0x00, 0xD9, 0xCC, 0x6F, 0x46, 0x05, 0x00, 0x00, 0x00,
                                          0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x17, 0x00,
                                          0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x50, 0x72, 0xFC, 0x66,
                                          0x70, 0x61, 0x6B, 0x65, 0x74, 0x2D, 0x44, 0x61, 0x74, 0x65, 0x6E, 0x80};
inline constexpr uint32_t kPacket48Sum = 0x00000728u;
inline constexpr uint32_t kPacket48Crc = 0x466FCCD9u;

// A header-only logoff (SizeInhalt 32, Befehl 24, Blocknummer 0) as it goes out
// with its filler: SizeWennAdd 1,429 is covered by the checksums.
inline constexpr uint8_t kLogoff32[32] = {0xD2, 0x00, 0x00, 0x00, 0x86, 0xFD, 0x90, 0xF7, 0x00, 0x00, 0x00,
                                          0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x95, 0x05,
                                          0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
inline constexpr uint32_t kLogoff32Sum = 0x000000D2u;
inline constexpr uint32_t kLogoff32Crc = 0xF790FD86u;

// SizeInhalt -> bytes on the wire with filler (the borders of every range).
struct FillerCase {
    uint32_t sizeInhalt;
    uint32_t onWire;
};
inline constexpr FillerCase kFillerCases[] = {
    {32, 1461},   {33, 1461},   {1460, 1461}, {1461, 1461}, {2920, 2920},     {2921, 3761},
    {3760, 3761}, {3761, 3761}, {4380, 4380}, {4381, 5841}, {5840, 5841},     {5841, 5841},
    {7300, 7300}, {7301, 8141}, {8140, 8141}, {8141, 8141}, {590272, 590272},
};

// ---- File checksums and the file identity --------------------------------------------
//
// Crc32x64: on the CRC-32 table, t = table[(b ^ r) & 0xFF], r = (r >> 8) ^ (t << 32 | t).
// Crc64:    ECMA-182 polynomial 0x42F0E1EBA9EA3693, most significant bit first.
// Both start at all ones and are not inverted; worked out bit by bit.
struct SumCase {
    const char* text;
    uint64_t crc32x64;
    uint64_t crc64;
    uint32_t byteSum;
};
inline constexpr SumCase kSumCases[] = {
    {"", 0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0},
    {"123456789", 0xC5D7074918D74927ull, 0x9D13A61C0E5B0FF5ull, 477},
    {"abc", 0xCADBBE3D5867413Dull, 0xFB747EC5060B68FDull, 294},
};

// The fixture file of the identity vector: these 19 bytes, last written at
// 2021-03-04 05:06:07 UTC and last read one day later (whole seconds).
inline constexpr uint8_t kIdentFixture[19] = {'K', 'o', 'r', 'v', 'a',  'n',  'd',  'i',  '-', 'P',
                                              'r', 'o', 'b', 'e', '\r', '\n', 0x00, 0xFF, 0x80};
inline constexpr int64_t kIdentFixtureWrite = 1614834367;  // seconds since 1970
inline constexpr int64_t kIdentFixtureAccess = 1614834367 + 86400;
inline constexpr uint64_t kIdentFixtureWriteFileTime = 132593079670000000ull;
// Its 49-byte identity as it stands in the file list and in every file answer
// (the creation time is the last-write time; "IdentMB" 0).
inline constexpr uint8_t kIdentFixtureIdent[49] = {
    0x44, 0x82, 0xAF, 0x9E, 0xE1, 0x37, 0x83, 0x32, 0xF9, 0x70, 0x65, 0xFD, 0x72, 0x01, 0xCB, 0x94, 0xF9,
    0x06, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x80, 0xC9, 0x67, 0x15, 0xB4, 0x10, 0xD7, 0x01, 0x80, 0x89,
    0xD1, 0x3F, 0x7D, 0x11, 0xD7, 0x01, 0x80, 0xC9, 0x67, 0x15, 0xB4, 0x10, 0xD7, 0x01, 0x00};

// ---- Archive documents ---------------------------------------------------------------------

// Mask of archive data: XOR on each 32-bit word (little-endian) of every whole
// 8-byte group; a trailing part shorter than 8 bytes stays as it is.
inline constexpr uint32_t kArchiveMask = 0x5A3C96E1u;
inline constexpr uint32_t kArchiveMarker1 = 0xA9876534u;  // header offset 31
inline constexpr uint32_t kArchiveMarker2 = 0x4365789Au;  // header offset 933

// ---- Login scrambling ----------------------------------------------------------------------

// 16 bytes scrambled with the login answer's selector under a fixed header
// (markers 5 and 0xA, start value 0x1234, length 16 with upper bits 7). The
// program that logs in must unscramble it to the plain bytes.
inline constexpr int kScrambleVectorSelector = 4;
inline constexpr uint8_t kScrambleVectorHeader[6] = {0x3D, 0x5A, 0x34, 0x12, 0x10, 0x70};
inline constexpr uint8_t kScrambleVectorPlain[16] = {'A', 'n', 'm', 'e', 'l', 'd', 'e', '-',
                                                     'A', 'n', 't', 'w', 'o', 'r', 't', '!'};
inline constexpr uint8_t kScrambleVectorScrambled[16] = {0xA9, 0x57, 0xCF, 0x62, 0x14, 0xAB, 0x96, 0xA0,
                                                         0x08, 0xC9, 0x2A, 0xB8, 0x10, 0x7E, 0xB1, 0x3C};

}  // namespace kvpeer
