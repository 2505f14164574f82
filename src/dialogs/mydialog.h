// The base dialog of every dialog window of the framework and the application.
//
// `CMyDialog` gives a dialog one background colour for its face and its static
// texts, the wait cursor over the whole dialog while the framework's wait cursor
// is on (the busy flag of base/messages/message.h), and when it opens: placement in the
// middle of the main window's monitor (or of the primary screen) and translation
// of the caption and of every control's text that names a language text ("#n",
// "#Un", "$n"; see AssignUIText in base/language/language.h).
//
// The same module holds the bitmaps that the wait and splash dialogs draw their
// logo from: images are registered by resource id, a mask makes the colour of
// the top-left pixel transparent, and the logo is drawn through that mask.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/dialog.h"

class QObject;

// The background colour of the base dialog (a Windows colour value 0x00BBGGRR).
inline constexpr uint32_t kMyDialogBackground = 0xF0F0F0;

class CMyDialog : public ui::Dialog {
public:
    // A dialog from the description registered under `templateId`, belonging to
    // `parent` (used when DoModal/Create are given none).
    explicit CMyDialog(int templateId, ui::Dialog* parent = nullptr);
    // A dialog from a description made at run time.
    explicit CMyDialog(ui::DialogTemplate description, ui::Dialog* parent = nullptr);
    // A dialog without a description of its own (an empty one).
    CMyDialog();
    ~CMyDialog() override;

    // Runs or creates the dialog; without a parent here, with the constructor's.
    int DoModal(ui::Dialog* parent = nullptr);
    bool Create(ui::Dialog* parent = nullptr);

    // When set before the dialog opens, opening does not move it.
    uint8_t keepPosition = 0;
    // The colour of the dialog face and its statics.
    uint32_t backgroundColor = kMyDialogBackground;

    ui::Dialog* ParentWindow() const { return parent_; }

protected:
    // A subclass whose windows take neither the colour nor the wait cursor (the
    // splash window).
    struct WithoutFaceHandling {};
    CMyDialog(int templateId, ui::Dialog* parent, WithoutFaceHandling);
    CMyDialog(ui::DialogTemplate description, ui::Dialog* parent, WithoutFaceHandling);

    // Places the dialog and translates its texts (see the file comment).
    bool OnInitDialog() override;

private:
    void AttachCursorHandling();
    ui::Dialog* parent_ = nullptr;
    bool faceHandling_ = true;
    QObject* cursorFilter_ = nullptr;
};

// The application's main window: dialogs open centred on its monitor while it
// has a window. nullptr: none.
void SetMainWindow(ui::Dialog* window);
ui::Dialog* GetMainWindow();

// Where a dialog of size w x h goes when it opens (see CMyDialog::OnInitDialog):
// on the main window's monitor's work area when there is one, else on the
// primary screen's full area (0 where it does not fit). Halves round to zero.
ui::Rect CenteredDialogPosition(int width, int height, const ui::Dialog* mainWindow);

// Translates the caption and the controls' texts of a dialog window that name
// language texts; texts are read up to 1000 characters.
void TranslateDialogTexts(ui::Dialog& dialog);

// A bitmap: width x height pixels 0xAARRGGBB, row by row from the top.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    Bitmap() = default;
    Bitmap(int w, int h, uint32_t fill = 0xFF000000);
    bool IsEmpty() const { return width <= 0 || height <= 0; }
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    uint32_t& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline constexpr uint32_t kBitmapWhite = 0xFFFFFFFF;
inline constexpr uint32_t kBitmapBlack = 0xFF000000;

// Logo size that DrawTransparentLogo always draws.
inline constexpr int kLogoWidth = 200;
inline constexpr int kLogoHeight = 70;

// Makes `mask` a two-colour bitmap of the image's size: white where the image has
// the colour of its pixel (0,0), black elsewhere; those transparent pixels of the
// image become black. false (nothing changed) for an empty image.
bool CreateTransparencyMask(Bitmap& image, Bitmap& mask);

// Draws a logo at x, y of the target over 200 x 70 pixels: the target is ANDed
// with the mask, then ORed with the image. Where the bitmaps are smaller than
// that the target stays as it was; nothing is drawn outside the target.
void DrawTransparentLogo(const Bitmap& mask, Bitmap& target, int x, int y, const Bitmap& image);

// The application's bitmap resources by id.
bool RegisterBitmapResource(int id, Bitmap bitmap);  // false when the id is taken or 0
const Bitmap* FindBitmapResource(int id);
void ResetBitmapResources();
