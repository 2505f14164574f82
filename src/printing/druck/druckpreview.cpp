// The print preview: layout, input and the cached page pictures.
#include "printing/druck/druckpreview.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "base/callcode/guards.h"
#include "printing/druck/printinfo.h"
#include "ui/app/virtual_keys.h"

namespace printing {

// Zoomed out with several pages, the vertical scroll bar takes its width first. Example: client
// 800x600, scroll bar 16, two pages: width 784, halfWidth (784-8)/2 = 388, display height 584,
// display width (784-24)/2 = 380 (one page: 768).
DisplayLayout PreviewDisplay(ui::PrintSize client, int zoom, bool severalPages, int pagesShown, int vScrollWidth)
{
    int width = client.cx;
    if (zoom == 0 && severalPages)
        width -= vScrollWidth;
    DisplayLayout l;
    l.halfWidth = (width - 8) / 2;
    l.display.cy = client.cy - 16;
    l.display.cx = pagesShown == 2 ? (width - 24) / 2 : width - 16;
    return l;
}

// Non-positive printer resolutions give an empty size. The products are taken in 64 bits before
// dividing and then truncated: a 4960x7016 sheet at 600 dpi and 96 screen dpi becomes 793x1122.
ui::PrintSize PageOnScreen(ui::PrintSize sheet, int printerDpiX, int printerDpiY, int screenDpi)
{
    if (printerDpiX <= 0 || printerDpiY <= 0)
        return {};
    return {static_cast<int>(static_cast<long long>(sheet.cx) * screenDpi / printerDpiX),
            static_cast<int>(static_cast<long long>(sheet.cy) * screenDpi / printerDpiY)};
}

// Fit-to-height is tried first, and fit-to-width is used when that would be too wide. Example:
// display 380x584, page 793x1122: 793*584/1122 = 412 > 380, so the ratio is 380/793. An empty page
// gives 1:1.
Ratio CalcScaleRatio(ui::PrintSize display, ui::PrintSize page)
{
    if (page.cx <= 0 || page.cy <= 0)
        return {1, 1};
    // The page scaled to the display's height: wider than the display?
    if (static_cast<long long>(page.cx) * display.cy / page.cy > display.cx)
        return {display.cx, page.cx};
    return {display.cy, page.cy};
}

Ratio CalcPageDisplaySize(ui::PrintSize display, ui::PrintSize page, int vScrollWidth)
{
    return {display.cx - vScrollWidth, std::max(1, page.cx)};
}

namespace {

bool Larger(Ratio a, Ratio b) { return static_cast<long long>(a.num) * b.den > static_cast<long long>(b.num) * a.den; }

}  // namespace

// Zoom 1 takes the midpoint between fit-page and 1:1 (380/793 gives (380+793)/2 = 586 over 793)
// unless fit-width is larger. Zoom 2 takes at least 1:1, or fit-width when that is larger. Any
// other zoom is fit-page.
Ratio ScaleForZoom(int zoom, Ratio fitPage, Ratio fitWidth)
{
    switch (zoom) {
        case 1: {
            const Ratio middle{(fitPage.num + fitPage.den) / 2, fitPage.den};
            return Larger(fitWidth, middle) ? fitWidth : middle;
        }
        case 2:
            return Larger(fitWidth, {1, 1}) ? fitWidth : Ratio{1, 1};
        default:
            return fitPage;
    }
}

ui::Bounds PageRectangle(ui::PrintSize page, Ratio scale, int zoom, ui::PrintSize display, int index, int halfWidth)
{
    const int den = scale.den == 0 ? 1 : scale.den;
    const int w = static_cast<int>(static_cast<long long>(page.cx) * scale.num / den);
    const int h = static_cast<int>(static_cast<long long>(page.cy) * scale.num / den);
    // A zero denominator, as in a cleared scale, counts as 1. The rectangle starts 8 pixels in and
    // is 3 pixels wider and taller than the scaled page.
    ui::Bounds r{8, 8, 8 + w + 3, 8 + h + 3};
    if (zoom == 0) {
        // Example: a 793x1122 page at 380/793 gives w 380, h 537 and r {8,8,391,548}. In a 380x584
        // display, dx = (380-383)/2-1 = -2 and dy = (584-540)/2-1 = 21, so r becomes
        // {6,29,389,569}. The second page also moves right by halfWidth.
        const int dx = (display.cx - (r.right - r.left)) / 2 - 1 + (index == 1 ? halfWidth : 0);
        const int dy = (display.cy - (r.bottom - r.top)) / 2 - 1;
        r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    }
    return r;
}

}  // namespace printing

