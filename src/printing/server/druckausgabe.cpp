// The print server's output: the entry points of the print manager, the table
// renderer with its rules, the special pages, raw printer data, the hex dump,
// the test page and the watermark.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/format/money.h"
#include "base/language/language.h"
#include "base/messages/message.h"
#include "base/strings/cp850.h"
#include "base/strings/cstr.h"
#include "printing/druck/printinfo.h"
#include "printing/server/druckserver.h"

namespace {

// Computes a * b / c with a 64-bit product and rounds half away from zero; for example
// MulDivRound(50, 250, 600) is 12500 + 300 = 12800, divided by 600 gives 21 (20.83 rounded).
int MulDivRound(int a, int b, int c)
{
    // A zero divisor gives -1 instead of dividing; BeginJob does not use the result when a
    // resolution is not positive.
    if (c == 0)
        return -1;
    const int64_t p = static_cast<int64_t>(a) * b;
    return static_cast<int>((p + (p >= 0 ? c / 2 : -c / 2)) / c);
}

// The right end of a row is the last cell's x plus its width, so the row must have at least one
// cell; DrawTable skips rows without cells, and DrawRule takes a template row only when it has
// cells.
int RightEnd(const LineRec& l) { return l.cells[l.cellCount - 1].x + l.cells[l.cellCount - 1].width; }

// Pairs cells of two rows by an exact match of their left x; a null row or no match gives nullptr,
// which the rule code treats as no neighbouring cell.
const CellRec* CellAtX(const LineRec* l, int x)
{
    if (!l)
        return nullptr;
    for (unsigned i = 0; i < l->cellCount; ++i)
        if (l->cells[i].x == x)
            return &l->cells[i];
    return nullptr;
}

}  // namespace

// ------------------------------------------------------------------ entry points

void MU_CDruckServer::BeginPrintingCallback(ui::PrintDevice& dc, CPrintInfo& info, const printing::PrintJobFrame& frame)
{
    // The busy flag in the shared settings blocks re-entry: a call that arrives while a job is
    // being built or a page is being drawn returns without doing anything.
    auto& s = printing::ServerEinstellungen();
    if (s.busy)
        return;
    s.busy = 1;
    BeginJob(dc, info, frame);
    s.busy = 0;
}

bool MU_CDruckServer::PrintPageCallback(ui::PrintDevice& dc, CPrintInfo& info)
{
    auto& s = printing::ServerEinstellungen();
    // While busy, a page request reports success without drawing anything.
    if (s.busy)
        return true;
    s.busy = 1;
    const bool result = PrintPage(dc, info);
    s.busy = 0;
    return result;
}

void MU_CDruckServer::BeginJob(ui::PrintDevice& dc, CPrintInfo& info, const printing::PrintJobFrame& frame)
{
    const auto& s = printing::ServerEinstellungen();
    // The previous document is dropped before the page metrics and positions for the new job are
    // worked out.
    ClearDocument();
    const ui::PageMetrics pm = dc.Metrics();
    // The drawing rectangle runs from the device origin to the printable extent, both converted to
    // logical units; H is top minus bottom and W right minus left, and ComputeMetrics takes the
    // height first.
    info.rectDraw_ = {dc.ToLogicalX(0), dc.ToLogicalY(0), dc.ToLogicalX(pm.printableWidth),
                      dc.ToLogicalY(pm.printableHeight)};
    const int32_t H = info.rectDraw_.top - info.rectDraw_.bottom;
    const int32_t W = info.rectDraw_.right - info.rectDraw_.left;
    landscape_ = frame.landscape;
    ComputeMetrics(H, W, frame.landscape);
    pagesCreated_ = 0;
    // Printer offsets are converted from device pixels to 250ths of an inch, for example 50 pixels
    // at 600 dpi gives 21.
    const int ox = MulDivRound(pm.offsetX, 250, pm.dpiX), oy = MulDivRound(pm.offsetY, 250, pm.dpiY);
    // If either resolution is not positive, the fixed offsets 60 and 55 are used, because
    // MulDivRound would have returned -1 for a zero resolution.
    if (pm.dpiX > 0 && pm.dpiY > 0) {
        printerOffsetX_ = ox;
        printerOffsetY_ = oy;
    } else {
        printerOffsetX_ = 60;
        printerOffsetY_ = 55;
    }
    pDC_ = &dc;
    pInfo_ = &info;
    // A preview or a job that has an owner window counts as window output.
    window_ = (info.bPreview_ || frame.ownerWindow) ? 1 : 0;
    // Positions are set before the document is built, because the building code places its content
    // from them.
    SetPositions();
    // Job 200 prints a hex dump of the data held in the settings; every other job number builds
    // its document.
    if (job_ == 200)
        HexDump(s.hexFileName.c_str(), s.hexData, s.hexLength, s.hexOem != 0, s.hexHeadLength, s.hexRecordLength);
    else
        BuildDocument(job_);
    // When pages were created but firstPage_ is set, the maximum page is left as it is.
    if (pagesCreated_)
        info.SetMaxPage(pagesCreated_);
    else if (!firstPage_)
        info.SetMaxPage(1);  // a document without pages is one empty page
}

