// Packing a record for its block, and unpacking it again.
//
// Before a record is stored it is packed: records of 20 bytes and more are
// zero-run coded (nullfolgen.h) into "DBI_MainBuffer"; a coded form of 50 bytes
// or more is deflated further (level 8, compression slot 0) when that gains; a
// record that zero runs cannot shrink is deflated as it is; otherwise it is
// stored unchanged. The stored form lands in the block buffer "DBI_GlobalBlock"
// behind room for the 16-byte block header. KennZFlag records the form:
//   0x0000 unchanged, 0x2000 zero-run coded, 0x4000 deflate of the record,
//   0x6000 deflate of the zero-run form.
//
// Both work buffers are memory-manager blocks of the framework (AllocDBIBuffers)
// and are reused for every record; PackingBuffers pins them for one write, so
// the stored form stays put while the caller writes it, even when the write
// grows an image.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "base/memory/pagefile.h"
#include "storage/blockfile/block.h"

namespace storage {

// The largest stored form, and the shortest record worth packing.
inline constexpr uint32_t kPackMinLength = 20;
inline constexpr uint32_t kDeflateMinLength = 50;  // zero-run forms shorter stay as they are
inline constexpr int kPackLevel = 8;
inline constexpr int kPackSlot = 0;

// Pins the two work buffers for its lifetime (allocating them when the framework
// has not yet). Valid() is false when they cannot be had.
class PackingBuffers {
public:
    explicit PackingBuffers(const CallCodeRec& ctx);
    PackingBuffers(const PackingBuffers&) = delete;
    PackingBuffers& operator=(const PackingBuffers&) = delete;

    bool Valid() const { return valid_; }
    // The block buffer: 16 header bytes, then the stored form.
    uint8_t* Block() const;
    uint8_t* StoredData() const { return Block() + 16; }
    // The zero-run buffer.
    uint8_t* Main() const;

private:
    bool valid_ = false;
    CPtrRecFixObj main_;
    CPtrRecFixObj block_;
};

// The stored form of a record and the header fields it gives.
struct PackedForm {
    uint32_t storedLength = 0;  // NrByt
    uint32_t flags = 0;         // KennZFlag: 0, 0x2000, 0x4000 or 0x6000
    uint32_t kennZ = 0;         // low 12 bits of the CRC-32 of the stored bytes
    uint8_t laengeByte = 0;     // low 8 bits of the record's length before packing
};

enum class PackStatus : uint8_t {
    kOk,
    // The stored form would pass 200,000 bytes: logged to the server ("DEBUG:
    // Code=FilNew/Schreibe_Block (2)" or "(3)", ", Dat=" and the bare name),
    // internal error 16; the write must fail (512).
    kTooLong,
};

// Packs `length` bytes into buffers.StoredData() and describes the stored form.
PackStatus PackRecord(PackingBuffers& buffers, const uint8_t* record, uint32_t length, PackedForm& out,
                      const char* bareName, const CallCodeRec& ctx);

enum class UnpackStatus : uint8_t {
    kOk,
    kTruncated,  // the destination was too small: it holds what fit
    kDataError,  // the stored form cannot be decoded (the read answers 270)
};

// Decodes a stored form by its KennZFlag into `dest` of `capacity` bytes;
// `length` becomes the decoded length (at most the capacity). Zero-run and
// deflate forms are not decoded into a destination of fewer than 2 bytes: the
// length is then the capacity.
UnpackStatus UnpackRecord(uint32_t kennZFlag, const uint8_t* stored, uint32_t storedLength, uint8_t* dest,
                          uint32_t capacity, uint32_t& length);

// The low 12 bits of the CRC-32 of stored bytes (the block's KennZ).
uint32_t StoredKennZ(const uint8_t* stored, uint32_t length);

// Whether a used block's header is that of a record written empty: no stored
// bytes, plain form, length byte 0 and the data check of no bytes. A count of 0
// under any other header is damage (the record's bytes are not known).
bool EmptyRecordHeader(const Block& h);

}  // namespace storage
