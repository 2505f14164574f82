// The print manager's frame window: a top-level window with a menu bar whose
// items carry accelerators, a tool bar, a status line and one pane (the
// preview's page area). In preview mode the menu bar and its accelerators
// make way for the tool bar; leaving it brings them back.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ui/print/print_device.h"

namespace ui {

class PreviewWindow;

class FrameWindow {
public:
    struct Input {
        std::function<void(int vk)> keyDown;
        std::function<void(char ch)> character;  // CP1252
        std::function<void(int id)> command;     // a menu item or a tool button
        std::function<void(bool active)> activated;
        std::function<void()> closeAsked;  // the window's close box
    };

    explicit FrameWindow(Input input);
    ~FrameWindow();
    FrameWindow(const FrameWindow&) = delete;
    FrameWindow& operator=(const FrameWindow&) = delete;

    void SetTitle(std::string_view text);
    std::string Title() const;

    // A menu item under the menu `menu` (made on first use) with its command
    // and an accelerator in the toolkit's notation ("Ctrl+P"; empty: none).
    void AddMenuItem(std::string_view menu, std::string_view text, int id, std::string_view accelerator = {});
    bool MenuVisible() const;
    // A tool bar button with its command.
    void AddToolButton(std::string_view text, int id);
    void SetToolEnabled(int id, bool enabled);
    bool ToolEnabled(int id) const;
    // Clicks a tool button as a user does (nothing when it is disabled).
    void ClickTool(int id);
    void RemoveToolBar();
    bool HasToolBar() const;
    bool ToolBarVisible() const;

    void SetStatus(std::string_view text);
    std::string Status() const;

    void SetPreviewMode(bool on);
    bool InPreviewMode() const { return previewMode_; }

    // The pane (null: none); the frame does not own it.
    void SetPane(PreviewWindow* pane);

    void Show(int width, int height);
    void Hide();
    bool IsVisible() const;
    void Maximise();
    void Minimise();
    void Restore();
    bool IsMaximised() const;
    bool IsMinimised() const;
    // The window's rectangle when neither minimised nor maximised.
    Bounds RestoredRect() const;
    void Activate();
    bool IsActive() const;
    // The title of the window that was active when the frame was last
    // activated (empty: none, or it is gone).
    std::string LastActivatingTitle() const;

    // A key or character as the user types it into the frame, with the
    // toolkit's modifier bits (Ctrl, Shift, Alt): the frame's accelerators
    // take it first, as they take a typed key.
    void SendKey(int qtKey, const std::string& text = {}, unsigned qtModifiers = 0);
    // Runs `call` once the current input has been handled (the window loop's
    // next turn): for work that would end the window handling the input.
    void Post(std::function<void()> call);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    bool previewMode_ = false;
};

// The window activated after a preview: of the enabled top-level windows that
// have no sizing border, the last one whose title (its first 28 characters) is
// not empty. Answers false when there is none.
bool ActivateLastPlainWindow();

// The window that is active now has this title (tests and logs; empty: none).
std::string ActiveWindowTitle();

}  // namespace ui