bool MU_CDruckServer::PrintPage(ui::PrintDevice& dc, CPrintInfo& info)
{
    // Positions are set again and the page is picked by the info's current page number before any
    // drawing; pDC_ and pInfo_ are reassigned so that drawing uses this call's device.
    SetPositions();
    SelectPage(static_cast<int>(info.nCurPage_));
    pDC_ = &dc;
    pInfo_ = &info;
    bool result = true;
    if (PageRec* page = currentPage_) {
        const uint16_t kind = page->kind;
        // A special page draws only through its data object, and only if that object reports the
        // same page kind; the return value of Draw becomes this call's result.
        if (kind >= printing::kFirstSpecialPage && kind <= printing::kLastSpecialPage) {
            if (page->data && page->data->PageKind() == kind)
                result = page->data->Draw(*this);
        } else {
            // A table page draws its rows first and then its form; a page of kind 0 uses the form
            // of the first page.
            if (page->firstLine)
                DrawTable();
            if (kind != 0)
                DrawForm(kind, page->data);
            else if (firstPage_->kind != 0)
                DrawForm(firstPage_->kind, firstPage_->data);
        }
    }
    // The watermark is drawn after the page content, so it lies on top of it.
    if (watermark_)
        DrawWatermark();
    return result;
}

// ------------------------------------------------------------------ drawing state

void MU_CDruckServer::SelectFontKind(unsigned kind)
{
    // Only the low four bits of the kind index this table, so kind 4 selects fonts_[17] and kind
    // 18 is treated as kind 2; kinds 2 and 3 also set their text colour, and other kinds keep the
    // current colour.
    static constexpr int kFontOfKind[16] = {11, 10, 20, 21, 17, 16, 18, 19, 0, 13, 12, 15, 14, 4, 11, 11};
    pDC_->SelectFont(fonts_[kFontOfKind[kind & 15u]]);
    if (kind == 2)
        pDC_->SetTextColor(textColorA_);
    else if (kind == 3)
        pDC_->SetTextColor(textColorB_);
}

void MU_CDruckServer::SelectPen(int n)
{
    // The pen number is masked to 0..3, so pen 5 selects pen 1.
    const Pen& p = pens_[static_cast<size_t>(n) & 3u];
    pDC_->SetPen(p.color, p.width, p.style);
}

namespace {

// Binds the device so that the rule code can draw vertical (V) and horizontal (H) segments with a
// single call each.
struct Lines {
    ui::PrintDevice& dc;
    void V(int x, int y1, int y2)
    {
        dc.MoveTo(x, y1);
        dc.LineTo(x, y2);
    }
    void H(int x1, int x2, int y)
    {
        dc.MoveTo(x1, y);
        dc.LineTo(x2, y);
    }
    // The left borders of a row's cells and its right end, from y1 to y2.
    void Borders(const LineRec& l, int y1, int y2)
    {
        for (unsigned i = 0; i < l.cellCount; ++i) {
            const CellRec& c = l.cells[i];
            if (c.Border())
                V(c.x, y1, y2);
            if (c.Border() == 2)
                V(c.x + 9, y1, y2);
        }
        // The right end of a row takes the border style of the row's first cell.
        const unsigned b0 = l.cells[0].Border();
        const int re = RightEnd(l);
        if (b0)
            V(re, y1, y2);
        if (b0 == 2)
            V(re + 9, y1, y2);
    }
};

}  // namespace

// ------------------------------------------------------------------ the table

void MU_CDruckServer::DrawTable()
{
    if (!pDC_ || !currentPage_)
        return;
    ui::PrintDevice& dc = *pDC_;
    // SaveDC and the RestoreDC(-1) at the end undo the font, alignment and pen changes made while
    // the table is drawn.
    dc.SaveDC();
    dc.SelectFont(fonts_[9]);
    dc.SetTextAlign(ui::kAlignLeft | ui::kAlignTop);
    // The title uses font 9; the rows then begin with font 11.
    if (!currentPage_->title.empty())
        dc.TextOut(left_[0], pageTop_[1] - topOffset_[0], currentPage_->title);
    dc.SelectFont(fonts_[11]);
    SelectPen(0);
    // Font 11 is what kind 0 maps to in SelectFontKind, so setting fontKind_ to 0 keeps it in step
    // with the font just selected; cells of kind 0 are not reselected.
    fontKind_ = 0;
    // Alignment 3 in the first cell of a page starts where alignment 0 would.
    int lastStartX = left_[0] + 10;
    for (const LineRec* l = currentPage_->firstLine; l; l = l->next) {
        const unsigned kind = l->RuleKind();
        // Rule kinds above 7 and rows without cells are skipped, which also keeps the cells[0] and
        // RightEnd accesses below in range.
        if (kind > 7 || l->cellCount == 0)
            continue;
        if (kind == 0)
            DrawTextRow(*l, lastStartX);
        else
            DrawRule(*l);
    }
    dc.RestoreDC(-1);
}

namespace {

// Only the first occurrence is replaced, so in "&s/&s" only the first "&s" becomes the page
// number.
void ReplaceFirst(std::string& text, std::string_view what, const std::string& by)
{
    const size_t at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), by);
}

}  // namespace

void MU_CDruckServer::DrawTextRow(const LineRec& line, int& lastStartX)
{
    ui::PrintDevice& dc = *pDC_;
    Lines lines{dc};
    const int T = line.top, h = line.height, B = line.baseline;
    for (unsigned i = 0; i < line.cellCount; ++i) {
        const CellRec& c = line.cells[i];
        // The font is switched only when the cell's kind differs from the last one selected;
        // fontKind_ keeps that kind across cells and rows.
        if (c.FontKind() != fontKind_) {
            SelectFontKind(c.FontKind());
            fontKind_ = c.FontKind();
        }
        const std::string_view stored = GetString(c.String());
        // Alignment 4 and above wraps words inside a box that starts at the baseline and goes one
        // row height down, inset 10 or 20 for a single or double border and ending 4 short of the
        // right edge; alignment 5 and above sets the text flush right. Such a box is drawn even
        // when its text is empty.
        if (c.Align() >= 4) {
            const int inset = c.Border() == 1 ? 10 : c.Border() == 2 ? 20 : 0;
            ui::Bounds r{c.x + inset, B, c.x + c.width - 4, B - h};
            dc.SetTextAlign(ui::kAlignLeft | ui::kAlignTop);
            dc.DrawText(stored, r, ui::kDtWordBreak | ui::kDtExpandTabs | (c.Align() >= 5 ? ui::kDtRight : 0u));
        } else if (!stored.empty()) {
            // A double-bordered cell's clip starts 9 units in, past its second line; cells of font
            // kind 8 get twice the row height.
            const ui::Bounds r{c.x + (c.Border() == 2 ? 9 : 0), B, c.x + c.width, B - (c.FontKind() == 8 ? 2 * h : h)};
            // At most 200 bytes are taken before the placeholders are replaced: "&s" becomes the
            // page number and "&z" the page count.
            std::string text(stored.substr(0, 200));
            ReplaceFirst(text, "&s", std::to_string(currentPage_->pageNumber));
            ReplaceFirst(text, "&z", std::to_string(currentPage_->pageCount));
            std::string after;
            // Text after the first tab is printed flush right, 5 units inside the cell's right
            // edge.
            const size_t tab = text.find('\t');
            const bool hasTab = tab != std::string::npos;
            if (hasTab) {
                after = text.substr(tab + 1);
                text.resize(tab);
            }
            // By default text starts 10 units inside the clip; alignment 1 ends 15 units before
            // the cell's right edge, alignment 2 is centred on the cell, and alignment 3 starts
            // where the previous cell's text started.
            int startX = r.left + 10;
            unsigned align = ui::kAlignLeft;
            switch (c.Align()) {
                case 1:
                    startX = c.x + c.width - 15;
                    align = ui::kAlignRight;
                    break;
                case 2:
                    startX = c.x + c.width / 2;
                    align = ui::kAlignCenter;
                    break;
                case 3:
                    startX = lastStartX;
                    break;
                default:
                    break;
            }
            dc.SetTextAlign(align | ui::kAlignTop);
            if (c.percent & CellRec::kControlChars)
                DrawControlText(text, startX, B, h, r);
            else
                dc.ExtTextOut(startX, B, ui::kTextClipped | ui::kTextOpaque, &r, text);
            // After DrawControlText, startX has been moved past the drawn pieces, so a following
            // cell with alignment 3 starts where this text ended.
            lastStartX = startX;
            if (hasTab) {
                dc.SetTextAlign(ui::kAlignRight | ui::kAlignTop);
                dc.ExtTextOut(c.x + c.width - 5, B, ui::kTextClipped, &r, after);
            }
        }
        // Borders are drawn for every cell, with or without text, from the row's top down by its
        // height.
        if (c.Border())
            lines.V(c.x, T, T - h);
        if (c.Border() == 2)
            lines.V(c.x + 9, T, T - h);
    }
    const unsigned b0 = line.cells[0].Border();
    if (b0)
        lines.V(RightEnd(line), T, T - h);
    if (b0 == 2)
        lines.V(RightEnd(line) + 9, T, T - h);
}

// Byte 1 prints the text collected so far and moves startX past it; byte 2 turns the collected
// text into a barcode: kind 0 if it starts with a digit or a blank, otherwise kind 1.
void MU_CDruckServer::DrawControlText(std::string_view text, int& startX, int baseline, int height,
                                      const ui::Bounds& rect)
{
    ui::PrintDevice& dc = *pDC_;
    std::string collected;
    for (char ch : text) {
        if (ch == 1) {
            dc.ExtTextOut(startX, baseline, ui::kTextClipped, &rect, collected);
            startX += dc.GetTextExtent(collected).cx;
            collected.clear();
        } else if (ch == 2) {
            const bool digits =
                !collected.empty() && ((collected[0] >= '0' && collected[0] <= '9') || collected[0] == ' ');
            const int kind = digits ? 0 : 1;
            startX += 30;
            // The length returned by the first call, made with the last flag set, places the
            // second call so that the symbol ends 80 units left of the clip's right edge and 14
            // units above the baseline.
            const int length = DrawBarcode(0, 0, 0, collected, 30, height + 10, 0, kind, false, true);
            DrawBarcode(rect.right - 80 - length, baseline + 14, 0, collected, 30, height + 10, 0, kind, false, false);
            collected.clear();
        } else {
            collected += ch;
        }
    }
    // Whatever follows the last control byte is printed at the end; text without control bytes is
    // printed whole here.
    dc.ExtTextOut(startX, baseline, ui::kTextClipped, &rect, collected);
}

