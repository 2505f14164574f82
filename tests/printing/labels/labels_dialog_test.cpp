// The label dialogs as a user works them, headless: the font chooser on a label
// field and on the body font, the picture chooser, and the layout editor; the
// result read from the label records.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/stringpool.h"
#include "dialogs/install/frameworkservices.h"
#include "dialogs/masks/services/maskglobals.h"
#include "dialogs/templates/dialogtemplates.h"
#include "labels_support.h"
#include "modal_controls.h"
#include "printing/druck/druckdialogs.h"
#include "printing/labels/callcodes_labels.h"
#include "printing/labels/layout.h"
#include "storage/dictionary/catalogue.h"
#include "support/dialog_steps.h"
#include "support/font_dialog_driver.h"
#include "support/mask_env.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"
#include "ui/app/application.h"
#include "ui/dialog/dialog_template.h"

using namespace labeltest;

namespace {

using kvtest::Key;
using kvtest::Modal;

// Gathers every control of the modal window that carries the id, since more than one control can
// share an id; the layout tests count how many of them are visible.
std::vector<QWidget*> Controls(int id) { return kvtest::ControlsOfModal(id); }
using labeltest::Click;
using labeltest::Control;

// Presses and releases the mouse at the widget's centre; the assertion ends only this helper, so a
// missing button fails the test but lets the step go on.
void ClickWidget(QWidget* c)
{
    ASSERT_NE(c, nullptr);
    kvtest::PressAndRelease(c, kvtest::Centre(c));
}

// Returns the first visible push button whose text is exactly `text`, compared as UTF-8, or
// nullptr when the modal window has none.
QPushButton* ModalButton(const char* text)
{
    for (QPushButton* b : Modal()->findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8(text) && b->isVisible())
            return b;
    return nullptr;
}

// A family the chooser lists, with a bold style, whose name code page 1252 can
// spell.
QString SomeFamily()
{
    // Takes the first family that is non-empty, whose Latin-1 and UTF-8 encodings match (so it is
    // plain ASCII) and that offers a "Bold" style; empty when no installed family qualifies, which
    // the callers assert against.
    for (const QString& f : QFontDatabase::families())
        if (!f.isEmpty() && f.toLatin1() == f.toUtf8() && QFontDatabase::styles(f).contains("Bold"))
            return f;
    return {};
}

// Clicks the entry `text` in whichever list of the font chooser shows it (faces,
// styles, sizes), as the user picks a face or a style.
void PickInFontList(QFontDialog& fonts, const QString& text)
{
    // Tries each list view in turn and uses the first whose model has a row whose display text
    // matches exactly; empty lists are skipped, since match needs a valid start index.
    for (QListView* list : fonts.findChildren<QListView*>()) {
        QAbstractItemModel* model = list->model();
        if (!model || model->rowCount() == 0)
            continue;
        const QModelIndexList hits = model->match(model->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly);
        if (hits.isEmpty())
            continue;
        // Scrolls first so that the visual rectangle lies inside the viewport and the click lands
        // on the entry.
        list->scrollTo(hits.first());
        kvtest::ClickWithFocus(list->viewport(), QPointF(list->visualRect(hits.first()).center()));
        // A click that missed the entry would leave another row current, so the helper checks that
        // the click took effect.
        ASSERT_EQ(list->currentIndex(), hits.first()) << text.toStdString();
        return;
    }
    // Reached only when no list showed the text, for example a style the chosen face lacks.
    ADD_FAILURE() << "no list of the font chooser shows " << text.toStdString();
}

// Types a size into the chooser's size field.
void TypeFontSize(QFontDialog& fonts, const QString& size) { kvtest::FontDialogUser::TypeSize(fonts, size); }

// The memory manager, an empty catalogue, the framework's dialog descriptions
// and the application of the test program.
class LabelDialogs : public kvtest::MaskTestEnv {
protected:
    // Registers the printing dialog descriptions and adds texts 844 to 847 as "Meldung n %1 %2",
    // so a message box shows its text number and both arguments, which the tests then match as
    // plain strings.
    LabelDialogs()
    {
        printing::RegisterDruckDialogTemplates();
        for (int n = 844; n <= 847; ++n)
            base::LanguagePool_AddText(n, ("Meldung " + std::to_string(n) + " %1 %2").c_str());
        format_ = RandomFormat(5);
        settings_ = EtikettDruckDaten{};
    }
    // The globals point into this fixture's format and settings, so they are cleared before those
    // members go away, and the next test starts without them.
    ~LabelDialogs() override
    {
        g_EtikettFormat = nullptr;
        g_EtikettDruckDaten = nullptr;
        g_LayoutDatenZiel = nullptr;
        base::LanguagePool_Reset();
    }

