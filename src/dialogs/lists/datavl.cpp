/*
 * Lists the records of the table current at construction, read through its current index, as
 * columns built from the dictionary's list settings. The constructor binds use objects for the
 * list table and its friend tables. SetupColumns groups fields into columns, and FormatRow turns
 * the record buffers into tab-separated rows. Rows are read by ordinal position in the list index,
 * or by main key when a key list is set. BeginDataAccess and EndDataAccess wrap every group of
 * reads: they lock the bound tables and save and restore their record buffers. HandleKey routes
 * edit, delete, range delete, sort, filter and refresh, and Reload runs the full-text filter
 * count.
 */
#include "dialogs/lists/datavl.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/format/fieldformat.h"
#include "base/format/numtext.h"
#include "base/language/language.h"
#include "base/memory/stringpool.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "dialogs/lists/callcodes_lists.h"
#include "dialogs/wartendlg.h"
#include "platform/clock.h"
#include "serverclient/tables/changeflags.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/felddef.h"
#include "storage/dictionary/fieldtext.h"
#include "storage/dictionary/lookup.h"
#include "storage/dictionary/tabdef.h"
#include "tables/check/check.h"
#include "tables/clear/clear.h"
#include "tables/extras/extras.h"
#include "tables/globals/globals.h"
#include "tables/globals/helpers.h"
#include "tables/lfdnr/lfdnr.h"
#include "tables/recent/recent.h"
#include "tables/records/recordinterface.h"
#include "tables/special/special.h"
#include "tables/use/use.h"
#include "tables/write/write.h"
#include "ui/boxes/message_box.h"

using namespace dialogs;

