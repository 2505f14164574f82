// The start dialog as a user sees it: rendered offscreen at the usual font sizes
// with the longest texts the road writes, every text is readable in full, or cut
// with "…" and whole in its tooltip; the fixed labels are never cut; the logo is
// there. Also the one-separator form of the paths it and the boxes show.
#include "starter/dialogs/startdlg.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "dialogs/bitmap.h"
#include "starter/boxes/boxpaths.h"
#include "starter/dialogs/startdlg_logo.h"
#include "support/scripted_boxes.h"
#include "support/widget_access.h"
#include "ui/app/application.h"
#include "ui/app/text.h"
#include "ui/boxes/scripted_box_backend.h"

using namespace starter;

namespace {

// The longest texts the road writes into the dialog.
const char* const kWaitText = "Warten auf einen anderen Programmstart für diesen Ordner...";

std::string LongHostPath()
{
    std::string path = "/home/anwender/.local/share";
    while (path.size() < 189)
        path += "/Unterordner mit Umlauten äöü";
    path.resize(189);
    return path + "/KVLokal30\\";  // as the road builds it: 200 characters with the separator
}

class StartDialogTest : public ::testing::Test {
protected:
    void SetUp() override { app_ = std::make_unique<ui::Application>(argc_, argv_); }
    void TearDown() override
    {
        dialogs::ResetBitmapResources();
        app_.reset();
    }

    int argc_ = 1;
    char name_[13] = "test_starter";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<ui::Application> app_;
};

// Whether the label shows its whole text inside its rectangle, with its own font.
bool FitsWhole(const QLabel& label, const QString& text)
{
    const QFontMetrics metrics(label.font());
    const QRect area = label.contentsRect();
    if (label.wordWrap()) {
        const QRect needed = metrics.boundingRect(QRect(0, 0, area.width(), 100000), Qt::TextWordWrap, text);
        return needed.width() <= area.width() && needed.height() <= area.height();
    }
    return metrics.horizontalAdvance(text) <= area.width() && metrics.height() <= area.height();
}

}  // namespace

TEST_F(StartDialogTest, EveryTextIsReadableOrCutWithTheWholeTextAsTooltipAtUsualFontSizes)
{
    const std::string path = LongHostPath();
    ASSERT_EQ(path.size(), 200u);
    const QFont original = QApplication::font();
    for (int points = 8; points <= 12; ++points) {
        SCOPED_TRACE("font size " + std::to_string(points));
        QFont font = original;
        font.setPointSize(points);
        QApplication::setFont(font);
        {
            CMyStartUpDlg dlg;
            ASSERT_TRUE(dlg.IsWindow());
            dlg.SetItem(kItemAction, kWaitText);
            dlg.SetItem(kItemFound, "4294967295");
            dlg.SetItem(kItemToCopy, "4294967295");
            dlg.SetItem(kItemCopied, "4294967295");
            dlg.SetItem(kItemServerFolder, "S:\\Korvandi\\Programme\\");
            dlg.SetItem(kItemLocalFolder, path);

            std::set<const QWidget*> values;
            for (int id : {kItemAction, kItemFound, kItemToCopy, kItemCopied, kItemServerFolder, kItemLocalFolder}) {
                SCOPED_TRACE("item " + std::to_string(id));
                const auto* label = qobject_cast<const QLabel*>(ui::WidgetForTests(*dlg.Item(id)));
                ASSERT_NE(label, nullptr);
                values.insert(label);
                const QString whole = ui::ToQString(dlg.GetItemText(id));
                if (label->text() == whole) {
                    EXPECT_TRUE(FitsWhole(*label, whole)) << label->text().toStdString();
                    EXPECT_TRUE(label->toolTip().isEmpty());
                    continue;
                }
                // Cut: what shows fits, and the tooltip holds everything.
                EXPECT_TRUE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
                EXPECT_TRUE(FitsWhole(*label, label->text())) << label->text().toStdString();
                EXPECT_EQ(label->toolTip(), whole);
            }
            // Numbers and the server folder are short enough to show whole.
            EXPECT_EQ(dlg.GetItemText(kItemFound), "4294967295");
            for (int id : {kItemFound, kItemToCopy, kItemCopied, kItemServerFolder})
                EXPECT_TRUE(ui::WidgetForTests(*dlg.Item(id))->toolTip().isEmpty()) << id;
            // The local folder keeps its end in sight and shows one separator.
            const auto* local = qobject_cast<const QLabel*>(ui::WidgetForTests(*dlg.Item(kItemLocalFolder)));
            EXPECT_TRUE(local->text().endsWith(QStringLiteral("/KVLokal30/"))) << local->text().toStdString();
            EXPECT_FALSE(local->toolTip().contains(QChar('\\')));

            // Every fixed text (labels, title, request) shows whole.
            int fixed = 0;
            for (const QLabel* label : ui::WidgetForTests(dlg)->findChildren<QLabel*>()) {
                if (values.count(label) || !label->pixmap().isNull() || label->text().isEmpty())
                    continue;
                ++fixed;
                EXPECT_TRUE(FitsWhole(*label, label->text())) << label->text().toStdString();
                EXPECT_FALSE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
            }
            EXPECT_EQ(fixed, 8);  // title, request and six labels
            dlg.DestroyWindow();
        }
    }
    QApplication::setFont(original);
}

