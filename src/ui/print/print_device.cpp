// The print device's state, mapping, text layout and job protocol, over any
// surface; and the recording surface.
#include "ui/print/print_device.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ui {

namespace {

// a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c)
{
    // A zero divisor gives 0 instead of dividing.
    if (c == 0)
        return 0;
    const long long p = static_cast<long long>(a) * b;
    // Rounds by adding half the divisor to the magnitude before dividing. For a=7, b=1, c=2: p=7
    // and q=(14+2)/4=4, so 3.5 becomes 4, and -7 gives -4.
    const long long q = (std::llabs(p) * 2 + std::llabs(c)) / (2 * std::llabs(static_cast<long long>(c)));
    // The result is negative when exactly one of the product and the divisor is negative.
    return static_cast<int>(((p < 0) != (c < 0)) ? -q : q);
}

// Orders the edges so that left<=right and top<=bottom. This is needed because the y-up mapping
// sends a logical top to a larger device y than its bottom.
Bounds Normalized(const Bounds& r)
{
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right), std::max(r.top, r.bottom)};
}

// An absent clip means unclipped, so the result is just b.
std::optional<Bounds> Intersect(const std::optional<Bounds>& a, const Bounds& b)
{
    if (!a)
        return b;
    Bounds r{std::max(a->left, b.left), std::max(a->top, b.top), std::min(a->right, b.right),
             std::min(a->bottom, b.bottom)};
    // Disjoint rectangles collapse to an empty rectangle instead of keeping inverted edges.
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

}  // namespace

// Paper and margins are in 0.1 mm, and 254 tenths make an inch, so a length L becomes L*dpi/254
// pixels. For A4 width 2100 at 300 dpi: 2100*300/254 = 2480.3, which gives 2480.
PageMetrics MetricsForSetup(const PageSetup& s)
{
    const int dpi = s.dpi > 0 ? s.dpi : 300;
    int w = s.paperWidth, h = s.paperHeight;
    int ml = s.marginLeft, mt = s.marginTop, mr = s.marginRight, mb = s.marginBottom;
    // Landscape swaps the sheet's sides but uses the margins as given.
    if (s.landscape)
        std::swap(w, h);
    PageMetrics m;
    m.dpiX = m.dpiY = dpi;
    m.pageWidth = MulDiv(w, dpi, 254);
    m.pageHeight = MulDiv(h, dpi, 254);
    m.offsetX = MulDiv(ml, dpi, 254);
    m.offsetY = MulDiv(mt, dpi, 254);
    // The printable area stays at least one pixel each way even when the margins exceed the sheet.
    m.printableWidth = std::max(1, m.pageWidth - m.offsetX - MulDiv(mr, dpi, 254));
    m.printableHeight = std::max(1, m.pageHeight - m.offsetY - MulDiv(mb, dpi, 254));
    return m;
}

// The drawing state of one page. StartPage resets it to these defaults, and SaveDC and RestoreDC
// copy it whole.
struct PrintDevice::State {
    PrintMapping mapping = PrintMapping::Pixels;
    // The viewport origin in device pixels, added after the mapping has scaled logical units.
    int vpX = 0, vpY = 0;
    ui::Font font;
    COLORREF penColor = RGB(0, 0, 0);
    // Width 0 means a one-pixel pen whatever the mapping (see DevicePen).
    int penWidth = 0;
    PenStyle penStyle = PenStyle::Solid;
    COLORREF brushColor = RGB(255, 255, 255);
    bool brushNull = false;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    bool bkTransparent = false;
    unsigned align = kAlignLeft | kAlignTop;
    std::optional<Bounds> clip;  // device pixels
    // The current position for LineTo, kept in logical units and mapped only when a line is drawn.
    int curX = 0, curY = 0;
};

PrintDevice::PrintDevice(std::unique_ptr<ui::Surface> surface)
    : surface_(std::move(surface)), state_(std::make_unique<State>())
{
}

PrintDevice::~PrintDevice()
{
    // Destroying the device during a job aborts it, so the surface drops its partial output.
    if (inDoc_)
        AbortDoc();
}

// ------------------------------------------------------------------ job

