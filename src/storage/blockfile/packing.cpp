/*
 * Packs a record into its stored form and unpacks a stored form by its pack bits. PackingBuffers
 * fixes the zero-run scratch buffer and the block buffer for its lifetime. PackRecord writes into
 * the block buffer behind the header room and describes the result. UnpackRecord picks a decoder
 * from the flags.
 */
#include "storage/blockfile/packing.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/checksum/checksum.h"
#include "base/compress/compress.h"
#include "base/messages/errortext.h"
#include "base/services/serverservices.h"
#include "base/startup/globals.h"
#include "base/startup/startup.h"
#include "storage/blockfile/block.h"
#include "storage/blockfile/callcodes_blockfile.h"
#include "storage/blockfile/nullfolgen.h"
#include "storage/limits.h"

namespace {

// Runs in the initializer of main_, before either buffer is fixed, so block_ can then fix a global
// block that already exists.
PtrRec& EnsureBuffers()
{
    if (!DBI_MainBuffer.HasBlock() || !DBI_GlobalBlock.HasBlock())
        AllocDBIBuffers();
    return DBI_MainBuffer;
}

}  // namespace

storage::PackingBuffers::PackingBuffers(const CallCodeRec& ctx)
    : main_(&EnsureBuffers(), ctx), block_(&DBI_GlobalBlock, ctx)
{
    // A buffer left without a block, or shorter than its fixed size, makes both unusable; callers
    // test Valid() before writing.
    valid_ = DBI_MainBuffer.HasBlock() && DBI_GlobalBlock.HasBlock() && DBI_MainBuffer.size >= base::kMainBufferSize &&
             DBI_GlobalBlock.size >= base::kGlobalBlockSize;
}

uint8_t* storage::PackingBuffers::Block() const { return DBI_GlobalBlock.data; }
uint8_t* storage::PackingBuffers::Main() const { return DBI_MainBuffer.data; }

uint32_t storage::StoredKennZ(const uint8_t* stored, uint32_t length)
{
    // An empty stored form gets the all-ones masked value instead of a CRC over nothing, and
    // EmptyRecordHeader compares against that value.
    return length ? Crc32(stored, length) & Block::kKennZMask : 0xFFFFFFFFu & Block::kKennZMask;
}

bool storage::EmptyRecordHeader(const Block& h)
{
    // All four must hold; a zero byte count under any other length byte, pack bits or check is not
    // an empty record.
    return h.NrByt() == 0 && h.LaengeByte() == 0 && (h.KennZFlag() & Block::kPackMask) == 0 &&
           h.KennZEquals(storage::StoredKennZ(nullptr, 0));
}

