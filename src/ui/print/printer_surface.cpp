// The printer back-end: pages through the toolkit's printer on a queue of the
// print service, raw data and the list of queues through the service itself.
#include <cups/cups.h>

#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cmath>

#include "ui/print/painter_surface.h"
#include "ui/print/print_service.h"
#include "ui/text.h"

namespace ui {

void SetPrintServer(const std::string& server) { cupsSetServer(server.empty() ? nullptr : server.c_str()); }

std::vector<std::string> PrintQueues()
{
    std::vector<std::string> names;
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < n; ++i)
        if (!dests[i].instance)
            names.emplace_back(dests[i].name);
    cupsFreeDests(n, dests);
    std::sort(names.begin(), names.end());
    return names;
}

std::string DefaultPrintQueue()
{
    std::string name;
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    for (int i = 0; i < n; ++i)
        if (dests[i].is_default && !dests[i].instance)
            name = dests[i].name;
    cupsFreeDests(n, dests);
    return name;
}

bool PrintQueueExists(std::string_view queue)
{
    const std::vector<std::string> all = PrintQueues();
    return std::find(all.begin(), all.end(), queue) != all.end();
}

bool SendRawPrintJob(const std::string& queue, std::string_view title, std::string_view bytes)
{
    const std::string name(title.empty() ? std::string_view("raw") : title);
    const int id = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.c_str(), name.c_str(), 0, nullptr);
    if (id <= 0)
        return false;
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.c_str(), id, name.c_str(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), id, 0);
        return false;
    }
    if (!bytes.empty() && cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
        cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), id, 0);
        return false;
    }
    return cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str()) == IPP_STATUS_OK;
}

namespace {

PageMetrics PrinterMetrics(QPrinter& printer)
{
    const int dpi = printer.resolution();
    const QPageLayout layout = printer.pageLayout();
    const QRect full = layout.fullRectPixels(dpi);
    const QRect paint = layout.paintRectPixels(dpi);
    PageMetrics m;
    m.dpiX = m.dpiY = dpi;
    m.pageWidth = full.width();
    m.pageHeight = full.height();
    m.printableWidth = std::max(1, paint.width());
    m.printableHeight = std::max(1, paint.height());
    m.offsetX = paint.left();
    m.offsetY = paint.top();
    return m;
}

class PrinterSurface final : public detail::PainterSurface {
public:
    PrinterSurface(std::unique_ptr<QPrinter> printer, std::string queue)
        : PainterSurface(PrinterMetrics(*printer)), printer_(std::move(printer)), queue_(std::move(queue))
    {
    }
    ~PrinterSurface() override
    {
        if (painter_.isActive())
            AbortDocument();
    }
    bool BeginDocument(std::string_view name) override
    {
        name_ = std::string(name);
        printer_->setDocName(ToQString(name));
        raw_.clear();
        pages_ = 0;
        return true;
    }
    bool BeginPage() override
    {
        // The painted job starts with its first page: a document of raw data
        // alone sends no empty page.
        if (pages_ == 0) {
            if (!painter_.begin(printer_.get()))
                return false;
        } else if (!printer_->newPage()) {
            return false;
        }
        ++pages_;
        SetPainter(&painter_);
        return true;
    }
    bool EndPage() override
    {
        SetPainter(nullptr);
        return true;
    }
    bool EndDocument() override
    {
        SetPainter(nullptr);
        bool ok = true;
        if (painter_.isActive())
            ok = painter_.end();
        if (ok && !raw_.empty())
            ok = SendRawPrintJob(queue_, name_, raw_);
        raw_.clear();
        return ok;
    }
    void AbortDocument() override
    {
        SetPainter(nullptr);
        if (painter_.isActive()) {
            printer_->abort();
            painter_.end();
        }
        raw_.clear();
    }
    bool WriteRaw(std::string_view bytes) override
    {
        raw_.append(bytes);
        return true;
    }

private:
    std::unique_ptr<QPrinter> printer_;
    std::string queue_;
    std::string name_;
    std::string raw_;
    QPainter painter_;
    int pages_ = 0;
};

}  // namespace

std::unique_ptr<PrintDevice> OpenPrinterDevice(const std::string& queue, const PageSetup& setup)
{
    if (queue.empty() || !PrintQueueExists(queue))
        return nullptr;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPrinterName(ToQString(queue));
    if (!printer->isValid())
        return nullptr;
    printer->setOutputFormat(QPrinter::NativeFormat);
    if (setup.dpi > 0)
        printer->setResolution(setup.dpi);
    QPageLayout layout = detail::LayoutForSetup(setup);
    printer->setPageLayout(layout);
    printer->setCopyCount(std::max(1, setup.copies));
    return std::make_unique<PrintDevice>(std::make_unique<PrinterSurface>(std::move(printer), queue));
}

}  // namespace ui