bool PrintDevice::StartDoc(std::string_view name)
{
    // A second StartDoc while a job is open fails without touching the surface.
    if (inDoc_ || !surface_->BeginDocument(name))
        return false;
    inDoc_ = true;
    inPage_ = false;
    pagesEnded_ = 0;
    return true;
}

bool PrintDevice::StartPage()
{
    if (!inDoc_)
        return false;
    // Starting a page while one is open ends that page first; if ending it fails, the new page is
    // not begun.
    if (inPage_ && !EndPage())
        return false;
    if (!surface_->BeginPage())
        return false;
    inPage_ = true;
    // Each page starts with default state and an empty save stack, so fonts, pens and clips set on
    // an earlier page do not carry over.
    ResetState();
    return true;
}

bool PrintDevice::EndPage()
{
    if (!inPage_)
        return false;
    // The page counts as closed even when the surface fails to end it, so a repeated EndPage
    // returns false instead of ending the page twice.
    inPage_ = false;
    if (!surface_->EndPage())
        return false;
    // Only pages the surface ended successfully are counted.
    ++pagesEnded_;
    return true;
}

bool PrintDevice::EndDoc()
{
    if (!inDoc_)
        return false;
    // A page the surface cannot finish aborts the whole job, so EndDocument is never reached after
    // a failed page end.
    if (inPage_ && !EndPage()) {
        AbortDoc();
        return false;
    }
    // inDoc_ is cleared before EndDocument runs. A failing EndDocument therefore still leaves the
    // device outside the job, and the destructor does not abort it.
    inDoc_ = false;
    return surface_->EndDocument();
}

void PrintDevice::AbortDoc()
{
    // Does nothing outside a job, so the destructor and EndDoc can both reach it safely after the
    // job has closed.
    if (!inDoc_)
        return;
    inDoc_ = false;
    inPage_ = false;
    surface_->AbortDocument();
}

void PrintDevice::ResetState()
{
    *state_ = State{};
    // Save levels from SaveDC are discarded together with the state.
    saved_.clear();
}

// ------------------------------------------------------------------ mapping

void PrintDevice::SetMapping(PrintMapping mapping) { state_->mapping = mapping; }
PrintMapping PrintDevice::Mapping() const { return state_->mapping; }
void PrintDevice::SetViewportOrg(int x, int y)
{
    state_->vpX = x;
    state_->vpY = y;
}

// Logical units become 0.1 mm with y growing upward. With vpY at printableHeight, logical y 0 is
// the printable area's bottom row.
void PrintDevice::SetTenthMillimetreYUp()
{
    state_->mapping = PrintMapping::TenthMillimetre;
    state_->vpX = 0;
    state_->vpY = Metrics().printableHeight;
}

int PrintDevice::ToDeviceLengthX(int length) const
{
    // In TenthMillimetre mapping, lengths scale by dpi/254. For example, 100 (10 mm) at 300 dpi is
    // 100*300/254 = 118.1, which gives 118 pixels.
    return state_->mapping == PrintMapping::Pixels ? length : MulDiv(length, Metrics().dpiX, 254);
}
int PrintDevice::ToDeviceLengthY(int length) const
{
    return state_->mapping == PrintMapping::Pixels ? length : MulDiv(length, Metrics().dpiY, 254);
}
int PrintDevice::ToLogicalLengthX(int d) const
{
    // The inverse rounds again, so a round trip can drift by a unit: 118 px gives 118*254/300 =
    // 99.9, which gives 100.
    return state_->mapping == PrintMapping::Pixels ? d : MulDiv(d, 254, Metrics().dpiX);
}
int PrintDevice::ToLogicalLengthY(int d) const
{
    return state_->mapping == PrintMapping::Pixels ? d : MulDiv(d, 254, Metrics().dpiY);
}
int PrintDevice::ToDeviceX(int x) const { return state_->vpX + ToDeviceLengthX(x); }
int PrintDevice::ToDeviceY(int y) const
{
    // In TenthMillimetre mapping, y is subtracted from the viewport origin, which flips the axis;
    // Pixels mapping only shifts it.
    return state_->mapping == PrintMapping::Pixels ? state_->vpY + y : state_->vpY - ToDeviceLengthY(y);
}
int PrintDevice::ToLogicalX(int dx) const { return ToLogicalLengthX(dx - state_->vpX); }
int PrintDevice::ToLogicalY(int dy) const
{
    return state_->mapping == PrintMapping::Pixels ? dy - state_->vpY : ToLogicalLengthY(state_->vpY - dy);
}

