// The print preview `CDruckPreview`: one or two pages of a job at three zoom
// levels, driven by keys, characters, clicks and the preview commands. The
// layout is a set of pure functions; the pages are drawn once each by the
// print job's page drawing into a cached picture, which every repaint
// shows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "printing/druck/previewview.h"
#include "ui/print/print_device.h"
#include "ui/print/print_preview.h"

struct CPrintInfo;

namespace printing {

// The preview's commands.
inline constexpr int ID_PREVIEW_CLOSE = 0xE300, ID_PREVIEW_ONE = 0xE301, ID_PREVIEW_TWO = 0xE320,
                     ID_PREVIEW_NEXT = 0xE302, ID_PREVIEW_PREV = 0xE303, ID_PREVIEW_PRINT = 0xE304,
                     ID_PREVIEW_ZOOMIN = 0xE305, ID_PREVIEW_ZOOMOUT = 0xE306;
// Scroll codes.
inline constexpr int SB_LINEUP = 0, SB_LINEDOWN = 1, SB_PAGEUP = 2, SB_PAGEDOWN = 3, SB_THUMBTRACK = 5, SB_TOP = 6,
                     SB_BOTTOM = 7, SB_LINELEFT = 0, SB_LINERIGHT = 1, SB_LEFT = 6, SB_RIGHT = 7;

struct Ratio {
    int num = 0, den = 0;
    friend bool operator==(const Ratio&, const Ratio&) = default;
};

// The area the pages are laid out in, from the client size.
struct DisplayLayout {
    ui::PrintSize display;
    int halfWidth = 0;
    friend bool operator==(const DisplayLayout&, const DisplayLayout&) = default;
};
DisplayLayout PreviewDisplay(ui::PrintSize client, int zoom, bool severalPages, int pagesShown, int vScrollWidth);
// The printer's sheet in screen pixels.
ui::PrintSize PageOnScreen(ui::PrintSize sheetPixels, int printerDpiX, int printerDpiY, int screenDpi);
// Fit-page: the whole page in the display.
Ratio CalcScaleRatio(ui::PrintSize display, ui::PrintSize page);
// Fit-width: the page's width in the display less a vertical scroll bar.
Ratio CalcPageDisplaySize(ui::PrintSize display, ui::PrintSize page, int vScrollWidth);
// The scale of a zoom state.
Ratio ScaleForZoom(int zoom, Ratio fitPage, Ratio fitWidth);
// The page's rectangle at a scale (centred in the display when zoomed out;
// the second page right of the half width).
ui::Bounds PageRectangle(ui::PrintSize page, Ratio scale, int zoom, ui::PrintSize display, int index, int halfWidth);

}  // namespace printing

class CDruckPreview {
public:
    // Previews the job of a print manager whose print information is prepared.
    CDruckPreview(printing::PreviewView& view, std::unique_ptr<CPrintInfo> info, ui::PageMetrics printer);
    ~CDruckPreview();
    // The begin-printing step of the job on the preview's device, as a print
    // runs it (the document is built there); false when it ends the job.
    bool BeginPreview();
    CDruckPreview(const CDruckPreview&) = delete;
    CDruckPreview& operator=(const CDruckPreview&) = delete;

    // Input as the window gets it.
    void OnKeyDown(int vk);
    void OnChar(char ch);
    void OnClick(int x, int y);
    void OnCommand(int id);
    bool CommandEnabled(int id) const;
    void OnVScroll(int code, int pos);
    void OnHScroll(int code, int pos);
    void OnSize(int width, int height);

    void SetCurrentPage(unsigned page, bool reset);
    void SetZoomState(int zoom, int pageHit, int x, int y);

    int Zoom() const { return zoom_; }
    unsigned CurrentPage() const { return currentPage_; }
    int PagesShown() const { return pagesShown_; }
    bool Closed() const { return closed_; }
    // Handling input of its window now (it must not go until that is done).
    bool InInput() const { return inInput_ > 0; }
    bool PrintAsked() const { return printAsked_; }
    bool MinimiseAsked() const { return minimiseAsked_; }
    bool VScrollShown() const;
    // Where the zoomed page is scrolled to (0, 0 when zoomed out) and how far
    // it can be.
    ui::PrintSize ScrollPosition() const { return {scrollX_, scrollY_}; }
    ui::PrintSize ScrollLimit() const;
    // The status line: "Seite n" or "Seite n und m".
    const std::string& StatusText() const { return status_; }

    // Lays the pages out for the window's size and paints them into the
    // window (each page drawn once into its picture, then taken from there).
    void Paint();
    // How often a page was drawn (each page once).
    int PagesDrawn() const { return pagesDrawn_; }
    ui::PreviewWindow& Window() { return *window_; }

private:
    std::shared_ptr<ui::PagePicture> PictureOf(unsigned page);
    void PositionPage(int index);
    void ShowPageNumber(unsigned page, int shown);
    void Close();
    void ScrollTo(int x, int y);
    void Changed();

    printing::PreviewView& view_;
    std::unique_ptr<CPrintInfo> info_;
    ui::PageMetrics printer_;
    std::unique_ptr<ui::PreviewWindow> window_;
    int zoom_ = 0;
    int maxPages_ = 2;
    int pagesShown_ = 1;
    int rememberedPages_ = 1;
    unsigned currentPage_ = 1;
    int halfWidth_ = 0;
    ui::PrintSize client_{800, 600};
    struct PageInfo {
        ui::Bounds rect;
        ui::PrintSize unscaled;
        printing::Ratio scale, fitPage, fitWidth;
    } pages_[2];
    std::map<unsigned, std::shared_ptr<ui::PagePicture>> cache_;
    std::string status_;
    bool closed_ = false, printAsked_ = false, minimiseAsked_ = false;
    int pagesDrawn_ = 0;
    int scrollX_ = 0, scrollY_ = 0;
    int inInput_ = 0;
    struct InputScope {
        explicit InputScope(int& n) : n_(n) { ++n_; }
        ~InputScope() { --n_; }
        int& n_;
    };
    // The preview's own device (the end of a page's drawing is told through it).
    std::shared_ptr<ui::PagePicture> endPicture_;
    std::unique_ptr<ui::PrintDevice> previewDc_;
};

// Prepares a preview of a print manager's job (the printer chosen as for
// printing) and runs its begin-printing step; null when either ends the job.
std::unique_ptr<CDruckPreview> OpenPrintPreview(printing::PreviewView& druck);
