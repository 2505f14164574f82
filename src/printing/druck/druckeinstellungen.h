// The print settings of the process: what the application sets before a job
// and what the print dialogs report back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/print/print_device.h"

struct PrintSettingsRec {
    // The set-up file's number; 0: no set-up file.
    uint32_t setupNumber = 0;
    // The wanted printer (null or empty: not given).
    const char* wantedDevice = nullptr;
    const char* wantedDriver = nullptr;
    const char* wantedPort = nullptr;
    // Buffers of 201 bytes that take the chosen names after a confirmed print
    // dialog, when all three are given.
    char* chosenDevice = nullptr;
    char* chosenDriver = nullptr;
    char* chosenPort = nullptr;
    uint8_t printWithoutDialog = 0;
    uint8_t showDialogOnce = 1;
    // The print dialog's copies field: preset (0: as the dialog fills it) and
    // lock.
    uint32_t copiesPreset = 0;
    uint8_t copiesLocked = 0;
    // Set by the progress dialog's Cancel.
    uint8_t cancelled = 0;
    // Set while a job started from the preview's print command runs (the
    // print server reads it to know the job comes from the preview).
    uint8_t printingFromPreview = 0;
};

PrintSettingsRec& DruckEinstellungen();
// Back to the values of the process start (tests).
void ResetDruckEinstellungen();

namespace printing {

// The printers the print manager reaches: the print service's queues, or what
// a test puts in their place.
class PrinterAccess {
public:
    virtual ~PrinterAccess() = default;
    virtual std::vector<std::string> Queues() = 0;
    // Empty when there is no default printer.
    virtual std::string DefaultQueue() = 0;
    // A device printing to a queue; null when it cannot be opened.
    virtual std::unique_ptr<ui::PrintDevice> Open(const std::string& queue, const ui::PageSetup& setup) = 0;
};
// Installs the access for the process (null: the print service's) and answers
// the one before.
PrinterAccess* SetPrinterAccess(PrinterAccess* access);
PrinterAccess& GetPrinterAccess();

}  // namespace printing