Bounds PrintDevice::ToDeviceRect(const Bounds& r) const
{
    // Corners are mapped one by one and then ordered, because the flipped y axis puts a logical
    // top below the logical bottom.
    return Normalized({ToDeviceX(r.left), ToDeviceY(r.top), ToDeviceX(r.right), ToDeviceY(r.bottom)});
}

Bounds PrintDevice::LogicalPage() const
{
    const PageMetrics m = Metrics();
    // In the y-up mapping the top exceeds the bottom. At 300 dpi with printableHeight 3300, top =
    // ToLogicalY(0) = 3300*254/300 = 2794 and bottom = 0.
    return {ToLogicalX(0), ToLogicalY(0), ToLogicalX(m.printableWidth), ToLogicalY(m.printableHeight)};
}

// ------------------------------------------------------------------ state

void PrintDevice::SelectFont(const ui::Font& font) { state_->font = font; }
const ui::Font& PrintDevice::Font() const { return state_->font; }
void PrintDevice::SetPen(COLORREF color, int width, PenStyle style)
{
    state_->penColor = color;
    // Negative widths clamp to 0, which is the one-pixel pen.
    state_->penWidth = std::max(0, width);
    state_->penStyle = style;
}
// Colour and width are kept; only a later SetPen brings back a visible style.
void PrintDevice::SetNullPen() { state_->penStyle = PenStyle::Null; }
void PrintDevice::SetBrush(COLORREF color)
{
    state_->brushColor = color;
    state_->brushNull = false;
}
void PrintDevice::SetNullBrush() { state_->brushNull = true; }
void PrintDevice::SetTextColor(COLORREF color) { state_->textColor = color; }
void PrintDevice::SetBkColor(COLORREF color) { state_->bkColor = color; }
void PrintDevice::SetBkTransparent(bool transparent) { state_->bkTransparent = transparent; }
void PrintDevice::SetTextAlign(unsigned align) { state_->align = align; }
unsigned PrintDevice::TextAlign() const { return state_->align; }

// The rectangle is mapped to device pixels now, so a later change of mapping or origin does not
// move the clip; successive calls only narrow it.
void PrintDevice::IntersectClipRect(const Bounds& r) { state_->clip = Intersect(state_->clip, ToDeviceRect(r)); }
void PrintDevice::ResetClip() { state_->clip.reset(); }

int PrintDevice::SaveDC()
{
    // Pushes a full copy of the state. The returned level is the stack depth after the push, 1 for
    // the first save.
    saved_.push_back(*state_);
    return static_cast<int>(saved_.size());
}

bool PrintDevice::RestoreDC(int level)
{
    const int n = static_cast<int>(saved_.size());
    // Negative levels count back from the top: -1 becomes n, the most recent save.
    if (level < 0)
        level = n + 1 + level;
    if (level < 1 || level > n)
        return false;
    *state_ = saved_[static_cast<size_t>(level - 1)];
    // The restored level and every level above it are removed, so the same level cannot be
    // restored twice.
    saved_.resize(static_cast<size_t>(level - 1));
    return true;
}

ui::Font PrintDevice::DeviceFont() const
{
    const ui::Font& f = state_->font;
    ui::Font s;
    // Height 0 picks a default of 35 tenths of a millimetre whatever the mapping: 35*300/254 =
    // 41.3, which gives -41 at 300 dpi. A given height keeps its sign and is at least one pixel
    // after scaling.
    if (f.height == 0)
        s.height = -MulDiv(35, Metrics().dpiY, 254);
    else
        s.height = f.height < 0 ? -std::max(1, ToDeviceLengthY(-f.height)) : std::max(1, ToDeviceLengthY(f.height));
    s.width = f.width > 0 ? ToDeviceLengthX(f.width) : 0;
    // Escapement is an angle, not a length, so it is copied unmapped; ExtTextOut reads it in
    // tenths of a degree.
    s.escapement = f.escapement;
    s.weight = f.weight == 0 ? 400 : f.weight;
    s.italic = f.italic;
    s.underline = f.underline;
    s.strikeOut = f.strikeOut;
    s.face = f.face;
    return s;
}