void MU_CDruckServer::DrawRule(const LineRec& line)
{
    ui::PrintDevice& dc = *pDC_;
    Lines lines{dc};
    const int T = line.top, h = line.height;
    const unsigned kind = line.RuleKind();
    // The template row S is used only if it exists and has cells; otherwise each rule is drawn
    // from this row alone.
    const LineRec* S = line.templ && line.templ->cellCount ? line.templ : nullptr;
    const bool keepOpen = (line.kind & 0x80) != 0;  // open cells do not interrupt
    const bool byAbove = (line.kind & 0x40) != 0;
    const int x0 = line.cells[0].x;
    const unsigned b0 = line.cells[0].Border();
    // Kinds 1 and 7 draw one horizontal line, for a height of 40 at T - 18 (kind 1) or T - 20
    // (kind 7). The template's borders run from the top down to the line, and this row's borders
    // from the line to the bottom.
    if (kind == 1 || kind == 7) {
        const int y = kind == 1 ? T - (h - 4) / 2 : T - h / 2;
        if (S)
            lines.Borders(*S, T, y);
        lines.Borders(line, y, T - h);
        const int reS = S ? RightEnd(*S) : RightEnd(line), reL = RightEnd(line);
        // The line runs from the first cell to the further right end of the two rows. When both
        // first cells have double borders, it starts 9 units in, and it also ends 9 units in when
        // the right ends match.
        int x1 = x0, x2 = std::max(reS, reL);
        if (S && S->cells[0].Border() == 2 && b0 == 2) {
            x1 += 9;
            if (reS == reL)
                x2 -= 9;
        }
        bool anyOpen = false;
        for (unsigned i = 0; i < line.cellCount; ++i)
            anyOpen |= line.cells[i].Open();
        for (unsigned i = 0; S && i < S->cellCount; ++i)
            anyOpen |= S->cells[i].Open();
        // Kind 7 draws its line with pen 2 and then switches back to pen 0.
        if (kind == 7)
            SelectPen(2);
        // If any cell is open and bit 0x80 is clear, the line is drawn cell by cell and skips open
        // cells, taking the cells from S when bit 0x40 is set. A double-bordered cell that is
        // first, or follows an open cell, starts its stretch 9 units in.
        if (anyOpen && !keepOpen) {
            const LineRec& L = byAbove && S ? *S : line;
            for (unsigned i = 0; i < L.cellCount; ++i) {
                const CellRec& c = L.cells[i];
                if (c.Open())
                    continue;
                const bool inset = c.Border() == 2 && (i == 0 || L.cells[i - 1].Open());
                lines.H(c.x + (inset ? 9 : 0), c.x + c.width, y);
            }
        } else {
            lines.H(x1, x2, y);
        }
        if (kind == 7)
            SelectPen(0);
        return;
    }
    if (kind == 2) {
        const int y1 = T - (h - 9) / 2, y2 = y1 - 9;
        const LineRec& U = S ? *S : line;
        if (S)
            lines.Borders(*S, T, y1);
        lines.Borders(line, y2, T - h);
        // A single border in both rows runs through between the lines.
        for (unsigned i = 0; S && i < line.cellCount; ++i) {
            const CellRec& c = line.cells[i];
            const CellRec* above = CellAtX(S, c.x);
            if (c.Border() == 1 && above && above->Border() == 1)
                lines.V(c.x, y1, y2);
        }
        // The upper line follows the cells of U. A cell counts as open if it is open itself or,
        // without bit 0x40, the cell of this row at the same x is open; an open cell gets no line,
        // and its border becomes a short vertical joining the two lines.
        for (unsigned i = 0; i < U.cellCount; ++i) {
            const CellRec& c = U.cells[i];
            const CellRec* below = byAbove ? nullptr : CellAtX(&line, c.x);
            const bool open = !keepOpen && (c.Open() || (below && below->Open()));
            if (!open)
                lines.H(c.x, c.x + c.width, y1);
            else if (c.Border())
                lines.V(c.x, y1, y2);
        }
        // The lower line follows this row's cells; only with bit 0x40 does the cell above at the
        // same x make a cell open.
        for (unsigned i = 0; i < line.cellCount; ++i) {
            const CellRec& c = line.cells[i];
            const CellRec* above = byAbove ? CellAtX(S, c.x) : nullptr;
            const bool open = !keepOpen && (c.Open() || (above && above->Open()));
            if (!open)
                lines.H(c.x, c.x + c.width, y2);
            else if (c.Border())
                lines.V(c.x, y1, y2);
        }
        // Where the rows end at different x, the part beyond the shorter row is drawn on the line
        // of the longer row: on y1 when the lower row is longer, on y2 when the upper row is.
        const int reU = RightEnd(U), reL = RightEnd(line);
        if (reU < reL)
            lines.H(reU, reL, y1);
        else if (reL < reU)
            lines.H(reL, reU, y2);
        // The outer ends of the double line are joined by verticals at the first cell's x and at
        // the further right end.
        lines.V(x0, y1, y2);
        lines.V(std::max(reU, reL), y1, y2);
        return;
    }
    // Kinds 3 and 5 draw one line at half height across the row (kind 5 uses the template's cells
    // when S exists); borders run down from it for kind 3 and up to the top for kind 5.
    if (kind == 3 || kind == 5) {
        const LineRec& L = kind == 5 && S ? *S : line;
        const int y = T - h / 2;
        const int end = RightEnd(L) + (L.cells[0].Border() == 2 ? 9 : 0);
        lines.H(L.cells[0].x, end, y);
        lines.Borders(L, y, kind == 3 ? T - h : T);
        return;
    }
    // Double top (4) and double bottom (6) rules.
    const LineRec& L = kind == 6 && S ? *S : line;
    const int y1 = T - (h - 9) / 2;
    // The outer line is unbroken; the inner line is broken at each cell. Kind 4 puts the outer
    // line on top with borders hanging down; kind 6 puts it 9 units lower, with borders rising
    // from the upper line to the row top.
    const int outer = kind == 4 ? y1 : y1 - 9, inner = kind == 4 ? y1 - 9 : y1;
    const int end = RightEnd(L) + (L.cells[0].Border() == 2 ? 9 : 0);
    const int left = L.cells[0].x;
    lines.H(left, end, outer);
    for (unsigned i = 0; i < L.cellCount; ++i) {
        const CellRec& c = L.cells[i];
        lines.H(c.x + (c.Border() == 2 ? 9 : 0), c.x + c.width, inner);
    }
    lines.Borders(L, inner, kind == 4 ? T - h : T);
    // Short verticals close the pair of lines at both ends.
    lines.V(left, y1, y1 - 9);
    lines.V(end, y1, y1 - 9);
}

