#include "storage/chaincheck/chaincheck.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/checksum/checksum.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/services/serverservices.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/blockio.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/imageuse.h"
#include "storage/blockfile/packing.h"
#include "storage/blockfile/state.h"
#include "storage/limits.h"
#include "storage/records/callcodes_records.h"
#include "storage/records/transaction.h"

namespace {

constexpr uint32_t kChainFirst = DTAKopf::kErsterSatz;
constexpr uint32_t kMaxGapAbsorbed = 200'000;

uint32_t Known(BDatei& t, const CallCodeRec& ctx) { return storage::KnownSizeOf(t.file, ctx); }

// The header at `offset` as the image holds it (zeros beyond the known size).
Block ReadHeader(BDatei& t, uint32_t offset, const CallCodeRec& ctx)
{
    Block h;
    FileSub_GetDB(t.file, h.bytes, offset, Block::kSize, ctx);
    return h;
}

bool WriteChainHeader(BDatei& t, Block h, uint32_t offset, const CallCodeRec& ctx)
{
    h.ClearReserveBits();
    h.SetCRC();
    return PutBlock(t, h, offset, false, false, ctx);
}

void Info(int n, const std::string& insert, const CallCodeRec& ctx)
{
    ShowErrorNumber(n, base::kErrorKindInfo, ctx, insert.c_str());
}

void ChainLog(const std::string& text, const CallCodeRec& ctx)
{
    Server_Protokolleintrag(text.c_str(), CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_KetteLog));
}

// A bridged gap [from, to) and the records it swallows: the numbers whose entries
// point into it (when the record-number table is built) and those of the headers
// found inside it that pass the block test.
void LogSwallowed(BDatei& t, uint32_t from, uint32_t to, const CallCodeRec& ctx)
{
    ChainLog("DEBUG: Kette: Lücke überbrückt, Datei=" + storage::PoolText(t.bareName) + ", von " + storage::Dec(from) +
                 " bis " + storage::Dec(to),
             ctx);
    // In the order found; `named` answers whether a number is in already (a
    // wide gap can hold a header at almost every byte).
    std::vector<uint32_t> lost;
    std::unordered_set<uint32_t> named;
    for (uint32_t n = 1; n <= t.m_BATAnzNew && n <= t.batCapacity; ++n) {
        const BATElement e = t.bat[n - 1];
        if (e.IsUsed() && e.Offset() > from && e.Offset() < to) {
            lost.push_back(n);
            named.insert(n);
        }
    }
    const uint32_t known = Known(t, ctx);
    for (uint32_t a = from + 1; a + Block::kSize <= to && a + Block::kSize <= known; ++a) {
        const Block h = ReadHeader(t, a, ctx);
        if (!h.IsFree() && h.IsValid(a, to) && h.TextNr() != 0 && named.insert(h.TextNr()).second)
            lost.push_back(h.TextNr());
    }
    for (uint32_t n : lost)
        ChainLog("DEBUG: Kette: Satz verloren, TextNr=" + storage::Dec(n) + ", Datei=" + storage::PoolText(t.bareName),
                 ctx);
}

// Whether a used block's stored byte count fails its own checks: it reaches
// past the block, or it is 0 while the data check and length byte are not those
// of an empty record.
bool ByteCountWrong(const Block& h, uint32_t kette)
{
    // Only a record's block: one without a record number (0 or out of range) is
    // left as it is, and the record-number table leaves it out.
    if (h.IsFree() || h.TextNr() == 0 || h.TextNr() > storage::kMaxRecordNumber)
        return false;
    if (uint64_t(h.NrByt()) + Block::kSize > kette)
        return true;
    return h.NrByt() == 0 && !storage::EmptyRecordHeader(h);
}

// The stored byte count of a used block, looked for among the counts that fit
// its chain length: the one whose bytes give the block's data check and unpack
// to its length byte. 0 when no count does (or more than one).
uint32_t FindByteCount(BDatei& t, const Block& h, uint32_t off, uint32_t kette, const CallCodeRec& ctx)
{
    const uint32_t known = Known(t, ctx);
    if (!t.file.imageData || uint64_t(off) + Block::kSize > known)
        return 0;
    const uint32_t room = std::min<uint64_t>(
        {uint64_t(kette) - Block::kSize, uint64_t(known) - off - Block::kSize, uint64_t(storage::kMaxStoredRecord)});
    const uint8_t* stored = t.file.imageData + off + Block::kSize;
    std::vector<uint8_t> out;
    uint32_t found = 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t n = 1; n <= room; ++n) {
        crc = base::Crc32Update(crc, stored + n - 1, 1);
        if (!h.KennZEquals(crc & Block::kKennZMask))
            continue;
        uint32_t length = n;
        if (h.KennZFlag() & (Block::kFlagZeroRun | Block::kFlagDeflate)) {
            if (out.empty())
                out.resize(storage::kMaxStoredRecord);
            if (storage::UnpackRecord(h.KennZFlag(), stored, n, out.data(), uint32_t(out.size()), length) !=
                storage::UnpackStatus::kOk)
                continue;
        }
        if (uint8_t(length) != h.LaengeByte())
            continue;
        if (found)
            return 0;  // two counts fit: neither is trusted
        found = n;
    }
    return found;
}

