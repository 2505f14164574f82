// Checksums over byte buffers and the file identity record built from them.
//
//  - Crc32: reflected table of polynomial 0xEDB88320, register starts at all ones,
//    no final inversion (the complement of the usual CRC-32 value).
//  - Crc32x64: a 64-bit sum on the same table; each table value is placed in both
//    halves of the register ("CRC64_1" of the file identity).
//  - Crc64: polynomial 0x42F0E1EBA9EA3693, most significant bit first, register
//    starts at all ones, no final inversion ("CRC64_2").
//  - Byte sum: unsigned 32-bit sum of the bytes, wrapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// 32-bit CRC of the buffer, starting anew.
uint32_t Crc32(const void* buffer, size_t length);

namespace base {

// Carries a Crc32 register over further bytes (no start value of its own, no final
// inversion): Crc32Update(Crc32(a), b) == Crc32(a followed by b).
uint32_t Crc32Update(uint32_t reg, const void* buffer, size_t length);

}  // namespace base

// With startAnew the register starts at all ones, otherwise at state; the result is
// stored back into state (and returned), so a long stream can be summed in pieces.
uint64_t Crc32x64(const void* buffer, size_t length, uint64_t& state, bool startAnew);
uint64_t Crc64(const void* buffer, size_t length, uint64_t& state, bool startAnew);

// One pass that updates all three file sums; starting anew they begin at all ones,
// all ones and 0. The results equal those of the three separate functions.
void UpdateFileChecksums(const void* buffer, size_t length, uint64_t& crc32x64State, uint64_t& crc64State,
                         uint32_t& byteSumState, bool startAnew);

// The 256-entry Crc64 table (read-only).
const uint64_t* GetCrc64Table();

namespace base {

// Crc32 and Crc64 run on carry-less multiplication where the processor has it
// (checked once at the first use) and on the tables otherwise; both give the same
// values.
// Where the processor also has the 512-bit forms (and the bit-matrix step), the
// sums run on those. Tests force the tables with the first, keep to the 128-bit
// forms with the second and ask which code runs with the last two.
void ForceChecksumTablesForTests(bool on);
void ForceChecksumNarrowForTests(bool on);
bool ChecksumsUseCarrylessMultiply();
bool ChecksumsUseWideForms();

}  // namespace base

// The identity of a file's content: 49 bytes, packed, little-endian, stored as a
// record of the file-pool table and sent by the database server with its file list.
// The fields are reached only through these accessors (no references into the bytes).
struct FileIdent {
    static constexpr size_t kOffCrc64_1 = 0;          // "CRC64_1": Crc32x64 of the file
    static constexpr size_t kOffCrc64_2 = 8;          // "CRC64_2": Crc64 of the file
    static constexpr size_t kOffByteSumme = 16;       // "ByteSumme": byte sum of the file
    static constexpr size_t kOffSize = 20;            // "Size": low 32 bits of the size
    static constexpr size_t kOffCreationTime = 24;    // "CreationTime": file time
    static constexpr size_t kOffLastAccessTime = 32;  // "LastAccessTime": file time
    static constexpr size_t kOffLastWriteTime = 40;   // "LastWriteTime": file time
    static constexpr size_t kOffIdentMB = 48;         // "IdentMB": 0 when computed here
    static constexpr size_t kSize = 49;

    uint8_t bytes[kSize];

    uint64_t Crc64_1() const { return Get<uint64_t>(kOffCrc64_1); }
    uint64_t Crc64_2() const { return Get<uint64_t>(kOffCrc64_2); }
    uint32_t ByteSumme() const { return Get<uint32_t>(kOffByteSumme); }
    uint32_t Size() const { return Get<uint32_t>(kOffSize); }
    uint64_t CreationTime() const { return Get<uint64_t>(kOffCreationTime); }
    uint64_t LastAccessTime() const { return Get<uint64_t>(kOffLastAccessTime); }
    uint64_t LastWriteTime() const { return Get<uint64_t>(kOffLastWriteTime); }
    uint8_t IdentMB() const { return bytes[kOffIdentMB]; }

    void SetCrc64_1(uint64_t v) { Put(kOffCrc64_1, v); }
    void SetCrc64_2(uint64_t v) { Put(kOffCrc64_2, v); }
    void SetByteSumme(uint32_t v) { Put(kOffByteSumme, v); }
    void SetSize(uint32_t v) { Put(kOffSize, v); }
    void SetCreationTime(uint64_t v) { Put(kOffCreationTime, v); }
    void SetLastAccessTime(uint64_t v) { Put(kOffLastAccessTime, v); }
    void SetLastWriteTime(uint64_t v) { Put(kOffLastWriteTime, v); }
    void SetIdentMB(uint8_t v) { bytes[kOffIdentMB] = v; }

private:
    template <typename T>
    T Get(size_t off) const
    {
        T v = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            v |= T(bytes[off + i]) << (8 * i);
        return v;
    }
    template <typename T>
    void Put(size_t off, T v)
    {
        for (size_t i = 0; i < sizeof(T); ++i)
            bytes[off + i] = uint8_t(v >> (8 * i));
    }
};
static_assert(sizeof(FileIdent) == 49, "FileIdent is a 49-byte record");

// The identity of a file (a Windows path, or a host path starting with '/'): the
// checksums, the byte sum, the low 32 bits of the size and the three file times.
// The file is read in pieces through a fixed buffer, never whole. False when the
// file cannot be opened or read, or is 999,999,999 bytes or larger: the record then
// holds all ones in both 64-bit sums, zero in the byte sum and the times, and the
// size when it could be taken. `slot` and `passAlong` are those of the caller's
// call context; reading needs no managed memory.
bool GetFileIdent(std::string_view fileName, FileIdent& ident, int32_t slot, int32_t passAlong);
