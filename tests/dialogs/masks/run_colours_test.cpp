// The colours of a mask dialog's controls by id range, option and colour
// table, on a real dialog window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include "base/startup/globals.h"
#include "dialogs/masks/mask_fixture.h"
#include "dialogs/masks/maskdialog.h"
#include "support/widget_access.h"
#include "tables/globals/globals.h"
#include "ui/dialog/dialog_template.h"

namespace {

using namespace dialogs;

// Template id for the colour dialog.
constexpr int kColourTemplate = 39101;

// The statics sit at ids chosen to fall into the colour ranges under test, plus 300 without a
// colour and 301 with a colour-table entry; then come two edits and a combo box bound to fields
// below.
void RegisterColourDialog()
{
    ui::DialogTemplate t;
    t.id = kColourTemplate;
    t.caption = "Farben";
    t.cx = 200;
    t.cy = 120;
    int y = 2;
    // Each control goes 11 units below the previous one, its height of 10 plus one unit.
    const auto add = [&](int id, ui::ControlKind kind) {
        t.controls.push_back({id, kind, "x", 2, y, 80, 10, ui::WS_VISIBLE});
        y += 11;
    };
    for (int id : {2100, 40500, 40810, 40921, 300, 301})
        add(id, ui::ControlKind::Static);
    add(1000, ui::ControlKind::Edit);      // Name, light red
    add(1001, ui::ControlKind::Edit);      // Sprache, MTUSPRED
    add(1002, ui::ControlKind::ComboBox);  // a colour-table entry that the class keeps
    ui::RegisterDialogTemplate(t);
}

class RunColoursTest : public masktest::MaskFixture {
protected:
    RunColoursTest()
    {
        DefineTables();
        RegisterColourDialog();
    }
    // Both globals are changed by the cases, so they are put back to 0 for the tests that follow.
    ~RunColoursTest() override
    {
        base::AltLayoutEnabled = 0;
        DBI_Sprachvariante = 0;
    }
};

TEST_F(RunColoursTest, ControlsAreColouredByIdRangeOptionAndColourTable)
{
    CMaske mask;
    ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 1, kColourTemplate, 3), 1);
    mask.DB_MFeldByName("Kunde->Name", 1000);
    mask.DB_MFeldByName("Kunde->Sprache", 1001);
    mask.DB_MFeldByName("Kunde->Ort", 1002);
    // Field(0) is Name, the first field bound, on control 1000.
    mask.Field(0)->options |= kOptLightRed;
    // The colour table holds a pointer to appColour, so writing the variable later changes the
    // brush without touching the table, as the end of the test checks.
    uint32_t appColour = 0x112233;
    mask.colourCount = 2;
    mask.colours[0] = MaskColour{&appColour, 0, 301, 0, 0, 0};
    mask.colours[1] = MaskColour{&appColour, 0, 1002, 0, 0, 0};
    CMaskDialog& d = *mask.pages[0].dialog;
    ASSERT_TRUE(d.Create());
    // The face colour after Create is the brush expected for statics without a colour of their
    // own.
    const uint32_t face = d.backgroundColor;

    // Each case sets the layout switch, the light-red flag, the multi-language flag and the
    // language variant, then asks OnCtlColor for one control; an empty MaskBrush means the mask
    // supplies no brush, and hasText tells whether a text colour was set.
    struct Case {
        int id;
        int kind;
        uint8_t altLayout, lightRed, multiLanguage, variant;
        bool hasText;
        uint32_t text;
        MaskBrush brush;
        const char* reason;
    } cases[] = {
        {2100, CTLCOLOR_STATIC, 1, 0, 0, 0, true, kColourGrey, {true, face}, "grey in the alternative layout"},
        {2100, CTLCOLOR_STATIC, 0, 0, 0, 0, false, 0, {true, face}, "not without it"},
        {40500, CTLCOLOR_STATIC, 0, 0, 0, 0, true, kColourDarkBlue, {true, face}, "40490..40609 dark blue"},
        {40810, CTLCOLOR_STATIC, 0, 0, 0, 0, true, kColourRed, {true, face}, "40800..40849 red"},
        {40921, CTLCOLOR_BTN, 0, 0, 0, 0, true, kColourWindow, {true, face}, "40920..40923 the window colour"},
        {300, CTLCOLOR_STATIC, 0, 0, 0, 0, false, 0, {true, face}, "a plain static on the face"},
        {301, CTLCOLOR_STATIC, 0, 0, 0, 0, false, 0, {true, 0x112233}, "the colour table's brush"},
        {1002, CTLCOLOR_EDIT, 0, 0, 0, 0, false, 0, {}, "a combo box keeps the toolkit's colours"},
        {1000, CTLCOLOR_EDIT, 0, 1, 0, 0, false, 0, {true, kBrushLightRed}, "option 0x4000 with the switch"},
        {1000, CTLCOLOR_EDIT, 0, 0, 0, 0, false, 0, {}, "the option alone does nothing"},
        {1001, CTLCOLOR_EDIT, 0, 0, 1, 1, false, 0, {true, kBrushLightGreen}, "a multi-language field"},
        {1001, CTLCOLOR_EDIT, 0, 0, 1, 0, false, 0, {}, "in the first language"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        base::AltLayoutEnabled = c.altLayout;
        mask.lightRed = c.lightRed;
        mask.multiLanguage = c.multiLanguage;
        DBI_Sprachvariante = c.variant;
        // A fresh dc per case, so a text colour set by one case cannot show up in the next.
        CtlColorDC dc;
        const ui::Control* control = d.Item(c.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(d.OnCtlColor(dc, control, c.kind), c.brush);
        EXPECT_EQ(dc.hasText, c.hasText);
        if (c.hasText) {
            EXPECT_EQ(dc.text, c.text);
        }
    }
    // The application changes its colour: the brush follows.
    appColour = 0x445566;
    // The brush of 301 now carries the new value, read through the pointer at this call.
    CtlColorDC dc;
    EXPECT_EQ(d.OnCtlColor(dc, d.Item(301), CTLCOLOR_STATIC), (MaskBrush{true, 0x445566}));
    d.DestroyWindow();
}

// The same colours must reach the controls through a load pass: UpdateData(false) stores them in
// each control's Colors(), and the combo box keeps the default ControlColors.
TEST_F(RunColoursTest, ALoadPassDrawsTheControlsInTheMasksColours)
{
    CMaske mask;
    ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 1, kColourTemplate, 3), 1);
    mask.DB_MFeldByName("Kunde->Name", 1000);
    mask.Field(0)->options |= kOptLightRed;
    mask.lightRed = 1;
    uint32_t appColour = 0x112233;
    mask.colourCount = 1;
    mask.colours[0] = MaskColour{&appColour, 0, 301, 0, 0, 0};
    CMaskDialog& d = *mask.pages[0].dialog;
    ASSERT_TRUE(d.Create());
    ASSERT_TRUE(d.UpdateData(false));
    EXPECT_EQ(d.Item(40810)->Colors().text, kColourRed);
    EXPECT_EQ(d.Item(40500)->Colors().text, kColourDarkBlue);
    EXPECT_EQ(d.Item(301)->Colors().background, 0x112233u);
    EXPECT_EQ(d.Item(1000)->Colors().background, kBrushLightRed);
    EXPECT_EQ(d.Item(1002)->Colors(), ui::ControlColors{}) << "a combo box keeps the toolkit's colours";
    // The application's colour changes: the next load pass shows it.
    appColour = 0x445566;
    ASSERT_TRUE(d.UpdateData(false));
    EXPECT_EQ(d.Item(301)->Colors().background, 0x445566u);
    d.DestroyWindow();
}

