// The print dialog and the progress dialog.
#include "printing/druck/druckdialog.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/startup/globals.h"
#include "printing/druck/druckdialogs.h"
#include "printing/druck/druckeinstellungen.h"
#include "ui/controls/lists.h"

namespace {

using ui::ControlKind;

// Builds the print dialog's description in code, so it needs no registered template. Its control
// ids are the ones OnInitDialog and OnOK look up, so an id changed here must change in
// druckdialog.h too.
ui::DialogTemplate PrintDialogTemplate()
{
    const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
    ui::DialogTemplate t;
    t.id = printing::kPrintDialogId;
    t.caption = "Drucken";
    t.cx = 240;
    t.cy = 120;
    // "Alles" and "Seiten" are one group (the mark on "Alles" opens it, the
    // mark on the label after "Seiten" closes it): one Tab stop, the arrows
    // move the choice. A label's mnemonic takes the focus to its field.
    t.controls = {
        {-1, ControlKind::Static, "Drucker:", 7, 9, 40, 8},
        {printing::kPrinterList, ControlKind::ComboBox, "", 50, 7, 183, 80, tab | ui::CBS_DROPDOWNLIST | ui::WS_GROUP},
        {-1, ControlKind::GroupBox, "Druckbereich", 7, 28, 146, 62, ui::WS_VISIBLE | ui::WS_GROUP},
        {printing::kAllPages, ControlKind::RadioButton, "&Alles", 14, 41, 60, 10, tab | ui::WS_GROUP},
        {printing::kPageRange, ControlKind::RadioButton, "&Seiten", 14, 56, 60, 10, ui::WS_VISIBLE},
        {-1, ControlKind::Static, "&von:", 20, 72, 26, 8, ui::WS_VISIBLE | ui::WS_GROUP},
        {printing::kFromPage, ControlKind::Edit, "", 48, 70, 30, 12, tab | ui::ES_NUMBER | ui::WS_GROUP},
        {-1, ControlKind::Static, "&bis:", 84, 72, 24, 8},
        {printing::kToPage, ControlKind::Edit, "", 110, 70, 30, 12, tab | ui::ES_NUMBER},
        {-1, ControlKind::Static, "&Exemplare:", 165, 41, 68, 8, ui::WS_VISIBLE | ui::WS_GROUP},
        {printing::kCopies, ControlKind::Edit, "", 165, 53, 40, 12, tab | ui::ES_NUMBER | ui::WS_GROUP},
        {ui::IDOK, ControlKind::PushButton, "OK", 128, 100, 50, 14, tab | ui::BS_DEFPUSHBUTTON | ui::WS_GROUP},
        {ui::IDCANCEL, ControlKind::PushButton, "Abbrechen", 183, 100, 50, 14, tab},
    };
    return t;
}

// A number of a field: nothing for an empty or non-numeric text.
std::optional<long> FieldNumber(const std::string& text)
{
    // Only plain digits count, and at most nine of them, so the value always fits a long: "0042"
    // gives 42, "-3" and "12a" give nothing, and "1234567890" is refused.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::strtol(text.c_str(), nullptr, 10);
}

}  // namespace

CMyPrintDialog::CMyPrintDialog(ui::Dialog* parent) : CMyDialog(PrintDialogTemplate(), parent) {}
CMyPrintDialog::~CMyPrintDialog() = default;

// Checks the data before showing anything and answers 0 without a dialog when no queue exists,
// when the names are unreadable or name an unknown queue, or when the mode's device name differs.
// The error is cleared first, so one left by an earlier call is never reported.
int CMyPrintDialog::DoModal(ui::Dialog* parent)
{
    extendedError_ = 0;
    printing::PrinterAccess& access = printing::GetPrinterAccess();
    const std::vector<std::string> queues = access.Queues();
    if (queues.empty()) {
        extendedError_ = printing::PDERR_NODEFAULTPRN;
        return 0;
    }
    if (pd_.devNames) {
        const auto names = printing::ReadDevNames(*pd_.devNames);
        if (!names || std::find(queues.begin(), queues.end(), names->device) == queues.end()) {
            extendedError_ = printing::PDERR_PRINTERNOTFOUND;
            return 0;
        }
        if (pd_.devMode) {
            const printing::DevMode mode = printing::ReadDevMode(*pd_.devMode);
            const std::string modeName = mode.DeviceName();
            // Only the first 31 characters of the queue name are compared, so a longer queue
            // matches a mode whose name equals those 31 characters.
            if (names->device.compare(0, 31, modeName) != 0) {
                extendedError_ = printing::PDERR_DNDMMISMATCH;
                return 0;
            }
        }
    }
    return CMyDialog::DoModal(parent);
}

