// The print manager: set-ups, the job and its page loop.
#include "printing/druck/druck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/callcode/guards.h"
#include "base/language/language.h"
#include "base/messages/message.h"
#include "base/services/serverservices.h"
#include "base/strings/cstr.h"
#include "printing/druck/callcodes_druck.h"
#include "printing/druck/druckpreview.h"
#include "tables/open/open.h"
#include "ui/print/paint_now.h"
#include "ui/print/print_service.h"

namespace {

bool Given(const char* s) { return s != nullptr && *s != '\0'; }

// Copies at most 200 bytes and always ends with a zero, so the target must hold 201 bytes. A
// longer name is cut, not refused.
void CopyCut(char* to, const std::string& from)
{
    const size_t n = std::min<size_t>(from.size(), 200);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// Both numbers are handed to snprintf whether or not the pattern uses them. The result is cut to
// 63 characters by the buffer.
std::string Format(const char* pattern, unsigned a, unsigned b = 0)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, a, b);
    return buf;
}

}  // namespace

// Every print info owns a print dialog from construction, so the code below uses pPD_ without a
// check.
CPrintInfo::CPrintInfo() : pPD_(std::make_unique<CMyPrintDialog>()) {}
CPrintInfo::~CPrintInfo() = default;

CDruck::CDruck() = default;
CDruck::~CDruck()
{
    // The preview goes explicitly before the frame, whatever order the members would be destroyed
    // in.
    preview_.reset();
    frame_.reset();
}

// ------------------------------------------------------------------ the frame

bool CDruck::Create(std::string_view title)
{
    // An existing frame is kept as it is, title included, and counts as success.
    if (frame_)
        return true;
    ui::FrameWindow::Input input;
    // Each handler captures this, so the frame must not outlive the object; the destructor resets
    // it.
    input.keyDown = [this](int vk) { OnKeyDown(vk); };
    input.character = [this](char ch) { OnChar(ch); };
    input.command = [this](int id) {
        if (preview_)
            preview_->OnCommand(id);
    };
    input.activated = [this](bool active) { OnActivate(active); };
    input.closeAsked = [this] {
        // The close box ends a preview the way its close command does.
        if (preview_ && !preview_->Closed())
            preview_->OnCommand(printing::ID_PREVIEW_CLOSE);
        else
            DestroyWindow();
    };
    frame_ = std::make_unique<ui::FrameWindow>(std::move(input));
    frame_->SetTitle(title);
    RedrawNow();
    return true;
}

bool CDruck::DestroyWindow()
{
    if (!frame_)
        return false;
    // The rectangle a restored window has; whether it was maximised. A
    // minimised window leaves what was taken before.
    if (!frame_->IsMinimised()) {
        rectRestored_ = frame_->RestoredRect();
        bMaximized_ = frame_->IsMaximised() ? 1 : 0;
    }
    // Resetting the frame also drops the handlers that capture this; active_ is cleared because no
    // window is left to be active.
    frame_.reset();
    active_ = false;
    return true;
}

void CDruck::Redraw(int, int, int) {}

void CDruck::OnKeyDown(int vk)
{
    // 'M' toggles maximising before the preview sees the key, so the preview never receives an 'M'
    // key-down. OnChar still passes the character on.
    if (vk == 'M' && frame_) {
        if (frame_->IsMaximised())
            frame_->Restore();
        else
            frame_->Maximise();
        return;
    }
    if (preview_ && !preview_->Closed())
        preview_->OnKeyDown(vk);
}

void CDruck::OnChar(char ch)
{
    if (preview_ && !preview_->Closed())
        preview_->OnChar(ch);
}

void CDruck::OnActivate(bool active)
{
    active_ = active;
    // The title is taken only on activation and only with a frame; deactivation leaves the last
    // one recorded.
    if (active && frame_)
        lastActivating_ = frame_->LastActivatingTitle();
}

void CDruck::OnSetPreviewMode(bool preview)
{
    if (!frame_)
        return;
    frame_->SetPreviewMode(preview);
    if (!preview) {
        // Leaving preview mode empties the status and removes the pane, so the frame no longer
        // shows the preview's window.
        frame_->SetStatus({});
        frame_->SetPane(nullptr);
    }
}