storage::PackStatus storage::PackRecord(storage::PackingBuffers& buffers, const uint8_t* record, uint32_t length,
                                        storage::PackedForm& out, const char* bareName, const CallCodeRec& ctx)
{
    const CallCodeRec pc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_PackRecord);
    uint8_t* stored = buffers.StoredData();
    out = storage::PackedForm{};
    // Only the low 8 bits are kept; a 300-byte record gives 44.
    out.laengeByte = uint8_t(length);
    auto tooLong = [&](const char* which) {
        std::string t =
            std::string("DEBUG: Code=FilNew/Schreibe_Block ") + which + ", Dat=" + (bareName ? bareName : "");
        Server_Protokolleintrag(t.c_str(), pc);
        DB_InternerFehler(16, CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_PackTooLong));
        return storage::PackStatus::kTooLong;
    };
    auto plain = [&]() {
        if (length > storage::kMaxStoredRecord)
            return tooLong("(3)");
        std::memcpy(stored, record, length);
        out.storedLength = length;
        out.flags = 0;
        out.kennZ = storage::StoredKennZ(stored, length);
        return storage::PackStatus::kOk;
    };
    // Records under kPackMinLength (20) bytes are stored unchanged with flags 0; a 19-byte record
    // goes straight to plain().
    if (length < storage::kPackMinLength)
        return plain();

    // The coder fails once its output reaches this capacity less 4 bytes, so a record that zero
    // runs hardly shrink falls through to deflating the raw bytes.
    const uint32_t capacity = std::min(length, storage::kMaxStoredRecord);
    uint32_t coded = capacity;
    if (FileSub_KomprimiereNullfolgen(buffers.Main(), coded, record, length)) {
        // Only coded forms of at least kDeflateMinLength (50) bytes try deflate, with room no
        // larger than the coded form.
        if (coded >= storage::kDeflateMinLength) {
            uint32_t deflated = std::min(coded, storage::kMaxStoredRecord);
            // The compressor hands back the check value in crc, and its low bits become the KennZ
            // without a second pass over the stored bytes.
            uint32_t crc = 0xFFFFFFFF;
            if (ZipCompressRecord(storage::kPackSlot, stored, deflated, buffers.Main(), coded, storage::kPackLevel,
                                  &crc) == base::kZipOk) {
                out.storedLength = deflated;
                out.flags = Block::kFlagZeroRun | Block::kFlagDeflate;
                out.kennZ = crc & Block::kKennZMask;
                return storage::PackStatus::kOk;
            }
        }
        if (coded > storage::kMaxStoredRecord)
            return tooLong("(2)");
        std::memcpy(stored, buffers.Main(), coded);
        out.storedLength = coded;
        out.flags = Block::kFlagZeroRun;
        out.kennZ = storage::StoredKennZ(stored, coded);
        return storage::PackStatus::kOk;
    }
    // Deflate of the raw record gets the same room; if it fails too, plain() stores the record
    // unchanged, or reports kTooLong when it exceeds kMaxStoredRecord.
    uint32_t deflated = capacity;
    uint32_t crc = 0xFFFFFFFF;
    if (ZipCompressRecord(storage::kPackSlot, stored, deflated, record, length, storage::kPackLevel, &crc) ==
        base::kZipOk) {
        out.storedLength = deflated;
        out.flags = Block::kFlagDeflate;
        out.kennZ = crc & Block::kKennZMask;
        return storage::PackStatus::kOk;
    }
    return plain();
}

storage::UnpackStatus storage::UnpackRecord(uint32_t kennZFlag, const uint8_t* stored, uint32_t storedLength,
                                            uint8_t* dest, uint32_t capacity, uint32_t& length)
{
    // Only the pack bits choose the decoder; the rest of the word is ignored here.
    const uint32_t form = kennZFlag & Block::kPackMask;
    auto zipResult = [&](int r, uint32_t produced) {
        length = produced;
        if (r == base::kZipOk)
            return storage::UnpackStatus::kOk;
        // Results that ZipResultIncomplete accepts mean the destination ran out (kTruncated); any
        // other failure is a data error.
        return base::ZipResultIncomplete(r) ? storage::UnpackStatus::kTruncated : storage::UnpackStatus::kDataError;
    };
    switch (form) {
        case Block::kFlagZeroRun: {
            // A destination under 2 bytes is not decoded: nothing is written, length equals
            // capacity and the answer is kOk.
            if (capacity < 2) {
                length = capacity;
                return storage::UnpackStatus::kOk;
            }
            uint32_t n = capacity;
            // A false from the expander is reported as truncation, never as a data error.
            const bool complete = FileSub_ExpandiereNullfolgen(dest, n, stored, storedLength);
            length = n;
            return complete ? storage::UnpackStatus::kOk : storage::UnpackStatus::kTruncated;
        }
        case Block::kFlagDeflate: {
            if (capacity < 2) {
                length = capacity;
                return storage::UnpackStatus::kOk;
            }
            uint32_t n = capacity;
            const int r = ZipUncompress(storage::kPackSlot, dest, n, stored, storedLength);
            return zipResult(r, n);
        }
        case Block::kFlagZeroRun | Block::kFlagDeflate: {
            uint32_t n = capacity;
            const int r = uncompressRL(storage::kPackSlot, dest, n, stored, storedLength);
            return zipResult(r, n);
        }
        default:
            // No pack bits: the stored bytes are the record. With storedLength 100 and capacity
            // 64, 64 bytes are copied and the answer is kTruncated.
            length = std::min(capacity, storedLength);
            std::memcpy(dest, stored, length);
            return storedLength > capacity ? storage::UnpackStatus::kTruncated : storage::UnpackStatus::kOk;
    }
}
