// The view behind a print preview: what the preview `CDruckPreview` calls on
// the print manager whose pages it shows. The print manager `CDruck`
// implements it; the preview holds it by reference and never owns it.
//
// The preview prepares its job (OnPreparePrinting; false: no preview), then
// begins it (OnBeginPrinting), draws each page shown (OnPrepareDC, OnPrint),
// reports its page text (SetPreviewStatus) and tool states
// (RefreshPreviewTools), and ends through OnEndPrintPreview, or hands the job
// to printing (PrintFromPreview). Frame answers the frame window the preview
// lives in (null: none).
//
// Failures are the view's own: the preview takes what the calls answer.
// Tests replace the view by deriving from `CDruck` and overriding the calls
// they watch.
#pragma once

#include <string_view>

#include "ui/print/print_device.h"
#include "ui/print/print_frame.h"

class CDruckPreview;
struct CPrintInfo;

namespace printing {

class PreviewView {
public:
    virtual ~PreviewView() = default;
    virtual bool OnPreparePrinting(CPrintInfo& info) = 0;
    virtual void OnPrepareDC(ui::PrintDevice& device, CPrintInfo* info) = 0;
    virtual void OnBeginPrinting(ui::PrintDevice& device, CPrintInfo& info) = 0;
    virtual void OnEndPrinting(ui::PrintDevice& device, CPrintInfo& info) = 0;
    virtual bool OnPrint(ui::PrintDevice& device, CPrintInfo& info) = 0;
    virtual void OnEndPrintPreview(ui::PrintDevice& device, CPrintInfo& info, CDruckPreview& preview) = 0;
    virtual void PrintFromPreview(unsigned lastPage) = 0;
    virtual void RefreshPreviewTools() = 0;
    virtual void SetPreviewStatus(std::string_view text) = 0;
    virtual ui::FrameWindow* Frame() = 0;
};

}  // namespace printing
