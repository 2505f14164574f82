// The list of a change protocol over real tables: the changes a mask saved are
// its rows, read in the protocol table's order; the list restores the current
// table; long values are cut.
#include "dialogs/protocol/protokollvl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "base/format/date.h"
#include "dialogs/masks/run_fixture.h"
#include "dialogs/templates/dialogtemplates.h"
#include "support/widget_access.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

namespace {

// Adds to RunFixture one helper that fills the protocol table by saving the customer mask twice.
// Every test that needs entries calls it before it builds the list.
class ProtokollVLTest : public runtest::RunFixture {
protected:
    // Saves changes of customer K1 from a mask: Name, then Ort and Name.
    void SaveChanges()
    {
        OpenKunde();
        // Record K1 starts with ABCDEF in field 1 and Kiel in field 2. The later Put calls change
        // those two fields.
        Make(kunde_, {"K1", "ABCDEF", "Kiel"});
        CMaske mask;
        Define(mask, 4);
        // Each save is preceded by typing the key and a successful DB_Edit. So the second save
        // starts from what the first one stored, and AXCDEF becomes the old Name value of the
        // second save.
        TypeKey("K1");
        ASSERT_EQ(mask.DB_Edit(false), 1);
        Put(kunde_, 1, "AXCDEF");
        ASSERT_EQ(mask.SaveRecord(false, nullptr, 0), 1);
        TypeKey("K1");
        ASSERT_EQ(mask.DB_Edit(false), 1);
        Put(kunde_, 1, "Meier\nZwei");
        Put(kunde_, 2, "Bonn");
        ASSERT_EQ(mask.SaveRecord(false, nullptr, 0), 1);
        // The customer table is made current before the list is built, so the check near the end
        // of the first test shows that the list's reads leave it that way.
        Use(kunde_);
    }
};

}  // namespace