using namespace printing;

CDruckPreview::CDruckPreview(printing::PreviewView& view, std::unique_ptr<CPrintInfo> info, ui::PageMetrics printer)
    : view_(view), info_(std::move(info)), printer_(printer)
{
    info_->bPreview_ = true;
    maxPages_ = 2;
    // The shown and the remembered page count both start from the job's preview page count, held
    // to 1 or 2. The current page is held inside the job's range.
    pagesShown_ = rememberedPages_ = std::clamp(static_cast<int>(info_->nNumPreviewPages_), 1, 2);
    currentPage_ = std::max(info_->GetMinPage(), std::min(info_->nCurPage_, info_->GetMaxPage()));
    ui::PreviewWindow::Input input;
    // While the window's input is handled the window stays (a print started
    // from a key pumps messages, among them the end of this preview).
    input.keyDown = [this](int vk) {
        const InputScope scope(inInput_);
        OnKeyDown(vk);
    };
    input.character = [this](char ch) {
        const InputScope scope(inInput_);
        OnChar(ch);
    };
    input.click = [this](int x, int y) {
        const InputScope scope(inInput_);
        OnClick(x, y);
    };
    input.resized = [this](int w, int h) {
        const InputScope scope(inInput_);
        OnSize(w, h);
    };
    window_ = std::make_unique<ui::PreviewWindow>(std::move(input));
    // The preview's own device, made from the printer's metrics, serves the begin, end and prepare
    // steps; each page picture gets its own device in PictureOf.
    previewDc_ = ui::OpenPictureDevice(printer_, endPicture_);
}

bool CDruckPreview::BeginPreview()
{
    // The job's document is built on the preview's device as printing builds
    // it on the printer's (its page count known from then on).
    view_.OnBeginPrinting(*previewDc_, *info_);
    // When the begin step stops the job, its end step runs at once and false makes
    // OpenPrintPreview yield null.
    if (!info_->bContinuePrinting_) {
        view_.OnEndPrinting(*previewDc_, *info_);
        return false;
    }
    // Clamped again because the begin step may have set the job's page range.
    currentPage_ = std::max(info_->GetMinPage(), std::min(currentPage_, info_->GetMaxPage()));
    return true;
}

CDruckPreview::~CDruckPreview() = default;

bool CDruckPreview::VScrollShown() const { return zoom_ == 0 && info_->GetMaxPage() < 0x8000; }

std::shared_ptr<ui::PagePicture> CDruckPreview::PictureOf(unsigned page)
{
    // A cached page returns without drawing, so each page is drawn at most once. A page that
    // yields no picture is not cached and is asked for again on the next paint.
    const auto found = cache_.find(page);
    if (found != cache_.end())
        return found->second;
    // A page the job does not continue to is not drawn (asked on the
    // preview's own device first, so that no picture is made for it).
    info_->nCurPage_ = page;
    view_.OnPrepareDC(*previewDc_, info_.get());
    if (!info_->bContinuePrinting_)
        return nullptr;
    std::shared_ptr<ui::PagePicture> picture;
    auto device = ui::OpenPictureDevice(printer_, picture);
    device->StartDoc("");
    device->StartPage();
    view_.OnPrepareDC(*device, info_.get());
    if (!info_->bContinuePrinting_) {
        // A page refused on the picture device is aborted rather than ended, and it is neither
        // cached nor counted.
        device->AbortDoc();
        return nullptr;
    }
    // The drawing rectangle is the picture device's logical page, set before OnPrint draws into
    // it.
    info_->rectDraw_ = device->LogicalPage();
    view_.OnPrint(*device, *info_);
    device->EndDoc();
    ++pagesDrawn_;
    cache_[page] = picture;
    return picture;
}

