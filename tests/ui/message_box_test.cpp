/*
 * Checks the message-box layer: how a type word maps to its button set, default answer and labels,
 * how backends are installed and nested, and how the Qt backend shows a box and turns the pressed
 * button into an answer. The Qt tests call Show, which blocks in the box's own modal loop. A
 * BoxPresser made just before each call polls from inside that loop, records what the box shows,
 * then presses a button, sends Escape or runs a custom action so that Show returns. ShowBox is
 * checked against a recording backend, and a last test checks box sizes at fractional display
 * scales.
 */
#include "ui/boxes/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "ui/app/application.h"
#include "ui/app/text.h"

using namespace ui;

// Each case pairs a type word with its buttons in order and its default answer. A default-button
// flag past the end of the set falls back to the first button, as with MB_DEFBUTTON2 on MB_OK or
// MB_DEFBUTTON3 on MB_YESNO.
TEST(MessageBoxType, ButtonSetsAndDefaultAnswers)
{
    struct Case {
        uint32_t type;
        std::vector<int> buttons;
        int defaultAnswer;
    } cases[] = {
        {MB_OK, {IDOK}, IDOK},
        {MB_OK | MB_DEFBUTTON2, {IDOK}, IDOK},  // beyond the set: the first button
        {MB_OKCANCEL, {IDOK, IDCANCEL}, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONEXCLAMATION, {IDOK, IDCANCEL}, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE},
        {MB_YESNOCANCEL | MB_DEFBUTTON2, {IDYES, IDNO, IDCANCEL}, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3 | MB_TASKMODAL | MB_SETFOREGROUND, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, IDYES},
        {MB_YESNO | MB_DEFBUTTON3, {IDYES, IDNO}, IDYES},
        {MB_YESNO | 0x300, {IDYES, IDNO}, IDYES},
        {MB_RETRYCANCEL | MB_DEFBUTTON2, {IDRETRY, IDCANCEL}, IDCANCEL},
    };
    for (const Case& c : cases) {
        const auto set = ButtonsOf(c.type);
        // The set is asserted before it is dereferenced for its answers and count.
        ASSERT_TRUE(set) << std::hex << c.type;
        EXPECT_EQ(std::vector<int>(set->answers, set->answers + set->count), c.buttons) << std::hex << c.type;
        EXPECT_EQ(DefaultAnswer(c.type), c.defaultAnswer) << std::hex << c.type;
    }
    // Type values 6 to 15 name no button set here: for each, ButtonsOf is empty and DefaultAnswer
    // is 0.
    for (uint32_t unknown = 6; unknown <= 15; ++unknown) {
        EXPECT_FALSE(ButtonsOf(unknown)) << unknown;
        EXPECT_EQ(DefaultAnswer(unknown), 0) << unknown;
    }
}

// IDCANCEL and IDABORT share one label, and ids that name no button (0 and 8) give an empty
// string.
TEST(MessageBoxType, GermanLabels)
{
    EXPECT_EQ(ButtonLabel(IDOK), "OK");
    EXPECT_EQ(ButtonLabel(IDCANCEL), "Abbrechen");
    EXPECT_EQ(ButtonLabel(IDABORT), "Abbrechen");
    EXPECT_EQ(ButtonLabel(IDRETRY), "Wiederholen");
    EXPECT_EQ(ButtonLabel(IDIGNORE), "Ignorieren");
    EXPECT_EQ(ButtonLabel(IDYES), "Ja");
    EXPECT_EQ(ButtonLabel(IDNO), "Nein");
    EXPECT_EQ(ButtonLabel(0), "");
    EXPECT_EQ(ButtonLabel(8), "");
}

