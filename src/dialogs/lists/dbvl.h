// The table layer's list entry: DB_VL shows the records of the current table in
// a record list (datavl.h) with key buttons for viewing, editing, creating and
// deleting, a title, a sort order and an optional filter, and brings the chosen
// record into the record buffer. DB_RecentVL shows the table's recently used
// records (tables/recent/recent.h) through it.
#pragma once

#include <cstdint>

#include "dialogs/lists/datavl.h"
#include "storage/dictionary/tabprocs.h"

namespace dialogs {

// Option bits of DB_VL.
inline constexpr uint32_t kVLOptNewDelete = 0x01;     // Ins, Del and F8
inline constexpr uint32_t kVLOptOfferNew = 0x02;      // an empty list offers a new record (text 1033)
inline constexpr uint32_t kVLOptShowEmpty = 0x04;     // the list is shown without records
inline constexpr uint32_t kVLOptFilterAgain = 0x08;   // an empty filter result runs the filter again
inline constexpr uint32_t kVLOptAllWhenEmpty = 0x10;  // an empty filter result shows every record
inline constexpr uint32_t kVLOptAllWhenEmptyHint = 0x20;
inline constexpr uint32_t kVLOptF5Chooses = 0x40;  // F5 chooses, the default Esc and Enter stay

// Results of DB_VL (the out result).
inline constexpr int32_t kDBVLStart = 1;
inline constexpr int32_t kDBVLEmpty = 2;

inline constexpr const char* kVLHintAllShown =
    "Hinweis: Mit dem für diese Liste eingestellten Filter wurden keine "
    "Datensätze gefunden.\n\nEs werden jetzt "
    "alle Datensätze angezeigt.";

}  // namespace dialogs

// What the caller of DB_VL gives besides the list.
struct DB_VLArgs {
    const char* searchField = nullptr;  // a range field ("T->F", "T.F", "F"): only its records
    uint8_t rangeEqual = 1;             // with the search field: equal (1) to or different (0) from the value
    uint8_t rangeValue = 0;
    int selectMode = 0;                // 0 show, 1 choose, 2 choose with Esc captioned 1029
    const char* tableName = nullptr;   // select mode 2: the table's name in the title
    uint8_t defaultSort = 0;           // the caller's sort order (0 = the table's own)
    storage::CountTestProc countProc;  // the list's own selection (answer 2: the record belongs)
    storage::CountStartProc countBegin;
    storage::CountEndProc countEnd;
    uint8_t listVariant = 0;
    uint8_t secondListFlag = 0;
    const char* title = nullptr;         // replaces the standard title
    uint32_t options = 0;                // dialogs::kVLOpt...
    DB_FilterProc filterProc = nullptr;  // the caller's filter dialog (else the table's)
    int32_t filterParameter = 0;
    uint16_t filterCaption = 0;
};

// Shows the list over the current table. result: 1 at the start, 2 when the
// list had no records and was not shown, else the list's result (0 when a
// record was chosen, which then stands in the record buffer; otherwise the
// record buffer holds what it held before). False only when the table check
// fails, the list is refused in the current edit mode (text 1024), or the
// record cannot be saved.
bool DB_VL(DataVL& list, int32_t& result, const DB_VLArgs& args);

// Shows the current table's recently used records (title 1509); a place whose
// record was deleted leaves the recent list. Without any record left: text
// 1510 in an information box and result 2. A table without a recent list:
// result 2.
void DB_RecentVL(int32_t& result);
