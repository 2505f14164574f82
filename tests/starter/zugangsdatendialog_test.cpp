// The access-data dialog as a user works it: the real mask dialog (134) headless,
// clicks and typed keys delivered through the application, the result read from
// the access data afterwards.
#include "starter/zugangsdatendialog.h"
#include "mask_typing.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <algorithm>

using namespace masktyping;

namespace {

using AccessDataDialog = MaskTypingTest;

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

}  // namespace
