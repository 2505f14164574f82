// The set-up of a mask dialog on real widgets: the fonts of the special
// controls and list boxes, the icons of the format buttons, the pictures of
// procedure buttons under a lock, the tab bar's width and highlight, the tree
// items from the mask's tree elements, the status control, the background of
// rich-text fields while another language is edited and the front controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTabBar>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/language/language.h"
#include "dialogs/bitmap.h"
#include "dialogs/masks/maskdialog_support.h"
#include "dialogs/masks/services/maskglobals.h"
#include "tables/globals/globals.h"
#include "ui/controls/buttons.h"
#include "ui/controls/pages.h"
#include "ui/controls/views.h"
#include "ui/paint/draw.h"

using namespace dialogs;
using masktest::RecordingMaskDialog;

namespace {

constexpr int kSetupTemplate = 31990, kSetupTab1 = 31991, kSetupTab2 = 31992;
// These are the control ids of the main template. kListe through kSetupBar count on from
// kSetupName as 501 to 505, kSeite2 is 521 and kOben is 601. kSchmal, kGross and kFett fall inside
// the id ranges that the font cases give as their reasons.
enum : int {
    kSetupName = 500,
    kListe,
    kBaum,
    kText,
    kSetupWahl,
    kSetupBar,
    kSeite1 = 520,
    kSeite2,
    kUnten = 600,
    kOben,
    kStatus = 40700,
    kSchmal = 40491,
    kGross = 40750,
    kFett = 40850,
};

// Both colours are opaque ARGB. The pixel counts below mask off the alpha byte, so only the low 24
// bits decide a match.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00C000;

// Builds the main dialog. It has the Name and Wahl edits, a list box, a tree, a multi-line rich
// edit, a tab control, statics for the font and stacking tests, three icon buttons 40910 to 40912,
// bitmap button 40140, and OK and Cancel.
ui::DialogTemplate SetUpTemplate()
{
    const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
    ui::DialogTemplate t;
    t.id = kSetupTemplate;
    t.caption = "Einrichten";
    t.style |= ui::WS_VISIBLE;
    t.cx = 300;
    t.cy = 220;
    // kUnten and kOben share one rectangle, so the pixel at their common centre shows which of the
    // two lies on top. 40490 has no name here and is only checked for visibility.
    t.controls = {
        {kSetupName, ui::ControlKind::Edit, "", 5, 5, 80, 12, tab},
        {kSetupWahl, ui::ControlKind::Edit, "", 5, 20, 80, 12, tab},
        {kListe, ui::ControlKind::ListBox, "", 5, 35, 80, 40, tab},
        {kBaum, ui::ControlKind::TreeView, "", 90, 5, 90, 70, tab},
        {kText, ui::ControlKind::RichEdit, "", 185, 5, 100, 40, tab | ui::ES_MULTILINE},
        {kSetupBar, ui::ControlKind::TabControl, "", 5, 80, 220, 80, tab},
        {kUnten, ui::ControlKind::Static, "unten", 230, 80, 60, 10, ui::WS_VISIBLE},
        {kOben, ui::ControlKind::Static, "oben", 230, 80, 60, 10, ui::WS_VISIBLE},
        {40490, ui::ControlKind::Static, "Kennung", 230, 95, 60, 10, ui::WS_VISIBLE},
        {kSchmal, ui::ControlKind::Static, "schmal", 230, 105, 60, 10, ui::WS_VISIBLE},
        {kGross, ui::ControlKind::Static, "gross", 230, 115, 60, 30, ui::WS_VISIBLE},
        {kFett, ui::ControlKind::Static, "fett", 230, 145, 60, 10, ui::WS_VISIBLE},
        {kStatus, ui::ControlKind::Static, "Status", 230, 160, 60, 10, ui::WS_VISIBLE},
        {40910, ui::ControlKind::PushButton, "", 5, 165, 20, 20, tab | ui::BS_ICON},
        {40911, ui::ControlKind::PushButton, "", 30, 165, 20, 20, tab | ui::BS_ICON},
        {40912, ui::ControlKind::PushButton, "", 55, 165, 20, 20, tab | ui::BS_ICON},
        {40140, ui::ControlKind::PushButton, "", 80, 165, 24, 20, tab | ui::BS_BITMAP},
        {40141, ui::ControlKind::PushButton, "Proz", 110, 165, 40, 14, tab},
        {ui::IDOK, ui::ControlKind::PushButton, "OK", 180, 195, 50, 14, tab},
        {ui::IDCANCEL, ui::ControlKind::PushButton, "Abbrechen", 235, 195, 50, 14, tab},
    };
    return t;
}

// Registers a child page that holds one edit bound to `edit`. Unregistering first lets every
// fixture instance register the same id again.
void RegisterTabPage(int id, const char* caption, int edit)
{
    ui::DialogTemplate d;
    d.id = id;
    d.caption = caption;
    d.style = ui::WS_CHILD | ui::WS_VISIBLE;
    d.cx = 200;
    d.cy = 50;
    d.controls = {{edit, ui::ControlKind::Edit, "", 5, 5, 80, 12, ui::WS_VISIBLE | ui::WS_TABSTOP}};
    ui::UnregisterDialogTemplate(id);
    ui::RegisterDialogTemplate(d);
}

// The picture is a 16 by 16 square, 256 pixels at its own size, filled with one colour so that its
// presence can be counted by colour alone.
Bitmap Filled(uint32_t colour) { return Bitmap(16, 16, colour); }

// How many pixels of a widget as shown have the colour (alpha ignored).
int PixelsOf(QWidget* w, uint32_t colour)
{
    // Converting to RGB32 gives each pixel the same 0xffRRGGBB layout whatever format the grab
    // produced. The 24-bit comparison below relies on that.
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

// A procedure slot only needs a non-null function. This one does nothing and returns 0.
int32_t Procedure(int32_t) { return 0; }

// A mask whose InitDialog hook runs what the test gives it.
class HookMask : public CMaske {
public:
    // Runs the test's hook, if one is set, on the dialog being initialised, and returns 1 in every
    // case.
    int32_t InitDialog(uint8_t, uint16_t, CMaskDialog* dialog) override
    {
        if (onInit)
            onInit(*dialog);
        return 1;
    }
    // An empty function skips the hook. FrontControlsEndAboveTheirSiblings replaces it on each
    // pass and clears it at the end.
    std::function<void(CMaskDialog&)> onInit;
};

class MaskSetUpTest : public masktest::MaskFixture {
protected:
    // Defines table Probe field by field. The same 3 passed to Bind is passed later to
    // DB_Maske_Init. The three templates and the bitmap resources are then set up fresh for each
    // test.
    MaskSetUpTest()
    {
        DefineTables();
        DB_Tabelle("Probe");
        DB_Feld("Nr U HI");
        DB_Feld("Name A 20");
        DB_Feld("Wahl Y");
        DB_Feld("Liste W");
        DB_Feld("Baum B");
        DB_Feld("Text A 200");
        DB_Feld("Reiter W");
        DB_Feld("Flag1 B");
        DB_Feld("Flag2 B");
        DB_Feld("Flag3 B");
        DB_Feld("Flag4 B");
        DB_Feld("Seite1 A 10");
        DB_Feld("Seite2 A 10");
        Bind(3);
        ui::UnregisterDialogTemplate(kSetupTemplate);
        ui::RegisterDialogTemplate(SetUpTemplate());
        RegisterTabPage(kSetupTab1, "Erste", kSeite1);
        RegisterTabPage(kSetupTab2, "Zweite Seite", kSeite2);
        // Bitmap resources are reset both here and in teardown, so ids that one test registers,
        // such as 39000 and 39001, never reach the next test.
        ResetBitmapResources();
    }
    ~MaskSetUpTest() override
    {
        // The dialog is closed before the templates it was built from are unregistered.
        // DBI_Sprachvariante is restored because the rich-text test sets it.
        Close();
        for (int id : {kSetupTemplate, kSetupTab1, kSetupTab2})
            ui::UnregisterDialogTemplate(id);
        ResetBitmapResources();
        DBI_Sprachvariante = 0;
    }

    // The fields Name, Wahl (with its lock conditions) and what `extra` adds;
    // the dialog is made but not opened.
    void Define(const std::string& wahlConditions = "", const std::function<void()>& extra = nullptr)
    {
        // Closing first lets loops call Define once per case. It destroys the previous window and
        // frees the old definition before DB_Maske_Init starts a new one.
        Close();
        ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 3, kSetupTemplate, 12), 1);
        mask.DB_MFeldByName("Name", kSetupName);
        // The lock conditions follow the field name after a space, in the same description string.
        mask.DB_MFeldByName(("Wahl " + wahlConditions).c_str(), kSetupWahl);
        if (extra)
            extra();
        // Locks are resolved only after `extra` has run, so the fields it adds already exist at
        // that point. mask.Field(2) in the tests is the first of those fields, after Name and
        // Wahl.
        mask.ResolveLockFields();
        mask.searchState = 0;
        mask.editKind = 2;
        // The mask's first page owns the dialog. `dialog` is only a borrowed pointer, and Close
        // sets it to null before it frees the definition.
        mask.pages[0].dialog = std::make_unique<RecordingMaskDialog>(kSetupTemplate, &mask, 0, 0);
        dialog = static_cast<RecordingMaskDialog*>(mask.pages[0].dialog.get());
    }
    void Open()
    {
        // processEvents lets queued layout and paint events run, so the later grabs show the
        // finished controls.
        ASSERT_TRUE(dialog->Create());
        QApplication::processEvents();
    }
    void Close()
    {
        if (dialog && dialog->IsWindow())
            dialog->DestroyWindow();
        dialog = nullptr;
        mask.FreeDefinition();
    }
    // The result of Item is dereferenced, so the id must exist in the dialog.
    QWidget* Widget(int id) { return ui::WidgetForTests(*dialog->Item(id)); }

