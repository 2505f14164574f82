// The dialog of one page or tab page of a mask.
//
// A CMaskDialog is made by the mask definition (CMaske::DB_Maske_Init for the
// main page, the sub-page and tab-page definitions for the others) and shown by
// the mask's run. When its window opens (OnInitDialog) it wraps every field's
// control in a field control (dialog/fieldcontrols.h) that turns keys into
// commands, moves the focus in the mask's field order and filters typed
// characters; wraps the other buttons of id 40000 and up; fills the
// enumeration combo boxes; limits the texts; sets the captions and button
// states; and runs the first data exchange, which shows the record.
//
// The data exchange (DoDataExchange, dialog/dataexchange.cpp) moves the values
// between the record buffers and the controls: the save pass reads the input
// fields in definition order, writes each value into its record, writes the
// normal form back into the control and stops at the first changed field; the
// load pass shows every field of the page, reads linked records, fills lists
// and applies the lock fields (dialog/lockfields.cpp).
//
// Commands: the field controls send or post their commands (40480..40487,
// function keys, OK, Cancel) to the page's dialog; what the dialog does with
// them belongs to the running of the mask (OnCommand, run/commands.cpp): a
// leave question (40480..40487) answers the save pass, and the focus moves only
// on a non-zero answer. Focus notifications of the field controls go through
// ControlFocusNotice, which OnCommand calls first.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/strings/cstr.h"
#include "dialogs/masks/run/colours.h"
#include "dialogs/mydialog.h"

class CMaske;
struct Maskenfeld;
class CDlgMetaClass;
class CDlgControl;
class CDlgButton;

namespace dialogs {

// Command ids that the field controls send or post to their dialog.
inline constexpr int kCmdHelp = 40100;           // F1
inline constexpr int kCmdSelectionList = 40101;  // F4
inline constexpr int kCmdCashSpace = 40170;      // Space in an empty field with a cash-register switch
inline constexpr int kCmdMayRadioChange = 40480;
inline constexpr int kCmdRadioChanged = 40481;
inline constexpr int kCmdLeaveTab = 40482;
inline constexpr int kCmdLeaveEnter = 40483;
inline constexpr int kCmdLeavePgDn = 40484;
inline constexpr int kCmdLeavePgUp = 40485;
inline constexpr int kCmdLeaveArrow = 40486;
// The rich edit the rich-text format commands 40909..40912 work on.
inline constexpr int kRichTextControl = 129;
inline constexpr int kCmdFocusLost = 40487;
inline constexpr int kCmdFirstListButton = 40953;  // Ctrl+Shift+F1 .. F10: 40953..40962

// At most this many wrappers of buttons that belong to no field.
inline constexpr int kMaxExtraButtons = 110;
inline constexpr int kMaxFrontControls = 50;

}  // namespace dialogs

class CMaskDialog : public CMyDialog {
public:
    // The dialog of page `page` (0 the main page, 1..32 a sub-page) of a mask, or
    // of tab page `tabPage` (1..29; 0 = no tab page) of that page. Its window is
    // built from the description registered under `templateId`.
    CMaskDialog(int templateId, CMaske* owner, uint8_t page = 0, uint16_t tabPage = 0);
    ~CMaskDialog() override;

    // Makes the dialog the current mask dialog (nullptr: none), under the
    // framework's call-level guard (level 1), and its page the current page.
    static void SetCurrent(CMaskDialog* dialog);
    static CMaskDialog* Current();

    // The data exchange of this dialog with its tab pages (save: from the
    // controls into the record; else the other way). 1 when everything went
    // through; 0 when an exchange failed or a validation refused. Nothing is done
    // (answer 1) while the mask is busy or a database call runs. A tab page runs
    // its page's exchange.
    int UpdateWithTabPages(bool save);

    // The data exchange of this dialog alone (UpdateData): false when it failed
    // or a check refused.
    virtual bool ExchangeData(bool save);

    // The dialog's page's dialog (for a tab page: the page it lies on).
    CMaskDialog* PageDialog() const;

    // ---- set-up -------------------------------------------------------------

    // Deletes the field controls and button wrappers of this dialog (and of its
    // tab pages first); called after each run and when a sub-page closes. The
    // fields forget their controls.
    void DestroyControls();

    // Enables or disables a button after its own conditions: a procedure button
    // (40140..40443) whose slot's permission byte is 0, or that a read-only list
    // field names, stays disabled; a sub-page button (40107..40139) whose
    // permission bytes are all 0 stays disabled; anything else takes `enable`.
    void EnableRecordButton(int controlId, bool enable);

    // The field control (or button wrapper) attached to a control, nullptr when
    // the control has none.
    CDlgMetaClass* Wrapper(int controlId) const;
    CDlgControl* FieldControl(int controlId) const;

    // The control that gets the focus back when the dialog is activated.
    ui::Control* focusControl = nullptr;

    // A control that the set-up puts above its siblings once the others are set
    // up (at most kMaxFrontControls; the InitDialog hook names them). false
    // when there is no such control or the list is full.
    bool AddFrontControl(int controlId);