void CDruckPreview::PositionPage(int index)
{
    const int sbw = ui::PreviewWindow::ScrollBarWidth();
    // A maximum of 0xFFFF, or one equal to the minimum, counts as a single page.
    const bool several = info_->GetMaxPage() != 0xFFFF && info_->GetMaxPage() != info_->GetMinPage();
    const DisplayLayout l = PreviewDisplay(client_, zoom_, several, pagesShown_, sbw);
    halfWidth_ = l.halfWidth;
    PageInfo& p = pages_[index];
    // The chain runs from the sheet at a fixed 96 screen dpi, through the fit-page and fit-width
    // ratios, to the zoom's scale and the page's rectangle.
    p.unscaled = PageOnScreen({printer_.pageWidth, printer_.pageHeight}, printer_.dpiX, printer_.dpiY, 96);
    p.fitPage = CalcScaleRatio(l.display, p.unscaled);
    p.fitWidth = CalcPageDisplaySize(l.display, p.unscaled, sbw);
    p.scale = ScaleForZoom(zoom_, p.fitPage, p.fitWidth);
    p.rect = PageRectangle(p.unscaled, p.scale, zoom_, l.display, index, halfWidth_);
}

void CDruckPreview::ShowPageNumber(unsigned page, int shown)
{
    const std::string desc = info_->strPageDesc_.empty() ? kPageDescription : info_->strPageDesc_;
    size_t start = 0;
    for (int i = 1; i < shown && start != std::string::npos; ++i) {
        start = desc.find('\n', start);
        if (start != std::string::npos)
            ++start;
    }
    if (start == std::string::npos)
        return;
    const std::string line = desc.substr(start, desc.find('\n', start) - start);
    char buf[128];
    // The text is cut to 127 characters; the same text goes to the window and to the view.
    std::snprintf(buf, sizeof buf, line.c_str(), page, page + static_cast<unsigned>(shown) - 1);
    status_ = buf;
    window_->SetStatus(status_);
    view_.SetPreviewStatus(status_);
}

ui::PrintSize CDruckPreview::ScrollLimit() const
{
    if (zoom_ == 0)
        return {0, 0};
    // The scroll sizes: the page's rectangle and 16 more each way.
    const ui::Bounds& r = pages_[0].rect;
    // Example: a zoomed rectangle 1200 wide in an 800-wide client scrolls up to 1200+16-800 = 416;
    // a page that fits gives 0.
    return {std::max(0, r.right - r.left + 16 - client_.cx), std::max(0, r.bottom - r.top + 16 - client_.cy)};
}

void CDruckPreview::ScrollTo(int x, int y)
{
    const ui::PrintSize limit = ScrollLimit();
    // Targets are held to 0..limit, so scroll codes may overshoot; the paint follows at once.
    scrollX_ = std::clamp(x, 0, limit.cx);
    scrollY_ = std::clamp(y, 0, limit.cy);
    Paint();
}

void CDruckPreview::Changed()
{
    // The magnify state is off only at zoom 2, and the view refreshes its tools so they match
    // CommandEnabled.
    window_->SetMagnify(zoom_ != 2);
    view_.RefreshPreviewTools();
}

void CDruckPreview::Paint()
{
    bool steppedBack = false;
    for (;;) {
        std::vector<ui::PreviewWindow::Placed> placed;
        int shown = 0;
        for (int i = 0; i < pagesShown_; ++i) {
            const unsigned page = currentPage_ + static_cast<unsigned>(i);
            // A zero denominator marks a stale layout (cleared by SetCurrentPage, OnSize or the
            // step back below), so the slot is laid out again before use.
            if (pages_[i].scale.den == 0)
                PositionPage(i);
            // Pages stop at the job's last page or at the first one without a picture, so the
            // second slot can stay empty.
            if (page > info_->GetMaxPage())
                break;
            const std::shared_ptr<ui::PagePicture> picture = PictureOf(page);
            if (!picture)
                break;
            ui::Bounds at = pages_[i].rect;
            // Zoomed in, the page moves by the scroll offset; zoomed out, the layout is used as it
            // is.
            if (zoom_ != 0)
                at = {at.left - scrollX_, at.top - scrollY_, at.right - scrollX_, at.bottom - scrollY_};
            placed.push_back({at, picture, printer_});
            ++shown;
        }
        if (shown == 0 && currentPage_ > info_->GetMinPage()) {
            // Not even the first page could be shown: one page back, as often
            // as it takes (a job of unknown length shows its first page only).
            currentPage_ = std::min(currentPage_ - 1, info_->GetMaxPage());
            for (PageInfo& p : pages_)
                p.scale = {};
            steppedBack = true;
            continue;
        }
        if (shown > 0)
            ShowPageNumber(currentPage_, shown);
        window_->SetPages(std::move(placed));
        break;
    }
    if (steppedBack)
        Changed();
}