    HookMask mask;
    RecordingMaskDialog* dialog = nullptr;
};

TEST_F(MaskSetUpTest, SpecialControlsAndListBoxesTakeTheMasksFonts)
{
    Define("", [this] {
        mask.DB_MFeldByName("Liste", kListe);
        // Setting listProc on the Liste field is what makes its list box one that the font-1 case
        // expects.
        mask.Field(2)->listProc = 5;
    });
    Open();
    struct Case {
        int id;
        const char* face;
        int points;
        bool bold;
        const char* reason;
    } cases[] = {
        {kSchmal, "MS Sans Serif", 8, false, "40491..40609: font 1"},
        {kGross, "Arial", 26, true, "40750..40759: font 2"},
        {kFett, "Arial", 9, true, "40850..40859: font 3"},
        {kListe, "MS Sans Serif", 8, false, "a list box of a W field: font 1"},
    };
    for (const Case& c : cases) {
        const QFont font = Widget(c.id)->font();
        EXPECT_EQ(font.family().toStdString(), ui::MapFontFace(c.face)) << c.reason;
        // The expected pixel size is the negation of FontHeightForPoints. For example, 26 points
        // must give a pixel size of -FontHeightForPoints(26).
        EXPECT_EQ(font.pixelSize(), -ui::FontHeightForPoints(c.points)) << c.reason;
        EXPECT_EQ(font.bold(), c.bold) << c.reason;
    }
    // kOben lies outside every special id range, so it must not take on font 2's 26-point height.
    EXPECT_NE(Widget(kOben)->font().pixelSize(), -ui::FontHeightForPoints(26)) << "other statics keep the dialog's";
    EXPECT_FALSE(dialog->Item(40490)->IsVisible()) << "40490 shows only with its switch";
}

