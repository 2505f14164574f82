// The window of the debug output: a top-level frame "Protokollfenster" with both
// scroll bars that draws lines in a fixed-pitch font (8 points, line height 10
// points). The lines and the view state belong to the window's client above the
// window layer; the window asks it for what to draw and hands it keys, scroll-bar
// requests, size changes, commands and its closing.
//
// User-interface thread only; needs the application object.
#pragma once

#include <cstdint>

#include "ui/app/scroll_codes.h"

class QWidget;

namespace ui {

class OutputWindowClient {
public:
    virtual ~OutputWindowClient() = default;
    virtual int32_t LineCount() const = 0;
    // CP1252, NUL-terminated; a first byte 0x0C marks a separator.
    virtual const char* LineText(int32_t i) const = 0;
    virtual int32_t TopLine() const = 0;
    virtual int32_t HorizontalPos() const = 0;  // 0..4, ten characters a step
    virtual void OnKey(int vk) = 0;             // Windows virtual-key code
    virtual void OnVScroll(int code, int thumbPos) = 0;
    virtual void OnHScroll(int code, int thumbPos) = 0;
    virtual void OnResize(int clientHeight) = 0;
    virtual void OnCommand(int id) = 0;
    // The user closed the window. The client may destroy the OutputWindow from
    // here; the window is then deleted once its event has ended.
    virtual void OnClosed() = 0;
};

class OutputWindow {
public:
    // Creates the window and shows it without activating it. Without an
    // application object nothing is created (IsValid() is false).
    explicit OutputWindow(OutputWindowClient& client);
    ~OutputWindow();
    OutputWindow(const OutputWindow&) = delete;
    OutputWindow& operator=(const OutputWindow&) = delete;

    bool IsValid() const { return widget_ != nullptr; }
    // False when the fixed-pitch font could not be had (the system font is used).
    bool FontCreated() const;
    int LineHeight() const;
    int ClientHeight() const;

    // Repaints everything.
    void InvalidateAll();
    // Moves the picture up by one line (a block copy) and clears the bottom row.
    void ScrollUpOneLine();
    // Draws the line of a row (0-based).
    void DrawRow(int row);
    void SetVScroll(int max, int pos);
    void SetHScroll(int pos);
    // The font dialog on the current font; true when a font was chosen. The
    // line height becomes ten eighths of the font's height.
    bool ChooseFont();
    // Closes the window as the user would.
    void Close();

    QWidget* Widget() const;

private:
    class Impl;
    Impl* widget_ = nullptr;
};

}  // namespace ui
