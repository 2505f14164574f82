// The print information `CPrintInfo` of one print job or preview: the print
// dialog with its page range, the current page, the drawing rectangle and the
// preview's state. The print manager makes it; the print job reads and sets it.
#pragma once

#include <memory>
#include <string>

#include "printing/druck/druckdialog.h"
#include "ui/print/print_device.h"

// The print information of one job or preview.
struct CPrintInfo {
    CPrintInfo();
    ~CPrintInfo();
    std::unique_ptr<CMyPrintDialog> m_pPD;
    bool m_bContinuePrinting = true;
    bool m_bPreview = false;
    unsigned m_nCurPage = 1;
    unsigned m_nNumPreviewPages = 1;
    std::string m_strPageDesc;
    ui::PrintRect m_rectDraw;

    unsigned GetFromPage() const { return m_pPD->m_pd.fromPage; }
    unsigned GetToPage() const { return m_pPD->m_pd.toPage; }
    unsigned GetMinPage() const { return m_pPD->m_pd.minPage; }
    unsigned GetMaxPage() const { return m_pPD->m_pd.maxPage; }
    void SetMinPage(unsigned page) { m_pPD->m_pd.minPage = static_cast<uint16_t>(page); }
    void SetMaxPage(unsigned page) { m_pPD->m_pd.maxPage = static_cast<uint16_t>(page); }
};
