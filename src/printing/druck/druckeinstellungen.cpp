// The print settings and the access to the printers.
#include "printing/druck/druckeinstellungen.h"

#include "ui/print/print_service.h"

namespace {

// The one settings record of the process: DruckEinstellungen returns a reference to it, and
// ResetDruckEinstellungen overwrites it with a default-constructed record.
PrintSettingsRec g_settings;

class ServiceAccess final : public printing::PrinterAccess {
public:
    std::vector<std::string> Queues() override { return ui::PrintQueues(); }
    std::string DefaultQueue() override { return ui::DefaultPrintQueue(); }
    std::unique_ptr<ui::PrintDevice> Open(const std::string& queue, const ui::PageSetup& setup) override
    {
        return ui::OpenPrinterDevice(queue, setup);
    }
};

ServiceAccess g_service;
// Null until SetPrinterAccess installs an access; while it is null, GetPrinterAccess answers
// g_service, so callers get a usable reference either way.
printing::PrinterAccess* g_access = nullptr;

}  // namespace

PrintSettingsRec& DruckEinstellungen() { return g_settings; }
void ResetDruckEinstellungen() { g_settings = PrintSettingsRec{}; }

namespace printing {

PrinterAccess* SetPrinterAccess(PrinterAccess* access)
{
    PrinterAccess* before = g_access;
    g_access = access;
    return before;
}

PrinterAccess& GetPrinterAccess() { return g_access ? *g_access : g_service; }

}  // namespace printing