void CDruckPreview::SetCurrentPage(unsigned page, bool reset)
{
    // The page is held to the job's range, so Next or a thumb past the end lands on the last page.
    // Reset clears every slot's scale so Paint lays the pages out again.
    currentPage_ = std::clamp(page, info_->GetMinPage(), info_->GetMaxPage());
    if (reset)
        for (PageInfo& p : pages_)
            p.scale = {};
    Paint();
    Changed();
}

void CDruckPreview::SetZoomState(int zoom, int pageHit, int x, int y)
{
    // Asking for the current zoom does nothing; a zoom above 0 zooms in, and 0 or below goes back
    // out.
    if (zoom == zoom_)
        return;
    if (zoom > 0) {
        pageHit = std::clamp(pageHit, 0, 1);
        // The clicked point as a share of the page hit (window pixels of the
        // view as it is shown now).
        ui::Bounds before = pages_[pageHit].rect;
        if (zoom_ != 0)
            before = {before.left - scrollX_, before.top - scrollY_, before.right - scrollX_, before.bottom - scrollY_};
        // A zero-size rectangle puts the point in the middle. Example: x 200 on a rectangle from 6
        // to 389 gives fx = 194/383, about 0.51.
        const double fx = before.right > before.left
                              ? std::clamp(double(x - before.left) / (before.right - before.left), 0.0, 1.0)
                              : 0.5;
        const double fy = before.bottom > before.top
                              ? std::clamp(double(y - before.top) / (before.bottom - before.top), 0.0, 1.0)
                              : 0.5;
        // Zooming in on the second of two pages moves its slot to slot 0 and advances the current
        // page by one.
        if (zoom_ == 0 && pageHit > 0) {
            pages_[0] = pages_[pageHit];
            currentPage_ += static_cast<unsigned>(pageHit);
        }
        pagesShown_ = 1;
        zoom_ = zoom;
        PositionPage(0);
        // The point clicked comes to the middle of the window.
        const ui::Bounds& r = pages_[0].rect;
        const int px = r.left + static_cast<int>(fx * (r.right - r.left));
        const int py = r.top + static_cast<int>(fy * (r.bottom - r.top));
        scrollX_ = scrollY_ = 0;
        ScrollTo(px - client_.cx / 2, py - client_.cy / 2);
        Changed();
        return;
    }
    // Zooming out restores the page count chosen with One or Two, drops the scroll and lays the
    // pages out anew.
    zoom_ = 0;
    scrollX_ = scrollY_ = 0;
    pagesShown_ = rememberedPages_;
    SetCurrentPage(currentPage_, true);
}

bool CDruckPreview::CommandEnabled(int id) const
{
    switch (id) {
        case ID_PREVIEW_ONE:
            // One and Two are offered only when zoomed out, and each only while the other count is
            // shown.
            return zoom_ == 0 && maxPages_ != 1 && pagesShown_ == 2;
        case ID_PREVIEW_TWO:
            return zoom_ == 0 && maxPages_ != 1 && pagesShown_ == 1;
        case ID_PREVIEW_NEXT:
            // Next needs a page beyond the last one shown: current 3 with two pages and a maximum
            // of 4 gives 3+2-1 = 4, which is not below 4, so Next is off.
            return pagesShown_ != 0 && currentPage_ + static_cast<unsigned>(pagesShown_) - 1 < info_->GetMaxPage();
        case ID_PREVIEW_PREV:
            return info_->GetMinPage() < currentPage_;
        case ID_PREVIEW_ZOOMIN:
            return zoom_ != 2;
        case ID_PREVIEW_ZOOMOUT:
            return zoom_ != 0;
        default:
            return true;
    }
}

void CDruckPreview::Close()
{
    // Closing twice does nothing. The current page goes back into the print information before the
    // view's end step receives it.
    if (closed_)
        return;
    closed_ = true;
    info_->nCurPage_ = currentPage_;
    window_->Hide();
    if (ui::FrameWindow* frame = view_.Frame())
        frame->RemoveToolBar();
    view_.OnEndPrintPreview(*previewDc_, *info_, *this);
}

