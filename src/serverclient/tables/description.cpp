/*
 * Converts between a table-list record and the tagged byte description. Classify turns a tag byte
 * into what it stands for, with its kind and range count, and EntryLength gives that entry's byte
 * length. Parser walks the entries from offset 40: it checks that each whole entry lies before the
 * end offset before Take copies it into the record. Every parse failure goes through Reject, which
 * sets Verbindungsstatus and shows the error box. For building, Writer appends with a capacity
 * check, WriteEntry encodes one table or index entry, and Server_BaueBereichsKopf writes the whole
 * description and then stamps the length fields.
 */
#include "serverclient/tables/description.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/callcode/callcode.h"
#include "base/messages/message.h"
#include "base/strings/subst.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/channel/serverpacket.h"
#include "serverclient/tables/accessrecord.h"
#include "serverclient/tables/callcodes_servertables.h"

namespace {

using storage::EntryFields;
using storage::InUseInfo;
using storage::kIndexFields;
using storage::kTableFields;
using storage::TableList;

// ---- Tags -----------------------------------------------------------------------------

constexpr uint8_t kTagChanged = 0;
constexpr uint8_t kTagLocks = 2;
constexpr uint8_t kTagInUse = 3;
// The low three bits of tags 16..23 and 32..39 are the entry's kind.
constexpr uint8_t kTagTable = 16;         // + kind (0 .. 7)
constexpr uint8_t kTagIndex = 32;         // + kind (0 .. 7)
// Range tags start one above these bases: 48 is a table with 1 range and 143 a table with 96. Tags
// 47 and 143 themselves are therefore not index-range tags.
constexpr uint8_t kTagTableRanges = 47;   // + range count (1 .. 96), kind 2
constexpr uint8_t kTagIndexRanges = 143;  // + range count (1 .. 96), kind 2
constexpr uint32_t kKindWithRanges = 2;
constexpr uint32_t kExtraBytes = 4;  // of kinds 4 and 6
// Table numbers of the description lie below this.
using serverclient::kTableLimit;

// The 4 extra bytes of kinds 4 and 6 are kept at the start of the entry's ranges area.
bool HasExtraBytes(uint32_t kind) { return kind == 4 || kind == 6; }

enum class What { kTable, kIndex, kLocks, kInUse, kChanged, kInvalid };

struct Tag {
    What what = What::kInvalid;
    uint32_t kind = 0;
    uint32_t ranges = 0;
};

// The four entry ranges 16..23, 48..143, 32..39 and 144..239 do not overlap, so the order of the
// tests does not matter. Tags 1, 4..15, 24..31, 40..47 and 240..255 fall through to kInvalid.
Tag Classify(uint8_t tag)
{
    if (tag >= kTagTable && tag <= kTagTable + 7)
        return {What::kTable, uint32_t(tag - kTagTable), 0};
    if (tag > kTagTableRanges && tag <= kTagTableRanges + storage::TableList::kMaxRanges)
        return {What::kTable, kKindWithRanges, uint32_t(tag - kTagTableRanges)};
    if (tag >= kTagIndex && tag <= kTagIndex + 7)
        return {What::kIndex, uint32_t(tag - kTagIndex), 0};
    if (tag > kTagIndexRanges && tag <= kTagIndexRanges + storage::TableList::kMaxRanges)
        return {What::kIndex, kKindWithRanges, uint32_t(tag - kTagIndexRanges)};
    if (tag == kTagLocks)
        return {What::kLocks};
    if (tag == kTagInUse)
        return {What::kInUse};
    if (tag == kTagChanged)
        return {What::kChanged};
    return {};
}

// The length of an entry of a table (or index) with its information.
uint64_t EntryLength(const Tag& t, uint32_t head, uint32_t infoSize)
{
    // Worked lengths for a table (head 3, information 20): kind 0 gives 3, kind 4 gives 3+20+4 =
    // 27, and kind 2 with 3 ranges gives 3+20+3*8 = 47. The 64-bit sum keeps the caller's bound
    // check free of wrap-around.
    if (t.kind == 0)
        return head;
    return uint64_t(head) + infoSize + (HasExtraBytes(t.kind) ? kExtraBytes : 0) +
           uint64_t(t.ranges) * storage::TableList::kRangeSize;
}

// Fills a cleared table or index entry from the description bytes behind its
// tag (and table number).
void FillEntry(uint8_t* e, const storage::EntryFields& f, const Tag& t, const uint8_t* src)
{
    // Clearing up to the end of the range-count field leaves a kind-0 entry with zero information,
    // ranges and count.
    std::memset(e, 0, f.rangeCount.End());
    storage::EntryFields::SetKind(e, t.kind);
    if (t.kind == 0)
        return;
    std::memcpy(storage::EntryFields::Info(e), src, f.info.length);
    src += f.info.length;
    if (HasExtraBytes(t.kind))
        std::memcpy(f.Ranges(e), src, kExtraBytes);
    if (t.ranges) {
        std::memcpy(f.Ranges(e), src, t.ranges * storage::TableList::kRangeSize);
        f.SetRangeCount(e, uint8_t(t.ranges));
    }
}

std::string Number(uint64_t v) { return std::to_string(v); }

// The "invalid data" end of a parse: status, message, false.
bool Reject(int p0, const std::string& p1, uint64_t p2, uint32_t end, const uint8_t* answer, uint8_t status)
{
    // Selected by p0 (1..3). P1 and P2 are the caller's values, P3 is the end offset, and P4..P6
    // are SizeInhalt, Befehl and Code from the packet header.
    static const char* const kTexts[] = {
        "Korvandi: Bei der Datenübertragung vom Korvandi-Datenbankserver-Programm wurden ungültige Daten empfangen "
        "(bitte notieren). P0=1 P1=%1 P2=%2 P3=%3 P4=%4 P5=%5 P6=%6",
        "Korvandi: Bei der Datenübertragung vom Korvandi-Datenbankserver-Programm wurden ungültige Daten empfangen "
        "(bitte notieren). P0=2 P1= %1 P2= %2 P3= %3 P4= %4 P5= %5 P6= %6",
        "Korvandi: Bei der Datenübertragung vom Korvandi-Datenbankserver-Programm wurden ungültige Daten empfangen "
        "(bitte notieren). P0=3 P1=%1 P2=%2 P3=%3 P4=%4 P5=%5 P6=%6",
    };
    const ServerPaketKopf& k = ServerPaketKopf::At(answer);
    // The status is set before the box is shown.
    serverclient::ServerClient().Verbindungsstatus = status;
    const std::string p2s = Number(p2), p3 = Number(end), p4 = Number(k.SizeInhalt()), p5 = Number(k.Befehl()),
                      p6 = Number(k.Code());
    const std::string text = base::SubstituteArgs(kTexts[p0 - 1], {p1, p2s, p3, p4, p5, p6});
    ShowErrorBoxPlain(text.c_str(),
                      CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(serverclient::kCC_DescriptionInvalid)));
    return false;
}