SurfacePen PrintDevice::DevicePen() const
{
    SurfacePen p;
    p.color = state_->penColor;
    // Width 0 is one device pixel; other widths are mapped as x lengths and kept at least one
    // pixel.
    p.width = state_->penWidth == 0 ? 1 : std::max(1, ToDeviceLengthX(state_->penWidth));
    p.style = state_->penStyle;
    return p;
}

// ------------------------------------------------------------------ text

TextMetrics PrintDevice::GetTextMetrics()
{
    // The surface measures in device pixels, and each field is mapped back so that callers see
    // logical units.
    TextMetrics m = surface_->MeasureFont(DeviceFont());
    TextMetrics l;
    l.height = ToLogicalLengthY(m.height);
    l.ascent = ToLogicalLengthY(m.ascent);
    l.descent = ToLogicalLengthY(m.descent);
    l.internalLeading = ToLogicalLengthY(m.internalLeading);
    l.externalLeading = ToLogicalLengthY(m.externalLeading);
    l.averageCharWidth = ToLogicalLengthX(m.averageCharWidth);
    l.maxCharWidth = ToLogicalLengthX(m.maxCharWidth);
    return l;
}

PrintSize PrintDevice::GetTextExtent(std::string_view text)
{
    const ui::Font f = DeviceFont();
    // The height is the font's full cell, not the text's, so an empty string still reports the
    // line height.
    return {ToLogicalLengthX(surface_->TextWidth(f, text)), ToLogicalLengthY(surface_->MeasureFont(f).height)};
}

int PrintDevice::GetTextInkWidth(std::string_view text)
{
    return ToLogicalLengthX(surface_->InkWidth(DeviceFont(), text));
}

void PrintDevice::DrawLine(int x, int y, std::string_view text, const std::optional<Bounds>& clip, bool opaque,
                           const std::optional<Bounds>& opaqueRect)
{
    if (!inPage_)
        return;
    SurfaceText t;
    t.x = x;
    t.y = y;
    t.text = std::string(text);
    t.font = DeviceFont();
    t.color = state_->textColor;
    t.background = state_->bkColor;
    // An explicit opaque rectangle takes precedence. Otherwise an opaque background is sized from
    // the text's measured width and cell height.
    if (opaqueRect)
        t.opaque = opaqueRect;
    else if (opaque && !text.empty()) {
        // The escapement is brought into 0..3599 first, so -900 acts as 2700. Angles that are not
        // quarter turns fall back to the unturned cell.
        const int w = surface_->TextWidth(t.font, text);
        const int h = surface_->MeasureFont(t.font).height;
        // The text's cell from its top-left corner: along the line and down
        // across it, turned with the text by quarter turns.
        switch (((t.font.escapement % 3600) + 3600) % 3600) {
            case 900:
                // The text runs upward from (x,y). With width 50 and height 20 at (100,200), the
                // box is 100,150 to 120,200.
                t.opaque = Bounds{x, y - w, x + h, y};
                break;
            case 1800:
                t.opaque = Bounds{x - w, y - h, x, y};
                break;
            case 2700:
                t.opaque = Bounds{x - h, y, x, y + w};
                break;
            default:
                t.opaque = Bounds{x, y, x + w, y + h};
                break;
        }
    }
    t.clip = clip;
    // The state's page clip and this call's own clip are passed separately, and the surface
    // combines them.
    surface_->DrawText(t, state_->clip);
}

// Plain output: no options and no rectangle, so only the alignment and background mode apply.
void PrintDevice::TextOut(int x, int y, std::string_view text) { ExtTextOut(x, y, 0, nullptr, text); }

