// The printer back-end: pages painted by the toolkit's printer into a PDF file
// and handed to a queue of the print service, raw data and the list of queues
// through the service itself.
#include <cups/cups.h>

#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "ui/app/text.h"
#include "ui/print/painter_surface.h"
#include "ui/print/print_service.h"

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

namespace {

using JobOptions = std::vector<std::pair<std::string, std::string>>;

// One job of one document with its options: the bytes come from `next` until
// it answers an empty piece. False when the service refuses the job or its
// data.
template <class Next>
bool SendPrintJob(const std::string& queue, std::string_view title, const char* format, const JobOptions& wanted,
                  Next&& next)
{
    const std::string name(title.empty() ? std::string_view("raw") : title);
    cups_option_t* options = nullptr;
    int count = 0;
    for (const auto& [option, value] : wanted)
        count = cupsAddOption(option.c_str(), value.c_str(), count, &options);
    const int id = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.c_str(), name.c_str(), count, options);
    cupsFreeOptions(count, options);
    if (id <= 0)
        return false;
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue.c_str(), id, name.c_str(), format, 1) != HTTP_STATUS_CONTINUE) {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), id, 0);
        return false;
    }
    for (std::string_view piece = next(); !piece.empty(); piece = next()) {
        if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, piece.data(), piece.size()) != HTTP_STATUS_CONTINUE) {
            cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str());
            cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.c_str(), id, 0);
            return false;
        }
    }
    return cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.c_str()) == IPP_STATUS_OK;
}

}  // namespace

bool SendRawPrintJob(const std::string& queue, std::string_view title, std::string_view bytes)
{
    bool sent = false;
    return SendPrintJob(queue, title, CUPS_FORMAT_RAW, {}, [&]() -> std::string_view {
        if (sent)
            return {};
        sent = true;
        return bytes;
    });
}

const char* MediaSourceOfTray(int tray)
{
    switch (tray) {
        case 1:
            return "top";
        case 2:
            return "bottom";
        case 3:
            return "middle";
        case 4:
        case 6:
            return "manual";
        case 5:
            return "envelope";
        case 7:
        case 15:  // the source the paper is assigned to: the service's choice
            return "auto";
        case 11:
            return "large-capacity";
        case 14:
            return "main";  // the cassette, as the service names it
        default:
            return nullptr;  // tractor, small and large format, the printer's own
    }
}

