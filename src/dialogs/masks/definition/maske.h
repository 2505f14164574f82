// A mask: a data-entry dialog bound to one main table, defined in code.
//
// An application constructs a CMaske (or a subclass, which fills in the hooks),
// starts the definition with DB_Maske_Init (table, dialog description, number of
// fields), defines one field per input control with the field-definition
// language (DB_MFeldByName / DB_MFeld, see mfeld.cpp for the language), binds
// procedures and sub-pages, and runs it. The mask owns its dialogs (main page,
// sub-pages, tab pages), the field descriptors, the lock table and the
// remembered copy of the main record.
//
// Fields are referred to by their position in definition order counted from 0
// (lock targets, parent fields); hooks that take a field number count from 1,
// with 0 meaning all fields.
//
// Failures are shown in the framework's message boxes, each with a call code
// pushed onto the mask's chain:
// - DB_Maske_Init with a table number of 255 or more, or one that names no
//   defined table: "DB_Maske_Init() - Falsche Tabelle", answer 0, nothing
//   allocated;
// - a full lock table (550 entries): the information box "DEBUG (ZOK): Zu viele
//   Sperrfelder!" for each entry that does not fit.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/callcode/callcode.h"
#include "ui/paint/surface.h"

class CMaskDialog;
class CDlgMetaClass;
class DB_UseObj;
class MaskRecordSnapshot;

namespace ui {
class Control;
}

