#include "storage/open/open.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "base/checksum/checksum.h"
#include "base/compress/compress.h"
#include "base/compress/lzw.h"
#include "base/folders/folders.h"
#include "base/format/date.h"
#include "base/memory/stringpool.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/messages/readonly.h"
#include "base/services/serverservices.h"
#include "platform/byteorder.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/blockalt.h"
#include "storage/blockfile/changecount.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/hostio.h"
#include "storage/blockfile/imageuse.h"
#include "storage/blockfile/nullfolgen.h"
#include "storage/blockfile/packing.h"
#include "storage/blockfile/state.h"
#include "storage/blockfile/tablehelpers.h"
#include "storage/chaincheck/chaincheck.h"
#include "storage/dictionary/catalogue.h"
#include "storage/locks/regionlock.h"
#include "storage/records/access.h"
#include "storage/records/callcodes_records.h"
#include "storage/records/locklist.h"
#include "storage/records/recordstate.h"
#include "storage/records/transaction.h"
#include "storage/services/serverclient.h"
#include "storage/services/tableopenrequest.h"

namespace {

constexpr uint32_t kFirst = DTAKopf::kErsterSatz;
constexpr uint32_t kConvertBuffer = 1'800'000;

[[noreturn]] void EndProcess() { platform::ExitProcess(base::kErrorExitCode); }

void ErrorBox(const std::string& text, const CallCodeRec& ctx) { ShowErrorBoxPlain(text.c_str(), ctx); }

DTAKopf FreshHeader()
{
    PackedDate d;
    PackedDate::SetToday(d);
    PackedTime tm;
    PackedTime::SetNow(tm);
    return DTAKopf::Fresh(d, tm);
}

using storage::ShareOf;

platform::FileHandle OpenData(const BDatei& t, const std::string& name, uint32_t disposition)
{
    return platform::CreateFile(name, platform::kFileRead | platform::kFileWrite, ShareOf(t), disposition,
                                storage::DataFileOpenFlags());
}

void CloseHandle(BDatei& t)
{
    if (t.file.handle != platform::kInvalidFileHandle)
        platform::CloseFile(t.file.handle);
    t.file.handle = platform::kInvalidFileHandle;
    t.dataFileOpen = 0;
}

bool LocalMultiUser(const BDatei& t) { return t.multiUser && !t.file.memoryOnly; }

// The length of a stored form once decoded (for LaengeByte), by its flags.
bool DecodedLength(uint8_t oldFlags, const uint8_t* stored, uint32_t n, uint32_t& length)
{
    if (oldFlags & storage::BlockAlt::kFlagDeflate) {
        uint32_t len = 65'535;
        int r;
        if (oldFlags & storage::BlockAlt::kFlagZeroRun) {
            len = 0;
            r = uncompressRL(storage::kPackSlot, nullptr, len, stored, n);
        } else {
            std::vector<uint8_t> scratch(65'535);
            r = ZipUncompress(storage::kPackSlot, scratch.data(), len, stored, n);
        }
        if (r != base::kZipOk && r != base::kZipDestinationFull)
            return false;
        length = len;
        return true;
    }
    if (oldFlags & storage::BlockAlt::kFlagZeroRun) {
        uint8_t escape = 0;
        length = uint32_t(FileSub_LaengeNullfolgen(stored, n, escape));
        return true;
    }
    length = n;
    return true;
}

// What the look over the chain finds wrong with one block header at `off` (the
// block before at `prevOff`) in an image of `imageSize` bytes.
struct BlockFaults {
    bool lzw = false;     // an old LZW block
    bool crc = false;     // the header's check byte is wrong
    bool number = false;  // a number beyond the record-number table's limit
    bool length = false;  // a used block's byte count fails its checks
    bool chain = false;   // the back link does not name the block before
    bool broken = false;  // the chain cannot be followed past this block
    bool Any() const { return lzw || crc || number || length || chain || broken; }
};

// Inlined into the sweep's loop: as a call it costs the open about a tenth more
// instructions.
[[gnu::always_inline]] inline BlockFaults FaultsOf(const Block& h, uint32_t off, uint32_t prevOff, uint64_t imageSize)
{
    BlockFaults f;
    f.lzw = (h.KennZFlag() & Block::kFlagLZW) != 0;
    f.crc = !storage::HeaderCheckMatches(h.bytes);
    f.number = h.TextNr() > storage::kMaxRecordNumber;
    f.length = !f.crc && !h.IsFree() && h.TextNr() != 0 && !f.number &&
               (uint64_t(h.NrByt()) + Block::kSize > h.Kette() || (h.NrByt() == 0 && !storage::EmptyRecordHeader(h)) ||
                storage::PlainLengthDisagrees(h));
    // Every back link must name the block before (a crash between the writes
    // of one allocation can leave one behind).
    f.chain = off == kFirst ? h.KettZ() != 0 : h.KettZ() != off - prevOff;
    f.broken =
        uint64_t(off) + h.Kette() > imageSize || h.NrByt() > storage::kMaxStoredRecord || h.Kette() < Block::kSize;
    return f;
}

// The tests' stand-in for the sweep's allocations.
storage::ChainLookRoomHook& RoomHook()
{
    static storage::ChainLookRoomHook hook;
    return hook;
}

// The look over the chain made as the read brings the file in, each piece while
// it is still in the cache: it follows the chain as far as the bytes read reach
// and keeps every block it passes (number, mark, Kette). It stops at the first
// block the look would find anything wrong with; the open then looks the chain
// over again after the read, telling what it finds in the order it always has.
// A sound chain is taken over whole: the look and the record-number table's walk
// need not read the image again.
struct ChainSweep {
    const BDatei* table = nullptr;
    const uint8_t* image = nullptr;
    uint32_t known = 0;
    uint32_t imageSize = 0;
    uint32_t off = kFirst;
    uint32_t prevOff = 0;
    bool sound = true;
    bool complete = false;
    std::vector<storage::WalkedBlock> blocks;
    static constexpr size_t kKeptBlocks = 256 * 1024;
    static constexpr uint32_t kFetchAhead = 4096;

    void Start(const BDatei& t, uint32_t size)
    {
        table = &t;
        image = t.file.imageData;
        known = size;
        imageSize = t.file.imageSize;
        off = kFirst;
        prevOff = 0;
        sound = true;
        complete = false;
        blocks.clear();
        // Room for blocks of the smallest size a record has in practice.
        blocks.reserve(size / 128);
    }

    // The bytes up to `done` are in.
    void Filled(uint32_t done)
    {
        const uint32_t end = std::min(done, known);
        // The walk's place in registers (stores to the members would wait on
        // each other), written back where it stops or may throw.
        uint32_t at = off, before = prevOff;
        while (sound && uint64_t(at) + Block::kSize <= end) {
            // The next header's place is known only from this one: the line a
            // page ahead is asked for now, so that the walk does not wait for
            // each (the bytes may have been copied in on another processor, and
            // the processor's own fetching ahead stops at each page's end).
            __builtin_prefetch(image + std::min<uint64_t>(uint64_t(at) + kFetchAhead, end - 1));
            // The header read where it lies: a copy would be taken apart
            // into registers byte by byte.
            const Block& h = *reinterpret_cast<const Block*>(image + at);
            if (FaultsOf(h, at, before, imageSize).Any()) {
                sound = false;
                break;
            }
            if (blocks.size() == blocks.capacity() && RoomHook()) {
                off = at;
                prevOff = before;
                RoomHook()();
            }
            blocks.push_back({h.TextNr() | (h.IsFree() ? storage::WalkedBlock::kFreeBit : 0), h.Kette()});
            before = at;
            at += h.Kette();
        }
        off = at;
        prevOff = before;
        if (done >= known)
            complete = true;
    }

    // The list's room is kept for the next open up to kKeptBlocks entries.
    void Forget()
    {
        table = nullptr;
        image = nullptr;
        blocks.clear();
        if (blocks.capacity() > kKeptBlocks)
            std::vector<storage::WalkedBlock>().swap(blocks);
    }

    // Whether the sweep holds a sound chain of this table's image as it stands.
    bool TakesOver(const BDatei& t, uint32_t size) const
    {
        return table == &t && sound && complete && image == t.file.imageData && known == size &&
               imageSize == t.file.imageSize && !t.file.memoryOnly && !t.file.deferredWrite;
    }
};

// One sweep at a time: the open that made it takes it over in its second half.
ChainSweep& Sweep()
{
    static ChainSweep sweep;
    return sweep;
}

// The read's pieces: small enough to stay in the cache until the sweep has
// looked at them.
constexpr uint32_t kReadPiece = 256 * 1024;

struct SweepSetting {
    bool on = true;
    uint32_t piece = kReadPiece;
};
SweepSetting& Setting()
{
    static SweepSetting setting;
    return setting;
}

// The tables whose open has told of a record it leaves out: a second pass of
// the same open finds the same block and says nothing more.
std::set<const BDatei*>& ToldAtOpen()
{
    static std::set<const BDatei*> told;
    return told;
}

}  // namespace

storage::DataFileNames storage::MakeDataFileNames(const char* path)
{
    storage::DataFileNames names;
    CStr200 p(path ? path : "");
    ExpandPathPlaceholders(p);
    std::string full = p.GetText();
    const char c0 = full.size() > 1 && full[1] == ':' ? full[0] : 0;
    if (c0 >= 'A' && c0 <= 'z')
        names.drive = uint8_t(c0 >= 'a' ? c0 - 'a' + 1 : c0 - 'A' + 1);
    const size_t slash = full.find_last_of("\\:/");
    const size_t dot = full.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    if (!hasExtension)
        full += ".DTA";
    names.full = full;
    std::string bare = full.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t bareDot = bare.rfind('.');
    if (bareDot != std::string::npos)
        bare.resize(bareDot);
    names.bare = bare;
    return names;
}

namespace {

// The open's steps. Each that fails has told the user and closed the file.

// 1. A clean control block.
void ResetControlBlock(BDatei& t, const storage::BDateiInitArgs& args)
{
    ToldAtOpen().erase(&t);
    t.kopf.Clear();
    t.file.handle = platform::kInvalidFileHandle;
    t.file.memoryOnly = 0;
    t.file.deferredWrite = 0;
    t.file.dirty = 0;
    t.file.unflushed = 0;
    for (int32_t& k : t.file.knownSize)
        k = 0;
    t.file.fileName = 0;
    t.bareName = 0;
    t.title = 0;
    t.tmpName = 0;
    t.schreibkennzeichen = 0;
    t.schreibkennzeichenCC = 0;
    t.dataFileOpen = 0;
    t.accessed = 0;
    std::memset(t.serverRequestFlags, 0, sizeof t.serverRequestFlags);
    t.rebuildMark = 1;
    t.file.growthReserve = args.growthReserve;
    t.fitTolerance = args.fitTolerance;
    t.recordSize1 = args.recordSize1;
    t.recordSize2 = args.recordSize2;
    t.batTraceFlags |= 0x20;
}

// 2-4. Names and the kind of table.
void SetNames(BDatei& t, const storage::DataFileNames& names, const char* title, const CallCodeRec& rc)
{
    t.driveNumber = names.drive;
    t.file.fileName = DBI_StringBufferAdd(names.full.c_str(), rc);
    t.bareName = DBI_StringBufferAdd(names.bare.c_str(), rc);
    t.title = DBI_StringBufferAdd(title, rc);
    t.tmpName = DBI_StringBufferAdd(storage::JournalName(names.full).c_str(), rc);
    t.file.memoryOnly = storage::TableInServerMode(t) ? 1 : 0;
}

// 5a. A missing file is created when the caller allows it (after asking, when
// it asks): a fresh header written under the exclusive range, then opened
// again as an existing file.
platform::FileHandle CreateDataFile(BDatei& t, const std::string& name, const char* title,
                                    const storage::BDateiInitArgs& args, const CallCodeRec& ctx, const CallCodeRec& rc)
{
    if (args.askBeforeCreating) {
        bool yes;
        if (args.questionVariant) {
            yes = AskYesNoNumber(823, name.c_str());
        } else {
            ShowErrorNumber(824, base::kErrorKindError, rc, name.c_str());
            yes = AskYesNoNumber(825, name.c_str());
        }
        if (!yes)
            return platform::kInvalidFileHandle;
    }
    AbortIfReadOnlyMode("Datentabelle anlegen");
    platform::FileHandle h = OpenData(t, name, platform::kCreateNew);
    if (h == platform::kInvalidFileHandle) {
        ErrorBox(storage::OSText(name), rc);
        return platform::kInvalidFileHandle;
    }
    t.file.handle = h;
    t.kopf = FreshHeader();
    if (LocalMultiUser(t) && !FileSub_SperreExklusivTest(h, name.c_str(), title, storage::kGiveUpAfterTries)) {
        CloseHandle(t);
        return platform::kInvalidFileHandle;
    }
    FileSub_ZaehleAenderung(t);
    if (!FileSub_SchreibeNeuenKopf(t.file, t.kopf, rc)) {
        CloseHandle(t);
        return platform::kInvalidFileHandle;
    }
    t.accessLevel = storage::kLevelWrite;
    t.accessKind = storage::kAccessHeld;
    t.accessHolder = ctx.code;
    t.lockCount = 0;
    for (storage::ServerLockEntry& e : t.serverLocks)
        e = storage::ServerLockEntry{};
    t.cursorNumber = 0;
    t.indexCount = 0;
    t.tableNumber = storage::Dict().DBI_AktTabelle;
    t.changeCountAtFlush = uint32_t(t.kopf.ChangeCount() - 111);
    t.changeCount2AtAccessEnd = uint32_t(t.kopf.ChangeCount2() - 111);
    CloseHandle(t);
    h = OpenData(t, name, platform::kOpenExisting);
    if (h == platform::kInvalidFileHandle)
        ErrorBox(storage::OSText(name), rc);
    return h;
}

// 5. Open, or create with permission.
bool OpenDataFile(BDatei& t, const std::string& name, const char* title, const storage::BDateiInitArgs& args,
                  const CallCodeRec& ctx, const CallCodeRec& rc)
{
    platform::FileHandle h = OpenData(t, name, platform::kOpenExisting);
    if (h == platform::kInvalidFileHandle) {
        const uint32_t err = platform::GetLastError();
        const bool missing = err == 2 || err == 3;
        if (!missing || t.shared) {
            ErrorBox(storage::OSText(name), rc);
            return false;
        }
        h = CreateDataFile(t, name, title, args, ctx, rc);
        if (h == platform::kInvalidFileHandle)
            return false;
    }
    t.file.handle = h;
    t.dataFileOpen = 1;
    // A commit that did not finish left its journal: the file returns to its
    // state before that commit. A local multi-user table does this in step 8
    // under the exclusive range, as another process may be committing.
    if (!LocalMultiUser(t) && !storage::RecoverJournal(h, name, rc)) {
        storage::BlockFileError(147, false, rc, {storage::OSText(storage::JournalName(name))});
        CloseHandle(t);
        return false;
    }
    return true;
}

// 6. Record locks and the table number.
void ResetRecordLocks(BDatei& t)
{
    t.lockCount = 0;
    std::memset(t.lockNumbers, 0, sizeof t.lockNumbers);
    std::memset(t.lockDecidedLocally, 0, sizeof t.lockDecidedLocally);
    t.tableNumber = storage::Dict().DBI_AktTabelle;
}

// 7. Registration with the server; returns its answer. An answer that refuses
// the table ends the process.
uint8_t RegisterWithServer(BDatei& t, const storage::DataFileNames& names, const storage::BDateiInitArgs& args,
                           const CallCodeRec& rc)
{
    storage::TableOpenRequest request;
    request.SetTableNr(t.tableNumber);
    request.SetCreate(!args.askBeforeCreating || args.questionVariant);
    request.SetShortName(names.bare);
    request.SetGrowthReserve(args.growthReserve);
    request.SetIndexCount(t.indexCount);
    request.SetRequest1(args.serverRequest1);
    request.SetRequest2(args.serverRequest2);
    int answer = storage::StorageServer().Server_OeffneTabelle(request.bytes, sizeof request.bytes, rc);
    if (answer == 4 && AskYesNoNumber(823, names.full.c_str())) {
        request.SetCreate(true);
        answer = storage::StorageServer().Server_OeffneTabelle(request.bytes, sizeof request.bytes, rc);
        if (answer != 1)
            EndProcess();
    } else if (answer != 1 && answer != 101) {
        EndProcess();
    }
    return uint8_t(answer);
}

// 8. The region lock of a local multi-user table. Its journal is recovered
// only while the exclusive range is held: without it, the journal of a commit
// that another process is writing would be copied back over the file it is
// rewriting (or its unfinished "~" journal removed).
bool TakeRegionAndRecover(BDatei& t, const std::string& name, const char* title, const CallCodeRec& rc)
{
    if (!LocalMultiUser(t))
        return true;
    if (!FileSub_SperreExklusivTest(t.file.handle, name.c_str(), title, storage::kGiveUpAfterTries)) {
        storage::BlockFileError(529, false, rc, {name});
        CloseHandle(t);
        return false;
    }
    if (!storage::RecoverJournal(t.file.handle, name, rc)) {
        storage::BlockFileError(147, false, rc, {storage::OSText(storage::JournalName(name))});
        CloseHandle(t);
        return false;
    }
    return true;
}

// Whether an index file of the table says that the table held records: one
// with more than its header (its clusters held keys), or one that exists but
// was not opened (nothing can be told of it). Missing index files and files of
// a header alone say nothing.
bool IndexFilesTellOfRecords(const BDatei& t)
{
    for (uint8_t i = 0; i < t.indexCount && i < storage::kMaxIndexes; ++i) {
        const IndexDeskriptor& idx = t.indexes[i];
        if (idx.file.handle == platform::kInvalidFileHandle) {
            const std::string indexName = storage::PoolText(idx.file.fileName);
            if (!indexName.empty() && platform::FileExists(indexName))
                return true;
            continue;
        }
        uint64_t size = 0;
        if (!platform::GetFileSize(idx.file.handle, &size) || size > IndexKopf::kSize)
            return true;
    }
    return false;
}

// A file shorter than its header that holds the beginning of a fresh header up
// to a creation date and time at least: its creation was cut off while the
// header was written, so it holds no records and is formatted as an empty file
// is. The first 48 bytes of a table that held records may look the same (a
// data file cut short): where an index file held keys, the file is refused as
// anything else that short is, and every file is left as it is.
bool UnfinishedHeader(BDatei& t, const std::string& name, uint32_t known, const CallCodeRec& rc)
{
    constexpr uint32_t kDate = 32, kTimeEnd = 40;
    if (known < kTimeEnd || known >= kFirst)
        return false;
    if (IndexFilesTellOfRecords(t))
        return false;
    DTAKopf fresh = FreshHeader();
    fresh.SetChangeCount(fresh.ChangeCount() + 1);  // the change counted before it is written
    uint8_t bytes[kFirst] = {};
    if (!storage::HostRead(t.file.handle, name, bytes, 0, known, {102, 103, 203, true}, rc))
        return false;
    for (uint32_t i = 0; i < known; ++i)
        if (bytes[i] != fresh.bytes[i] && !(i >= kDate && i < kTimeEnd))
            return false;
    DTAKopf k;
    std::memcpy(k.bytes, bytes, kFirst);
    const PackedDate d = k.CreationDate();
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31;
}

// 9. The whole file into the image (an empty file gets its header first).
bool ReadWholeFile(BDatei& t, const std::string& name, const char* title, const storage::BDateiInitArgs& args,
                   const CallCodeRec& rc)
{
    uint64_t size = 0, end = 0;
    platform::GetFileSize(t.file.handle, &size);
    platform::SetFilePointer(t.file.handle, 0, 2, &end);
    uint64_t known = std::max(size, end);
    if (known > storage::DataFileLimit()) {
        storage::BlockFileError(storage::kErrDataFileFull, false, rc, {name, storage::Dec(0), storage::Dec(known)});
        CloseHandle(t);
        return false;
    }
    // An empty file was never written, unless an index file tells of records:
    // then it lost them (a disk fault, a failed copy) and is refused as a file
    // cut short is, every file left as it is.
    const bool neverWritten = known == 0 && !IndexFilesTellOfRecords(t);
    if (neverWritten || UnfinishedHeader(t, name, uint32_t(known), rc)) {
        t.kopf = FreshHeader();
        if (LocalMultiUser(t) &&
            !FileSub_SperreExklusivTest(t.file.handle, name.c_str(), title, storage::kGiveUpAfterTries)) {
            CloseHandle(t);
            return false;
        }
        FileSub_ZaehleAenderung(t);
        if (!FileSub_SchreibeKopf(t, true, rc)) {
            CloseHandle(t);
            return false;
        }
        known = kFirst;
    }
    for (int32_t& k : t.file.knownSize)
        k = int32_t(known);
    // The reserve ends at the limit that the writes hold the file to: a file
    // filled up to it opens again (the writes grow the image no further).
    // The read fills the image up to the known size (or the open fails and frees
    // it): only the reserve behind it is cleared. A file the read leaves alone
    // (deferred or memory-only) has it all cleared.
    const uint64_t want = std::min<uint64_t>(known + args.growthReserve, storage::DataFileLimit());
    const uint32_t filled = t.file.deferredWrite || t.file.memoryOnly ? 0 : uint32_t(known);
    if (!storage::GrowImage(t.file, uint32_t(want), rc, filled))
        storage::BlockFileFatal(29, int32_t(known), int32_t(args.growthReserve), name, rc);
    ChainSweep& sweep = Sweep();
    sweep.Forget();
    bool read;
    if (Setting().on) {
        sweep.Start(t, uint32_t(known));
        read = FileSub_LeseDateiImage(
            t.file, uint32_t(known), Setting().piece, [&sweep](uint32_t done) { sweep.Filled(done); }, rc);
    } else {
        read = FileSub_LeseDateiImage(t.file, uint32_t(known), rc);
    }
    if (!read) {
        sweep.Forget();
        CloseHandle(t);
        storage::FreeImage(t.file, rc);
        return false;
    }
    return true;
}

}  // namespace

void storage::SetChainLookWhileReading(bool on, uint32_t piece)
{
    Setting().on = on;
    Setting().piece = piece ? piece : kReadPiece;
}

storage::ChainLookRoomHook storage::SetChainLookRoomHook(storage::ChainLookRoomHook hook)
{
    std::swap(hook, RoomHook());
    return hook;
}

bool BDatei::Init(const storage::BDateiInitArgs& args, uint8_t& serverAnswer, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_Init);
    BDatei& t = *this;
    ResetControlBlock(t, args);
    serverAnswer = 0;
    const storage::DataFileNames names = storage::MakeDataFileNames(args.path);
    const char* title = args.title ? args.title : "";
    SetNames(t, names, title, rc);
    const std::string& name = names.full;
    if (!t.file.memoryOnly && !OpenDataFile(t, name, title, args, ctx, rc))
        return false;
    ResetRecordLocks(t);
    if (t.file.memoryOnly) {
        serverAnswer = RegisterWithServer(t, names, args, rc);
        return true;
    }
    return TakeRegionAndRecover(t, name, title, rc) && ReadWholeFile(t, name, title, args, rc);
}