// Mends a used block's byte count that fails its checks (the header `h` is
// changed, the caller writes it): the count found from the stored bytes keeps
// the record; without one the count becomes 0 and the user is told that the
// record is lost.
void MendByteCount(BDatei& t, Block& h, uint32_t off, uint32_t kette, const CallCodeRec& ctx)
{
    const uint32_t n = FindByteCount(t, h, off, kette, ctx);
    if (n) {
        ChainLog("DEBUG: Kette: Bytezahl wiederhergestellt, TextNr=" + storage::Dec(h.TextNr()) +
                     ", Bytes=" + storage::Dec(n) + ", Datei=" + storage::PoolText(t.bareName),
                 ctx);
        h.SetNrByt(n);
        return;
    }
    if (h.NrByt() != 0 || !storage::EmptyRecordHeader(h))
        storage::BlockFileError(storage::kErrRecordBytesLost, false, ctx,
                                {storage::PoolText(t.bareName), storage::Dec(h.TextNr())});
    h.SetNrByt(0);
    // The record reads as empty from now on, as it was told.
    h.SetWord3KeepCRC(storage::StoredKennZ(nullptr, 0), h.KennZFlag() & ~Block::kPackMask, 0);
}

bool FirstBlockSound(BDatei& t, uint32_t limit, const CallCodeRec& ctx)
{
    if (Known(t, ctx) < kChainFirst + Block::kSize)
        return false;
    const Block h = ReadHeader(t, kChainFirst, ctx);
    return FileSub_PruefeBlock(h, kChainFirst, limit, t, ctx) && h.KettZ() == 0;
}

// The last-block field: the first candidate that passes and reaches the known
// size, else the first that passes, else the third; true when the block at 84 is
// sound with a back link of 0.
bool ChooseLastBlock(BDatei& t, uint32_t limit, const uint32_t (&candidates)[3], const CallCodeRec& ctx)
{
    const uint32_t known = Known(t, ctx);
    uint32_t chosen = 0;
    bool found = false;
    for (uint32_t c : candidates) {
        const Block h = ReadHeader(t, c, ctx);
        if (c >= kChainFirst && FileSub_BlockGueltig(h, c, limit) && uint64_t(c) + h.Kette() >= known) {
            chosen = c;
            found = true;
            break;
        }
    }
    for (uint32_t c : candidates) {
        if (found)
            break;
        const Block h = ReadHeader(t, c, ctx);
        if (c >= kChainFirst && FileSub_BlockGueltig(h, c, limit)) {
            chosen = c;
            found = true;
        }
    }
    if (!found)
        chosen = candidates[2];
    t.kopf.SetLetzterSatz(chosen);
    t.letzterSatz = chosen;
    return FirstBlockSound(t, limit, ctx);
}

