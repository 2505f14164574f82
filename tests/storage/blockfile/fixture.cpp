/*
 * Test support for the block-file layer: error texts are registered as "#n[%1|%2|%3|%4|%5]", so
 * ErrorText and ErrorPrefix can predict a box's text. DataFile opens a host file into a BDatei,
 * reading the whole file into an image with room to grow, and writes, reads and deletes records
 * through the storage calls, keeping its state in t between Open and Close. CheckBlockFile walks
 * the image's blocks forward and backward, checks them against the record-number table and, on
 * request, against the disk. The fixture starts and ends an engine session over a fixed memory
 * arena, and three generators make repeatable record contents.
 */
#include "storage/blockfile/fixture.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#include "base/language/language.h"
#include "base/memory/memmanager_fixture.h"
#include "base/memory/stringpool.h"
#include "base/messages/errortext.h"
#include "base/startup/globals.h"
#include "base/startup/startup.h"
#include "platform/files/file.h"
#include "platform/settings.h"
#include "storage/blockfile/allocation.h"
#include "storage/blockfile/bat.h"
#include "storage/blockfile/blockio.h"
#include "storage/blockfile/errors.h"
#include "storage/blockfile/fileimage.h"
#include "storage/blockfile/packing.h"
#include "storage/blockfile/state.h"
#include "support/bitcrc.h"
#include "support/engine_session.h"
#include "support/random_bytes.h"

