#include "base/compress/compress.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <memory>

#include <zlib.h>

#include "base/checksum/checksum.h"
#include "base/compress/deflate.h"
#include "base/compress/inflate.h"
#include "base/compress/zerorun.h"

namespace {

std::atomic<bool> g_ownExpander{true};
std::atomic<bool> g_ownDeflater{true};

// A small allocator in front of zlib's memory requests: blocks come from an area of
// the slot, at most kZipSlotArenaBlocks of them and kZipSlotArenaSize bytes in all,
// and go back only in reverse order (a block freed out of order stays taken until
// the blocks above it are freed or the stream ends). Other requests use the heap.
class SlotArena {
public:
    void* Allocate(size_t items, size_t size)
    {
        if (size != 0 && items > std::numeric_limits<size_t>::max() / size)
            return nullptr;
        const size_t bytes = (items * size + 15) & ~size_t(15);
        if (count_ < base::kZipSlotArenaBlocks && bytes <= base::kZipSlotArenaSize - used_) {
            Block& b = blocks_[count_++];
            b.offset = used_;
            b.freed = false;
            used_ += uint32_t(bytes);
            return area_ + b.offset;
        }
        return std::malloc(bytes ? bytes : 1);
    }

    void Free(void* p)
    {
        auto* byte = static_cast<unsigned char*>(p);
        if (byte < area_ || byte >= area_ + base::kZipSlotArenaSize) {
            std::free(p);
            return;
        }
        const uint32_t offset = uint32_t(byte - area_);
        for (int i = count_ - 1; i >= 0; --i) {
            if (blocks_[i].offset == offset) {
                blocks_[i].freed = true;
                break;
            }
        }
        while (count_ > 0 && blocks_[count_ - 1].freed)
            used_ = blocks_[--count_].offset;
    }

    // The stream has ended: every block is free again.
    void Clear()
    {
        count_ = 0;
        used_ = 0;
    }

private:
    struct Block {
        uint32_t offset;
        bool freed;
    };
    alignas(16) unsigned char area_[base::kZipSlotArenaSize];
    Block blocks_[base::kZipSlotArenaBlocks]{};
    int count_ = 0;
    uint32_t used_ = 0;
};

// One slot: a complete compression and expansion state with its own memory. A
// deflate stream is kept between ZipCompress calls of the same level (deflateReset
// gives the same output as a fresh deflateInit without setting up its windows
// again); another level and the end of the process end it. The inflate stream of the
// expanders is kept beside it for the life of the slot: inflateReset starts every
// expansion as a fresh stream would, without allocating its state and window anew,
// and an expansion no longer ends the kept deflate stream (a record read between two
// writes would otherwise cost the next write a whole deflateInit).
// A kept deflate stream of the record compressor with a memLevel below the
// default (its memory from the heap).
struct SizedDeflate {
    SizedDeflate() = default;
    SizedDeflate(const SizedDeflate&) = delete;
    SizedDeflate& operator=(const SizedDeflate&) = delete;
    ~SizedDeflate() { End(); }
    void End()
    {
        if (live) {
            deflateEnd(&stream);
            live = false;
        }
    }

    z_stream stream{};
    bool live = false;
    int level = 0;
};

constexpr int kDefaultMemLevel = 8;

struct ZipSlot {
    ZipSlot() = default;
    ZipSlot(const ZipSlot&) = delete;
    ZipSlot& operator=(const ZipSlot&) = delete;
    ~ZipSlot()
    {
        EndDeflate();
        if (inflateLive)
            inflateEnd(&inflater);
    }

    // Ends a kept deflate stream, giving its memory back.
    void EndDeflate()
    {
        if (deflateLive) {
            deflateEnd(&stream);
            deflateLive = false;
        }
    }