TEST_F(ProtokollVLTest, RowsShowTheEntriesOfTheProtocolTable)
{
    SaveChanges();
    ProtokollVL list(prot_, true, nullptr);
    // There are three entries: one from the first save and two from the second, where both Name
    // and Ort changed.
    EXPECT_EQ(list.lastRow, 3u);
    EXPECT_EQ(list.ColumnCount(), 7);
    const std::string date = PackedDate::ToText(2, PackedDate(15, 6, 2024));
    std::vector<std::string> rows;
    // The reads of all three rows are bracketed by BeginDataAccess and EndDataAccess.
    list.BeginDataAccess();
    for (uint32_t r = 1; r <= 3; ++r) {
        CStr1000 text;
        list.GetRowText(text, r, dialogs::kVLPurposeDisplay);
        rows.emplace_back(text.GetText());
    }
    list.EndDataAccess();
    ASSERT_EQ(rows.size(), 3u);
    // Offset 6 skips the five-digit entry number plus its tab. For example, in "00001\t" the date
    // starts at index 6.
    for (const auto& row : rows)
        EXPECT_EQ(row.substr(6, date.size()), date) << row;
    // Splits a row at each tab and keeps every piece, so two adjacent tabs give an empty cell and
    // a row without a tab gives one cell. The text after the last tab is the last cell.
    auto cells = [](const std::string& row) {
        std::vector<std::string> out;
        size_t start = 0;
        for (;;) {
            const size_t tab = row.find('\t', start);
            out.push_back(row.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                return out;
            start = tab + 1;
        }
    };
    const auto first = cells(rows[0]);
    ASSERT_EQ(first.size(), 7u);
    EXPECT_EQ(first[0], "00001");
    EXPECT_EQ(first[3], "000");
    // Only the first four characters are compared, so whatever follows the field name in that cell
    // does not matter.
    EXPECT_EQ(first[4].substr(0, 4), "NAME");
    EXPECT_EQ(first[5], "ABCDEF");
    EXPECT_EQ(first[6], "AXCDEF");
    // The second save: two entries, numbered on; the line feed shown as "/".
    const auto second = cells(rows[1]), third = cells(rows[2]);
    EXPECT_EQ(second[0], "00002");
    EXPECT_EQ(third[0], "00003");
    // The test does not fix the order of the two entries of one save, so it finds the Name entry
    // by its field cell.
    const bool nameFirst = second[4].substr(0, 4) == "NAME";
    const auto& name = nameFirst ? second : third;
    const auto& ort = nameFirst ? third : second;
    EXPECT_EQ(name[5], "AXCDEF");
    EXPECT_EQ(name[6], "Meier/Zwei");
    EXPECT_EQ(ort[5], "Kiel");
    EXPECT_EQ(ort[6], "Bonn");
    // The list's reads leave the customer table current.
    EXPECT_EQ(storage::Dict().DBI_AktTabelle, kunde_);
    EXPECT_NE(list.protocolData, nullptr);
}

TEST_F(ProtokollVLTest, AnEmptyProtocolHasNoRowsAndAMissingTableNone)
{
    OpenKunde();
    ProtokollVL list(prot_, false, "K1");
    EXPECT_EQ(list.lastRow, 0u);
    // Table 999 is the test's missing table. It gives no rows, and asking it for a row yields the
    // text "ERROR!" instead of a failure.
    ProtokollVL none(999, false, "K1");
    EXPECT_EQ(none.lastRow, 0u);
    CStr1000 text;
    none.GetRowText(text, 1, 0);
    EXPECT_STREQ(text.GetText(), "ERROR!");
}

TEST_F(ProtokollVLTest, EnterShowsTheDetailsOfTheChosenEntry)
{
    // The framework dialog templates are registered first, because RunModal and the details it
    // opens build their windows from them.
    dialogs::RegisterFrameworkDialogTemplates();
    SaveChanges();
    ProtokollVL list(prot_, false, "Kunde K1");
    // Row 1 is the first save's entry, whose old and new values, ABCDEF and AXCDEF, the last
    // checks look for among the details' texts.
    list.currentRow = 1;
    std::vector<std::string> texts;
    int answer = -1;
    // Sends a key press and its release straight to the widget with sendEvent, bypassing the event
    // queue.
    auto press = [](QWidget* w, int key) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(w, &up);
    };
    QObject context;
    // Fires only once RunModal's own loop runs. The inner timer is queued before Return is
    // pressed, so it fires inside the details' modal loop that Return starts.
    QTimer::singleShot(0, &context, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        modal->activateWindow();
        // The list window takes the focus once the window is active.
        for (int i = 0; i < 100 && (QApplication::focusWidget() == nullptr ||
                                    QApplication::focusWidget()->inherits("QAbstractButton"));
             ++i)
            QApplication::processEvents();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_FALSE(focus->inherits("QAbstractButton"));
        // Inside the details' own loop: read what they show, then close them.
        QTimer::singleShot(0, &context, [&] {
            QWidget* details = QApplication::activeModalWidget();
            ASSERT_NE(details, nullptr);
            for (QLineEdit* e : details->findChildren<QLineEdit*>())
                texts.push_back(e->text().toStdString());
            for (QPlainTextEdit* e : details->findChildren<QPlainTextEdit*>())
                texts.push_back(e->toPlainText().toStdString());
            for (QTextEdit* e : details->findChildren<QTextEdit*>())
                texts.push_back(e->toPlainText().toStdString());
            press(details, Qt::Key_Escape);
        });
        // Return blocks until the inner timer's Escape closes the details. Only then does the
        // Escape at the next step reach and close the list.
        press(focus, Qt::Key_Return);
        press(modal, Qt::Key_Escape);
    });
    // If the key presses never close the list, the guard ends it with -99 after 5 seconds. The
    // test then fails on the answer instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &context, [&list] { list.EndDialog(-99); });
    guard.start(5000);
    answer = list.RunModal();
    // Enter was the list's own: the details ran and the list stayed open.
    EXPECT_EQ(answer, dialogs::kVLCancelled);
    // Enter neither moved the selection nor ended the list.
    EXPECT_EQ(list.currentRow, 1u);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "ABCDEF"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "AXCDEF"), texts.end());
}