void CDruck::RefreshPreviewTools()
{
    if (!frame_ || !preview_)
        return;
    using namespace printing;
    // Each tool's state comes from the preview itself, so this must run after preview_ is set.
    for (int id : {ID_PREVIEW_CLOSE, ID_PREVIEW_ONE, ID_PREVIEW_TWO, ID_PREVIEW_NEXT, ID_PREVIEW_PREV, ID_PREVIEW_PRINT,
                   ID_PREVIEW_ZOOMIN, ID_PREVIEW_ZOOMOUT})
        frame_->SetToolEnabled(id, preview_->CommandEnabled(id));
}

void CDruck::FinishPreview()
{
    // While the preview is still handling the input that ended it, FinishPreview posts itself
    // again. It repeats turn by turn until that input is over.
    if (preview_ && preview_->InInput()) {
        // Still inside the input that ended it (a print pumping messages):
        // on the next turn.
        frame_->Post([this, alive = std::weak_ptr<int>(alive_)] {
            // A posted call is skipped once alive_'s object has been released, so a call that
            // arrives after this object is gone does nothing.
            if (!alive.expired())
                FinishPreview();
        });
        return;
    }
    // The preview is dropped before the window that shows it.
    preview_.reset();
    DestroyWindow();
}

void CDruck::PrintFromPreview(unsigned lastPage)
{
    auto print = [this, lastPage, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired())
            return;
        // Sets printingFromPreview to 1 before OnFilePrint starts.
        CByteSetObj fromPreview(&DruckEinstellungen().printingFromPreview, 1);
        OnFilePrint(lastPage);
    };
    // The end of the preview is on the window loop's next turn (it was
    // closed by input still being handled): the print comes after it, so
    // that its dialogs and messages never meet a preview or frame half gone.
    if (frame_)
        frame_->Post(std::move(print));
    else
        print();
}

void CDruck::SetPreviewStatus(std::string_view text)
{
    if (frame_)
        frame_->SetStatus(text);
}

bool CDruck::OnFilePrintPreview()
{
    // A second request while a preview exists is refused, not queued.
    if (preview_)
        return false;  // one preview at a time
    std::unique_ptr<CDruckPreview> preview = OpenPrintPreview(*this);
    if (!preview)
        return false;
    // Create keeps an existing frame, so the tool bar below is built only once per frame.
    Create(documentName);
    using namespace printing;
    if (!frame_->HasToolBar()) {
        static const struct {
            const char* text;
            int id;
        } kTools[] = {{"Drucken", ID_PREVIEW_PRINT},
                      {"Nä"
                       "chste",
                       ID_PREVIEW_NEXT},
                      {"Vorige", ID_PREVIEW_PREV},
                      {"Eine Seite", ID_PREVIEW_ONE},
                      {"Zwei Seiten", ID_PREVIEW_TWO},
                      {"Vergröß"
                       "ern",
                       ID_PREVIEW_ZOOMIN},
                      {"Verkleinern", ID_PREVIEW_ZOOMOUT},
                      {"Schließ"
                       "en",
                       ID_PREVIEW_CLOSE}};
        for (const auto& t : kTools)
            frame_->AddToolButton(t.text, t.id);
    }
    // preview_ must own the preview before the frame gets a pointer to its window and before
    // RefreshPreviewTools asks it. The preview paints only after the frame is shown.
    preview_ = std::move(preview);
    frame_->SetPane(&preview_->Window());
    OnSetPreviewMode(true);
    frame_->Show(900, 700);
    preview_->Paint();
    RefreshPreviewTools();
    return true;
}