// Joins the sound front and back parts of a broken block chain: walks forwards
// from the first block and backwards from the last while the links hold, then
// mends the one block between the parts, or lets the part that reaches an end
// swallow the rest; true when the mended header was written.
bool BridgeTheBrokenChain(BDatei& t, uint32_t limit, const CallCodeRec& ctx)
{
    const uint32_t known = Known(t, ctx);
    // 1. Forwards while each back link points at the block before.
    uint32_t f = 0, e = kChainFirst, prev = 0;
    for (uint32_t off = kChainFirst; off < known;) {
        const Block h = ReadHeader(t, off, ctx);
        const bool ok = prev == 0
                            ? FileSub_BlockGueltig(h, off, limit) && h.TextNr() < Block::kTextNrLimit && h.KettZ() == 0
                            : FileSub_BlockGueltig(h, off, limit) && h.KettZ() == off - prev;
        if (!ok || h.Kette() < Block::kSize) {
            e = off;
            break;
        }
        f = off;
        prev = off;
        off += h.Kette();
        e = off;
    }
    // 2. Backwards from the last block while the links stay inside and above F.
    uint32_t b = 0, s = uint32_t(t.kopf.LetzterSatz());
    for (uint32_t off = s; off >= kChainFirst && off < known;) {
        const Block h = ReadHeader(t, off, ctx);
        if (!FileSub_BlockGueltig(h, off, limit) || h.KettZ() > off) {
            s = off;
            break;
        }
        b = off;
        const uint32_t p = off - h.KettZ();
        if (h.KettZ() == 0 || p < kChainFirst || p <= f) {
            s = p;
            break;
        }
        off = p;
        s = off;
    }
    // 3. One block with a wrong back link between two sound parts.
    if (s == e && e < known) {
        Block h = ReadHeader(t, e, ctx);
        if (FileSub_BlockGueltig(h, e, limit)) {
            h.SetKettZ(f ? e - f : 0);
            h.SetKette((b ? b : known) - e);
            return WriteChainHeader(t, h, e, ctx);
        }
    }
    // 4. The other cases.
    if (f == 0 && b != 0) {
        Block h = ReadHeader(t, b, ctx);
        LogSwallowed(t, kChainFirst - 1, b, ctx);
        h.SetKettZ(0);
        t.kopf.SetErsterSatz(b);
        return WriteChainHeader(t, h, b, ctx);
    }
    if (b == 0 && f != 0) {
        Block h = ReadHeader(t, f, ctx);
        LogSwallowed(t, f, known, ctx);
        t.kopf.SetLetzterSatz(f);
        t.letzterSatz = f;
        h.SetKette(known - f);
        return WriteChainHeader(t, h, f, ctx);
    }
    if (f != 0 && b > f && b - f <= kMaxGapAbsorbed) {
        LogSwallowed(t, f, b, ctx);
        Block hf = ReadHeader(t, f, ctx);
        Block hb = ReadHeader(t, b, ctx);
        hf.SetKette(b - f);
        hb.SetKettZ(b - f);
        if (ByteCountWrong(hf, hf.Kette()))
            MendByteCount(t, hf, f, hf.Kette(), ctx);
        else if (hf.NrByt() + Block::kSize > hf.Kette())
            hf.SetNrByt(0);
        return WriteChainHeader(t, hf, f, ctx) && WriteChainHeader(t, hb, b, ctx);
    }
    if (f != 0 && b == f) {
        Block h = ReadHeader(t, f, ctx);
        uint32_t before = kChainFirst;  // the block before F, by a forward walk
        for (uint32_t off = kChainFirst; off < f;) {
            const Block x = ReadHeader(t, off, ctx);
            if (x.Kette() < Block::kSize)
                break;
            before = off;
            off += x.Kette();
        }
        const uint32_t next = [&] {
            for (uint32_t off = f + 1; off + Block::kSize <= known; ++off) {
                const Block x = ReadHeader(t, off, ctx);
                if (FileSub_BlockGueltig(x, off, limit))
                    return off;
            }
            return known;
        }();
        LogSwallowed(t, f, next, ctx);
        h.SetKettZ(f == kChainFirst ? 0 : f - before);
        h.SetKette(next - f);
        if (ByteCountWrong(h, h.Kette()))
            MendByteCount(t, h, f, h.Kette(), ctx);
        else if (h.NrByt() + Block::kSize > h.Kette())
            h.SetNrByt(0);
        return WriteChainHeader(t, h, f, ctx);
    }
    std::string l1 = "AltZeiger1 = " + storage::Dec(e) + " Zeiger1 = " + storage::Dec(f);
    std::string l2 = "AltZeiger2 = " + storage::Dec(s) + " Zeiger2 = " + storage::Dec(b);
    ConfirmOrExit(l1.c_str());
    ConfirmOrExit(l2.c_str());
    return false;
}

// The last block: a scan from the end for the first block that passes as the
// last one. The forward walk's last block is not taken on trust: a block whose
// chain length the walk stretched to the end passes too, and would hide every
// block behind it from the comparison with the backward walk.
uint32_t ChainLastBlock(BDatei& t, uint32_t limit, const CallCodeRec& ctx)
{
    const uint32_t known = Known(t, ctx);
    if (known < kChainFirst + Block::kSize)
        return 0;
    if (known - Block::kSize == kChainFirst)
        return kChainFirst;
    bool isFree = false;
    for (uint32_t a = known - Block::kSize; a > kChainFirst; --a)
        if (FileSub_IstLetzterBlock(t, a, limit, isFree, ctx))
            return a;
    return kChainFirst;
}

