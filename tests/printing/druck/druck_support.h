// Shared pieces of the print manager's tests: printers that record what is
// drawn on them (or write a PDF), a work folder of the test's own, and the
// hands of a user on the print dialogs.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/folders/folders.h"
#include "base/services/serverservices.h"
#include "dialogs/templates/dialogtemplates.h"
#include "printing/druck/druck.h"
#include "printing/druck/druckdialogs.h"
#include "printing/druck/printjob.h"
#include "support/tempdir.h"
#include "support/widget_access.h"
#include "ui/print/print_device.h"

namespace druck_test {

// Lets the queued events of the shown windows run.
inline void Settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// A print job of the test: its pages drawn by `page` (empty pages without
// one); a callback left empty goes to `inner` when one is given.
class PageJob : public printing::PrintJob {
public:
    using Page = std::function<bool(ui::PrintDevice&, CPrintInfo&)>;
    void BeginPrintingCallback(ui::PrintDevice& dc, CPrintInfo& info, const printing::PrintJobFrame& frame) override
    {
        if (inner)
            inner->BeginPrintingCallback(dc, info, frame);
    }
    bool PrintPageCallback(ui::PrintDevice& dc, CPrintInfo& info) override
    {
        if (page)
            return page(dc, info);
        return inner ? inner->PrintPageCallback(dc, info) : true;
    }
    Page page;
    printing::PrintJob* inner = nullptr;
};

// A recording surface that leaves its calls behind when the job ends.
class KeptSurface : public ui::RecordingSurface {
public:
    KeptSurface(ui::PageMetrics m, std::vector<std::string>* keep) : RecordingSurface(m), keep_(keep) {}
    ~KeptSurface() override { *keep_ = Calls(); }

private:
    std::vector<std::string>* keep_;
};

// Printers by queue name; each opened device records onto a surface the test
// keeps, or writes a PDF file when a path is given for the queue.
class FakePrinters : public printing::PrinterAccess {
public:
    FakePrinters() { previous_ = printing::SetPrinterAccess(this); }
    ~FakePrinters() override { printing::SetPrinterAccess(previous_); }
    std::vector<std::string> Queues() override { return queues; }
    std::string DefaultQueue() override { return defaultQueue; }
    std::unique_ptr<ui::PrintDevice> Open(const std::string& queue, const ui::PageSetup& setup) override
    {
        opened.push_back(queue);
        setups.push_back(setup);
        if (std::find(queues.begin(), queues.end(), queue) == queues.end() || refuseOpen)
            return nullptr;
        if (pdfPath.count(queue))
            return ui::OpenPdfDevice(pdfPath[queue], setup);
        auto surface = std::make_unique<KeptSurface>(ui::MetricsForSetup(setup), &lastCalls);
        last = surface.get();
        if (failBegin)
            surface->FailNextBeginDocument();
        return std::make_unique<ui::PrintDevice>(std::move(surface));
    }

    std::vector<std::string> queues{"Buero", "Etiketten"};
    std::string defaultQueue = "Buero";
    std::map<std::string, std::string> pdfPath;
    bool refuseOpen = false;
    bool failBegin = false;
    std::vector<std::string> opened;
    std::vector<ui::PageSetup> setups;
    ui::RecordingSurface* last = nullptr;  // lives as long as the job's device
    std::vector<std::string> lastCalls;    // its calls, once the job's device is gone

private:
    printing::PrinterAccess* previous_;
};

// The server's log as the print manager writes to it: text and call code of
// each entry.
class LogRecorder : public base::ServerServices {
public:
    LogRecorder() { previous_ = base::SetServerServices(this); }
    ~LogRecorder() override { base::SetServerServices(previous_); }
    void Protokolleintrag(const char* text, const CallCodeRec& rec) override { entries.emplace_back(text, rec.code); }
    std::vector<std::pair<std::string, uint64_t>> entries;

private:
    base::ServerServices* previous_ = nullptr;
};

// The work folder '^' in a temporary folder, the print settings as at start.
class WorkFolder {
public:
    WorkFolder()
    {
        base::SetFolderEntry(base::kFolderWork, 0, (dir.str() + "/").c_str());
        ResetDruckEinstellungen();
        dialogs::RegisterFrameworkDialogTemplates();
        printing::RegisterDruckDialogTemplates();
    }
    ~WorkFolder()
    {
        base::SetFolderEntry(base::kFolderWork, 0, "");
        ResetDruckEinstellungen();
    }
    kvtest::TempDir dir;
};

// A user's hands: text typed into a field, a button clicked.
inline void TypeInto(ui::Dialog& dialog, int id, const std::string& text)
{
    auto* edit = qobject_cast<QLineEdit*>(ui::WidgetForTests(*dialog.Item(id)));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    for (char c : text) {
        const QString s(QChar::fromLatin1(c));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (c - '0'), Qt::NoModifier, s);
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_0 + (c - '0'), Qt::NoModifier, s);
        QApplication::sendEvent(edit, &release);
    }
}

inline void Click(ui::Dialog& dialog, int id)
{
    auto* button = qobject_cast<QAbstractButton*>(ui::WidgetForTests(*dialog.Item(id)));
    ASSERT_NE(button, nullptr);
    button->click();
}

}  // namespace druck_test