class Parser {
public:
    Parser(const uint8_t* p, uint32_t end, storage::TableList& record, storage::InUseInfo& inUse)
        : p_(p), end_(end), record_(record), inUse_(inUse)
    {
    }

    bool Run()
    {
        // lastTag keeps the previous entry's tag so that the final length mismatch can name it.
        uint32_t at = serverclient::kDescriptionStart;
        uint8_t lastTag = 0;
        while (at < end_) {
            const uint8_t tag = p_[at];
            const Tag t = Classify(tag);
            if (t.what == What::kInvalid)
                return Invalid(tag, at);
            uint64_t length = 0;
            switch (t.what) {
                case What::kTable:
                    length = EntryLength(t, 3, storage::TableList::kTableInfoSize);
                    break;
                case What::kIndex:
                    length = EntryLength(t, 1, storage::TableList::kIndexInfoSize);
                    break;
                case What::kInUse:
                    length = 1 + storage::InUseInfo::kSize;
                    break;
                case What::kLocks:
                case What::kChanged:
                    // The count byte must lie within the description.
                    if (at + 1 >= end_)
                        return Short(tag, uint64_t(at) + 2);
                    length =
                        2 + uint64_t(p_[at + 1]) * (t.what == What::kLocks ? storage::TableList::kLockEntrySize : 2);
                    break;
                case What::kInvalid:
                    break;
            }
            // Take runs only after this check, so it never reads past the end offset.
            if (at + length > end_)
                return Short(tag, at + length);
            if (!Take(t, p_ + at))
                return Invalid(tag, at);
            lastTag = tag;
            at += uint32_t(length);
        }
        // Inside the loop `at` cannot pass end_. A mismatch here therefore means an end offset
        // below 40, where the loop never ran.
        if (at != end_)
            return Short(lastTag, at);
        return true;
    }

private:
    // The tag is reported with its kind bits cleared (status 2). Short reports the offset reached
    // (status 0).
    bool Invalid(uint8_t tag, uint32_t at) { return Reject(2, Number(tag & 0xF8u), at, end_, p_, 2); }
    bool Short(uint8_t tag, uint64_t reached) { return Reject(3, Number(tag), reached, end_, p_, 0); }