void PrintDevice::ExtTextOut(int x, int y, unsigned options, const Bounds* rect, std::string_view text)
{
    if (!inPage_)
        return;
    const ui::Font f = DeviceFont();
    const TextMetrics m = surface_->MeasureFont(f);
    int dx = ToDeviceX(x), dy = ToDeviceY(y);
    // How far the text's top left corner lies before the reference point,
    // along the line (the width only where the alignment needs it) and across.
    int along = 0, across = 0;
    // Mask 6 selects the horizontal alignment and mask 24 the vertical one; values matching
    // neither case leave a zero offset.
    const unsigned horizontal = state_->align & 6u;
    if (horizontal == kAlignCenter)
        along = surface_->TextWidth(f, text) / 2;
    else if (horizontal == kAlignRight)
        along = surface_->TextWidth(f, text);
    const unsigned vertical = state_->align & 24u;
    if (vertical == kAlignBaseline)
        across = m.ascent;
    else if (vertical == kAlignBottom)
        across = m.height;
    // Only multiples of 3600 take the unturned path, including negative ones.
    if (f.escapement % 3600 == 0) {
        dx -= along;
        dy -= across;
    } else {
        // Turned text: the line runs at the escapement, counter-clockwise
        // with y down, and the offsets turn with it.
        const double a = f.escapement * 3.14159265358979323846 / 1800.0;
        const double c = std::cos(a), s = std::sin(a);
        // The offsets turn with the line. At escapement 900 (c=0, s=1), dx moves by -across and dy
        // by +along, so right-aligned upward text ends at the reference point.
        dx = static_cast<int>(std::lround(dx - along * c - across * s));
        dy = static_cast<int>(std::lround(dy + along * s - across * c));
    }
    std::optional<Bounds> clip, opaqueRect;
    // The rectangle is used only under its option flags; clipping and opaque filling are
    // independent of each other.
    if (rect && (options & kTextClipped))
        clip = ToDeviceRect(*rect);
    if (rect && (options & kTextOpaque))
        opaqueRect = ToDeviceRect(*rect);
    // The background mode decides opaqueness, and an explicit opaque rectangle still takes
    // precedence inside DrawLine.
    DrawLine(dx, dy, text, clip, !state_->bkTransparent, opaqueRect);
}