namespace {

// Remembered column widths by field; the map's entries stay where they are, so
// that the columns can point at them.
std::unordered_map<uint32_t, uint16_t>& ColumnWidths()
{
    static std::unordered_map<uint32_t, uint16_t> widths;
    return widths;
}

constexpr int kDisplayQuiet = 3;  // reads that show no box of their own

// The dictionary's current table; FormatRow and the deletes set it before calls that act on
// whatever table is current.
uint16_t& CurrentTable() { return storage::Dict().DBI_AktTabelle; }

bool IsLinkField(const FeldDef& f)
{
    // A linkedTable of 0xFFFF, or one at or past the table count, means the field links nowhere.
    return f.linkedTable < storage::Dict().DBI_AnzahlTabellen && f.linkedTable != 0xFFFF;
}
// A list reference inside the dictionary's field range means the field shows a field of another
// record.
bool RefersToOther(const FeldDef& f) { return f.listRefField < storage::Dict().fieldCount; }
bool IsBranch(const FeldDef& f) { return (f.flags & storage::kFeldFlag_EFILIALE) != 0; }
bool IsBranchOrPlace(const FeldDef& f)
{
    return (f.flags & (storage::kFeldFlag_EFILIALE | storage::kFeldFlag_STANDORT)) != 0;
}
// One part of a postcode and place pair (IPLZ).
bool IsPostcodePart(const FeldDef& f)
{
    // A U field is tested against the U-specific postcode flag, every other type against the
    // general one.
    return (f.flags & (f.type == 'U' ? storage::kFeldFlag_IPLZ_U : storage::kFeldFlag_IPLZ)) != 0;
}

// A delete that the references, a lock elsewhere, a right or a check refused:
// the record stays as it is (any other status is a failure of the storage).
bool KeptByRule(int status)
{
    // Status 0 is grouped with the refusals, so RangeDelete counts such a record as kept and does
    // not fail the range.
    switch (status) {
        case 0:
        case tables::kSpecialRefused:
        case tables::kSpecialIncomplete:
        case tables::kSpecialLocked:
        case tables::kSpecialNoRight:
        case tables::kSpecialCheckFailed:
        case tables::kSpecialWriteAccess:
        case tables::kSpecialDeleteAccess:
            return true;
        default:
            return false;
    }
}

int AbsWidth(int w) { return w < 0 ? -w : w; }

// The table whose field range holds the field.
uint16_t FieldTable(uint32_t field) { return DB_TabNrVonFeld(field); }

using tables::RecordOf;

// A 1-, 2- or 4-byte field value.
uint32_t SmallValue(const uint8_t* p, uint16_t length)
{
    // Little-endian: a length of 3 reads two bytes, a length of 5 or more reads four. Bytes 0x34
    // 0x12 with length 2 give 0x1234.
    uint32_t v = 0;
    const int n = length >= 4 ? 4 : length >= 2 ? 2 : 1;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

}  // namespace

// ---- construction
// ---------------------------------------------------------------

DataVL::DataVL()
{
    // The table and index current now are the list's; UseList makes them current again after each
    // operation.
    table_ = CurrentTable();
    listIndex_ = storage::Dict().currentIndex;
    // With an undefined table nothing is bound, so useCount_ stays 0 and the access methods do
    // nothing.
    if (!storage::IsDefinedTable(table_))
        return;
    BindUseObject(table_, kCC_DataVLBind);
    const TabDef& t = Tab(table_);
    // Each friend table gets call code kCC_DataVLBind plus its slot plus one; BindUseObject drops
    // duplicates and tables without an open data file.
    for (uint32_t i = 0; i < storage::kMaxFriendTables; ++i) {
        const uint16_t f = t.friendTables[i];
        if (f == 0 || !storage::IsDefinedTable(f))
            continue;
        BindUseObject(f, kCC_DataVLBind + i + 1);
        use_[0]->Activate();
    }
}

DataVL::~DataVL()
{
    // The save blocks give back their memory by being swapped with empty vectors before the use
    // objects are reset.
    for (std::vector<uint8_t>& b : saveBlocks_)
        std::vector<uint8_t>().swap(b);
    // The use objects restore, the newest first, what they changed.
    for (int k = dialogs::kDataVLUseObjects - 1; k >= 0; --k)
        use_[k].reset();
}

// Makes the list table current with the list's own index, so that positions used by ReadRow and
// the search refer to the list's order.
void DataVL::UseList() { DBI_Use(table_, CallCodeRec(kCC_DataVLUseList), listIndex_); }

void DataVL::BindUseObject(uint16_t table, uint64_t code)
{
    // At most kDataVLUseObjects tables take part; any further bind is dropped without notice.
    if (useCount_ >= uint32_t(kDataVLUseObjects))
        return;
    // Only tables with an open data file take part in the access.
    const TabDef& t = Tab(table);
    if (t.memoryOnly || !t.file.dataFileOpen)
        return;
    // A table that is already bound keeps its first use object and code.
    for (uint32_t k = 0; k < useCount_; ++k)
        if (use_[k]->table() == table)
            return;
    use_[useCount_].emplace(code);
    use_[useCount_]->SetTable(table, code);
    ++useCount_;
}

// ---- reading rows
// ---------------------------------------------------------------

bool DataVL::ReadByKey(const uint8_t* key, bool lock)
{
    // Any held row is forgotten because the record buffer is about to change.
    heldRow_ = 0;
    if (!storage::IsDefinedTable(table_))
        return false;
    TabDef& t = Tab(table_);
    uint8_t* record = static_cast<uint8_t*>(t.recordBuffer);
    if (!record || t.indexCount == 0)
        return false;
    const IndexDef& index = t.indexes[0];
    uint32_t at = 0;
    // The key bytes are spread over the main index's key fields in order, each field taking its
    // length capped by what is left of mainKeyLength. Key fields of other tables are skipped
    // without using bytes. Example: a 6-byte key over two 4-byte fields copies 4 bytes, then 2.
    for (uint8_t k = 0; k < index.KeyPositions() && k < 8 && at < t.mainKeyLength; ++k) {
        const uint32_t field = index.keyFields[k];
        if (!storage::OwnsField(t, field))
            continue;
        const FeldDef& f = Feld(field);
        const uint32_t take = std::min<uint32_t>(f.length, t.mainKeyLength - at);
        std::memcpy(record + f.offset, key + at, take);
        at += take;
    }
    // The key is the main key: it is read through the main index.
    DBI_Use(table_, CallCodeRec(kCC_DataVLKeyRead), 0);
    // Lock 1 reads the record for change. The list index is then made current again, because the
    // key read used the main index.
    const bool read = DB_Read(lock ? 1 : 0, kDisplayQuiet, kCC_DataVLKeyRead, keyReadVariant) == 1;
    UseList();
    return read;
}

bool DataVL::ReadRow(uint32_t row, bool lock)
{
    if (!storage::IsDefinedTable(table_) || row == 0)
        return false;
    // With a key list, row r is the key at offset (r-1) times mainKeyLength, and lastRow plays no
    // part.
    if (keyListCount > 0 && keyList) {
        if (row > keyListCount)
            return false;
        return ReadByKey(keyList + size_t(row - 1) * Tab(table_).mainKeyLength, lock);
    }
    if (row > lastRow)
        return false;  // past the counted rows
    UseList();
    // The row just read (the search confirms the row it lands on, then shows
    // it) is not read again.
    if (!lock && Holds(row))
        return true;
    // DB_GoAndGet goes to ordinal row in the current index. Only plain reads are held, so a locked
    // read always reaches the storage.
    const bool read = DB_GoAndGet(int32_t(row), lock, kDisplayQuiet, kCC_DataVLRead) == 1;
    Hold(read && !lock ? row : 0);
    return read;
}

// A held row counts only inside a data access, and only while the list index, the change stamp,
// the cursor's ordinal and record number and the buffer's bytes all match what Hold recorded. Any
// difference forces a new read.
bool DataVL::Holds(uint32_t row) const
{
    if (!accessHeld_ || row == 0 || row != heldRow_)
        return false;
    const TabDef& t = Tab(table_);
    if (t.file.currentIndex != listIndex_ || listIndex_ >= t.indexCount || t.changeStamp != heldStamp_ ||
        !t.recordBuffer || heldRecord_.size() != t.file.recordSize1)
        return false;
    const IndexDeskriptor& idx = t.file.indexes[listIndex_];
    return idx.currentOrdinal == int32_t(row) && idx.cursorRecord == heldRecordNr_ && heldRecordNr_ != 0 &&
           std::memcmp(t.recordBuffer, heldRecord_.data(), heldRecord_.size()) == 0;
}

// Takes a snapshot of the buffer and cursor after a successful read. Nothing is held outside a
// data access, or when the cursor did not land on the requested ordinal.
void DataVL::Hold(uint32_t row)
{
    heldRow_ = 0;
    if (row == 0 || !accessHeld_)
        return;
    const TabDef& t = Tab(table_);
    if (t.file.currentIndex != listIndex_ || listIndex_ >= t.indexCount || !t.recordBuffer)
        return;
    const IndexDeskriptor& idx = t.file.indexes[listIndex_];
    if (idx.currentOrdinal != int32_t(row) || idx.cursorRecord == 0)
        return;
    const auto* record = static_cast<const uint8_t*>(t.recordBuffer);
    heldRecord_.assign(record, record + t.file.recordSize1);
    heldRecordNr_ = idx.cursorRecord;
    heldStamp_ = t.changeStamp;
    heldRow_ = row;
}

// Locks all bound tables at once, the list table's use object taking the others as friends. It
// records each table's change stamp for Refresh and copies each buffer that has a save block, so
// that EndDataAccess can put it back.
void DataVL::BeginDataAccess()
{
    heldRow_ = 0;
    if (useCount_ == 0)
        return;
    accessHeld_ = true;
    if (useCount_ == 1) {
        use_[0]->PerformanceLock();
    } else {
        DB_UseObj* friends[kDataVLUseObjects] = {};
        for (uint32_t k = 1; k < useCount_; ++k)
            friends[k - 1] = &*use_[k];
        use_[0]->PerformanceLockWithFriends29(friends, useCount_ - 1);
    }
    for (uint32_t k = 0; k < useCount_; ++k) {
        const TabDef& t = Tab(use_[k]->table());
        stamps_[k] = t.changeStamp;
        // Only tables whose save block AddField grew get their buffer saved, and the size check
        // keeps the copy inside both buffers.
        if (!saveBlocks_[k].empty() && saveBlocks_[k].size() >= t.file.recordSize1 && t.recordBuffer)
            std::memcpy(saveBlocks_[k].data(), t.recordBuffer, t.file.recordSize1);
    }
    // The row colour preparation runs once per access as well as before each display row.
    if (rowColour && rowColourPrepare)
        rowColourPrepare();
    UseList();
}

// Gives up the lock through the list table's use object, which also ends any write lock. It then
// restores the saved buffers, so the list's reads leave the caller's linked records as they were.
void DataVL::EndDataAccess()
{
    heldRow_ = 0;
    accessHeld_ = false;
    if (useCount_ == 0)
        return;
    use_[0]->Release(kCC_DataVLRelease);
    writeLocked_ = false;
    for (uint32_t k = 0; k < useCount_; ++k) {
        const TabDef& t = Tab(use_[k]->table());
        if (!saveBlocks_[k].empty() && saveBlocks_[k].size() >= t.file.recordSize1 && t.recordBuffer)
            std::memcpy(t.recordBuffer, saveBlocks_[k].data(), t.file.recordSize1);
    }
    UseList();
}

bool DataVL::WriteLock()
{
    // With no bound table there is nothing to lock, and that counts as success.
    if (useCount_ == 0)
        return true;
    bool ok = false;
    if (useCount_ == 1) {
        ok = use_[0]->WLock(6, 0, 0);
    } else {
        DB_UseObj* friends[kDataVLUseObjects] = {};
        for (uint32_t k = 1; k < useCount_; ++k)
            friends[k - 1] = &*use_[k];
        ok = use_[0]->WLockWithFriends55(friends, useCount_ - 1);
    }
    writeLocked_ = ok;
    UseList();
    return ok;
}

// ---- columns
// ----------------------------------------------------------------------

uint32_t DataVL::RootOf(uint32_t field) const
{
    const FeldDef& f = Feld(field);
    if (storage::IsDateType(f.type) || f.type == 'Z')
        return field;
    const TabDef& t = Tab(FieldTable(field));
    if (f.flags & storage::kFeldFlag_HI) {
        uint32_t r = field;
        while (r > t.firstField && (Feld(r - 1).flags & storage::kFeldFlag_HI))
            --r;
        return r;
    }
    if (IsLinkField(f)) {
        // r counts down from field to firstField inclusive; the post-decrement in the condition
        // stops the loop without wrapping below 0.
        for (uint32_t r = field + 1; r-- > t.firstField;)
            if (Feld(r).flags2 & storage::kFeldFlag2_SFGroupHead)
                return r;
    }
    return field;
}

// Adds each field once across all groups. A field that refers to another table either becomes one
// of up to two linked fields of its group, when it is a link field, or opens a group of its own
// for the referred field. It then stays in its own group only when it is a key field or shown.
void DataVL::AddField(uint32_t field, bool keyField, bool saveBlocks, uint8_t strip)
{
    const FeldDef& f = Feld(field);
    for (int g = 0; g < groupCount_; ++g) {
        for (int k = 0; k < groups_[g].fieldCount; ++k)
            if (groups_[g].fields[k] == field)
                return;
        for (int k = 0; k < groups_[g].linkedCount; ++k)
            if (groups_[g].linkedFields[k] == field)
                return;
    }
    const uint32_t root = RootOf(field);
    Group* group = nullptr;
    for (int g = 0; g < groupCount_; ++g)
        if (groups_[g].root == root) {
            group = &groups_[g];
            break;
        }
    if (!group) {
        // Once kDataVLGroups groups exist, fields that would need a new group are dropped.
        if (groupCount_ >= kDataVLGroups)
            return;
        group = &groups_[groupCount_++];
        *group = Group();
        group->root = root;
        group->strip = strip;
    }
    const bool shown = keyField || (f.listFlags & storage::kListFlag_Shown);
    if (RefersToOther(f) && f.listRefField != field) {
        const uint32_t referred = f.listRefField;
        const uint16_t linkedTable = FieldTable(referred);
        if (IsLinkField(f)) {
            // A group keeps only its first two linked fields; linkField is the link field recorded
            // last.
            if (group->linkedCount < 2) {
                group->linkField = field;
                group->linkedTable = linkedTable;
                group->linkedSkip[group->linkedCount] = (f.listFlags & storage::kListFlag_NoVts) ? 1 : 0;
                group->linkedFields[group->linkedCount++] = referred;
            }
        } else if (groupCount_ < kDataVLGroups) {
            Group& own = groups_[groupCount_++];
            own = Group();
            own.root = referred;
            own.fields[0] = referred;
            own.shown[0] = 1;
            own.fieldCount = 1;
        }
        // With saveBlocks the linked table is bound and its save block grown to its record size,
        // so data accesses restore the buffer that SubTab_Join overwrites.
        if (saveBlocks && storage::IsDefinedTable(linkedTable) && !Tab(linkedTable).memoryOnly) {
            BindUseObject(linkedTable, kCC_DataVLBind + useCount_);
            for (uint32_t k = 0; k < useCount_; ++k)
                if (use_[k]->table() == linkedTable && saveBlocks_[k].size() < Tab(linkedTable).file.recordSize1)
                    saveBlocks_[k].resize(Tab(linkedTable).file.recordSize1, 0);
            use_[0]->Activate();
        }
        if (!keyField && !(f.listFlags & storage::kListFlag_Shown))
            return;
    }
    // A group holds at most five fields; any further field is dropped.
    if (group->fieldCount < 5) {
        group->fields[group->fieldCount] = field;
        group->shown[group->fieldCount] = shown ? 1 : 0;
        ++group->fieldCount;
    }
}

// operator[] inserts a width of 0 for a field not seen before; SetupColumns hands the returned
// reference to AddColumn.
uint16_t& dialogs::RememberedColumnWidth(uint32_t field) { return ColumnWidths()[field]; }

void dialogs::ForgetColumnWidths()
{
    // The widths go back to 0 while the entries stay, so the pointers held by columns remain
    // valid.
    for (auto& entry : ColumnWidths())
        entry.second = 0;
}

// Builds the groups from the key fields of the list's sort index (leaving out the range field) and
// then from the table's fields that are marked for lists or refer to another table. Each group
// becomes one column. Last, it decides whether type-ahead search may use the first column.
void DataVL::SetupColumns(bool saveBlocks)
{
    groupCount_ = 0;
    ClearColumns();
    greenField = blueField = nullptr;
    if (!storage::IsDefinedTable(table_))
        return;
    const TabDef& t = Tab(table_);
    // The key fields of the list's sort index.
    uint8_t index = 0;
    const uint8_t slot = t.listSortSelection;
    // A listSortSelection from 1 to kMaxSecondaryListIndexes picks a filled secondary list index;
    // any other value keeps index 0.
    if (slot != storage::kNoListSort && slot > 0 && slot <= storage::kMaxSecondaryListIndexes &&
        t.secondaryListIndexes[slot - 1] != storage::kNoSecondaryIndex)
        index = t.secondaryListIndexes[slot - 1];
    if (index < t.indexCount) {
        const IndexDef& x = t.indexes[index];
        for (uint8_t k = 0; k < x.KeyPositions() && k < 8; ++k) {
            const uint32_t field = x.keyFields[k];
            if (!storage::OwnsField(t, field) || field == rangeField)
                continue;
            if (!IsPostcodePart(Feld(field))) {
                AddField(field, true, saveBlocks);
                continue;
            }
            // A postcode and its place: the key field, then the table's other
            // part; the place text (the A field) is shown without its digits.
            AddField(field, true, saveBlocks, Feld(field).type == 'A' ? 1 : 0);
            // Only the first other postcode part of the table is added after the key field.
            for (uint32_t n = t.firstField; n <= t.lastField; ++n)
                if (n != field && IsPostcodePart(Feld(n))) {
                    AddField(n, true, saveBlocks, Feld(n).type == 'A' ? 1 : 0);
                    break;
                }
        }
    }
    // The fields marked for lists and those that show a field of another table.
    for (uint32_t n = t.firstField; n <= t.lastField; ++n) {
        const FeldDef& f = Feld(n);
        // The low three bits pick a colour field: 1 or 3 mark green (3 inverted), 4 marks blue.
        // When several fields match, the last one in the table wins.
        const uint8_t attr = f.listAttributes & 0x07;
        if (attr == 0x03 || attr == 0x01) {
            greenField = &f;
            greenInverted = attr == 0x03 ? 1 : 0;
        } else if (attr == 0x04) {
            blueField = &f;
        }
        if (!(f.listFlags & storage::kListFlag_Shown) && !RefersToOther(f))
            continue;
        // A B range field is left out, since every row shares its value.
        if (n == rangeField && f.type == 'B')
            continue;
        AddField(n, false, saveBlocks);
    }
    // The columns.
    for (int g = 0; g < groupCount_; ++g) {
        const Group& group = groups_[g];
        const char* caption = nullptr;
        int width = 0;
        uint16_t* remembered = nullptr;
        bool right = false;
        // The caption is taken from the first field that has one, or from the branch or location
        // field just before it. The remembered width belongs to the group's first field, shown or
        // not.
        for (int k = 0; k < group.fieldCount; ++k) {
            const uint32_t n = group.fields[k];
            FeldDef& f = Feld(n);
            if (!caption) {
                if (f.listCaption) {
                    caption = DBI_StringBufferText(f.listCaption);
                } else if (n > t.firstField && n <= t.lastField && IsBranchOrPlace(Feld(n - 1)) &&
                           Feld(n - 1).listCaption) {
                    // A field after a branch or location field is captioned by it.
                    caption = DBI_StringBufferText(Feld(n - 1).listCaption);
                }
            }
            if (!remembered)
                remembered = &RememberedColumnWidth(n);
            if (!group.shown[k])
                continue;
            const int w = f.listWidth ? f.listWidth : AbsWidth(f.width);
            // A branch field counts 2 wide. Example: shown fields of width 10 and -6 plus one
            // linked field of width 8 give 10 + 6 + 1 + 8 = 25.
            width += IsBranch(f) ? 2 : w;
            if (f.type == 'G' || f.type == 'X')
                right = true;
        }
        for (int k = 0; k < group.linkedCount; ++k) {
            const FeldDef& f = Feld(group.linkedFields[k]);
            width += 1 + (f.listWidth ? f.listWidth : AbsWidth(f.width));
        }
        // Every column is at least 1 wide.
        AddColumn(caption ? caption : "", uint16_t(std::max(width, 1)), remembered, right);
    }
    // The search needs a first column that sorts as it reads.
    bool search = keyListCount == 0 && groupCount_ > 0;
    if (search) {
        const Group& first = groups_[0];
        int last = -1;
        for (int k = 0; k < first.fieldCount; ++k)
            if (first.shown[k])
                last = k;
        if (last < 0) {
            search = false;
        } else {
            const FeldDef& f = Feld(first.fields[last]);
            const bool marked = (f.listFlags & storage::kListFlag_Shown) || (f.flags & storage::kFeldFlag_HI) ||
                                (f.type == 'U' && (f.flags & storage::kFeldFlag_IPLZ_U));
            const bool enumText = Feld_GetPropNr(f) < storage::kNoEnumNr;
            search = marked && (((f.type == 'U' || f.type == 'W' || f.type == 'Y') && f.width < 0) ||
                                ((f.type == 'Y' || f.type == 'W') && enumText) ||
                                (f.type == 'S' && (f.flags & storage::kFeldFlag_IA)) ||
                                (f.type == 'A' && FieldTable(first.fields[last]) == table_) || IsBranch(f));
        }
    }
    // The result replaces searchEnabled only when columnsSetSearch asks for it.
    if (columnsSetSearch)
        searchEnabled = search ? 1 : 0;
}

// ---- row text
// ----------------------------------------------------------------------

void DataVL::AppendField(CStr1000& out, uint32_t field, const uint8_t* record, int purpose, uint8_t strip)
{
    const FeldDef& f = Feld(field);
    const uint16_t owner = FieldTable(field);
    // Fields of another table come from that table's own buffer, which SubTab_Join filled for
    // linked fields.
    const uint8_t* rec = owner == table_ ? record : RecordOf(owner);
    if (!rec)
        return;
    const uint8_t* p = rec + f.offset;
    CStr200 text;
    const uint16_t enumNr = f.type == 'B' || f.type == 'W' || f.type == 'Y'
                                ? std::min(Feld_GetPropNr(f), Feld_GetVLPStrNr(f))
                                : storage::kNoEnumNr;
    if (f.type == 'Y' && IsBranch(f)) {
        const uint8_t v = p[0];
        // Values below 200 show one higher and values from 200 wrap: 3 shows as 04, 200 as 11 and
        // 255 as 66.
        const uint32_t shown = v < 200 ? v + 1u : (v + 67u) % 256u;
        if (shown < 10)
            text.AppendChar('0');
        text.AppendUInt64(shown);
    } else if (enumNr < storage::kNoEnumNr) {
        base::SetCurrentEnumText(storage::EnumText(enumNr));
        GetEnumItemText(text, uint16_t(SmallValue(p, f.length)));
        base::SetCurrentEnumText(nullptr);
    } else if ((f.flags & storage::kFeldFlag_HEX) &&
               (f.type == 'U' || f.type == 'W' || f.type == 'Y' || f.type == 'H')) {
        // H fields are written as 64-bit hex; U, W and Y fields as 8, 4 and 2 hex digits.
        if (f.type == 'H')
            text.AppendHex64(p);
        else
            text.AppendHex(SmallValue(p, f.length), f.type == 'U' ? 8 : f.type == 'W' ? 4 : 2);
    } else if (f.type == 'A' && (f.flags & storage::kFeldFlag_INUMMER) && purpose == kVLPurposeFullText) {
        out.AppendCollated(reinterpret_cast<const char*>(p), int(strnlen(reinterpret_cast<const char*>(p), f.length)));
        return;
    } else {
        uint8_t decimals = 0, decimals2 = 0;
        DB_FeldNachkommastellen(field, decimals, decimals2);
        FormatFieldValue(text, p, f.length, f.type, f.width, decimals, decimals2, 0);
    }
    const char* s = text.GetText();
    // Leading spaces and digits are dropped, so "12 Street" becomes "Street".
    if (strip)
        while (*s == ' ' || (*s >= '0' && *s <= '9'))
            ++s;
    out.Append(s);
}

void DataVL::FormatRow(CStr1000& out, uint32_t row, int purpose)
{
    // Each group ends with a tab. Shown fields are joined by a space, or by '-' at branch and
    // location parts. The full-text purpose leaves out the own fields and separates the searched
    // linked fields with char 254. Display rows get a colour prefix.
    out.Clear();
    if (!storage::IsDefinedTable(table_))
        return;
    const uint8_t* record = RecordOf(table_);
    if (!record)
        return;
    // The search compares only the row's first characters.
    const int reach = purpose == kVLPurposeSearch && SearchReach() ? SearchReach() : std::numeric_limits<int>::max();
    for (int g = 0; g < groupCount_ && out.Length() < reach; ++g) {
        const Group& group = groups_[g];
        if (purpose != kVLPurposeFullText) {
            bool previousBranchLink = false;
            for (int k = 0; k < group.fieldCount && out.Length() < reach; ++k) {
                if (!group.shown[k])
                    continue;
                const FeldDef& f = Feld(group.fields[k]);
                const int len = out.Length();
                if (len > 0 && out.GetAt(len - 1) != '\t')
                    out.AppendChar((IsBranchOrPlace(f) && k > 0) || previousBranchLink ? '-' : ' ');
                AppendField(out, group.fields[k], record, purpose, group.strip);
                previousBranchLink = IsBranch(f) && IsLinkField(f);
            }
        }
        if (group.linkedCount > 0) {
            // SubTab_Join works on the current table, so the list table is made current before the
            // join.
            CurrentTable() = table_;
            SubTab_Join(group.linkField, kCC_DataVLJoin, record);
            for (int k = 0; k < group.linkedCount; ++k) {
                if (purpose == kVLPurposeFullText) {
                    if (group.linkedSkip[k])
                        continue;
                    if (out.Length() > 0)
                        out.AppendChar(char(254));
                } else if (out.Length() > 0 && out.GetAt(out.Length() - 1) != '\t') {
                    out.AppendChar(' ');
                }
                AppendField(out, group.linkedFields[k], record, purpose, 0);
            }
        }
        out.AppendChar('\t');
    }
    if (purpose != kVLPurposeDisplay)
        return;
    const char* colour = nullptr;
    // The row marked for a range delete gets ~F first. Otherwise the row colour procedure gives ~G
    // for a result below 2, or the green field decides. ~H for a set blue field applies only when
    // no other colour was chosen.
    if (markedRow != 0 && row == markedRow) {
        colour = "~F";
    } else if (rowColour) {
        if (rowColourPrepare)
            rowColourPrepare();
        if (rowColour(record) < 2)
            colour = "~G";
    } else if (greenField) {
        const bool zero = record[greenField->offset] == 0;
        if (greenInverted ? !zero : zero)
            colour = "~G";
    }
    if (!colour && blueField && record[blueField->offset] != 0)
        colour = "~H";
    if (colour)
        out.Insert(0, colour);
}

void DataVL::GetRowText(CStr1000& out, uint32_t row, int purpose)
{
    // A row that cannot be read shows ERROR! instead of stale buffer contents.
    if (!ReadRow(row, false)) {
        out.Assign("ERROR!");
        return;
    }
    FormatRow(out, row, purpose);
}

bool DataVL::SearchHint(const char* text, uint32_t& row)
{
    // Finds the row for typed text without walking the list. It writes the text into the first A
    // key field after the range field, clears the later key fields and seeks. The saved key bytes
    // are restored whatever the outcome, and a position of 0 or below means no row.
    heldRow_ = 0;
    if (keyListCount > 0 || !text || !text[0] || !storage::IsDefinedTable(table_))
        return false;
    TabDef& t = Tab(table_);
    uint8_t* record = static_cast<uint8_t*>(t.recordBuffer);
    if (!record || listIndex_ >= t.indexCount)
        return false;
    // Only a counted list answers positions from the index without a walk.
    const IndexDeskriptor& idx = t.file.indexes[listIndex_];
    if (idx.entryCount <= 0 || idx.selectionState < 2)
        return false;
    // The folded text goes into the first key field of the list's order that
    // is not its range (a text field of the table); the key fields after it are
    // cleared, so that the index finds the first of equal keys.
    const IndexDef& index = t.indexes[listIndex_];
    const uint8_t keys = std::min<uint8_t>(index.KeyPositions(), 8);
    uint8_t k = 0;
    while (k < keys && rangeField != 0 && index.keyFields[k] == rangeField)
        ++k;
    if (k >= keys || !storage::OwnsField(t, index.keyFields[k]) || Feld(index.keyFields[k]).type != 'A')
        return false;
    struct Saved {
        uint32_t offset;
        std::vector<uint8_t> bytes;
    };
    std::vector<Saved> saved;
    for (uint8_t j = k; j < keys; ++j) {
        if (!storage::OwnsField(t, index.keyFields[j]))
            continue;
        const FeldDef& f = Feld(index.keyFields[j]);
        saved.push_back({f.offset, std::vector<uint8_t>(record + f.offset, record + f.offset + f.length)});
        std::memset(record + f.offset, 0, f.length);
    }
    const FeldDef& f = Feld(index.keyFields[k]);
    // Text longer than the field is cut to its length; shorter text leaves the cleared zeros after
    // it.
    std::memcpy(record + f.offset, text, strnlen(text, f.length));
    UseList();
    int32_t position = 0;
    DB_SeekNr(position, kCC_DataVLSearch);
    for (const Saved& s : saved)
        std::memcpy(record + s.offset, s.bytes.data(), s.bytes.size());
    if (position <= 0)
        return false;
    row = uint32_t(position);
    return true;
}

// ---- counting
// ------------------------------------------------------------------------

void DataVL::CountRows(bool seekCurrent)
{
    // A range or select count that finds nothing falls back to counting the whole table and clears
    // restricted. seekCurrent moves currentRow to the position of the record in the buffer.
    heldRow_ = 0;
    if (!storage::IsDefinedTable(table_))
        return;
    if (keyListCount > 0) {
        // A key list is its own row source.
        lastRow = keyListCount;
        restricted = 0;
        if (currentRow > lastRow)
            currentRow = lastRow;
        return;
    }
    UseList();
    // The range field is looked up by its name only while rangeField is still 0; after that the
    // number is kept.
    if (rangeFieldText && rangeFieldText[0] && rangeField == 0) {
        uint16_t t = 0;
        uint32_t f = 0;
        if (DB_SucheFeld(rangeFieldText, t, f, CallCodeRec(kCC_DataVLCount)))
            rangeField = f;
    }
    int32_t last = 0;
    if (selectProc && rangeField == 0) {
        last = DB_CountWithProc(selectProc, selectBegin, kCC_DataVLCount, selectEnd, filterKind, filterSecond,
                                scopeCount, scopeTables, 0);
        restricted = last != 0 ? 1 : 0;
        if (last == 0)
            last = DB_Count(nullptr, 0, kCC_DataVLCount, 0, scopeCount, scopeTables);
    } else {
        const bool hasRange = rangeFieldText && rangeFieldText[0];
        last = DB_Count(hasRange ? rangeFieldText : nullptr, rangeEqual, kCC_DataVLCount, rangeValue, scopeCount,
                        scopeTables);
        restricted = hasRange ? 1 : 0;
        if (last == 0 && hasRange) {
            last = DB_Count(nullptr, 0, kCC_DataVLCount, 0, scopeCount, scopeTables);
            restricted = 0;
        }
    }
    lastRow = last > 0 ? uint32_t(last) : 0;
    if (seekCurrent && last > 0) {
        int32_t position = 0;
        if (DB_SeekNr(position, kCC_DataVLSeek) && position > 0)
            currentRow = uint32_t(position);
    }
    // A currentRow past the end moves to lastRow, or to 1 when the list is empty.
    if (currentRow > lastRow)
        currentRow = lastRow > 0 ? lastRow : 1;
}

// ---- record commands
// -------------------------------------------------------------------

int DataVL::HandleKey(int key, uint32_t* row)
{
    // Key-list lists handle no keys. Enter edits only when the list does not use it to choose.
    // Insert, F8 and Delete need kDataVLNewAndDelete, and F8 and Delete also need
    // deleteKeysEnabled.
    heldRow_ = 0;
    if (keyListCount > 0)
        return kVLKeyNotHandled;
    const TabDef* t = storage::IsDefinedTable(table_) ? &Tab(table_) : nullptr;
    if (!t)
        return kVLKeyNotHandled;
    switch (key) {
        case 116:  // F5
            return editProc ? EditRecord(false, row) : kVLKeyNotHandled;
        case 13:  // Enter
            return editProc && !(flags & kDataVLEnterChooses) ? EditRecord(false, row) : kVLKeyNotHandled;
        case 45:  // Insert
            return editProc && (flags & kDataVLNewAndDelete) ? EditRecord(true, row) : kVLKeyNotHandled;
        case 119:  // F8
            return deleteKeysEnabled && (flags & kDataVLNewAndDelete) ? RangeDelete(row) : kVLKeyNotHandled;
        case 46:  // Delete
            return deleteKeysEnabled && (flags & kDataVLNewAndDelete) ? DeleteOne(row) : kVLKeyNotHandled;
        case kVLKeySort:
            return t->secondaryListIndexes[0] != storage::kNoSecondaryIndex ? NextSortOrder(row) : kVLKeyNotHandled;
        case kVLKeyFilter:
            return Filter(row);
        case kVLKeyRefresh:
            return autoRefreshOff ? kVLKeyNotHandled : Refresh(row);
        default:
            return kVLKeyNotHandled;
    }
}

int DataVL::EditRecord(bool isNew, uint32_t* row)
{
    {
        // Reads the row, or clears a new record and numbers it, inside a data access. The buffer
        // is copied out and back around EndDataAccess because EndDataAccess restores the saved
        // buffers.
        BeginDataAccess();
        if (!isNew)
            ReadRow(*row, false);
        if (isNew) {
            DBI_ListenAktion = kListeNeuLeeren;
            CurrentTable() = table_;
            DB_Clear(true, true, kCC_DataVLClear);
            if (Tab(table_).runningNumberField == storage::kNoRunningNumberField)
                DB_SetLfdNr(false, kCC_DataVLLfdNr);
        }
        // The editor must see the record read, not the caller's saved one.
        std::vector<uint8_t> keep;
        const TabDef& t = Tab(table_);
        keep.assign(static_cast<const uint8_t*>(t.recordBuffer),
                    static_cast<const uint8_t*>(t.recordBuffer) + t.file.recordSize1);
        EndDataAccess();
        std::memcpy(t.recordBuffer, keep.data(), keep.size());
        DBI_ListenAktion = isNew ? kListeNeuErfassen : kListeBearbeiten;
    }
    editProc();
    DBI_ListenAktion = kListeZurueck;
    UseList();
    BeginDataAccess();
    // Counting with seekCurrent puts the cursor on the edited record's position in the list.
    CountRows(true);
    EndDataAccess();
    *row = currentRow;
    return kVLKeyRepaintPage;
}

int DataVL::DeleteOne(uint32_t* row)
{
    // The record is read locked. A check result of 1 deletes with the dependency check and counts
    // again on success, 2 writes the record instead, and anything else gives the lock back.
    BeginDataAccess();
    if (ReadRow(*row, true)) {
        const int check = DB_SatzFlagPruefen(0);
        if (check == 1) {
            const int r = DB_SpecialDelete(nullptr, nullptr, kCC_DataVLDeleteSpecial, 1);
            if (r == 1)
                CountRows(false);
        } else if (check == 2) {
            DB_Write(0, 0, kCC_DataVLDeleteWrite);
        } else {
            DB_ReleaseRec(kCC_DataVLDeleteOne);
        }
    }
    EndDataAccess();
    // A row past a list that has shrunk moves to the new last row.
    if (*row > lastRow && lastRow > 0)
        *row = lastRow;
    currentRow = *row;
    return kVLKeyRepaintPage;
}

int DataVL::RangeDelete(uint32_t* row)
{
    // The first press marks the row. The second press, on the same row or a later one, deletes
    // from the mark to that row. A press above the mark shows message 1017 and clears the mark.
    if (markedRow == 0) {
        markedRow = *row;
        return kVLKeyRepaintPage;
    }
    if (markedRow > *row) {
        ShowInfoText(GetLanguageText(1017));
        markedRow = 0;
        return kVLKeyRepaintPage;
    }
    // Example: mark on row 5 and a second press on row 9 give n = 5.
    const uint32_t n = *row - markedRow + 1;
    if (DBI_AbhaengigkeitenAus)
        ShowInfoText(
            "ACHTUNG DRINGENDE WARNUNG!\n\nDIE ÜBERPRÜFUNG DER "
            "ABHÄNGIGKEITEN IST AUSGESCHALTET!\n\nDIE DURCHFÜHRUNG DES "
            "BEREICHSLÖSCHENS ERFOLGT AUF EIGENE GEFAHR!");
    const std::string count = std::to_string(n);
    if (!AskYesNoNumber(1018, count.c_str()))
        return kVLKeyRepaintPage;

    rangeReport_ = RangeDeleteReport();
    rangeReport_.asked = n;
    CWartenDlg wait(kDlgWaitRangeDelete, 0, true, false, IsWindow() ? this : nullptr);
    BeginWaitCursor();
    wait.SetText("Datensätze werden gelöscht.", n);

    BeginDataAccess();
    if (WriteLock()) {
        // The keys of the marked records first: the deletes go by key, so that
        // they reach exactly the marked records.
        const uint32_t keyLength = Tab(table_).mainKeyLength;
        std::vector<uint8_t> keys;
        keys.reserve(size_t(n) * keyLength);
        // A row that cannot be read adds no key; the shortfall is counted as kept below.
        for (uint32_t r = markedRow; r <= *row; ++r) {
            if (!ReadRow(r, false))
                continue;
            const size_t at = keys.size();
            keys.resize(at + keyLength);
            CurrentTable() = table_;
            DB_RecentKey(keys.data() + at);
        }
        DB_Abhaengigkeiten deps;
        if (!DBI_AbhaengigkeitenAus) {
            CurrentTable() = table_;
            deps.Sammeln(kCC_DataVLCollect);
        }
        // Ranges larger than kRangeDeleteTransaction run inside a transaction, so that a failure
        // can roll back all of the range.
        if (n > kRangeDeleteTransaction && useCount_ > 0) {
            rangeReport_.transaction = use_[0]->TransaktionsAnfang();
            UseList();
        }
        const uint32_t found = keyLength ? uint32_t(keys.size() / keyLength) : 0;
        // Example: n = 5 with one unreadable row gives found = 4 and kept = 1.
        rangeReport_.kept += n - found;  // rows that could not be read
        bool failed = false;
        for (uint32_t i = 0; i < found && !failed; ++i) {
            // A cancel counts every key not yet reached as kept.
            if (wait.IsCancelled()) {
                rangeReport_.kept += found - i;
                break;
            }
            wait.SetPos(i + 1);
            if (!ReadByKey(keys.data() + size_t(i) * keyLength, true)) {
                ++rangeReport_.kept;
                continue;
            }
            if (DBI_AbhaengigkeitenAus) {
                if (DB_Delete(kCC_DataVLRangePlain) == 1)
                    ++rangeReport_.deleted;
                else
                    failed = true;
            } else {
                CurrentTable() = table_;
                const int check = DB_SatzFlagPruefen(1);
                if (check == 1) {
                    // A special delete that went through may still have kept the
                    // record (its own delete failed): the record count tells.
                    const uint32_t before = DB_CountSimple(kCC_DataVLRangeSpecial);
                    const int r = DBI_SpecialDelete(nullptr, nullptr, kCC_DataVLRangeSpecial, 1, 3, nullptr, deps);
                    CurrentTable() = table_;
                    if (r == 1 && DB_CountSimple(kCC_DataVLRangeSpecial) < before)
                        ++rangeReport_.deleted;
                    else if (KeptByRule(r))
                        ++rangeReport_.kept;
                    else
                        failed = true;
                } else if (check == 2) {
                    if (DB_Write(0, 0, kCC_DataVLRangeWrite) == 1)
                        ++rangeReport_.written;
                    else
                        failed = true;
                } else {
                    DB_ReleaseRec(kCC_DataVLRangeRelease);
                    ++rangeReport_.kept;
                }
            }
            platform::Sleep(1);
        }
        if (failed && rangeReport_.transaction) {
            // Nothing of a failed range stays half done.
            use_[0]->TransaktionsAbbruch();
            rangeReport_.rolledBack = true;
            rangeReport_.kept = n;
            rangeReport_.deleted = rangeReport_.written = 0;
        } else if (failed) {
            // Without a transaction, records already deleted or written stay that way: n = 5 with
            // 2 deleted and 1 written reports 2 kept.
            rangeReport_.kept = n - rangeReport_.deleted - rangeReport_.written;
        }
        deps.Freigeben();
    }
    EndDataAccess();
    // The transaction's end result is known only after EndDataAccess has given up the access.
    if (rangeReport_.transaction && !rangeReport_.rolledBack &&
        use_[0]->transactionEnd() == DB_UseObj::TransactionEnd::kCommitFailed) {
        // The commit did not go through: the table is as before the range.
        rangeReport_.rolledBack = true;
        rangeReport_.kept = n;
        rangeReport_.deleted = rangeReport_.written = 0;
    }
    EndWaitCursor();
    *row = markedRow;
    currentRow = markedRow;
    markedRow = 0;

    const std::string asked = std::to_string(n), deleted = std::to_string(rangeReport_.deleted),
                      written = std::to_string(rangeReport_.written), kept = std::to_string(rangeReport_.kept);
    // Message 1019 lists the kept records when any record stayed; message 1020 reports a range
    // that went through completely.
    if (rangeReport_.kept > 0)
        ShowErrorNumber(1019, 3, CallCodeRec(kCC_DataVLReport), asked.c_str(), deleted.c_str(), written.c_str(),
                        kept.c_str());
    else
        ShowErrorNumber(1020, 3, CallCodeRec(kCC_DataVLReportAll), asked.c_str(), deleted.c_str(), written.c_str());
    // The range was deleted, so the rows are counted again and the row is kept inside the new
    // count.
    BeginDataAccess();
    CountRows(false);
    EndDataAccess();
    if (*row > lastRow)
        *row = lastRow > 0 ? lastRow : 1;
    currentRow = *row;
    return kVLKeyRepaintPage;
}

int DataVL::NextSortOrder(uint32_t* row)
{
    BeginDataAccess();
    ReadRow(*row, false);
    TabDef& t = Tab(table_);
    uint8_t slot = t.listSortSelection == storage::kNoListSort ? 0 : t.listSortSelection;
    ++slot;
    if (slot > storage::kMaxSecondaryListIndexes || t.secondaryListIndexes[slot - 1] == storage::kNoSecondaryIndex)
        slot = 0;
    t.listSortSelection = slot;
    listIndex_ = slot == 0 ? 0 : t.secondaryListIndexes[slot - 1];
    DBI_Use(table_, CallCodeRec(slot == 0 ? kCC_DataVLSortUse : kCC_DataVLSortUseIndex), listIndex_);
    CountRows(true);
    SetupColumns(false);
    EndDataAccess();
    UseList();
    *row = currentRow;
    return kVLKeyRepaintPage;
}

int DataVL::Filter(uint32_t* row)
{
    const TabDef& t = Tab(table_);
    // The table's own filter procedure is used when filterKind is below 2 or at least 200;
    // otherwise the list's filter dialog is used. A list bound to a range field is not filtered.
    const bool ownFilter = t.filterProc && (filterKind < 2 || filterKind >= 200);
    if (rangeField != 0 || (!ownFilter && !filterDialog))
        return kVLKeyNotHandled;
    for (;;) {
        DBI_ListenAktion = kListeFilter;
        const bool set = ownFilter ? t.filterProc(int32_t(t.filterParameter)) != 0 : filterDialog();
        // A filter that was set replaces any range restriction, so CountRows counts by the filter.
        if (set) {
            rangeFieldText = nullptr;
            rangeField = 0;
        }
        DBI_ListenAktion = kListeZurueck;
        BeginDataAccess();
        CountRows(false);
        // A filter with no rows offers to try again. On no, the whole table is counted and the
        // list is no longer restricted.
        if (lastRow == 0) {
            if (AskYesNoNumber(1021)) {
                EndDataAccess();
                continue;
            }
            lastRow = uint32_t(std::max(DB_Count(nullptr, 0, kCC_DataVLCount, 0, scopeCount, scopeTables), 0));
            restricted = 0;
        }
        EndDataAccess();
        break;
    }
    *row = currentRow = 1;
    return kVLKeyRepaintPage;
}

int DataVL::Refresh(uint32_t* row)
{
    // Counts again only when a bound table changed on the server, or its change stamp differs from
    // the one recorded by the last BeginDataAccess.
    for (uint32_t k = 0; k < useCount_; ++k) {
        const uint16_t table = use_[k]->table();
        if (Server_IstTabelleGeaendert(table) || Tab(table).changeStamp != stamps_[k]) {
            BeginDataAccess();
            CountRows(false);
            EndDataAccess();
            if (*row > lastRow)
                *row = lastRow > 0 ? lastRow : 1;
            currentRow = *row;
            return kVLKeyRepaintPage;
        }
    }
    return kVLKeyNotHandled;
}

// ---- the full-text filter
// ----------------------------------------------------------------

int DataVL::MatchRecord(const uint8_t* record) { return filter_.MatchRecord(record, int32_t(currentRow) - 1); }

void DataVL::Reload()
{
    // An empty search text goes back to the full list and turns automatic refresh on again.
    // Otherwise the full-text filter counts the matching records behind a wait dialog; when any
    // match, automatic refresh is turned off so that a refresh count does not replace the filtered
    // count.
    heldRow_ = 0;
    const CStr200& text = SearchText();
    if (text.IsEmpty()) {
        autoRefreshOff = 0;
        BeginDataAccess();
        CountRows(false);
        EndDataAccess();
        if (firstReloadHint)
            ShowInfoText(GetLanguageText(1022));
        currentRow = 1;
        firstReloadHint = 0;
        return;
    }
    CWartenDlg wait(kDlgWaitFilter, 0, true, false, IsWindow() ? this : nullptr);
    BeginWaitCursor();
    // largestCount keeps the largest count seen so far and serves as the wait dialog's range.
    largestCount = std::max(largestCount, lastRow);
    wait.SetRange(std::max<uint32_t>(largestCount, 1));

    filter_.SetTerms(text.GetText(), text.Length());
    // The full-text row holds only the linked fields that are searched; with
    // none it is one cell end per group for every record, and the count reads
    // each record only as far as the searched fields reach.
    bool linkedSearched = false;
    for (int g = 0; g < groupCount_; ++g)
        for (int k = 0; k < groups_[g].linkedCount; ++k)
            linkedSearched = linkedSearched || !groups_[g].linkedSkip[k];
    if (linkedSearched) {
        filter_.SetLinkedText([this](CStr1000& out, const uint8_t* record, int32_t row) {
            // The row text reads the linked records into their tables' buffers:
            // the record offered by the count stands in the list table's buffer
            // meanwhile.
            TabDef& t = Tab(table_);
            auto* buffer = static_cast<uint8_t*>(t.recordBuffer);
            std::vector<uint8_t> keep(buffer, buffer + t.file.recordSize1);
            std::memcpy(buffer, record, t.file.recordSize1);
            FormatRow(out, uint32_t(std::max(row, 0)), kVLPurposeFullText);
            std::memcpy(buffer, keep.data(), keep.size());
        });
    } else {
        // Example: three groups give a fixed text of three tabs.
        filter_.SetFixedLinkedText(std::string(size_t(std::max(groupCount_, 0)), '\t').c_str());
    }
    const bool bySelect = restricted && selectProc && rangeField == 0;
    if (bySelect && selectBegin)
        selectBegin(CallCodeRec(kCC_DataVLSelectBegin));
    const bool byRange = restricted && rangeField != 0;
    const uint32_t rangeOffset = byRange ? Feld(rangeField).offset : 0;
    const uint16_t rangeLength = byRange ? Feld(rangeField).length : 0;
    FullTextFilter::AdmitProc admit;
    if (bySelect || byRange) {
        // A record is admitted when the select procedure returns 2, or when its range value
        // compares with rangeValue as rangeEqual asks (equal or not equal).
        admit = [&](uint8_t* record) {
            if (bySelect)
                return selectProc(record, CallCodeRec(kCC_DataVLSelect)) == 2;
            const bool equal = SmallValue(record + rangeOffset, rangeLength) == rangeValue;
            return rangeEqual ? equal : !equal;
        };
    }
    BeginDataAccess();
    const int32_t found = filter_.Count(
        admit, [&](int32_t counter) { wait.SetPos(uint32_t(counter)); }, scopeCount, scopeTables, kCC_DataVLFilterCount,
        bySelect ? 0 : rangeOffset + rangeLength);
    // With no match the full count is kept, and the list is not left empty.
    if (found > 0) {
        lastRow = uint32_t(found);
    } else {
        CountRows(false);
    }
    EndDataAccess();
    if (bySelect && selectEnd)
        selectEnd(CallCodeRec(kCC_DataVLSelectEnd));
    EndWaitCursor();
    if (found <= 0)
        ShowInfoText(GetLanguageText(1023));
    else
        autoRefreshOff = 1;
    currentRow = 1;
    firstReloadHint = 0;
}