TEST(MessageBoxBackendSelection, QtWhileAnApplicationExistsAndInstalledOnesNest)
{
    // The application created for the tests makes the Qt backend the default.
    ASSERT_TRUE(HasApplication());
    EXPECT_NE(dynamic_cast<QtBoxBackend*>(&ActiveMessageBoxBackend()), nullptr);

    StderrBoxBackend first;
    StderrBoxBackend second;
    // SetMessageBoxBackend returns the previously installed backend, not the active one. The first
    // install returns nullptr even though the Qt backend was active, and installing nullptr
    // uninstalls, after which the Qt backend is active again.
    EXPECT_EQ(SetMessageBoxBackend(&first), nullptr);
    EXPECT_EQ(&ActiveMessageBoxBackend(), &first);
    EXPECT_EQ(SetMessageBoxBackend(&second), &first);
    EXPECT_EQ(&ActiveMessageBoxBackend(), &second);
    EXPECT_EQ(SetMessageBoxBackend(&first), &second);
    EXPECT_EQ(SetMessageBoxBackend(nullptr), &first);
    EXPECT_NE(dynamic_cast<QtBoxBackend*>(&ActiveMessageBoxBackend()), nullptr);
}

namespace {

// What the box showed when the presser found it.
struct SeenBox {
    bool seen = false;
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList labels;  // left to right
    QString defaultLabel;
    bool onTop = false;
    Qt::WindowModality modality = Qt::NonModal;
    // Only compared against an expected owner; the tests never dereference it.
    QWidget* parent = nullptr;
};

// Waits (from the running box's own event loop) for a message box to be open,
// records it and acts on it: presses the button labelled `press`, sends Escape
// when `press` is "<Esc>", or runs `act`.
class BoxPresser {
public:
    // The zero-interval timer fires on every pass of whichever event loop is running, so it keeps
    // firing while Show is blocked in the box's loop. It stops after its first box, so a test that
    // shows several boxes builds one presser per box, before calling Show.
    explicit BoxPresser(QString press, std::function<void(QMessageBox*)> act = {})
        : press_(std::move(press)), act_(std::move(act))
    {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }

    const SeenBox& seen() const { return seen_; }

private:
    void Poll()
    {
        // A pass that finds no box yet, or finds another modal window active, returns and waits
        // for the next tick.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return;
        // Stopping first makes the presser act on exactly one box, even if acting opens another.
        timer_.stop();
        seen_.seen = true;
        seen_.title = box->windowTitle();
        seen_.text = box->text();
        seen_.format = box->textFormat();
        seen_.icon = box->icon();
        seen_.onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        seen_.modality = box->windowModality();
        seen_.parent = box->parentWidget();
        QList<QAbstractButton*> buttons = box->buttons();
        // The order of buttons() need not match the layout, so the buttons are sorted by screen x
        // to give the left-to-right order the cases expect.
        std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) {
            return a->mapToGlobal(QPoint(0, 0)).x() < b->mapToGlobal(QPoint(0, 0)).x();
        });
        for (QAbstractButton* b : buttons)
            seen_.labels << b->text();
        if (box->defaultButton() != nullptr)
            seen_.defaultLabel = box->defaultButton()->text();

        // A custom action overrides press_, and the action must close the box itself, or Show
        // never returns.
        if (act_) {
            act_(box);
        } else if (press_ == "<Esc>") {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &esc);
        } else {
            for (QAbstractButton* b : buttons) {
                if (b->text() == press_) {
                    b->click();
                    return;
                }
            }
            // Closing with done(0) keeps Show from blocking forever when the expected label is
            // missing.
            ADD_FAILURE() << "no button " << press_.toStdString();
            box->done(0);
        }
    }

    QString press_;
    std::function<void(QMessageBox*)> act_;
    QTimer timer_;
    SeenBox seen_;
};

// Builds expected strings from UTF-8 bytes, so a comparison checks that the box read the request's
// narrow strings as UTF-8.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