void RebuildBAT(BDatei& t, const CallCodeRec& ctx)
{
    storage::TableImagesUse images(t, ctx);
    storage::ResetBATCounts(t);
    const uint32_t known = Known(t, ctx);
    storage::EnsureBATCapacity(t, std::max<uint32_t>(t.batCapacity, 50), ctx);
    CheckBATElemente(t, kChainFirst, known, false, true, ctx);
    t.rebuildMark = 0;
}

class SilentScope {
public:
    SilentScope() : before_(storage::BlockFiles().silent) { storage::BlockFiles().silent = 1; }
    ~SilentScope() { storage::BlockFiles().silent = before_; }
    SilentScope(const SilentScope&) = delete;
    SilentScope& operator=(const SilentScope&) = delete;

private:
    uint8_t before_;
};

}  // namespace

uint32_t storage::ChainLimit(BDatei& t, const CallCodeRec& ctx)
{
    uint64_t size = Known(t, ctx);
    uint64_t real = 0;
    if (!t.file.memoryOnly && t.file.handle != platform::kInvalidFileHandle &&
        platform::GetFileSize(t.file.handle, &real))
        size = std::max(size, real);
    return uint32_t(std::min<uint64_t>(size + t.fitTolerance, storage::kMaxDataFileSize));
}

bool FileSub_BlockGueltig(const Block& h, uint32_t offset, uint32_t limit) { return h.IsValid(offset, limit); }

bool FileSub_PruefeBlock(const Block& h, uint32_t offset, uint32_t limit, BDatei& t, const CallCodeRec& ctx)
{
    if (FileSub_BlockGueltig(h, offset, limit))
        return true;
    if (!storage::BlockFiles().silent) {
        storage::BlockFileError(138, false, ctx, {storage::PoolText(t.bareName)});
        const std::string dump =
            "KennZ= " + storage::Dec(h.KennZ()) + "KennZFlag= " + storage::Dec(h.KennZFlag()) +
            " Kette= " + storage::Dec(h.KetteRaw()) + " KettZ= " + storage::Dec(h.KettZ()) +
            " NrByt= " + storage::Dec(h.NrByt()) + " ReserveBits= " + storage::Dec(h.ReserveBits()) +
            " CRC= " + (h.CRCMatches() ? "1" : "0") + " Zeig= " + storage::Dec(offset) +
            " Min= " + storage::Dec(kChainFirst) + " Max= " + storage::Dec(limit) + " CC= " + ctx.Text();
        ConfirmOrExit(dump.c_str());
    }
    return false;
}

bool FileSub_IstLetzterBlock(BDatei& t, uint32_t a, uint32_t limit, bool& isFree, const CallCodeRec& ctx)
{
    const uint32_t known = Known(t, ctx);
    if (a < kChainFirst || uint64_t(a) + Block::kSize > known)
        return false;
    const Block h = ReadHeader(t, a, ctx);
    if (!FileSub_PruefeBlock(h, a, limit, t, ctx))
        return false;
    isFree = h.IsFree();
    if (h.KettZ() != 0) {
        const uint32_t p = a - h.KettZ();
        const Block ph = ReadHeader(t, p, ctx);
        if (!FileSub_PruefeBlock(ph, p, limit, t, ctx) || ph.Kette() != h.KettZ())
            return false;
    } else if (a != kChainFirst) {
        return false;
    }
    return uint64_t(a) + h.Kette() >= known;
}

