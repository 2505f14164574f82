// The print job: what the print manager `CDruck` runs to fill the pages of a
// print or a preview. The print manager holds one (not owned; it must outlive
// the jobs it is used for) and calls it in this order:
//
//   BeginPrintingCallback  once when printing or a preview begins, after the
//                          device is set up for 0.1 mm with y up; the job
//                          builds its pages here and may set the print
//                          information's last page (SetMaxPage);
//   PrintPageCallback      for each page to print or show, with the print
//                          information's current page set; the preview calls
//                          it again whenever a page is shown anew.
//
// Failures: a job that cannot build its pages prints what it has (nothing,
// at worst); it reports its own errors by message box where its pages say so.
// PrintPageCallback answers false for a page whose data the job sent to the
// printer itself: the page loop leaves that page open (it is ended by the next
// page's start or by the end of the document) instead of ending it.
//
// A print manager without a job prints empty pages (each page answers true).
//
// Tests replace the job by implementing this interface (a class whose
// callbacks record what they get or draw fixed pages) and handing it to
// `CDruck::SetPrintJob`.
#pragma once

#include "ui/print/print_device.h"

struct CPrintInfo;

namespace printing {

// What the print manager tells a job when it begins.
struct PrintJobFrame {
    bool landscape = false;    // the print manager's orientation is landscape (2)
    bool ownerWindow = false;  // the print manager has a window of its own (`CDruck::ownerWindow`)
};

class PrintJob {
public:
    virtual ~PrintJob() = default;
    // Builds the job's pages; see above.
    virtual void BeginPrintingCallback(ui::PrintDevice& dc, CPrintInfo& info, const PrintJobFrame& frame) = 0;
    // Draws the page `info.nCurPage_`; false: the page stays open (see above).
    virtual bool PrintPageCallback(ui::PrintDevice& dc, CPrintInfo& info) = 0;
};

}  // namespace printing