namespace {

// A laid-out line with its width in device pixels, tabs expanded when expansion is on.
struct Line {
    std::string text;
    int width = 0;
};

// Width of a line with tabs expanded to the tab stops.
template <class Measure>
int ExpandedWidth(std::string_view text, int tabWidth, Measure&& measure)
{
    int pos = 0;
    size_t start = 0;
    for (;;) {
        const size_t tab = text.find('\t', start);
        pos += measure(text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return pos;
        // After a tab, the position jumps to the next stop past it even when it already sits on a
        // stop: tabWidth 80 and pos 80 give 160.
        pos = tabWidth > 0 ? (pos / tabWidth + 1) * tabWidth : pos;
        start = tab + 1;
    }
}

}  // namespace

int PrintDevice::DrawText(std::string_view text, Bounds& rect, unsigned format)
{
    const ui::Font f = DeviceFont();
    const TextMetrics m = surface_->MeasureFont(f);
    // Stops are eight average character widths apart. Zero turns expansion off, and tabs are then
    // measured as ordinary characters.
    const int tabWidth = (format & kDtExpandTabs) ? 8 * std::max(1, m.averageCharWidth) : 0;
    auto measure = [&](std::string_view s) { return surface_->TextWidth(f, s); };
    auto width = [&](std::string_view s) { return tabWidth ? ExpandedWidth(s, tabWidth, measure) : measure(s); };

    const Bounds d = ToDeviceRect(rect);
    // The wrapping width in device pixels, never negative because the rectangle is normalized.
    const int boxWidth = d.right - d.left;

    // Paragraphs, then lines within the width.
    std::vector<Line> lines;
    std::vector<std::string> paragraphs;
    // Single-line mode drops CR and LF instead of splitting at them.
    if (format & kDtSingleLine) {
        std::string one;
        for (char c : text)
            if (c != '\r' && c != '\n')
                one.push_back(c);
        paragraphs.push_back(one);
    } else {
        std::string cur;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r' || text[i] == '\n') {
                // CR LF counts as one break, while each lone CR or LF ends a paragraph, so a, LF,
                // LF, b gives three paragraphs.
                if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
                paragraphs.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(text[i]);
            }
        }
        // A trailing break adds no empty paragraph, but empty text still yields one.
        if (!cur.empty() || paragraphs.empty())
            paragraphs.push_back(cur);
    }
    const bool wrap = (format & kDtWordBreak) && !(format & kDtSingleLine);
    for (const std::string& p : paragraphs) {
        if (!wrap) {
            lines.push_back({p, width(p)});
            continue;
        }
        std::string line;
        size_t i = 0;
        bool any = false;
        // The loop runs at least once, so an empty paragraph becomes one empty line.
        while (i < p.size() || !any) {
            // The next word with the blanks before it.
            size_t j = i;
            while (j < p.size() && p[j] == ' ')
                ++j;
            while (j < p.size() && p[j] != ' ')
                ++j;
            const std::string candidate = line + p.substr(i, j - i);
            // A word is never split. If it alone exceeds the width, it goes on a line of its own,
            // because an empty line always accepts the candidate.
            if (!line.empty() && width(candidate) > boxWidth) {
                lines.push_back({line, width(line)});
                // The blanks before a word that moves down are dropped from the start of the new
                // line.
                size_t k = i;
                while (k < p.size() && p[k] == ' ')
                    ++k;
                line = p.substr(k, j - k);
            } else {
                line = candidate;
            }
            i = j;
            any = true;
            if (i >= p.size())
                break;
        }
        // Trailing blanks do not count for the alignment.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        lines.push_back({line, width(line)});
    }
    // Empty text lays out no lines, so its measured height is zero.
    if (text.empty())
        lines.clear();

    // Every line takes the full cell height, with no external leading.
    const int lineHeight = m.height;
    const int total = lineHeight * static_cast<int>(lines.size());
    int widest = 0;
    for (const Line& l : lines)
        widest = std::max(widest, l.width);

    if (format & kDtCalcRect) {
        // The upper edge stays; the lower edge (and the right one for text
        // that does not wrap) moves to what the text needs.
        const int upperDevice = d.top;
        // Under the y-up mapping, rect.top lies below rect.bottom on the device. The edge holding
        // the upper device edge is found so that the other edge receives the new lower one.
        const bool topIsUpper = ToDeviceY(rect.top) <= ToDeviceY(rect.bottom);
        if (topIsUpper)
            rect.bottom = ToLogicalY(upperDevice + total);
        else
            rect.top = ToLogicalY(upperDevice + total);
        // Wrapped text keeps the given width, since it was laid out to fit it.
        if (!wrap)
            rect.right = ToLogicalX(d.left + widest);
        return ToLogicalLengthY(total);
    }
    // Outside a page, the layout still runs and its height is returned without drawing.
    if (!inPage_)
        return ToLogicalLengthY(total);

    int y = d.top;
    if ((format & kDtSingleLine) && (format & kDtVCenter))
        y = d.top + (d.bottom - d.top - lineHeight) / 2;
    else if ((format & kDtSingleLine) && (format & kDtBottom))
        y = d.bottom - lineHeight;
    // Unless NoClip is set, the box clips the text in device pixels.
    const std::optional<Bounds> clip = (format & kDtNoClip) ? std::nullopt : std::optional<Bounds>(d);
    for (const Line& l : lines) {
        int x = d.left;
        if (format & kDtCenter)
            x = d.left + (boxWidth - l.width) / 2;
        else if (format & kDtRight)
            x = d.right - l.width;
        // Tabbed lines are drawn segment by segment at the same stops ExpandedWidth used, so the
        // drawn positions match the measured width.
        if (tabWidth && l.text.find('\t') != std::string::npos) {
            int pos = 0;
            size_t start = 0;
            for (;;) {
                const size_t tab = l.text.find('\t', start);
                const std::string_view seg =
                    std::string_view(l.text).substr(start, tab == std::string::npos ? std::string::npos : tab - start);
                // Empty segments between adjacent tabs draw nothing but still advance to the next
                // stop.
                if (!seg.empty())
                    DrawLine(x + pos, y, seg, clip, !state_->bkTransparent, std::nullopt);
                pos += measure(seg);
                if (tab == std::string::npos)
                    break;
                pos = (pos / tabWidth + 1) * tabWidth;
                start = tab + 1;
            }
        } else if (!l.text.empty()) {
            DrawLine(x, y, l.text, clip, !state_->bkTransparent, std::nullopt);
        }
        y += lineHeight;
    }
    return ToLogicalLengthY(total);
}

