// The print dialogs: the print dialog `CMyPrintDialog` (printer, pages, copies;
// the copies field preset or locked by the print settings) and the progress
// dialog `CDruckDialog` with its Cancel, shown while a job is spooled.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "dialogs/mydialog.h"
#include "printing/druck/setupfile.h"
#include "ui/print/print_device.h"

namespace printing {

// Control ids of the print dialog.
inline constexpr int kPrinterList = 1139;
inline constexpr int kAllPages = 1056;
inline constexpr int kPageRange = 1058;
inline constexpr int kFromPage = 1152;
inline constexpr int kToPage = 1153;
inline constexpr int kCopies = 1154;
inline constexpr int kPrintDialogId = 1538;

// Flags of the print dialog's data.
inline constexpr uint32_t PD_PAGENUMS = 0x2, PD_RETURNDC = 0x100, PD_ENABLEPRINTHOOK = 0x1000;
// Its extended errors.
inline constexpr uint32_t PDERR_NODEFAULTPRN = 0x1008, PDERR_DNDMMISMATCH = 0x1009, PDERR_PRINTERNOTFOUND = 0x100B,
                          PDERR_DEFAULTDIFFERENT = 0x100C;

// What the print dialog is given and answers.
struct PrintDialogData {
    std::optional<Block> devMode;
    std::optional<Block> devNames;
    uint16_t fromPage = 1, toPage = 0xFFFF, minPage = 1, maxPage = 0xFFFF;
    uint16_t copies = 1;
    uint32_t flags = 0;
    std::unique_ptr<ui::PrintDevice> device;  // the printer's, once created
};

// Progress dialog control ids.
inline constexpr int kProgressDocument = 201;
inline constexpr int kProgressDevice = 202;
inline constexpr int kProgressPort = 203;
inline constexpr int kProgressPage = 204;

}  // namespace printing

class CMyPrintDialog : public CMyDialog {
public:
    explicit CMyPrintDialog(ui::Dialog* parent = nullptr);
    ~CMyPrintDialog() override;

    // Shows the dialog with the data's printer, pages and copies: 1 (OK) with
    // the choice in the data, 2 (Cancel), or 0 with ExtendedError() set when
    // the data name a printer that does not exist or names and mode differ.
    int DoModal(ui::Dialog* parent = nullptr);
    uint32_t ExtendedError() const { return extendedError_; }

    printing::PrintDialogData pd_;
    // The dialog's own copies preset (0: the field shows the data's copies).
    int32_t copiesPreset = 0;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    uint32_t extendedError_ = 0;
};

class CDruckDialog : public CMyDialog {
public:
    // Creates the modeless dialog 30722 over the parent and clears the cancel
    // flag of the print settings.
    explicit CDruckDialog(ui::Dialog* parent);
    ~CDruckDialog() override;

protected:
    bool OnInitDialog() override;
    // Raises the cancel flag; the dialog stays until the job ends.
    void OnCancel() override;
};