bool storage::ConvertOldImage(const uint8_t* img, uint32_t known, uint16_t tolerance, std::string& out, int& code)
{
    out.assign(reinterpret_cast<const char*>(img), std::min<uint32_t>(known, kFirst));
    out.resize(kFirst, '\0');
    std::vector<uint8_t> decoded(kConvertBuffer);
    uint32_t o = storage::BlockAlt::kErsterSatz, prevKette = 0, lastNew = 0;
    bool first = true;
    while (o < known) {
        if (uint64_t(o) + storage::BlockAlt::kSize > known) {
            code = 2;
            return false;
        }
        storage::BlockAlt a;
        std::memcpy(a.bytes, img + o, storage::BlockAlt::kSize);
        const uint32_t oldKette = a.Kette();
        if (oldKette > kConvertBuffer) {
            code = 2;
            return false;
        }
        if ((a.Word(0) & 0x03FFFFFF) == 0) {
            code = 3;
            return false;
        }
        if (oldKette < a.NrByt() + storage::BlockAlt::kSize || uint64_t(o) + oldKette > known) {
            code = 4;
            return false;
        }
        const uint8_t* data = img + o + storage::BlockAlt::kSize;
        const uint8_t flags = a.Flags();
        std::vector<uint8_t> stored;
        uint32_t newFlags = 0, laenge = 0, newKette;
        if (flags & storage::BlockAlt::kFlagFree)
            newFlags |= Block::kFlagFree;
        if (flags & storage::BlockAlt::kFlagLZW) {
            uint32_t len = a.NrByt();
            if (!LzwExpand(decoded.data(), data, len, kConvertBuffer)) {
                code = 5;
                return false;
            }
            laenge = len;
            if (len > 19) {
                storage::PackingBuffers buffers(CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(storage::kCC_Convert)));
                storage::PackedForm pf;
                if (!buffers.Valid() ||
                    storage::PackRecord(buffers, decoded.data(), len, pf, "",
                                        CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(storage::kCC_Convert))) !=
                        storage::PackStatus::kOk) {
                    code = 5;
                    return false;
                }
                stored.assign(buffers.StoredData(), buffers.StoredData() + pf.storedLength);
                newFlags |= pf.flags;
            } else {
                stored.assign(decoded.begin(), decoded.begin() + len);
            }
            const uint32_t storedLength = uint32_t(stored.size());
            stored.resize(stored.size() + tolerance, 0);
            newKette = storedLength + tolerance + Block::kSize;
            stored.resize(storedLength);
        } else {
            if (flags & storage::BlockAlt::kFlagZeroRun)
                newFlags |= Block::kFlagZeroRun;
            if (flags & storage::BlockAlt::kFlagDeflate)
                newFlags |= Block::kFlagDeflate;
            stored.assign(data, data + a.NrByt());
            if (!DecodedLength(flags, stored.data(), uint32_t(stored.size()), laenge)) {
                code = 5;
                return false;
            }
            newKette = oldKette + 3;
        }
        if (newKette > Block::kKetteMask || stored.size() > Block::kNrBytMask) {
            code = 6;  // a chain that no longer fits 20 bits: refused, never cut
            return false;
        }
        const uint32_t w = uint32_t(out.size());
        if (uint64_t(w) + newKette > storage::kMaxDataFileSize) {
            code = 6;
            return false;
        }
        Block h;
        h.SetKennZFlag(newFlags);
        h.Build(newKette, first ? a.KettZ() : prevKette, uint32_t(stored.size()), a.TextNr(), uint8_t(laenge),
                Crc32(stored.data(), stored.size()));
        out.append(reinterpret_cast<const char*>(h.bytes), Block::kSize);
        out.append(reinterpret_cast<const char*>(stored.data()), stored.size());
        out.resize(w + newKette, '\0');
        // The old block's bytes beyond its stored data (its slack) keep their place.
        const uint32_t oldSlack = oldKette - storage::BlockAlt::kSize - a.NrByt();
        if (!(flags & storage::BlockAlt::kFlagLZW) && oldSlack)
            std::memcpy(out.data() + w + Block::kSize + stored.size(), data + a.NrByt(), oldSlack);
        prevKette = newKette;
        lastNew = w;
        first = false;
        o += oldKette;
    }
    DTAKopf k;
    std::memcpy(k.bytes, out.data(), kFirst);
    std::memset(k.bytes, 0, 24);
    std::memset(k.bytes + 68, 0, 16);
    k.SetVersion(DTAKopf::kVersionCurrent);
    k.SetLetzterSatz(lastNew);
    k.SetErsterSatz(kFirst);
    k.SetFileSize(uint32_t(out.size()));
    std::memcpy(out.data(), k.bytes, kFirst);
    code = 0;
    return true;
}

