// The access-data dialog as a user works it: the real mask dialog (134) headless,
// clicks and typed keys delivered through the application, the result read from
// the access data afterwards.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "base/memory/memmanager_fixture.h"
#include "base/memory/stringpool.h"
#include "dialogs/masks/services/maskglobals.h"
#include "dialogs/templates/dialogtemplates.h"
#include "platform/cp1252.h"
#include "starter/zugangsdatendialog.h"
#include "storage/dictionary/catalogue.h"
#include "tables/open/open.h"
#include "ui/application.h"
#include "ui/message_box.h"

namespace {

// The control of the modal window with that id (the window layer keeps it in the
// widget's "kvControlId").
QWidget* Control(int id)
{
    QWidget* window = QApplication::activeModalWidget();
    if (!window)
        return nullptr;
    for (QWidget* c : window->findChildren<QWidget*>()) {
        const QVariant v = c->property("kvControlId");
        if (v.isValid() && v.toInt() == id)
            return c;
    }
    return nullptr;
}

void Click(int id)
{
    QWidget* c = Control(id);
    ASSERT_NE(c, nullptr) << id;
    // As the window system does for a click: the focus first, by the control's policy.
    if (c->isEnabled() && (c->focusPolicy() & Qt::ClickFocus))
        c->setFocus(Qt::MouseFocusReason);
    // A check box or radio button is hit on its box, whatever its width.
    const bool box = qobject_cast<QAbstractButton*>(c) && !qobject_cast<QPushButton*>(c);
    const QPointF at(box ? c->height() / 2.0 : c->width() / 2.0, c->height() / 2.0);
    QMouseEvent down(QEvent::MouseButtonPress, at, c->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(c, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, c->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(c, &up);
    QApplication::processEvents();
}

void Key(int key, const QString& text = {})
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeModalWidget();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
    QApplication::processEvents();
}

// Types text (code page 1252) into the control that has the focus.
void Type(const std::string& text)
{
    for (const QChar ch : QString::fromStdString(platform::Cp1252ToUtf8(text))) {
        const int key = ch.isLetter() ? ch.toUpper().unicode() : ch.unicode();
        Key(key, QString(ch));
    }
}

// Clicks into an edit, removes what it shows and types the text.
void Fill(int id, const std::string& text)
{
    Click(id);
    auto* e = qobject_cast<QLineEdit*>(Control(id));
    ASSERT_NE(e, nullptr) << id;
    for (int i = int(e->text().size()); i > 0; --i) {
        Key(Qt::Key_End);
        Key(Qt::Key_Backspace);
    }
    Type(text);
}

std::string Shown(int id)
{
    if (auto* e = qobject_cast<QLineEdit*>(Control(id)))
        return e->displayText().toStdString();
    if (auto* c = qobject_cast<QComboBox*>(Control(id)))
        return c->currentText().toStdString();
    return {};
}
bool Checked(int id)
{
    auto* b = qobject_cast<QAbstractButton*>(Control(id));
    return b && b->isChecked();
}
bool Enabled(int id) { return Control(id) && Control(id)->isEnabled(); }

// Keeps every box's text and answers OK.
class Boxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest& r) override
    {
        texts.emplace_back(r.text);
        return ui::IDOK;
    }
    std::vector<std::string> texts;
};

class AccessDataDialog : public memtest::MemFixture {
protected:
    AccessDataDialog() : MemFixture(memtest::GrowingArena(64 << 20, 4 << 20, 1 << 20))
    {
        app_ = std::make_unique<ui::Application>(argc_, argv_);
        storage::ResetCatalogue();
        DBI_TabZahl = 20;
        DBI_FeldZahl = 200;
        dialogs::ResetMaskGlobals();
        tables::ResetOpenState();
        dialogs::RegisterFrameworkDialogTemplates();
        previous_ = ui::SetMessageBoxBackend(&boxes_);
    }
    ~AccessDataDialog() override
    {
        ui::SetMessageBoxBackend(previous_);
        dialogs::ResetMaskGlobals();
        storage::ResetCatalogue();
        DBI_StringBufferFreeAll();
        app_.reset();
    }

    // Runs the dialog on `zd`; `user` works it once it is open. A dialog still
    // open after the user's steps is a fault: it is closed so the test cannot hang.
    bool Run(ZugangsdatenRec& zd, std::function<void()> user)
    {
        QTimer::singleShot(0, [user] {
            // The window becomes the active one on the platform's next round.
            if (QWidget* w = QApplication::activeModalWidget()) {
                w->activateWindow();
                for (int i = 0; i < 100 && QApplication::activeWindow() != w; ++i)
                    QApplication::processEvents();
            }
            user();
            if (QWidget* w = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "the dialog is still open";
                w->close();
            }
        });
        const bool confirmed = starter::RunAccessDataDialog(zd);
        EXPECT_EQ(storage::Dict().tableCount, 0) << "the table stays defined";
        return confirmed;
    }

    int argc_ = 1;
    char name_[13] = "test_starter";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<ui::Application> app_;
    Boxes boxes_;
    ui::MessageBoxBackend* previous_ = nullptr;
};

TEST_F(AccessDataDialog, FirstStartTypedByHandFillsTheAccessData)
{
    ZugangsdatenRec zd;
    zd.SetStarterID(77);
    std::string passwordShown;
    const bool confirmed = Run(zd, [&] {
        EXPECT_EQ(QApplication::activeModalWidget()->windowTitle().toStdString(),
                  platform::Cp1252ToUtf8("Eingabe der Zugangsdaten für Korvandi-Cloudzugang"));
        // Looked up at first.
        EXPECT_TRUE(Checked(180));
        EXPECT_FALSE(Checked(181));
        Fill(302, "4711");
        Fill(304, "Camping Müller");
        Click(181);
        EXPECT_FALSE(Checked(180));
        EXPECT_TRUE(Enabled(300));
        EXPECT_TRUE(Enabled(301));
        Fill(300, "127.0.0.1");
        Fill(301, "7050");
        Fill(303, "geheim-123");
        passwordShown = Shown(303);
        Click(30001);
        EXPECT_TRUE(Checked(30001));
        EXPECT_TRUE(Enabled(30002));
        Click(30002);
        Click(ui::IDOK);
    });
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
    const bool confirmed = Run(zd, [&] {
        EXPECT_EQ(Shown(302), "4711");
        EXPECT_EQ(Shown(300), "cloud.example");
        EXPECT_EQ(Shown(301), "7050");
        EXPECT_TRUE(Checked(181));
        EXPECT_TRUE(Enabled(300));
        EXPECT_EQ(Shown(280), platform::Cp1252ToUtf8("Außendienst"));  // the third kind
        EXPECT_EQ(Shown(303).find("geheim"), std::string::npos);
        EXPECT_TRUE(Checked(30001));
        EXPECT_FALSE(Checked(30002));
        EXPECT_TRUE(Enabled(30002));
        Fill(302, "99");
        Click(ui::IDCANCEL);
    });
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(zd.bytes), ZugangsdatenRec::kSize),
              std::string(reinterpret_cast<const char*>(before.bytes), ZugangsdatenRec::kSize));
}

TEST_F(AccessDataDialog, EscapeCancels)
{
    ZugangsdatenRec zd;
    const bool confirmed = Run(zd, [&] {
        Fill(302, "4711");
        Key(Qt::Key_Escape);
    });
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(zd.ServerLIZ(), 0u);
    EXPECT_EQ(zd.DialogBestaetigt(), 0);
}

}  // namespace