    // Shows the picture of procedure button `controlId` (40140..40443) that its
    // slot has for the lock state: the bitmap, else the icon (none: the button
    // keeps what it shows). false when the slot has no pictures at all.
    bool ShowProcedurePicture(int controlId, bool locked);

    // Called by OnCommand before anything else: the set- and kill-focus
    // notifications of the field controls (the dialog remembers the focused
    // field; a focus lost other than by the keys posts 40487). true when the
    // command was such a notification (OnCommand then answers 0).
    bool ControlFocusNotice(const ui::Command& command);

    // ---- data exchange --------------------------------------------------------

    // The load pass: shows the fields of this page and tab page (refreshLevel
    // above 0 also reads linked records through their tables' lookup
    // procedures; forceDependent writes the fields of NA kinds 2..4 even when
    // they are not marked).
    void LoadControls(int refreshLevel, bool forceDependent);

    // ---- lock fields and edit state ----------------------------------------------

    // Evaluates the lock entries of field `fieldPos` with its lock value.
    void EvaluateLockFields(uint32_t fieldPos, uint16_t lockValue);
    // Applies a lock state to the field's controls: `enable` true unlocks;
    // `editStateCall` when SetEditState calls; `lockPending` the field was locked
    // by an expansion; `hide` hides instead of disabling.
    void ApplyFieldState(Maskenfeld& field, bool enable, bool editStateCall, bool lockPending, bool hide);
    // 1 search state (only the leading key fields take input), 2 edit state, 3
    // key change (the key fields open again).
    void SetEditState(int state);
    // Puts '*' after the captions of filled sub-pages and procedure buttons and
    // removes it from the others; shows the record number and count.
    void MarkFilledPages();

    // ---- members --------------------------------------------------------------

    CMaske* mask = nullptr;
    uint8_t page = 0;
    uint16_t tabPage = 0;
    uint8_t hasTabControl = 0;  // the dialog shows tab pages
    uint8_t tabIndex = 0;
    uint16_t tabControlId = 0;
    uint8_t currentTabIndex = 0;
    uint8_t openedByOk = 0;  // the dialog has an OK button
    CStr200 caption;         // when not empty it replaces the description's caption
    uint8_t notInitialised = 1;
    uint8_t activating = 0;
    uint8_t loading = 0;  // the first data exchange runs
    uint8_t showRecordCount = 0;
    uint8_t showRecordNumber = 0;
    int16_t fieldToProcess = -1;  // the next save pass treats this field as changed
    uint8_t suppressLookups = 0;  // the commands switched the linked tables' lookups off
    uint32_t deferredCommand = 0;
    uint32_t deferredCommandHigh = 0;
    int wheelListId = 0;  // the list view that takes the mouse wheel (option WHEEL)
    uint64_t callChain = 0;
    // Scratch of the data exchange.
    CStr20000 typedText;
    CStr20000 formattedText;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(ui::DataExchange& dx) override;
    bool PreTranslateKeyDown(const ui::KeyEvent& k) override;
    bool PreTranslateKeyUp(const ui::KeyEvent& k) override;
    bool PreTranslateChar(ui::CharEvent& c) override;
    // The wheel: the focused field's control first (its wheel list), then the
    // mask's wheel hook, under the same guards as the key hook.
    bool PreTranslateWheel(const ui::WheelEvent& w) override;
    // On activation the focus goes back to the field that had it.
    void OnActivate(bool active) override;

public:
    // The mask's key hook (CMaske::OnKeyDown) for a key pressed in this dialog,
    // once per key: under the call-level guard (2), with the cash-register
    // switches cleared and this dialog current. When the hook takes the key, a
    // close request it left is honoured; true then.
    bool RunKeyHook(const ui::KeyEvent& k);

protected:
private:
    friend class CDlgMetaClass;
    friend class CDlgControl;
    friend class CDlgButton;

    // Parts of the set-up (dialog/setup.cpp).
    void SetUpCaption();
    void SetUpField(uint32_t pos);
    void SetUpFieldButtons(Maskenfeld& f);
    void FillEnumeration(Maskenfeld& f);
    void LimitText(Maskenfeld& f);
    void SetUpChildren();
    void SetUpTabPages();
    void SetUpTree(Maskenfeld& f);
    void RaiseFrontControls();
    void SetUpStatusControl();
    void SetUpRichTextBackground();
    int InitialFocus(int hookAnswer);
    CDlgMetaClass* Adopt(std::unique_ptr<CDlgMetaClass> wrapper, ui::Control* control);

    // Parts of the data exchange (dialog/dataexchange.cpp).
    void SavePass(ui::DataExchange& dx);
    bool SaveField(uint32_t pos, bool& changed);
    bool LoadField(uint32_t pos, bool write, uint16_t& lockValue);
    void ReadLinkedRecord(uint32_t pos, int refreshLevel);
    void FillList(Maskenfeld& f, uint8_t* value);
    void ApplyNewState(Maskenfeld& f);