namespace {

// The steps of an open's second half, over the file's image.

// 1-2. The header and its version: a file too short for it, of a version
// before 2.9, of 3.0 or of one after ours ends the process.
uint8_t ReadHeaderVersion(BDatei& t, const std::string& bare, const std::string& name, const CallCodeRec& rc)
{
    t.kopf.Clear();
    // An empty file (kept so because its index files tell of records) has no
    // byte to read: it is too short as any file short of a header is.
    const bool empty = storage::KnownSizeOf(t.file, rc) == 0;
    if (empty || FileSub_GetSpezialDB(t.file, t.kopf.bytes, 0, DTAKopf::kSize, rc) < 49) {
        FileSub_ZugriffEnde(t, rc);
        ErrorBox("Eine Datei enthält zu wenig Daten, ggf. Löschen. Code=1.\n\nDatei = " + bare, rc);
        EndProcess();
    }
    const uint8_t version = uint8_t(t.kopf.Version() & 0xFF);
    if (version < 5) {
        std::string text =
            "Zum Kopieren von Daten aus Versionen vor Korvandi-Version 2.9 starten Sie bitte zunächst "
            "die Korvandi-Version 2.9. Wenn es sich nicht um alte Daten handelt, ist die Datei '" +
            name + "' defekt.";
        ErrorBox(text, rc);
        EndProcess();
    }
    if (version == 6) {
        ErrorBox(
            "Diese Daten der Version 3.0 werden nicht mehr verwendet. Bitte die Daten aus 2.9 neu "
            "einlesen.\n\nDatei: " +
                name + "\n\nDie Dateien RuZOze.DTA, QuArtSNr.DTA, QuPackL.DTA und QuDokuDa.DTA löschen.",
            rc);
        EndProcess();
    }
    if (version > 7) {
        ErrorBox("Falsche Datenbankversion. Vermutlich ist die Datei '" + name + "' defekt.", rc);
        EndProcess();
    }
    return version;
}

// 3. The old layout converted, written under the journal and put into the
// image. False when the table is closed again (a chain that no longer fits).
bool ConvertOldLayout(BDatei& t, const std::string& bare, const std::string& name, const CallCodeRec& rc)
{
    std::string bytes;
    int code = 0;
    if (!storage::ConvertOldImage(t.file.imageData, storage::KnownSizeOf(t.file, rc), t.fitTolerance, bytes, code)) {
        FileSub_ZugriffEnde(t, rc);
        ErrorBox("Eine Datei enthält ungültige Daten. Code=" + std::to_string(code) + ".\n\nDatei = " + bare, rc);
        if (code == 6) {
            FileSub_Schliesse(t, rc);
            return false;
        }
        EndProcess();
    }
    const uint32_t size = uint32_t(bytes.size());
    DTAKopf k;
    std::memcpy(k.bytes, bytes.data(), kFirst);
    k.SetChangeCount(k.ChangeCount() + 1);
    std::memcpy(bytes.data(), k.bytes, kFirst);
    if (!t.file.memoryOnly &&
        !storage::RewriteUnderJournal(t.file.handle, name, reinterpret_cast<const uint8_t*>(bytes.data()), size)) {
        storage::BlockFileError(147, false, rc, {storage::OSText(name)});
        FileSub_Schliesse(t, rc);
        return false;
    }
    if (!storage::GrowImage(t.file,
                            uint32_t(std::min<uint64_t>(uint64_t(size) + t.file.growthReserve,
                                                        std::max(size, storage::DataFileLimit()))),
                            rc))
        storage::BlockFileFatal(29, int32_t(size), int32_t(t.file.growthReserve), name, rc);
    std::memcpy(t.file.imageData, bytes.data(), size);
    std::fill(t.file.imageData + size, t.file.imageData + t.file.imageSize, uint8_t(0));
    for (int32_t& ks : t.file.knownSize)
        ks = int32_t(size);
    t.kopf = k;
    return true;
}

// What the look over the chain found: the blocks counted and where the chain
// ended.
struct ChainLook {
    uint32_t blocks = 0;
    uint32_t end = kFirst;
};

// 4. Looks the chain over; whatever calls for the chain check sets reorganise
// (and is logged).
ChainLook LookOverChain(BDatei& t, const std::string& bare, uint32_t known, bool converted, const ChainSweep* swept,
                        bool& reorganise, const CallCodeRec& rc)
{
    ChainLook look;
    uint32_t off = kFirst, prevOff = 0;
    auto flag = [&](const char* text) {
        Server_Protokolleintrag(text, CallCodeRec::CallCodeRec_Push(rc, storage::kCC_InitLookOver));
        reorganise = true;
        Records().reorganise = 1;
    };
    // A file shorter than its header says was cut: the records behind its end
    // are gone, which the user learns here (the chain check repairs the rest).
    if (!t.file.memoryOnly && !converted && t.kopf.FileSize() > known) {
        storage::BlockFileError(storage::kErrDataFileCut, false, rc,
                                {bare, storage::Dec(known), storage::Dec(t.kopf.FileSize())});
        flag("DEBUG: 1-Reo durch Client aktiviert (Dateigröße).");
    }
    if (swept) {
        // The read found nothing wrong with any block: there is nothing to tell.
        look.blocks = uint32_t(swept->blocks.size());
        look.end = swept->off;
        return look;
    }
    bool toldSkipped = false;
    while (known >= Block::kSize && off <= known - Block::kSize) {
        Block h;
        std::memcpy(h.bytes, t.file.imageData + off, Block::kSize);
        ++look.blocks;
        const BlockFaults f = FaultsOf(h, off, prevOff, t.file.imageSize);
        if (f.lzw)
            flag("DEBUG: 3-Reo durch Client aktiviert (Kennzeichen).");
        if (f.crc)
            flag("DEBUG: 4-Reo durch Client aktiviert (CRC).");
        if (f.number) {
            flag("DEBUG: 2-Reo durch Client aktiviert (BAT).");
            // Such a record cannot enter the record-number table: it is left
            // out, and the user is told which one.
            if (!f.crc && !h.IsFree() && !ToldAtOpen().count(&t)) {
                storage::BlockFileError(storage::kErrRecordNumberSkipped, false, rc, {bare, storage::Dec(h.TextNr())});
                toldSkipped = true;
            }
        }
        // A used block's byte count that fails its checks is mended by the
        // chain check (found again from the stored bytes, or told as lost).
        if (f.length)
            flag("DEBUG: 5-Reo durch Client aktiviert (Länge).");
        if (f.chain || f.broken) {
            flag("DEBUG: 1-Reo durch Client aktiviert (Kette).");
            if (f.broken)
                break;
        }
        prevOff = off;
        off += h.Kette();
    }
    // A second pass of this open finds the same blocks: it tells nothing more.
    if (toldSkipped)
        ToldAtOpen().insert(&t);
    look.end = off;
    return look;
}

// A block that reaches past the end of the file with stored bytes that do not
// all lie inside it was cut short while it was appended (a crash during its
// write; its record was never reported written): the file ends before it. A
// block whose stored bytes are whole is left to the chain's own rules. Returns
// the known size.
uint32_t DropBlockCutAtTheEnd(BDatei& t, const std::string& bare, uint32_t end, uint32_t known, const CallCodeRec& rc)
{
    if (end <= known || t.file.memoryOnly || known > t.file.imageSize)
        return known;
    for (uint32_t off = kFirst; uint64_t(off) + Block::kSize <= known;) {
        Block h;
        std::memcpy(h.bytes, t.file.imageData + off, Block::kSize);
        if (!h.CRCMatches() || h.Kette() < Block::kSize)
            return known;
        if (uint64_t(off) + h.Kette() > known) {
            if (h.IsFree() || uint64_t(h.NrByt()) + Block::kSize > h.Kette() ||
                uint64_t(off) + Block::kSize + h.NrByt() <= known)
                return known;
            Server_Protokolleintrag(("DEBUG: Kette: unvollständig geschriebener Block am Dateiende entfernt, Adresse=" +
                                     storage::Dec(off) + ", TextNr=" + storage::Dec(h.TextNr()) + ", Datei=" + bare)
                                        .c_str(),
                                    CallCodeRec::CallCodeRec_Push(rc, storage::kCC_InitLookOver));
            for (int32_t& ks : t.file.knownSize)
                ks = int32_t(off);
            FileSub_PutDB(t.file, nullptr, off, 0, rc);
            std::fill(t.file.imageData + off, t.file.imageData + known, uint8_t(0));
            return off;
        }
        off += h.Kette();
    }
    return known;
}

// 5. An uncovered end close to the known size is cut off; the header takes the
// size. Returns the known size.
uint32_t CutUncoveredEnd(BDatei& t, uint32_t off, uint32_t known, const CallCodeRec& rc)
{
    if (off != known && off > (known > 100 ? known - 100 : 0) && off <= t.file.imageSize && off >= kFirst &&
        off < known) {
        for (int32_t& ks : t.file.knownSize)
            ks = int32_t(off);
        known = off;
        // The uncovered end goes from the file too, so that file and image agree.
        if (!t.file.memoryOnly)
            FileSub_PutDB(t.file, nullptr, off, 0, rc);
    }
    if (!t.file.memoryOnly && known != t.kopf.FileSize())
        FileSub_SchreibeKopf(t, true, rc);
    return known;
}

// 6. Counts reset; a creation date of day 0 gets one.
void ResetCountsAndDate(BDatei& t, const CallCodeRec& rc)
{
    storage::ResetBATCounts(t);
    t.rebuildMark = 1;
    if (t.kopf.CreationDate().day == 0) {
        PackedDate d;
        PackedDate::SetToday(d);
        d.year = int16_t(d.year - 100);
        PackedTime tm;
        PackedTime::SetNow(tm);
        t.kopf.SetCreationDate(d);
        t.kopf.SetCreationTime(tm);
        FileSub_SchreibeKopf(t, true, rc);
    }
}

// 8. Repair: a served table that needs it ends the process unless repair is
// allowed. False when the chain check failed; `checked` tells whether it ran.
bool RepairChain(BDatei& t, uint32_t known, uint32_t blocks, bool reorganise, bool packAsked, bool repair,
                 bool& checked, const CallCodeRec& rc)
{
    checked = false;
    if (storage::TableInServerMode(t) && reorganise) {
        if (!repair) {
            ErrorBox(
                "ACHTUNG: Es ist ein Datenübertragungsfehler festgestellt worden.\n\nDies ist eine "
                "Vorsichtsmaßnahme zum Schutz Ihrer Daten. Dieses Korvandi wird beendet.\n\nSollte diese "
                "Meldung wiederholt auftreten, müssen Sie alle Korvandis beenden und den KorvandiServer neu "
                "starten.",
                rc);
            EndProcess();
        }
        if (known > kFirst) {
            checked = true;
            return FileSub_PruefeKette(t, packAsked, rc);
        }
    } else if (known > kFirst && Records().reorganise) {
        storage::EnsureBATCapacity(t, blocks + 50, rc);
        checked = true;
        return FileSub_PruefeKette(t, packAsked, rc);
    }
    return true;
}

// 9-11. The record-number table and the counters.
int BuildRecordNumbers(BDatei& t, uint32_t blocks, bool repair, const std::vector<storage::WalkedBlock>* walked,
                       const CallCodeRec& rc)
{
    storage::BlockFiles().silent = 0;
    const uint32_t known = storage::KnownSizeOf(t.file, rc);
    storage::EnsureBATCapacity(t, blocks + 50, rc);
    storage::ResetBATCounts(t);
    t.letzterSatz = 0;
    const int bat = CheckBATElemente(t, kFirst, known, false, repair, rc, walked);
    if (bat != storage::kCheckBATDuplicates)
        t.rebuildMark = 0;
    t.changeCountAtFlush = uint32_t(t.kopf.ChangeCount());
    t.changeCount2AtAccessEnd = uint32_t(t.kopf.ChangeCount2());
    return bat == storage::kCheckBATDuplicates ? storage::kInit2Duplicates : storage::kInit2Opened;
}

}  // namespace

