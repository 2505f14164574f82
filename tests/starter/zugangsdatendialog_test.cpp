// The access-data dialog as a user works it: the real mask dialog (134) headless,
// clicks and typed keys delivered through the application, the result read from
// the access data afterwards.
#include "starter/zugangsdatendialog.h"
#include "mask_typing.h"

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
