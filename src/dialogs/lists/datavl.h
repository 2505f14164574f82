// The record list: a selection list (vlobject.h) whose rows are the records of
// a table. Row n is the record at position n of the table's current index (or
// of the selection the last count left), or, in key-list mode, the record named
// by the n-th key of a key list.
//
// The list builds its columns from the table's dictionary (SetupColumns),
// formats each row from the record (FormatRow), colours rows by flag fields,
// and handles the record commands of a table list (HandleKey): edit (F5,
// Enter), new (Insert), delete (Del), range delete (F8 twice), the next sort
// order (113), the filter dialog (115), refresh (133), and the full-text filter
// (Reload, filter.h).
//
// Every batch of row reads runs inside BeginDataAccess / EndDataAccess: the
// shared access on the list's table and its friend and linked tables in one
// request, with the record buffers of the tables whose linked fields the rows
// read saved before and put back after, so that the caller's records stay as
// they were.
//
// The range delete collects the keys of the marked records first and then
// deletes record by key, so that it never reaches a record outside the marked
// range whatever the index does with the positions of the records after a
// delete. Above 20 records it runs in one transaction; a record whose delete
// fails (a storage error, not a record kept because it is in use) rolls the
// whole transaction back and the report says that nothing was deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/callcode/callcode.h"
#include "dialogs/lists/filter.h"
#include "dialogs/lists/vlobject.h"
#include "storage/selection/counting.h"
#include "tables/use/use.h"

struct FeldDef;

namespace dialogs {

inline constexpr int kDataVLUseObjects = 30;
inline constexpr int kDataVLGroups = 47;
// Above this many records a range delete runs in one transaction.
inline constexpr uint32_t kRangeDeleteTransaction = 20;
// The full-text purpose of FormatRow: the linked fields only.
inline constexpr int kVLPurposeFullText = 10;

// Flags of DataVL::flags.
inline constexpr uint8_t kDataVLNewAndDelete = 0x01;
inline constexpr uint8_t kDataVLEnterChooses = 0x40;

// The pixel width the user last dragged the column to whose first field is
// `field` (a global field number); 0 until then. Every record list that shows
// the column later opens with it; it lasts as long as the process.
uint16_t& RememberedColumnWidth(uint32_t field);
// Forgets every remembered width.
void ForgetColumnWidths();

}  // namespace dialogs

class DataVL : public VL_Object {
public:
    // Over the current table: use object 0 for it, one for each defined friend
    // table; the current table stays current.
    DataVL();
    ~DataVL() override;

    void GetRowText(CStr1000& out, uint32_t row, int purpose) override;
    // The list's index searched for the folded search text in its first key
    // field.
    bool SearchHint(const char* text, uint32_t& row) override;
    int HandleKey(int key, uint32_t* currentRow) override;
    void BeginDataAccess() override;
    void EndDataAccess() override;
    // Applies the full-text filter of the search text, or removes it when the
    // search text is empty.
    void Reload() override;

    // Reads row `row` into the list table's record buffer (with a record lock
    // when asked); true when it was read.
    virtual bool ReadRow(uint32_t row, bool lock);
    // The write access on all the list's tables; given up by the next
    // EndDataAccess.
    virtual bool WriteLock();

    // Builds the column groups and the columns; with `saveBlocks` the linked
    // tables get use objects and record save blocks.
    void SetupColumns(bool saveBlocks);
    // The text of a record (the list table's record buffer) for a purpose.
    void FormatRow(CStr1000& out, uint32_t row, int purpose);
    // The full-text match of a record (filter.h): 0, or 2 (exact) to 5.
    int MatchRecord(const uint8_t* record);

    // Counts the rows as the list's settings say (range, select procedure);
    // after edit, new and sort (`seekCurrent`) the current row becomes the
    // current record's position.
    void CountRows(bool seekCurrent);