void CDruck::OnEndPrintPreview(ui::PrintDevice& device, CPrintInfo& info, CDruckPreview& preview)
{
    // Ends printing and leaves preview mode even for a preview this object does not own. When no
    // plain window can be activated, the main window is shown instead.
    OnEndPrinting(device, info);
    OnSetPreviewMode(false);
    if (!ui::ActivateLastPlainWindow())
        if (ui::Dialog* main = dialogs::GetMainWindow())
            main->ShowWindow(ui::SW_SHOW);
    if (preview_.get() != &preview)
        return;  // a preview of someone else's: its owner ends it
    // The preview is in the middle of handling the input that closed it: it
    // goes, and the frame with it, on the window loop's next turn.
    if (frame_)
        frame_->Post([this, alive = std::weak_ptr<int>(alive_)] {
            if (!alive.expired())
                FinishPreview();
        });
    else
        preview_.reset();
}

void CDruck::FreeHandles()
{
    devMode.reset();
    devNames.reset();
}

printing::DevNames CDruck::CurrentNames() const
{
    // Gives empty names when there is no handle or the handle cannot be read.
    if (devNames)
        if (auto names = printing::ReadDevNames(*devNames))
            return *names;
    return {};
}

// ------------------------------------------------------------------ set-ups

void CDruck::LoadPrinterSetup()
{
    // Order of sources: the numbered setup file, then the three wanted names, then nothing. With
    // nothing, the handles are freed and EnsurePrinter fetches the default.
    PrintSettingsRec& s = DruckEinstellungen();
    if (s.setupNumber != 0) {
        const std::string path = printing::SetupFileName(s.setupNumber);
        printing::SetupFile file;
        switch (printing::ReadSetupFile(path, file)) {
            case printing::SetupRead::Ok:
                // A readable file replaces both handles.
                devMode = std::move(file.devMode);
                devNames = std::move(file.devNames);
                return;
            case printing::SetupRead::Damaged: {
                // A damaged file is not taken: the default printer serves.
                FreeHandles();
                CStr1000 text;
                LoadTextSubst(text, 826, path.c_str());
                ShowErrorBoxPlain(text.GetText(), CallCodeRec(0));
                return;
            }
            case printing::SetupRead::Missing:
                break;
        }
    }
    if (Given(s.wantedDevice) && Given(s.wantedDriver) && Given(s.wantedPort)) {
        const printing::DevNames now = CurrentNames();
        // Matching names keep the current devMode too; otherwise only names are made, and devMode
        // stays freed.
        if (devNames && now.device == s.wantedDevice && now.driver == s.wantedDriver && now.port == s.wantedPort)
            return;
        FreeHandles();
        devNames = printing::MakeDevNames(s.wantedDriver, s.wantedDevice, s.wantedPort);
        return;
    }
    FreeHandles();
}

void CDruck::SavePrinterSetup()
{
    if (!devMode || !devNames)
        return;
    // A negative copy count from the mode is stored as 0, which later code reads as one copy.
    copies = static_cast<uint16_t>(std::max<int16_t>(0, printing::ReadDevMode(*devMode).Copies()));
    PrintSettingsRec& s = DruckEinstellungen();
    // The file is written only with a setup number and two non-empty handles. A write failure
    // shows message 827 but still lets the chosen names be copied below.
    if (s.setupNumber != 0 && !devMode->empty() && !devNames->empty()) {
        const std::string path = printing::SetupFileName(s.setupNumber);
        if (!printing::WriteSetupFile(path, {*devMode, *devNames})) {
            CStr1000 text;
            LoadTextSubst(text, 827, path.c_str());
            ShowErrorBoxPlain(text.GetText(), CallCodeRec(0));
        }
    }
    if (s.chosenDevice && s.chosenDriver && s.chosenPort) {
        const auto names = printing::ReadDevNames(*devNames);
        if (names) {
            // Each name is cut at 200 bytes by CopyCut.
            CopyCut(s.chosenDevice, names->device);
            CopyCut(s.chosenDriver, names->driver);
            CopyCut(s.chosenPort, names->port);
        }
    }
}

void CDruck::FetchDefaults()
{
    const std::string queue = printing::GetPrinterAccess().DefaultQueue();
    // Without a default queue, the handles stay exactly as they were.
    if (queue.empty())
        return;
    FreeHandles();
    devNames = printing::MakeDevNames(printing::kSetupDriver, queue, printing::kSetupPort, printing::DN_DEFAULTPRN);
    devMode = printing::MakeDevMode(queue);
}