// The places of a widget's black pixels as shown.
std::vector<std::pair<int, int>> BlackPixels(QWidget* w)
{
    // Positions are collected row by row. Two vectors are therefore equal only when exactly the
    // same places are black.
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<std::pair<int, int>> at;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == 0)
                at.emplace_back(x, y);
    return at;
}

TEST_F(MaskSetUpTest, TheAlignmentButtonsShowTheFrameworksIconsWhenNoOneRegisteredThem)
{
    Define();
    Open();
    // Comparing the positions pairwise shows that the three icons differ in shape, not just in how
    // much ink they have.
    std::vector<std::pair<int, int>> ink[3];
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(40910 + k);
        EXPECT_TRUE(dialog->Item<ui::PushButton>(40910 + k)->HasImage());
        ink[k] = BlackPixels(Widget(40910 + k));
        EXPECT_GE(ink[k].size(), 80u) << "four lines of text drawn in black";
    }
    EXPECT_NE(ink[0], ink[1]) << "left and centred look different";
    EXPECT_NE(ink[1], ink[2]) << "centred and justified look different";
    EXPECT_NE(ink[0], ink[2]) << "left and justified look different";
}

TEST_F(MaskSetUpTest, AnIconTheApplicationRegisteredStaysAndTheOthersAreTheFrameworks)
{
    // Ids 39000 and 39001 are registered and 39002 is left free. Buttons 40910 and 40911 must then
    // show the registered solid squares, and 40912 must fall back to its line icon.
    ASSERT_TRUE(RegisterBitmapResource(39000, Filled(kRed)));
    ASSERT_TRUE(RegisterBitmapResource(39001, Filled(kGreen)));
    Define();
    Open();
    EXPECT_GT(PixelsOf(Widget(40910), kRed), 100);
    EXPECT_GT(PixelsOf(Widget(40911), kGreen), 100);
    EXPECT_TRUE(dialog->Item<ui::PushButton>(40912)->HasImage());
    EXPECT_GE(BlackPixels(Widget(40912)).size(), 80u) << "39002 was free: the framework's justified icon";
}