TEST_F(StartDialogTest, TheLogoIsThePictureTheWindowIconAndTheApplicationIcon)
{
    SetStarterApplicationIcon();
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    CMyStartUpDlg dlg;
    ASSERT_TRUE(dlg.IsWindow());
    const auto* picture = qobject_cast<const QLabel*>(ui::WidgetForTests(*dlg.Item(kItemLogo)));
    ASSERT_NE(picture, nullptr);
    ASSERT_FALSE(picture->pixmap().isNull());
    EXPECT_EQ(picture->pixmap().size(), QSize(kLogoSide, kLogoSide));
    EXPECT_LE(kLogoSide, picture->width());
    EXPECT_LE(kLogoSide, picture->height());
    EXPECT_FALSE(ui::WidgetForTests(dlg)->windowIcon().isNull());
    // Picture 130 is the logo, for the other dialog with an icon too.
    ASSERT_NE(dialogs::FindBitmapResource(130), nullptr);
    EXPECT_EQ(dialogs::FindBitmapResource(130)->width, kLogoSide);
    dlg.DestroyWindow();
}

TEST(StarterLogo, IsAnOpaqueRoundedSquareWithATentAndASun)
{
    const dialogs::Bitmap logo = DrawStarterLogo(64);
    ASSERT_EQ(logo.width, 64);
    ASSERT_EQ(logo.height, 64);
    EXPECT_EQ(logo.At(0, 0) >> 24, 0u);                // the corner is outside the rounded square
    EXPECT_EQ(logo.At(32, 2) >> 24, 0xFFu);            // the square itself is opaque
    EXPECT_EQ(logo.At(20, 40) & 0xFFFFFF, 0xFFFFFFu);  // the tent is white
    EXPECT_EQ(logo.At(45, 18) & 0xFFFFFF, 0xFFC107u);  // the sun is yellow
    // Other sizes keep the drawing.
    EXPECT_EQ(DrawStarterLogo(16).width, 16);
    EXPECT_EQ(DrawStarterLogo(0).width, 1);
}

TEST(ShownPaths, HostPathsGetSlashesWindowsPathsBackslashes)
{
    const struct {
        const char* in;
        const char* out;
        const char* why;
    } cases[] = {
        {"/home/a/KVLokal30\\", "/home/a/KVLokal30/", "a host folder with the road's separator"},
        {"/home/a/KVLokal30\\Update\\x.exe", "/home/a/KVLokal30/Update/x.exe", "a file below it"},
        {"L:\\KVLokal30\\", "L:\\KVLokal30\\", "a Windows path stays"},
        {"C:/Daten/x", "C:\\Daten\\x", "a Windows path written with slashes"},
        {"KorvandiServer", "KorvandiServer", "no path"},
        {"", "", "empty"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownPath(c.in), c.out) << c.why;
}

// The dialog keeps its size: its window offers title and close, and no
// maximise (nor minimise) button.
TEST_F(StartDialogTest, WindowOffersNoMaximiseButton)
{
    CMyStartUpDlg dlg;
    ASSERT_TRUE(dlg.IsWindow());
    const Qt::WindowFlags flags = ui::WidgetForTests(dlg)->windowFlags();
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    dlg.DestroyWindow();
}

TEST(ShownPaths, BoxesShowHostPathsWithOneSeparator)
{
    const struct {
        const char* in;
        const char* out;
        const char* why;
    } cases[] = {
        {"Die Datei '/h/a/KVLokal30\\KVLokal.Ini' konnte nicht beschrieben werden. \n\nGrund: x\\y",
         "Die Datei '/h/a/KVLokal30/KVLokal.Ini' konnte nicht beschrieben werden. \n\nGrund: x\\y",
         "a quoted path; other text keeps its backslashes"},
        {"Fehler beim Kopieren der Datei:\n/s/Logos\\a.png\nnach:\n/l/KVLokal30\\Logos\\a.png\n\nGrund: ",
         "Fehler beim Kopieren der Datei:\n/s/Logos/a.png\nnach:\n/l/KVLokal30/Logos/a.png\n\nGrund: ",
         "paths on lines of their own"},
        {"Fehler beim Suchen der Dateien:\n\nS:\\*.ida\n\nGrund: ",
         "Fehler beim Suchen der Dateien:\n\nS:\\*.ida\n\nGrund: ", "a Windows path stays"},
        {"\"/q\\r\" and '/s\\t'", "\"/q/r\" and '/s/t'", "both quotes"},
        {"", "", "empty"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithShownHostPaths(c.in), c.out) << c.why;

    // The back-end hands the box on with the shown text.
    ui::ScriptedBoxBackend inner;
    inner.Expect("Die Anwendung\n\n/l/KVLokal30/Korvandi.exe\n\nkonnte nicht gestartet werden.", ui::IDOK);
    HostPathBoxes boxes(inner);
    EXPECT_EQ(boxes.Show({"Die Anwendung\n\n/l/KVLokal30\\Korvandi.exe\n\nkonnte nicht gestartet werden.", std::nullopt,
                          ui::MB_OK}),
              ui::IDOK);
    EXPECT_TRUE(inner.Unexpected().empty());
}
