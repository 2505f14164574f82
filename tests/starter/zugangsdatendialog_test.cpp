// The access-data dialog as a user works it: the real mask dialog (134) headless,
// clicks and typed keys delivered through the application, the result read from
// the access data afterwards.
#include "starter/dialogs/zugangsdatendialog.h"
#include "starter/dialogs/starterdialogs.h"
#include "support/mask_typing.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QVariant>

#include <algorithm>

#include "base/callcode/version.h"
#include "base/messages/controlmessages.h"
#include "base/messages/message.h"
#include "support/scripted_boxes.h"
#include "ui/app/beep.h"

using namespace masktyping;

namespace {

class AccessDataDialog : public MaskTypingTest {
protected:
    AccessDataDialog() { starter::RegisterStarterDialogTemplates(); }
};

TEST_F(AccessDataDialog, FirstStartTypedByHandFillsTheAccessData)
{
    ZugangsdatenRec zd;
    zd.SetStarterID(77);
    std::string passwordShown;
    const bool confirmed =
        Run({[&] {
                EXPECT_EQ(QApplication::activeModalWidget()->windowTitle().toStdString(),
                          platform::Cp1252ToUtf8("Eingabe der Zugangsdaten für Korvandi-Cloudzugang"));
                // Looked up at first: address and port cannot be typed, nor
                // "Zugangsdialog nicht mehr anzeigen" without a saved password.
                EXPECT_TRUE(Checked(180));
                EXPECT_FALSE(Checked(181));
                EXPECT_FALSE(Editable(300));
                EXPECT_FALSE(Editable(301));
                EXPECT_FALSE(Enabled(30002));
                Fill(302, "4711");
                Fill(304, "Camping Müller");
                Click(181);
                EXPECT_FALSE(Checked(180));
                EXPECT_TRUE(Editable(300));
                EXPECT_TRUE(Editable(301));
                Fill(300, "127.0.0.1");
                Fill(301, "7050");
                Fill(303, "geheim-123");
                passwordShown = Shown(303);
                Click(30001);
                EXPECT_TRUE(Checked(30001));
                EXPECT_TRUE(Enabled(30002));
                Click(30002);
                Click(ui::IDOK);
            }},
            [&] { return starter::RunAccessDataDialog(zd); });
    EXPECT_TRUE(confirmed);
    // The password edit never shows the password.
    EXPECT_EQ(passwordShown.find("geheim"), std::string::npos);
    EXPECT_FALSE(passwordShown.empty());
    EXPECT_EQ(zd.ServerLIZ(), 4711u);
    EXPECT_EQ(zd.Firma(), "Camping M\xFCller");
    EXPECT_EQ(zd.IPManuell(), 1);
    EXPECT_EQ(zd.ServerIP(), "127.0.0.1");
    EXPECT_EQ(zd.PortNr(), 7050u);
    EXPECT_EQ(zd.ServerPW1(), "geheim-123");
    EXPECT_EQ(zd.PWAusw(), 1);  // the first kind
    EXPECT_EQ(zd.PWSpeichern(), 1);
    EXPECT_EQ(zd.AutoLogin(), 1);
    EXPECT_EQ(zd.Gueltig(), 1);
    EXPECT_EQ(zd.DialogBestaetigt(), 1);
    EXPECT_EQ(zd.StarterID(), 0u);
    EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(AccessDataDialog, StoredDataAreShownAndCancelKeepsThem)
{
    ZugangsdatenRec zd;
    zd.SetGueltig(1);
    zd.SetServerIP("cloud.example");
    zd.SetPortNr(7050);
    zd.SetServerLIZ(4711);
    zd.SetFirma("Camping Müller");
    zd.SetPWAusw(3);
    zd.SetServerPW1("geheim");
    zd.SetPWSpeichern(1);
    zd.SetAutoLogin(0);
    zd.SetIPManuell(1);
    zd.SetStarterID(77);
    const ZugangsdatenRec before = zd;
    const bool confirmed = Run({[&] {
                                   EXPECT_EQ(Shown(302), "4711");
                                   EXPECT_EQ(Shown(300), "cloud.example");
                                   EXPECT_EQ(Shown(301), "7050");
                                   EXPECT_TRUE(Checked(181));
                                   EXPECT_TRUE(Editable(300));
                                   EXPECT_EQ(Shown(280), platform::Cp1252ToUtf8("Außendienst"));  // the third kind
                                   EXPECT_EQ(Shown(303).find("geheim"), std::string::npos);
                                   EXPECT_TRUE(Checked(30001));
                                   EXPECT_FALSE(Checked(30002));
                                   EXPECT_TRUE(Enabled(30002));
                                   Fill(302, "99");
                                   Click(ui::IDCANCEL);
                               }},
                               [&] { return starter::RunAccessDataDialog(zd); });
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(zd.bytes), ZugangsdatenRec::kSize),
              std::string(reinterpret_cast<const char*>(before.bytes), ZugangsdatenRec::kSize));
}