bool CMyPrintDialog::OnInitDialog()
{
    CMyDialog::OnInitDialog();
    printing::PrinterAccess& access = printing::GetPrinterAccess();
    auto* list = Item<ui::ComboBox>(printing::kPrinterList);
    std::string current = access.DefaultQueue();
    if (pd_.devNames)
        if (const auto names = printing::ReadDevNames(*pd_.devNames))
            current = names->device;
    // The data's printer is selected, else the default queue; when neither is listed, the first
    // entry stays selected.
    int selected = 0, index = 0;
    for (const std::string& q : access.Queues()) {
        list->AddString(q);
        if (q == current)
            selected = index;
        ++index;
    }
    list->SetCurSel(selected);
    const bool range = (pd_.flags & printing::PD_PAGENUMS) != 0;
    SetCheck(printing::kAllPages, range ? 0 : 1);
    SetCheck(printing::kPageRange, range ? 1 : 0);
    // The pages offered: the job's, up to its last page; while that is not
    // known (0xFFFF) "bis" stays empty, which prints to the end.
    const uint16_t to = range ? pd_.toPage : pd_.maxPage;
    // With PD_PAGENUMS the fields show the data's chosen range, otherwise the offered minPage and
    // maxPage.
    SetItemText(printing::kFromPage, std::to_string(range ? pd_.fromPage : pd_.minPage));
    SetItemText(printing::kToPage, to == 0xFFFF ? std::string() : std::to_string(to));
    uint16_t copies = pd_.copies;
    if (pd_.devMode)
        copies = static_cast<uint16_t>(std::max<int16_t>(1, printing::ReadDevMode(*pd_.devMode).Copies()));
    SetItemText(printing::kCopies, std::to_string(std::max<uint16_t>(1, copies)));

    // The dialog's own preset, unless the field is locked; then the hook of
    // the print manager: the process's preset and the lock.
    const PrintSettingsRec& s = DruckEinstellungen();
    // The hook's preset is written after the dialog's own, so with presets 3 and 5 the field shows
    // 5. The lock greys the field only when the hook flag is set.
    if (!s.copiesLocked && copiesPreset != 0)
        SetItemText(printing::kCopies, std::to_string(copiesPreset));
    if (pd_.flags & printing::PD_ENABLEPRINTHOOK) {
        if (s.copiesPreset != 0)
            SetItemText(printing::kCopies, std::to_string(s.copiesPreset));
        if (s.copiesLocked)
            EnableItem(printing::kCopies, false);
    }
    return true;
}

// Without a selected printer the dialog stays open. Copies default to 1 when the field is empty or
// not a number and are clamped to 1..9999: "0" gives 1, "20000" gives 9999.
void CMyPrintDialog::OnOK()
{
    auto* list = Item<ui::ComboBox>(printing::kPrinterList);
    const int sel = list->CurSel();
    if (sel < 0)
        return;
    const std::string queue = list->ItemText(sel);
    const long copies = std::clamp(FieldNumber(GetItemText(printing::kCopies)).value_or(1), 1L, 9999L);
    // Another printer gets a mode of its own; the same keeps its mode.
    bool samePrinter = false;
    if (pd_.devNames)
        if (const auto names = printing::ReadDevNames(*pd_.devNames))
            samePrinter = names->device == queue;
    const std::string defaultQueue = printing::GetPrinterAccess().DefaultQueue();
    // The names are rebuilt on every OK and carry DN_DEFAULTPRN only when the chosen queue is the
    // default one.
    pd_.devNames = printing::MakeDevNames(printing::kSetupDriver, queue, printing::kSetupPort,
                                          queue == defaultQueue ? printing::DN_DEFAULTPRN : 0);
    // Either way the copies are then written into the mode with DM_COPIES set, and pd_.copies
    // takes the same number.
    if (!samePrinter || !pd_.devMode || !printing::IsValidDevMode(*pd_.devMode))
        pd_.devMode = printing::MakeDevMode(queue);
    printing::DevMode mode = printing::ReadDevMode(*pd_.devMode);
    mode.SetCopies(static_cast<int16_t>(copies));
    mode.SetFields(mode.Fields() | printing::DM_COPIES);
    printing::WriteDevMode(*pd_.devMode, mode);
    pd_.copies = static_cast<uint16_t>(copies);
    if (GetCheck(printing::kPageRange) == 1) {
        pd_.flags |= printing::PD_PAGENUMS;
        // An empty or non-numeric "von" falls back to minPage; an empty "bis" means maxPage, a
        // non-numeric one the "von" page; both are clamped to 1..0xFFFF. For example, "von" 3 with
        // "bis" empty and maxPage 0xFFFF gives pages 3 to 0xFFFF.
        const long from = FieldNumber(GetItemText(printing::kFromPage)).value_or(pd_.minPage);
        const std::string toText = GetItemText(printing::kToPage);
        const long to = toText.empty() ? pd_.maxPage : FieldNumber(toText).value_or(from);
        pd_.fromPage = static_cast<uint16_t>(std::clamp(from, 1L, 0xFFFFL));
        pd_.toPage = static_cast<uint16_t>(std::clamp(to, 1L, 0xFFFFL));
    } else {
        pd_.flags &= ~printing::PD_PAGENUMS;
        pd_.fromPage = pd_.minPage;
        pd_.toPage = pd_.maxPage;
    }
    EndDialog(ui::IDOK);
}

namespace {

// The progress dialog's id, its description registered first.
int ProgressDialogId()
{
    // Registers the descriptions before the id is handed to the base class, so the progress
    // description is found without a registration step of the program's own.
    printing::EnsureDruckDialogTemplates();
    return printing::kDlgPrintProgress;
}

}  // namespace

CDruckDialog::CDruckDialog(ui::Dialog* parent) : CMyDialog(ProgressDialogId(), parent)
{
    Create(parent);
    // Cleared after Create, so a Cancel left from an earlier job does not end this one.
    DruckEinstellungen().cancelled = 0;
}

CDruckDialog::~CDruckDialog()
{
    // Destroys the window only while it still exists, so an object whose window is already gone
    // makes no second DestroyWindow call.
    if (IsWindow())
        DestroyWindow();
}

bool CDruckDialog::OnInitDialog()
{
    // The progress description has an empty caption; the program name fills it here, and the
    // dialog is centred over its parent.
    SetCaption(base::kProgramName);
    CenterWindow(ParentWindow());
    return CMyDialog::OnInitDialog();
}

// Sets the flag that AbortCheck reads between pages, so the job stops at the next page boundary.
void CDruckDialog::OnCancel() { DruckEinstellungen().cancelled = 1; }