void CDruckPreview::OnCommand(int id)
{
    // Every command, including those from keys and characters, passes the enabled check first, so
    // a disabled one does nothing.
    if (!CommandEnabled(id))
        return;
    switch (id) {
        case ID_PREVIEW_CLOSE:
            Close();
            break;
        case ID_PREVIEW_ONE:
        case ID_PREVIEW_TWO:
            pagesShown_ = rememberedPages_ = id == ID_PREVIEW_ONE ? 1 : 2;
            SetCurrentPage(currentPage_, true);
            break;
        case ID_PREVIEW_NEXT:
            SetCurrentPage(currentPage_ + 1, true);
            break;
        case ID_PREVIEW_PREV:
            SetCurrentPage(currentPage_ - 1, true);
            break;
        case ID_PREVIEW_PRINT: {
            // The last page is read before Close hands the print information to the view's end
            // step.
            const unsigned lastPage = info_->GetMaxPage();
            Close();
            printAsked_ = true;
            view_.PrintFromPreview(lastPage);
            break;
        }
        case ID_PREVIEW_ZOOMIN:
            SetZoomState(zoom_ + 1, 0, client_.cx / 2, client_.cy / 2);
            break;
        case ID_PREVIEW_ZOOMOUT:
            SetZoomState(zoom_ - 1, 0, client_.cx / 2, client_.cy / 2);
            break;
        default:
            break;
    }
}

namespace {

// A scroll bar's move by its code: line, page, thumb, either end; none for a
// code that does not move.
std::optional<int> ScrollTarget(int code, int pos, int now, int line, int page, int limit)
{
    // Targets are not clamped here; ScrollTo holds them to 0..limit, so a line up at 0 stays at 0.
    switch (code) {
        case SB_LINEUP:
            return now - line;
        case SB_LINEDOWN:
            return now + line;
        case SB_PAGEUP:
            return now - page;
        case SB_PAGEDOWN:
            return now + page;
        case SB_THUMBTRACK:
            return pos;
        case SB_TOP:
            return 0;
        case SB_BOTTOM:
            return limit;
        default:
            return std::nullopt;
    }
}

}  // namespace

void CDruckPreview::OnHScroll(int code, int pos)
{
    if (zoom_ == 0 || closed_)
        return;  // zoomed out the page fits: nothing to scroll sideways
    // A line is a tenth of the client width, at least 1 pixel; a page is the full width.
    if (const auto to = ScrollTarget(code, pos, scrollX_, std::max(1, client_.cx / 10), client_.cx, ScrollLimit().cx))
        ScrollTo(*to, scrollY_);
}

void CDruckPreview::OnVScroll(int code, int pos)
{
    if (closed_)
        return;
    if (zoom_ != 0) {
        // Zoomed: the page scrolls, a tenth of the window per line, the window
        // per page.
        if (const auto to =
                ScrollTarget(code, pos, scrollY_, std::max(1, client_.cy / 10), client_.cy, ScrollLimit().cy))
            ScrollTo(scrollX_, *to);
        return;
    }
    const unsigned minPage = info_->GetMinPage(), maxPage = info_->GetMaxPage();
    // Zoomed out, the bar moves through pages, and a page step is a tenth of the range, rounded
    // up: pages 1 to 25 give (24+9)/10 = 3.
    const int pageStep = static_cast<int>((maxPage - minPage + 9) / 10);
    const int cur = static_cast<int>(currentPage_);
    switch (code) {
        case SB_LINEUP:
            // Backward steps stop at 0 before the unsigned conversion so they do not wrap;
            // SetCurrentPage then raises them to the minimum page.
            SetCurrentPage(static_cast<unsigned>(std::max(cur - 1, 0)), true);
            break;
        case SB_LINEDOWN:
            SetCurrentPage(currentPage_ + 1, true);
            break;
        case SB_PAGEUP:
            SetCurrentPage(static_cast<unsigned>(std::max(cur - pageStep, 0)), true);
            break;
        case SB_PAGEDOWN:
            SetCurrentPage(currentPage_ + static_cast<unsigned>(pageStep), true);
            break;
        case SB_THUMBTRACK:
            SetCurrentPage(static_cast<unsigned>(std::max(pos, 0)), true);
            break;
        case SB_TOP:
            SetCurrentPage(minPage, true);
            break;
        case SB_BOTTOM:
            SetCurrentPage(maxPage, true);
            break;
        default:
            break;
    }
}

