#include "dialogs/mydialog.h"

#include <QChildEvent>
#include <QCursor>
#include <QEvent>
#include <QObject>
#include <QVariant>
#include <QWidget>

#include <map>
#include <string>

#include "base/language/language.h"
#include "base/messages/message.h"
#include "base/strings/cstr.h"

namespace {

constexpr int kTextLimit = 1000;
constexpr const char* kOwnCursorProperty = "kvWaitCursorSet";

// Keeps the wait cursor over a dialog and its controls while the framework's
// wait cursor is on: each time the mouse enters or moves over one of them, the
// widget takes the wait cursor, and gives it back once the flag is clear.
class WaitCursorFilter : public QObject {
public:
    explicit WaitCursorFilter(QObject* parent) : QObject(parent) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
            case QEvent::Enter:
            case QEvent::MouseMove:
            case QEvent::HoverMove:
            case QEvent::HoverEnter:
                if (auto* w = qobject_cast<QWidget*>(watched))
                    Apply(w);
                break;
            case QEvent::ChildAdded:
                if (auto* child = static_cast<QChildEvent*>(event)->child(); child && child->isWidgetType())
                    Watch(static_cast<QWidget*>(child));
                break;
            default:
                break;
        }
        return false;
    }

    void Watch(QWidget* w)
    {
        w->installEventFilter(this);
        for (QWidget* child : w->findChildren<QWidget*>())
            child->installEventFilter(this);
    }

private:
    static void Apply(QWidget* w)
    {
        const bool busy = Messages().waitCursorBusy != 0;
        const bool ours = w->property(kOwnCursorProperty).toBool();
        if (busy && !ours) {
            w->setProperty(kOwnCursorProperty, QVariant(true));
            w->setProperty("kvHadCursor", QVariant(w->testAttribute(Qt::WA_SetCursor)));
            w->setProperty("kvOldCursor", QVariant::fromValue(w->cursor()));
            w->setCursor(Qt::WaitCursor);
        } else if (busy) {
            if (w->cursor().shape() != Qt::WaitCursor)
                w->setCursor(Qt::WaitCursor);
        } else if (ours) {
            w->setProperty(kOwnCursorProperty, QVariant(false));
            if (w->property("kvHadCursor").toBool())
                w->setCursor(w->property("kvOldCursor").value<QCursor>());
            else
                w->unsetCursor();
        }
    }
};

ui::Dialog* g_mainWindow = nullptr;
std::map<int, Bitmap> g_bitmaps;

// Passes a text through the user-interface text translation; true (and the
// translated text) only when it named a language text.
bool TranslateText(const std::string& text, CStr1000& out)
{
    const std::string cut = text.size() > static_cast<size_t>(kTextLimit) ? text.substr(0, kTextLimit) : text;
    return AssignUIText(out, cut.c_str()) > 0;
}

}  // namespace

CMyDialog::CMyDialog(int templateId, ui::Dialog* parent) : ui::Dialog(templateId), parent_(parent)
{
    SetBackgroundColor(backgroundColor);
}

CMyDialog::CMyDialog(ui::DialogTemplate description, ui::Dialog* parent)
    : ui::Dialog(std::move(description)), parent_(parent)
{
    SetBackgroundColor(backgroundColor);
}

CMyDialog::CMyDialog() : ui::Dialog(ui::DialogTemplate{}) { SetBackgroundColor(backgroundColor); }

CMyDialog::CMyDialog(int templateId, ui::Dialog* parent, WithoutFaceHandling)
    : ui::Dialog(templateId), parent_(parent), faceHandling_(false)
{
}

CMyDialog::CMyDialog(ui::DialogTemplate description, ui::Dialog* parent, WithoutFaceHandling)
    : ui::Dialog(std::move(description)), parent_(parent), faceHandling_(false)
{
}

CMyDialog::~CMyDialog() = default;

int CMyDialog::DoModal(ui::Dialog* parent) { return ui::Dialog::DoModal(parent ? parent : parent_); }

bool CMyDialog::Create(ui::Dialog* parent) { return ui::Dialog::Create(parent ? parent : parent_); }