// ------------------------------------------------------------------ shapes

void PrintDevice::MoveTo(int x, int y)
{
    // The position stays logical, so it is mapped with whatever mapping is in force when LineTo
    // draws.
    state_->curX = x;
    state_->curY = y;
}

void PrintDevice::LineTo(int x, int y)
{
    if (inPage_ && state_->penStyle != PenStyle::Null)
        surface_->DrawLine(ToDeviceX(state_->curX), ToDeviceY(state_->curY), ToDeviceX(x), ToDeviceY(y), DevicePen(),
                           state_->clip);
    // The position advances whether or not a line was drawn, so a null pen moves without drawing.
    MoveTo(x, y);
}

void PrintDevice::Rectangle(const Bounds& r)
{
    if (!inPage_)
        return;
    // The state's brush fills, and DevicePen outlines unless its style is Null.
    SurfaceBrush b{state_->brushColor, state_->brushNull};
    surface_->DrawRect(ToDeviceRect(r), DevicePen(), b, state_->clip);
}

void PrintDevice::FillRect(const Bounds& r, COLORREF color)
{
    if (!inPage_)
        return;
    // A null pen leaves only the fill, and the state's own pen and brush are untouched.
    SurfacePen none;
    none.style = PenStyle::Null;
    surface_->DrawRect(ToDeviceRect(r), none, SurfaceBrush{color, false}, state_->clip);
}

uint64_t NewPictureSerial()
{
    // Serials start at 1 and never repeat across threads; the painter surface treats 0 as a
    // picture it does not keep.
    static std::atomic<uint64_t> next{1};
    return next++;
}

void PrintDevice::StretchPicture(const Bounds& r, const PrintPicture& picture)
{
    // Pictures without pixels, or whose pixel count differs from width*height, are ignored.
    if (!inPage_ || picture.width <= 0 || picture.height <= 0 ||
        picture.argb.size() != static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height))
        return;
    surface_->DrawPicture(ToDeviceRect(r), picture, state_->clip);
}

// Raw bytes reach the surface only inside a job, and the surface decides whether it accepts them.
bool PrintDevice::WriteRaw(std::string_view bytes) { return inDoc_ && surface_->WriteRaw(bytes); }

// ------------------------------------------------------------------ recording

