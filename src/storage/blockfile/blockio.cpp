/*
 * Checks and writes block headers held in a table's file image, turning each failed check into an
 * error box. Examine bounds-checks the offset and copies the header out of the image. CheckHeader
 * then runs the LZW, CRC and fit tests in that order and returns a single Verdict. Report converts
 * that Verdict into a box and a bool. The getters and PeekBlock differ only in whether Report runs
 * and in what they hand back. PutBlock runs its own checks before writing the 16 bytes through
 * FileSub_PutDB, and FileSub_GetBlockAlt reads the old 13-byte layout.
 */
#include "storage/blockfile/blockio.h"

#include <cstring>
#include <string>

#include "storage/blockfile/callcodes_blockfile.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/imageuse.h"
#include "storage/blockfile/tablehelpers.h"

namespace {

// Report maps each verdict except kOk to one box: kOutside 265, kLZW 109, kCRC 189, kFit 111.
enum class Verdict { kOk, kOutside, kLZW, kCRC, kFit };

// Checks 2-4 of a header copied out of the image.
Verdict CheckHeader(const BDatei& table, const Block& b, uint32_t offset, uint64_t known)
{
    // The order decides which box a header with several faults gets: an LZW block is reported as
    // 109 even when its CRC byte is also wrong.
    if (b.IsLZW())
        return Verdict::kLZW;
    // A header with a bad CRC byte is never fit-tested, so a garbled Kette yields 189 rather than
    // 111.
    if (!b.CRCMatches())
        return Verdict::kCRC;
    // The block fits the file, and its stored bytes fit the block and lie within
    // the known size (the bytes a reader takes from behind the header).
    if (uint64_t(offset) + b.Kette() > known + table.fitTolerance || b.Kette() < uint64_t(b.NrByt()) + Block::kSize ||
        uint64_t(offset) + Block::kSize + b.NrByt() > known)
        return Verdict::kFit;
    return Verdict::kOk;
}

// Checks 1-4 without a box; the header is copied into `dest` when it lies within
// the known size.
Verdict Examine(BDatei& table, Block& dest, uint32_t offset, const CallCodeRec& ctx)
{
    // Held until Examine returns, which covers the copy out of the image below.
    storage::ImageUse use(table.file.image, ctx);
    const uint64_t known = storage::KnownSizeOf(table.file, ctx);
    // With no image data present, every offset gives kOutside.
    const uint64_t inImage = table.file.imageData ? table.file.imageSize : 0;
    // Both limits apply, computed in 64 bits so that offset + 16 cannot wrap; for example, offset
    // 100 with a known size of 110 fails because 116 > 110.
    if (uint64_t(offset) + Block::kSize > known || uint64_t(offset) + Block::kSize > inImage)
        return Verdict::kOutside;
    // On kOutside, dest is left untouched; every later verdict leaves the copied header in dest.
    std::memcpy(dest.bytes, table.file.imageData + offset, Block::kSize);
    return CheckHeader(table, dest, offset, known);
}

bool Report(BDatei& table, Verdict v, const Block& b, uint32_t offset, const CallCodeRec& ctx)
{
    // A sound block (every record read) makes no texts.
    if (v == Verdict::kOk)
        return true;
    // Built only after the kOk exit, so sound reads assemble no strings.
    const std::string name = storage::PoolText(table.file.fileName);
    const std::string known = storage::Dec(storage::KnownSizeOf(table.file, ctx));
    switch (v) {
        case Verdict::kOk:
            return true;
        case Verdict::kOutside:
            storage::BlockFileError(265, true, ctx, {storage::Dec(offset), name, ctx.Text()});
            break;
        case Verdict::kLZW:
            storage::BlockFileError(109, true, ctx,
                                    {storage::Dec(offset), storage::Dec(b.KennZFlag()), name, ctx.Text()});
            break;
        case Verdict::kCRC:
            storage::BlockFileError(189, true, ctx,
                                    {storage::Dec(offset), storage::Dec(b.Kette()), known, name, ctx.Text()});
            break;
        case Verdict::kFit:
            storage::BlockFileError(111, true, ctx,
                                    {storage::Dec(offset), storage::Dec(b.Kette()), known, name, ctx.Text()});
            break;
    }
    return false;
}

using storage::Trace;

}  // namespace