// ------------------------------------------------------------------ special pages

bool MU_CharacterBoxForm::Draw(MU_CDruckServer& server)
{
    server.DrawCharacterBoxForm(*this);
    return true;
}

bool MU_AddressForm::Draw(MU_CDruckServer& server)
{
    server.DrawAddressBlock(*this);
    return true;
}

// Unlike the other special pages, the labels report the result of their drawing, which is false on
// the raw path.
bool MU_AddressLabels::Draw(MU_CDruckServer& server) { return server.DrawAddressLabels(*this); }

bool MU_CDruckServer::DrawCharacterBoxForm(const MU_CharacterBoxForm& f)
{
    ui::PrintDevice& dc = *pDC_;
    const auto& s = printing::ServerEinstellungen();
    dc.SaveDC();
    dc.SelectFont(fonts_[1]);
    dc.SetTextAlign(ui::kAlignLeft | ui::kAlignTop);
    // Blanks are removed from the second and third texts only.
    auto noBlanks = [](std::string t) {
        t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
        return t;
    };
    const std::string t1 = f.t[0], t2 = noBlanks(f.t[1]), t3 = noBlanks(f.t[2]), t4 = f.t[3], t5 = f.t[4], t6 = f.t[5];
    const std::string amount = CentsToText(f.amount);
    // X adds the form offset from the settings and subtracts the printer offset; Y counts
    // downwards from H_, so larger form y values print lower.
    auto X = [&](int a) { return s.FX + a - printerOffsetX_; };
    auto Y = [&](int b) { return H_ + printerOffsetY_ - s.FY - b; };
    // One character per box at a pitch of 50 units; the text is split byte by byte.
    auto boxed = [&](int x, int y, const std::string& t) {
        for (size_t i = 0; i < t.size(); ++i)
            dc.TextOut(x + 50 * static_cast<int>(i), y, t.substr(i, 1));
    };
    // One copy has rows 84 units apart; the third text sits 950 units right on the second row, and
    // the amount 750 units right on the fourth.
    auto copy = [&](int a, int b) {
        const int x = X(a), y = Y(b);
        boxed(x, y, t1);
        boxed(x, y - 84, t2);
        boxed(x + 950, y - 84, t3);
        boxed(x, y - 168, t4);
        boxed(x + 750, y - 252, amount);
        boxed(x, y - 336, t5);
        boxed(x, y - 420, t6);
    };
    copy(f.x1, f.y1);
    if (f.secondCopy)
        copy(f.x2, f.y2);
    // The header block prints the texts unboxed, with its own spacing and the amount 350 units in.
    if (f.header) {
        const int x = X(f.hx), y = Y(f.hy);
        dc.TextOut(x, y, t1);
        dc.TextOut(x, y - 80, t2);
        dc.TextOut(x, y - 180, t5);
        dc.TextOut(x, y - 280, t6);
        dc.TextOut(x + 350, y - 230, amount);
    }
    dc.RestoreDC(-1);
    return true;
}