void CDruck::EnsurePrinter(bool force)
{
    if (!force) {
        LoadPrinterSetup();
        // Names alone flagged as default, with no devMode, come from an earlier default fetch and
        // are fetched afresh, which also gives a devMode. Any other loaded names are kept.
        const bool defaultNamed = devNames && !devMode && (CurrentNames().defaultFlags & printing::DN_DEFAULTPRN) != 0;
        if (devNames && !defaultNamed)
            return;
    }
    FetchDefaults();
}

int CDruck::GetStoredSetup(printing::PrintDialogData& data)
{
    // The second, forced call runs only when the first left no names. 0 means no printer could be
    // found at all.
    EnsurePrinter(false);
    if (!devNames)
        EnsurePrinter(true);
    if (!devNames)
        return 0;
    data.devNames = devNames;
    data.devMode = devMode;
    return 1;
}

void CDruck::ShowSetupError(const char* place, uint32_t error)
{
    const printing::DevNames names = CurrentNames();
    CStr1000 text;
    const std::string number = std::to_string(error);
    AppendTextSubst5(text, 820, place, number.c_str(), names.driver.c_str(), names.device.c_str(), names.port.c_str());
    ShowErrorBoxPlain(text.GetText(), CallCodeRec(0));
}

int CDruck::DoPrintDialog(CMyPrintDialog& dialog)
{
    EnsurePrinter(false);
    dialog.pd_.devNames = devNames;
    dialog.pd_.devMode = devMode;
    dialog.pd_.flags |= printing::PD_ENABLEPRINTHOOK;

    // A reference, so busy below writes the shared open-table flag itself and not a copy.
    uint8_t& active = tables::OpenVars().DB_Aktiv;
    if (active)
        Server_Protokolleintrag("DEBUG: Funktion 'DoPrintDialog': DB_Aktiv ist TRUE",
                                CallCodeRec::CallCodeRec_CodeOnly(printing::kCC_PrintDialogBusy));
    int result = 0;
    for (;;) {
        {
            CByteSetObj busy;
            // busy sets the flag to 1 before each modal run; the log entry above notes a flag
            // already set on entry.
            busy.Set(&active, 1);
            result = dialog.DoModal();
        }
        if (result == 1)
            break;
        const uint32_t error = dialog.ExtendedError();
        // Error 0 with result 2 is a plain cancel. It leaves the loop, takes the dialog's handles,
        // skips the save and returns 2.
        if (error == 0 && result == 2)
            break;
        if (error == printing::PDERR_PRINTERNOTFOUND || error == printing::PDERR_DNDMMISMATCH ||
            error == printing::PDERR_DEFAULTDIFFERENT) {
            // The stored printer is gone or does not fit: say so and offer the
            // dialog again with the default printer.
            const printing::DevNames names =
                dialog.pd_.devNames ? printing::ReadDevNames(*dialog.pd_.devNames).value_or(printing::DevNames{})
                                    : printing::DevNames{};
            CStr1000 text;
            const std::string number = std::to_string(error);
            AppendTextSubst5(text, 820, "1", number.c_str(), names.driver.c_str(), names.device.c_str(),
                             names.port.c_str());
            ShowErrorBoxPlain(text.GetText(), CallCodeRec(0));
            // Cleared handles make the next DoModal start from the default printer. The loop
            // repeats for as long as these errors come back.
            dialog.pd_.devNames.reset();
            dialog.pd_.devMode.reset();
            FreeHandles();
            continue;
        }
        // No printer at all is said as such, not as a dialog that failed.
        CStr1000 text;
        LoadText(text, error == printing::PDERR_NODEFAULTPRN ? 828 : 821);
        ShowErrorBoxPlain(text.GetText(), CallCodeRec(0));
        FreeHandles();
        // Every other failure frees the handles and returns without taking the dialog's handles.
        return result;
    }
    devNames = dialog.pd_.devNames;
    devMode = dialog.pd_.devMode;
    if (result == 1)
        SavePrinterSetup();
    return result;
}