const Block* FileSub_GetBlockZeiger(BDatei& table, uint32_t offset, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_GetBlockZeiger);
    Block b;
    // The checks run on the copy b, but the returned pointer refers to the image bytes themselves.
    if (!Report(table, Examine(table, b, offset, rc), b, offset, rc))
        return nullptr;
    // Block consists of 16 single bytes, so any offset into the image is suitably aligned.
    return reinterpret_cast<const Block*>(table.file.imageData + offset);
}

bool FileSub_GetBlock(BDatei& table, Block& dest, uint32_t offset, const CallCodeRec& ctx)
{
    Trace(table, "FileSub_GetBlock", ctx, storage::kCC_GetBlock);
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_GetBlock);
    return Report(table, Examine(table, dest, offset, rc), dest, offset, rc);
}

bool storage::PeekBlock(BDatei& table, Block& dest, uint32_t offset, const CallCodeRec& ctx)
{
    return Examine(table, dest, offset, ctx) == Verdict::kOk;
}

bool PutBlock(BDatei& table, const Block& header, uint32_t offset, bool checkHeader, bool checkFit,
              const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_PutBlock);
    // A lambda, so the file name text is built only when a box is actually shown.
    const auto name = [&] { return storage::PoolText(table.file.fileName); };  // for a box only
    if (checkHeader) {
        if (header.IsLZW()) {
            storage::BlockFileError(112, false, rc,
                                    {storage::Dec(offset), storage::Dec(header.KennZFlag()), name(), rc.Text()});
            return false;
        }
        if (!header.CRCMatches()) {
            storage::BlockFileError(189, true, rc,
                                    {storage::Dec(offset), storage::Dec(header.Kette()),
                                     storage::Dec(storage::KnownSizeOf(table.file, rc)), name(), rc.Text()});
            return false;
        }
    }
    const uint32_t raw = header.KetteRaw();
    // These lengths are shorter than the header itself. A raw 0 passes this test; with checkFit it
    // then reads as 999,999,999 and fails the fit test unless known + tolerance reaches offset +
    // 999,999,999.
    if (raw >= 1 && raw <= 15) {
        storage::BlockFileError(113, false, rc, {storage::Dec(offset), storage::Dec(raw), name(), rc.Text()});
        return false;
    }
    const uint64_t known = storage::KnownSizeOf(table.file, rc);
    // Example: known 1000, tolerance 0, offset 900, Kette 120 gives 1020 > 1000, so 114 is
    // reported.
    if (checkFit && known + table.fitTolerance < uint64_t(header.Kette()) + offset) {
        storage::BlockFileError(
            114, false, rc,
            {storage::Dec(offset), storage::Dec(header.Kette()), storage::Dec(known), name(), rc.Text()});
        return false;
    }
    // Only the 16 header bytes are written; the block's data bytes are left as they are.
    if (!FileSub_PutDB(table.file, header.bytes, offset, Block::kSize, rc)) {
        storage::BlockFileError(266, false, rc, {storage::Dec(offset), name(), rc.Text()});
        return false;
    }
    return true;
}

bool FileSub_GetBlockAlt(BDatei& table, storage::BlockAlt& dest, uint32_t offset, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_GetBlockAlt);
    const std::string name = storage::PoolText(table.file.fileName);
    const uint64_t known = storage::KnownSizeOf(table.file, rc);
    if (uint64_t(offset) + storage::BlockAlt::kSize > known) {
        storage::BlockFileError(265, true, rc, {storage::Dec(offset), name});
        return false;
    }
    FileSub_GetDB(table.file, dest.bytes, offset, storage::BlockAlt::kSize, rc);
    // Bit 0 (free) alone passes and bits 5-7 are not tested: 0x21 masks to 0x01 and passes, while
    // 0x03 masks to 3 and is refused.
    if ((dest.Flags() & 0x1F) >= 2) {
        storage::BlockFileError(109, true, rc, {storage::Dec(offset), storage::Dec(dest.Flags())});
        return false;
    }
    // The old layout carries no CRC byte, so only the whole chain's fit is tested.
    if (known + table.fitTolerance < uint64_t(dest.Kette()) + offset) {
        storage::BlockFileError(111, true, rc, {storage::Dec(offset), storage::Dec(dest.Kette()), storage::Dec(known)});
        return false;
    }
    return true;
}