    z_stream stream{};
    bool deflateLive = false;  // the stream is a deflate stream set up for deflateLevel
    z_stream inflater{};       // the expanders' stream (memory from the heap, kept)
    bool inflateLive = false;
    int deflateLevel = 0;
    base::ZeroRunDecoder zeroRun;  // the escape state of the zero-run expansion
    uint32_t crc = 0;              // carried over the compressed bytes by ZipCompress
    SlotArena arena;
    unsigned char stretch[base::kZipRLStretch];  // inflated bytes on their way to the zero-run decoder
    base::InflateTables inflateTables;           // the own expander's tables of a dynamic block
    SizedDeflate sized[kDefaultMemLevel - 1];    // the record compressor's streams of memLevel 1 .. 7
    // The own deflater's work area for short records (made at its first use).
    std::unique_ptr<base::DeflateWork, void (*)(base::DeflateWork*)> deflateWork{nullptr, base::DeleteDeflateWork};
};
static_assert(sizeof(ZipSlot) <= base::kZipSlotSize, "a slot object fits its fixed size");

voidpf SlotAlloc(voidpf opaque, uInt items, uInt size)
{
    return static_cast<SlotArena*>(opaque)->Allocate(items, size);
}

void SlotFree(voidpf opaque, voidpf address) { static_cast<SlotArena*>(opaque)->Free(address); }

// ---- Work area ------------------------------------------------------------------
// The slot objects are the work area of this module. They belong to the memory
// manager once it exists; until then this is their one owner: each slot is made at
// its first use and kept for the life of the process.
ZipSlot* SlotWorkArea(int slot)
{
    static std::array<std::unique_ptr<ZipSlot>, base::kZipSlotCount> slots;
    if (slot < 0 || slot >= base::kZipSlotCount)
        return nullptr;
    if (!slots[size_t(slot)])
        slots[size_t(slot)] = std::make_unique<ZipSlot>();
    return slots[size_t(slot)].get();
}
// ----------------------------------------------------------------------------------

// Points the slot's stream at the buffers and its own allocator.
z_stream& PrepareStream(ZipSlot& s, const void* source, uint32_t sourceLen)
{
    s.EndDeflate();
    s.arena.Clear();
    s.stream = z_stream{};
    s.stream.zalloc = SlotAlloc;
    s.stream.zfree = SlotFree;
    s.stream.opaque = &s.arena;
    s.stream.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    s.stream.avail_in = sourceLen;
    return s.stream;
}

// Sets the slot's inflate stream up for a new zlib stream in source (made at the
// first expansion, reset afterwards); Z_OK or zlib's error of the set-up. The
// expanders hand the whole source over at once and call inflate with Z_FINISH:
// a stream that ends within a call is not copied into the window on the way
// (one that does not goes on as with Z_NO_FLUSH).
int PrepareInflate(ZipSlot& s, const void* source, uint32_t sourceLen)
{
    z_stream& zs = s.inflater;
    int ret = Z_OK;
    if (s.inflateLive) {
        ret = inflateReset(&zs);
    } else {
        zs = z_stream{};
        ret = inflateInit(&zs);
        s.inflateLive = ret == Z_OK;
    }
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    zs.avail_in = sourceLen;
    return ret;
}

// No pointer into the caller's buffers outlives an expansion.
void ReleaseInflate(ZipSlot& s)
{
    s.inflater.next_in = nullptr;
    s.inflater.avail_in = 0;
    s.inflater.next_out = nullptr;
    s.inflater.avail_out = 0;
}

// A failed inflate or deflate call as a result code.
int StreamError(int zret)
{
    switch (zret) {
        case Z_NEED_DICT:  // our streams never use a preset dictionary
        case Z_DATA_ERROR:
            return base::kZipErrData;
        case Z_MEM_ERROR:
            return base::kZipErrMemory;
        case Z_VERSION_ERROR:
            return base::kZipErrVersion;
        default:
            return base::kZipErrStream;
    }
}

// The result when the source ran out before the end of the stream.
int InputEnded(uint64_t produced) { return produced > 0 ? base::kZipInputEnded : base::kZipNoOutput; }

unsigned char g_noRoom;  // a valid output address for a zero-length destination

// Runs a stream that is set up over the whole source into dest. True in
// `broken` when the stream failed and must be ended.
int DeflateWhole(ZipSlot& s, z_stream& zs, void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen,
                 uint32_t* crc, bool& broken)
{
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(source));
    zs.avail_in = sourceLen;
    zs.next_out = dest ? static_cast<Bytef*>(dest) : &g_noRoom;
    zs.avail_out = destLen;

    const int ret = deflate(&zs, Z_FINISH);
    int result;
    broken = false;
    if (ret == Z_STREAM_END) {
        destLen = uint32_t(zs.total_out);
        result = base::kZipOk;
        if (crc) {
            s.crc = base::Crc32Update(*crc, dest, destLen);
            *crc = s.crc;
        }
    } else if (ret == Z_OK || ret == Z_BUF_ERROR) {
        // Not finished or no room at all: the destination is short. The stream stays
        // usable; the next call resets it.
        result = base::kZipCompressShort;
    } else {
        result = StreamError(ret);
        broken = true;
    }
    // No pointer into the caller's buffers outlives the call.
    zs.next_in = nullptr;
    zs.avail_in = 0;
    zs.next_out = nullptr;
    zs.avail_out = 0;
    return result;
}

}  // namespace