namespace {

// A header whose check byte fails where both neighbours vouch for its place: the
// walk came to it from the block before (its back link's low bits in word 0
// point there, or it is the first block), and its length leads to the end or to
// a sound header that links back to it. That is what a header write cut off
// after its first words leaves (a crash during the write): word 0 holds the
// new length and back link, the rest may be old. The header is mended in `h`
// (the caller writes it): the back link from the walk, and a block that was
// being freed (or whose free mark is still the old one) becomes a free block
// without stored bytes. A used block keeps its fields; its byte count is
// looked at as any linked block's. False when the neighbours do not vouch.
bool MendCutHeader(BDatei& t, Block& h, uint32_t off, uint32_t prev, uint32_t known, const CallCodeRec& ctx)
{
    if (prev == 0 ? off != kChainFirst : prev >= off)
        return false;
    const uint32_t back = prev == 0 ? 0 : off - prev;
    if ((h.Word(0) >> 20) != (back & 0xFFF) || h.KetteRaw() < Block::kSize)
        return false;
    const uint64_t next = uint64_t(off) + h.Kette();
    if (next > known)
        return false;
    if (next < known) {
        if (next + Block::kSize > known)
            return false;
        const Block n = ReadHeader(t, uint32_t(next), ctx);
        if (!n.CRCMatches() || n.KettZ() != h.Kette())
            return false;
    }
    h.SetKettZ(back);
    h.ClearReserveBits();
    if (h.IsFree()) {
        h.SetNrByt(0);
        h.SetWord3KeepCRC(0, Block::kFlagFree, 0);
    }
    if (h.TextNr() >= Block::kTextNrLimit)
        h.SetTextNr(0);
    ChainLog("DEBUG: Kette: Blockkopf wiederhergestellt, Adresse=" + storage::Dec(off) + ", TextNr=" +
                 storage::Dec(h.TextNr()) + (h.IsFree() ? " (frei)" : "") + ", Datei=" + storage::PoolText(t.bareName),
             ctx);
    return true;
}

// A used block whose header says plain and whose count's low byte is not its
// length byte: either the length byte changed (the stored bytes are the record
// as they stand) or the packing flags were cleared (the bytes are a packed form
// whose decoded length is the length byte's). Which one is told by decoding the
// bytes under each packed form; only a deflate form vouches for itself (its
// stream carries its own checks), while the zero-run code decodes almost any
// bytes, so a fit there proves nothing.
struct PlainReading {
    enum Kind { kLengthByte, kPackFlags, kUnknown } kind = kLengthByte;
    uint32_t flags = 0;  // kPackFlags: the packing flags the bytes decode under
};

PlainReading ReadPlainDisagreement(BDatei& t, const Block& h, uint32_t off, uint32_t known)
{
    PlainReading r;
    if (!t.file.imageData || uint64_t(off) + Block::kSize + h.NrByt() > known) {
        r.kind = PlainReading::kUnknown;
        return r;
    }
    const uint8_t* stored = t.file.imageData + off + Block::kSize;
    std::vector<uint8_t> out(storage::kMaxStoredRecord);
    bool zeroRunFits = false;
    for (const uint32_t flags : {Block::kFlagDeflate, Block::kPackMask, Block::kFlagZeroRun}) {
        uint32_t length = 0;
        const storage::UnpackStatus u =
            storage::UnpackRecord(flags, stored, h.NrByt(), out.data(), uint32_t(out.size()), length);
        if (u == storage::UnpackStatus::kTruncated) {
            // Longer than any record: neither reading can be weighed.
            if (flags != Block::kFlagZeroRun)
                r.kind = PlainReading::kUnknown;
            continue;
        }
        if (u != storage::UnpackStatus::kOk || uint8_t(length) != h.LaengeByte())
            continue;
        if (flags == Block::kFlagZeroRun) {
            zeroRunFits = true;
        } else if (r.kind == PlainReading::kLengthByte) {
            r.kind = PlainReading::kPackFlags;
            r.flags = flags;
        }
    }
    if (r.kind == PlainReading::kLengthByte && zeroRunFits)
        r.kind = PlainReading::kUnknown;
    return r;
}

}  // namespace

