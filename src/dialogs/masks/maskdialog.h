// The dialog of one page or tab page of a mask, as far as the mask definition
// and the mask services use it: its mask, its page and tab page, the current
// mask dialog, and the data exchange of a page with its tab pages. The dialog
// set-up (controls, keys, colours) builds on this class.
#pragma once

#include <cstdint>

#include "dialogs/masks/run/colours.h"
#include "dialogs/mydialog.h"

class CMaske;

class CMaskDialog : public CMyDialog {
public:
    // The dialog of page `page` (0 the main page, 1..32 a sub-page) of a mask, or
    // of tab page `tabPage` (1..29; 0 = no tab page) of that page.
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

    // The data exchange of this dialog alone: false when it failed or its
    // validation refused. The field exchange of the set-up overrides it.
    virtual bool ExchangeData(bool save);

    // The dialog's page's dialog (for a tab page: the page it lies on).
    CMaskDialog* PageDialog() const;

    CMaske* mask = nullptr;
    uint8_t page = 0;
    uint16_t tabPage = 0;
    uint8_t hasTabControl = 0;  // the dialog shows tab pages

    // ---- running: commands, sub-pages, colours (run/) ---------------------------

    // The colours of a control (run/colours.cpp): sets the text and background
    // colours into `dc` where the mask asks for them and answers the brush to
    // paint it with (its colour; invalid: the toolkit's own). `kind` is one of
    // the CTLCOLOR_ kinds of run/colours.h.
    dialogs::MaskBrush OnCtlColor(dialogs::CtlColorDC& dc, const ui::Control* window, int kind);

    // Commands (run/commands.cpp): the field commands of field controls and
    // list controls, then HandleCommand. Answers as OnCommand.
    intptr_t HandleFieldCommand(const ui::Command& command);
    // OK, Cancel, the record commands, navigation, sub-pages, procedure buttons
    // and the framework commands; 0 when not handled here.
    intptr_t HandleCommand(int id, intptr_t param);
    // Runs call procedure n (1..303: slot n - 1, button 40139 + n).
    void CallProcedure(int n, intptr_t param, uint8_t timing = 0);
    // A list field's double click, and a change of its selection.
    void RunListProcedure(int listId);
    void RunListSelection(int listId, int row);

    // Sub-pages and focus (run/subpages.cpp): runs sub-page n modally until the
    // mask accepts its end.
    void OpenSubPage(int n);
    // Focuses the first input field of this page and its current tab page;
    // false when there is none.
    bool FocusFirstField();
    // Shows the current tab page's dialog, hides the others, and focuses its
    // first input field that is no key field.
    void ShowCurrentTabPage();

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
    // The record cleared for the next key: search state, load, first field.
    void ClearForNewKey();
    // Posts IDOK (close request 3 and 4) or IDCANCEL (1 and 2).
    void HonourCloseRequest();
    intptr_t NavigationCommand(int id);
    intptr_t OkCommand();
    intptr_t CancelCommand();
};