namespace dialogs {

struct Bitmap;

inline constexpr int kMaxSubPages = 32;  // page records 1..32
inline constexpr int kTabPages = 29;
inline constexpr int kProcSlots = 304;
inline constexpr int kMaxLockEntries = 550;
inline constexpr int kMaxRadioObjects = 42;  // the further buttons of a radio group
inline constexpr int kMaxRadioButtons = kMaxRadioObjects + 1;
inline constexpr int kRegisteredLists = 8;
inline constexpr int kMaxColours = 8;
inline constexpr int kMaskFonts = 9;

inline constexpr uint16_t kNoMaskTable = 260;
inline constexpr uint32_t kNoMaskField = 70000;
inline constexpr uint16_t kNoParentField = 0xFFFF;
inline constexpr uint16_t kNoLockEntry = 0xFFFF;

// Control ids.
inline constexpr uint16_t kFirstSubPageButton = 40107;
inline constexpr uint16_t kFirstProcButton = 40140;
inline constexpr uint16_t kFirstHwtButton = 40490;
inline constexpr uint16_t kFirstTxtButton = 40644;
inline constexpr uint16_t kFirstBtxButton = 40750;
inline constexpr uint16_t kFirstRhtButton = 40800;
inline constexpr uint16_t kExemptControlId = 139;         // never reported as a duplicate
inline constexpr uint16_t kNoDuplicateCheckFrom = 40190;  // selection-list ids from here
inline constexpr uint16_t kCountedIdLimit = 40000;        // ids from here do not raise the highest
inline constexpr uint16_t kCaptionSwitchControl = 39911;  // NotifyFieldChanged switches captions

// Lock targets that are no field.
inline constexpr uint32_t kLockGroup = 39999;         // every following input field of the page
inline constexpr uint32_t kLockAllFollowing = 40950;  // each following field of the page and tab page

// Field options (Maskenfeld::options).
inline constexpr uint32_t kOptTRANSF = 0x1;
inline constexpr uint32_t kOptLFF = 0x2;
inline constexpr uint32_t kOptRTF = 0x4;
inline constexpr uint32_t kOptACTION = 0x8;
inline constexpr uint32_t kOptFILKEY = 0x10;
inline constexpr uint32_t kOptHEX = 0x20;
inline constexpr uint32_t kOptNOCOURIER = 0x40;
inline constexpr uint32_t kOptNOSTERN = 0x80;
inline constexpr uint32_t kOptSFMUSS = 0x100;
inline constexpr uint32_t kOptMarked = 0x200;       // run time: page marks
inline constexpr uint32_t kOptExpanded = 0x400;     // run time: its 40950 entry expanded
inline constexpr uint32_t kOptLockPending = 0x800;  // run time: locked by an expansion
inline constexpr uint32_t kOptALPHADAT = 0x1000;
inline constexpr uint32_t kOptNAUFW = 0x2000;
inline constexpr uint32_t kOptLightRed = 0x4000;
inline constexpr uint32_t kOptSFDBNORMAL = 0x8000;
inline constexpr uint32_t kOptPGDN = 0x10000;
inline constexpr uint32_t kOptTree = 0x20000;
inline constexpr uint32_t kOptHBL = 0x40000;
inline constexpr uint32_t kOptReadOnly = 0x80000;
inline constexpr uint32_t kOptTOPDOWN = 0x100000;
inline constexpr uint32_t kOptZUKUNFT1 = 0x200000;
inline constexpr uint32_t kOptZUKUNFT2 = 0x400000;
inline constexpr uint32_t kOptWHEEL = 0x1000000;
inline constexpr uint32_t kOptVONBIS = 0x2000000;
inline constexpr uint32_t kOptDROPFILES = 0x4000000;
inline constexpr uint32_t kOptNOSF = 0x8000000;

// NA kinds (Maskenfeld::naKind).
enum : uint8_t {
    kNaNone = 0,
    kNaHide = 1,
    kNaNA = 2,
    kNaNAHide = 3,
    kNaNANoEnable = 4,
    kNaNAI = 6,
    kNaNAIHide = 7,
    kNaNAINoShow = 8,
    kNaNAINoEnable = 9,
    kNaNAINoDisable = 10,
    kNaFlag = 11,
    kNaNFlag = 12,
    kNaNoControl = 13,
};

// Bits of a lock entry's flags.
inline constexpr uint8_t kLockHide = 0x1;       // a '!' condition
inline constexpr uint8_t kLockSemicolon = 0x2;  // ';' after the numbers: a field without RTF
inline constexpr uint8_t kLockColon = 0x4;      // ':' after the numbers: a field with RTF
inline constexpr uint8_t kLockList = 0x8;       // the numbers were joined by ','
// The target names a field (by its table field number until resolved, then by
// its position in the mask). Only such entries are resolved and act on fields,
// so a table field numbered 39999 or 40000 and above is never taken for the
// lock group or for a control.
inline constexpr uint8_t kLockFieldTarget = 0x10;

// One lock entry. The target is a table field number until resolved, then the
// mask field's position; or a control id, or one of the group targets. (Kept in
// 32 bits: a table field number may exceed 16 bits.)
struct MaskLockEntry {
    uint32_t target = 0;
    uint16_t first = 0;
    uint16_t second = 0;
    uint8_t resolved = 0;
    uint8_t compareMode = 0;
    uint8_t flags = 0;
};

// A sub-page record (page records 1..32; record 0 holds the main page).
struct MaskPageRecord {
    std::unique_ptr<CMaskDialog> dialog;
    uint8_t kind = 0;
    int32_t state = 0;  // 2 its data button disabled, 3 hidden
    uint16_t table = kNoMaskTable;
    uint32_t flagField = 0xFFFF;
    const uint8_t* permissionA = nullptr;
    const uint8_t* permissionB = nullptr;
    uint8_t hide = 0;
};

struct MaskTabPageRecord {
    std::unique_ptr<CMaskDialog> dialog;
    uint16_t templateId = 0;
    const uint8_t* permission = nullptr;
    uint32_t value = 0;
};

using MaskProc = int32_t (*)(int32_t value);

struct MaskProcSlot {
    MaskProc procedure = nullptr;
    int32_t kind = 0;
    uint16_t table = kNoMaskTable;
    uint32_t field = kNoMaskField;
    uint32_t value = 0;
    uint8_t hide = 0;
    int32_t state = 0;  // 2 disabled, 3 hidden
    // The button's pictures (the application's; not owned): the bitmap, else
    // the icon, normally and while a lock field holds.
    const Bitmap* normalBitmap = nullptr;
    const Bitmap* lockedBitmap = nullptr;
    const Bitmap* normalIcon = nullptr;
    const Bitmap* lockedIcon = nullptr;
    uint8_t flag = 0;  // bit 0: the caption switches between language texts 84 and 86
    const uint8_t* permission = nullptr;
};

// One element of a tree field: the tree item of a check item or a node.
struct MaskTreeElement {
    uint16_t textNumber = 0;
    intptr_t item = 0;       // the tree item (0: not made)
    uint16_t flagField = 0;  // the global number of a byte field of the main table
    uint8_t node = 0;        // non-zero: expands and collapses; 0: a check item
    uint8_t kind = 0;        // 1 root
    uint8_t image = 1;
    uint16_t linked = 0;  // index of a linked entry; 0 none
    uint16_t parent = 0;
};

// The logical fonts of the mask's dialogs, sized at the screen's resolution.
inline const ui::Font kMaskFontTable[kMaskFonts] = {
    {.height = ui::FontHeightForPoints(8), .weight = 400, .face = "Courier New"},
    {.height = ui::FontHeightForPoints(8), .weight = 400, .face = "MS Sans Serif"},
    {.height = ui::FontHeightForPoints(26), .weight = 700, .face = "Arial"},
    {.height = ui::FontHeightForPoints(9), .weight = 700, .face = "Arial"},
    {.height = ui::FontHeightForPoints(11), .weight = 400, .face = "Arial"},
    {.height = ui::FontHeightForPoints(12), .weight = 400, .face = "Arial"},
    {.height = ui::FontHeightForPoints(12), .weight = 700, .face = "Arial"},
    {.height = ui::FontHeightForPoints(16), .weight = 700, .face = "Arial"},
    {.height = ui::FontHeightForPoints(16), .weight = 700, .face = "WingDings"},
};
inline constexpr uint32_t kBrushLightRed = 0xDCDCFF;    // RGB(255,220,220)
inline constexpr uint32_t kBrushLightGreen = 0x6DFD66;  // RGB(102,253,109)

// An entry of the mask's colour table: a control painted with a colour that
// the application keeps (and may change while the mask runs).
struct MaskColour {
    const uint32_t* value = nullptr;  // the application's colour
    uint32_t colour = 0;              // the colour the brush was made with
    uint16_t controlId = 0;
    uint8_t brushMade = 0;
    uint8_t page = 0;
    uint16_t tabPage = 0;
};

}  // namespace dialogs