storage::ChainWalk FileSub_KetteVorwaerts(BDatei& t, uint32_t from, uint32_t limit, const CallCodeRec& ctx)
{
    storage::ChainWalk w;
    const uint32_t known = Known(t, ctx);
    uint32_t off = std::max(from, kChainFirst);
    w.stop = off;
    if (off >= known) {
        w.reached = off == known;
        return w;
    }
    while (off >= kChainFirst && off < limit && uint64_t(off) + Block::kSize <= known) {
        Block h = ReadHeader(t, off, ctx);
        // Only a header whose check byte matches is walked, and only one that also
        // links back to the block before is mended; anything else (a destroyed
        // header, garbage that checks by chance) ends the walk, which a stretched
        // garbage header would otherwise carry over every later block. A header
        // cut off while it was written is the exception: its neighbours vouch
        // for it.
        bool fix = false;
        if (!h.CRCMatches()) {
            if (!MendCutHeader(t, h, off, w.count == 0 ? 0 : w.last, known, ctx))
                break;
            fix = true;
        }
        const bool linked = h.KettZ() == (w.count == 0 ? 0 : off - w.last);
        if (uint64_t(off) + h.Kette() > limit && known > off) {
            h.SetKette(known - off);
            fix = true;
        }
        const bool tooLong = h.Kette() < uint64_t(h.NrByt()) + Block::kSize;
        if (tooLong)
            fix = true;
        if (fix && !linked)
            break;
        // A linked record block's byte count that fails its checks is mended
        // (a count of 0 under a record's header too); any other block's count
        // that does not fit becomes 0.
        if (linked && ByteCountWrong(h, h.Kette())) {
            MendByteCount(t, h, off, h.Kette(), ctx);
            fix = true;
        } else if (tooLong) {
            h.SetNrByt(0);
        } else if (linked && storage::PlainLengthDisagrees(h)) {
            // The packing flags are looked at first: bytes that decode whole
            // under a deflate form to the length byte's length had their flags
            // cleared. Else a count found from the stored bytes replaces it;
            // when the bytes under the count give the data check, the length
            // byte was what changed. Where the bytes fit more than one reading,
            // or none, the header stays (the read tells of the damage).
            const bool dataCheck =
                uint64_t(off) + Block::kSize + h.NrByt() <= known && t.file.imageData &&
                h.KennZEquals(storage::StoredKennZ(t.file.imageData + off + Block::kSize, h.NrByt()));
            const PlainReading reading =
                dataCheck ? ReadPlainDisagreement(t, h, off, known) : PlainReading{PlainReading::kUnknown, 0};
            if (reading.kind == PlainReading::kPackFlags) {
                ChainLog("DEBUG: Kette: Packkennung wiederhergestellt, TextNr=" + storage::Dec(h.TextNr()) +
                             ", Datei=" + storage::PoolText(t.bareName),
                         ctx);
                h.SetKennZFlag(reading.flags);
                fix = true;
            } else if (reading.kind == PlainReading::kUnknown && dataCheck) {
                ChainLog("DEBUG: Kette: Packkennung oder Längenbyte beschädigt, TextNr=" + storage::Dec(h.TextNr()) +
                             ", Datei=" + storage::PoolText(t.bareName),
                         ctx);
            } else if (const uint32_t n = FindByteCount(t, h, off, h.Kette(), ctx)) {
                ChainLog("DEBUG: Kette: Bytezahl wiederhergestellt, TextNr=" + storage::Dec(h.TextNr()) +
                             ", Bytes=" + storage::Dec(n) + ", Datei=" + storage::PoolText(t.bareName),
                         ctx);
                h.SetNrByt(n);
                fix = true;
            } else if (dataCheck) {
                ChainLog("DEBUG: Kette: Längenbyte wiederhergestellt, TextNr=" + storage::Dec(h.TextNr()) +
                             ", Datei=" + storage::PoolText(t.bareName),
                         ctx);
                h.SetWord3KeepCRC(h.KennZ(), h.KennZFlag(), uint8_t(h.NrByt()));
                fix = true;
            }
        }
        if (fix)
            WriteChainHeader(t, h, off, ctx);
        if (h.Kette() < Block::kSize)
            break;  // no progress: the walk ends unreached
        ++w.count;
        if (h.IsFree())
            ++w.freeCount;
        w.last = off;
        const uint64_t next = uint64_t(off) + h.Kette();
        w.stop = uint32_t(std::min<uint64_t>(next, 0xFFFFFFFFu));
        if (next >= known) {
            w.reached = true;
            break;
        }
        off = uint32_t(next);
    }
    return w;
}

storage::ChainWalk FileSub_KetteRueckwaerts(BDatei& t, uint32_t from, uint32_t limit, const CallCodeRec& ctx)
{
    storage::ChainWalk w;
    const uint32_t known = Known(t, ctx);
    uint32_t off = from;
    w.stop = off;
    while (off >= kChainFirst && off < limit && uint64_t(off) + Block::kSize <= known) {
        const Block h = ReadHeader(t, off, ctx);
        const uint32_t z = h.KettZ();
        if (z > off || (z != 0 && off - z < kChainFirst) || (z == 0 && off != kChainFirst))
            break;
        ++w.count;
        if (h.IsFree())
            ++w.freeCount;
        w.last = off;
        if (z == 0) {
            w.reached = true;
            break;
        }
        off -= z;
        w.stop = off;
    }
    return w;
}

bool FileSub_SetzeRueckverweise(BDatei& t, const CallCodeRec& ctx)
{
    storage::TableImagesUse images(t, ctx);
    const uint32_t known = Known(t, ctx);
    uint32_t prev = 0;
    for (uint32_t off = kChainFirst; off < known;) {
        if (uint64_t(off) + Block::kSize > known)
            return false;
        Block h = ReadHeader(t, off, ctx);
        if (h.Kette() < Block::kSize)
            return false;
        h.SetKettZ(prev ? off - prev : 0);
        if (!WriteChainHeader(t, h, off, ctx))
            return false;
        prev = off;
        off += h.Kette();
    }
    return true;
}

