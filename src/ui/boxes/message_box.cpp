#include "ui/boxes/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/cp1252.h"
#include "ui/app/application.h"
#include "ui/app/text.h"

namespace ui {

std::optional<ButtonSet> ButtonsOf(uint32_t type)
{
    switch (type & MB_TYPEMASK) {
        case MB_OK:
            return ButtonSet{1, {IDOK, 0, 0}};
        case MB_OKCANCEL:
            return ButtonSet{2, {IDOK, IDCANCEL, 0}};
        case MB_ABORTRETRYIGNORE:
            return ButtonSet{3, {IDABORT, IDRETRY, IDIGNORE}};
        case MB_YESNOCANCEL:
            return ButtonSet{3, {IDYES, IDNO, IDCANCEL}};
        case MB_YESNO:
            return ButtonSet{2, {IDYES, IDNO, 0}};
        case MB_RETRYCANCEL:
            return ButtonSet{2, {IDRETRY, IDCANCEL, 0}};
        default:
            return std::nullopt;
    }
}

namespace {

// Index of the default button within the set (0-based).
int DefaultIndex(uint32_t type, const ButtonSet& set)
{
    const int n = static_cast<int>((type & MB_DEFMASK) >> 8);
    return n < set.count ? n : 0;
}

}  // namespace

int DefaultAnswer(uint32_t type)
{
    const std::optional<ButtonSet> set = ButtonsOf(type);
    if (!set)
        return 0;
    return set->answers[DefaultIndex(type, *set)];
}

std::string_view ButtonLabel(int answer)
{
    switch (answer) {
        case IDOK:
            return "OK";
        case IDCANCEL:
            return "Abbrechen";
        case IDABORT:
            return "Abbrechen";
        case IDRETRY:
            return "Wiederholen";
        case IDIGNORE:
            return "Ignorieren";
        case IDYES:
            return "Ja";
        case IDNO:
            return "Nein";
        default:
            return {};
    }
}

// ---- standard error ----

int StderrBoxBackend::Show(const BoxRequest& request)
{
    std::string out;
    out += platform::Cp1252ToUtf8(request.caption ? *request.caption : kDefaultCaption);
    out += ":\n";
    out += platform::Cp1252ToUtf8(request.text);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
    return DefaultAnswer(request.type);
}

// ---- Qt ----

namespace {

// The answer Escape and the window's close button give: Cancel, else No (a
// question is declined), else the single OK; an Abort-Retry-Ignore box must be
// answered with one of its buttons (0).
int EscapeAnswer(const ButtonSet& set)
{
    int escape = set.count == 1 ? set.answers[0] : 0;
    for (int i = 0; i < set.count; ++i)
        if (set.answers[i] == IDNO && escape == 0)
            escape = IDNO;
    for (int i = 0; i < set.count; ++i)
        if (set.answers[i] == IDCANCEL)
            escape = IDCANCEL;
    return escape;
}

// OK leads and Cancel closes the row; every other button keeps its place in the
// set.
QMessageBox::ButtonRole RoleOf(int answer)
{
    switch (answer) {
        case IDOK:
            return QMessageBox::AcceptRole;
        case IDCANCEL:
            return QMessageBox::RejectRole;
        default:
            return QMessageBox::ActionRole;
    }
}

QMessageBox::Icon IconOf(uint32_t type)
{
    switch (type & MB_ICONMASK) {
        case MB_ICONSTOP:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// A box keeps its size: its window offers title and close, no maximise.
void NoMaximise(QMessageBox* box)
{
    box->setWindowFlags((box->windowFlags() & ~(Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint)) |
                        Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowCloseButtonHint);
}

// A box sizes itself to its text when it is shown and keeps that size. At a
// scale that is not whole (150 %) the window system gets the size in device
// pixels together with a resize step of a logical pixel rounded to whole device
// pixels (2 at 150 %); a window manager that honours the step shortens the box to
// a multiple of it, and the lost pixel goes off the text's last line. The box is
// made as much larger as it takes for its device size to be a multiple of the
// step, so that nothing is taken from it.
int FitToStep(int logical, qreal ratio)
{
    const int step = std::max(1, int(std::lround(ratio)));
    for (int size = logical; size < logical + 4 * step; ++size)
        if (int(std::lround(size * ratio)) % step == 0)
            return size;
    return logical;
}

class Box : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    // The box sets its size again whenever its layout asks for it.
    bool event(QEvent* event) override
    {
        const bool done = QMessageBox::event(event);
        if (event->type() == QEvent::LayoutRequest)
            Fit();
        return done;
    }
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        Fit();
    }

private:
    void Fit()
    {
        const qreal ratio = devicePixelRatioF();
        if (ratio == std::floor(ratio))
            return;
        const QSize fitted(FitToStep(width(), ratio), FitToStep(height(), ratio));
        if (fitted != size())
            setFixedSize(fitted);
    }
};

// The window a new box belongs to: the open modal window, else the active one.
QWidget* OwnerWindow()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

}  // namespace

int QtBoxBackend::Show(const BoxRequest& request)
{
    if (!HasApplication() || !OnApplicationThread())
        return 0;
    const std::optional<ButtonSet> set = ButtonsOf(request.type);
    if (!set)
        return 0;

    // The box lives on the heap and is watched: if its owner goes away while the
    // box runs its loop, the box goes with it and the answer is 0.
    QPointer<QMessageBox> box = new Box(OwnerWindow());
    box->setWindowTitle(ToQString(request.caption ? *request.caption : kDefaultCaption));
    box->setTextFormat(Qt::PlainText);
    box->setText(ToQString(request.text));
    box->setIcon(IconOf(request.type));
    NoMaximise(box);

    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (int i = 0; i < set->count; ++i) {
        const int answer = set->answers[i];
        QPushButton* button = box->addButton(ToQString(ButtonLabel(answer)), RoleOf(answer));
        // "Ja" and "Nein" answer to their first letters, as the keys of a question.
        if (answer == IDYES)
            button->setShortcut(QKeySequence(Qt::Key_J));
        else if (answer == IDNO)
            button->setShortcut(QKeySequence(Qt::Key_N));
        buttons.emplace_back(button, answer);
        if (i == DefaultIndex(request.type, *set))
            box->setDefaultButton(button);
        if (answer == EscapeAnswer(*set))
            box->setEscapeButton(button);
    }

    box->setWindowModality(Qt::ApplicationModal);
    if (request.type & (MB_TOPMOST | MB_SYSTEMMODAL))
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (request.type & MB_SETFOREGROUND) {
        box->show();
        box->raise();
        box->activateWindow();
    }

    box->exec();
    if (box.isNull())
        return 0;

    int answer = 0;
    QAbstractButton* clicked = box->clickedButton();
    for (const auto& [button, id] : buttons) {
        if (button == clicked)
            answer = id;
    }
    delete box.data();
    return answer;
}

void QtBoxBackend::ShowNotice(const BoxRequest& request)
{
    if (!HasApplication() || !OnApplicationThread())
        return;
    auto* box = new Box(OwnerWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(ToQString(request.caption ? *request.caption : kDefaultCaption));
    box->setTextFormat(Qt::PlainText);
    box->setText(ToQString(request.text));
    box->setIcon(IconOf(request.type));
    NoMaximise(box);
    box->addButton(ToQString(ButtonLabel(IDOK)), QMessageBox::AcceptRole);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

// ---- selection of the back-end ----

namespace {

std::atomic<MessageBoxBackend*> g_messageBoxes{nullptr};

}  // namespace

MessageBoxBackend* SetMessageBoxBackend(MessageBoxBackend* backend) { return g_messageBoxes.exchange(backend); }

MessageBoxBackend& ActiveMessageBoxBackend()
{
    if (MessageBoxBackend* installed = g_messageBoxes.load())
        return *installed;
    static QtBoxBackend qt;
    static StderrBoxBackend err;
    if (HasApplication())
        return qt;
    return err;
}

int ShowBox(const BoxRequest& request) { return ActiveMessageBoxBackend().Show(request); }

void ShowNoticeBox(std::string_view text, std::optional<std::string_view> caption)
{
    ActiveMessageBoxBackend().ShowNotice(BoxRequest{text, caption, MB_OK});
}

int ShowBox(std::string_view text, std::optional<std::string_view> caption, uint32_t type)
{
    return ShowBox(BoxRequest{text, caption, type});
}

// ---- the way of a control's boxes ----

namespace {

ControlMessages* g_controlMessages = nullptr;

}  // namespace

ControlMessages* SetControlMessages(ControlMessages* messages) { return std::exchange(g_controlMessages, messages); }

int ShowControlMessage(std::string_view text, uint32_t type)
{
    if (g_controlMessages != nullptr)
        return g_controlMessages->Show(text, type);
    return ShowBox(text, std::nullopt, type);
}

}  // namespace ui
