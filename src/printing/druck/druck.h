// The print manager `CDruck`: the printer set-up of a job (kept across jobs and
// in the set-up file of its number), the document name, orientation and
// copies; it prepares a job (print dialog or stored set-up), creates the
// printer's device, runs the page loop with the progress dialog and its
// Cancel, and serves the preview. The pages are drawn by the print job
// (printing/druck/printjob.h).
//
// The page loop: each page's start ends a page left open before it (its
// drawing kept), so a print job's page answering false leaves its page to be
// ended by the next one or by the end of the document.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "printing/druck/druckdialog.h"
#include "printing/druck/druckeinstellungen.h"
#include "printing/druck/previewview.h"
#include "printing/druck/printinfo.h"
#include "printing/druck/printjob.h"
#include "printing/druck/setupfile.h"
#include "ui/print/print_device.h"
#include "ui/print/print_frame.h"

class CDruckPreview;

class CDruck : public printing::PreviewView {
public:
    CDruck();
    ~CDruck() override;
    CDruck(const CDruck&) = delete;
    CDruck& operator=(const CDruck&) = delete;

    // The job that fills the pages (null: empty pages); answers the one before.
    printing::PrintJob* SetPrintJob(printing::PrintJob* job);
    printing::PrintJob* PrintJob() const { return job_; }

    // The job's settings.
    std::string documentName;  // empty: no progress dialog
    int32_t orientation = 0;   // 1 portrait, 2 landscape, else the printer's
    uint16_t copies = 1;
    std::optional<printing::Block> devMode;
    std::optional<printing::Block> devNames;
    // The window disabled while the job spools and the progress dialog's
    // parent (null: the application's main window).
    ui::Dialog* ownerWindow = nullptr;
    // Pages the preview shows side by side (the application's choice).
    unsigned previewPages = 1;

    // The frame window: made by Create, gone with DestroyWindow (the object
    // stays). Destroying it keeps its rectangle and whether it was maximised.
    bool Create(std::string_view title);
    bool DestroyWindow();
    ui::FrameWindow* Frame() override { return frame_.get(); }
    ui::Bounds rectRestored_{};
    int32_t bMaximized_ = 0;
    virtual void Redraw(int, int, int);
    void RedrawNow() { Redraw(0, 0, 0); }
    // Keys and characters of the frame: "M" maximises or restores it; the
    // rest goes to the preview when one is open.
    void OnKeyDown(int vk);
    void OnChar(char ch);
    void OnActivate(bool active);
    bool IsActive() const { return active_; }
    // The window that was active when the frame was last activated (its
    // title; empty: none).
    std::string lastActivating_;

    // The preview in the frame: the job prepared as for printing, the frame in
    // preview mode (menus and their accelerators away, the preview's tool bar
    // and status line shown). False when the preparation ends the job.
    bool OnFilePrintPreview();
    CDruckPreview* PreviewView() { return preview_.get(); }
    virtual void OnSetPreviewMode(bool preview);
    // Ends a preview: leaves preview mode, activates the window the user came
    // from, then the preview and the frame go (once the input that closed the
    // preview has been handled).
    void OnEndPrintPreview(ui::PrintDevice& device, CPrintInfo& info, CDruckPreview& preview) override;
    // The preview's print: once the preview (closed before) and its frame are
    // gone, the job is printed with the printing-from-preview mark set and
    // its last page known.
    void PrintFromPreview(unsigned lastPage) override;
    // The preview's tool bar follows the enabled commands; its page text goes
    // to the status line.
    void RefreshPreviewTools() override;
    void SetPreviewStatus(std::string_view text) override;

    // Set-ups.
    void LoadPrinterSetup();
    void SavePrinterSetup();
    void EnsurePrinter(bool force);
    int GetStoredSetup(printing::PrintDialogData& data);
    int DoPrintDialog(CMyPrintDialog& dialog);
    ui::PrintDevice* CreatePrinterDC(CPrintInfo& info, int32_t orientation, uint16_t copies);

    // The job. `lastPage`: the job's last page when it is known before the
    // print dialog (a print from the preview, whose document is built); the
    // dialog offers the pages up to it.
    void OnFilePrint(unsigned lastPage = 0xFFFF);
    bool OnPreparePrinting(CPrintInfo& info) override;
    void OnPrepareDC(ui::PrintDevice& device, CPrintInfo* info) override;
    void OnBeginPrinting(ui::PrintDevice& device, CPrintInfo& info) override;
    void OnEndPrinting(ui::PrintDevice& device, CPrintInfo& info) override;
    bool OnPrint(ui::PrintDevice& device, CPrintInfo& info) override;

    // The page loop over a prepared device; the progress dialog may be null.
    // Answers whether the document was ended (false: refused or aborted).
    bool RunPageLoop(ui::Dialog* owner, ui::PrintDevice& device, CPrintInfo& info, CDruckDialog* progress);
    // The abort check between pages: pumps pending messages and answers false
    // when that failed or the progress dialog's Cancel was pressed.
    static bool AbortCheck();

    // The names of the set-up (empty when there is none).
    printing::DevNames CurrentNames() const;

private:
    printing::PrintJob* job_ = nullptr;
    std::unique_ptr<ui::FrameWindow> frame_;
    std::unique_ptr<CDruckPreview> preview_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    bool active_ = false;

    void FinishPreview();
    void FreeHandles();
    void FetchDefaults();
    void ShowSetupError(const char* place, uint32_t error);
};