void CDruckPreview::OnKeyDown(int vk)
{
    switch (vk) {
        case ui::VK_RETURN:
            // Return cycles the zoom 0, 1, 2, 0 around the window's middle.
            SetZoomState((zoom_ + 1) % 3, 0, client_.cx / 2, client_.cy / 2);
            break;
        case ui::VK_ESCAPE:
            OnCommand(ID_PREVIEW_CLOSE);
            break;
        case ui::VK_PRIOR:
            OnVScroll(SB_PAGEUP, 0);
            break;
        case ui::VK_NEXT:
            OnVScroll(SB_PAGEDOWN, 0);
            break;
        case ui::VK_UP:
            OnVScroll(SB_LINEUP, 0);
            break;
        case ui::VK_DOWN:
            OnVScroll(SB_LINEDOWN, 0);
            break;
        case ui::VK_HOME:
            // Home, End, Left and Right use the horizontal codes, which share their values with
            // top, bottom, line up and line down.
            OnHScroll(SB_LEFT, 0);
            break;
        case ui::VK_END:
            OnHScroll(SB_RIGHT, 0);
            break;
        case ui::VK_LEFT:
            OnHScroll(SB_LINELEFT, 0);
            break;
        case ui::VK_RIGHT:
            OnHScroll(SB_LINERIGHT, 0);
            break;
        case ui::VK_DELETE:
            minimiseAsked_ = true;
            if (ui::FrameWindow* frame = view_.Frame())
                frame->Minimise();
            break;
        case 'M':
            // The frame's own key: maximise or restore it.
            if (ui::FrameWindow* frame = view_.Frame())
                frame->IsMaximised() ? frame->Restore() : frame->Maximise();
            break;
        case '1':
        case 'E':
            OnCommand(ID_PREVIEW_ONE);
            break;
        case '2':
        case 'Z':
            OnCommand(ID_PREVIEW_TWO);
            break;
        case 'D':
            OnCommand(ID_PREVIEW_PRINT);
            break;
        case 'G':
            OnCommand(ID_PREVIEW_ZOOMIN);
            break;
        case 'K':
            OnCommand(ID_PREVIEW_ZOOMOUT);
            break;
        case ui::VK_F3:
            OnCommand(ID_PREVIEW_PREV);
            break;
        case ui::VK_F4:
            OnCommand(ID_PREVIEW_NEXT);
            break;
        default:
            break;
    }
}

void CDruckPreview::OnChar(char ch)
{
    switch (ch) {
        case '+':
            OnCommand(ID_PREVIEW_ZOOMIN);
            break;
        case '-':
            OnCommand(ID_PREVIEW_ZOOMOUT);
            break;
        case '<':
            OnCommand(ID_PREVIEW_PREV);
            break;
        case '>':
            OnCommand(ID_PREVIEW_NEXT);
            break;
        default:
            break;
    }
}

void CDruckPreview::OnClick(int x, int y)
{
    // The first slot whose rectangle holds the point (right and bottom edges excluded) cycles the
    // zoom around that point; clicks beside the pages are ignored.
    for (int i = 0; i < pagesShown_; ++i) {
        const ui::Bounds& r = pages_[i].rect;
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            SetZoomState((zoom_ + 1) % 3, i, x, y);
            return;
        }
    }
}

void CDruckPreview::OnSize(int width, int height)
{
    client_ = {width, height};
    // At zoom 2 the scales are kept; at the other zooms every slot is laid out afresh for the new
    // size.
    if (zoom_ != 2)
        for (PageInfo& p : pages_)
            p.scale = {};
    // Zoomed in, the layout is redone and the scroll position is clamped to the new limit, which
    // also paints.
    if (zoom_ != 0) {
        for (int i = 0; i < pagesShown_; ++i)
            if (pages_[i].scale.den == 0)
                PositionPage(i);
        ScrollTo(scrollX_, scrollY_);
        return;
    }
    Paint();
}

std::unique_ptr<CDruckPreview> OpenPrintPreview(printing::PreviewView& druck)
{
    auto info = std::make_unique<CPrintInfo>();
    // No preview is made without a successful prepare step and a printer device in the dialog.
    if (!druck.OnPreparePrinting(*info) || !info->pPD_->pd_.device)
        return nullptr;
    // Only the printer's metrics are kept; the device is released, so the preview draws on picture
    // devices alone.
    const ui::PageMetrics metrics = info->pPD_->pd_.device->Metrics();
    info->pPD_->pd_.device.reset();
    auto preview = std::make_unique<CDruckPreview>(druck, std::move(info), metrics);
    if (!preview->BeginPreview())
        return nullptr;
    return preview;
}