    std::vector<std::unique_ptr<CDlgMetaClass>> wrappers_;  // field controls and buttons, in making order
    int extraButtons_ = 0;
    std::vector<ui::Control*> frontControls_;  // AddFrontControl
    bool sharedLockTaken_ = false;
    int refreshLevel_ = 0;  // of the running load pass
    std::string refusal_;   // why the save pass refused a field

public:
    // ---- running: commands, sub-pages, colours (run/) ---------------------------

    // The colours of a control (run/colours.cpp): sets the text and background
    // colours into `dc` where the mask asks for them and answers the brush to
    // paint it with (its colour; invalid: the toolkit's own). `kind` is one of
    // the CTLCOLOR_ kinds of run/colours.h.
    dialogs::MaskBrush OnCtlColor(dialogs::CtlColorDC& dc, const ui::Control* window, int kind);
    // The window layer's colour question, asked after each load pass: the
    // mask's answer above, as the control's text and background colours.
    ui::ControlColors OnCtlColor(const ui::Control& control, int kind, ui::ControlColors colors) override;

    // Commands (run/commands.cpp): the field commands of field controls and
    // list controls, then HandleCommand. Answers as OnCommand.
    intptr_t HandleFieldCommand(const ui::Command& command);
    // OK, Cancel, the record commands, navigation, sub-pages, procedure buttons
    // and the framework commands; 0 when not handled here.
    intptr_t HandleCommand(int id, intptr_t param);
    // Runs call procedure n (1..303: slot n - 1, button 40139 + n).
    void CallProcedure(int n, intptr_t param, uint8_t timing = 0);
    // The rich-text format commands 40909..40912 outside the search state.
    void FormatRichText(int id);
    // A list field's double click, and a change of its selection.
    void RunListProcedure(int listId);
    void RunListSelection(int listId, int row);

    // Field commands (run/fieldcommands.cpp). What a control id belongs to: the
    // field's own control (or one of its radio buttons) or one of its buttons.
    enum class FieldPart { kNone, kControl, kListButton, kDataButton, kNewButton, kHistoryButton };
    struct FieldHit {
        int pos = -1;  // the field's number in the mask; -1: none
        Maskenfeld* field = nullptr;
        FieldPart part = FieldPart::kNone;
        bool keyField = false;  // the field and every field before it are leading key fields
    };
    // The field of this dialog's page that owns `controlId` (its control, its
    // radio buttons or a button); the id, or 0xFFFF when no field owns it.
    int FindFieldByControl(int controlId, FieldHit& hit) const;
    // Runs field command `id` (40101, 40712, 40725, 40953..40962, 40719..40728)
    // for field `pos`, or, with pos -1, for the field whose control or button
    // is `window` (a control id). The dialog's data are saved first. Answers 1.
    intptr_t RunFieldCommand(int id, int pos, intptr_t window);
    // The record list of a field (40101, 40712, 40725 and the list buttons):
    // a procedure bound to the field's list button, the linked table's list
    // (the chosen record's key goes into the field) or the main table's list
    // (the chosen record is prepared).
    void RecordListCommand(int id, int pos);

    // Sub-pages and focus (run/subpages.cpp): runs sub-page n modally until the
    // mask accepts its end.
    void OpenSubPage(int n);
    // Focuses the first input field of this page and its current tab page;
    // false when there is none.
    bool FocusFirstField();
    // Shows the current tab page's dialog, hides the others, and focuses its
    // first input field that is no key field.
    void ShowCurrentTabPage();
    // A control's notification (run/subpages.cpp): the tab control's selection
    // change (ui::TCN_SELCHANGE, param the new tab) switches the tab page, in the
    // search state of the main page after the record was prepared. Answers 1.
    intptr_t HandleNotify(int controlId, int code, intptr_t param);

protected:
    // The command guard: a command runs only while the mask is not busy; see
    // run/commands.cpp.
    intptr_t OnCommand(const ui::Command& command) override;

private:
    // The answer of storing a record before the record is left.
    enum class StoreOutcome { kStored, kStays, kReleased };
    StoreOutcome StoreWithQuestion(bool okForm);
    // After DB_Edit prepared a record: the fields notified, the edit state, the
    // load and the table's after-edit-start procedure.
    void EditStart();
    // The record cleared (with its fields marked for refresh) and loaded.
    void ClearRecord();
    // The record cleared for the next key: search state, load, first field.
    void ClearForNewKey();
    // Saves the data and prepares the record of the typed key (DB_Edit, then
    // EditStart or the first field); false when the save refused a value.
    bool SaveAndPrepareRecord();
    // Posts IDOK (close request 3 and 4) or IDCANCEL (1 and 2).
    void HonourCloseRequest();
    intptr_t NavigationCommand(int id);
    // Field commands (run/fieldcommands.cpp).
    bool LeaveRecordForList();
    void LinkedRecordList(int id, int pos, uint16_t linked, bool keyField);
    void MainRecordList(int id, int pos, bool keyField);
    void DataButtonCommand(int id, int pos);
    void StepCommand(int id, int pos);
    void MarkDisplayFields(int pos);
    void RecountRecords();
    intptr_t OkCommand();
    intptr_t CancelCommand();
};