namespace {

// The step to the next line for each rotation: down for 0, left for 1, up for 2, right for 3; any
// other rotation gives no step, so callers limit rotation to 0..3.
void StepOf(int rotation, int s, int& dx, int& dy)
{
    dx = rotation == 1 ? -s : rotation == 3 ? s : 0;
    dy = rotation == 0 ? -s : rotation == 2 ? s : 0;
}

// The eight lines of an address, each through `draw` (which steps on to the
// next line's place): an empty second line leaves a whole step in gap mode 0,
// half a step in mode 1 and none in mode 2; empty fourth and fifth lines leave
// no step; an empty eighth is drawn only when `eighthAlways`.
template <class Draw>
void DrawAddressLines(const std::string (&a)[8], int gapMode, bool eighthAlways, int& x, int& y, int dx, int dy,
                      Draw draw)
{
    draw(a[0]);
    if (!a[1].empty()) {
        draw(a[1]);
    } else if (gapMode == 0) {
        x += dx;
        y += dy;
    } else if (gapMode == 1) {
        x += dx / 2;
        y += dy / 2;
    }
    draw(a[2]);
    if (!a[3].empty())
        draw(a[3]);
    if (!a[4].empty())
        draw(a[4]);
    draw(a[5]);
    draw(a[6]);
    if (eighthAlways || !a[7].empty())
        draw(a[7]);
}

// The escapement of a rotation of labels and address blocks: quarter turns
// clockwise, 1 reading from top to bottom ("senkrecht nach unten"), 2 upside
// down, 3 from bottom to top. The device turns an escapement counter-clockwise.
int EscapementOfRotation(int rotation) { return (4 - rotation) % 4 * 900; }

// The part of a label's line that is printed: nothing when its letters (its
// cell above the descent) do not fit across the label's rectangle or nothing
// of it lies inside; else the line up to the last character whose ink ends
// inside the rectangle along the line. A clip alone would hide the rest from
// the picture only; a PDF would still carry it in its text, inside the
// neighbouring label.
// (x, y) is the line's start (top-left in reading direction), (dx, dy) the step
// to the next line, which gives the direction across the lines.
std::string PartInLabel(ui::PrintDevice& dc, const std::string& text, int x, int y, int dx, int dy,
                        const ui::Bounds& clip)
{
    if (text.empty())
        return text;
    // The clip is normalised, because the rotated label rectangles store their corners in
    // different orders.
    const int left = std::min(clip.left, clip.right), right = std::max(clip.left, clip.right);
    const int bottom = std::min(clip.top, clip.bottom), top = std::max(clip.top, clip.bottom);
    const int ax = (dx > 0) - (dx < 0), ay = (dy > 0) - (dy < 0);
    // With no step, no direction across the lines exists, so the text is returned unchecked.
    if (ax == 0 && ay == 0)
        return text;
    // The room from (x, y) to the rectangle's edge in a unit direction; the
    // start must lie inside the rectangle.
    if (x < left || x > right || y < bottom || y > top)
        return {};
    // For rotation 0 the step is (0, -s), so ax is 0 and ay is -1; the room across is y - bottom,
    // and the direction along, (1, 0), gives right - x.
    auto room = [&](int ux, int uy) { return ux > 0 ? right - x : ux < 0 ? x - left : uy > 0 ? top - y : y - bottom; };
    // Along the line: the direction across it turned by a quarter to the left.
    const int along = room(-ay, ax);
    const ui::TextMetrics m = dc.GetTextMetrics();
    if (m.ascent > room(ax, ay) || along <= 0)
        return {};
    if (dc.GetTextInkWidth(text) <= along)
        return text;
    // The search finds the longest byte prefix whose ink fits, provided that ink width grows with
    // the prefix's length; "lo" can end at 0, which gives an empty string.
    size_t lo = 0, hi = text.size();  // text[0, lo) fits, text[0, hi) does not
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (dc.GetTextInkWidth(std::string_view(text).substr(0, mid)) <= along)
            lo = mid;
        else
            hi = mid;
    }
    return text.substr(0, lo);
}

}  // namespace

bool MU_CDruckServer::DrawAddressBlock(const MU_AddressForm& f)
{
    ui::PrintDevice& dc = *pDC_;
    dc.SaveDC();
    // Rotations above 3 are treated as 0, as in DrawAddressLabels.
    const int rotation = f.rotation <= 3 ? f.rotation : 0;
    if (f.ownFont) {
        ui::Font font = f.font;
        if (rotation)
            font.escapement = EscapementOfRotation(rotation);
        dc.SelectFont(font);
    } else if (rotation) {
        ui::Font font;
        font.face = "Courier New";
        // The rotated default font has a height of -(2540 / 72), which is -35 in integer
        // arithmetic.
        font.height = -(10 * 254 / 72);
        font.weight = 500;
        font.escapement = EscapementOfRotation(rotation);
        dc.SelectFont(font);
    } else {
        dc.SelectFont(fonts_[7]);
    }
    dc.SetTextAlign(ui::kAlignLeft | ui::kAlignTop);
    // Name-only mode prints only the third address line, near the page top at left_[1], and stops
    // there.
    if (f.nameOnly) {
        dc.TextOut(left_[1], pageTop_[0] - 10, f.a[2]);
        dc.RestoreDC(-1);
        return true;
    }
    // A nonzero form position replaces the default one; y is counted down from the page top, and
    // the default y is 75 above addressY_.
    int y = f.y ? pageTop_[0] - f.y : addressY_ - 75;
    int x = f.x ? f.x : addressX_;
    const int s = f.lineSpacing ? f.lineSpacing : addressLineSpacing_;
    int dx = 0, dy = 0;
    StepOf(rotation, s, dx, dy);
    auto draw = [&](const std::string& t) {
        dc.TextOut(x, y, t);
        x += dx;
        y += dy;
    };
    // The eighth line is always drawn here, even if empty.
    DrawAddressLines(f.a, f.gapMode, true, x, y, dx, dy, draw);
    dc.RestoreDC(-1);
    return true;
}