int BDatei::Init2(bool& reorganise, bool& converted, bool repair, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_Init2);
    BDatei& t = *this;
    storage::TableImagesUse images(t, rc);
    const std::string bare = storage::PoolText(t.bareName);
    const std::string name = storage::PoolText(t.file.fileName);
    const bool packAsked = reorganise;  // the caller asks for a reorganisation (with packing)
    converted = false;
    if (ReadHeaderVersion(t, bare, name, rc) == 5) {
        if (!ConvertOldLayout(t, bare, name, rc))
            return storage::kInit2Failed;
        converted = true;
    }
    uint32_t known = storage::KnownSizeOf(t.file, rc);
    // The chain as the read swept it, when it is of this image as it stands; let
    // go of when this half ends.
    ChainSweep& sweep = Sweep();
    struct Release {
        ChainSweep& s;
        ~Release() { s.Forget(); }
    } release{sweep};
    const ChainSweep* swept = !converted && sweep.TakesOver(t, known) ? &sweep : nullptr;
    const ChainLook look = LookOverChain(t, bare, known, converted, swept, reorganise, rc);
    known = CutUncoveredEnd(t, look.end, DropBlockCutAtTheEnd(t, bare, look.end, known, rc), rc);
    ResetCountsAndDate(t, rc);
    // 7. The access taken by the open.
    t.cursorNumber = 0;
    t.accessLevel = storage::kLevelWrite;
    t.accessKind = storage::kAccessHeld;
    t.accessHolder = ctx.code;
    bool checked = false;
    if (!RepairChain(t, known, look.blocks, reorganise, packAsked, repair, checked, rc)) {
        FileSub_Schliesse(t, rc);
        return storage::kInit2Failed;
    }
    // The chain check rewrites blocks: the walk then reads the image again.
    return BuildRecordNumbers(t, look.blocks, repair, swept && !checked ? &swept->blocks : nullptr, rc);
}