    // --- Settings (filled by the caller before the run) ------------------------
    std::function<void()> editProc;  // edits the current record (list action 2) or a new one (3)
    uint8_t deleteKeysEnabled = 0;
    const char* rangeFieldText = nullptr;  // "T->F", "T.F" or "F"
    uint32_t rangeField = 0;               // resolved (0: none)
    uint8_t rangeEqual = 0;
    uint8_t rangeValue = 0;
    uint8_t restricted = 0;
    storage::CountTestProc selectProc;  // answer 2: the record belongs to the list
    storage::CountStartProc selectBegin;
    storage::CountEndProc selectEnd;
    uint8_t filterKind = 0;  // below 2 or 200 and more: the table's own filter procedure
    uint8_t filterSecond = 0;
    uint16_t scopeCount = 0;
    const uint16_t* scopeTables = nullptr;
    uint8_t flags = 0;                   // dialogs::kDataVL...
    std::function<bool()> filterDialog;  // answers true when a filter was set
    uint32_t keyListCount = 0;           // key-list mode: the number of keys
    const uint8_t* keyList = nullptr;    // keys of the main-key length, back to back
    int32_t keyReadVariant = 0;
    uint32_t markedRow = 0;
    const FeldDef* greenField = nullptr;
    const FeldDef* blueField = nullptr;
    uint8_t greenInverted = 0;
    std::function<int(const uint8_t* record)> rowColour;  // answer below 2: green
    std::function<void()> rowColourPrepare;
    uint8_t columnsSetSearch = 0;
    uint8_t autoRefreshOff = 0;
    uint8_t firstReloadHint = 1;
    uint32_t largestCount = 0;

    // --- State that tests and DB_VL read ------------------------------------
    uint16_t table() const { return table_; }
    // The index the rows are in (a list sort index or the main index); the list
    // makes its table current with it before it reads or counts.
    uint8_t listIndex() const { return listIndex_; }
    void SetListIndex(uint8_t index) { listIndex_ = index; }
    uint32_t useObjectCount() const { return useCount_; }
    DB_UseObj& useObject(uint32_t k) { return *use_[k]; }
    dialogs::FullTextFilter& textFilter() { return filter_; }

    // The counts of the last range delete.
    struct RangeDeleteReport {
        uint32_t asked = 0;
        uint32_t deleted = 0;
        uint32_t written = 0;
        uint32_t kept = 0;
        bool rolledBack = false;
        bool transaction = false;
    };
    const RangeDeleteReport& lastRangeDelete() const { return rangeReport_; }

    // One column group: own fields, the link they read through and its fields.
    struct Group {
        uint32_t fields[5] = {};
        uint8_t shown[5] = {};
        uint8_t fieldCount = 0;
        uint32_t root = 0;
        uint8_t strip = 0;
        uint32_t linkField = 0;
        uint16_t linkedTable = 0;
        uint32_t linkedFields[2] = {};
        uint8_t linkedSkip[2] = {};
        uint16_t linkedCount = 0;
    };
    int GroupCount() const { return groupCount_; }
    const Group& GroupAt(int k) const { return groups_[k]; }

private:
    void BindUseObject(uint16_t table, uint64_t code);
    void UseList();
    void AddField(uint32_t field, bool keyField, bool saveBlocks, uint8_t strip = 0);
    uint32_t RootOf(uint32_t field) const;
    void AppendField(CStr1000& out, uint32_t field, const uint8_t* record, int purpose, uint8_t strip);
    int EditRecord(bool isNew, uint32_t* currentRow);
    int DeleteOne(uint32_t* currentRow);
    int RangeDelete(uint32_t* currentRow);
    int NextSortOrder(uint32_t* currentRow);
    int Filter(uint32_t* currentRow);
    int Refresh(uint32_t* currentRow);
    bool ReadByKey(const uint8_t* key, bool lock);
    // Whether the list table's buffer still holds row `row` as the last read
    // left it: the same data access, the list's cursor on that row's record and
    // the buffer's bytes unchanged. `Hold` remembers the row just read (0 none).
    bool Holds(uint32_t row) const;
    void Hold(uint32_t row);

    uint16_t table_ = 0;
    uint8_t listIndex_ = 0;
    uint32_t useCount_ = 0;
    std::optional<DB_UseObj> use_[dialogs::kDataVLUseObjects];
    uint32_t stamps_[dialogs::kDataVLUseObjects] = {};
    std::vector<uint8_t> saveBlocks_[dialogs::kDataVLUseObjects];
    Group groups_[dialogs::kDataVLGroups];
    int groupCount_ = 0;
    bool writeLocked_ = false;
    bool accessHeld_ = false;
    uint32_t heldRow_ = 0;
    int32_t heldRecordNr_ = 0;
    uint32_t heldStamp_ = 0;
    std::vector<uint8_t> heldRecord_;
    dialogs::FullTextFilter filter_;
    RangeDeleteReport rangeReport_;
};