bool MU_CDruckServer::DrawAddressLabels(const MU_AddressLabels& f)
{
    ui::PrintDevice& dc = *pDC_;
    const auto& s = printing::ServerEinstellungen();
    // The count is limited both to the labels present and to zero when f.count is not positive.
    const size_t count = f.count > 0 ? std::min(static_cast<size_t>(f.count), f.labels.size()) : static_cast<size_t>(0);
    const int rotation = f.rotation <= 3 ? f.rotation : 0;
    // Labels of width 0 go to the printer as raw text: the translated init sequence first, then
    // each label's lines ended by CRLF, all in one block.
    if (f.width == 0) {
        if (!f.initSequence.empty())
            SendRaw(f.initSequence, dc, true);
        std::string all;
        auto append = [&](std::string_view part) {
            // all.size() never passes kRawLabelTextMax, so the subtraction cannot wrap; once the
            // text is full, append returns false and both loops stop.
            const size_t room = printing::kRawLabelTextMax - all.size();
            all.append(part.substr(0, std::min(room, part.size())));
            return all.size() < printing::kRawLabelTextMax;
        };
        bool room = true;
        for (size_t n = 0; n < count && room; ++n) {
            const auto& label = f.labels[n];
            int filled = 0;
            for (const auto& l : label.lines)
                filled += l.empty() ? 0 : 1;
            int breaks = 0;
            // A label with more than six filled lines skips its first two line slots; with seven
            // filled lines, the output starts at index 2.
            for (int i = filled > 6 ? 2 : 0; i < 8 && room; ++i) {
                if (label.lines[i].empty())
                    continue;
                room = append(label.lines[i]) && append("\r\n");
                ++breaks;
            }
            // Blank lines pad each label to height + 1 line breaks; a height of 5 with three
            // printed lines adds three more CRLFs. The 64-bit comparison keeps height + 1 from
            // overflowing.
            for (; room && breaks < static_cast<int64_t>(f.height) + 1; ++breaks)
                room = append("\r\n");
        }
        SendRaw(all, dc, false);
        return false;
    }
    dc.SaveDC();
    ui::Font font = f.font;
    if (rotation)
        font.escapement = EscapementOfRotation(rotation);
    dc.SelectFont(font);
    dc.SetTextAlign(ui::kAlignLeft | ui::kAlignTop);
    // Without a set spacing, lines are lineHeight_ plus 20 apart.
    const int step = f.lineSpacing ? f.lineSpacing : lineHeight_ + 20;
    int dx = 0, dy = 0;
    StepOf(rotation, step, dx, dy);
    // The clip is 35 narrower and 20 lower than the label.
    const int w = f.width - 35, hh = f.height - 20;
    for (size_t n = 0; n < count; ++n) {
        const auto& label = f.labels[n];
        // The label origin adds the settings offset and subtracts the printer offset; y is counted
        // down from pageTop_[2].
        int x = s.SP3 + label.x - printerOffsetX_;
        int y = pageTop_[2] + printerOffsetY_ - label.y - s.BP3;
        ui::Bounds clip;
        // The clip extends from the origin in the reading direction; for rotation 1, text runs
        // downward and lines step left, so the rectangle lies left of x and below y.
        switch (rotation) {
            case 1:
                clip = {x - w, y, x, y - hh};
                break;
            case 2:
                clip = {x - w, y + hh, x, y};
                break;
            case 3:
                clip = {x, y + hh, x + w, y};
                break;
            default:
                clip = {x, y, x + w, y - hh};
                break;
        }
        auto draw = [&](const std::string& t) {
            // A line whose shown part is empty is skipped, but the position still steps on, so the
            // next line keeps its place.
            const std::string shown = PartInLabel(dc, t, x, y, dx, dy, clip);
            if (!shown.empty())
                dc.ExtTextOut(x, y, ui::kTextClipped, &clip, shown);
            x += dx;
            y += dy;
        };
        DrawAddressLines(label.lines, f.gapMode, false, x, y, dx, dy, draw);
    }
    dc.RestoreDC(-1);
    return true;
}

// ------------------------------------------------------------------ raw data

bool MU_CDruckServer::SendRaw(std::string_view text, ui::PrintDevice& dc, bool translate)
{
    // Escapes are translated for init sequences; other text is converted using the label data's
    // mode, or mode 0 when g_EtikettDruckDaten is null.
    const std::string bytes =
        translate ? printing::TranslateRawEscapes(text)
                  : printing::ConvertRawText(text, g_EtikettDruckDaten ? g_EtikettDruckDaten->ConversionMode() : 0);
    // The printer takes blocks of at most 65,535 bytes.
    bool ok = true;
    for (size_t at = 0; at < bytes.size(); at += 65535)
        ok = dc.WriteRaw(std::string_view(bytes).substr(at, 65535)) && ok;
    return ok;
}

// ------------------------------------------------------------------ hex dump