    // Copies one entry of known length into the record; false when the record
    // cannot take it.
    bool Take(const Tag& t, const uint8_t* e)
    {
        // Tables are appended after any tables already in the record. Only
        // Server_LeseEmpfangsDaten clears the record first.
        const uint32_t tables = record_.TableCount();
        switch (t.what) {
            case What::kTable: {
                const uint16_t number = platform::LoadLE16(e + 1);
                if (tables >= storage::TableList::kMaxTables || number >= kTableLimit)
                    return false;
                // The new table starts with no indexes and an empty lock list, so entries left
                // over from earlier use of that slot do not carry over.
                record_.SetTableCount(uint8_t(tables + 1));
                record_.SetTableNumber(tables, number);
                record_.SetIndexCount(tables, 0);
                std::memset(record_.LockEntry(tables, 0), 0,
                            storage::TableList::kMaxLocks * storage::TableList::kLockEntrySize);
                FillEntry(record_.TableEntry(tables), storage::kTableFields, t, e + 3);
                return true;
            }
            case What::kIndex: {
                // Index entries and lock lists go to the most recently opened table.
                if (tables == 0)
                    return false;
                const uint32_t n = record_.IndexCount(tables - 1);
                if (n >= storage::TableList::kMaxIndexes)
                    return false;
                FillEntry(record_.IndexEntry(tables - 1, n), storage::kIndexFields, t, e + 1);
                record_.SetIndexCount(tables - 1, uint8_t(n + 1));
                return true;
            }
            case What::kLocks: {
                const uint32_t n = e[1];
                if (tables == 0 || n > storage::TableList::kMaxLocks)
                    return false;
                uint8_t* list = record_.LockEntry(tables - 1, 0);
                // The whole lock list is replaced, so a second lock tag for the same table
                // overrides the first.
                std::memset(list, 0, storage::TableList::kMaxLocks * storage::TableList::kLockEntrySize);
                std::memcpy(list, e + 2, n * storage::TableList::kLockEntrySize);
                return true;
            }
            case What::kInUse:
                // A later in-use tag overwrites an earlier one.
                std::memcpy(inUse_.bytes, e + 1, storage::InUseInfo::kSize);
                return true;
            case What::kChanged: {
                const uint32_t n = e[1];
                if (n > storage::TableList::kMaxChanged)
                    return false;
                // Every slot is written and those past n are zeroed. This keeps the list ending at
                // its first 0, which is where the builder stops counting.
                for (uint32_t i = 0; i < storage::TableList::kMaxChanged; ++i)
                    record_.SetChangedTable(i, i < n ? platform::LoadLE16(e + 2 + 2 * i) : 0);
                return true;
            }
            case What::kInvalid:
                break;
        }
        return false;
    }

    const uint8_t* p_;
    uint32_t end_;
    storage::TableList& record_;
    storage::InUseInfo& inUse_;
};

// Appends to the destination while it has room.
class Writer {
public:
    Writer(uint8_t* d, uint32_t capacity, uint32_t at) : d_(d), cap_(capacity), at_(at) {}

    void Byte(uint8_t v) { Bytes(&v, 1); }
    void Word(uint16_t v)
    {
        uint8_t b[2];
        platform::StoreLE16(b, v);
        Bytes(b, 2);
    }
    void Bytes(const uint8_t* src, uint32_t n)
    {
        // Comparing n with `cap_ - at_` avoids overflow in `at_ + n`; `at_` never exceeds `cap_`
        // because the start is checked against the capacity. After the first failure every later
        // write is dropped, so callers check ok() once at the end.
        if (!ok_ || n > cap_ - at_) {
            ok_ = false;
            return;
        }
        std::memcpy(d_ + at_, src, n);
        at_ += n;
    }
    bool ok() const { return ok_; }
    uint32_t at() const { return at_; }

private:
    uint8_t* d_;
    uint32_t cap_;
    uint32_t at_;
    bool ok_ = true;
};