namespace {

// The look of the reads again: one of their own, so that a read again between
// the two halves of an open leaves that open's look alone.
ChainSweep& SweepAgain()
{
    static ChainSweep sweep;
    return sweep;
}

// The file into the image as the open reads it, the chain looked over as it
// comes in; the known sizes take the file's size. False when it cannot be read.
bool ReadWithLook(BDatei& t, ChainSweep& sweep, uint32_t& known, const CallCodeRec& rc)
{
    uint64_t size = 0;
    if (!platform::GetFileSize(t.file.handle, &size) || size > storage::kMaxDataFileSize ||
        !storage::GrowImage(t.file, uint32_t(size) + t.file.growthReserve, rc))
        return false;
    known = uint32_t(size);
    sweep.Start(t, known);
    bool read;
    if (Setting().on) {
        read = FileSub_LeseDateiImage(
            t.file, known, Setting().piece, [&sweep](uint32_t done) { sweep.Filled(done); }, rc);
    } else {
        read = FileSub_LeseDateiImage(t.file, known, rc);
        if (read)
            sweep.Filled(known);
    }
    if (!read)
        return false;
    for (int32_t& k : t.file.knownSize)
        k = int32_t(known);
    FileSub_LoescheBereiche(t.file.changedRanges);
    return true;
}

}  // namespace