// A corner control (40920..40923) takes the band of its top right pixel's
// colour off its top, at most 19 rows of the dialog, and the dialog's face
// shows there; a control of another id in the same colour shows all of it. The
// pixels are read from the controls as they are painted.
TEST_F(RunColoursTest, ACornerControlLetsTheDialogShowThroughTheTopOfItsColour)
{
    // Two statics of the same size, 40920 in the corner range and 300 outside it, both given the
    // same red through the colour table.
    constexpr int kCornerTemplate = 39102;
    ui::DialogTemplate t;
    t.id = kCornerTemplate;
    t.caption = "Ecken";
    t.cx = 200;
    t.cy = 100;
    t.controls.push_back({40920, ui::ControlKind::Static, "", 2, 2, 60, 30, ui::WS_VISIBLE});
    t.controls.push_back({300, ui::ControlKind::Static, "", 70, 2, 60, 30, ui::WS_VISIBLE});
    // Any template already under this id is removed before this one is registered.
    ui::UnregisterDialogTemplate(kCornerTemplate);
    ui::RegisterDialogTemplate(t);

    CMaske mask;
    ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 1, kCornerTemplate, 3), 1);
    mask.DB_MFeldByName("Kunde->Name", 40920);
    mask.DB_MFeldByName("Kunde->Ort", 300);
    uint32_t red = ui::RGB(220, 0, 0);
    mask.colourCount = 2;
    mask.colours[0] = MaskColour{&red, 0, 40920, 0, 0, 0};
    mask.colours[1] = MaskColour{&red, 0, 300, 0, 0, 0};
    CMaskDialog& d = *mask.pages[0].dialog;
    // The face is set before Create and differs from red, so band pixels can be told apart from
    // the control's own colour.
    d.backgroundColor = ui::RGB(200, 220, 240);
    ASSERT_TRUE(d.Create());
    ASSERT_TRUE(d.UpdateData(false));
    // Lets pending layout and paint events run before the widgets are grabbed.
    QApplication::processEvents();

    // Grabs what the widget paints as RGB32; every comparison below masks off the alpha byte with
    // 0xFFFFFF.
    const auto shown = [&](int id) {
        return ui::WidgetForTests(*d.Item(id))->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage corner = shown(40920);
    const QImage other = shown(300);
    ASSERT_EQ(corner.size(), other.size());
    // 19 rows in device pixels, rounded: ratio 1 gives 19, ratio 1.5 gives 28.5 + 0.5, so 29, and
    // ratio 2 gives 38.
    const int band = static_cast<int>(19 * corner.devicePixelRatio() + 0.5);
    // At least two rows must lie below the band, so the red part is really checked.
    ASSERT_GT(corner.height(), band + 2);
    const uint32_t face = ui::ColorToArgb(d.backgroundColor) & 0xFFFFFF;
    const uint32_t redPixel = ui::ColorToArgb(red) & 0xFFFFFF;
    int faceInBand = 0, redBelow = 0, otherRed = 0;
    // Counts face pixels inside the band, red pixels below it, and red pixels of the other control
    // at the same coordinates, which the equal sizes asserted above allow.
    for (int y = 0; y < corner.height(); ++y)
        for (int x = 0; x < corner.width(); ++x) {
            const uint32_t c = corner.pixel(x, y) & 0xFFFFFF;
            if (y < band)
                faceInBand += c == face;
            else
                redBelow += c == redPixel;
            otherRed += (other.pixel(x, y) & 0xFFFFFF) == redPixel;
        }
    EXPECT_EQ(faceInBand, corner.width() * band) << "the band of the top right colour shows the dialog";
    EXPECT_EQ(redBelow, corner.width() * (corner.height() - band)) << "below the band the control keeps its colour";
    EXPECT_EQ(otherRed, other.width() * other.height()) << "another control keeps all of its colour";

    // The band follows the control's colour as it is painted again.
    red = ui::RGB(0, 120, 0);
    ASSERT_TRUE(d.UpdateData(false));
    QApplication::processEvents();
    const QImage again = shown(40920);
    // At the middle column, the last band row still shows the face and the first row below it
    // shows the new green.
    EXPECT_EQ(again.pixel(again.width() / 2, band - 1) & 0xFFFFFF, face);
    EXPECT_EQ(again.pixel(again.width() / 2, band) & 0xFFFFFF, ui::ColorToArgb(red) & 0xFFFFFF);
    d.DestroyWindow();
}

}  // namespace