void MU_CDruckServer::HexDump(const char* fileName, const uint8_t* data, int32_t length, bool oem, uint16_t headLength,
                              uint16_t recordLength)
{
    // With null data nothing is added, not even a page.
    if (!data)
        return;
    // The header row holds the file name in a 70 column and "Seite &s" in a 30 column, where &s
    // becomes the page number when drawn; the dump lines then go into a single 100 column.
    NewPage(nullptr);
    BeginRow(0);
    AddColumn(70, 0);
    AddColumn(30, 2);
    PutText(std::string("Hex-Dump der Datei: ") + (fileName ? fileName : ""));
    PutText("Seite &s");
    PutTwoEmptyTexts();
    BeginRow(1);
    AddColumn(100, 0);
    static const char kHex[] = "0123456789ABCDEF";
    // A dump the document cannot hold ends with a line that says so, and the
    // user is told: no line of it prints empty. The room for that line is kept
    // (its offset is at most the length, so this text is the longest).
    const std::string total = std::to_string(length);
    CStr1000 longestNote;
    LoadTextSubst(longestNote, printing::kHexDumpCutText, total.c_str(), total.c_str(), fileName ? fileName : "");
    const size_t noteRoom = std::strlen(longestNote.GetText());
    // Every line but the last has the same length; when the pool takes them
    // all, no line needs to be checked.
    const size_t lineLength = 8 + (recordLength ? 6 : 0) + 2 + 3 * 16 + 2 + 16;
    // For a length of 40, 40 % 16 is 8, so the last line is 76 - 16 + 8 = 68 bytes.
    const size_t lastLength = lineLength - 16 + (length % 16 ? length % 16 : 16);
    // The lines before the last: a length of 40 gives 39 / 16 = 2 and a length of 32 gives 1,
    // whose last line then holds 16 bytes.
    const size_t fullLines = length > 0 ? static_cast<size_t>(length - 1) / 16 : 0;
    const bool fits = length <= 0 || PoolTakesRun(fullLines, lineLength, lastLength);
    std::string line;
    for (int32_t o = 0; o < length; o += 16) {
        line.clear();
        char buf[16];
        std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(o));
        line += buf;
        if (recordLength) {
            line += "  ";
            // Head bytes leave the record column blank; after the head, the column shows the
            // offset within the record, right-aligned in four places. With a head of 10, records
            // of 24 and o = 48, (48 - 10) % 24 = 14 prints as "  14".
            if (o < headLength) {
                line += "    ";
            } else {
                std::string n = std::to_string((o - headLength) % recordLength).substr(0, 4);
                line += std::string(4 - n.size(), ' ') + n;
            }
        }
        line += "  ";
        // A short last line is padded with blanks so that its character column lines up with the
        // lines above.
        for (int j = 0; j < 16; ++j) {
            if (o + j < length) {
                const uint8_t b = data[o + j];
                line += kHex[b >> 4];
                line += kHex[b & 15];
                line += ' ';
            } else {
                line += "   ";
            }
        }
        line += "  ";
        for (int j = 0; j < 16 && o + j < length; ++j) {
            uint8_t b = data[o + j];
            // Zero bytes get a marker byte of their own code page; control bytes and the listed
            // upper range are shown as 127.
            if (b == 0)
                b = oem ? 250 : 183;
            else if (b < 32 || (oem && b >= 176 && b <= 223) || (!oem && b >= 128 && b <= 191))
                b = 127;
            line += static_cast<char>(b);
        }
        // For OEM data the whole line is converted from CP850 to the Windows code page.
        if (oem)
            base::Cp850ToWindowsInPlace(reinterpret_cast<uint8_t*>(line.data()), static_cast<uint32_t>(line.size()));
        const bool last = o + 16 >= length;
        // Unless all lines fit, each line needs room for itself plus the cut note, except the last
        // line; if a line does not fit, the note states the offset reached, is added only if the
        // pool takes it, and is also shown to the user before the dump ends.
        if (!fits && !PoolTakes({line.size(), last ? 0 : noteRoom})) {
            const std::string done = std::to_string(o);
            CStr1000 note;
            LoadTextSubst(note, printing::kHexDumpCutText, done.c_str(), total.c_str(), fileName ? fileName : "");
            if (PoolTakes({std::strlen(note.GetText())})) {
                PageBreakIfNeeded();
                PutText(note.GetText());
            }
            ShowErrorBoxPlain(note.GetText(), CallCodeRec(0));
            return;
        }
        PageBreakIfNeeded();
        PutText(line);
    }
}

// ------------------------------------------------------------------ test page, watermark

void MU_CDruckServer::DrawTestPage()
{
    if (!pDC_)
        return;
    pDC_->SaveDC();
    pDC_->SelectFont(fonts_[0]);
    pDC_->SetTextAlign(ui::kAlignCenter | ui::kAlignTop);
    // The test text is centred on half of right_[0].
    pDC_->TextOut(right_[0] / 2, pageTop_[0] - topOffset_[1], printing::kTestPageText);
    pDC_->RestoreDC(-1);
}

void MU_CDruckServer::DrawWatermark()
{
    if (!pDC_)
        return;
    pDC_->SaveDC();
    pDC_->SelectFont(fonts_[0]);
    pDC_->SetTextAlign(ui::kAlignCenter | ui::kAlignTop);
    // The watermark is centred on half of right_[1], 700 units below where the table title would
    // stand.
    pDC_->TextOut(right_[1] / 2, pageTop_[1] - topOffset_[0] - 700, GetLanguageText(printing::kWatermarkText));
    pDC_->RestoreDC(-1);
}