ui::PrintDevice* CDruck::CreatePrinterDC(CPrintInfo& info, int32_t wantedOrientation, uint16_t wantedCopies)
{
    if (!devNames)
        return nullptr;
    const printing::DevNames names = CurrentNames();
    ui::PageSetup setup;
    // A copy count of 0 means one copy.
    setup.copies = wantedCopies == 0 ? 1 : wantedCopies;
    if (devMode && printing::IsValidDevMode(*devMode)) {
        printing::DevMode mode = printing::ReadDevMode(*devMode);
        // Only 1 and 2 are applied; any other wanted orientation keeps the mode's own.
        if (wantedOrientation == 1 || wantedOrientation == 2) {
            mode.SetOrientation(static_cast<int16_t>(wantedOrientation));
            mode.SetFields(mode.Fields() | printing::DM_ORIENTATION);
        }
        mode.SetCopies(static_cast<int16_t>(setup.copies));
        mode.SetFields(mode.Fields() | printing::DM_COPIES);
        // Written back so the stored mode carries the orientation and copies chosen here.
        printing::WriteDevMode(*devMode, mode);
        setup.landscape = mode.Orientation() == printing::DMORIENT_LANDSCAPE;
        if (mode.PrintQuality() > 0)
            setup.dpi = mode.PrintQuality();
        const uint32_t fields = mode.Fields();
        // A paper given by its code alone takes the code's sheet; a width and
        // length given win over it.
        if ((fields & printing::DM_PAPERSIZE) && mode.PaperSize() > 0) {
            int width = 0, height = 0;
            if (ui::PaperSizeOfCode(mode.PaperSize(), width, height)) {
                setup.paperCode = mode.PaperSize();
                setup.paperWidth = width;
                setup.paperHeight = height;
            }
        }
        // Example: a paper code and a width and length all set. The code's sheet is taken first
        // and then overwritten by the width and length.
        if ((fields & printing::DM_PAPERWIDTH) && (fields & printing::DM_PAPERLENGTH) && mode.PaperWidth() > 0 &&
            mode.PaperLength() > 0) {
            setup.paperWidth = mode.PaperWidth();
            setup.paperHeight = mode.PaperLength();
        }
        if ((fields & printing::DM_DEFAULTSOURCE) && mode.DefaultSource() > 0)
            setup.tray = mode.DefaultSource();
        if ((fields & printing::DM_DUPLEX) && mode.Duplex() >= 1 && mode.Duplex() <= 3)
            setup.duplex = mode.Duplex();
        if ((fields & printing::DM_COLOR) && (mode.Color() == 1 || mode.Color() == 2))
            setup.color = mode.Color();
        if ((fields & printing::DM_COLLATE) && (mode.Collate() == 0 || mode.Collate() == 1))
            setup.collate = mode.Collate();
    } else {
        // Without a valid mode, only a wanted orientation of 2 gives landscape.
        setup.landscape = wantedOrientation == 2;
    }
    // The device is owned by the info's dialog data; the pointer returned is null when the open
    // fails.
    info.pPD_->pd_.device = printing::GetPrinterAccess().Open(names.device, setup);
    // A tray the print service has no name for goes with the job as nothing:
    // the job prints from the queue's own tray, and the server's log says so.
    if (info.pPD_->pd_.device && setup.tray > 0 && !ui::MediaSourceOfTray(setup.tray)) {
        const std::string text = "Druck: Papierschacht " + std::to_string(setup.tray) +
                                 " hat beim Druckdienst keinen Namen, \"" + names.device +
                                 "\" druckt aus dem Standardschacht";
        Server_Protokolleintrag(text.c_str(), CallCodeRec(0));
    }
    return info.pPD_->pd_.device.get();
}

// ------------------------------------------------------------------ the job