bool FileSub_SetzeVorwaertslaengen(BDatei& t, const CallCodeRec& ctx)
{
    storage::TableImagesUse images(t, ctx);
    const uint32_t known = Known(t, ctx);
    uint32_t next = known;
    uint32_t off = uint32_t(t.kopf.LetzterSatz());
    for (uint32_t steps = 0; off >= kChainFirst && off < known; ++steps) {
        Block h = ReadHeader(t, off, ctx);
        if (h.Kette() != next - off) {
            h.SetKette(next - off);
            if (ByteCountWrong(h, h.Kette()))
                MendByteCount(t, h, off, h.Kette(), ctx);
            else if (h.NrByt() + Block::kSize > h.Kette())
                h.SetNrByt(0);
            if (!WriteChainHeader(t, h, off, ctx))
                return false;
        }
        if (h.KettZ() == 0)
            return off == kChainFirst;
        if (h.KettZ() > off - kChainFirst)
            return false;
        next = off;
        off -= h.KettZ();
    }
    return false;
}

bool FileSub_PruefeKette(BDatei& t, bool pack, const CallCodeRec& ctx)
{
    storage::TableImagesUse images(t, ctx);
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_PruefeKette);
    SilentScope silent;
    t.schreibkennzeichen = 1;
    bool headerChanged = false;
    const std::string bare = storage::PoolText(t.bareName);
    const std::string file = storage::PoolText(t.file.fileName);
    for (int restarts = 0;; ++restarts) {
        const uint32_t limit = storage::ChainLimit(t, rc);
        const storage::ChainWalk f1 = FileSub_KetteVorwaerts(t, kChainFirst, limit, rc);
        const uint32_t lastField = ChainLastBlock(t, limit, rc);
        t.kopf.SetLetzterSatz(lastField);
        t.letzterSatz = lastField;
        const storage::ChainWalk b1 = FileSub_KetteRueckwaerts(t, lastField, limit, rc);
        t.kopf.SetErsterSatz(b1.last);
        const bool b1Reached = b1.reached && b1.last == kChainFirst;
        if (Known(t, rc) <= kChainFirst || (f1.reached && f1.last == lastField && b1Reached && f1.count == b1.count)) {
            if (pack && Known(t, rc) > kChainFirst)
                FileSub_PackeDatei(t, limit, rc);
            RebuildBAT(t, rc);
            if (headerChanged) {
                FileSub_ZaehleAenderung(t);
                FileSub_SchreibeKopf(t, true, rc);
            }
            return true;
        }
        storage::BlockFileError(530, false, rc, {bare});
        const storage::ChainWalk f2 = FileSub_KetteVorwaerts(t, uint32_t(t.kopf.LetzterSatz()), limit, rc);
        const storage::ChainWalk b2 = FileSub_KetteRueckwaerts(t, uint32_t(t.kopf.ErsterSatz()), limit, rc);
        bool restart = false;
        if (f1.reached && b2.reached && f1.count == b1.count) {
            t.kopf.SetLetzterSatz(f1.last);
            t.letzterSatz = f1.last;
            t.kopf.SetErsterSatz(b2.last);
            for (int32_t& k : t.file.knownSize)
                k = int32_t(std::min(f1.stop, Known(t, rc)));
        } else if (f1.reached && (!b1Reached || f1.count > b1.count)) {
            storage::BlockFileError(531, false, rc, {bare});
            t.kopf.SetLetzterSatz(f1.last);
            t.letzterSatz = f1.last;
            if (FileSub_SetzeRueckverweise(t, rc))
                Info(1014, file, rc);
            else
                storage::BlockFileError(139, false, rc, {file});
        } else if (b1Reached && (!f1.reached || f1.count < b1.count) && b1.count >= f1.count) {
            // (Only when the backward walk passed at least the blocks the forward
            // walk did: chain lengths rebuilt from a shorter backward walk would
            // stretch its last block over every block after it.)
            storage::BlockFileError(532, false, rc, {bare});
            t.kopf.SetErsterSatz(b1.last);
            if (FileSub_SetzeVorwaertslaengen(t, rc))
                Info(1015, file, rc);
            else
                storage::BlockFileError(140, false, rc, {file});
        } else {
            storage::BlockFileError(514, false, rc, {bare});
            headerChanged = true;
            const uint32_t candidates[3] = {f1.last, f2.last, f1.last};
            if (ChooseLastBlock(t, limit, candidates, rc)) {
                if (BridgeTheBrokenChain(t, limit, rc)) {
                    Info(1016, file, rc);
                    restart = restarts + 1 < storage::kMaxBridgeRestarts;
                } else {
                    storage::BlockFileError(141, false, rc, {file});
                }
            } else {
                storage::BlockFileError(142, false, rc, {file});
            }
        }
        if (restart)
            continue;
        const storage::ChainWalk f3 = FileSub_KetteVorwaerts(t, kChainFirst, storage::ChainLimit(t, rc), rc);
        if (f3.reached)
            ShowErrorNumber(1003, base::kErrorKindInfo, rc, bare.c_str());
        else
            storage::BlockFileError(143, false, rc, {file});
        FileSub_ZaehleAenderung(t);
        if (!FileSub_SchreibeKopf(t, true, rc))
            return false;
        RebuildBAT(t, rc);
        // A chain the repairs could not make whole is not worked on.
        return f3.reached;
    }
}