// Each case fixes the labels left to right, the icon, the default label and the answer for one
// press. The "<Esc>" cases show that Escape gives IDOK on an OK-only box and IDCANCEL on
// OK/Cancel.
TEST(QtBoxBackend, ShowsTheButtonsOfTheTypeAndAnswersTheButtonPressed)
{
    struct Case {
        uint32_t type;
        QStringList labels;
        QMessageBox::Icon icon;
        QString defaultLabel;
        QString press;
        int answer;
    } cases[] = {
        {MB_OK | MB_ICONINFORMATION, {"OK"}, QMessageBox::Information, "OK", "OK", IDOK},
        {MB_OK, {"OK"}, QMessageBox::NoIcon, "OK", "<Esc>", IDOK},
        {MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2,
         {"OK", "Abbrechen"},
         QMessageBox::Warning,
         "Abbrechen",
         "OK",
         IDOK},
        {MB_OKCANCEL, {"OK", "Abbrechen"}, QMessageBox::NoIcon, "OK", "<Esc>", IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_ICONSTOP,
         {"Abbrechen", "Wiederholen", "Ignorieren"},
         QMessageBox::Critical,
         "Abbrechen",
         "Ignorieren",
         IDIGNORE},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2,
         {"Abbrechen", "Wiederholen", "Ignorieren"},
         QMessageBox::NoIcon,
         "Wiederholen",
         "Abbrechen",
         IDABORT},
        {MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON3,
         {"Ja", "Nein", "Abbrechen"},
         QMessageBox::Question,
         "Abbrechen",
         "Nein",
         IDNO},
        {MB_YESNOCANCEL, {"Ja", "Nein", "Abbrechen"}, QMessageBox::NoIcon, "Ja", "Abbrechen", IDCANCEL},
        {MB_YESNO | MB_DEFBUTTON3, {"Ja", "Nein"}, QMessageBox::NoIcon, "Ja", "Ja", IDYES},
        {MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, {"Ja", "Nein"}, QMessageBox::Warning, "Nein", "Nein", IDNO},
        {MB_RETRYCANCEL, {"Wiederholen", "Abbrechen"}, QMessageBox::NoIcon, "Wiederholen", "Wiederholen", IDRETRY},
    };
    QtBoxBackend qt;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << c.type << " press " << c.press.toStdString());
        BoxPresser presser(c.press);
        EXPECT_EQ(qt.Show(BoxRequest{"Text", "Titel", c.type}), c.answer);
        const SeenBox& seen = presser.seen();
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.labels, c.labels);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.defaultLabel, c.defaultLabel);
        // Without MB_TOPMOST or MB_SYSTEMMODAL, every box is application-modal and not kept on
        // top.
        EXPECT_EQ(seen.modality, Qt::ApplicationModal);
        EXPECT_FALSE(seen.onTop);
    }
}

TEST(QtBoxBackend, TextAndCaptionAreConvertedAndShownAsPlainText)
{
    QtBoxBackend qt;
    {
        BoxPresser presser("OK");
        // The text holds markup-like tags and non-ASCII characters, and the box must show them
        // verbatim with its format set to plain text.
        EXPECT_EQ(qt.Show(BoxRequest{"Größe: 5 €\n<b>kein Fett</b>", "Korvandi – Hinweis", MB_OK}), IDOK);
        EXPECT_EQ(presser.seen().text, Q("Gr\xC3\xB6\xC3\x9F"
                                         "e: 5 \xE2\x82\xAC\n<b>kein Fett</b>"));
        EXPECT_EQ(presser.seen().format, Qt::PlainText);
        EXPECT_EQ(presser.seen().title, Q("Korvandi \xE2\x80\x93 Hinweis"));
    }
    {
        BoxPresser presser("OK");
        // With no caption, the title falls back to a fixed default.
        EXPECT_EQ(qt.Show(BoxRequest{"ohne Titel", std::nullopt, MB_OK}), IDOK);
        EXPECT_EQ(presser.seen().title, Q("Fehler"));
    }
}