bool CDruck::OnPreparePrinting(CPrintInfo& info)
{
    PrintSettingsRec& s = DruckEinstellungen();
    printing::PrintDialogData& pd = info.pPD_->pd_;
    pd.copies = copies == 0 ? 1 : copies;
    pd.flags &= ~printing::PD_RETURNDC;
    // With no wanted printer named at all, showDialogOnce is cleared, so the dialog depends on
    // printWithoutDialog alone.
    if (!Given(s.wantedDevice) && !Given(s.wantedDriver) && !Given(s.wantedPort))
        s.showDialogOnce = 0;
    if (!s.printWithoutDialog || s.showDialogOnce) {
        pd.fromPage = pd.minPage;
        pd.toPage = pd.maxPage;
        if (DoPrintDialog(*info.pPD_) != 1)
            return false;
        // The object's own copy count, when set, overrides the one from the dialog.
        if (copies >= 1)
            pd.copies = copies;
        if (!pd.device && !CreatePrinterDC(info, orientation, copies)) {
            ShowSetupError("3", 0);
            return false;
        }
    } else {
        // The dialog is shown only when no stored or default printer exists.
        if (GetStoredSetup(pd) == 0 && DoPrintDialog(*info.pPD_) != 1)
            return false;
        pd.copies = copies == 0 ? 1 : copies;
        pd.flags &= ~printing::PD_RETURNDC;
        if (!pd.device && !CreatePrinterDC(info, orientation, copies)) {
            ShowSetupError("2", 0);
            // A printer that cannot be opened shows error "2", then the dialog, and gets one more
            // try that reports "3" on failure.
            if (DoPrintDialog(*info.pPD_) != 1)
                return false;
            if (!CreatePrinterDC(info, orientation, copies)) {
                ShowSetupError("3", 0);
                return false;
            }
        }
        // Example: copies 0 gives 1, and copies 3 gives 3.
        pd.copies = (copies >= 1 && copies >= pd.copies) ? copies : 1;
        pd.fromPage = pd.minPage;
        pd.toPage = pd.maxPage;
    }
    // Cleared after every successful preparation, so the next print without dialog skips it again.
    s.showDialogOnce = 0;
    info.nNumPreviewPages_ = previewPages;
    info.strPageDesc_ = printing::kPageDescription;
    return true;
}

void CDruck::OnPrepareDC(ui::PrintDevice& device, CPrintInfo* info)
{
    // A max page of 0xFFFF means no known page count. Such a job prints only page 1 unless the
    // callbacks lower the max page.
    if (info)
        info->bContinuePrinting_ = info->GetMaxPage() < 0xFFFF || info->nCurPage_ == 1;
    device.SetTenthMillimetreYUp();
}

void CDruck::OnBeginPrinting(ui::PrintDevice& device, CPrintInfo& info)
{
    // Called with no info, so bContinuePrinting_ is left untouched here.
    OnPrepareDC(device, nullptr);
    if (job_) {
        WaitCursorGuard wait;
        job_->BeginPrintingCallback(device, info, {orientation == 2, ownerWindow != nullptr});
    }
}

void CDruck::OnEndPrinting(ui::PrintDevice&, CPrintInfo&) {}

bool CDruck::OnPrint(ui::PrintDevice& device, CPrintInfo& info)
{
    // Without a job, each page counts as printed and is ended.
    return job_ ? job_->PrintPageCallback(device, info) : true;
}

printing::PrintJob* CDruck::SetPrintJob(printing::PrintJob* job)
{
    printing::PrintJob* previous = job_;
    job_ = job;
    return previous;
}

// False when the message pump asks to stop or the user has cancelled, which ends the page loop.
bool CDruck::AbortCheck() { return Server_PumpMessages(nullptr) && !DruckEinstellungen().cancelled; }

