// The print information `CPrintInfo` of one print job or preview: the print
// dialog with its page range, the current page, the drawing rectangle and the
// preview's state. The print manager makes it; the print job reads and sets it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "printing/druck/druckdialog.h"
#include "ui/print/print_device.h"

// The print information of one job or preview.
struct CPrintInfo {
    CPrintInfo();
    ~CPrintInfo();
    std::unique_ptr<CMyPrintDialog> pPD_;
    bool bContinuePrinting_ = true;
    bool bPreview_ = false;
    unsigned nCurPage_ = 1;
    unsigned nNumPreviewPages_ = 1;
    std::string strPageDesc_;
    ui::Bounds rectDraw_;

    unsigned GetFromPage() const { return pPD_->pd_.fromPage; }
    unsigned GetToPage() const { return pPD_->pd_.toPage; }
    unsigned GetMinPage() const { return pPD_->pd_.minPage; }
    unsigned GetMaxPage() const { return pPD_->pd_.maxPage; }
    void SetMinPage(unsigned page) { pPD_->pd_.minPage = static_cast<uint16_t>(page); }
    void SetMaxPage(unsigned page) { pPD_->pd_.maxPage = static_cast<uint16_t>(page); }
};

namespace printing {
// The page text of the progress dialog and the preview's page description.
inline constexpr const char* kPageText = "Seite %u";
inline constexpr const char* kPageDescription = "Seite %u\nSeite %u und %u\n";
// The document name as the spooler gets it: at most 30 characters.
inline constexpr size_t kSpoolNameLength = 30;
}  // namespace printing