namespace bftest {

namespace {

// Every error number the block-file layer shows.
constexpr int kErrorNumbers[] = {102, 103, 104, 105, 106, 108, 109, 111, 112, 113, 114, 121, 124, 127, 148,
                                 149, 181, 189, 203, 204, 205, 206, 207, 265, 266, 267, 278, 279, 280, 281,
                                 282, 286, 287, 288, 292, 294, 295, 297, 534, 546, 547, 591, 592, 593};

// Registers every number as its prefix plus five '|'-separated placeholders and ']', for example
// 204 as "#204[%1|%2|%3|%4|%5]".
void InstallErrorTexts()
{
    for (int n : kErrorNumbers)
        base::LanguagePool_AddText(n, (ErrorPrefix(n) + "%1|%2|%3|%4|%5]").c_str());
}

}  // namespace

// Joins the inserts with '|' and pads to five fields, so ErrorText(203, {"150", "100", "X"}) is
// "#203[150|100|X||]", matching a text from InstallErrorTexts.
std::string ErrorText(int n, std::initializer_list<std::string> inserts)
{
    std::string s = ErrorPrefix(n);
    int k = 0;
    for (const std::string& i : inserts) {
        if (k++)
            s += "|";
        s += i;
    }
    for (; k < 5; ++k)
        s += "|";
    return s + "]";
}

std::string ErrorPrefix(int n) { return std::string("#").append(std::to_string(n)).append("["); }

// ---- DataFile --------------------------------------------------------------------------

DataFile::~DataFile() { Close(); }

// Writes a fresh header through a FilePart holding only the new handle, closes that handle, then
// opens the file the usual way; the fixed date and time make the header bytes the same on every
// run.
bool DataFile::Create(const std::string& hostPath, uint32_t growthReserve)
{
    const platform::FileHandle h =
        platform::CreateFile(hostPath, platform::kFileRead | platform::kFileWrite, platform::kShareNone,
                             platform::kCreateAlways, storage::DataFileOpenFlags());
    if (h == platform::kInvalidFileHandle)
        return false;
    storage::FilePart probe;
    probe.handle = h;
    t->kopf = DTAKopf::Fresh(PackedDate(1, 2, 2025), PackedTime(3, 4, 5));
    FileSub_ZaehleAenderung(*t);
    const bool ok = FileSub_SchreibeNeuenKopf(probe, t->kopf, Ctx());
    platform::CloseFile(h);
    // Opened only when the header write succeeded.
    return ok && Open(hostPath, growthReserve);
}

bool DataFile::Open(const std::string& hostPath, uint32_t growthReserve)
{
    // Kept for Reopen and HostPath.
    path_ = hostPath;
    BDatei& b = *t;
    b.file.fileName = DBI_StringBufferAdd(hostPath.c_str(), Ctx());
    b.bareName = DBI_StringBufferAdd(std::filesystem::path(hostPath).stem().string().c_str(), Ctx());
    b.file.growthReserve = growthReserve;
    if (!FileSub_OeffneDatei(b, Ctx()))
        return false;
    uint64_t size = 0;
    platform::GetFileSize(b.file.handle, &size);
    // Every client slot starts with the file size as its known size.
    for (int32_t& k : b.file.knownSize)
        k = int32_t(size);
    // The image is allocated at file size plus reserve before the whole file is read into it.
    if (!storage::GrowImage(b.file, uint32_t(size) + growthReserve, Ctx()) ||
        !FileSub_LeseDateiImage(b.file, uint32_t(size), Ctx()))
        return false;
    FileSub_GetSpezialDB(b.file, b.kopf.bytes, 0, DTAKopf::kSize, Ctx());
    // Room for one entry per 32 bytes plus 50, for example 81 entries for a 1000-byte file.
    storage::EnsureBATCapacity(b, uint32_t(size / 32) + 50, Ctx());
    storage::ResetBATCounts(b);
    b.letzterSatz = 0;
    CheckBATElemente(b, DTAKopf::kErsterSatz, uint32_t(size), false, false, Ctx());
    b.accessLevel = storage::kLevelWrite;
    return true;
}

// Frees the handle, image and table, then gives t a new empty BDatei, so the same DataFile can be
// opened again.
void DataFile::Close()
{
    if (!t)
        return;
    if (t->file.handle != platform::kInvalidFileHandle)
        platform::CloseFile(t->file.handle);
    storage::FreeImage(t->file, Ctx());
    storage::FreeBAT(*t, Ctx());
    t = std::make_unique<BDatei>();
}

bool DataFile::Reopen()
{
    const std::string p = path_;
    // Path and reserve are copied first, as the reserve lives in t, which Close replaces.
    const uint32_t reserve = t->file.growthReserve;
    Close();
    return Open(p, reserve);
}

// Returns 1 on success, 512 when the position cannot be found or the record not packed, and a
// distinct code for each later failing step; n receives the record number the record is stored
// under.
int DataFile::Write(uint32_t& n, const std::vector<uint8_t>& data)
{
    const CallCodeRec ctx = Ctx();
    BDatei& b = *t;
    uint32_t offset = 0, store = 0;
    bool isNew = false, within = false;
    if (!SucheDatensatzPosition(b, n, offset, store, isNew, within, ctx))
        return 512;
    storage::PackingBuffers buffers(ctx);
    storage::PackedForm pf;
    if (!buffers.Valid() || storage::PackRecord(buffers, data.data(), uint32_t(data.size()), pf,
                                                storage::PoolText(b.bareName).c_str(), ctx) != storage::PackStatus::kOk)
        return 512;
    // A buffer of the block's full length: the header, the stored bytes, and zeros in the slack.
    auto assemble = [&](const Block& h) {
        std::vector<uint8_t> whole(h.Kette(), 0);
        std::memcpy(whole.data(), h.bytes, Block::kSize);
        std::memcpy(whole.data() + Block::kSize, buffers.StoredData(), pf.storedLength);
        return whole;
    };
    if (!isNew) {
        Block old;
        if (!FileSub_GetBlock(b, old, offset, ctx))
            return 512;
        const uint32_t w = old.Kette();
        // The block reaches the known size, so it can grow in place; computed in 64 bits to avoid
        // wrapping.
        const bool last = uint64_t(offset) + w >= Known();
        if (last || w - Block::kSize >= pf.storedLength) {
            Block h = old;
            h.SetKennZFlag(pf.flags);
            // A last block keeps its length or grows to the stored bytes plus 16, for example
            // length 48 with 50 stored bytes becomes 66; any other block keeps its length.
            h.Build(last ? std::max(w, pf.storedLength + 16) : w, old.KettZ(), pf.storedLength, store, pf.laengeByte,
                    pf.kennZ);
            const std::vector<uint8_t> whole = assemble(h);
            if (!FileSub_PutDB(b.file, whole.data(), offset, uint32_t(whole.size()), ctx))
                return 518;
            n = store;
            FileSub_ZaehleAenderung(b);
            return FileSub_SchreibeKopf(b, false, ctx) ? 1 : 556;
        }
    }
    // A new place; a record that moves is written there before its old block is freed.
    storage::AllocationUndo undo(b);
    uint32_t place = 0;
    Block h;
    if (!FileSub_NeuerPlatz(b, place, pf.storedLength, uint32_t(data.size()), pf.kennZ, pf.flags, store, h, &undo, ctx))
        return 519;
    const std::vector<uint8_t> whole = assemble(h);
    // Recorded before the write, so a rollback can restore these bytes.
    undo.RememberBytes(place, uint32_t(whole.size()), ctx);
    if (!FileSub_PutDB(b.file, whole.data(), place, uint32_t(whole.size()), ctx)) {
        undo.Rollback(ctx);
        return 554;
    }
    undo.RememberEntry(store);
    if (!FileSub_PutBATElement(b, store, BATElement::Used(place), ctx)) {
        undo.Rollback(ctx);
        return 555;
    }
    // Keeps letzterSatz at the highest block offset, which CheckBlockFile requires.
    if (place > b.letzterSatz)
        b.letzterSatz = place;
    if (!isNew && !FileUnit_Loesche(b, offset, true, store, ctx)) {
        undo.Rollback(ctx);
        return 517;
    }
    n = store;
    FileSub_ZaehleAenderung(b);
    return FileSub_SchreibeKopf(b, false, ctx) ? 1 : 556;
}

bool DataFile::Read(uint32_t n, std::vector<uint8_t>& out)
{
    const CallCodeRec ctx = Ctx();
    BDatei& b = *t;
    uint32_t offset = 0, store = 0;
    bool isNew = false, within = false;
    // Fails also when the number is not yet used or the lookup names another number.
    if (!SucheDatensatzPosition(b, n, offset, store, isNew, within, ctx) || isNew || store != n)
        return false;
    const Block* p = FileSub_GetBlockZeiger(b, offset, ctx);
    if (!p)
        return false;
    const Block h = *p;
    // A block whose stored bytes would overrun its length, or a free block, holds no record.
    if (h.NrByt() + Block::kSize > h.Kette() || h.IsFree())
        return false;
    const std::vector<uint8_t> stored(b.file.imageData + offset + Block::kSize,
                                      b.file.imageData + offset + Block::kSize + h.NrByt());
    if (!h.KennZEquals(storage::StoredKennZ(stored.data(), uint32_t(stored.size()))))
        return false;
    // Static, so it is allocated once and reused by every call.
    static std::vector<uint8_t> buffer(1'800'000);  // as large as any record
    uint32_t length = 0;
    if (storage::UnpackRecord(h.KennZFlag(), stored.data(), uint32_t(stored.size()), buffer.data(),
                              uint32_t(buffer.size()), length) != storage::UnpackStatus::kOk)
        return false;
    out.assign(buffer.begin(), buffer.begin() + length);
    // Compares only the low 8 bits of the unpacked length.
    return h.LaengeByteEquals(uint8_t(length));
}

bool DataFile::Delete(uint32_t n)
{
    const CallCodeRec ctx = Ctx();
    BDatei& b = *t;
    uint32_t offset = 0, store = 0;
    bool isNew = false, within = false;
    if (!SucheDatensatzPosition(b, n, offset, store, isNew, within, ctx) || isNew)
        return false;
    if (!FileUnit_Loesche(b, offset, false, n, ctx))
        return false;
    FileSub_ZaehleAenderung(b);
    FileSub_SchreibeKopf(b, false, ctx);
    return true;
}

// ---- The invariant checker ------------------------------------------------------------

bool OnlyUnlistedRoom(const std::string& problem)
{
    // rfind with position 0 tests whether the problem starts with the prefix.
    return problem.empty() || problem.rfind("free block not listed", 0) == 0 ||
           problem.rfind("free block with packing fields", 0) == 0;
}

// Returns an empty string when all checks pass, otherwise the first problem found, usually with
// the offset of the block where it was found.
std::string CheckBlockFile(DataFile& f, bool checkDisk, bool freeZeroed)
{
    BDatei& b = *f.t;
    const uint32_t K = f.Known();
    const uint8_t* img = b.file.imageData;
    auto at = [](const char* what, uint32_t off) { return std::string(what) + " at " + std::to_string(off); };
    if (K < DTAKopf::kErsterSatz)
        return "known size below the header";
    if (!img || b.file.imageSize < K)
        return "image smaller than the known size";

    // Forward walk.
    std::vector<uint32_t> blocks;
    uint32_t a = DTAKopf::kErsterSatz;
    while (a < K) {
        Block h;
        if (uint64_t(a) + 16 > K)
            return at("header passes the end", a);
        std::memcpy(h.bytes, img + a, 16);
        if (!h.IsValid(a, K))
            return at("invalid header", a);
        if (h.IsLZW())
            return at("LZW block", a);
        // A free block may carry only the free flag, with all packing fields zero.
        if (h.IsFree() && (h.KennZ() != 0 || h.LaengeByte() != 0 || (h.KennZFlag() & ~Block::kFlagFree) != 0))
            return at("free block with packing fields", a);
        if (!h.IsFree()) {
            if (storage::StoredKennZ(img + a + 16, h.NrByt()) != h.KennZ())
                return at("KennZ does not match the stored bytes", a);
        } else if (freeZeroed) {
            for (uint32_t i = a + 16; i < a + h.Kette(); ++i)
                if (img[i] != 0)
                    return at("free block not zero-filled", a);
        }
        // Only the first block has a back link of 0.
        if ((a == DTAKopf::kErsterSatz) != (h.KettZ() == 0))
            return at("back link of the first block", a);
        if (!blocks.empty() && h.KettZ() != a - blocks.back())
            return at("back link differs from the previous block's length", a);
        blocks.push_back(a);
        a += h.Kette();
    }
    // The chain must end exactly at the known size.
    if (a != K)
        return "the last block does not end at the known size";

    // Backward walk.
    std::vector<uint32_t> back;
    if (!blocks.empty()) {
        uint32_t c = blocks.back();
        for (;;) {
            back.push_back(c);
            Block h;
            std::memcpy(h.bytes, img + c, 16);
            if (h.KettZ() == 0)
                break;
            // A back link reaching before the first record, or more steps than blocks, stops the
            // walk instead of looping.
            if (h.KettZ() > c - DTAKopf::kErsterSatz || back.size() > blocks.size())
                return at("backward walk leaves the file", c);
            c -= h.KettZ();
        }
        std::reverse(back.begin(), back.end());
    }
    if (back != blocks)
        return "forward and backward walks disagree";
    if (b.letzterSatz != (blocks.empty() ? 0u : blocks.back()))
        return "LetzterSatz is " + std::to_string(b.letzterSatz);

    // The record-number table against the blocks.
    const uint32_t count = b.m_BATAnzNew;
    if (count > b.batCapacity)
        return "count beyond the capacity";
    for (uint32_t off : blocks) {
        Block h;
        std::memcpy(h.bytes, img + off, 16);
        const uint32_t n = h.TextNr();
        // Block numbers are 1-based indexes into the table.
        if (n == 0 || n > count)
            return at("block's number outside the table", off);
        const BATElement e = b.bat[n - 1];
        if (h.IsFree() ? e != BATElement::Freed(off) : e != BATElement::Used(off))
            return at(h.IsFree() ? "free block not listed" : "used block not the entry of its number", off);
    }
    uint32_t empty = 0, freed = 0, used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const BATElement e = b.bat[i];
        if (e.IsEmpty()) {
            ++empty;
            if (i < b.m_BATFreiMin || i > b.m_BATFreiMax)
                return "empty entry outside its bounds: " + std::to_string(i);
            continue;
        }
        // blocks holds ascending offsets from the forward walk, so it can be binary-searched.
        if (!std::binary_search(blocks.begin(), blocks.end(), e.Offset()))
            return "entry " + std::to_string(i + 1) + " points at no block";
        Block h;
        std::memcpy(h.bytes, img + e.Offset(), 16);
        if (h.TextNr() != i + 1 || h.IsFree() != e.IsFreed())
            return "entry " + std::to_string(i + 1) + " points at another block";
        if (e.IsFreed()) {
            ++freed;
            if (i < b.m_BATFreedMin || i > b.m_BATFreedMax)
                return "freed entry outside its bounds: " + std::to_string(i);
        } else {
            ++used;
        }
    }
    if (empty != b.m_BATFreiNew)
        return "empty count " + std::to_string(b.m_BATFreiNew) + ", found " + std::to_string(empty);
    if (freed != b.m_BATFreedNew)
        return "freed count " + std::to_string(b.m_BATFreedNew) + ", found " + std::to_string(freed);
    if (count > 0 && b.bat[count - 1].IsEmpty())
        return "the last entry is empty";
    // Together with the checks above, every block has exactly one entry.
    if (used + freed != blocks.size())
        return "blocks without an entry";