namespace {

std::string Hex(COLORREF c)
{
    char buf[8];
    // Six hex digits in red, green, blue order: RGB(255,0,16) gives FF0010.
    std::snprintf(buf, sizeof buf, "%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
    return buf;
}

std::string RectText(const Bounds& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Empty without a clip, so unclipped calls record no clip field.
std::string ClipText(const std::optional<Bounds>& clip) { return clip ? " clip=" + RectText(*clip) : std::string(); }

const char* StyleName(PenStyle s)
{
    switch (s) {
        case PenStyle::Solid:
            return "solid";
        case PenStyle::Dash:
            return "dash";
        case PenStyle::Dot:
            return "dot";
        case PenStyle::DashDot:
            return "dashdot";
        case PenStyle::Null:
            return "null";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

std::string PenText(const SurfacePen& p)
{
    if (p.style == PenStyle::Null)
        return "null";
    return Hex(p.color) + "/" + std::to_string(p.width) + "/" + StyleName(p.style);
}

// The height's magnitude, at least 1, so a font of height 0 still has a size.
int PixelHeight(const ui::Font& f) { return std::max(1, std::abs(f.height)); }

}  // namespace

bool RecordingSurface::BeginDocument(std::string_view name)
{
    calls_.push_back("begin-document \"" + std::string(name) + "\"");
    // The failure happens once: the flag clears, so the next BeginDocument succeeds. The failed
    // call is still recorded.
    if (failBegin_) {
        failBegin_ = false;
        return false;
    }
    return true;
}
bool RecordingSurface::BeginPage()
{
    calls_.push_back("begin-page");
    return true;
}
bool RecordingSurface::EndPage()
{
    calls_.push_back("end-page");
    // Like the begin failure, this fails one EndPage only and still records the call.
    if (failEndPage_) {
        failEndPage_ = false;
        return false;
    }
    return true;
}
bool RecordingSurface::EndDocument()
{
    calls_.push_back("end-document");
    return true;
}
void RecordingSurface::AbortDocument() { calls_.push_back("abort-document"); }

TextMetrics RecordingSurface::MeasureFont(const ui::Font& f)
{
    const int h = PixelHeight(f);
    TextMetrics m;
    m.height = h;
    // Fixed proportions stand in for a real font: height 20 gives ascent 16, descent 4 and average
    // width 10.
    m.ascent = h * 4 / 5;
    m.descent = h - m.ascent;
    m.averageCharWidth = f.width > 0 ? f.width : std::max(1, h / 2);
    m.maxCharWidth = m.averageCharWidth;
    return m;
}

int RecordingSurface::TextWidth(const ui::Font& f, std::string_view text)
{
    // Every byte is one average width, so a width is proportional to the byte count.
    return MeasureFont(f).averageCharWidth * static_cast<int>(text.size());
}

void RecordingSurface::DrawText(const SurfaceText& t, const std::optional<Bounds>& clip)
{
    // Records the position, the text and face/height/weight, with flags appended after; an empty
    // face prints as default.
    std::string line = "text " + std::to_string(t.x) + "," + std::to_string(t.y) + " \"" + t.text +
                       "\" font=" + (t.font.face.empty() ? std::string("default") : t.font.face) + "/" +
                       std::to_string(t.font.height) + "/" + std::to_string(t.font.weight);
    if (t.font.italic)
        line += "/i";
    if (t.font.underline)
        line += "/u";
    if (t.font.strikeOut)
        line += "/s";
    if (t.font.escapement)
        line += "/esc" + std::to_string(t.font.escapement);
    line += " color=" + Hex(t.color);
    if (t.opaque)
        line += " opaque=" + RectText(*t.opaque) + " bk=" + Hex(t.background);
    if (t.clip)
        line += " textclip=" + RectText(*t.clip);
    // The surface clip follows the text's own clip on the line.
    calls_.push_back(line + ClipText(clip));
}

void RecordingSurface::DrawLine(int x1, int y1, int x2, int y2, const SurfacePen& pen,
                                const std::optional<Bounds>& clip)
{
    calls_.push_back("line " + std::to_string(x1) + "," + std::to_string(y1) + "-" + std::to_string(x2) + "," +
                     std::to_string(y2) + " pen=" + PenText(pen) + ClipText(clip));
}

void RecordingSurface::DrawRect(const Bounds& r, const SurfacePen& pen, const SurfaceBrush& brush,
                                const std::optional<Bounds>& clip)
{
    calls_.push_back("rect " + RectText(r) + " pen=" + PenText(pen) +
                     " brush=" + (brush.null ? std::string("null") : Hex(brush.color)) + ClipText(clip));
}

void RecordingSurface::DrawPicture(const Bounds& r, const PrintPicture& p, const std::optional<Bounds>& clip)
{
    calls_.push_back("picture " + RectText(r) + " " + std::to_string(p.width) + "x" + std::to_string(p.height) +
                     ClipText(clip));
}

bool RecordingSurface::WriteRaw(std::string_view bytes)
{
    std::string line = "raw";
    char buf[4];
    for (unsigned char c : bytes) {
        // Each byte is written as a space and two hex digits, which with the terminator fills the
        // four-byte buffer.
        std::snprintf(buf, sizeof buf, " %02X", c);
        line += buf;
    }
    calls_.push_back(line);
    return true;
}

std::string RecordingSurface::Text() const
{
    std::string all;
    // One recorded call per line, each ending in a newline.
    for (const std::string& c : calls_)
        all += c + "\n";
    return all;
}

}  // namespace ui