TEST_F(MaskSetUpTest, AProcedureButtonWithPicturesShowsTheLockedOneWhileTheLockHolds)
{
    const Bitmap normal = Filled(kGreen), locked = Filled(kRed);
    struct Case {
        uint8_t wahl;
        bool pictures;
        uint32_t shown;  // 0: none
        bool enabled;
        const char* reason;
    } cases[] = {
        {2, true, kRed, true, "the lock holds: the locked picture, still enabled"},
        {0, true, kGreen, true, "no lock: the normal picture"},
        {2, false, 0, false, "without pictures the lock disables the button"},
        {0, false, 0, true, "without pictures and lock the button is enabled"},
    };
    for (const Case& c : cases) {
        *Bytes("Probe->Wahl") = c.wahl;
        Define("?=2ZPB1");
        // The first procedure slot is the one that button 40140 shows.
        MaskProcSlot& slot = mask.procs[0];
        slot.procedure = &Procedure;
        slot.normalBitmap = c.pictures ? &normal : nullptr;
        slot.lockedBitmap = c.pictures ? &locked : nullptr;
        Open();
        QWidget* button = Widget(40140);
        // Without pictures there is nothing to count, so only the enabled state is checked.
        if (c.shown != 0) {
            EXPECT_GT(PixelsOf(button, c.shown), 100) << c.reason;
            // The other colour must be completely absent, which rules out both pictures being
            // drawn at once.
            EXPECT_EQ(PixelsOf(button, c.shown == kRed ? kGreen : kRed), 0) << c.reason;
        }
        EXPECT_EQ(dialog->Item(40140)->IsEnabled(), c.enabled) << c.reason;
    }
}

TEST_F(MaskSetUpTest, AProcedureButtonFallsBackToItsIcon)
{
    const Bitmap icon = Filled(kGreen), lockedIcon = Filled(kRed);
    *Bytes("Probe->Wahl") = 2;
    Define("?=2ZPB1");
    mask.procs[0].procedure = &Procedure;
    mask.procs[0].normalIcon = &icon;
    mask.procs[0].lockedIcon = &lockedIcon;
    Open();
    EXPECT_GT(PixelsOf(Widget(40140), kRed), 100) << "the locked icon while the lock holds";
    *Bytes("Probe->Wahl") = 0;
    // LoadControls judges the lock again on the open dialog, without recreating it. The icon must
    // then change from the locked red one to the normal green one.
    dialog->LoadControls(0, false);
    QApplication::processEvents();
    EXPECT_GT(PixelsOf(Widget(40140), kGreen), 100) << "the normal icon once it no longer holds";
}

class MaskSetUpTabsTest : public MaskSetUpTest {
protected:
    // Reiter becomes the tab field through kind 4. currentDefTabPage sends Seite1 to page 1 and
    // Seite2 to page 2, then goes back to 0 so that later fields land on the main dialog again.
    void DefineTabs(uint16_t currentTab)
    {
        Define("", [this] {
            mask.DB_MFeldByName("Reiter", kSetupBar);
            mask.Field(2)->kind = 4;
            mask.currentDefTabPage = 1;
            mask.DB_MFeldByName("Seite1", kSeite1);
            mask.currentDefTabPage = 2;
            mask.DB_MFeldByName("Seite2", kSeite2);
            mask.currentDefTabPage = 0;
            for (int i = 0; i < 2; ++i) {
                MaskTabPageRecord& r = mask.tabPages[i];
                r.templateId = uint16_t(i ? kSetupTab2 : kSetupTab1);
                // Each page record gets its own template and a CMaskDialog with page number i + 1
                // and tabIndex i.
                r.dialog = std::make_unique<CMaskDialog>(r.templateId, &mask, 0, uint16_t(i + 1));
                r.dialog->tabIndex = uint8_t(i);
            }
        });
        // currentTab counts from 1, since the test expects CurSel() to be currentTab - 1.
        mask.currentTab = currentTab;
    }
    ui::TabControl* Bar() { return dialog->Item<ui::TabControl>(kSetupBar); }
    QTabBar* BarWidget() { return ui::WidgetForTests(*dialog)->findChild<QTabBar*>(); }
    // The colour of the face of tab i as shown, a little inside its corner.
    QRgb TabFace(int i)
    {
        QTabBar* bar = BarWidget();
        const QRect r = bar->tabRect(i);
        // The sample is taken 5 pixels right and 4 pixels down from the tab's corner, so it reads
        // the face fill and not the outline.
        return bar->grab().toImage().pixel(r.left() + 5, r.top() + 4);
    }
};

TEST_F(MaskSetUpTabsTest, TheBarIsAsWideAsItsTabsAndHighlightsTheCurrentOne)
{
    for (uint16_t current : {1, 2}) {
        DefineTabs(current);
        Open();
        ui::TabControl* bar = Bar();
        ASSERT_EQ(bar->TabCount(), 2);
        const int index = current - 1;
        EXPECT_EQ(bar->CurSel(), index);
        EXPECT_TRUE(bar->IsHighlighted(index));
        EXPECT_FALSE(bar->IsHighlighted(1 - index));
        // For example, tabs 60 and 90 pixels wide give a bar 156 pixels wide.
        EXPECT_EQ(bar->PixelRect().Width(), bar->TabWidth(0) + bar->TabWidth(1) + 6) << "the tabs' widths plus 3 each";
        // Only the current page's dialog is visible, and the other page stays hidden.
        EXPECT_FALSE(ui::WidgetForTests(*mask.tabPages[index].dialog)->isHidden());
        EXPECT_TRUE(ui::WidgetForTests(*mask.tabPages[1 - index].dialog)->isHidden());
    }
}

TEST_F(MaskSetUpTabsTest, LockingTheTabFieldTakesTheHighlightAndUnlockingGivesItBack)
{
    DefineTabs(1);
    Open();
    const QRgb highlighted = TabFace(0);
    Maskenfeld& bar = *mask.Field(2);
    // Passing false as the first flag removes the highlight. Passing true again must bring back
    // exactly the face colour read before the change.
    dialog->ApplyFieldState(bar, false, false, false, false);
    QApplication::processEvents();
    EXPECT_FALSE(Bar()->IsHighlighted(0));
    EXPECT_NE(TabFace(0), highlighted) << "the plain face is drawn";
    dialog->ApplyFieldState(bar, true, false, false, false);
    QApplication::processEvents();
    EXPECT_TRUE(Bar()->IsHighlighted(0));
    EXPECT_EQ(TabFace(0), highlighted);
}

TEST_F(MaskSetUpTest, TreeElementsBecomeItemsUnderTheirParentsAndWorkTheRecord)
{
    const char* texts[] = {"Stamm", "Blatt A", "Blatt B", "Einzeln"};
    for (int i = 0; i < 4; ++i)
        base::LanguagePool_AddText(5500 + i, texts[i]);
    Define("", [this] {
        mask.DB_MFeldByName("Baum", kBaum);
        mask.Field(2)->options |= kOptTree;
        auto element = [](uint16_t text, uint8_t node, uint8_t kind, uint16_t parent, const char* flag) {
            MaskTreeElement e;
            e.textNumber = text;
            e.node = node;
            e.kind = kind;
            e.parent = parent;
            e.flagField = static_cast<uint16_t>(FieldNr(flag));
            return e;
        };
        // The first element has node 1. The two kind-0 elements after it end up under it even
        // though their parent is 0. The fourth, of kind 1, becomes a second root.
        mask.treeElements = {
            element(5500, 1, 1, 0, "Probe->Flag1"),
            element(5501, 0, 0, 0, "Probe->Flag2"),
            element(5502, 0, 0, 0, "Probe->Flag3"),
            element(5503, 0, 1, 0, "Probe->Flag4"),
        };
        mask.treeElementCount = 4;
    });
    Open();
    auto* tree = dialog->Item<ui::TreeView>(kBaum);
    ASSERT_NE(tree, nullptr);
    auto textsOf = [tree](const std::vector<ui::TreeView::Item>& items) {
        std::vector<std::string> out;
        for (ui::TreeView::Item i : items)
            out.push_back(tree->ItemText(i));
        return out;
    };
    // Children(0) lists the root items.
    const std::vector<ui::TreeView::Item> roots = tree->Children(0);
    EXPECT_EQ(textsOf(roots), (std::vector<std::string>{"Stamm", "Einzeln"}));
    ASSERT_FALSE(roots.empty());
    EXPECT_EQ(textsOf(tree->Children(roots[0])), (std::vector<std::string>{"Blatt A", "Blatt B"}));
    EXPECT_EQ(tree->ItemState(roots[0]), 5) << "a node shows its closed picture";
    for (const MaskTreeElement& e : mask.treeElements)
        EXPECT_NE(e.item, 0) << "every element knows its item";

    // The user checks "Blatt B" with the space bar: its flag reaches the record.
    ASSERT_TRUE(dialog_test::Activate(ui::WidgetForTests(*dialog)));
    tree->Select(mask.treeElements[2].item);
    tree->SetFocus();
    QApplication::processEvents();
    masktest::PressOn(*dialog, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_EQ(*Bytes("Probe->Flag3"), 1);
    // The sibling's flag stays 0, so only the selected item's flag is written.
    EXPECT_EQ(*Bytes("Probe->Flag2"), 0);
}

TEST_F(MaskSetUpTest, TheStatusControlIsAttachedWithFontOneUntilTheControlsGo)
{
    Define();
    // Open attaches this object to the kStatus control. DestroyControls must release it again,
    // leaving mask.statusControl null.
    mask.statusControl = std::make_unique<CDlgMetaClass>(nullptr, nullptr);
    mask.statusControlId = kStatus;
    Open();
    ASSERT_NE(mask.statusControl, nullptr);
    EXPECT_EQ(mask.statusControl->Window(), dialog->Item(kStatus));
    const QFont font = Widget(kStatus)->font();
    EXPECT_EQ(font.family().toStdString(), ui::MapFontFace("MS Sans Serif"));
    EXPECT_EQ(font.pixelSize(), -ui::FontHeightForPoints(8));
    dialog->DestroyControls();
    EXPECT_EQ(mask.statusControl, nullptr);
}

TEST_F(MaskSetUpTest, RichTextFieldsShowGreenWhileAnotherLanguageIsEdited)
{
    struct Case {
        uint8_t multiLanguage, variant;
        bool green;
        const char* reason;
    } cases[] = {
        {1, 1, true, "a second language of a multi-language mask"},
        {1, 0, false, "the first language"},
        {0, 1, false, "a mask without multi-language fields"},
    };
    const uint32_t green = 0xFF66FD6D;  // RGB(102,253,109)
    for (const Case& c : cases) {
        // DBI_Sprachvariante is global state, and the fixture's destructor sets it back to 0.
        DBI_Sprachvariante = c.variant;
        Define("", [this, &c] {
            mask.DB_MFeldByName("Text RTF", kText);
            mask.multiLanguage = c.multiLanguage;
        });
        Open();
        const QImage image = Widget(kText)->grab().toImage();
        // The pixel is taken halfway across and 6 pixels above the bottom edge, inside the field's
        // background and clear of its border.
        const QRgb inside = image.pixel(image.width() / 2, image.height() - 6);
        EXPECT_EQ((inside & 0xFFFFFF) == (green & 0xFFFFFF), c.green) << c.reason;
    }
}

TEST_F(MaskSetUpTest, FrontControlsEndAboveTheirSiblings)
{
    for (bool front : {false, true}) {
        // The hook runs during InitDialog. A call for an id the template lacks must return false
        // whether or not kUnten is brought forward.
        mask.onInit = [front](CMaskDialog& d) {
            if (front) {
                EXPECT_TRUE(d.AddFrontControl(kUnten));
            }
            EXPECT_FALSE(d.AddFrontControl(12345)) << "no such control";
        };
        Define();
        Open();
        QWidget* lower = Widget(kUnten);
        const QPoint centre = lower->geometry().center();
        QWidget* top = lower->parentWidget()->childAt(centre);
        ASSERT_NE(top, nullptr);
        // A hit on a child of kUnten also counts as kUnten being on top. Without a front control,
        // kOben, which comes later in the template, covers it.
        const bool lowerOnTop = top == lower || lower->isAncestorOf(top);
        EXPECT_EQ(lowerOnTop, front) << (front ? "brought to the top" : "the description's order");
    }
    // The hook is cleared so that the mask keeps no lambda after the loop has finished.
    mask.onInit = nullptr;
}

}  // namespace