// One table or index entry by its kind; false for a kind or range count out
// of bounds.
bool WriteEntry(Writer& w, const uint8_t* e, const storage::EntryFields& f, uint8_t tagBase, uint8_t tagRanges,
                const uint16_t* number)
{
    const uint32_t kind = storage::EntryFields::Kind(e);
    const uint32_t ranges = f.RangeCount(e);
    if (kind > storage::TableList::kMaxKind || ranges > storage::TableList::kMaxRanges)
        return false;
    // Kind 2 without ranges is written under the plain tag 18 (or 34 for an index) with its
    // information only. Kind 2 with 5 ranges becomes tag 52 for a table: 3+20+40 bytes.
    const bool withRanges = kind == kKindWithRanges && ranges > 0;
    w.Byte(uint8_t(withRanges ? tagRanges + ranges : tagBase + kind));
    if (number)
        w.Word(*number);
    if (kind == 0)
        return true;
    w.Bytes(storage::EntryFields::Info(e), f.info.length);
    if (withRanges)
        w.Bytes(f.Ranges(e), ranges * storage::TableList::kRangeSize);
    else if (HasExtraBytes(kind))
        w.Bytes(f.Ranges(e), kExtraBytes);
    return true;
}

}  // namespace

bool Server_BaueBereichsKopf(const uint8_t* start, const storage::TableList& record, uint8_t* dest, uint32_t capacity)
{
    using serverclient::kDescriptionStart;
    // The capacity test guarantees the 40 header bytes fit and that the Writer starts within its
    // capacity.
    if (capacity < kDescriptionStart || record.TableCount() > storage::TableList::kMaxTables)
        return false;
    std::memcpy(dest, start, kDescriptionStart);
    Writer w(dest, capacity, kDescriptionStart);
    for (uint32_t t = 0; t < record.TableCount(); ++t) {
        const uint16_t number = record.TableNumber(t);
        if (!WriteEntry(w, record.TableEntry(t), storage::kTableFields, kTagTable, kTagTableRanges, &number))
            return false;
        if (record.IndexCount(t) > storage::TableList::kMaxIndexes)
            return false;
        for (uint32_t i = 0; i < record.IndexCount(t); ++i)
            if (!WriteEntry(w, record.IndexEntry(t, i), storage::kIndexFields, kTagIndex, kTagIndexRanges, nullptr))
                return false;
        uint32_t locks = 0;
        // A lock list ends at the first entry whose first 4 bytes (the record number) are 0.
        while (locks < storage::TableList::kMaxLocks && platform::LoadLE32(record.LockEntry(t, locks)) != 0)
            ++locks;
        if (locks) {
            w.Byte(kTagLocks);
            w.Byte(uint8_t(locks));
            w.Bytes(record.LockEntry(t, 0), locks * storage::TableList::kLockEntrySize);
        }
    }
    uint32_t changed = 0;
    // The changed-table list likewise ends at its first 0.
    while (changed < storage::TableList::kMaxChanged && record.ChangedTable(changed) != 0)
        ++changed;
    if (changed) {
        w.Byte(kTagChanged);
        w.Byte(uint8_t(changed));
        for (uint32_t i = 0; i < changed; ++i)
            w.Word(record.ChangedTable(i));
    }
    // Any overflow or bound break inside the writes shows up only here; the length fields are
    // stamped only on success.
    if (!w.ok())
        return false;
    ServerPaketKopf& k = ServerPaketKopf::At(dest);
    // SizeInhalt, SizeUnkompr and the end offset all get the same total, since nothing follows the
    // description yet.
    k.SetSizeInhalt(w.at());
    k.SetSizeUnkompr(w.at());
    serverclient::kDescriptionEnd.Store(dest, w.at());
    return true;
}

bool Server_PruefeEmpfangsDaten(const uint8_t* answer, uint32_t available, storage::TableList& record,
                                storage::InUseInfo& inUse)
{
    using serverclient::kDescriptionStart;
    // Not even a header: nothing to report from.
    if (available < ServerPaketKopf::kSize)
        return false;
    const ServerPaketKopf& k = ServerPaketKopf::At(answer);
    // The end offset is read only when its field lies within the available bytes; otherwise 0
    // stands in and the test below rejects.
    const uint32_t end = available >= kDescriptionStart ? uint32_t(serverclient::kDescriptionEnd.Load(answer)) : 0;
    // end <= SizeInhalt <= available keeps every read of the parse inside the buffer. An end below
    // 40 passes this test and fails later as P0=3.
    if (available < kDescriptionStart || end > k.SizeInhalt() || k.SizeInhalt() > available)
        return Reject(1, "", kDescriptionStart, end, answer, 2);
    return Parser(answer, end, record, inUse).Run();
}

bool Server_LeseEmpfangsDaten(const uint8_t* answer, uint32_t available, storage::TableList& record,
                              storage::InUseInfo& inUse)
{
    // Clearing the record first makes the first table entry open slot 0.
    record.Clear();
    std::memset(inUse.bytes, 0, sizeof inUse.bytes);
    return Server_PruefeEmpfangsDaten(answer, available, record, inUse);
}