    std::unique_ptr<EtikettFormat> format_;
    EtikettDruckDaten settings_;
};

// The chooser shows -46 tenths of a millimetre as 13 pixels; 12 points typed come back as 16
// pixels, which is -56 tenths of a millimetre; a step down the colour list gives 0x008000.
TEST_F(LabelDialogs, AFieldsFontChosenWithColourComesBackInTenthsOfAMillimetre)
{
    const QString family = SomeFamily();
    ASSERT_FALSE(family.isEmpty());
    g_EtikettFormat = format_.get();
    EtikettFeld& f = format_->feld[5];
    f.schrift = EtikettSchrift{};
    SetFace(f.schrift, "Arial");
    // Traced: 4.6 mm is 4.6 / 25.4 × 72 ≈ 13 units; read as 13 pixels at 96 per inch that is 9.75,
    // shown as 10 points.
    f.schrift.SetHeight(-46);  // 13 points as the chooser sees it
    f.schrift.SetColor(0x000080);
    // Fills the carried bytes with a marker so the check below can show that the chooser writes
    // none of them.
    std::memset(f.schrift.bytes + EtikettSchrift::kOffCarried, 0x3C, EtikettSchrift::kCarriedLength);
    // Snapshot of the whole format. After the changed field is copied into it, a byte compare
    // proves that only field 5 differs.
    const auto before = std::make_unique<EtikettFormat>(*format_);

    std::string colourShown;
    Run({[&] {
            EXPECT_EQ(Modal()->windowTitle().toStdString(), "Schriftart");
            auto* fonts = Modal()->findChild<QFontDialog*>();
            ASSERT_NE(fonts, nullptr);
            EXPECT_EQ(fonts->currentFont().pointSize(), 10) << "-13 pixels at 96 per inch";
            PickInFontList(*fonts, family);
            PickInFontList(*fonts, "Bold");
            TypeFontSize(*fonts, "12");
            auto* colour = Modal()->findChild<QComboBox*>("colour");
            ASSERT_NE(colour, nullptr);
            colourShown = colour->currentText().toStdString();
            colour->setFocus();
            Key(Qt::Key_Down);  // from "Dunkelrot" to "Grün"
            ClickWidget(ModalButton("OK"));
        }},
        [] {
            printing::labels::EtikettFeldSchriftProc(5)(0);
            return 0;
        });
    EXPECT_EQ(colourShown, "Dunkelrot");
    EXPECT_EQ(f.schrift.FaceName(), family.toStdString());
    // 12 × 96 / 72 = 16 pixels; 16 × 254 / 72 ≈ 56.4, stored as -56.
    EXPECT_EQ(f.schrift.Height(), -56);  // 12 points: -16 pixels, back in tenths of a millimetre
    EXPECT_EQ(f.schrift.Weight(), 700);
    EXPECT_EQ(f.schrift.Color(), 0x008000u);
    // The field's description is a Pascal string of 41 bytes holding the family and the size in
    // points.
    EXPECT_EQ(Pascal(f.beschreibung, 41), family.toStdString() + ", 12 Pkt.");
    for (size_t i = EtikettSchrift::kOffCarried; i < EtikettSchrift::kOffCarried + EtikettSchrift::kCarriedLength; ++i)
        ASSERT_EQ(f.schrift.bytes[i], 0x3C) << i;
    // Nothing else of the format changed.
    std::memcpy(&before->feld[5], &f, sizeof f);
    // Any byte outside field 5 that the chooser touched makes this comparison fail.
    EXPECT_EQ(std::memcmp(before.get(), format_.get(), sizeof(EtikettFormat)), 0);
    EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(LabelDialogs, OkWithoutChangesKeepsTheFont)
{
    g_EtikettFormat = format_.get();
    EtikettFeld& f = format_->feld[66];
    f.schrift = EtikettSchrift{};
    SetFace(f.schrift, "Arial");
    f.schrift.SetHeight(-46);
    f.schrift.SetWeight(400);
    f.schrift.SetColor(0x0000FF);
    const EtikettSchrift before = f.schrift;
    // The step only confirms, so a font that reaches the dialog and comes back without edits must
    // match the stored bytes exactly.
    Run({[&] { ClickWidget(ModalButton("OK")); }}, [] {
        FeldSchriftWaehlen(66);
        return 0;
    });
    EXPECT_EQ(std::memcmp(&f.schrift, &before, sizeof before), 0)
        << f.schrift.FaceName() << " " << f.schrift.Height() << " " << f.schrift.Weight();
    // Even with nothing changed, the description is written from the font, and -46 gives "10 Pkt."
    // as traced above.
    EXPECT_EQ(Pascal(f.beschreibung, 41), "Arial, 10 Pkt.");
}

TEST_F(LabelDialogs, CancelOrEscapeChangesNothing)
{
    g_EtikettFormat = format_.get();
    const auto before = std::make_unique<EtikettFormat>(*format_);
    // Block 0 leaves with the cancel button and block 1 with Escape; each block opens the extra
    // font of that index, so two different fonts are tried.
    for (int block = 0; block < 2; ++block)
        Run({[&] {
                auto* fonts = Modal()->findChild<QFontDialog*>();
                ASSERT_NE(fonts, nullptr);
                PickInFontList(*fonts, SomeFamily());
                TypeFontSize(*fonts, "30");
                if (block == 0)
                    ClickWidget(ModalButton("Abbrechen"));
                else
                    Key(Qt::Key_Escape);
            }},
            [&] {
                printing::labels::EtikettZusatzSchriftProc(block)(0);
                return 0;
            });
    // Neither way of leaving may change any byte of the format, even after a face and a size were
    // picked.
    EXPECT_EQ(std::memcmp(before.get(), format_.get(), sizeof(EtikettFormat)), 0);
}

TEST_F(LabelDialogs, TheBodyFontIsChosenWithoutColourInUnitsOf250AnInch)
{
    g_EtikettDruckDaten = &settings_;
    EtikettSchrift body;
    SetFace(body, "Courier New");
    // 38 × 72 / 250 ≈ 10.9, so 11 pixels; at 96 per inch that is 8.25, so the chooser shows 8
    // points.
    body.SetHeight(-38);  // 11 points
    body.SetColor(0x123456);
    settings_.SetBodyFont(body);
    bool colourOffered = true;
    int shownPoints = 0;
    Run({[&] {
            // The body font is chosen without a colour, so the colour list must not be there; the
            // stored colour stays as it was.
            colourOffered = Modal()->findChild<QComboBox*>("colour") != nullptr;
            auto* fonts = Modal()->findChild<QFontDialog*>();
            shownPoints = fonts->currentFont().pointSize();
            TypeFontSize(*fonts, "9");
            ClickWidget(ModalButton("OK"));
        }},
        [] { return EtikettSchriftProc(0); });
    EXPECT_FALSE(colourOffered);
    EXPECT_EQ(shownPoints, 8);                      // -11 pixels
    // 9 points give 9 × 96 / 72 = 12 pixels, and 12 × 250 / 72 ≈ 41.7, which is stored as -42.
    EXPECT_EQ(settings_.BodyFont().Height(), -42);  // 9 points: -12 pixels x 250 / 72
    EXPECT_EQ(settings_.BodyFont().Color(), 0x123456u);
}

TEST_F(LabelDialogs, APictureIsChosenByTypingItsPath)
{
    g_EtikettFormat = format_.get();
    const std::string folder = dir_.str() + "/";
    const std::string logo = folder + "logo.BMP";
    // Writes a small file, so that the typed path names a file that is really there.
    std::ofstream(logo) << "BM";
    // The stored path gives the chooser its start; only the file name, "alt.bmp", shows in its
    // name field.
    CStrToPascalField((folder + "alt.bmp").c_str(), format_->bild[0].Pfad(), 81);
    const uint8_t flagBefore = format_->bild[0].Druck();
    std::string title, initial;
    bool caseSensitive = true;
    // Run returns what the calling procedure returns, here the dialog's answer.
    const int answer = Run({[&] {
                               auto* dialog = qobject_cast<QFileDialog*>(Modal());
                               ASSERT_NE(dialog, nullptr);
                               title = dialog->windowTitle().toStdString();
                               caseSensitive = (dialog->filter() & QDir::CaseSensitive) != 0;
                               auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                               ASSERT_NE(name, nullptr);
                               initial = name->text().toStdString();
                               name->setFocus();
                               name->setText(QString::fromStdString(logo));
                               Key(Qt::Key_Return);
                           }},
                           [] { return Bild1Suchen(0); });
    EXPECT_EQ(answer, ui::IDOK);
    EXPECT_EQ(title, "Bild 1 suchen");
    EXPECT_EQ(initial, "alt.bmp");
    EXPECT_FALSE(caseSensitive) << "*.BMP shows logo.bmp";
    EXPECT_EQ(Pascal(format_->bild[0].Pfad(), 81), logo);
    // The unary plus prints the byte as a number if the check fails.
    EXPECT_EQ(+format_->bild[0].Druck(), flagBefore) << "the flag is derived elsewhere";
}

// The framework's classic-dialog switch shows the picture chooser in the old
// style (a plain list of names, no places beside it, one size); without it the
// new style. Either way the user types the name and the path is stored.
TEST_F(LabelDialogs, TheClassicSwitchShowsTheOldStyleOfFileDialog)
{
    g_EtikettFormat = format_.get();
    const std::string folder = dir_.str() + "/";
    std::ofstream(folder + "logo.bmp") << "BM";
    struct Fall {
        uint8_t schalter;
        QFileDialog::ViewMode ansicht;
        bool orteSichtbar;
        bool festeGroesse;
    };
    // Switch 0 expects the detail view with places visible and a resizable window; switch 1
    // expects the list view, no places and a fixed size.
    const Fall faelle[] = {{0, QFileDialog::Detail, true, false}, {1, QFileDialog::List, false, true}};
    for (const Fall& f : faelle) {
        SCOPED_TRACE(int(f.schalter));
        // Set before each opening, since the chooser reads the switch when it is built.
        dialogs::Masks().classicFileDialogs = f.schalter;
        CStrToPascalField((folder + "vorher.bmp").c_str(), format_->bild[0].Pfad(), 81);
        QFileDialog::ViewMode ansicht = QFileDialog::Detail;
        bool orte = false, fest = false;
        const int answer = Run({[&] {
                                   auto* dialog = qobject_cast<QFileDialog*>(Modal());
                                   ASSERT_NE(dialog, nullptr);
                                   ansicht = dialog->viewMode();
                                   auto* places = dialog->findChild<QWidget*>("sidebar");
                                   orte = places && places->isVisible();
                                   // A fixed size shows as equal minimum and maximum sizes.
                                   fest = dialog->minimumSize() == dialog->maximumSize();
                                   auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                                   ASSERT_NE(name, nullptr);
                                   name->setFocus();
                                   // Selects the start name so that the typed characters replace
                                   // it.
                                   name->selectAll();
                                   for (QChar ch : QString("logo.bmp"))
                                       Key(ch.unicode(), QString(ch));
                                   Key(Qt::Key_Return);
                               }},
                               [] { return Bild1Suchen(0); });
        EXPECT_EQ(answer, ui::IDOK);
        EXPECT_EQ(ansicht, f.ansicht);
        EXPECT_EQ(orte, f.orteSichtbar);
        EXPECT_EQ(fest, f.festeGroesse);
        EXPECT_EQ(Pascal(format_->bild[0].Pfad(), 81), folder + "logo.bmp");
    }
}

TEST_F(LabelDialogs, APathLongerThanItsFieldIsRefusedAndTheOldOneStays)
{
    g_EtikettFormat = format_.get();
    // Ninety characters plus the folder exceed the 80 characters that an 81-byte Pascal field
    // holds after its length byte.
    const std::string longName = dir_.str() + "/" + std::string(90, 'b') + ".bmp";
    std::ofstream(longName) << "BM";
    CStrToPascalField("vorher.bmp", format_->bild[1].Pfad(), 81);
    const int answer = Run({[&] {
                               auto* name = Modal()->findChild<QLineEdit*>("fileNameEdit");
                               name->setFocus();
                               name->setText(QString::fromStdString(longName));
                               Key(Qt::Key_Return);
                           }},
                           [] { return Bild2Suchen(0); });
    EXPECT_EQ(answer, ui::IDCANCEL);
    EXPECT_EQ(Pascal(format_->bild[1].Pfad(), 81), "vorher.bmp");
    ASSERT_EQ(boxes_.texts.size(), 1u);
    // The message is 847 with the field's limit of 80 and the refused path as its two arguments.
    EXPECT_NE(boxes_.texts[0].find("Meldung 847 80 " + longName), std::string::npos) << boxes_.texts[0];
}

TEST_F(LabelDialogs, WithoutTheirRecordsTheProceduresTellSoAndShowNoDialog)
{
    struct Case {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"field font", [] { printing::labels::EtikettFeldSchriftProc(1)(0); }},
        {"extra font", [] { printing::labels::EtikettZusatzSchriftProc(5)(0); }},
        {"picture 1", [] { Bild1Suchen(0); }},
        {"picture 2", [] { Bild2Suchen(0); }},
        {"body font", [] { EtikettSchriftProc(0); }},
        {"layout", [] { EtikettLayoutBearbeiten(); }},
        {"sheet", [] { EtikettDruckPruefen(); }},
    };
    // With the globals left null, each procedure must show exactly one message, number 846 with
    // "Etikett", and open no window.
    for (const Case& c : cases) {
        boxes_.texts.clear();
        c.call();
        ASSERT_EQ(boxes_.texts.size(), 1u) << c.what;
        EXPECT_EQ(boxes_.texts[0].rfind("Meldung 846 Etikett", 0), 0u) << boxes_.texts[0];
        EXPECT_EQ(Modal(), nullptr) << c.what;
    }
    // Indices 0, 33, 64 and 65 yield no procedure, while 73 yields one, as do 1 and 5 used above.
    EXPECT_EQ(printing::labels::EtikettFeldSchriftProc(0), nullptr);
    EXPECT_EQ(printing::labels::EtikettFeldSchriftProc(33), nullptr);
    EXPECT_EQ(printing::labels::EtikettFeldSchriftProc(64), nullptr);
    EXPECT_EQ(printing::labels::EtikettFeldSchriftProc(65), nullptr);
    EXPECT_NE(printing::labels::EtikettFeldSchriftProc(73), nullptr);
}

// Collects each value the layout editor passes on, and always answers 1.
std::vector<int32_t> g_dataCalls;
int32_t RecordDataCall(int32_t value)
{
    g_dataCalls.push_back(value);
    return 1;
}

// The editor runs on the application's memory table "Memvar".
int RunLayoutPass()
{
    // Eight bytes, matching the one field "Wert A 8" described just before the table is opened.
    uint8_t record[8] = {};
    DB_Tabelle("Memvar");
    DB_Feld("Wert A 8");
    const uint64_t code = DB_GiveCode(printing::labels::kCC_LayoutMaske);
    // Returns -1 when the table does not open, so the test's check on 0 catches a failed open
    // before the editor runs.
    if (DB_OpenByCode(record, sizeof record, code, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0) != tables::kOpenDone)
        return -1;
    EtikettLayoutBearbeiten();
    // Closed by the same code after the editor returns, whatever way it was left.
    DB_CloseByCode(0, 0, code, 0);
    return 0;
}

TEST_F(LabelDialogs, TheLayoutEditorGivesEveryItemBackAndHandsPrintAndPreviewOn)
{
    g_EtikettFormat = format_.get();
    g_LayoutDatenZiel = &RecordDataCall;
    g_dataCalls.clear();
    const auto before = std::make_unique<EtikettFormat>(*format_);
    bool drawingWindow = false;
    std::string title;
    // Two passes, OK and then Cancel; neither may change the format, since the editor gives every
    // item back unchanged.
    for (bool ok : {true, false}) {
        const int r = Run({[&] {
                              title = Modal()->windowTitle().toStdString();
                              // The placeholder hidden, the drawing window in its place.
                              int shown = 0, hidden = 0;
                              for (QWidget* c : Controls(100))
                                  (c->isVisible() ? shown : hidden)++;
                              // Two controls share id 100: the placeholder from the description,
                              // which is hidden, and the drawing window, which is shown.
                              drawingWindow = shown == 1 && hidden == 1;
                              // These four command buttons must leave the editor open.
                              for (int id : {40140, 40141, 40142, 40143})
                                  Click(id);
                              ASSERT_TRUE(Modal() && Modal()->isVisible()) << "the command buttons do nothing";
                              if (ok) {
                                  // Only the OK pass clicks these two, so the data target sees one
                                  // call each, with 4 and 5.
                                  Click(40144);
                                  Click(40145);
                              }
                              Click(ok ? ui::IDOK : ui::IDCANCEL);
                          }},
                          [] { return RunLayoutPass(); });
        ASSERT_EQ(r, 0);
        EXPECT_EQ(std::memcmp(before.get(), format_.get(), sizeof(EtikettFormat)), 0) << ok;
    }
    EXPECT_EQ(title, "Etikettenformat-Editor");
    EXPECT_TRUE(drawingWindow);
    EXPECT_EQ(g_dataCalls, (std::vector<int32_t>{4, 5}));
    EXPECT_TRUE(boxes_.texts.empty()) << boxes_.texts.front();
}

// The editor as a program meets it: the framework's services installed at its
// start and nothing of printing registered beforehand.
class LabelLayoutAfterStartUp : public LabelDialogs {
protected:
    LabelLayoutAfterStartUp()
    {
        // Clears every description, so the editor's description must come only from installing the
        // framework's services.
        ui::ResetDialogTemplates();
        dialogs::InstallFrameworkServices();
    }
    ~LabelLayoutAfterStartUp() override { ui::ResetDialogTemplates(); }
};

TEST_F(LabelLayoutAfterStartUp, TheEditorOpensWithItsDrawingWindow)
{
    g_EtikettFormat = format_.get();
    std::string title;
    bool drawingWindow = false;
    const int r = Run({[&] {
                          title = Modal()->windowTitle().toStdString();
                          int shown = 0;
                          for (QWidget* c : Controls(100))
                              shown += c->isVisible() ? 1 : 0;
                          // Here only the visible controls with id 100 are counted; exactly one,
                          // the drawing window, must show.
                          drawingWindow = shown == 1;
                          Click(ui::IDCANCEL);
                      }},
                      [] { return RunLayoutPass(); });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(title, "Etikettenformat-Editor");
    EXPECT_TRUE(drawingWindow);
    EXPECT_TRUE(boxes_.texts.empty()) << boxes_.texts.front();
}

}  // namespace
