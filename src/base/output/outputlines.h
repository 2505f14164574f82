// The debug output window: a top-level window "Protokollfenster" that shows a
// growing list of text lines in a fixed-pitch font.
//
// OutputLines is the window's line store and view state without any window: at
// most (max lines) lines and (max bytes) bytes of text, each line stored with its
// NUL. When it is full it drops its oldest lines up to the first separator line
// (a line beginning with 0x0C, drawn as a short horizontal rule). It also keeps
// the first line shown (top), the number of rows that fit (v) and the row of the
// newest line, and answers keys and scroll bars.
//
// COutputWnd joins a store to the window of the window layer. The framework has
// at most one at a time: OutputWindowAddLine creates it on the first line, and
// closing it by the user ends it, so that the next line opens a new, empty one.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "ui/boxes/output_window.h"

namespace base {

inline constexpr uint8_t kOutputSeparator = 0x0C;

class OutputLines {
public:
    // What the window has to do after AddLine.
    struct AddResult {
        bool stored = false;     // false: the line did not fit even after dropping
        bool discarded = false;  // old lines were dropped first
        bool invalidateAll = false;
        bool scrollUp = false;  // move the picture up by one row, clear the bottom row
        int32_t drawRow = 0;    // row in which the new line is drawn
    };

    OutputLines(int32_t maxLines, int32_t maxBytes);

    AddResult AddLine(std::string_view text);
    // No lines; the text is reused from its start.
    void Clear();

    int32_t LineCount() const { return n_; }
    // Line i (0 <= i < LineCount) as a NUL-terminated text.
    const char* Line(int32_t i) const { return text_.data() + offsets_[static_cast<size_t>(i)]; }
    static bool IsSeparator(const char* line) { return static_cast<uint8_t>(line[0]) == kOutputSeparator; }
    int32_t BytesUsed() const { return bytesUsed_; }
    int32_t MaxLines() const { return maxLines_; }
    int32_t MaxBytes() const { return maxBytes_; }

    // View state.
    int32_t Top() const { return top_; }
    int32_t Visible() const { return visible_; }
    int32_t LastRow() const { return lastRow_; }
    int32_t HPos() const { return hpos_; }
    void SetTop(int32_t t) { top_ = t; }

    // Rows that fit in a client area (at least 1).
    void Resize(int32_t clientHeight, int32_t lineHeight);
    // The vertical scroll range 0..max and the thumb position.
    struct Range {
        int32_t max;
        int32_t pos;
    };
    Range VScrollRange() const;

    // A key (Windows virtual-key code); false when the key is not handled.
    bool Key(int vk);
    // Scroll-bar requests (Windows scroll codes); false when nothing changed
    // that needs a repaint.
    bool VScroll(int code, int thumbPos);
    bool HScroll(int code, int thumbPos);

private:
    void Discard();

    std::vector<uint32_t> offsets_;
    std::vector<char> text_;
    int32_t n_ = 0;
    int32_t bytesUsed_ = 0;
    int32_t maxLines_;
    int32_t maxBytes_;
    int32_t top_ = 0;
    int32_t visible_ = 20;
    int32_t lastRow_ = 0;
    int32_t hpos_ = 0;
};

// Command ids of the window.
inline constexpr int kOutputCmdPrintBuffer = 40006;
inline constexpr int kOutputCmdClearPrevious = 40002;
inline constexpr int kOutputCmdClearAll = 40007;
inline constexpr int kOutputCmdSetFont = 40003;
inline constexpr int kOutputCmdHelp = 40004;
inline constexpr int kOutputCmdAbout = 40005;

}  // namespace base

class COutputWnd : public ui::OutputWindowClient {
public:
    // A store of the given size and its window, shown without being activated.
    // Without an application object there is no window; the store still works.
    COutputWnd(int32_t maxLines, int32_t maxBytes);
    ~COutputWnd() override;
    COutputWnd(const COutputWnd&) = delete;
    COutputWnd& operator=(const COutputWnd&) = delete;

    // Stores the line and shows it; a line that does not fit is dropped after
    // the message "Output: Der Speicher ist voll !".
    void AddLine(std::string_view text);
    void Clear();

    base::OutputLines& Lines() { return lines_; }
    ui::OutputWindow* Window() { return window_.get(); }

    // Calls of the window.
    int32_t LineCount() const override { return lines_.LineCount(); }
    const char* LineText(int32_t i) const override { return lines_.Line(i); }
    int32_t TopLine() const override { return lines_.Top(); }
    int32_t HorizontalPos() const override { return lines_.HPos(); }
    void OnKey(int vk) override;
    void OnVScroll(int code, int thumbPos) override;
    void OnHScroll(int code, int thumbPos) override;
    void OnResize(int clientHeight) override;
    void OnCommand(int id) override;
    void OnClosed() override;

private:
    void UpdateScrollBar();

    base::OutputLines lines_;
    std::unique_ptr<ui::OutputWindow> window_;
};

namespace base {

// The window's about box (command 40005). The box is a dialog of the dialog
// framework, which installs the function at start-up; until then the command
// does nothing. Returns the function installed before.
using OutputAboutFn = void (*)();
OutputAboutFn SetOutputAboutHook(OutputAboutFn fn);

// The framework's current output window (null when none is open).
COutputWnd* CurrentOutputWindow();

}  // namespace base

// Adds a line to the framework's output window, creating one (20,000 lines,
// 100,000 bytes) when none is open.
void OutputWindowAddLine(std::string_view text);

namespace base {

// Ends the current output window (for tests and the end of the program).
void CloseOutputWindow();

}  // namespace base