// The field descriptor of a mask (zeroed by the definition before it is filled).
struct Maskenfeld {
    uint16_t table = 0;  // the table whose field range holds the field
    uint32_t field = 0;  // the global field number
    uint16_t controlId = 0;
    uint16_t vlId = 0;
    uint16_t datenId = 0;
    uint16_t neuId = 0;
    uint16_t historieId = 0;
    uint16_t secondControlId = 0;
    int32_t kind = 0;  // 1 after FNABKS
    ui::Control* control = nullptr;
    ui::Control* vlButton = nullptr;
    ui::Control* datenButton = nullptr;
    ui::Control* neuButton = nullptr;
    ui::Control* historieButton = nullptr;
    ui::Control* radio[dialogs::kMaxRadioObjects] = {};
    uint16_t labelId = 0;
    uint32_t textSourceField = 0;  // '@='
    uint32_t flagField = 0;        // '@?'
    uint16_t lockCount = 0;
    uint16_t firstLock = 0;
    uint8_t reloadLinked = 0;
    uint8_t naRefresh = 0;
    uint8_t nna = 0;
    uint32_t options = 0;
    uint8_t zterm = 0;
    uint8_t filial = 0;
    uint8_t filsta = 0;
    int32_t appliedState = 0;
    uint8_t appliedShow = 0;
    int32_t newState = 0;
    uint8_t newShow = 0;
    uint8_t page = 0;
    uint8_t tabPage = 0;
    uint8_t naKind = 0;
    uint32_t parentField = dialogs::kNoParentField;
    uint8_t radioCount = 0;
    uint8_t mproc = 0;
    // List settings: filled by an application that wants a list field.
    uint16_t listProc = 0;
    uint16_t listButtons[6] = {};
    void* rowTextProc = nullptr;
    uint32_t maxRows = 0;
    uint8_t listView = 0;
    void* beforeFillProc = nullptr;
    void* afterFillProc = nullptr;
    void* dropFilesProc = nullptr;
    uint16_t listValue = 0;

