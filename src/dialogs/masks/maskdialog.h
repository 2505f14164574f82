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
};
