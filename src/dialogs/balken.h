// The progress bar that fills a share of its width, the dialog that hosts one and
// remembers whether it was cancelled, and the picture view that draws a packed
// bitmap into a window of a dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "dialogs/mydialog.h"
#include "images/muimage.h"
#include "ui/controls/owner_drawn.h"

// A bar filled white from the left over `percent` of its width (integer
// division), the rest showing the erased background.
class CBalkenControl : public ui::OwnerDrawn {
public:
    CBalkenControl();
    // Kept within 0..100; repaints.
    void SetPercent(int percent);
    uint8_t Percent() const { return percent_; }

protected:
    void OnPaint(ui::DeviceContext& dc) override;

private:
    uint8_t percent_ = 0;
};

// The control of the dialog's description the bar takes the place of.
inline constexpr int kBalkenControlId = 1004;

class CProzentBalkenDialog : public CMyDialog {
public:
    explicit CProzentBalkenDialog(int templateId, ui::Dialog* parent = nullptr);
    explicit CProzentBalkenDialog(ui::DialogTemplate description, ui::Dialog* parent = nullptr);
    ~CProzentBalkenDialog() override;

    CBalkenControl& Bar() { return bar_; }
    // Set by Cancel; stays set after the dialog has ended.
    bool Cancelled() const { return cancelled_ != 0; }

protected:
    bool OnInitDialog() override;
    void OnCancel() override;

private:
    CBalkenControl bar_;
    uint8_t cancelled_ = 0;
};

// Draws a packed bitmap (ui/paint/dib.h) into its window at a rectangle, unless its
// mask refuses editing, it is not shown, or it holds no picture. A paint that
// comes while it paints, is busy, or an engine call runs, is skipped and noted
// so that the owner repaints later.
class CBildAnzeigeWindow : public ui::OwnerDrawn {
public:
    CBildAnzeigeWindow();
    ~CBildAnzeigeWindow() override;

    // The mask's edit-refused flag (unset: the view belongs to no mask).
    std::function<bool()> maskEditRefused;
    int32_t shown = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint8_t busy = 0;

    // The picture, loaded and replaced through the image object; the owner
    // invalidates the window after a change.
    CMUImage image;
    // Loads a picture file of a type of the image classes (kImageType...) into
    // the image; false when it cannot be read (the image says why).
    bool LoadPicture(std::string_view path, int32_t type) { return image.ReadFromPath(path, type); }
    bool HasPicture() const { return image.GetWidth() != 0; }
    bool PaintSkipped() const { return paintSkipped_ != 0; }

protected:
    void OnPaint(ui::DeviceContext& dc) override;

private:
    uint8_t painting_ = 0;
    uint8_t paintSkipped_ = 0;
};