    // The field's control, for a radio group of type 'Y' or 'B' the button of the
    // current value; when it exists and no database call runs it gets the focus,
    // and its whole text is selected (not for types 'B' and 'M', radio groups and
    // lists). nullptr when the field has no control.
    ui::Control* FocusControl();
};

class CMaske {
public:
    CMaske();
    // Frees the definition, the dialogs and the remembered record. Virtual:
    // subclasses own windows of their own.
    virtual ~CMaske();
    CMaske(const CMaske&) = delete;
    CMaske& operator=(const CMaske&) = delete;

    // --- hooks (the defaults do nothing) ---
    virtual void OnFieldChanged(int32_t /*field*/) {}
    virtual void OnActionField(int32_t /*flag*/) {}
    virtual int32_t InitDialog(uint8_t /*page*/, uint16_t /*tabPage*/, CMaskDialog* /*dialog*/) { return 1; }
    virtual int32_t OnPageSelected(uint16_t /*tabPage*/, CMaskDialog* /*dialog*/) { return 1; }
    virtual bool CanEndSubPage(uint8_t /*page*/, int32_t /*zero*/) { return true; }
    virtual bool CanClose(uint8_t /*page*/) { return true; }
    virtual void OnClosed(uint8_t /*page*/, int32_t /*zero*/) {}
    virtual uint32_t OnCtlColor(uint8_t /*page*/, int32_t /*controlId*/, void* /*dc*/, void* /*window*/,
                                int32_t /*controlType*/)
    {
        return 0;
    }
    virtual intptr_t OnDialogCommand(uint32_t, uint32_t, intptr_t, intptr_t) { return 0; }
    // Asked before the rich-text format commands: 0 refuses, 1 allows, 2 allows
    // after the dialog was loaded.
    virtual int CanFormatText() { return 1; }
    virtual bool OnFieldCommand(uint8_t /*page*/, int32_t /*controlId*/, int32_t /*notification*/) { return false; }
    virtual void OnEditStart() {}
    virtual intptr_t OnMouseWheel(uint32_t, int32_t, int32_t, int32_t) { return 0; }
    virtual intptr_t OnKeyDown(uint32_t, uint32_t, uint32_t) { return 0; }

    // --- definition ---
    // 1 when the mask could be defined; 0 for a table number of 255 or more or a
    // table that is not defined (the box "DB_Maske_Init() - Falsche Tabelle",
    // nothing allocated). A mask defined before is freed first.
    int DB_Maske_Init(uint32_t codeLow, uint32_t codeHigh, uint16_t table, uint16_t dialogId, uint16_t fieldCount);
    int DB_Maske_InitByName(uint32_t codeLow, uint32_t codeHigh, const char* table, uint16_t dialogId,
                            uint16_t fieldCount);
    // The field-definition language (mfeld.cpp).
    void DB_MFeldByName(const char* definition, uint16_t controlId, uint16_t vlId = 0);
    void DB_MFeld(uint32_t field, const char* definition, uint16_t controlId, uint16_t vlId = 0);

    // Appends a lock entry for the field (position `fieldPos`). The field's
    // entries always lie together: when others follow them, they move to the end
    // of the table and the entries behind them move up, so the table holds no
    // dead copies. A full table drops the entry and reports it.
    void AddLockField(uint16_t fieldPos, uint32_t target, uint8_t compareMode, bool list, uint16_t first,
                      uint16_t second, bool resolved, bool hide, uint8_t separatorKind, bool fieldTarget = false);
    // Resolves every unresolved field target to the first mask field on the
    // owning field's page that shows that table field and fits the separator.
    void ResolveLockFields();
    void MarkFieldsForRefresh();
    void FreeDefinition();