void CMyDialog::AttachCursorHandling()
{
    QWidget* w = Widget();
    if (w == nullptr)
        return;
    // The filter is a child of the window and goes with it.
    auto* filter = new WaitCursorFilter(w);
    filter->Watch(w);
    cursorFilter_ = filter;
}

bool CMyDialog::OnInitDialog()
{
    if (!ui::Dialog::OnInitDialog())
        return false;
    if (faceHandling_)
        AttachCursorHandling();
    if (!keepPosition) {
        const ui::Rect self = WindowRect();
        const ui::Rect at = CenteredDialogPosition(self.width, self.height, GetMainWindow());
        MoveWindow(at.x, at.y);
    }
    TranslateDialogTexts(*this);
    return true;
}

void TranslateDialogTexts(ui::Dialog& dialog)
{
    CStr1000 text;
    if (TranslateText(dialog.Caption(), text))
        dialog.SetCaption(text.GetText());
    for (int id : dialog.ItemIds()) {
        ui::Control* c = dialog.Item(id);
        if (c == nullptr)
            continue;
        if (TranslateText(c->Text(), text))
            c->SetText(text.GetText());
    }
}

ui::Rect CenteredDialogPosition(int width, int height, const ui::Dialog* mainWindow)
{
    if (mainWindow != nullptr && mainWindow->IsWindow()) {
        const ui::Rect work = ui::WorkAreaNear(mainWindow->WindowRect());
        return {work.x + (work.width - width) / 2, work.y + (work.height - height) / 2, width, height};
    }
    const ui::Rect screen = ui::PrimaryScreenArea();
    const int x = width <= screen.width ? (screen.width - width) / 2 : 0;
    const int y = height <= screen.height ? (screen.height - height) / 2 : 0;
    return {x, y, width, height};
}

void SetMainWindow(ui::Dialog* window) { g_mainWindow = window; }
ui::Dialog* GetMainWindow() { return g_mainWindow; }

Bitmap::Bitmap(int w, int h, uint32_t fill)
    : width(w > 0 ? w : 0),
      height(h > 0 ? h : 0),
      pixels(static_cast<size_t>(width) * static_cast<size_t>(height), fill)
{
}

bool CreateTransparencyMask(Bitmap& image, Bitmap& mask)
{
    if (image.IsEmpty() || image.pixels.size() != static_cast<size_t>(image.width) * image.height)
        return false;
    mask = Bitmap(image.width, image.height, kBitmapBlack);
    const uint32_t transparent = image.At(0, 0);
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        if (image.pixels[i] == transparent) {
            mask.pixels[i] = kBitmapWhite;
            image.pixels[i] = kBitmapBlack;
        }
    }
    return true;
}

void DrawTransparentLogo(const Bitmap& mask, Bitmap& target, int x, int y, const Bitmap& image)
{
    // Outside a smaller bitmap the logo counts as transparent: the target stays.
    auto pixel = [](const Bitmap& b, int px, int py, uint32_t outside) -> uint32_t {
        if (px < 0 || py < 0 || px >= b.width || py >= b.height ||
            b.pixels.size() != static_cast<size_t>(b.width) * b.height)
            return outside;
        return b.At(px, py);
    };
    for (int row = 0; row < kLogoHeight; ++row) {
        const int ty = y + row;
        if (ty < 0 || ty >= target.height)
            continue;
        for (int col = 0; col < kLogoWidth; ++col) {
            const int tx = x + col;
            if (tx < 0 || tx >= target.width)
                continue;
            uint32_t& t = target.At(tx, ty);
            t &= pixel(mask, col, row, kBitmapWhite);
            t |= pixel(image, col, row, 0);
        }
    }
}

bool RegisterBitmapResource(int id, Bitmap bitmap)
{
    if (id == 0 || g_bitmaps.count(id) != 0)
        return false;
    g_bitmaps.emplace(id, std::move(bitmap));
    return true;
}

const Bitmap* FindBitmapResource(int id)
{
    const auto it = g_bitmaps.find(id);
    return it != g_bitmaps.end() ? &it->second : nullptr;
}

void ResetBitmapResources() { g_bitmaps.clear(); }