int ZipCompress(int slot, void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen, int level,
                uint32_t* crc)
{
    ZipSlot* s = SlotWorkArea(slot);
    if (!s || (!dest && destLen) || (!source && sourceLen))
        return base::kZipErrStream;
    if (s->deflateLive && (s->deflateLevel != level || deflateReset(&s->stream) != Z_OK))
        s->EndDeflate();
    if (!s->deflateLive) {
        PrepareStream(*s, source, sourceLen);
        const int ret = deflateInit(&s->stream, level);
        if (ret != Z_OK) {
            s->arena.Clear();
            return ret == Z_VERSION_ERROR ? base::kZipErrVersion : StreamError(ret);
        }
        s->deflateLive = true;
        s->deflateLevel = level;
    }
    bool broken = false;
    const int result = DeflateWhole(*s, s->stream, dest, destLen, source, sourceLen, crc, broken);
    if (broken) {
        s->EndDeflate();
        s->arena.Clear();
    }
    return result;
}

int ZipRecordMemLevel(uint32_t sourceLen)
{
    // zlib ends a block when its symbol buffer (1 << (memLevel + 6) entries) holds
    // one symbol less than its size; a source of n bytes makes at most n symbols.
    for (int m = 1; m < kDefaultMemLevel; ++m)
        if (uint64_t(sourceLen) + 2 <= (uint64_t(1) << (m + 6)))
            return m;
    return kDefaultMemLevel;
}

int ZipCompressRecord(int slot, void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen, int level,
                      uint32_t* crc)
{
    const int memLevel = ZipRecordMemLevel(sourceLen);
    ZipSlot* s = SlotWorkArea(slot);
    if (memLevel == kDefaultMemLevel || !s)
        return ZipCompress(slot, dest, destLen, source, sourceLen, level, crc);
    if ((!dest && destLen) || (!source && sourceLen))
        return base::kZipErrStream;
    if (g_ownDeflater.load(std::memory_order_relaxed) && sourceLen <= base::kDeflateShortLimit) {
        if (!s->deflateWork)
            s->deflateWork.reset(base::NewDeflateWork());
        uint32_t produced = 0;
        const int r = base::DeflateShort(*s->deflateWork, level, memLevel, static_cast<const uint8_t*>(source),
                                         sourceLen, static_cast<uint8_t*>(dest), destLen, produced);
        if (r == base::kZipOk) {
            destLen = produced;
            if (crc) {
                s->crc = base::Crc32Update(*crc, dest, destLen);
                *crc = s->crc;
            }
        }
        if (r != base::kDeflateNotTaken)
            return r;
    }
    SizedDeflate& d = s->sized[memLevel - 1];
    if (d.live && (d.level != level || deflateReset(&d.stream) != Z_OK))
        d.End();
    if (!d.live) {
        d.stream = z_stream{};
        const int ret = deflateInit2(&d.stream, level, Z_DEFLATED, MAX_WBITS, memLevel, Z_DEFAULT_STRATEGY);
        if (ret != Z_OK)
            return ret == Z_VERSION_ERROR ? base::kZipErrVersion : StreamError(ret);
        d.live = true;
        d.level = level;
    }
    bool broken = false;
    const int result = DeflateWhole(*s, d.stream, dest, destLen, source, sourceLen, crc, broken);
    if (broken)
        d.End();
    return result;
}