// As drawn: the password kind is one edit line high and covers nothing below it,
// its list drops down over the dialog and a kind chosen there by keys is stored;
// the label of the user number shows its whole text on its one line.
TEST_F(AccessDataDialog, ComboAndLabelsTakeTheirPlaceAsDrawn)
{
    ZugangsdatenRec zd;
    zd.SetGueltig(1);
    zd.SetServerIP("cloud.example");
    zd.SetPortNr(7050);
    zd.SetServerLIZ(4711);
    zd.SetFirma("Firma");
    zd.SetPWAusw(3);
    zd.SetServerPW1("geheim");
    zd.SetIPManuell(1);
    const bool confirmed =
        Run({[&] {
                auto* combo = qobject_cast<QComboBox*>(Control(280));
                ASSERT_NE(combo, nullptr);
                ASSERT_GE(combo->count(), 3);
                const QRect closed = combo->geometry();
                const QFontMetrics metrics(combo->font());
                EXPECT_LT(closed.height(), 2 * metrics.height());
                EXPECT_GE(closed.height(), metrics.height());
                for (int below : {303, 30001, 30002})
                    EXPECT_FALSE(closed.intersects(Control(below)->geometry())) << below;

                QLabel* number = nullptr;
                for (auto* label : combo->window()->findChildren<QLabel*>())
                    if (label->text() == QString::fromUtf8("Korvandi-Anwendernummer:"))
                        number = label;
                ASSERT_NE(number, nullptr);
                const QFontMetrics labelMetrics(number->font());
                EXPECT_LE(labelMetrics.horizontalAdvance(number->text()), number->contentsRect().width());
                EXPECT_LE(number->heightForWidth(number->width()), number->height());
                // Ink at the end of the text, not only at its start.
                const QImage label = number->grab().toImage();
                const int end = labelMetrics.horizontalAdvance(number->text());
                const int from = labelMetrics.horizontalAdvance(QString::fromUtf8("Korvandi-")) + 2;
                bool ink = false;
                for (int x = from; x < std::min(end, label.width()) && !ink; ++x)
                    for (int y = 0; y < label.height() && !ink; ++y)
                        ink = qGray(label.pixel(x, y)) < 128;
                EXPECT_TRUE(ink);

                Click(280);
                ASSERT_TRUE(combo->view()->isVisible());
                const QWidget* popup = combo->view()->window();
                const int rows = std::min(combo->count(), combo->maxVisibleItems());
                EXPECT_GE(combo->maxVisibleItems(), 3);
                EXPECT_GE(popup->height(), rows * metrics.height());
                Key(Qt::Key_Up);
                Key(Qt::Key_Return);
                EXPECT_FALSE(combo->view()->isVisible());
                EXPECT_EQ(combo->geometry(), closed);
                Click(ui::IDOK);
            }},
            [&] { return starter::RunAccessDataDialog(zd); });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(zd.PWAusw(), 2);  // one kind up from the third
    EXPECT_EQ(zd.ServerLIZ(), 4711u);
}