    if (checkDisk) {
        const std::string disk = kvtest::ReadFile(f.HostPath());
        if (disk.size() != K)
            return "file size " + std::to_string(disk.size()) + ", known size " + std::to_string(K);
        // The header on disk is the last one written; every block header and the
        // stored bytes of every used block must match the image (the slack and the
        // inside of free blocks carry no data).
        for (uint32_t off : blocks) {
            Block h;
            std::memcpy(h.bytes, img + off, 16);
            // Only headers and the stored bytes of used blocks are compared.
            const uint32_t n = 16 + (h.IsFree() ? 0 : h.NrByt());
            if (std::memcmp(disk.data() + off, img + off, n) != 0)
                return at("file and image differ", off);
        }
    }
    return {};
}

// ---- The test fixture -----------------------------------------------------------------

BlockFileTest::BlockFileTest() : mm_(memtest::FixedArena(96u << 20))
{
    // Pages go to the test's own folder.
    mm_->SetPageFileFolder((dir_.str() + "/").c_str());
    kvtest::StartEngineSession();
    base::ResetInternalErrorCount();
    InstallErrorTexts();
}

BlockFileTest::~BlockFileTest()
{
    kvtest::EndEngineSession();
    base::LanguagePool_Reset();
    base::ResetInternalErrorCount();
    // Run after the session has ended, so anything left allocated shows up as a broken invariant.
    EXPECT_EQ(memtest::CheckInvariants(mm_.get()), "");
}