int ZipUncompress(int slot, void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen)
{
    ZipSlot* s = SlotWorkArea(slot);
    if (!s || (!dest && destLen) || (!source && sourceLen))
        return base::kZipErrStream;
    const uint32_t capacity = destLen;
    destLen = 0;
    if (g_ownExpander.load(std::memory_order_relaxed)) {
        uint32_t produced = 0;
        const int r = base::InflateInto(s->inflateTables, static_cast<const uint8_t*>(source), sourceLen,
                                        static_cast<uint8_t*>(dest), capacity, produced);
        if (r != base::kInflateNotTaken) {
            destLen = produced;
            return r;
        }
    }
    int ret = PrepareInflate(*s, source, sourceLen);
    if (ret != Z_OK)
        return StreamError(ret);
    z_stream& zs = s->inflater;
    zs.next_out = dest ? static_cast<Bytef*>(dest) : &g_noRoom;
    zs.avail_out = capacity;

    // Once the destination is full the stream runs on into a one-byte probe: its end
    // means success, a further byte means the destination was too small.
    unsigned char probe;
    bool probing = capacity == 0;
    if (probing) {
        zs.next_out = &probe;
        zs.avail_out = 1;
    }
    int result;
    for (;;) {
        const uInt inBefore = zs.avail_in, outBefore = zs.avail_out;
        ret = inflate(&zs, Z_FINISH);
        if (!probing)
            destLen = capacity - zs.avail_out;
        if (ret == Z_STREAM_END && !(probing && zs.avail_out == 0)) {
            result = base::kZipOk;
            break;
        }
        if (ret != Z_OK && ret != Z_BUF_ERROR && ret != Z_STREAM_END) {
            result = StreamError(ret);
            break;
        }
        if (zs.avail_out == 0) {
            if (probing) {
                result = base::kZipDestinationFull;
                break;
            }
            probing = true;
            zs.next_out = &probe;
            zs.avail_out = 1;
            continue;
        }
        if (zs.avail_in == 0 || (zs.avail_in == inBefore && zs.avail_out == outBefore)) {
            result = InputEnded(destLen);
            break;
        }
    }
    ReleaseInflate(*s);
    return result;
}

int uncompressRL(int slot, void* dest, uint32_t& destLen, const void* source, uint32_t sourceLen)
{
    ZipSlot* s = SlotWorkArea(slot);
    if (!s || (!source && sourceLen))
        return base::kZipErrStream;
    const bool counting = dest == nullptr;
    const size_t capacity = counting ? 0 : destLen;
    auto* out = static_cast<uint8_t*>(dest);
    destLen = 0;
    if (!counting && g_ownExpander.load(std::memory_order_relaxed)) {
        uint32_t produced = 0;
        const int r =
            base::InflateZeroRunInto(s->inflateTables, static_cast<const uint8_t*>(source), sourceLen, s->stretch,
                                     base::kZipRLStretch, s->zeroRun, out, uint32_t(capacity), produced);
        if (r != base::kInflateNotTaken) {
            destLen = produced;
            return r;
        }
    }
    s->zeroRun.Reset();
    int ret = PrepareInflate(*s, source, sourceLen);
    if (ret != Z_OK)
        return StreamError(ret);
    z_stream& zs = s->inflater;

    uint64_t produced = 0;  // decoded bytes written (or counted)
    size_t pos = 0;
    int result;
    for (;;) {
        const uInt inBefore = zs.avail_in;
        // A destination with less room than the source has bytes left wants only
        // the start of the content: no more than the room and one byte (which
        // tells a full destination from an ending stream) is inflated at a time,
        // so the stream stops early. Any other takes whole stretches, which keeps
        // inflate on its fast path.
        const size_t room = counting ? base::kZipRLStretch : capacity - std::min(pos, capacity);
        const uInt stretch =
            room >= zs.avail_in ? base::kZipRLStretch : uInt(std::min<size_t>(base::kZipRLStretch, room + 1));
        zs.next_out = s->stretch;
        zs.avail_out = stretch;
        ret = inflate(&zs, Z_FINISH);
        const size_t got = stretch - zs.avail_out;
        if (got) {
            if (counting) {
                produced += s->zeroRun.Count(s->stretch, got);
                if (produced > std::numeric_limits<uint32_t>::max()) {
                    produced = std::numeric_limits<uint32_t>::max();
                    result = base::kZipDestinationFull;
                    break;
                }
            } else {
                const bool fit = s->zeroRun.Decode(s->stretch, got, out, capacity, pos);
                produced = pos;
                if (!fit) {
                    result = base::kZipDestinationFull;
                    break;
                }
            }
        }
        if (ret == Z_STREAM_END) {
            result = base::kZipOk;
            break;
        }
        if (ret != Z_OK && ret != Z_BUF_ERROR) {
            result = StreamError(ret);
            break;
        }
        // A full stretch may leave output pending inside inflate; otherwise inflate has
        // handed out all it could and wants more input.
        if (zs.avail_out != 0 && (zs.avail_in == 0 || zs.avail_in == inBefore)) {
            result = InputEnded(produced);
            break;
        }
    }
    destLen = uint32_t(produced);
    ReleaseInflate(*s);
    return result;
}

void ZipUseOwnExpander(bool on) { g_ownExpander.store(on, std::memory_order_relaxed); }

void ZipUseOwnDeflater(bool on) { g_ownDeflater.store(on, std::memory_order_relaxed); }