TEST_F(AccessDataDialog, EscapeCancels)
{
    ZugangsdatenRec zd;
    const bool confirmed = Run({[&] {
                                   Fill(302, "4711");
                                   Key(Qt::Key_Escape);
                               }},
                               [&] { return starter::RunAccessDataDialog(zd); });
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(zd.ServerLIZ(), 0u);
    EXPECT_EQ(zd.DialogBestaetigt(), 0);
}

// Tab (or Shift+Tab) once; the control that has the focus then.
int TabStep(bool back = false)
{
    Key(back ? Qt::Key_Backtab : Qt::Key_Tab);
    return FocusedId();
}

// A first start worked with keys only: Tab walks every control that takes
// input, OK and "Abbrechen" too, in the dialog's order and passes the read-only
// address by; the arrows choose within the radio pair; Space checks; an address
// typed stays when the choice goes back and forth; Return confirms.
TEST_F(AccessDataDialog, FirstStartWorkedWithKeysOnly)
{
    ZugangsdatenRec zd;
    std::vector<int> walk, back;
    std::string keptAddress;
    bool keptReadOnly = false;
    const bool confirmed =
        Run({[&] {
                // A dialog of fixed size: no minimise, no maximise.
                QWidget* window = QApplication::activeModalWidget();
                EXPECT_FALSE(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
                EXPECT_EQ(window->minimumSize(), window->maximumSize());
                EXPECT_EQ(FocusedId(), 302);
                Type("4711");
                walk.push_back(TabStep());  // 304
                Type("Camping");
                walk.push_back(TabStep());  // the radio pair, at its checked button
                EXPECT_TRUE(Checked(180));
                // Automatic: address and port are read-only and passed by.
                walk.push_back(TabStep());  // 280
                walk.push_back(TabStep(true));
                Key(Qt::Key_Down);
                EXPECT_TRUE(Checked(181));
                EXPECT_FALSE(Checked(180));
                walk.push_back(FocusedId());
                walk.push_back(TabStep());  // 300
                Type("127.0.0.1");
                walk.push_back(TabStep());  // 301
                Type("7050");
                // Back to automatic and again to manual: the address stays.
                TabStep(true);
                TabStep(true);
                Key(Qt::Key_Up);
                keptReadOnly = !Editable(300);
                Key(Qt::Key_Down);
                keptAddress = Shown(300);
                walk.push_back(TabStep());  // 300
                walk.push_back(TabStep());  // 301
                walk.push_back(TabStep());  // 280
                walk.push_back(TabStep());  // 303
                Type("geheim");
                walk.push_back(TabStep());  // 30001
                Key(Qt::Key_Space, QStringLiteral(" "));
                walk.push_back(TabStep());  // 30002, editable now
                Key(Qt::Key_Space, QStringLiteral(" "));
                walk.push_back(TabStep());  // OK
                walk.push_back(TabStep());  // Abbrechen
                walk.push_back(TabStep());  // round to the customer number
                for (int i = 0; i < 3; ++i)
                    back.push_back(TabStep(true));
                EXPECT_EQ(TabStep(), ui::IDOK);
                Key(Qt::Key_Return);
            }},
            [&] { return starter::RunAccessDataDialog(zd); });
    EXPECT_EQ(walk, (std::vector<int>{304, 180, 280, 180, 181, 300, 301, 300, 301, 280, 303, 30001, 30002, ui::IDOK,
                                      ui::IDCANCEL, 302}));
    EXPECT_EQ(back, (std::vector<int>{ui::IDCANCEL, ui::IDOK, 30002}));
    EXPECT_TRUE(keptReadOnly);
    EXPECT_EQ(keptAddress, "127.0.0.1");
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(zd.ServerLIZ(), 4711u);
    EXPECT_EQ(zd.Firma(), "Camping");
    EXPECT_EQ(zd.IPManuell(), 1);
    EXPECT_EQ(zd.ServerIP(), "127.0.0.1");
    EXPECT_EQ(zd.PortNr(), 7050u);
    EXPECT_EQ(zd.ServerPW1(), "geheim");
    EXPECT_EQ(zd.PWSpeichern(), 1);
    EXPECT_EQ(zd.AutoLogin(), 1);
    EXPECT_TRUE(boxes_.texts.empty());
}

// What a field cannot hold is refused where it is typed or pasted: the field
// shows what it took, the range message names the highest number, a character
// code page 1252 lacks is refused with the word on what the field takes, a
// number field refuses a letter typed as it refuses it pasted, with a beep, a
// paste over the limit takes what fits with a beep, numbers and addresses are
// taken without the blanks around them, and the dialog hands on exactly what
// the field shows.
TEST_F(AccessDataDialog, InputBeyondAFieldIsRefusedNotChanged)
{
    const std::string password80(80, 'p');
    const std::string password100(100, 'q');
    struct Case {
        const char* why;
        int field;
        std::string typed;    // UTF-8
        std::string pasted;   // UTF-8
        std::string shown;    // code page 1252
        const char* message;  // part of the one box, nullptr: none
        int beeps;            // -1: not counted
    } const cases[] = {
        {"customer number beyond 32 bits", 302, "4294971007", "", "429497100", "4294967295", 1},
        {"the highest customer number", 302, "4294967295", "", "4294967295", nullptr, 0},
        {"port beyond 16 bits", 301, "70000", "", "7000", "65535", 1},
        {"the highest port", 301, "65535", "", "65535", nullptr, 0},
        {"letters in the port", 301, "70x5", "", "705", nullptr, 1},
        {"a letter typed into the customer number", 302, "47x11", "", "4711", nullptr, 1},
        {"a character code page 1252 lacks typed into the customer number", 302,
         "47\xC5\x81"
         "11",
         "", "4711", "Windows-1252", 1},
        {"a character code page 1252 lacks typed into the port", 301,
         "70\xC5\x81"
         "5",
         "", "705", "Windows-1252", 1},
        {"a letter pasted into the customer number", 302, "4711", "x", "4711", nullptr, 1},
        {"a letter pasted into the port", 301, "705", "x", "705", nullptr, 1},
        {"a character code page 1252 lacks pasted into the customer number", 302, "4711", "\xC5\x81", "4711",
         "Windows-1252", 1},
        {"a character code page 1252 lacks pasted into the port", 301, "705", "\xC5\x81", "705", "Windows-1252", 1},
        {"password of 81 characters typed", 303, password80 + "z", "", password80, nullptr, 1},
        {"password of 100 characters pasted", 303, "", password100, std::string(80, 'q'), nullptr, 1},
        {"a pasted port beyond 16 bits", 301, "", "99999", "", "65535", 1},
        {"a pasted customer number with blanks", 302, "", " 4711 ", "4711", nullptr, 0},
        {"a pasted address with a blank before it", 300, "", " 127.0.0.1", "127.0.0.1", nullptr, 0},
        {"a pasted company with characters code page 1252 lacks", 304, "",
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA Camping",
         "", "Windows-1252", 1},
        {"a typed password with such a character", 303, "Has\xC5\x82o", "", "Haso", "Windows-1252", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ZugangsdatenRec zd;
        zd.SetIPManuell(1);
        zd.SetServerIP("10.0.0.1");
        zd.SetPortNr(1);
        zd.SetServerLIZ(1);
        zd.SetFirma("Firma");
        zd.SetServerPW1("x");
        boxes_.texts.clear();
        std::string shown;
        int beeps = 0;
        const bool confirmed =
            Run({[&] {
                    Fill(c.field, "");
                    const auto before = ui::SetBeepHandler([&beeps] { ++beeps; });
                    for (const QChar ch : QString::fromUtf8(c.typed))
                        Key(ch.isLetter() ? ch.toUpper().unicode() : ch.unicode(), QString(ch));
                    if (!c.pasted.empty()) {
                        QApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
                        QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
                        QApplication::sendEvent(QApplication::focusWidget(), &paste);
                        QApplication::processEvents();
                    }
                    ui::SetBeepHandler(before);
                    shown = platform::Utf8ToCp1252(qobject_cast<QLineEdit*>(Control(c.field))->text().toStdString());
                    Click(ui::IDOK);
                }},
                [&] { return starter::RunAccessDataDialog(zd); });
        EXPECT_EQ(shown, c.shown);
        if (c.beeps >= 0) {
            EXPECT_EQ(beeps, c.beeps);
        }
        if (c.message != nullptr) {
            ASSERT_EQ(boxes_.texts.size(), 1u);
            EXPECT_NE(boxes_.texts[0].find(c.message), std::string::npos) << boxes_.texts[0];
        } else {
            EXPECT_TRUE(boxes_.texts.empty());
        }
        if (!confirmed)
            continue;  // an empty field the mask asks for: nothing handed on
        const std::string handed = c.field == 302   ? std::to_string(zd.ServerLIZ())
                                   : c.field == 301 ? std::to_string(zd.PortNr())
                                   : c.field == 300 ? std::string(zd.ServerIP())
                                   : c.field == 304 ? std::string(zd.Firma())
                                                    : std::string(zd.ServerPW1());
        const bool number = c.field == 302 || c.field == 301;
        EXPECT_EQ(handed, !number || !c.shown.empty() ? c.shown : "0");
    }
}

// A field's refusals, the range message and the word on what a field takes,
// take the way of every message of the launcher, as its start-up sets it: the
// central message function, whose boxes carry the framework's version text as
// their caption, with the exclamation icon of a refusal.
TEST_F(AccessDataDialog, RefusalsAreSaidThroughTheCentralMessageFunction)
{
    base::ControlMessagesToShowMessage road;
    ui::ScopedControlMessages installed(&road);
    base::SetMessageBoxCaption(base::FrameworkVersionText());  // start-up step "Init-7"
    struct Case {
        const char* why;
        int field;
        std::string typed;   // UTF-8
        std::string pasted;  // UTF-8
        const char* message;
    } const cases[] = {
        {"a port beyond 16 bits", 301, "70000", "", "65535"},
        {"a pasted company with characters code page 1252 lacks", 304, "",
         "\xC5\x81\xC3\xB3"
         "d\xC5\xBA Camping",
         "Windows-1252"},
        {"a typed password with such a character", 303, "Has\xC5\x82o", "", "Windows-1252"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ScriptedBoxes boxes;
        boxes.ExpectContaining(c.message, ui::IDOK);
        ZugangsdatenRec zd;
        zd.SetIPManuell(1);
        zd.SetServerIP("10.0.0.1");
        zd.SetPortNr(1);
        zd.SetServerLIZ(1);
        zd.SetFirma("Firma");
        zd.SetServerPW1("x");
        Run({[&] {
                Fill(c.field, "");
                for (const QChar ch : QString::fromUtf8(c.typed))
                    Key(ch.isLetter() ? ch.toUpper().unicode() : ch.unicode(), QString(ch));
                if (!c.pasted.empty()) {
                    QApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
                    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
                    QApplication::sendEvent(QApplication::focusWidget(), &paste);
                    QApplication::processEvents();
                }
                Click(ui::IDCANCEL);
            }},
            [&] { return starter::RunAccessDataDialog(zd); });
        const std::vector<ui::ScriptedBoxBackend::Box> shown = boxes.backend().Boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, std::optional<std::string>(base::FrameworkVersionText()));
        EXPECT_EQ(shown[0].type & ui::MB_ICONMASK, ui::MB_ICONEXCLAMATION);
        EXPECT_EQ(shown[0].type & ui::MB_TYPEMASK, ui::MB_OK);
    }
    base::SetMessageBoxCaption(nullptr);
}

}  // namespace