namespace {

// The options of the pages' job: copies and what the set-up names.
JobOptions PageJobOptions(const PageSetup& setup, const QPageLayout& layout)
{
    JobOptions o;
    if (setup.copies > 1)
        o.emplace_back("copies", std::to_string(setup.copies));
    int codeWidth = 0, codeHeight = 0;
    if (setup.paperCode > 0 && layout.pageSize().id() != QPageSize::Custom) {
        o.emplace_back("media", layout.pageSize().key().toStdString());
    } else if (setup.paperCode > 0 && PaperSizeOfCode(setup.paperCode, codeWidth, codeHeight) &&
               codeWidth == setup.paperWidth && codeHeight == setup.paperHeight &&
               (codeWidth > codeHeight || PaperCodeIsRotated(setup.paperCode))) {
        // The code's turned sheet is the paper of the unturned one, fed the
        // other way round (a rotated paper's turned sheet stands upright where
        // the unturned paper lies landscape).
        const QPageSize unturned(QSizeF(codeHeight / 10.0, codeWidth / 10.0), QPageSize::Millimeter);
        if (unturned.id() != QPageSize::Custom)
            o.emplace_back("media", unturned.key().toStdString());
    }
    if (const char* source = MediaSourceOfTray(setup.tray))
        o.emplace_back("media-source", source);
    if (setup.duplex >= 1 && setup.duplex <= 3)
        o.emplace_back("sides", setup.duplex == 1   ? "one-sided"
                                : setup.duplex == 2 ? "two-sided-long-edge"
                                                    : "two-sided-short-edge");
    if (setup.color == 1 || setup.color == 2)
        o.emplace_back("print-color-mode", setup.color == 1 ? "monochrome" : "color");
    if (setup.collate == 0 || setup.collate == 1)
        o.emplace_back("collate", setup.collate == 1 ? "true" : "false");
    return o;
}

// The same on the toolkit's printer, for what reads the set-up from it.
void ConfigurePrinter(QPrinter& printer, const PageSetup& setup)
{
    if (setup.tray >= 1 && setup.tray <= 11)
        printer.setPaperSource(static_cast<QPrinter::PaperSource>(setup.tray - 1));
    else if (setup.tray == 14)
        printer.setPaperSource(QPrinter::Cassette);
    else if (setup.tray == 15)
        printer.setPaperSource(QPrinter::FormSource);
    if (setup.duplex >= 1 && setup.duplex <= 3)
        printer.setDuplex(setup.duplex == 1   ? QPrinter::DuplexNone
                          : setup.duplex == 2 ? QPrinter::DuplexLongSide
                                              : QPrinter::DuplexShortSide);
    if (setup.color == 1 || setup.color == 2)
        printer.setColorMode(setup.color == 1 ? QPrinter::GrayScale : QPrinter::Color);
    if (setup.collate == 0 || setup.collate == 1)
        printer.setCollateCopies(setup.collate == 1);
}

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

// The pages are painted into a PDF file of our own and handed to the service
// when the document ends, so that a document given up sends nothing (the
// toolkit's own printer would send what was painted).
class PrinterSurface final : public detail::PagedPainterSurface {
public:
    PrinterSurface(std::unique_ptr<QPrinter> printer, const PageMetrics& metrics, std::string queue, JobOptions options)
        : PagedPainterSurface(metrics),
          printer_(std::move(printer)),
          queue_(std::move(queue)),
          options_(std::move(options))
    {
    }
    ~PrinterSurface() override
    {
        if (painter_.isActive() || file_)
            AbortDocument();
    }
    bool WriteRaw(std::string_view bytes) override
    {
        raw_.append(bytes);
        return true;
    }

private:
    bool OpenJob(std::string_view name) override
    {
        name_ = std::string(name);
        printer_->setDocName(ToQString(name));
        raw_.clear();
        file_ = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/kv-print-XXXXXX.pdf"));
        if (!file_->open()) {
            file_.reset();
            return false;
        }
        file_->close();
        printer_->setOutputFileName(file_->fileName());
        return true;
    }
    bool StartSheet(int index) override
    {
        // The painted job starts with its first page: a document of raw data
        // alone sends no empty page.
        if (index == 0)
            return painter_.begin(printer_.get());
        return printer_->newPage();
    }
    bool CloseJob() override
    {
        bool ok = true;
        if (painter_.isActive())
            ok = painter_.end() && SendPages();
        if (ok && !raw_.empty())
            ok = SendRawPrintJob(queue_, name_, raw_);
        raw_.clear();
        file_.reset();
        return ok;
    }
    void DropJob() override
    {
        if (painter_.isActive()) {
            printer_->abort();
            painter_.end();
        }
        raw_.clear();
        file_.reset();  // removes what was painted
    }

    // The painted file as one PDF document of a job of its own.
    bool SendPages()
    {
        QFile pdf(file_->fileName());
        if (!pdf.open(QIODevice::ReadOnly))
            return false;
        QByteArray piece;
        return SendPrintJob(queue_, name_, CUPS_FORMAT_PDF, options_, [&]() -> std::string_view {
            piece = pdf.read(64 * 1024);
            return {piece.constData(), static_cast<size_t>(piece.size())};
        });
    }

    std::unique_ptr<QPrinter> printer_;
    std::string queue_;
    JobOptions options_;
    std::string name_;
    std::string raw_;
    std::unique_ptr<QTemporaryFile> file_;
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
    // The queue's sheet and margins as the toolkit's printer takes them; the
    // pages are painted to a file with the same layout and handed over at the
    // end, the copies made by the service.
    const PageMetrics metrics = PrinterMetrics(*printer);
    const QPageLayout chosen = printer->pageLayout();
    const int dpi = printer->resolution();
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setResolution(dpi);
    printer->setPageLayout(chosen);
    printer->setCopyCount(1);
    ConfigurePrinter(*printer, setup);
    // The copies and the set-up's choices go to the service with the job.
    PageSetup wanted = setup;
    wanted.copies = std::max(1, setup.copies);
    JobOptions options = PageJobOptions(wanted, chosen);
    return std::make_unique<PrintDevice>(
        std::make_unique<PrinterSurface>(std::move(printer), metrics, queue, std::move(options)));
}

}  // namespace ui