// ---- Contents --------------------------------------------------------------------------

std::vector<uint8_t> ZeroRich(uint32_t length, uint32_t variant)
{
    std::mt19937 rng(variant);
    std::vector<uint8_t> v(length, 0);
    static const char kWords[] = "Stellplatz 12 Strom Wasser Vorzelt Gast Rechnung ";
    // A fixed-layout record: a few filled fields, the rest left at zero.
    for (uint32_t pos = 0; pos < length;) {
        // Fields of 8 to 47 bytes; one in three gets its first half filled with text, the rest
        // stays zero.
        const uint32_t field = 8 + rng() % 40;
        if (rng() % 3 == 0)
            for (uint32_t i = 0; i < field / 2 && pos + i < length; ++i)
                v[pos + i] = uint8_t(kWords[(variant + pos + i) % (sizeof kWords - 1)]);
        pos += field;
    }
    return v;
}

std::vector<uint8_t> Text(uint32_t length, uint32_t variant)
{
    static const char* kWords[] = {"Campingplatz ", "Stellplatz ", "Wohnwagen ", "Reisemobil ", "Vorzelt ",
                                   "Saison ",       "Rechnung ",   "Gast ",      "Nacht ",      "Strom "};
    std::mt19937 rng(variant);
    std::vector<uint8_t> v;
    // Whole words are appended until the length is reached, then the last word is cut.
    while (v.size() < length) {
        const char* w = kWords[rng() % 10];
        v.insert(v.end(), w, w + std::strlen(w));
    }
    v.resize(length);
    return v;
}

std::vector<uint8_t> Random(uint32_t length, uint32_t variant) { return kvtest::RandomBytes(length, variant); }

}  // namespace bftest
