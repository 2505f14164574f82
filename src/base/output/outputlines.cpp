/*
 * Keeps debug output lines in a fixed flat text buffer with one offset per line and tracks which
 * lines a window shows. OutputLines::AddLine stores a line, dropping old lines first when full,
 * and returns an AddResult. COutputWnd turns that result into repaint, scroll and scroll-bar calls
 * on its window. Keys and scroll-bar requests change only the top line and the row of the newest
 * line; COutputWnd then repaints. The single framework window is held in g_outputWnd:
 * OutputWindowAddLine creates it on demand, and OnClosed deletes it when the user closes it.
 */
#include "base/output/outputlines.h"

#include <algorithm>
#include <cstring>

#include "base/messages/message.h"
#include "base/output/callcodes_export.h"
#include "ui/boxes/message_box.h"

namespace {

// Windows virtual-key codes the window answers.
constexpr int kVkPageUp = 0x21;
constexpr int kVkPageDown = 0x22;
constexpr int kVkEnd = 0x23;
constexpr int kVkHome = 0x24;
constexpr int kVkUp = 0x26;
constexpr int kVkDown = 0x28;
constexpr int kVkExecute = 0x2B;
constexpr int kVkInsert = 0x2D;

// The horizontal position is kept within 0..4.
constexpr int kHMax = 4;

// The framework's single output window. It is null until the first line arrives and again after
// the window is closed.
COutputWnd* g_outputWnd = nullptr;
base::OutputAboutFn g_aboutHook = nullptr;

// Shows a plain message box with the given call code.
void Message(const char* text, uint16_t code)
{
    ShowMessage(text, CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(code)), ui::MB_OK, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// OutputLines

base::OutputLines::OutputLines(int32_t maxLines, int32_t maxBytes)
    : offsets_(static_cast<size_t>(std::max(maxLines, 1))),
      text_(static_cast<size_t>(std::max(maxBytes, 1))),
      maxLines_(std::max(maxLines, 1)),
      maxBytes_(std::max(maxBytes, 1))
{
}

// Drops the oldest lines up to and including the first separator at index 1 or
// more (searched up to index n - 2); all lines when there is none.
void base::OutputLines::Discard()
{
    // If no separator is found, every line is dropped.
    int32_t drop = n_;
    // Separators at index 0 and at the newest index are not searched, so at least one line is
    // dropped and a separator never becomes the only line kept.
    for (int32_t i = 1; i <= n_ - 2; ++i) {
        if (IsSeparator(Line(i))) {
            drop = i + 1;
            break;
        }
    }
    const int32_t remaining = n_ - drop;
    if (remaining > 0) {
        const uint32_t from = offsets_[static_cast<size_t>(drop)];
        std::memmove(text_.data(), text_.data() + from, static_cast<size_t>(bytesUsed_) - from);
        bytesUsed_ -= static_cast<int32_t>(from);
        for (int32_t i = 0; i < remaining; ++i)
            offsets_[static_cast<size_t>(i)] = offsets_[static_cast<size_t>(i + drop)] - from;
    } else {
        bytesUsed_ = 0;
    }
    n_ = remaining;
    // Sets top to the number of lines kept and the row of the newest line to 0, so the window
    // starts again with an empty view.
    top_ = remaining;
    lastRow_ = 0;
}

base::OutputLines::AddResult base::OutputLines::AddLine(std::string_view text)
{
    AddResult r;
    // A line ends at its first NUL, as it is stored NUL-terminated.
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    // The length includes the NUL that ends the stored line.
    const int64_t len = static_cast<int64_t>(text.size()) + 1;

    // One line slot and one byte are always kept spare. For example, with maxLines 20,000, the
    // store counts as full at 19,999 lines.
    auto full = [&] { return n_ >= maxLines_ - 1 || bytesUsed_ + len >= maxBytes_ - 1; };
    if (full()) {
        Discard();
        r.discarded = true;
    }
    // A line too long for the empty store is not stored, but discarded may still be true.
    if (full())
        return r;

    offsets_[static_cast<size_t>(n_)] = static_cast<uint32_t>(bytesUsed_);
    std::memcpy(text_.data() + bytesUsed_, text.data(), text.size());
    text_[static_cast<size_t>(bytesUsed_ + len - 1)] = 0;
    bytesUsed_ += static_cast<int32_t>(len);
    n_++;
    r.stored = true;

    // The newest line lies below the view, for example after the user scrolled up. The view jumps
    // so that top becomes n - v + 1 and the row of the newest line becomes v - 1.
    if (top_ + visible_ < n_) {
        r.invalidateAll = true;
        top_ = n_ - visible_ + 1;
        lastRow_ = n_ - top_;
    }
    // Once v - 1 rows are in use, the picture scrolls by one row instead of filling the last row.
    // With v = 20, the 20th line sets scrollUp and makes top 1.
    if (lastRow_ >= visible_ - 1) {
        r.scrollUp = true;
        top_++;
    } else {
        lastRow_++;
    }
    // lastRow_ counts the rows in use, so the newest line is drawn in row lastRow_ - 1.
    r.drawRow = lastRow_ - 1;
    return r;
}

// The horizontal position and the number of visible rows are kept.
void base::OutputLines::Clear()
{
    n_ = 0;
    bytesUsed_ = 0;
    top_ = 0;
    lastRow_ = 0;
}

void base::OutputLines::Resize(int32_t clientHeight, int32_t lineHeight)
{
    // For example, a client height of 405 with a line height of 20 gives 20 rows. A line height of
    // 0 or less gives 1 row.
    visible_ = lineHeight > 0 ? std::max(clientHeight / lineHeight, 1) : 1;
}

base::OutputLines::Range base::OutputLines::VScrollRange() const
{
    // Both the range end and the thumb are set to n - v + 1, which puts the thumb at the bottom,
    // matching AddLine's view.
    if (n_ >= visible_)
        return {n_ - visible_ + 1, n_ - visible_ + 1};
    return {1, 1};
}

bool base::OutputLines::Key(int vk)
{
    const int32_t n = n_;
    const int32_t v = visible_;
    // last is the largest top line that still fills the view. For example, n = 50 and v = 20 give
    // 31.
    const int32_t last = n - v + 1;
    int32_t t = top_;
    switch (vk) {
        case kVkPageUp:
            t = std::max(t - v, 0);
            break;
        case kVkPageDown:
            // Page Down moves only while lines remain below the view. From top 0 with n = 50 and v
            // = 20, it moves to min(20, 31) = 20.
            if (t + v - 1 < n)
                t = std::min(t + v, last);
            break;
        case kVkEnd:
            if (t + v - 1 < n)
                t = last;
            break;
        case kVkHome:
            t = 0;
            break;
        case kVkUp:
            if (t > 0)
                t--;
            break;
        case kVkDown:
            if (t + v - 1 < n)
                t++;
            break;
        // Execute and Insert move the top by 100 lines, limited to last or 0.
        case kVkExecute:
            if (t < last)
                t = std::min(t + 100, last);
            break;
        case kVkInsert:
            t = std::max(t - 100, 0);
            break;
        default:
            return false;
    }
    // Any key handled returns true, even when top did not change. lastRow_ is set to n - t and can
    // be larger than the number of visible rows.
    top_ = t;
    lastRow_ = n - t;
    return true;
}

// Line, page, top and bottom requests go through the matching key, so both paths follow the same
// limits.
bool base::OutputLines::VScroll(int code, int thumbPos)
{
    switch (code) {
        case ui::SB_LINEUP:
            return Key(kVkUp);
        case ui::SB_LINEDOWN:
            return Key(kVkDown);
        case ui::SB_PAGEUP:
            return Key(kVkPageUp);
        case ui::SB_PAGEDOWN:
            return Key(kVkPageDown);
        case ui::SB_TOP:
            return Key(kVkHome);
        case ui::SB_BOTTOM:
            return Key(kVkEnd);
        case ui::SB_THUMBPOSITION: {
            int32_t t = std::max(thumbPos, 0);
            // With fewer than v - 1 lines, the thumb always returns to the top. Otherwise it is
            // capped at n - v + 1.
            if (n_ < visible_ - 1)
                t = 0;
            else
                t = std::min(t, n_ - visible_ + 1);
            top_ = t;
            lastRow_ = n_ - t;
            return true;
        }
        // SB_THUMBTRACK is not handled vertically, so dragging the thumb repaints only on release.
        default:
            return false;
    }
}

bool base::OutputLines::HScroll(int code, int thumbPos)
{
    int32_t h = hpos_;
    switch (code) {
        case ui::SB_LINEUP:
        case ui::SB_PAGEUP:
            h--;
            break;
        // Line and page requests both move by one position.
        case ui::SB_LINEDOWN:
        case ui::SB_PAGEDOWN:
            h++;
            break;
        case ui::SB_TOP:
            h = 0;
            break;
        case ui::SB_BOTTOM:
            h = kHMax;
            break;
        case ui::SB_THUMBPOSITION:
        case ui::SB_THUMBTRACK:
            h = thumbPos;
            break;
        default:
            return false;
    }
    h = std::clamp(h, 0, kHMax);
    // Returns false when the clamped position is unchanged, so no repaint happens at either end.
    if (h == hpos_)
        return false;
    hpos_ = h;
    return true;
}

// ---------------------------------------------------------------------------
// COutputWnd

COutputWnd::COutputWnd(int32_t maxLines, int32_t maxBytes) : lines_(maxLines, maxBytes)
{
    // Without a valid window the object stays usable: every window call below checks window_.
    window_ = std::make_unique<ui::OutputWindow>(*this);
    if (!window_->IsValid()) {
        window_.reset();
        return;
    }
    // A missing font is reported, but the window is kept.
    if (!window_->FontCreated())
        Message("Output Font not created !", base::kCC_OutputFont);
    lines_.Resize(window_->ClientHeight(), window_->LineHeight());
    // Starts with the horizontal position 0 and a vertical range and thumb of 1.
    window_->SetHScroll(0);
    window_->SetVScroll(1, 1);
}

COutputWnd::~COutputWnd()
{
    // Clears the global pointer only when it points to this object.
    if (g_outputWnd == this)
        g_outputWnd = nullptr;
}

void COutputWnd::UpdateScrollBar()
{
    if (!window_)
        return;
    // Passes VScrollRange's max and pos to the window.
    const base::OutputLines::Range r = lines_.VScrollRange();
    window_->SetVScroll(r.max, r.pos);
}

void COutputWnd::AddLine(std::string_view text)
{
    const base::OutputLines::AddResult r = lines_.AddLine(text);
    // A line that is not stored is reported and dropped, and nothing is repainted.
    if (!r.stored) {
        Message("Output: Der Speicher ist voll !", base::kCC_OutputFull);
        return;
    }
    if (!window_)
        return;
    // A full repaint is needed when lines shifted in the store or the view jumped.
    if (r.invalidateAll || r.discarded)
        window_->InvalidateAll();
    // Scrolls before drawing, so the new line goes into the row freed at the bottom.
    if (r.scrollUp)
        window_->ScrollUpOneLine();
    window_->DrawRow(r.drawRow);
    UpdateScrollBar();
}

void COutputWnd::Clear()
{
    lines_.Clear();
    if (window_) {
        UpdateScrollBar();
        window_->InvalidateAll();
    }
}

void COutputWnd::OnKey(int vk)
{
    if (!lines_.Key(vk) || !window_)
        return;
    // The thumb follows the new top line, not VScrollRange's pos.
    window_->SetVScroll(lines_.VScrollRange().max, lines_.Top());
    window_->InvalidateAll();
}

void COutputWnd::OnVScroll(int code, int thumbPos)
{
    if (!lines_.VScroll(code, thumbPos) || !window_)
        return;
    window_->SetVScroll(lines_.VScrollRange().max, lines_.Top());
    window_->InvalidateAll();
}

void COutputWnd::OnHScroll(int code, int thumbPos)
{
    if (!window_)
        return;
    if (lines_.HScroll(code, thumbPos)) {
        window_->SetHScroll(lines_.HPos());
        window_->InvalidateAll();
    }
}

void COutputWnd::OnResize(int clientHeight)
{
    if (!window_)
        return;
    lines_.Resize(clientHeight, window_->LineHeight());
    UpdateScrollBar();
}

base::OutputAboutFn base::SetOutputAboutHook(base::OutputAboutFn fn)
{
    const base::OutputAboutFn before = g_aboutHook;
    g_aboutHook = fn;
    return before;
}

void COutputWnd::OnCommand(int id)
{
    switch (id) {
        case base::kOutputCmdPrintBuffer:
        case base::kOutputCmdClearPrevious:
        case base::kOutputCmdHelp:
            // Three commands only show the "not yet" message.
            Message("Geht leider noch nicht !", base::kCC_OutputNotYet);
            break;
        case base::kOutputCmdClearAll:
            Clear();
            break;
        case base::kOutputCmdSetFont:
            if (window_ && window_->ChooseFont()) {
                // A new font changes the line height, so the number of visible rows is computed
                // again.
                OnResize(window_->ClientHeight());
                window_->InvalidateAll();
            }
            break;
        case base::kOutputCmdAbout:
            // Does nothing until the hook is installed.
            if (g_aboutHook)
                g_aboutHook();
            break;
        default:
            break;
    }
}

void COutputWnd::OnClosed()
{
    // The framework's own window deletes itself. Nothing may touch members after the delete, which
    // is why it returns at once.
    if (g_outputWnd == this) {
        g_outputWnd = nullptr;
        delete this;
        return;
    }
    // Any other instance keeps its store and loses only its window.
    window_.reset();
}

COutputWnd* base::CurrentOutputWindow() { return g_outputWnd; }

void OutputWindowAddLine(std::string_view text)
{
    // Created on demand, so the first line after the user closed the window opens a new, empty
    // one.
    if (!g_outputWnd)
        g_outputWnd = new COutputWnd(20000, 100000);
    g_outputWnd->AddLine(text);
}

void base::CloseOutputWindow()
{
    // Deleting null does nothing, so this can be called when no window is open.
    delete g_outputWnd;
    g_outputWnd = nullptr;
}