bool FileSub_PackeDatei(BDatei& t, uint32_t, const CallCodeRec& ctx)
{
    storage::TableImagesUse images(t, ctx);
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_PackeDatei);
    t.schreibkennzeichen = 1;
    const uint32_t known = Known(t, rc);
    std::vector<uint8_t> out(t.file.imageData, t.file.imageData + known);
    const uint8_t* in = t.file.imageData;
    uint32_t r = kChainFirst, w = kChainFirst, prevW = 0, lastW = 0, next = storage::kFirstUserRecordNumber;
    uint64_t kept = kChainFirst;
    bool changed = false;
    while (r < known && uint64_t(r) + Block::kSize <= known) {
        Block h;
        std::memcpy(h.bytes, in + r, Block::kSize);
        const uint32_t oldKette = h.Kette();
        if (oldKette < Block::kSize || uint64_t(r) + oldKette > known)
            return false;  // only a sound chain is packed
        if (h.IsFree() || h.NrByt() == 0) {
            changed = true;
            r += oldKette;
            continue;
        }
        const uint32_t number = h.TextNr() >= 1 && h.TextNr() <= storage::kReservedRecordNumbers ? h.TextNr() : next++;
        const uint32_t newKette = std::min<uint32_t>(oldKette, h.NrByt() + Block::kSize);
        const uint32_t nrByt = h.NrByt();
        if (number != h.TextNr() || r != w || newKette != oldKette || h.KettZ() != (prevW ? w - prevW : 0))
            changed = true;
        h.SetTextNr(number);
        h.SetKette(newKette);
        h.SetKettZ(prevW ? w - prevW : 0);
        h.ClearReserveBits();
        h.SetCRC();
        std::memmove(out.data() + w + Block::kSize, in + r + Block::kSize, nrByt);
        std::memcpy(out.data() + w, h.bytes, Block::kSize);
        std::fill(out.begin() + w + Block::kSize + nrByt, out.begin() + w + newKette, uint8_t(0));
        kept += nrByt + Block::kSize;
        prevW = w;
        lastW = w;
        w += newKette;
        r += oldKette;
    }
    if (!changed) {
        return true;
    }
    out.resize(w);
    DTAKopf k = t.kopf;
    if (w < known)
        std::memset(k.bytes, 0, 8);
    k.SetLetzterSatz(lastW);
    k.SetChangeCount(k.ChangeCount() + 1);
    k.SetFileSize(w);
    std::memcpy(out.data(), k.bytes, DTAKopf::kSize);
    if (!t.file.memoryOnly) {
        if (!storage::RewriteUnderJournal(t.file.handle, storage::PoolText(t.file.fileName), out.data(), w))
            return false;
    }
    std::memcpy(t.file.imageData, out.data(), w);
    if (t.file.imageSize > w)
        std::fill(t.file.imageData + w, t.file.imageData + t.file.imageSize, uint8_t(0));
    for (int32_t& ks : t.file.knownSize)
        ks = int32_t(w);
    t.kopf = k;
    t.letzterSatz = lastW;
    FileSub_ZaehleAenderung(t);
    t.kopf.SetChangeCount(k.ChangeCount());
    if (w < known)
        ChainLog("Datei gepackt (1): Name=" + storage::PoolText(t.bareName) + ", Size1=" + storage::Dec(known) +
                     ", Size2=" + storage::Dec(w) + ", Size3=" + storage::Dec(kept),
                 rc);
    else
        ChainLog("Datei gepackt (2): Name=" + storage::PoolText(t.bareName), rc);
    return true;
}