    // After field values were set (1..count; 0 = all fields): a field with
    // control id 39911 switches the captions of the procedure buttons whose flag
    // bit 0 is set between language texts 84 and 86 by the edit-permission
    // byte; then OnFieldChanged.
    void NotifyFieldChanged(int32_t field);
    void NotifyAllFields() { OnFieldChanged(0); }

    // The field at a position (0-based); nullptr outside the defined fields.
    Maskenfeld* Field(uint32_t pos) { return pos < fieldCount ? &fields_[pos] : nullptr; }
    const std::vector<dialogs::MaskLockEntry>& LockTable() const { return locks_; }
    // Lock entry i for the evaluation to mark resolved; nullptr beyond the table.
    dialogs::MaskLockEntry* LockEntry(uint32_t i) { return i < locks_.size() ? &locks_[i] : nullptr; }
    // The call context of a call code pushed onto the mask's chain.
    CallCodeRec Ctx(uint16_t code) const { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode2(code, callChain)); }
    const std::vector<uint8_t>& RememberedRecord() const { return remembered_; }

    // --- running (run/start.cpp, run/save.cpp) ---
    // Binds a procedure to push button `controlId` (slot controlId - 40140 for
    // 40140..40443, slot 89 for any other id); `fieldRef` ("Tab->Feld",
    // "Tab.Feld" or a field of the current table; empty: none) names the table
    // and field the procedure works on.
    void DB_Proc(uint16_t controlId, dialogs::MaskProc procedure, int32_t unused, const char* fieldRef, uint32_t value,
                 int32_t unusedContext, int32_t flag);
    // A data-procedure button: DB_Proc with the value 2 x kind (+1 with the
    // flag); its slot flag is 0 with the flag, else the application's permission.
    void DB_DatenProc(uint16_t controlId, dialogs::MaskProc procedure, int32_t kind, int32_t flag);
    // Adds the next sub-page (1..32) with its dialog; the fields defined next
    // belong to it. A flag-field reference starting with '*' names no table.
    // Errors: "DB_ZusatzDaten() - zu viele Seiten" (nothing added) and
    // "DB_ZusatzDaten() - Unterseite doppelt belegt: k" (the page is defined again).
    void DB_ZusatzDaten(uint16_t templateId, const char* caption, const char* flagFieldRef, int32_t unused1 = 0,
                        int32_t unused2 = 0);
    // Runs the mask modally in an edit kind (1, 2, 4, 8, 16, 512) and mask mode
    // (0 table records, 1 a memory record, 2 one restored on cancel, 3 a table
    // record the caller prepared). 1 when the run ended with its data taken
    // over, 0 when it was cancelled or could not run.
    int DB_Maske_Start(int32_t kind, const char* caption, uint8_t mode, int32_t unused = 0);
    // Prepares the record of the key in the record buffer for the edit kind
    // (read it, lock it, or a new one); 1 when prepared. doNotAsk: no question
    // before a new record.
    int DB_Edit(bool doNotAsk);
    // Stores the prepared record when it changed (update or create, with the
    // change protocol and the server log line). 1 stored or nothing to store, 0
    // not; *cancelled (when given) is 1 when the user cancelled a question or
    // the table's check procedure refused. Save type 2 keeps the record held.
    int SaveRecord(bool ask, uint8_t* cancelled, int saveType);
    // The names of the fields that the last SaveRecord found changed (",").
    const std::string& ChangeList() const { return changeList_; }
    // The table use object of the running mask (null outside a run).
    DB_UseObj* RunUseObj() const { return runUse_; }
    // The main table's record copied into the remembered record (the table's
    // record-copy procedure then sees the copy).
    void RememberRecord();

    // --- members ---
    uint8_t lightRed = 0;
    uint8_t multiLanguage = 0;
    uint16_t fieldCount = 0;
    uint8_t valueMap[256];
    const void* listButtonTable = nullptr;
    void* listButtonProcs[2] = {};
    int32_t repeatNumber = -1;
    int32_t secondNumber = -1;
    uint16_t fieldCapacity = 0;
    dialogs::MaskPageRecord pages[dialogs::kMaxSubPages + 1];
    uint8_t currentDefPage = 0;
    uint8_t pageCount = 0;
    uint16_t currentDefTabPage = 0;
    uint16_t mainDialogId = 0;
    dialogs::MaskTabPageRecord tabPages[dialogs::kTabPages];
    uint16_t currentTab = 0;
    int32_t focusAtStart = 0;
    uint16_t mainTable = 0;
    uint32_t lowestId = 0xFFFF;
    uint32_t highestId = 0;
    int32_t editKind = 0;
    uint8_t searchState = 0;
    uint8_t maskMode = 0;
    uint8_t keyChanged = 0;
    uint8_t keyGiven = 0;
    uint8_t recordHeld = 0;
    uint8_t keyFillLength = 0;
    dialogs::MaskProcSlot procs[dialogs::kProcSlots];
    uint8_t result = 0;
    uint16_t statusControlId = 0;
    // Attached to control statusControlId of the main page when it opens; the
    // dialog deletes it with its controls.
    std::unique_ptr<CDlgMetaClass> statusControl;
    uint16_t treeElementCount = 0;
    std::vector<dialogs::MaskTreeElement> treeElements;
    uint8_t allReadOnly = 0;
    uint8_t editRefused = 0;        // the record may not be edited: Enter walks the key fields only
    uint8_t functionKeys[14] = {};  // F1..F14: 0 unbound, 1 procedure button k, n >= 2 button n
    uint8_t* registeredLists[dialogs::kRegisteredLists] = {};
    uint16_t registeredListIds[dialogs::kRegisteredLists] = {};
    uint32_t recordCount = 0;
    uint32_t seekNumber = 0;
    uint8_t busy = 0;
    uint8_t commandByte = 0;
    uint32_t nesting = 0;  // commands dropped while busy
    uint32_t nestingMax = 0;
    uint8_t procedureByte = 0;
    uint8_t pendingWork = 0;
    uint8_t refreshRequest = 0;
    uint16_t refreshTabPage = 0;  // the tab page that a refresh request of 3 loads again
    uint8_t reloadLists = 0;
    uint16_t selectionListId = 0;
    uint8_t colourCount = 0;
    dialogs::MaskColour colours[dialogs::kMaxColours];
    uint32_t brushes[2] = {dialogs::kBrushLightRed, dialogs::kBrushLightGreen};
    std::unique_ptr<MaskRecordSnapshot> snapshot;
    uint64_t callChain = 0;

private:
    std::vector<Maskenfeld> fields_;             // "Mask-Daten": fieldCapacity descriptors
    std::vector<uint8_t> remembered_;            // "Mask-Haupttabelle-Merk"
    std::vector<dialogs::MaskLockEntry> locks_;  // at most kMaxLockEntries
    bool defined_ = false;
    std::string changeList_;
    DB_UseObj* runUse_ = nullptr;

    void TakeSeekNumber(uint16_t code);

    // Reports an entry that did not fit into the lock table.
    void ReportLockTableFull();
    // Parts of DB_MFeld: one lock condition (upper-cased token s) of the field
    // at pos, and the duplicate-id check of that field.
    void ReadLockCondition(uint16_t pos, const std::string& s, const char* token);
    void CheckDuplicateIds(uint16_t pos);
};

// A mask is busy while a command or procedure of it runs.
inline bool MaskBusy(const CMaske* m) { return m && (m->busy || m->commandByte || m->procedureByte); }

// Destroys a mask and frees its memory.
void DeleteMaske(CMaske* mask);