TEST(QtBoxBackend, TopmostAndSystemModalBoxesStayOnTop)
{
    QtBoxBackend qt;
    // Either flag sets the stay-on-top hint; the added MB_SETFOREGROUND does not change that
    // result.
    for (uint32_t flag : {MB_TOPMOST, MB_SYSTEMMODAL}) {
        BoxPresser presser("OK");
        EXPECT_EQ(qt.Show(BoxRequest{"oben", "T", MB_OK | flag | MB_SETFOREGROUND}), IDOK);
        EXPECT_TRUE(presser.seen().onTop) << std::hex << flag;
    }
}

TEST(QtBoxBackend, AnUnknownButtonSetShowsNothingAndAnswersZero)
{
    QtBoxBackend qt;
    // No presser exists here, so a shown box would block. Returning 0 with no modal widget left
    // shows that nothing was opened.
    for (uint32_t type : {6u, 7u, 15u, 0x36u}) {
        EXPECT_EQ(qt.Show(BoxRequest{"nie", "T", type}), 0) << type;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

TEST(QtBoxBackend, TheOpenModalWindowOwnsTheBox)
{
    // While a modal dialog is active, the box takes it as parent, and that dialog is the active
    // modal widget again once the box closes.
    QDialog owner;
    owner.setWindowModality(Qt::ApplicationModal);
    owner.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &owner);

    QtBoxBackend qt;
    BoxPresser presser("Ja");
    EXPECT_EQ(qt.Show(BoxRequest{"Frage", "T", MB_YESNO}), IDYES);
    EXPECT_EQ(presser.seen().parent, &owner);
    EXPECT_EQ(QApplication::activeModalWidget(), &owner);
}

TEST(QtBoxBackend, AnOwnerDestroyedWhileTheBoxIsOpenGivesZero)
{
    auto* owner = new QDialog;
    owner->setWindowModality(Qt::ApplicationModal);
    owner->show();

    QtBoxBackend qt;
    // The action deletes the owning dialog while the box is open, which as a Qt child takes the
    // box with it. Show then returns 0 and leaves no modal widget.
    BoxPresser presser("", [](QMessageBox* box) { delete box->parentWidget(); });
    EXPECT_EQ(qt.Show(BoxRequest{"Frage", "T", MB_YESNO}), 0);
    EXPECT_TRUE(presser.seen().seen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(QtBoxBackend, OffTheApplicationThreadNoBoxIsShown)
{
    QtBoxBackend qt;
    // The -1 start value shows that the call on the other thread did write an answer, and that
    // answer is 0 with no box shown.
    int answer = -1;
    std::thread other([&] { answer = qt.Show(BoxRequest{"anderer Faden", "T", MB_OK}); });
    other.join();
    EXPECT_EQ(answer, 0);
}

TEST(ShowBox, GoesToTheActiveBackend)
{
    struct Recorder : MessageBoxBackend {
        // Returns 42, which no button answers, so the test can see that ShowBox passes the
        // backend's answer through unchanged.
        int Show(const BoxRequest& r) override
        {
            text.assign(r.text);
            // An absent caption is stored as "(none)", so it can be told apart from an empty one.
            caption = r.caption ? std::string(*r.caption) : "(none)";
            type = r.type;
            return 42;
        }
        std::string text, caption;
        uint32_t type = 0;
    } recorder;
    MessageBoxBackend* before = SetMessageBoxBackend(&recorder);
    EXPECT_EQ(ShowBox("Hallo", "Titel", MB_YESNO | MB_ICONQUESTION), 42);
    EXPECT_EQ(recorder.text, "Hallo");
    EXPECT_EQ(recorder.caption, "Titel");
    EXPECT_EQ(recorder.type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(ShowBox("x", std::nullopt, MB_OK), 42);
    EXPECT_EQ(recorder.caption, "(none)");
    // Reinstalling the previous backend keeps later tests on the Qt backend.
    SetMessageBoxBackend(before);
}

// Escape answers a box with its Cancel button, a question without one with
// No; a box with neither (Abort, Retry, Ignore) must be answered with a button.
TEST(QtBoxBackend, EscapeAnswersCancelElseNo)
{
    struct Case {
        uint32_t type;
        int escape;          // what Escape answers, 0: the box stays open
        const char* button;  // pressed when it stays open
        int answer;
    } cases[] = {
        {MB_YESNO, IDNO, "", IDNO},
        {MB_YESNO | MB_DEFBUTTON1 | MB_ICONQUESTION, IDNO, "", IDNO},
        {MB_YESNOCANCEL, IDCANCEL, "", IDCANCEL},
        {MB_OKCANCEL, IDCANCEL, "", IDCANCEL},
        {MB_RETRYCANCEL, IDCANCEL, "", IDCANCEL},
        {MB_OK, IDOK, "", IDOK},
        {MB_ABORTRETRYIGNORE, 0, "Wiederholen", IDRETRY},
    };
    QtBoxBackend qt;
    for (const Case& c : cases) {
        bool stillOpen = false;
        // Escape is sent first; a box still visible afterwards has ignored it, and the case's
        // button is clicked to close it. stillOpen thus records whether Escape alone answered.
        BoxPresser presser("", [&](QMessageBox* box) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(box, &esc);
            stillOpen = box->isVisible();
            if (stillOpen)
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == Q(c.button))
                        b->click();
        });
        EXPECT_EQ(qt.Show(BoxRequest{"Neu anlegen ?", "T", c.type}), c.answer) << c.type;
        EXPECT_EQ(stillOpen, c.escape == 0) << c.type;
    }
}

// At a scale that is not whole (150 %) a window manager shortens a box to a
// multiple of its resize step (a logical pixel rounded to device pixels); a box
// whose device size is no such multiple loses its last line's bottom. The test
// command runs this once more at 150 % (see tests/CMakeLists.txt); at a whole
// scale every size is such a multiple.
TEST(QtBoxBackend, ABoxKeepsItsTextWholeAtAnyScale)
{
    const char* const texts[] = {
        "Aufgrund eines nicht behebbaren Hardware- oder Windows-Systemfehlers muß Korvandi 3.0 beendet werden.",
        "Der lokale Ordner kann nicht angelegt werden.\nAn seiner Stelle steht eine Datei.\n\nBitte wenden Sie sich an "
        "Ihren Systembetreuer.",
        "3. Session starten ?",
        "Kurz",
    };
    const uint32_t types[] = {MB_OK | MB_ICONSTOP, MB_YESNO | MB_ICONQUESTION, MB_OKCANCEL};
    QtBoxBackend qt;
    for (const char* text : texts)
        for (const uint32_t type : types) {
            SCOPED_TRACE(testing::Message() << text << " type " << type);
            bool seen = false;
            BoxPresser presser("", [&](QMessageBox* box) {
                // Lets layout and sizing settle before the sizes are measured.
                QApplication::processEvents();
                seen = true;
                const qreal ratio = box->devicePixelRatioF();
                // The resize step in device pixels is the scale rounded, with a minimum of 1. At
                // 1.5 lround gives 2, so a width of 301 maps to 451.5, rounds to 452 and passes,
                // while 302 maps to 453 and fails.
                const long step = std::max(1L, std::lround(ratio));
                EXPECT_EQ(std::lround(box->width() * ratio) % step, 0) << box->width() << " at " << ratio;
                EXPECT_EQ(std::lround(box->height() * ratio) % step, 0) << box->height() << " at " << ratio;
                // Equal minimum and maximum sizes make the box fixed-size.
                EXPECT_EQ(box->minimumSize(), box->maximumSize());
                auto* label = box->findChild<QLabel*>("qt_msgbox_label");
                ASSERT_NE(label, nullptr);
                // The label must be at least as tall as its text needs at its current width, or
                // the last line is cut off.
                EXPECT_GE(label->height(), label->heightForWidth(label->width()));
                // Any button closes the box; this test does not check the answer.
                box->buttons().front()->click();
            });
            qt.Show(BoxRequest{text, "Korvandi 3.0", type});
            EXPECT_TRUE(seen);
        }
}