storage::ReadAgain storage::ReadDataFileAgain(BDatei& t, bool mayMend, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_ReadAgain);
    storage::TableImagesUse images(t, rc);
    ChainSweep& sweep = SweepAgain();
    struct Release {
        ChainSweep& s;
        ~Release() { s.Forget(); }
    } release{sweep};
    uint32_t known = 0;
    if (!ReadWithLook(t, sweep, known, rc))
        return storage::ReadAgain::kFailed;
    std::memcpy(t.kopf.bytes, t.file.imageData, DTAKopf::kSize);
    const uint32_t counter = uint32_t(t.kopf.ChangeCount());
    storage::EnsureBATCapacity(t, t.m_BATAnzNew + 64, rc);
    storage::ResetBATCounts(t);
    t.letzterSatz = 0;
    t.changeCountAtFlush = counter;
    t.changeCount2AtAccessEnd = uint32_t(t.kopf.ChangeCount2());
    // Sound: every block passed the open's look, the chain ends at the file's
    // end, the header claims no more than the file holds, and no record lies in
    // two blocks (a move cut short between its new block and the old one's free).
    const bool chainSound =
        sweep.sound && sweep.complete && sweep.off == std::max(known, kFirst) && t.kopf.FileSize() <= known;
    if (chainSound &&
        CheckBATElemente(t, kFirst, known, false, false, rc, &sweep.blocks) != storage::kCheckBATDuplicates)
        return storage::ReadAgain::kSound;
    if (!mayMend)
        return storage::ReadAgain::kNeedsRange;

    // The open's second half over the image: the look told, the end cut, the
    // chain checked, the record-number table built with its repairs. Other
    // processes learn of the mends from the counter raised before the first.
    storage::ArmCountRaise(t);
    struct KeepSilent {
        uint8_t before = storage::BlockFiles().silent;
        ~KeepSilent() { storage::BlockFiles().silent = before; }
    } keepSilent;
    const std::string bare = storage::PoolText(t.bareName);
    bool reorganise = false;
    const ChainLook look = LookOverChain(t, bare, known, false, nullptr, reorganise, rc);
    known = CutUncoveredEnd(t, look.end, DropBlockCutAtTheEnd(t, bare, look.end, known, rc), rc);
    storage::ResetBATCounts(t);
    if (reorganise && known > kFirst) {
        storage::EnsureBATCapacity(t, look.blocks + 50, rc);
        if (!FileSub_PruefeKette(t, false, rc))
            return storage::ReadAgain::kFailed;
    }
    BuildRecordNumbers(t, look.blocks, true, nullptr, rc);
    // The access's end flushes what the mends wrote.
    t.changeCountAtFlush = counter;
    return storage::ReadAgain::kMended;
}

void FileSub_Schliesse(BDatei& t, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_Schliesse);
    if (t.multiUser) {
        FileSub_FreigabeAlleSaetze(t, rc);
        t.accessKind = storage::kAccessNone;
        FileSub_ZugriffEnde(t, rc);
    }
    CloseHandle(t);
    t.imagesFlushable = 0;
    if (Sweep().table == &t)
        Sweep().Forget();
    storage::FreeImage(t.file, rc);
    storage::FreeBAT(t, rc);
}
