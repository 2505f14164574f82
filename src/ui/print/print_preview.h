// The print preview's window layer: a page recorded once into a picture
// through a print device with the printer's metrics, and a window that shows
// pictures of pages at any scale, with a status line, and reports keys,
// characters, clicks and size changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/print/print_device.h"

namespace ui {

class PagePicture;
namespace detail {
struct PaneAccess;
}

// A device whose one page is recorded into `picture` (the printer's metrics:
// what is drawn is laid out as on the printer).
std::unique_ptr<PrintDevice> OpenPictureDevice(const PageMetrics& metrics, std::shared_ptr<PagePicture>& picture);

class PreviewWindow {
public:
    struct Input {
        std::function<void(int vk)> keyDown;
        std::function<void(char ch)> character;  // CP1252
        std::function<void(int x, int y)> click;
        std::function<void(int width, int height)> resized;
    };
    // A page frame in window pixels, with the picture drawn into it (none: an
    // empty frame). The picture's sheet fills the frame less its border.
    struct Placed {
        Bounds frame;
        std::shared_ptr<PagePicture> picture;
        PageMetrics metrics;
    };

    explicit PreviewWindow(Input input);
    ~PreviewWindow();
    PreviewWindow(const PreviewWindow&) = delete;
    PreviewWindow& operator=(const PreviewWindow&) = delete;

    void SetPages(std::vector<Placed> pages);
    // The cursor over a page: the magnifying glass (a click zooms) or the
    // arrow; elsewhere always the arrow.
    void SetMagnify(bool on);
    bool CursorIsMagnify() const;
    void SetStatus(std::string_view text);
    std::string Status() const;
    void Show(int width, int height);
    void Hide();
    bool IsVisible() const;
    PrintSize ClientSize() const;
    // The width of a vertical scroll bar.
    static int ScrollBarWidth();
    // The window as it paints now: pixels 0xAARRGGBB row by row.
    std::vector<uint32_t> Grab(PrintSize& size);
    // How often the window painted.
    int Repaints() const;
    // The pages placed now, and the texts the picture of one of them draws,
    // in their order (CP1252; none for an empty frame).
    size_t PagesPlaced() const;
    std::vector<std::string> PageTexts(size_t index) const;
    // Key, character and click as the user gives them (for the window's own
    // tests and the preview's).
    void SendKey(int qtKey, const std::string& text = {});
    void SendClick(int x, int y);
    void SendMove(int x, int y);

private:
    friend struct detail::PaneAccess;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui
