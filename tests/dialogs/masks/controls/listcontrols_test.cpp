// The list, tree and frame controls of masks: their rules as tables, and the
// controls on a real mask dialog worked as a user works them (keys, wheel,
// dropped files, double clicks), the results read from the record, the rows
// and the rendered pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QUrl>
#include <QWheelEvent>

#include <cstring>
#include <string>
#include <vector>

#include "base/language/language.h"
#include "dialogs/masks/controls/listcontrols.h"
#include "dialogs/masks/maskdialog_support.h"
#include "support/tempdir.h"
#include "ui/app/virtual_keys.h"
#include "ui/controls/edits.h"
#include "ui/controls/lists.h"
#include "ui/controls/views.h"
#include "ui/paint/draw.h"

using namespace dialogs;
using masktest::RecordingMaskDialog;
using ui::RGB;

namespace {

// ---- the rules -----------------------------------------------------------------

TEST(ListRules, ColourPrefixes)
{
    // Every leading tilde pair is stripped. A known letter sets the code and a later one wins
    // ("~G~BBlau" gives 3), an unknown letter is stripped without setting a code ("~X~Yz"), pairs
    // after text stay ("~Nx~G"), and a lone tilde is left as text.
    struct Case {
        const char* text;
        uint8_t code;
        const char* rest;
    } cases[] = {
        {"~G~BBlau", 3, "Blau"},
        {"~BGr\xFCn", 3, "Gr\xFCn"},
        {"~A", 5, ""},
        {"~F~X", 2, ""},
        {"~L\tzwei", 4, "\tzwei"},
        {"~Nx~G", 6, "x~G"},
        {"ohne", 0, "ohne"},
        {"~", 0, "~"},
        {"~X~Yz", 0, "z"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        const RowColour r = ParseRowColour(c.text);
        EXPECT_EQ(r.code, c.code) << c.text;
        EXPECT_EQ(std::string(r.rest), c.rest) << c.text;
    }
}

// Codes 0 and 4 fall back to black text, white when selected; code 6 keeps RGB(167, 173, 111) in
// both states.
TEST(ListRules, RowAndCellColours)
{
    struct Case {
        uint8_t code;
        COLORREF normal, selected;
    } rows[] = {
        {1, RGB(20, 180, 20), RGB(80, 255, 80)},     {2, RGB(200, 0, 0), RGB(255, 160, 160)},
        {3, RGB(0, 0, 255), RGB(200, 230, 255)},     {5, RGB(230, 160, 0), RGB(255, 210, 50)},
        {6, RGB(167, 173, 111), RGB(167, 173, 111)}, {0, RGB(0, 0, 0), RGB(255, 255, 255)},
        {4, RGB(0, 0, 0), RGB(255, 255, 255)},
    };
    for (const Case& c : rows) {
        EXPECT_EQ(RowTextColour(c.code, false), c.normal) << int(c.code);
        EXPECT_EQ(RowTextColour(c.code, true), c.selected) << int(c.code);
    }
    // Marker 5 stays orange in every state, marker 1 is yellow and other markers are red; in a
    // selected row the focused and unfocused lists differ, e.g. marker 1 gives RGB(128, 128, 255)
    // against RGB(200, 200, 200).
    struct Marked {
        uint8_t marker;
        COLORREF normal, focused, unfocused;
    } cells[] = {
        {5, RGB(230, 160, 0), RGB(230, 160, 0), RGB(230, 160, 0)},
        {1, RGB(255, 255, 0), RGB(128, 128, 255), RGB(200, 200, 200)},
        {0, RGB(255, 0, 0), RGB(200, 100, 128), RGB(200, 100, 100)},
        {3, RGB(255, 0, 0), RGB(200, 100, 128), RGB(200, 100, 100)},
    };
    for (const Marked& m : cells) {
        EXPECT_EQ(MarkedCellColour(m.marker, false, false), m.normal) << int(m.marker);
        EXPECT_EQ(MarkedCellColour(m.marker, true, true), m.focused) << int(m.marker);
        EXPECT_EQ(MarkedCellColour(m.marker, true, false), m.unfocused) << int(m.marker);
    }
    // The text of a marked cell: black when selected, dark grey in rows 5 and 6.
    EXPECT_EQ(MarkedCellTextColour(5, true, 3, RGB(0, 0, 255)), RGB(0, 0, 0));
    // The last argument is the text colour handed back when neither rule applies, as for marker 1
    // in row 6 or marker 0 in row 3.
    EXPECT_EQ(MarkedCellTextColour(5, false, 6, RGB(1, 2, 3)), RGB(50, 50, 50));
    EXPECT_EQ(MarkedCellTextColour(1, false, 6, RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(MarkedCellTextColour(0, false, 3, RGB(1, 2, 3)), RGB(1, 2, 3));
    // Markers are the characters 0..5; others are text.
    EXPECT_EQ(SplitMarker("\x05"
                          "a")
                  .marker,
              5);
    // The marker byte is split off and text holds the rest; \x06 lies outside 0..5 and an empty
    // text has no first byte, so both give -1.
    EXPECT_EQ(std::string(SplitMarker("\x05"
                                      "a")
                              .text),
              "a");
    EXPECT_EQ(SplitMarker("\x06"
                          "a")
                  .marker,
              -1);
    EXPECT_EQ(SplitMarker("").marker, -1);
}

TEST(ListRules, EllipsisCutsWhatDoesNotFit)
{
    // Five pixels per character: "ab..." is 5 characters and 25 pixels, the most that fits in 29
    // or 25, while 24 leaves room only for "a...". When not even three points fit, fewer are shown
    // (two in 10 pixels), and a width of 0 shows nothing.
    const auto measure = [](std::string_view t) { return 5 * static_cast<int>(t.size()); };
    struct Case {
        const char* text;
        int width;
        const char* shown;
    } cases[] = {
        {"abcdef", 30, "abcdef"}, {"abcdef", 29, "ab..."}, {"abcdef", 25, "ab..."}, {"abcdef", 24, "a..."},
        {"abcdef", 15, "..."},    {"abcdef", 10, ".."},    {"abc", 0, ""},          {"", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EllipsisText(c.text, c.width, measure), c.shown) << c.text << " in " << c.width;
}

TEST(ListRules, WheelAtTheEdges)
{
    // The arguments are the selected row (-1 for none), the row count and the wheel delta; the
    // result is the row to select, or -1 for no move. A negative delta steps down one row and a
    // positive one up, 240 moves no further than 120, and, per the table, a delta of 0 steps down.
    struct Case {
        int selected, count, delta, row;
    } cases[] = {
        {-1, 3, -120, 0}, {0, 3, -120, 1}, {2, 3, -120, -1}, {1, 3, 0, 2},   {-1, 0, -120, -1},
        {2, 3, 120, 1},   {0, 3, 120, -1}, {-1, 3, 120, -1}, {1, 3, 240, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WheelRow(c.selected, c.count, c.delta), c.row) << c.selected << " " << c.delta;
}

TEST(ListRules, ListKeys)
{
    // Zero-initialised, so every option and button not set below is 0.
    Maskenfeld f{};
    f.listProc = 7;
    // The slots in order take Insert, Delete, Ctrl with Left or Up, Ctrl with Right or Down, C or
    // K, and V or E; Space and F4 go to listProc instead, and F4 goes nowhere when it is bound
    // elsewhere.
    const uint16_t buttons[6] = {11, 12, 13, 14, 15, 16};
    std::memcpy(f.listButtons, buttons, sizeof buttons);
    struct Case {
        int vk;
        bool ctrl, f4Bound;
        int button;
    } cases[] = {
        {ui::VK_SPACE, false, false, 7},   {ui::VK_F4, false, false, 7},      {ui::VK_F4, false, true, -1},
        {ui::VK_INSERT, false, false, 11}, {ui::VK_DELETE, false, false, 12}, {ui::VK_LEFT, true, false, 13},
        {ui::VK_UP, true, false, 13},      {ui::VK_RIGHT, true, false, 14},   {ui::VK_DOWN, true, false, 14},
        {'C', false, false, 15},           {'K', false, false, 15},           {'V', false, false, 16},
        {'E', false, false, 16},           {ui::VK_RIGHT, false, false, -1},  {'X', false, false, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListKeyButton(f, c.vk, c.ctrl, c.f4Bound), c.button) << c.vk;
    // A read-only field answers Space with 0 rather than listProc's 7.
    f.options |= kOptReadOnly;
    EXPECT_EQ(ListKeyButton(f, ui::VK_SPACE, false, false), 0);
}

// A row of 300 characters and ten columns: read whole, the columns beyond the
// eighth drawn into the last.
TEST(ListRules, ListBoxColumnsOfALongRow)
{
    std::string row;
    for (int c = 0; c < 10; ++c) {
        if (c)
            row += '\t';
        // The last column fills the row to 300: before it come nine columns of 20 and nine tabs,
        // 189 characters, which leaves 111 for the j's.
        row += std::string(c == 9 ? 300 - row.size() : 20, static_cast<char>('a' + c));
    }
    ASSERT_EQ(row.size(), 300u);
    // A 700-pixel item with base unit 6. The column stops are the numbers below times 6 / 4 in
    // integer division, so the stop 39 gives 234 / 4 = 58, and the first column ends two pixels
    // before it, at 56.
    const std::vector<BoxColumn> cols = ListBoxColumns(row, 700, 6);
    ASSERT_EQ(cols.size(), 8u);
    EXPECT_EQ(cols[0].left, 0);
    EXPECT_EQ(cols[0].right, 39 * 6 / 4 - 2);
    EXPECT_EQ(cols[1].left, 39 * 6 / 4);
    EXPECT_EQ(cols[6].right, 240 * 6 / 4 - 2);
    EXPECT_EQ(cols[7].left, 240 * 6 / 4);
    EXPECT_EQ(cols[7].right, 700);
    // The eighth column holds the eighth, ninth and tenth texts with their tabs, so the end of the
    // row stays visible.
    EXPECT_EQ(cols[7].text,
              std::string(20, 'h') + "\t" + std::string(20, 'i') + "\t" + row.substr(row.rfind('\t') + 1));
    EXPECT_EQ(cols[7].text.back(), 'j');
    // A row with fewer columns gives fewer.
    EXPECT_EQ(ListBoxColumns("a\tb", 700, 6).size(), 2u);
    // In a narrow item the columns keep inside it: none is drawn past its edge.
    const std::vector<BoxColumn> narrow = ListBoxColumns(row, 100, 6);
    ASSERT_EQ(narrow.size(), 8u);
    EXPECT_EQ(narrow[1].left, 39 * 6 / 4);
    EXPECT_EQ(narrow[1].right, 51 * 6 / 4 - 2);
    EXPECT_EQ(narrow[2].left, 51 * 6 / 4);
    EXPECT_EQ(narrow[2].right, 100);
    for (size_t k = 3; k < 8; ++k) {
        EXPECT_EQ(narrow[k].left, 100) << k;
        EXPECT_EQ(narrow[k].right, 100) << k;
    }
}

TEST(ListRules, DropKindsByFlags)
{
    // A real file and a real folder, since DropKind tells the two apart on disk; a path that does
    // not exist gives 0 at the end.
    kvtest::TempDir dir;
    const std::string file = dir / "liste.CSV";
    kvtest::WriteFile(file, "x");
    const std::string folder = dir.str();
    // Folders count only under kDropFolders and files only under kDropFiles. With
    // kDropOnlyExtension a file must carry the extension, matched regardless of case (".csv"
    // against "liste.CSV"), while a folder passes without one.
    struct Case {
        const std::string* path;
        uint32_t flags;
        const char* extension;
        int32_t kind;
    } cases[] = {
        {&file, kDropFiles, "", kDropKindFile},
        {&folder, kDropFiles, "", 0},
        {&folder, kDropFolders, "", kDropKindFolder},
        {&file, kDropFolders, "", 0},
        {&file, kDropFiles | kDropOnlyExtension, ".csv", kDropKindFile},
        {&file, kDropFiles | kDropOnlyExtension, ".txt", 0},
        {&folder, kDropFiles | kDropFolders | kDropOnlyExtension, ".csv", kDropKindFolder},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DropKind(*c.path, c.flags, c.extension), c.kind) << *c.path << " " << c.flags;
    EXPECT_EQ(DropKind(dir / "fehlt.csv", kDropFiles | kDropFolders, ""), 0);
}

TEST(ListRules, GroupFrameCaptionPlaces)
{
    // For a frame 200 wide, the three caption places come out as 10 from the left, 200 - 50 - 10 =
    // 140 and (200 - 50) / 2 = 75; 0x100 places it like 0. The top line lies at 10 + 14 / 2 = 17.
    EXPECT_EQ(GroupFrameLayout(0, 0, 200, 0, 50, 14).captionLeft, 10);
    EXPECT_EQ(GroupFrameLayout(0, 0, 200, 0x100, 50, 14).captionLeft, 10);
    EXPECT_EQ(GroupFrameLayout(0, 0, 200, 0x200, 50, 14).captionLeft, 140);
    EXPECT_EQ(GroupFrameLayout(0, 0, 200, 0x300, 50, 14).captionLeft, 75);
    EXPECT_EQ(GroupFrameLayout(0, 10, 200, 0, 50, 14).lineY, 17);
}

// The frame's lines, away from the caption's text: etched (a shadow line with a
// highlight inside it) and flat (black outside, highlight inside).
TEST(ListRules, GroupFramePixels)
{
    // Each pass draws once with a caption and once without, so the gap left for the text can be
    // compared with an unbroken line.
    const COLORREF face = RGB(240, 240, 240);
    for (const bool flat : {false, true}) {
        SCOPED_TRACE(flat);
        ui::ImageSurface s(120, 80, face);
        CDlgGroupBox::DrawFrame(s.Context(), 0, 0, 120, 80, flat ? kGroupFlat : 0, 0, "Rahmen", true);
        ui::ImageSurface none(120, 80, face);
        CDlgGroupBox::DrawFrame(none.Context(), 0, 0, 120, 80, flat ? kGroupFlat : 0, 0, "", true);
        const COLORREF outer = flat ? RGB(0, 0, 0) : kGroupShadow;
        int y = 0;
        // Column 0 is scanned downward for the outer colour to find the top line rather than
        // assume its height.
        while (y < 40 && s.Pixel(0, y) != outer)
            ++y;
        ASSERT_LT(y, 40);  // the top line lies at half the caption's height
        EXPECT_GT(y, 0);
        EXPECT_EQ(s.Pixel(5, y), outer);  // left of the caption
        EXPECT_EQ(s.Pixel(5, y + 1), kGroupHighlight);
        EXPECT_EQ(s.Pixel(110, y), outer);  // right of it
        EXPECT_EQ(s.Pixel(0, 50), outer);   // left side
        EXPECT_EQ(s.Pixel(1, 50), kGroupHighlight);
        // At the bottom and right edges the etched frame has its highlight outermost and the
        // shadow inside it, while the flat frame keeps black outside.
        EXPECT_EQ(s.Pixel(60, 79), flat ? outer : kGroupHighlight);  // bottom edge
        EXPECT_EQ(s.Pixel(60, 78), flat ? kGroupHighlight : kGroupShadow);
        EXPECT_EQ(s.Pixel(119, 50), flat ? outer : kGroupHighlight);  // right edge
        EXPECT_EQ(s.Pixel(60, 50), face);                             // inside
        // Without a caption the top line runs through; with one it leaves a gap.
        EXPECT_EQ(s.Pixel(12, y), face);
        EXPECT_EQ(none.Pixel(12, 0), outer);
    }
}

// ---- on a mask dialog ---------------------------------------------------------------

constexpr int kListTemplate = 31971;
constexpr int kListView = 400;
constexpr int kBox = 401;
constexpr int kTree = 402;
constexpr int kGroup = 403;
constexpr int kRich = 404;

// A 300 by 200 dialog with one control of each kind the tests work, the tree's text static and an
// OK button; tab stops go only on the controls that take the keyboard.
ui::DialogTemplate ListTemplate()
{
    const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
    ui::DialogTemplate t;
    t.id = kListTemplate;
    t.caption = "Listen";
    t.style |= ui::WS_VISIBLE;
    t.cx = 300;
    t.cy = 200;
    t.controls = {
        {kListView, ui::ControlKind::ListView, "", 5, 5, 200, 80, tab},
        {kBox, ui::ControlKind::ListBox, "", 5, 90, 200, 40, tab | ui::LBS_OWNERDRAWFIXED},
        {kTree, ui::ControlKind::TreeView, "", 210, 5, 85, 120, tab},
        {kGroup, ui::ControlKind::GroupBox, "Gruppe", 5, 135, 200, 60, ui::WS_VISIBLE},
        {kTreeTextControl, ui::ControlKind::Static, "", 210, 130, 85, 10, ui::WS_VISIBLE},
        {kRich, ui::ControlKind::RichEdit, "", 210, 145, 85, 30, ui::WS_VISIBLE},
        {ui::IDOK, ui::ControlKind::PushButton, "OK", 210, 180, 40, 14, tab},
    };
    return t;
}

// The row texts the list view reads through ListRowText; a row past their end reads as empty text.
std::vector<std::string> g_rows;
void ListRowText(CStr1000& text, int32_t row)
{
    text.Assign(row < static_cast<int32_t>(g_rows.size()) ? g_rows[row].c_str() : "");
}

// The drop-files procedure: records the paths and answers from a script.
std::vector<std::string> g_dropped;
// The answers DropFiles returns, taken one per call from the front; once the list is empty, each
// call answers 0.
std::vector<int32_t> g_answers;
// Points into the record's Zeilen field, so rows that DropFiles adds raise the count the mask
// sees; it is null outside the fixture's lifetime.
uint32_t* g_rowCount = nullptr;
// Answer 1 appends a row for the path with the ~F prefix, reports the old row count as the first
// changed row and raises the count; any other answer only records the path.
int32_t DropFiles(const char* path, int32_t* firstChanged)
{
    g_dropped.emplace_back(path);
    const int32_t answer = g_answers.empty() ? 0 : g_answers.front();
    if (!g_answers.empty())
        g_answers.erase(g_answers.begin());
    if (answer == 1 && g_rowCount) {
        *firstChanged = static_cast<int32_t>(*g_rowCount);
        g_rows.push_back(std::string("~F") + path);
        ++*g_rowCount;
    }
    return answer;
}
// Each path handed to the drop callback, with its kind, in order.
std::vector<std::pair<std::string, int32_t>> g_callback;
void DropCallback(const char* path, ui::ListView*, const char*, int32_t* kind) { g_callback.emplace_back(path, *kind); }

class MaskListControls : public masktest::MaskFixture {
protected:
    // Builds table Listen with its five fields and registers the template afresh, replacing one
    // left by an earlier test; the globals are cleared so no test sees another's rows, drops or
    // answers.
    MaskListControls()
    {
        DefineTables();
        DB_Tabelle("Listen");
        DB_Feld("Zeilen U");
        DB_Feld("Eintraege U");
        DB_Feld("Baum B");
        DB_Feld("Rot B");
        DB_Feld("Blau B");
        Bind(3);
        ui::UnregisterDialogTemplate(kListTemplate);
        ui::RegisterDialogTemplate(ListTemplate());
        g_rows.clear();
        g_dropped.clear();
        g_answers.clear();
        g_callback.clear();
        g_rowCount = reinterpret_cast<uint32_t*>(Bytes("Listen->Zeilen"));
    }
    // The page is destroyed before the mask definition is freed; tests that tear down by hand set
    // page to null, so this step is skipped for them.
    ~MaskListControls() override
    {
        if (page)
            page->DestroyWindow();
        mask.FreeDefinition();
        ui::UnregisterDialogTemplate(kListTemplate);
        g_rowCount = nullptr;
        base::LanguagePool_Reset();
    }

    // Opens the mask with its list view over `rows`, its list box and its tree.
    // A plain mask dialog in place of the recording one takes the commands as
    // a running mask does.
    void Open(const std::vector<std::string>& rows, uint32_t options = 0, bool plain = false)
    {
        // g_rows and the record's row count are set together, so the view's rows and the count
        // stay in step.
        g_rows = rows;
        *g_rowCount = static_cast<uint32_t>(rows.size());
        // The list box field gets one row, served by LongRow.
        const uint32_t boxRows = 1;
        std::memcpy(Bytes("Listen->Eintraege"), &boxRows, 4);
        ASSERT_EQ(mask.DB_Maske_Init(50000, 50001, 3, kListTemplate, 4), 1);
        mask.DB_MFeldByName("Zeilen", kListView);
        mask.DB_MFeldByName("Eintraege", kBox);
        mask.DB_MFeldByName("Baum", kTree);
        // Field 0 is the list view. listProc 5 answers Space and F4, and buttons 1, 2, 3, 4, none
        // and 6 fill the six key slots, so C and K have no button here.
        Maskenfeld& v = *mask.Field(0);
        v.listProc = 5;
        v.listView = 1;
        v.options |= kOptTOPDOWN | options;
        const uint16_t buttons[6] = {1, 2, 3, 4, 0, 6};
        std::memcpy(v.listButtons, buttons, sizeof buttons);
        v.rowTextProc = reinterpret_cast<void*>(&ListRowText);
        v.dropFilesProc = reinterpret_cast<void*>(&DropFiles);
        Maskenfeld& b = *mask.Field(1);
        b.listProc = 6;
        b.rowTextProc = reinterpret_cast<void*>(&LongRow);
        mask.Field(2)->options |= kOptTree;
        mask.searchState = 0;
        // A plain dialog leaves dialog null, so View, Wrapper and the recorded commands are then
        // out of reach, and such tests go through page.
        if (plain)
            mask.pages[0].dialog = std::make_unique<CMaskDialog>(kListTemplate, &mask, 0, 0);
        else
            mask.pages[0].dialog = std::make_unique<RecordingMaskDialog>(kListTemplate, &mask, 0, 0);
        page = mask.pages[0].dialog.get();
        dialog = plain ? nullptr : static_cast<RecordingMaskDialog*>(page);
        ASSERT_TRUE(page->Create());
        dialog_test::Activate(ui::WidgetForTests(*page));
        QApplication::processEvents();
        // Commands posted while opening are dropped, so a test sees only those its own actions
        // post.
        if (dialog)
            dialog->commands.clear();
    }
    // Ten columns of 29 letters, a to j, joined by nine tabs: 290 + 9 = 299 characters.
    static void LongRow(CStr1000& text, int32_t)
    {
        std::string row;
        for (int c = 0; c < 10; ++c)
            row += std::string(c ? "\t" : "") + std::string(29, static_cast<char>('a' + c));
        text.Assign(row.c_str());
    }

    // These go through dialog and need a test opened with the recording dialog.
    ui::ListView* View() { return dialog->Item<ui::ListView>(kListView); }
    CListViewEx* Wrapper() { return dynamic_cast<CListViewEx*>(dialog->Wrapper(kListView)); }
    QTreeWidget* ViewWidget() { return static_cast<QTreeWidget*>(ui::WidgetForTests(*View())); }

    // Sends a drag enter and then a drop of the paths, as file URLs, to the view's viewport, then
    // runs the event loop so the drop's work is done before the test reads the results.
    void Drop(const std::vector<std::string>& paths)
    {
        QList<QUrl> urls;
        for (const std::string& p : paths)
            urls << QUrl::fromLocalFile(QString::fromStdString(p));
        QMimeData mime;
        mime.setUrls(urls);
        QWidget* target = ViewWidget()->viewport();
        const QPointF at(10, 10);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QApplication::processEvents();
    }
    // Sends one wheel event of delta vertical angle units near the viewport's corner.
    void Wheel(int delta)
    {
        QWidget* target = ViewWidget()->viewport();
        const QPointF at(10, 10);
        QWheelEvent e(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
        QApplication::processEvents();
    }
    // The colour of a pixel of a row, in the view's viewport.
    COLORREF RowPixel(int row, int x)
    {
        QTreeWidget* w = ViewWidget();
        const QRect r = w->visualItemRect(w->topLevelItem(row));
        const QImage image = w->viewport()->grab().toImage();
        const QRgb p = image.pixel(x, r.top() + 1);
        return RGB(uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p)));
    }

    CMaske mask;
    CMaskDialog* page = nullptr;
    RecordingMaskDialog* dialog = nullptr;
};

TEST_F(MaskListControls, RowsKeepTheirColourCodeAsItemData)
{
    Open({"~G~BBlau\tzwei", "ohne", "~F~XRot", "~A\x05Orange"});
    ui::ListView* v = View();
    ASSERT_EQ(v->ItemCount(), 4);
    // The codes follow ParseRowColour's table: ~B gives 3, no prefix 0, ~F 2 with ~X stripped, and
    // ~A 5; the marker byte \x05 stays in the text.
    const uint32_t codes[] = {3, 0, 2, 5};
    const char* texts[] = {"Blau\tzwei", "ohne", "Rot", "\x05Orange"};
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(v->ItemData(r), codes[r]) << r;
        EXPECT_EQ(v->GetItemText(r, 0), texts[r]) << r;
    }
    // Rebuilt with new texts, the codes follow (none: 0).
    g_rows = {"ohne", "~NOliv", "~LStrich", "x"};
    // UpdateRow reads the prefix of the new text, so the item data follows it: ~N gives 6, and a
    // row without a prefix drops back to 0.
    Wrapper()->UpdateRow(0, 1, g_rows[0]);
    Wrapper()->UpdateRow(1, 1, g_rows[1]);
    EXPECT_EQ(v->ItemData(0), 0u);
    EXPECT_EQ(v->ItemData(1), 6u);
    EXPECT_EQ(v->GetItemText(1, 0), "Oliv");
}

// A cell marked 5 is orange in normal and in selected rows; a row whose
// background bits are 1 is yellow.
TEST_F(MaskListControls, MarkedCellsAndBackgroundsAreDrawn)
{
    Open(
        {"a\t\x05"
         "orange",
         "b\t\x05"
         "orange",
         "c\tx"});
    ui::ListView* v = View();
    // A first column 60 pixels wide; the rows are stored again over two columns.
    v->InsertColumn(0, "Eins", 60);
    for (int r = 0; r < 3; ++r)
        Wrapper()->UpdateRow(r, 2, g_rows[r]);
    v->SetItemData(2, 0x10);
    v->SelectItem(1);
    v->SetFocus();
    QApplication::processEvents();
    EXPECT_EQ(RowPixel(0, 62), RGB(230, 160, 0));  // normal row, cell 2
    EXPECT_EQ(RowPixel(1, 62), RGB(230, 160, 0));  // the selected row
    EXPECT_EQ(RowPixel(2, 30), RGB(255, 255, 0));  // yellow background
    EXPECT_EQ(RowPixel(0, 30), RGB(255, 255, 255));
}

// A row's state image lies at its left edge, its small icon after it, the
// label after both; the selected row of the focused list has the focus
// rectangle (inverted dots) around its filled area.
TEST_F(MaskListControls, StateImagesIconsAndTheFocusRectangleAreDrawn)
{
    Open({"eins", "zwei", "drei"});
    ui::ListView* v = View();
    // Solid 8 by 8 images, opaque red for the state image and green for the icon, so a single
    // pixel shows which one was drawn.
    const std::vector<uint32_t> red(8 * 8, 0xFFFF0000u), green(8 * 8, 0xFF00FF00u);
    ASSERT_TRUE(v->SetImage(ui::ListView::kStateImages, 1, 8, 8, red.data()));
    ASSERT_TRUE(v->SetImage(ui::ListView::kSmallIcons, 0, 8, 8, green.data()));
    ASSERT_TRUE(v->SetItemImages(0, 0, 2));  // state image 2: index 1
    ASSERT_TRUE(v->SetItemImages(1, 0, 0));
    v->SelectItem(2);
    v->SetFocus();
    QApplication::processEvents();
    QTreeWidget* w = ViewWidget();
    const QImage image = w->viewport()->grab().toImage();
    auto at = [&](int row, int x, int y) {
        const QRect r = w->visualItemRect(w->topLevelItem(row));
        const QRgb p = image.pixel(x, y < 0 ? r.bottom() + 1 + y : r.top() + y);
        return RGB(uint8_t(qRed(p)), uint8_t(qGreen(p)), uint8_t(qBlue(p)));
    };
    const int middle = w->visualItemRect(w->topLevelItem(0)).height() / 2;
    // Each image is 8 pixels wide: x = 3 falls in the state image and x = 11 in the icon drawn
    // right after it.
    EXPECT_EQ(at(0, 3, middle), RGB(255, 0, 0));    // the state image
    EXPECT_EQ(at(0, 11, middle), RGB(0, 255, 0));   // the icon after it
    EXPECT_EQ(at(1, 3, middle), RGB(0, 255, 0));    // an icon without state image
    EXPECT_EQ(at(2, 3, middle), RGB(0, 120, 215));  // the selected row's fill
    // The focus rectangle: the fill inverted on every other pixel of the edges.
    EXPECT_EQ(at(2, 0, 0), RGB(255, 135, 40));
    EXPECT_EQ(at(2, 1, 0), RGB(0, 120, 215));
    EXPECT_EQ(at(2, 0, -1), RGB(255, 135, 40));
    EXPECT_EQ(at(0, 20, 0), RGB(255, 255, 255)) << "no focus rectangle on other rows";
}

TEST_F(MaskListControls, ListKeysPostTheFurtherButtonCommandsAndKeepTheFocus)
{
    Open({"a", "b", "c"});
    dialog->SetFocusTo(kListView);
    QApplication::processEvents();
    // Each command is 40139 plus the button number Open put in the key's slot, and for Space the
    // listProc 5; C's slot holds 0, so it posts nothing.
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int command;  // 0: none
    } cases[] = {
        {Qt::Key_Right, Qt::ControlModifier, 40139 + 4},
        {Qt::Key_Down, Qt::ControlModifier, 40139 + 4},
        {Qt::Key_Left, Qt::ControlModifier, 40139 + 3},
        {Qt::Key_Insert, Qt::NoModifier, 40139 + 1},
        {Qt::Key_Delete, Qt::NoModifier, 40139 + 2},
        {Qt::Key_V, Qt::NoModifier, 40139 + 6},
        {Qt::Key_C, Qt::NoModifier, 0},
        {Qt::Key_Space, Qt::NoModifier, 40139 + 5},
    };
    for (const Case& c : cases) {
        dialog->commands.clear();
        masktest::PressOn(*dialog, c.key, c.mods);
        QApplication::processEvents();
        std::vector<int> want;
        if (c.command)
            want.push_back(c.command);
        EXPECT_EQ(dialog->Ids(), want) << c.key;
        // The focus stays on the list after each key, so the next case's key reaches it too.
        EXPECT_TRUE(View()->HasFocus()) << c.key;
    }
}

TEST_F(MaskListControls, TheWheelStepsTheSelectionInsideTheRows)
{
    Open({"a", "b", "c"});
    ui::ListView* v = View();
    // The same rules as WheelRow, worked on the real view: where WheelRow has no row (-1), the
    // selection stays where it was.
    struct Case {
        int from, delta, to;
    } cases[] = {{-1, -120, 0}, {0, -120, 1}, {2, -120, 2}, {2, 120, 1}, {0, 120, 0}, {-1, 120, -1}};
    for (const Case& c : cases) {
        v->SelectItem(c.from);
        Wheel(c.delta);
        EXPECT_EQ(v->SelectedItem(), c.to) << c.from << " " << c.delta;
    }
}

TEST_F(MaskListControls, DroppedFilesAndFoldersAgainstTheFlags)
{
    kvtest::TempDir dir;
    const std::string file = dir / "a.txt";
    kvtest::WriteFile(file, "x");
    const std::string folder = dir / "ordner";
    QDir().mkpath(QString::fromStdString(folder));
    struct Case {
        const char* what;
        uint32_t flags;
        std::vector<std::string> procedure;
        std::vector<std::pair<std::string, int32_t>> callback;
    } cases[] = {
        {"0x1 skips the folder", kDropFiles, {file}, {}},
        {"0x2 hands the folder on", kDropFolders, {folder}, {}},
        {"0x3 both", kDropFiles | kDropFolders, {file, folder}, {}},
        {"0x20: the callback with the kinds",
         kDropFiles | kDropFolders | kDropToCallback,
         {},
         {{file, kDropKindFile}, {folder, kDropKindFolder}}},
    };
    // Each case opens its own mask and tears it down by hand; page and dialog are set to null so
    // the fixture does not destroy the window a second time, and the definition is freed so the
    // next Open defines the mask from scratch.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open({"a"});
        Wrapper()->dropFlags = c.flags;
        Wrapper()->dropCallback = DropCallback;
        g_dropped.clear();
        g_callback.clear();
        // Three paths each time: the file, the folder and one that does not exist, which reaches
        // neither the procedure nor the callback in any case.
        Drop({file, folder, dir / "fehlt.txt"});
        EXPECT_EQ(g_dropped, c.procedure);
        EXPECT_EQ(g_callback, c.callback);
        dialog->DestroyWindow();
        dialog = nullptr;
        page = nullptr;
        mask.FreeDefinition();
    }
}

TEST_F(MaskListControls, AnswerTwoStopsAndAnswerOneRebuildsTheRows)
{
    kvtest::TempDir dir;
    std::vector<std::string> files;
    for (const char* n : {"a", "b", "c"}) {
        files.push_back(dir / n);
        kvtest::WriteFile(files.back(), "x");
    }
    Open({"~Gerste"});
    // Answer 2 stops the drop after the first path, so b and c never reach the procedure.
    g_answers = {2};
    Drop(files);
    EXPECT_EQ(g_dropped, std::vector<std::string>{files[0]});

    g_dropped.clear();
    // Answers 1, 0, 1: starting from count 1, a is added as row 1 (count 2), b adds nothing, and c
    // is added as row 2 (count 3). The ~F rows carry code 2 beside the ~G row's 1, and the
    // selection goes to row 2.
    g_answers = {1, 0, 1};
    Drop(files);
    EXPECT_EQ(g_dropped, files);
    ui::ListView* v = View();
    ASSERT_EQ(v->ItemCount(), 3);
    EXPECT_EQ(v->ItemData(0), 1u);
    EXPECT_EQ(v->GetItemText(1, 0), files[0]);
    EXPECT_EQ(v->ItemData(1), 2u);
    EXPECT_EQ(v->GetItemText(2, 0), files[2]);
    EXPECT_EQ(v->SelectedItem(), 2);  // the first row the last call changed
}

// A path longer than 260 characters reaches the procedure whole.
TEST_F(MaskListControls, LongPathsAreNotCut)
{
    kvtest::TempDir dir;
    std::string path = dir.str();
    // Each step adds 41 characters, a slash and 40 letters, until the folder path reaches 300.
    while (path.size() < 300)
        path += "/" + std::string(40, 'v');
    QDir().mkpath(QString::fromStdString(path));
    const std::string file = path + "/datei.txt";
    kvtest::WriteFile(file, "x");
    ASSERT_GT(file.size(), 300u);
    Open({"a"});
    Drop({file});
    EXPECT_EQ(g_dropped, std::vector<std::string>{file});
}

// A list box row of 300 characters in ten columns is shown whole: the box
// keeps it and its last column shows the end of the text.
TEST_F(MaskListControls, AListBoxRowOf300Characters)
{
    Open({"a"});
    auto* box = dialog->Item<ui::ListBox>(kBox);
    ASSERT_EQ(box->Count(), 1);
    CStr1000 row;
    LongRow(row, 0);
    EXPECT_EQ(box->ItemText(0), row.GetText());
    // All 299 characters that LongRow builds are kept in the box.
    EXPECT_EQ(box->ItemText(0).size(), 299u);
    // The box's text is cut into columns with the dialog's base unit: the last of the eight
    // columns ends in the 29 j's of the tenth.
    const std::vector<BoxColumn> cols = ListBoxColumns(box->ItemText(0), 300, dialog->BaseUnits().x);
    ASSERT_EQ(cols.size(), 8u);
    EXPECT_EQ(cols[7].text.substr(cols[7].text.size() - 29), std::string(29, 'j'));
    QWidget* w = ui::WidgetForTests(*box);
    w->grab();  // drawn without reading past the text
}

// Double clicks on the tree's check items toggle them and their linked entry,
// into the flag fields of the record.
TEST_F(MaskListControls, TreeCheckItemsToggleWithTheirLinkedEntry)
{
    Open({"a"});
    auto* tree = dialog->Item<ui::TreeView>(kTree);
    ASSERT_NE(dynamic_cast<CDlgTreeClass*>(dialog->Wrapper(kTree)), nullptr);
    // The elements as the set-up makes them: a node with two check items, the
    // second linked to the first.
    MaskTreeElement node, red, blue;
    // node = 1 makes the first element a node; red and blue get the flag fields their check states
    // are written into.
    node.node = 1;
    node.item = tree->InsertItem("Farben");
    red.item = tree->InsertItem("Rot", node.item);
    red.flagField = static_cast<uint16_t>(F("Listen->Rot"));
    blue.item = tree->InsertItem("Blau", node.item);
    blue.flagField = static_cast<uint16_t>(F("Listen->Blau"));
    // linked = 1 names red's index in treeElements.
    blue.linked = 1;
    mask.treeElements = {node, red, blue};  // blue links to entry 1
    tree->Expand(node.item, true);
    dialog->notInitialised = 0;
    QApplication::processEvents();

    auto* w = static_cast<QTreeWidget*>(ui::WidgetForTests(*tree));
    auto doubleClick = [&](intptr_t item) {
        const QRect r = w->visualItemRect(reinterpret_cast<QTreeWidgetItem*>(item));
        const QPointF at = r.center();
        QMouseEvent press(QEvent::MouseButtonPress, at, w->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(w->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w->viewport(), &release);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, w->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(w->viewport(), &dbl);
        QApplication::processEvents();
    };
    uint8_t* rot = Bytes("Listen->Rot");
    uint8_t* blau = Bytes("Listen->Blau");
    // The first double click sets blue and, through the link, red; each item's state rises by one,
    // blue from 1 to 2 and red from 3 to 4. The second double click takes both back.
    doubleClick(blue.item);
    EXPECT_EQ(*blau, 1);
    EXPECT_EQ(*rot, 1);
    EXPECT_EQ(tree->ItemState(blue.item), 2);
    EXPECT_EQ(tree->ItemState(red.item), 4);
    doubleClick(blue.item);
    EXPECT_EQ(*blau, 0);
    EXPECT_EQ(*rot, 0);
    EXPECT_EQ(tree->ItemState(blue.item), 1);
    EXPECT_EQ(tree->ItemState(red.item), 3);
    // Space toggles too.
    dialog->SetFocusTo(kTree);
    QApplication::processEvents();
    masktest::PressOn(*dialog, Qt::Key_Space);
    EXPECT_EQ(*blau, 1);
    // A node opens and closes.
    doubleClick(node.item);
    EXPECT_FALSE(tree->IsExpanded(node.item));
    EXPECT_EQ(tree->ItemState(node.item), 5);
}

// The set-up's interface: the tree's items made from the mask's tree elements,
// under their parents, with their language texts and images. Then the tree's
// notices reach the mask: a selection shows the element's text in 40491, and
// a node opened or closed shows image 6 or 5.
TEST_F(MaskListControls, TreeItemsFromTheElementsAndTheirNotices)
{
    base::LanguagePool_AddText(601, "Farben");
    base::LanguagePool_AddText(602, "Rot");
    base::LanguagePool_AddText(603, "Blau");
    // Opened with a plain mask dialog, so everything below goes through page.
    Open({"a"}, 0, true);
    auto* tree = page->Item<ui::TreeView>(kTree);
    auto* wrapper = dynamic_cast<CDlgTreeClass*>(page->Wrapper(kTree));
    ASSERT_NE(wrapper, nullptr);
    MaskTreeElement node, red, blue;
    node.textNumber = 601;
    node.kind = 1;
    node.node = 1;
    red.textNumber = 602;
    blue.textNumber = 603;
    blue.image = 3;
    blue.linked = 1;
    mask.treeElements = {node, red, blue};  // both check items under element 0
    // AddItems makes an item for each element under its parent's item, with the language text of
    // its textNumber.
    wrapper->AddItems();
    const std::vector<MaskTreeElement>& e = mask.treeElements;
    ASSERT_EQ(tree->Count(), 3);
    EXPECT_EQ(tree->Children(0), std::vector<ui::TreeView::Item>{e[0].item});
    EXPECT_EQ(tree->Children(e[0].item), (std::vector<ui::TreeView::Item>{e[1].item, e[2].item}));
    EXPECT_EQ(tree->ItemText(e[2].item), "Blau");
    // The closed node shows 5, red as a plain check item 1, and blue its image 3.
    EXPECT_EQ(tree->ItemState(e[0].item), 5);
    EXPECT_EQ(tree->ItemState(e[1].item), 1);
    EXPECT_EQ(tree->ItemState(e[2].item), 3);
    // An element whose parent has no item yet gets none.
    MaskTreeElement orphan;
    // Parent 4 has no item, so AddItem for this fourth element (index 3) returns 0; the element is
    // popped again so e holds the three elements once more.
    orphan.parent = 4;
    mask.treeElements.push_back(orphan);
    EXPECT_EQ(wrapper->AddItem(3, "x"), 0);
    mask.treeElements.pop_back();

    page->notInitialised = 0;
    auto* w = static_cast<QTreeWidget*>(ui::WidgetForTests(*tree));
    page->SetFocusTo(kTree);
    QApplication::processEvents();
    // Right opens the node, Down walks to its items.
    w->setCurrentItem(reinterpret_cast<QTreeWidgetItem*>(e[0].item));
    QApplication::processEvents();
    EXPECT_EQ(page->GetItemText(kTreeTextControl), "Farben");
    masktest::PressOn(*page, Qt::Key_Right);
    EXPECT_TRUE(tree->IsExpanded(e[0].item));
    EXPECT_EQ(tree->ItemState(e[0].item), 6);
    masktest::PressOn(*page, Qt::Key_Down);
    masktest::PressOn(*page, Qt::Key_Down);
    EXPECT_EQ(tree->Selected(), e[2].item);
    EXPECT_EQ(page->GetItemText(kTreeTextControl), "Blau");
    // Left on a child moves to its parent, and a second Left on the open parent closes it.
    masktest::PressOn(*page, Qt::Key_Left);  // to the parent
    masktest::PressOn(*page, Qt::Key_Left);  // closes it
    EXPECT_FALSE(tree->IsExpanded(e[0].item));
    EXPECT_EQ(tree->ItemState(e[0].item), 5);
    EXPECT_EQ(page->GetItemText(kTreeTextControl), "Farben");
}

// The small wrappers take over a rich edit and a list box of a dialog, and let
// go of them with the window.
TEST_F(MaskListControls, TheSmallWrappersTakeOverTheirControls)
{
    Open({"a"});
    CMyRichEditView rich;
    CMyListBox box;
    // Attach checks the control's kind, so a list box is refused as a rich edit and a list view as
    // a list box.
    EXPECT_FALSE(rich.Attach(*page, kBox)) << "a list box is no rich edit";
    EXPECT_FALSE(box.Attach(*page, kListView)) << "a list view is no list box";
    ASSERT_TRUE(rich.Attach(*page, kRich));
    ASSERT_TRUE(box.Attach(*page, kBox));
    EXPECT_EQ(rich.Control(), page->Item<ui::RichEdit>(kRich));
    EXPECT_EQ(box.Control(), page->Item<ui::ListBox>(kBox));
    box.ShowTest();
    EXPECT_EQ(TakeBoxes().size(), 1u);
    // Destroying the window detaches both wrappers, so Control() returns null afterward.
    page->DestroyWindow();
    EXPECT_EQ(rich.Control(), nullptr);
    EXPECT_EQ(box.Control(), nullptr);
}

// The group frame takes the place of the dialog's group box, behind the
// controls, and draws its lines.
TEST_F(MaskListControls, AGroupFrameTakesThePlaceOfTheGroupBox)
{
    Open({"a"});
    CDlgGroupBox frame(dialog);
    ASSERT_TRUE(frame.Attach(kGroup));
    // Attach hides the dialog's own group box and takes over its text.
    EXPECT_FALSE(dialog->Item(kGroup)->IsVisible());
    EXPECT_EQ(frame.text, "Gruppe");
    const ui::Bounds r = frame.ClientRect();
    // Filled with RGB(1, 2, 3) first, so the checked pixels show what PaintInto drew.
    ui::ImageSurface s(r.Width(), r.Height(), RGB(1, 2, 3));
    frame.PaintInto(s);
    // The frame is etched here: the shadow outside, the highlight inside it, and the highlight
    // outermost along the bottom, as in GroupFramePixels.
    EXPECT_EQ(s.Pixel(0, r.Height() / 2), kGroupShadow);
    EXPECT_EQ(s.Pixel(1, r.Height() / 2), kGroupHighlight);
    EXPECT_EQ(s.Pixel(r.Width() / 2, r.Height() - 1), kGroupHighlight);
    // 999 is no control of the template, so Attach fails.
    EXPECT_FALSE(frame.Attach(999));
}

}  // namespace