void CDruck::OnFilePrint(unsigned lastPage)
{
    CPrintInfo info;
    // A lastPage below the min page or of 0xFFFF or more leaves the max page as it is.
    if (lastPage >= info.GetMinPage() && lastPage < 0xFFFF)
        info.SetMaxPage(lastPage);
    if (!OnPreparePrinting(info))
        return;
    ui::PrintDevice* device = info.pPD_->pd_.device.get();
    if (!device)
        return;
    ui::Dialog* owner = ownerWindow ? ownerWindow : dialogs::GetMainWindow();
    OnBeginPrinting(*device, info);
    // Nothing above sets bContinuePrinting_, so it has its initial value unless the begin callback
    // changed it.
    if (!info.bContinuePrinting_) {
        OnEndPrinting(*device, info);
        info.pPD_->pd_.device.reset();
        return;
    }
    if (documentName.empty()) {
        RunPageLoop(owner, *device, info, nullptr);
    } else {
        CDruckDialog progress(owner);
        // Cleared first, so a cancel from an earlier print does not stop this one.
        DruckEinstellungen().cancelled = 0;
        const printing::DevNames names = CurrentNames();
        progress.SetItemText(printing::kProgressDocument, documentName);
        progress.SetItemText(printing::kProgressDevice, names.device);
        progress.SetItemText(printing::kProgressPort, names.port);
        progress.ShowWindow(ui::SW_SHOW);
        ui::PaintWindowNow(progress);
        RunPageLoop(owner, *device, info, &progress);
    }
    // Releases the device held in the dialog data on every path that reached printing.
    info.pPD_->pd_.device.reset();
}

bool CDruck::RunPageLoop(ui::Dialog* owner, ui::PrintDevice& device, CPrintInfo& info, CDruckDialog* progress)
{
    if (owner)
        owner->EnableWindow(false);
    // finish runs on every exit from the loop, re-enabling the owner and ending printing.
    auto finish = [&] {
        if (owner)
            owner->EnableWindow(true);
        OnEndPrinting(device, info);
    };
    // The spool name is cut to kSpoolNameLength characters. A failed start shows message 822 after
    // the owner is enabled again.
    if (!device.StartDoc(documentName.substr(0, printing::kSpoolNameLength))) {
        finish();
        CStr1000 text;
        LoadText(text, 822);
        ShowErrorBoxPlain(text.GetText(), CallCodeRec(0));
        return false;
    }
    const unsigned minPage = info.GetMinPage(), maxPage = info.GetMaxPage();
    // Example: min 1, max 5, from 0 and to 9 give first 1, last 5, step 1 and end 6. From 5 to 2
    // gives step -1 and end 1.
    auto limit = [&](unsigned page) { return std::min(std::max(page, minPage), maxPage); };
    const unsigned first = limit(info.GetFromPage());
    const unsigned last = limit(info.GetToPage());
    const int step = last < first ? -1 : 1;
    // A last page above 0xFFFE makes end 0xFFFF, so the loop is stopped by bContinuePrinting_ or
    // by the max-page test instead.
    const unsigned end = last > 0xFFFE ? 0xFFFF : static_cast<unsigned>(static_cast<int>(last) + step);
    bool error = false;
    for (info.nCurPage_ = first; info.nCurPage_ != end;
         info.nCurPage_ = static_cast<unsigned>(static_cast<int>(info.nCurPage_) + step)) {
        OnPrepareDC(device, &info);
        // A job whose last page the callback has set since the loop began
        // stops after it.
        if (!info.bContinuePrinting_ || (step > 0 && info.nCurPage_ > info.GetMaxPage()))
            break;
        const ui::PageMetrics m = device.Metrics();
        // The draw rectangle is the printable area, converted from device units to logical units.
        info.rectDraw_ = {device.ToLogicalX(0), device.ToLogicalY(0), device.ToLogicalX(m.printableWidth),
                          device.ToLogicalY(m.printableHeight)};
        if (progress) {
            progress->SetItemText(printing::kProgressPage, Format(printing::kPageText, info.nCurPage_));
            // The page is built without pumping messages: the new text shows now.
            ui::PaintWindowNow(*progress);
        }
        // Messages are pumped between pages; a cancel or a failed StartPage aborts the document.
        if (!AbortCheck() || !device.StartPage()) {
            error = true;
            break;
        }
        OnPrepareDC(device, &info);
        // EndPage is called only when OnPrint returns true; its failure aborts the document.
        if (OnPrint(device, info) && !device.EndPage()) {
            error = true;
            break;
        }
    }
    bool ended = false;
    // An aborted document always returns false; otherwise the result is that of EndDoc, and finish
    // runs in both cases.
    if (error)
        device.AbortDoc();
    else
        ended = device.EndDoc();
    finish();
    return ended;
}
