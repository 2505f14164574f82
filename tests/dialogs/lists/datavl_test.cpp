// The record list over real tables: "Ort" (linked by the customers), "Kunde"
// (the list's table, two list sort indexes) and "Auftrag" (refers to customers,
// so that a customer with an order stays when it is deleted). The record
// commands are driven through the list's key dispatch and the results read
// from the tables.
#include "dialogs/lists/datavl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/lists/dbvl.h"
#include "dialogs/lists/private_runtime.h"
#include "dialogs/lists/vlobject.h"
#include "dialogs/wartendlg.h"
#include "platform/files/filefault.h"
#include "support/dialog_steps.h"
#include "support/widget_access.h"
#include "tables/definition/listsettings.h"
#include "tables/extras/extras.h"
#include "tables/globals/globals.h"
#include "tables/recent/recent.h"
#include "tables/records/recordinterface.h"
#include "tables/write/write_fixture.h"
#include "ui/boxes/message_box.h"

namespace {

using writetest::WriteFixture;

// Exercises the record list over real tables in two ways: by calling it directly (counting rows,
// reading row text, key handling, incremental search, range deletion), and by running DB_VL and
// the recent list headless with a Qt event loop. The fixture opens places, customers and orders
// and fills places; direct tests build a list with List() or CountList and feed key codes through
// HandleKey. Running tests queue user steps with WhenShown before DB_VL, and a Stepper replays
// keys, drags and clicks once the modal list window holds the focus. Expected message boxes are
// scripted on boxes_ before they appear and checked with Verify. Globals carry what table
// procedures saw into the assertions.
std::string CustomerNr(int i) { return (i < 10 ? "K0" : "K") + std::to_string(i); }

// Each test starts with places O1 Berlin and O2 Hamburg and with empty customer and order tables.
// An order names a customer, and the range tests use that to keep one customer from being deleted.
class DataVLTest : public WriteFixture {
protected:
    DataVLTest()
    {
        // Each text is its number followed by its placeholders, so a box is matched by number and
        // arguments in order: "T1019 5/4/0/1" is text 1019 filled with 5, 4, 0 and 1.
        for (int n : {1017, 1018, 1019, 1020, 1021, 1022, 1023})
            base::LanguagePool_AddText(n, ("T" + std::to_string(n) + " %1/%2/%3/%4").c_str());
        base::LanguagePool_AddText(1036, "T1036 %1 %2");
        base::LanguagePool_AddText(25, "T25 %1:");
        base::LanguagePool_AddText(26, " [%1]");
        base::LanguagePool_AddText(27, " T27 %1");
        dialogs::RegisterWaitDialogTemplates();
        ort_ = Open("Ort", {"Nr A 4 HI", "Name A 20 VL"}, "Orte");
        kunde_ = Open("Kunde",
                      {"Nr A 6 HI VL", "Name A 20 VL SIM_NAME_1", "Ort A 4 SF_Ort VL_Name", "Plz A 5 SIM_PLZ_1",
                       "Tel A 8 SIM_TEL_1"},
                      "Kunden");
        Use(kunde_);
        // The three secondary indexes are registered on the table made current by Use just before.
        // They become the customer list's sort orders 1 to 3, which the sort key steps through
        // before returning to 0, the main order.
        DB_VLSekundaerIndex("NAME");
        DB_VLSekundaerIndex("PLZ");
        DB_VLSekundaerIndex("TEL");
        auftrag_ = Open("Auftrag", {"Nr A 6 HI", "Kunde A 6 SF_Kunde"}, "Aufträge");
        Make(ort_, {"O1", "Berlin"});
        Make(ort_, {"O2", "Hamburg"});
    }

    // Customer i gets number K0i or Ki, name "Name" plus (100 - i), place O1 when i is odd and O2
    // when even, and postcode 10000 + i. For example i = 4 gives K04, Name96, O2, 10004. Names
    // therefore fall as numbers rise, so the name order is the number order reversed.
    void Customers(int n)
    {
        for (int i = 1; i <= n; ++i)
            Make(kunde_,
                 {CustomerNr(i), "Name" + std::to_string(100 - i), i % 2 ? "O1" : "O2", std::to_string(10000 + i)});
    }

    // A list over the customers as DB_VL sets it up for deleting.
    std::unique_ptr<DataVL> List()
    {
        Use(kunde_);
        auto list = std::make_unique<DataVL>();
        list->flags = dialogs::kDataVLNewAndDelete;
        list->deleteKeysEnabled = 1;
        // Columns first, then the row count inside a data access. lastRow holds the count
        // afterwards, and the access is closed again before the list is handed out.
        list->SetupColumns(true);
        list->BeginDataAccess();
        list->CountRows(false);
        list->EndDataAccess();
        return list;
    }

    // Runs the list over the customers as DB_VL runs it to choose a record
    // (with F5 choosing unless other options are given); its result.
    int32_t RunToChoose(DataVL& list, uint32_t options = dialogs::kVLOptF5Chooses)
    {
        return RunToChooseIn(kunde_, list, options);
    }
    // Makes the table current and runs DB_VL in choose mode with the given options, expecting it
    // to report success. Returns the result DB_VL wrote, or -1 if it wrote none.
    int32_t RunToChooseIn(uint16_t table, DataVL& list, uint32_t options)
    {
        int32_t result = -1;
        DB_VLArgs args;
        args.selectMode = 1;
        args.options = options;
        Use(table);
        EXPECT_TRUE(DB_VL(list, result, args));
        return result;
    }

    int Key(DataVL& list, int key, uint32_t row)
    {
        // HandleKey gets the address of currentRow, so a key can move the cursor; tests read the
        // moved row back from the list.
        list.currentRow = row;
        return list.HandleKey(key, &list.currentRow);
    }

public:
    // The new record of the choose procedure.
    void MakeNew();

protected:
    liststest::PrivateRuntime runtime_;
    uint16_t ort_ = 0, kunde_ = 0, auftrag_ = 0;
};

// Marks at rows 5 and 9 cover K05 to K09, so the question asks about 5 records. K07 is kept by its
// order, which gives the report 5/4/0/1. The row count drops from 20 to 16, the mark is cleared
// and the cursor stays on row 5, which now holds K10. Five records stay under the transaction
// threshold.
TEST_F(DataVLTest, MarkingFiveThenNineDeletesExactlyTheRecordsFiveToNine)
{
    Customers(20);
    Make(auftrag_, {"A1", CustomerNr(7)});  // K07 has an order: it stays
    auto list = List();
    ASSERT_EQ(list->lastRow, 20u);
    // The first press only sets the mark and asks for a repaint; nothing is deleted yet.
    EXPECT_EQ(Key(*list, 119, 5), dialogs::kVLKeyRepaintPage);
    EXPECT_EQ(list->markedRow, 5u);
    // Boxes are scripted before the second press, because that press asks the question and then
    // shows the report within the same call.
    boxes_.ExpectContaining("T1018 5", ui::IDYES);
    boxes_.ExpectContaining("T1019 5/4/0/1", ui::IDOK);
    Key(*list, 119, 9);
    boxes_.Verify();
    std::vector<std::string> expected;
    for (int i = 1; i <= 20; ++i)
        if (i < 5 || i > 9 || i == 7)
            expected.push_back(CustomerNr(i));
    EXPECT_EQ(Keys(kunde_), expected);
    EXPECT_EQ(list->lastRow, 16u);
    EXPECT_EQ(list->markedRow, 0u);
    EXPECT_EQ(list->currentRow, 5u);
    EXPECT_FALSE(list->lastRangeDelete().transaction);
    // After the range both tables are left at access level 0, so the delete does not hold on to
    // any access.
    EXPECT_EQ(T(kunde_).file.accessLevel, 0);  // every access given up
    EXPECT_EQ(T(auftrag_).file.accessLevel, 0);
}

// A second mark above the first is refused with box 1017. The mark is dropped and all 12 customers
// remain.
TEST_F(DataVLTest, MarkingNineThenFiveIsRefusedAndClearsTheMark)
{
    Customers(12);
    auto list = List();
    Key(*list, 119, 9);
    boxes_.ExpectContaining("T1017", ui::IDOK);
    Key(*list, 119, 5);
    boxes_.Verify();
    EXPECT_EQ(list->markedRow, 0u);
    EXPECT_EQ(Count(kunde_), 12);
}

// Rows 3 to 27 are 25 records, more than twenty, so the range runs in one transaction and reports
// with text 1020 (25 asked, 25 deleted, 0). K01, K02 and K28 to K30 are left.
TEST_F(DataVLTest, ARangeAboveTwentyRecordsRunsInOneTransaction)
{
    Customers(30);
    auto list = List();
    Key(*list, 119, 3);
    boxes_.ExpectContaining("T1018 25", ui::IDYES);
    boxes_.ExpectContaining("T1020 25/25/0", ui::IDOK);
    Key(*list, 119, 27);
    boxes_.Verify();
    EXPECT_TRUE(list->lastRangeDelete().transaction);
    EXPECT_EQ(Keys(kunde_),
              (std::vector<std::string>{CustomerNr(1), CustomerNr(2), CustomerNr(28), CustomerNr(29), CustomerNr(30)}));
}

// A probe run first counts how many writes of the customer files a 25-record range takes. The
// deleted records are then made again and the same range is repeated with one write failing
// halfway. The transaction must roll back and leave all 30 customers.
TEST_F(DataVLTest, AWriteFailureInTheMiddleOfATransactionLeavesEveryRecord)
{
    Customers(30);
    // How many writes of the data file a range of 25 takes, on a copy of the run.
    uint32_t writes = 0;
    {
        auto probe = List();
        platform::FileFault count;
        count.pattern = "KUNDE.*";
        // The probe still expects a complete delete (T1020 25/25/0), so with nth at 0 the fault
        // only counts matching writes here.
        count.nth = 0;
        platform::ScopedFileFault fault(count);
        Key(*probe, 119, 3);
        boxes_.ExpectContaining("T1018 25", ui::IDYES);
        boxes_.ExpectContaining("T1020 25/25/0", ui::IDOK);
        Key(*probe, 119, 27);
        boxes_.Verify();
        writes = platform::FileFaultMatches();
    }
    // More than four writes guarantees that writes / 2 falls strictly inside the run rather than
    // on its first write.
    ASSERT_GT(writes, 4u);
    // The probe deleted K03 to K27. They are made again with only number, name and place, which
    // brings the count back to 30.
    for (int i = 3; i <= 27; ++i)
        Make(kunde_, {CustomerNr(i), "Name" + std::to_string(100 - i), "O1"});
    ASSERT_EQ(Count(kunde_), 30);
    auto list = List();
    platform::FileFault half;
    half.pattern = "KUNDE.*";
    // With, say, 50 counted writes, the 25th matching write fails, and only that once.
    half.nth = writes / 2;
    half.times = 1;
    {
        platform::ScopedFileFault fault(half);
        Key(*list, 119, 3);
        boxes_.ExpectContaining("T1018 25", ui::IDYES);
        boxes_.ExpectContaining("nicht genügend Speicherplatz", ui::IDOK);  // the storage layer's own box
        // The report reads 25/0/0/25: nothing counts as deleted and all 25 are left, because the
        // transaction was undone.
        boxes_.ExpectContaining("T1019 25/0/0/25", ui::IDOK);
        Key(*list, 119, 27);
    }
    EXPECT_TRUE(list->lastRangeDelete().rolledBack);
    EXPECT_EQ(Count(kunde_), 30);
}

// The wait dialog closed by the user after the third record: the range stops there.
int g_deletes = 0;
// Set as the customer table's dependency procedure during the range delete. It counts its calls,
// and on the third, if a wait dialog is up, it sends that dialog's widget a close event, as its
// close box would.
void PressEscapeInTheWaitDialogAtTheThirdDelete()
{
    if (++g_deletes != 3 || !CWartenDlg::Current())
        return;
    // The user closes the wait dialog (its close box).
    QWidget* w = ui::WidgetForTests(*CWartenDlg::Current());
    ASSERT_NE(w, nullptr);
    QCloseEvent close;
    QCoreApplication::sendEvent(w, &close);
}

// Rows 2 to 8 are 7 records. The wait dialog closes at the third, so K02 to K04 go and K05 to K08
// stay: the report is 7/3/0/4 and the list has 7 rows. The hook is removed before the assertions
// so it cannot fire later.
TEST_F(DataVLTest, CancelInTheWaitDialogStopsTheRangeAndTheReportCountsWhatHappened)
{
    Customers(10);
    g_deletes = 0;
    T(kunde_).procs2.dependency = PressEscapeInTheWaitDialogAtTheThirdDelete;
    auto list = List();
    Key(*list, 119, 2);
    boxes_.ExpectContaining("T1018 7", ui::IDYES);
    boxes_.ExpectContaining("T1019 7/3/0/4", ui::IDOK);
    Key(*list, 119, 8);
    boxes_.Verify();
    T(kunde_).procs2.dependency = nullptr;
    EXPECT_EQ(Keys(kunde_), (std::vector<std::string>{CustomerNr(1), CustomerNr(5), CustomerNr(6), CustomerNr(7),
                                                      CustomerNr(8), CustomerNr(9), CustomerNr(10)}));
    EXPECT_EQ(list->lastRow, 7u);
    EXPECT_EQ(T(kunde_).file.accessLevel, 0);
}

TEST_F(DataVLTest, ThreeSortIndexesAndFourPressesComeBackToTheMainOrder)
{
    Customers(5);
    auto list = List();
    // Reads row 1 as clipboard text inside its own data access, to see which record the current
    // order puts first.
    const auto firstRow = [&] {
        CStr1000 row;
        list->BeginDataAccess();
        list->GetRowText(row, 1, dialogs::kVLPurposeClipboard);
        list->EndDataAccess();
        return std::string(row.GetText());
    };
    EXPECT_NE(firstRow().find(CustomerNr(1)), std::string::npos);
    std::vector<uint8_t> sortSlots;
    std::vector<std::string> first;
    for (int i = 0; i < 4; ++i) {
        // Each press happens on row 1 and must repaint. The table's sort selection is sampled
        // after each press and must step 1, 2, 3 and back to 0.
        EXPECT_EQ(Key(*list, dialogs::kVLKeySort, 1), dialogs::kVLKeyRepaintPage);
        sortSlots.push_back(T(kunde_).listSortSelection);
        first.push_back(firstRow());
    }
    EXPECT_EQ(sortSlots, (std::vector<uint8_t>{1, 2, 3, 0}));
    // By name the customer with the smallest name comes first; back in the main
    // order the first customer.
    EXPECT_NE(first[0].find("Name95"), std::string::npos) << first[0];
    EXPECT_NE(first[3].find(CustomerNr(1)), std::string::npos) << first[3];
    EXPECT_EQ(list->lastRow, 5u);
}

// Opening and closing a data access with no write in between is not a change, so refresh reports
// the key as not handled. After a new record is made, refresh recounts to 6 rows.
TEST_F(DataVLTest, ARefreshCountsAgainOnlyWhenTheTableChanged)
{
    Customers(5);
    auto list = List();
    list->BeginDataAccess();
    list->EndDataAccess();
    EXPECT_EQ(Key(*list, dialogs::kVLKeyRefresh, 1), dialogs::kVLKeyNotHandled);
    Make(kunde_, {"K99", "Neu"});
    // The list's table is made current again after Make, before the key reaches the list.
    Use(kunde_);
    EXPECT_EQ(Key(*list, dialogs::kVLKeyRefresh, 1), dialogs::kVLKeyRepaintPage);
    EXPECT_EQ(list->lastRow, 6u);
}

// Row 1 is K01, so its text must hold its own fields and the name of its linked place O1, which is
// Berlin. Row 9 lies beyond the two rows and reads back as "ERROR!".
TEST_F(DataVLTest, ARowShowsItsFieldsAndTheLinkedPlace)
{
    Customers(2);
    auto list = List();
    CStr1000 row;
    list->BeginDataAccess();
    list->GetRowText(row, 1, dialogs::kVLPurposeClipboard);
    const std::string first = row.GetText();
    list->GetRowText(row, 9, dialogs::kVLPurposeDisplay);
    list->EndDataAccess();
    EXPECT_NE(first.find("K01"), std::string::npos) << first;
    EXPECT_NE(first.find("Name99"), std::string::npos) << first;
    EXPECT_NE(first.find("Berlin"), std::string::npos) << first;
    EXPECT_STREQ(row.GetText(), "ERROR!");
}

// Reading a row looks up the linked place in the place table. The "XX" the caller left in that
// table's buffer must still be there afterwards.
TEST_F(DataVLTest, TheCallersRecordBuffersStayAsTheyWere)
{
    Customers(3);
    auto list = List();
    Use(ort_);
    Zero(ort_);
    Put(ort_, 0, "XX");
    Use(kunde_);
    CStr1000 row;
    list->BeginDataAccess();
    list->GetRowText(row, 2, dialogs::kVLPurposeDisplay);
    list->EndDataAccess();
    EXPECT_EQ(Text(ort_, 0), "XX");
}

TEST_F(DataVLTest, APostcodeSortShowsThePostcodeAndThePlaceWithoutItsDigits)
{
    // Postcode and place are filled by hand: the postcode as a raw 4-byte unsigned 12345 and the
    // place text as "12345 Berlin".
    const uint16_t adresse = Open("Adresse", {"Nr A 6 HI VL", "Plz U IPLZ SIM_POST_1", "Ort A 30 IPLZ"}, "Adressen");
    Use(adresse);
    DB_VLSekundaerIndex("POST");
    Use(adresse);
    Zero(adresse);
    Put(adresse, 0, "A1");
    const uint32_t plz = 12345;
    std::memcpy(At(adresse, 1), &plz, 4);
    Put(adresse, 2, "12345 Berlin");
    ASSERT_EQ(DB_Create(3, nullptr, 1), 1);
    // Builds a separate list per sort slot: slot 0 uses index 0, and slot n uses the table's (n -
    // 1)th secondary list index. Returns row 1 as tab-separated clipboard text.
    const auto firstRow = [&](uint8_t slot) {
        T(adresse).listSortSelection = slot;
        Use(adresse);
        DataVL list;
        list.SetListIndex(slot == 0 ? 0 : T(adresse).secondaryListIndexes[slot - 1]);
        list.SetupColumns(false);
        list.BeginDataAccess();
        list.CountRows(false);
        CStr1000 row;
        list.GetRowText(row, 1, dialogs::kVLPurposeClipboard);
        list.EndDataAccess();
        return std::string(row.GetText());
    };
    // In the main order neither part is a list field: only the number shows.
    EXPECT_EQ(firstRow(0), "A1\t");
    // By postcode: the postcode, then the place of the pair without its digits.
    EXPECT_EQ(firstRow(1), "12345\tBerlin\tA1\t");
}

// The third column's caption is left empty, and it takes "Filiale" from the branch field before
// it, so both columns read the same.
TEST_F(DataVLTest, AColumnWithoutCaptionTakesThatOfTheBranchFieldBeforeIt)
{
    const uint16_t lager = Open("Lager", {"Nr A 6 HI VL", "Fil Y EFILIALE VL VLN_Filiale", "Platz A 8 VL VLN_"});
    Use(lager);
    DataVL list;
    list.SetupColumns(false);
    ASSERT_EQ(list.ColumnCount(), 3);
    EXPECT_STREQ(list.Column(1).caption.GetText(), "Filiale");
    EXPECT_STREQ(list.Column(2).caption.GetText(), "Filiale");
}

}  // namespace

// ---- DB_VL and the recent list, run headless as a user works them -------------

namespace {

// The list dialog while it runs: the modal window shown.
QWidget* ModalWindow()
{
    // Prefers the active modal widget. Otherwise it takes the first visible modal top-level, and
    // returns null while no list is up, which Stepper waits on.
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isModal())
            return w;
    return nullptr;
}

// Looks among the modal window's children for the one tagged with the list's control id, and falls
// back to the window itself.
QWidget* ListWindow()
{
    QWidget* window = ModalWindow();
    if (!window)
        return nullptr;
    for (QWidget* c : window->findChildren<QWidget*>()) {
        const QVariant v = c->property("kvControlId");
        if (v.isValid() && v.toInt() == dialogs::kVLIdList)
            return c;
    }
    return window;
}

// A key with its modifiers in the high bits (Qt::ALT | Qt::Key_S).
void PressKey(int key, const char* text = "")
{
    // Modifier bits are split off the key, so Alt+S becomes Qt::Key_S with the Alt modifier. Press
    // and release go to the focus widget, or to the list when nothing has focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : ListWindow();
    ASSERT_NE(target, nullptr);
    const Qt::KeyboardModifiers modifiers(key & int(Qt::KeyboardModifierMask));
    key &= ~int(Qt::KeyboardModifierMask);
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString::fromLatin1(text));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString::fromLatin1(text));
    QApplication::sendEvent(target, &release);
    // Pending events are handled before returning, so the next step sees the key's effect.
    QApplication::processEvents();
}

// Runs the steps one after the other once the list is shown; it goes when the
// last step ran.
class Stepper {
public:
    // Owns the steps and deletes itself once they are done, so it must be created with new, as
    // WhenShown does.
    explicit Stepper(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) {}
    void Next()
    {
        if (k_ >= steps_.size()) {
            delete this;
            return;
        }
        // The user types once the list is shown and its window holds the focus.
        if (!ModalWindow() || (QApplication::focusWidget() == nullptr && ++waits_ < 400)) {
            // Retries every 5 ms. With no modal window it waits without limit; with a window but
            // no focus it waits at most 400 tries and then runs the step anyway.
            QTimer::singleShot(5, [this] { Next(); });
            return;
        }
        // Each step runs from its own timer callback, so the list handles the previous step's
        // events before the next one starts.
        steps_[k_++]();
        if (k_ >= steps_.size()) {
            // Nothing is scheduled after the last step, because the list may already have ended.
            delete this;  // the list may have ended with the last step
            return;
        }
        QTimer::singleShot(0, [this] { Next(); });
    }

private:
    std::vector<std::function<void()>> steps_;
    // Index of the next step to run.
    size_t k_ = 0;
    // Counts retries made while the window was shown without focus.
    int waits_ = 0;
};

// Must be called before DB_VL. DB_VL runs the event loop while the list is shown, and the first
// Next fires from there.
void WhenShown(std::vector<std::function<void()>> steps)
{
    Stepper* stepper = new Stepper(std::move(steps));
    QTimer::singleShot(0, [stepper] { stepper->Next(); });
}

// Lets the free ChooseCustomer reach the fixture's MakeNew. Tests that take the new-record path
// set it first.
DataVLTest* g_fixture = nullptr;
// The modes of every choose-procedure call, in order. Tests that compare it clear it first.
std::vector<int32_t> g_chooseModes;

// Set as the customer table's choose procedure. It records each mode, makes customer K50 when
// asked for a new record, and returns 1 for every mode.
int32_t ChooseCustomer(int32_t mode)
{
    g_chooseModes.push_back(mode);
    if (mode == kListeNeuErfassen) {
        // The new record: the list cleared the record buffer.
        g_fixture->MakeNew();
    }
    return 1;
}

}  // namespace

void DataVLTest::MakeNew()
{
    // Fills the buffer the list cleared and creates the record. The ASSERT returns from this
    // method on failure, and the test then fails on its missing K50.
    Put(kunde_, 0, "K50");
    Put(kunde_, 1, "Neu");
    Use(kunde_);
    ASSERT_EQ(DB_Create(3, nullptr, 1), 1);
}

// The list moves the cursor to row 2 and is then cancelled. The result must be kVLCancelled, and
// the "vorher" the caller put in field 0 must be back in the buffer.
TEST_F(DataVLTest, EscapeLeavesTheCallersRecordInTheBuffer)
{
    Customers(3);
    Use(kunde_);
    Zero(kunde_);
    Put(kunde_, 0, "vorher");
    WhenShown({[] { PressKey(Qt::Key_Down); }, [] { PressKey(Qt::Key_Escape); }});
    DataVL list;
    int32_t result = -1;
    DB_VLArgs args;
    args.selectMode = 1;
    ASSERT_TRUE(DB_VL(list, result, args));
    EXPECT_EQ(result, dialogs::kVLCancelled);
    EXPECT_EQ(Text(kunde_, 0), "vorher");
}

TEST_F(DataVLTest, TheListButtonsFollowTheOptionBitsAndTheRights)
{
    Customers(2);
    T(kunde_).chooseProc = ChooseCustomer;
    struct Case {
        int selectMode;
        uint32_t options;
        uint8_t rights;  // 255: none
        std::vector<int32_t> keys;
        const char* why;
    } cases[] = {
        {0, 0, 255, {27, 113}, "showing: close and sort"},
        {1, dialogs::kVLOptNewDelete, 255, {27, 13, 45, 46, 119, 113}, "choosing with new and delete"},
        {1, dialogs::kVLOptNewDelete, 2, {27, 113}, "rights 2: no new-record procedure, nothing to edit or delete"},
        {1,
         dialogs::kVLOptNewDelete | dialogs::kVLOptF5Chooses,
         255,
         {13, 27, 116, 45, 46, 119, 113},
         "F5 chooses and the default keys stay"},
        {2, 0, 255, {27, 13, 113}, "choosing with the Esc of text 1029"},
    };
    // For each case the list's key buttons are read in the first step while the list is shown,
    // then Escape ends it. Both lists are sorted, because only the set of keys matters.
    for (const Case& c : cases) {
        uint8_t rights = c.rights;
        // rights lives for one iteration only; the table points at it just while this case's DB_VL
        // runs and is reset to null after the loop.
        T(kunde_).rights = c.rights == 255 ? nullptr : &rights;
        std::vector<int32_t> keys;
        DataVL list;
        WhenShown({[&] {
                       for (int k = 0; k < list.KeyCount(); ++k)
                           keys.push_back(list.Key(k).code);
                   },
                   [] { PressKey(Qt::Key_Escape); }});
        int32_t result = -1;
        DB_VLArgs args;
        args.selectMode = c.selectMode;
        args.options = c.options;
        Use(kunde_);
        // A list only shown is refused while a record is edited or a list runs
        // (edit modes 1, 2, 6 and from 7).
        DBI_ListenAktion = c.selectMode == 0 ? kListeFilter : kListeZurueck;
        ASSERT_TRUE(DB_VL(list, result, args)) << c.why;
        std::sort(keys.begin(), keys.end());
        std::vector<int32_t> expected = c.keys;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(keys, expected) << c.why;
    }
    T(kunde_).rights = nullptr;
}

TEST_F(DataVLTest, TheRecentListDropsDeletedRecordsAndSaysWhenNoneIsLeft)
{
    Customers(4);
    // One main key per recent place, all zeroed so no place starts in use. The vector owns the
    // memory, so recentKeys is cleared at the end.
    std::vector<uint8_t> recent(tables::kRecentPlaces * T(kunde_).mainKeyLength, 0);
    T(kunde_).recentKeys = recent.data();
    // K01, K02 and K03 are each read locked, released and added, so K03, the last added, should
    // sit in place 0.
    for (int i : {1, 2, 3}) {
        ReadLocked(kunde_, CustomerNr(i));
        DB_ReleaseRec(1);
        DB_RecentAdd();
    }
    ReadLocked(kunde_, CustomerNr(2));
    // K02 is deleted outside the list, so its key stays in the recent places until DB_RecentVL
    // checks them.
    ASSERT_EQ(DB_Delete(1), 1);
    base::LanguagePool_AddText(1509, "T1509 %1");
    base::LanguagePool_AddText(1510, "T1510 %1");
    std::vector<std::string> rows;
    DataVL* shown = nullptr;
    WhenShown({[&] { PressKey(Qt::Key_Escape); }});
    Use(kunde_);
    int32_t result = -1;
    // The list is cancelled with Escape. The check drops K02, leaving K03 in place 0 and K01 in
    // place 1, and place 2 is freed.
    DB_RecentVL(result);
    (void)shown;
    EXPECT_EQ(result, dialogs::kVLCancelled);
    EXPECT_TRUE(tables::RecentPlaceUsed(kunde_, 0));
    EXPECT_TRUE(tables::RecentPlaceUsed(kunde_, 1));
    EXPECT_FALSE(tables::RecentPlaceUsed(kunde_, 2));  // K02 was dropped
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tables::RecentPlace(kunde_, 0)), 3), CustomerNr(3));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tables::RecentPlace(kunde_, 1)), 3), CustomerNr(1));

    // After K01 and K03 are also deleted no recent record is left. Box 1510 names the table's
    // caption, the result is kDBVLEmpty, and no list is shown, so no steps are queued.
    for (int i : {1, 3}) {
        ReadLocked(kunde_, CustomerNr(i));
        ASSERT_EQ(DB_Delete(1), 1);
    }
    boxes_.ExpectContaining("T1510 Kunden", ui::IDOK);
    Use(kunde_);
    DB_RecentVL(result);
    boxes_.Verify();
    EXPECT_EQ(result, dialogs::kDBVLEmpty);
    EXPECT_FALSE(tables::RecentPlaceUsed(kunde_, 0));
    T(kunde_).recentKeys = nullptr;
}

// ---- record commands typed into a running DB_VL --------------------------------

namespace {

// Keys typed one after the other, each a step of the run.
std::vector<std::function<void()>> Typed(std::initializer_list<int> keys)
{
    // Each key is its own step, so the event loop runs between keys as it does between a user's
    // presses.
    std::vector<std::function<void()>> steps;
    for (int key : keys)
        steps.emplace_back([key] { PressKey(key); });
    return steps;
}

}  // namespace

// Four Downs reach row 5, where F8 marks. Four more reach row 9, where F8 ends the range, and K05
// to K09 go except K07. Row 5 is now K07 and row 6 K10, so Down and Delete ask about K10. That
// leaves 15 rows with K11 on row 6.
TEST_F(DataVLTest, TypedKeysDeleteAMarkedRangeAndThenTheCurrentRecord)
{
    Customers(20);
    Make(auftrag_, {"A1", CustomerNr(7)});  // K07 has an order: it stays
    g_fixture = this;
    T(kunde_).chooseProc = ChooseCustomer;
    Use(kunde_);  // the list is over the current table
    DataVL list;
    // Rows 5 to 9 by F8 on each end, then Down to the row after the kept K07
    // and Delete there (the search edit holds the focus and is empty).
    boxes_.ExpectContaining("T1018 5", ui::IDYES);
    boxes_.ExpectContaining("T1019 5/4/0/1", ui::IDOK);
    boxes_.ExpectContaining("T1036 Kunden K10", ui::IDYES);
    auto steps = Typed({Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_F8, Qt::Key_Down, Qt::Key_Down,
                        Qt::Key_Down, Qt::Key_Down, Qt::Key_F8, Qt::Key_Down, Qt::Key_Delete});
    std::string current;
    // Taken after the Delete and its question, before Escape ends the list.
    steps.emplace_back([&] { current = std::to_string(list.currentRow) + "/" + std::to_string(list.lastRow); });
    steps.emplace_back([] { PressKey(Qt::Key_Escape); });
    WhenShown(std::move(steps));
    EXPECT_EQ(RunToChoose(list, dialogs::kVLOptNewDelete), dialogs::kVLCancelled);
    boxes_.Verify();
    std::vector<std::string> expected;
    for (int i = 1; i <= 20; ++i)
        if (i < 5 || i > 10 || i == 7)
            expected.push_back(CustomerNr(i));
    EXPECT_EQ(Keys(kunde_), expected);
    EXPECT_EQ(current, "6/15");  // K11 moved up to row 6
}

// "k" goes into the search edit and Left puts the caret before it. The first Delete removes it
// from the edit, leaving "". With nothing typed, the second Delete asks about and deletes K01.
// Insert calls the choose procedure in new-record mode, which makes K50, so three rows remain.
TEST_F(DataVLTest, TypedDeleteEditsATypedSearchTextAndInsertEntersANewRecord)
{
    Customers(3);
    g_fixture = this;
    g_chooseModes.clear();
    T(kunde_).chooseProc = ChooseCustomer;
    Use(kunde_);
    DataVL list;
    std::string searchAfterFirstDelete;
    uint32_t rowsAfterInsert = 0;
    // "k" typed, the caret moved before it: the first Delete takes the "k" out
    // of the search edit, the second (nothing typed) deletes the current record
    // after its question, Insert enters a new one.
    boxes_.ExpectContaining("T1036 Kunden K01", ui::IDYES);
    WhenShown({[] { PressKey(Qt::Key_K, "k"); }, [] { PressKey(Qt::Key_Left); }, [] { PressKey(Qt::Key_Delete); },
               [&] { searchAfterFirstDelete = list.GetItemText(dialogs::kVLIdSearch); },
               [] { PressKey(Qt::Key_Delete); }, [] { PressKey(Qt::Key_Insert); },
               [&] { rowsAfterInsert = list.lastRow; }, [] { PressKey(Qt::Key_Escape); }});
    int32_t result = -1;
    DB_VLArgs args;
    args.selectMode = 1;
    args.options = dialogs::kVLOptNewDelete;
    Use(kunde_);
    ASSERT_TRUE(DB_VL(list, result, args));
    boxes_.Verify();
    EXPECT_EQ(searchAfterFirstDelete, "");
    EXPECT_EQ(Keys(kunde_), (std::vector<std::string>{"K02", "K03", "K50"}));
    EXPECT_EQ(g_chooseModes, std::vector<int32_t>{kListeNeuErfassen});
    EXPECT_EQ(rowsAfterInsert, 3u);
    EXPECT_EQ(result, dialogs::kVLCancelled);
}

TEST_F(DataVLTest, TypedEnterEditsOrChoosesAsTheOptionsSay)
{
    Customers(3);
    g_fixture = this;
    T(kunde_).chooseProc = ChooseCustomer;
    struct Case {
        uint32_t options;
        int key;
        std::vector<int32_t> modes;  // the choose procedure's calls
        int32_t result;
        const char* why;
    } cases[] = {
        {0, Qt::Key_Return, {kListeBearbeiten}, dialogs::kVLCancelled, "Enter edits the record, the list stays"},
        {dialogs::kVLOptF5Chooses, Qt::Key_F5, {kListeBearbeiten}, dialogs::kVLCancelled, "F5 edits the record"},
        {dialogs::kVLOptF5Chooses, Qt::Key_Return, {}, dialogs::kVLChosen, "with option bit 6 Enter chooses"},
    };
    // Each case puts "vorher" in the buffer, moves to row 2 (K02) and presses its key. Enter or F5
    // either passes the record to the choose procedure to edit or chooses it, depending on
    // kVLOptF5Chooses.
    for (const Case& c : cases) {
        g_chooseModes.clear();
        Use(kunde_);
        Zero(kunde_);
        Put(kunde_, 0, "vorher");
        Use(kunde_);
        DataVL list;
        const int key = c.key;
        std::vector<std::function<void()>> steps{[] { PressKey(Qt::Key_Down); }, [key] { PressKey(key); }};
        // Escape is only queued when the list is still open; a chosen row has already ended it.
        if (c.result != dialogs::kVLChosen)  // a chosen row ended the list
            steps.emplace_back([] { PressKey(Qt::Key_Escape); });
        WhenShown(std::move(steps));
        int32_t result = -1;
        DB_VLArgs args;
        args.selectMode = 1;
        args.options = c.options;
        Use(kunde_);
        ASSERT_TRUE(DB_VL(list, result, args)) << c.why;
        EXPECT_EQ(g_chooseModes, c.modes) << c.why;
        EXPECT_EQ(result, c.result) << c.why;
        // A chosen record stands in the buffer; after a cancel the caller's does.
        EXPECT_EQ(Text(kunde_, 0), c.result == dialogs::kVLChosen ? CustomerNr(2) : "vorher") << c.why;
    }
}

namespace {

// The column header of the running list.
QWidget* HeaderWindow()
{
    // Like ListWindow, but with no fallback: it gives null when no header child is tagged.
    QWidget* window = ModalWindow();
    if (!window)
        return nullptr;
    for (QWidget* c : window->findChildren<QWidget*>()) {
        const QVariant v = c->property("kvControlId");
        if (v.isValid() && v.toInt() == dialogs::kVLIdHeader)
            return c;
    }
    return nullptr;
}

// Presses the left button at x, moves the mouse to `to` and lets go there.
void Drag(QWidget* w, int x, int to)
{
    // y = 4 keeps the press inside the header's height.
    const int y = 4;
    // The press and release name the left button. The move reports it held (buttons = LeftButton,
    // button = NoButton), which makes it a drag.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(to, y), w->mapToGlobal(QPointF(to, y)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(to, y), w->mapToGlobal(QPointF(to, y)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

}  // namespace

TEST_F(DataVLTest, AColumnDraggedWiderOpensThatWideInTheNextList)
{
    // Column widths are remembered between lists, so they are forgotten before and after, and no
    // other test sees the dragged width.
    dialogs::ForgetColumnWidths();
    Customers(3);
    int before = 0, dragged = 0, reopened = 0;
    {
        Use(kunde_);
        DataVL list;
        WhenShown({[&] {
                       before = list.Column(0).width;
                       QWidget* header = HeaderWindow();
                       ASSERT_NE(header, nullptr);
                       // Presses at 4 + width and lets go 40 pixels further. With a width of 60 it
                       // presses at 64 and releases at 104. The first column must be exactly 40
                       // wider, both here and when the next list opens.
                       Drag(header, 4 + before, 4 + before + 40);
                       dragged = list.Column(0).width;
                   },
                   [] { PressKey(Qt::Key_Escape); }});
        int32_t result = -1;
        DB_VLArgs args;
        args.selectMode = 1;
        ASSERT_TRUE(DB_VL(list, result, args));
    }
    {
        Use(kunde_);
        DataVL list;
        WhenShown({[&] { reopened = list.Column(0).width; }, [] { PressKey(Qt::Key_Escape); }});
        int32_t result = -1;
        DB_VLArgs args;
        args.selectMode = 1;
        ASSERT_TRUE(DB_VL(list, result, args));
    }
    dialogs::ForgetColumnWidths();
    EXPECT_GT(before, 8);
    EXPECT_EQ(dragged, before + 40);
    EXPECT_EQ(reopened, before + 40);
}

TEST_F(DataVLTest, AListWhoseSortKeysAreTheRangeFieldTakesTheColumnsOfTheNextOrder)
{
    // Nothing is marked for lists and the main key is the range field, so the
    // main order gives no column; the name order does. The list keeps the main
    // order: the second row is the second number.
    const uint16_t sorte = Open("Sorte", {"Nr A 4 HI", "Name A 20 SIM_BEZ_1"}, "Sorten");
    Use(sorte);
    DB_VLSekundaerIndex("BEZ");
    Make(sorte, {"S1", "Zeta"});
    Make(sorte, {"S2", "Alpha"});
    Make(sorte, {"S3", "Mitte"});
    Use(sorte);
    Zero(sorte);
    // Down and Enter choose row 2, which in the main order is S2 (Alpha), even though the list's
    // single column comes from the name order.
    WhenShown({[] { PressKey(Qt::Key_Down); }, [] { PressKey(Qt::Key_Return); }});
    DataVL list;
    int32_t result = -1;
    DB_VLArgs args;
    args.selectMode = 1;
    args.searchField = "Nr";
    // rangeEqual 0 with rangeValue 0 selects every record whose number is not 0, which is all of
    // them.
    args.rangeEqual = 0;  // every number differs from 0
    args.rangeValue = 0;
    ASSERT_TRUE(DB_VL(list, result, args));
    EXPECT_EQ(result, dialogs::kVLChosen);
    EXPECT_EQ(Text(sorte, 0), "S2");
    EXPECT_EQ(Text(sorte, 1), "Alpha");
    EXPECT_EQ(list.ColumnCount(), 1);
    EXPECT_EQ(T(sorte).listSortSelection, 0);
}

// ---- the table's own selection and the sort cycle in a running DB_VL -----------

namespace {

// The table's selection: the customers of one place, the place set by the
// table's filter procedure.
std::string g_place;
uint32_t g_placeOffset = 0;
int g_begins = 0, g_ends = 0, g_filters = 0;
std::vector<int32_t> g_filterModes;

// Compares the two bytes at the place field's offset with g_place, and returns 2 on a match and 0
// otherwise. The caller's count procedure below uses the same pair of values.
int32_t SelectPlace(uint8_t* record, const CallCodeRec&)
{
    return std::string(reinterpret_cast<const char*>(record + g_placeOffset), 2) == g_place ? 2 : 0;
}
bool BeginSelection(const CallCodeRec&)
{
    ++g_begins;
    return true;
}
void EndSelection(const CallCodeRec&) { ++g_ends; }
// Records the list action it was called under and switches the selection to O1, returning 1.
int32_t FilterToFirstPlace(int32_t)
{
    ++g_filters;
    g_filterModes.push_back(DBI_ListenAktion);
    g_place = "O1";
    return 1;
}

}  // namespace

// Odd customers are in O1 and even ones in O2. Each case picks a place, who selects (the caller's
// count procedure or the table's own selection), a variant and options. It then expects a result,
// a row count, and the record chosen by Down and Enter: the second row, or the only one when just
// one row is shown.
TEST_F(DataVLTest, TheTablesOwnSelectionRestrictsTheListWhenTheCallerGivesNone)
{
    Customers(6);  // K01, K03, K05 in O1; K02, K04, K06 in O2
    // Byte offset of the place field, the customer's third field, inside the record.
    g_placeOffset = Feld(T(kunde_).firstField + 2).offset;
    tables::DB_SetListSelection(kunde_, SelectPlace, BeginSelection, EndSelection);
    base::LanguagePool_AddText(1021, "T1021");
    struct Case {
        const char* place;
        bool callerSelects;  // the caller's own count procedure: K01 only
        uint8_t variant;
        uint32_t options;
        bool filter;  // the table has the filter procedure
        int32_t result;
        uint32_t rows;
        const char* chosen;  // after Down and Enter
        const char* box;     // expected information box
        const char* why;
    } cases[] = {
        {"O2", false, 0, 0, false, dialogs::kVLChosen, 3, "K04", nullptr, "the table's selection: the O2 customers"},
        {"O2", false, 200, 0, false, dialogs::kVLChosen, 3, "K04", nullptr, "variant 200 takes it as well"},
        {"O2", true, 0, 0, false, dialogs::kVLChosen, 1, "K01", nullptr, "the caller's count procedure wins"},
        {"O2", false, 5, 0, false, dialogs::kVLChosen, 6, "K02", nullptr, "a variant of its own: every customer"},
        {"O9", false, 0, dialogs::kVLOptAllWhenEmpty | dialogs::kVLOptAllWhenEmptyHint, false, dialogs::kVLChosen, 6,
         "K02", "Hinweis", "nothing selected, option bits 4 and 5: every customer and the hint"},
        {"O9", false, 0, 0, false, dialogs::kDBVLEmpty, 0, nullptr, nullptr, "nothing selected: the list is not shown"},
        {"O9", false, 0, dialogs::kVLOptFilterAgain, true, dialogs::kVLChosen, 3, "K03", nullptr,
         "nothing selected, option bit 3: the table's filter runs and selects O1"},
    };
    for (const Case& c : cases) {
        g_place = c.place;
        g_begins = g_ends = g_filters = 0;
        g_filterModes.clear();
        T(kunde_).filterProc = c.filter ? FilterToFirstPlace : nullptr;
        // Reset on every case so the sort order a previous case left does not carry over.
        T(kunde_).listSortSelection = storage::kNoListSort;
        if (c.box)
            boxes_.ExpectContaining(c.box, ui::IDOK);
        Use(kunde_);
        Zero(kunde_);
        Put(kunde_, 0, "vorher");
        Use(kunde_);
        DataVL list;
        uint32_t rows = 0;
        // Steps are only queued when the list is expected to show. For kDBVLEmpty nothing is
        // shown, and "vorher" stays in the buffer.
        if (c.result == dialogs::kVLChosen)
            WhenShown({[&] { rows = list.lastRow; }, [] { PressKey(Qt::Key_Down); }, [] { PressKey(Qt::Key_Return); }});
        int32_t result = -1;
        DB_VLArgs args;
        args.selectMode = 1;
        args.listVariant = c.variant;
        args.options = c.options | dialogs::kVLOptF5Chooses;
        if (c.callerSelects)
            args.countProc = [](uint8_t* record, const CallCodeRec&) {
                return std::string(reinterpret_cast<const char*>(record), 3) == "K01" ? 2 : 0;
            };
        Use(kunde_);
        ASSERT_TRUE(DB_VL(list, result, args)) << c.why;
        boxes_.Verify();
        EXPECT_EQ(result, c.result) << c.why;
        EXPECT_EQ(rows, c.rows) << c.why;
        EXPECT_EQ(Text(kunde_, 0), c.chosen ? c.chosen : "vorher") << c.why;
        // The table's own selection is begun only when the caller gives no count procedure and the
        // variant is not 5. Each begin must be paired with an end.
        const bool ownTaken = !c.callerSelects && c.variant != 5;
        EXPECT_EQ(g_begins > 0, ownTaken) << c.why;
        EXPECT_EQ(g_ends, g_begins) << c.why;
        EXPECT_EQ(g_filters, c.filter ? 1 : 0) << c.why;
        if (c.filter) {
            EXPECT_EQ(g_filterModes, std::vector<int32_t>{kListeFilter}) << c.why;
        }
    }
    tables::DB_SetListSelection(kunde_, nullptr);
    T(kunde_).filterProc = nullptr;
}

// The list starts on the three O2 customers. Both F4 and Alt+F run the filter procedure, which
// switches to O1, again three rows, so Down and Enter choose K03.
TEST_F(DataVLTest, TheFilterKeyRunsTheTablesFilterAndTheListShowsItsSelection)
{
    Customers(6);
    g_placeOffset = Feld(T(kunde_).firstField + 2).offset;
    tables::DB_SetListSelection(kunde_, SelectPlace, BeginSelection, EndSelection);
    T(kunde_).filterProc = FilterToFirstPlace;
    struct Case {
        int key;
        const char* text;  // what the key types (Alt+F types "f" on most desktops)
    } cases[] = {{Qt::Key_F4, ""}, {int(Qt::ALT) | Qt::Key_F, "f"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        T(kunde_).listSortSelection = storage::kNoListSort;
        g_place = "O2";
        g_filters = 0;
        g_filterModes.clear();
        uint32_t before = 0, after = 0;
        Use(kunde_);
        DataVL list;
        WhenShown({[&] { before = list.lastRow; }, [&] { PressKey(c.key, c.text); }, [&] { after = list.lastRow; },
                   [] { PressKey(Qt::Key_Down); }, [] { PressKey(Qt::Key_Return); }});
        EXPECT_EQ(RunToChoose(list), dialogs::kVLChosen);
        EXPECT_EQ(before, 3u);
        EXPECT_EQ(after, 3u);
        EXPECT_EQ(g_filterModes, std::vector<int32_t>{kListeFilter});
        EXPECT_EQ(Text(kunde_, 0), "K03");  // the second customer of O1
    }
    tables::DB_SetListSelection(kunde_, nullptr);
    T(kunde_).filterProc = nullptr;
}

TEST_F(DataVLTest, AltWithALetterOfNoButtonOfTheListDoesNothing)
{
    // No filter procedure and no sort order: neither button exists, Alt+F and
    // Alt+S change nothing and type nothing into the search.
    Customers(4);
    T(kunde_).filterProc = nullptr;
    // The three sort indexes are saved and restored at the end. With the first cleared, the Alt+S
    // press leaves the sort selection at 0.
    const uint8_t sorts[3] = {T(kunde_).secondaryListIndexes[0], T(kunde_).secondaryListIndexes[1],
                              T(kunde_).secondaryListIndexes[2]};
    T(kunde_).secondaryListIndexes[0] = storage::kNoSecondaryIndex;
    T(kunde_).listSortSelection = storage::kNoListSort;
    Use(kunde_);
    DataVL list;
    WhenShown({[] { PressKey(int(Qt::ALT) | Qt::Key_F, "f"); }, [] { PressKey(int(Qt::ALT) | Qt::Key_S, "s"); },
               [] { PressKey(Qt::Key_Down); }, [] { PressKey(Qt::Key_Return); }});
    EXPECT_EQ(RunToChoose(list), dialogs::kVLChosen);
    EXPECT_EQ(Text(kunde_, 0), "K02");  // the second row of the main order
    EXPECT_EQ(T(kunde_).listSortSelection, 0);
    for (int k = 0; k < 3; ++k)
        T(kunde_).secondaryListIndexes[k] = sorts[k];
}

// The F9 procedure makes the place table current and reads its last place, Hamburg (O2).
// Afterwards the list must have put back the customer table and index it had before, so the second
// Down lands on row 3, K03.
TEST_F(DataVLTest, F9RunsTheProcedureInATableUseThatPutsTheListsTableBack)
{
    // The procedure walks the places; the list goes on over the customers.
    Customers(4);
    Use(kunde_);
    DataVL list;
    std::string placeRead;
    uint16_t tableBefore = 0, tableAfter = 0;
    uint8_t indexBefore = 0, indexAfter = 0;
    dialogs::ResetVLSettings();
    // Runs when F9 is pressed, inside the running list.
    dialogs::VLSettings().f9Procedure = [&] {
        Use(ort_);
        DB_Last(0);
        DB_Get(0, 0, 0);
        placeRead = Text(ort_, 1);
    };
    WhenShown({[] { PressKey(Qt::Key_Down); },
               [&] {
                   tableBefore = storage::Dict().DBI_AktTabelle;
                   indexBefore = storage::Dict().currentIndex;
                   PressKey(Qt::Key_F9);
               },
               [&] {
                   tableAfter = storage::Dict().DBI_AktTabelle;
                   indexAfter = storage::Dict().currentIndex;
                   PressKey(Qt::Key_Down);
               },
               [] { PressKey(Qt::Key_Return); }});
    EXPECT_EQ(RunToChoose(list), dialogs::kVLChosen);
    dialogs::ResetVLSettings();
    EXPECT_EQ(placeRead, "Hamburg");
    EXPECT_EQ(tableAfter, tableBefore);
    EXPECT_EQ(indexAfter, indexBefore);
    EXPECT_EQ(Text(kunde_, 0), "K03");  // two rows down, F9 between them
}

// By name the rows run K05 (Name95) to K01 (Name99), so K02 is row 4 and K01 row 5. The sort key
// keeps the current record under the cursor, so the row read right after the first sort press
// shows where it moved. The chosen record and the final slot show where the cycle ended.
TEST_F(DataVLTest, TheSortKeyCyclesTheOrdersOfARunningListAndKeepsTheCurrentRecord)
{
    Customers(5);  // names Name99 (K01) down to Name95 (K05)
    const int kAltS = int(Qt::ALT) | Qt::Key_S;
    struct Case {
        std::vector<int> keys;  // before Enter
        const char* chosen;
        uint8_t slot;  // the table's sort order afterwards
        uint32_t rowAfterFirstSort;
        const char* why;
    } cases[] = {
        {{Qt::Key_Down, Qt::Key_F2}, "K02", 1, 4, "by name K02 (Name98) is the fourth row and stays chosen"},
        {{Qt::Key_F2, Qt::Key_Home}, "K05", 1, 5, "K01 (Name99) moves to the last row; Home: the first by name"},
        {{Qt::Key_F2, Qt::Key_F2, Qt::Key_F2, Qt::Key_F2, Qt::Key_Home},
         "K01",
         0,
         5,
         "four presses over three sort orders: the main order"},
        {{Qt::Key_End, Qt::Key_F2, Qt::Key_End}, "K01", 1, 1, "the last row by name"},
        {{Qt::Key_Down, kAltS}, "K02", 1, 4, "Alt+S is the sort button's key"},
        {{kAltS, Qt::Key_F2, kAltS, Qt::Key_F2, Qt::Key_Home}, "K01", 0, 5, "Alt+S and F2 step the same cycle"},
    };
    for (const Case& c : cases) {
        T(kunde_).listSortSelection = storage::kNoListSort;
        Use(kunde_);
        DataVL list;
        uint32_t rowAfterFirstSort = 0;
        bool sorted = false;
        std::vector<std::function<void()>> steps;
        for (int key : c.keys) {
            // Alt+S must also type "s", as the key does on a desktop; plain keys type nothing.
            steps.emplace_back([key, kAltS] { PressKey(key, key == kAltS ? "s" : ""); });
            // After each sort key a step records the cursor row, but only after the first one.
            if (key == Qt::Key_F2 || key == kAltS)
                steps.emplace_back([&] {
                    if (!sorted)
                        rowAfterFirstSort = list.currentRow;
                    sorted = true;
                });
        }
        steps.emplace_back([] { PressKey(Qt::Key_Return); });
        WhenShown(std::move(steps));
        EXPECT_EQ(RunToChoose(list), dialogs::kVLChosen) << c.why;
        EXPECT_EQ(Text(kunde_, 0), c.chosen) << c.why;
        EXPECT_EQ(T(kunde_).listSortSelection, c.slot) << c.why;
        EXPECT_EQ(rowAfterFirstSort, c.rowAfterFirstSort) << c.why;
    }
    T(kunde_).listSortSelection = storage::kNoListSort;
}

// ---- the incremental search from the list's index --------------------------

namespace {

// The list searching its rows alone, as a row source without an order of its
// own does.
class RowsOnlyList : public DataVL {
public:
    // Reporting no hint makes the list search over its own rows, which serves as the reference
    // result.
    bool SearchHint(const char*, uint32_t&) override { return false; }
};

// A list told a wrong row by its source.
class WrongHintList : public DataVL {
public:
    uint32_t wrong = 1;
    // Always hands back the row in wrong as its hint. The search must end up on the same row the
    // reference does anyway.
    bool SearchHint(const char*, uint32_t& row) override
    {
        row = wrong;
        return true;
    }
};

// The row the search lands on.
uint32_t SearchedRow(DataVL& list, const char* text)
{
    // Every search starts from row 1, so results do not depend on the previous search.
    list.currentRow = 1;
    list.SetSearchText(text);
    return list.currentRow;
}

void CountList(DataVL& list, uint8_t index)
{
    list.SetListIndex(index);
    list.SetupColumns(false);
    list.BeginDataAccess();
    list.CountRows(false);
    list.EndDataAccess();
    // Three rows per page, set after counting.
    list.SetRowsPerPage(3);
}

}  // namespace

// The same texts are searched in four setups: name order or main order, each with all 28 customers
// or with only those in O1. The list using its index must land where the row-only search lands,
// and a list fed a wrong hint must land there too.
TEST_F(DataVLTest, TheSearchFromTheIndexLandsWhereTheSearchOverTheRowsLands)
{
    // Names as stored in upper case, some equal, some prefixes of others.
    const char* names[] = {"MUELLER",  "MUELLER", "MULLER", "MEIER",   "MEYER",   "MAIER",   "NAME1",
                           "NAME10",   "NAME2",   "NAME20", "NAME200", "SCHMIDT", "SCHULZ",  "ZANDER",
                           "ABEL",     "OSTER",   "WEISS",  "BECKER",  "BAUER",   "FISCHER", "FISCHER",
                           "FISCHERS", "KLEIN",   "KOCH",   "KRAUSE",  "LANGE",   "WAGNER",  "ZUSE"};
    int i = 0;
    for (const char* name : names) {
        ++i;
        Make(kunde_, {CustomerNr(i), name, i % 3 ? "O1" : "O2", std::to_string(10000 + i)});
    }
    const int rows = i;
    const char* texts[] = {"",   "a",     "ab",      "m\xFC",    "MUE",   "M\xFCller", "Mul",  "Mei", "mey", "NAME",
                           "Na", "NAME1", "NAME15",  "NAME2",    "NAME3", "sch",       "Schu", "Z",   "ZZ",  "\xD6",
                           "0",  "~",     "fischer", "FISCHERS", "K",     "K0",        "K1",   "K15", "K28", "K29"};
    const uint8_t nameIndex = T(kunde_).secondaryListIndexes[0];
    struct Order {
        uint8_t slot;
        uint8_t index;
        bool restricted;  // only the O1 customers
        // 28 customers, of which the 9 with i divisible by 3 are in O2, so the restricted lists
        // have 19 rows.
        uint32_t rows;
    } orders[] = {{1, nameIndex, false, uint32_t(rows)},
                  {0, 0, false, uint32_t(rows)},
                  {1, nameIndex, true, uint32_t(rows - rows / 3)},
                  {0, 0, true, uint32_t(rows - rows / 3)}};
    const uint32_t placeOffset = Feld(T(kunde_).firstField + 2).offset;
    for (const Order& o : orders) {
        // The trace shows 10 for name order, 0 for main order, 11 for name order restricted and 1
        // for main order restricted.
        SCOPED_TRACE(int(o.slot) * 10 + o.restricted);
        T(kunde_).listSortSelection = o.slot;
        Use(kunde_, o.index);
        DataVL list;
        RowsOnlyList rowsOnly;
        WrongHintList wrongHint;
        for (DataVL* l :
             {static_cast<DataVL*>(&list), static_cast<DataVL*>(&rowsOnly), static_cast<DataVL*>(&wrongHint)}) {
            if (o.restricted)
                l->selectProc = [placeOffset](uint8_t* record, const CallCodeRec&) {
                    return std::string(reinterpret_cast<const char*>(record + placeOffset), 2) == "O1" ? 2 : 0;
                };
            CountList(*l, o.index);
            ASSERT_EQ(l->lastRow, o.rows);
        }
        uint32_t k = 0;
        for (const char* text : texts) {
            // The row-only list gives the expected row for this text.
            const uint32_t expected = SearchedRow(rowsOnly, text);
            EXPECT_EQ(SearchedRow(list, text), expected) << text;
            // A wrong row from the source changes nothing.
            wrongHint.wrong = 1 + (k++ * 7) % o.rows;
            EXPECT_EQ(SearchedRow(wrongHint, text), expected) << text << " told " << wrongHint.wrong;
        }
    }
    T(kunde_).listSortSelection = storage::kNoListSort;
}

TEST_F(DataVLTest, TypedTextInTheSearchEditChoosesTheFirstRecordFromItsFoldedForm)
{
    const char* names[] = {"MAIER", "MUELLER", "MUELLER", "MULLER", "MZYK", "SCHMIDT"};
    int i = 0;
    for (const char* name : names) {
        ++i;
        Make(kunde_, {CustomerNr(i), name, "O1"});
    }
    struct Case {
        std::vector<std::pair<int, const char*>> typed;
        const char* chosen;
    } cases[] = {
        {{{Qt::Key_M, "m"}, {Qt::Key_Udiaeresis, "\xFC"}}, "K02"},  // "MÜ" is "MUE": the first MUELLER
        {{{Qt::Key_M, "m"}, {Qt::Key_U, "u"}, {Qt::Key_L, "l"}}, "K04"},
        {{{Qt::Key_S, "s"}}, "K06"},
        {{{Qt::Key_Z, "z"}}, "K06"},  // beyond every name: the last row
        {{{Qt::Key_M, "m"}}, "K01"},
    };
    // In name order the rows are MAIER (K01), MUELLER (K02, K03), MULLER (K04), MZYK (K05) and
    // SCHMIDT (K06). The typed text moves the cursor to the first matching name, and Enter chooses
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        T(kunde_).listSortSelection = 1;
        Use(kunde_);
        DataVL list;
        std::vector<std::function<void()>> steps;
        for (const auto& [key, text] : c.typed)
            steps.emplace_back([key, text] { PressKey(key, text); });
        steps.emplace_back([] { PressKey(Qt::Key_Return); });
        WhenShown(std::move(steps));
        EXPECT_EQ(RunToChoose(list), dialogs::kVLChosen);
        EXPECT_EQ(Text(kunde_, 0), c.chosen);
    }
    T(kunde_).listSortSelection = storage::kNoListSort;
}

namespace {

// The reload button of the running list, clicked as a user clicks it.
void ClickReload()
{
    // Finds the button tagged with the reload control id and clicks its centre with focus. Finding
    // none fails the test.
    QWidget* window = ModalWindow();
    ASSERT_NE(window, nullptr);
    for (QWidget* c : window->findChildren<QWidget*>()) {
        const QVariant v = c->property("kvControlId");
        if (v.isValid() && v.toInt() == dialogs::kVLIdReload) {
            kvtest::ClickWithFocus(c, kvtest::Centre(c));
            return;
        }
    }
    ADD_FAILURE() << "no reload button";
}

void TypeChars(const char* text)
{
    for (const char* p = text; *p; ++p) {
        const char c[2] = {*p, 0};
        // Letters are upper-cased to choose the key while the original character is the typed
        // text. For example 'h' sends Qt::Key_H with "h", '|' sends Qt::Key_Bar, and '1' sends
        // Qt::Key_0 + 1.
        const char u = *p >= 'a' && *p <= 'z' ? char(*p - 'a' + 'A') : *p;
        PressKey(u >= 'A' && u <= 'Z' ? Qt::Key_A + (u - 'A') : u == '|' ? Qt::Key_Bar : Qt::Key_0 + (u - '0'), c);
    }
}

}  // namespace

// The typed text is split at '|' into terms, and the reload button applies it as a filter. A
// record stays when every term is found in its own fields or in its linked place's name. When
// nothing matches, box 1023 appears and every record stays listed.
TEST_F(DataVLTest, TheTypedFilterKeepsTheRecordsWithEveryTermInTheirFieldsOrLinkedPlace)
{
    // K01 Name99 in Berlin (O1), K02 Name98 in Hamburg (O2), ... K06 Name94.
    Customers(6);
    struct Case {
        uint16_t* table;
        const char* typed;
        uint32_t rows;       // the list's rows after the filter
        const char* chosen;  // the second row when there are two, else the first
        bool none;           // nothing found: the list says so and shows every record
    } cases[] = {
        {&kunde_, "hamburg", 3, "K04", false},        // only in the linked place's name
        {&kunde_, "name97", 1, "K03", false},         // an own field
        {&kunde_, "hamburg|10006", 1, "K06", false},  // both terms required
        {&kunde_, "berlin|hamburg", 6, "K02", true},  // no record is in both places
        {&kunde_, "1000", 6, "K02", false},           // in every postcode
        {&ort_, "burg", 1, "O2", false},              // a list without linked fields
        {&ort_, "zz", 2, "O2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const uint16_t table = *c.table;
        T(table).listSortSelection = storage::kNoListSort;
        Use(table);
        DataVL list;
        // The reload button exists only when this is set, and the steps click it.
        list.reloadButton = 1;
        uint32_t rows = 0;
        std::vector<std::function<void()>> steps{[&] { TypeChars(c.typed); }, [] { ClickReload(); },
                                                 [&] { rows = list.lastRow; }};
        // Down is pressed only when there are at least two rows, so the chosen record is the
        // second row or the only one.
        if (c.rows > 1)
            steps.emplace_back([] { PressKey(Qt::Key_Down); });
        steps.emplace_back([] { PressKey(Qt::Key_Return); });
        WhenShown(std::move(steps));
        if (c.none)
            boxes_.ExpectContaining("T1023", ui::IDOK);
        // Runs over the case's own table, the place table for the last two cases.
        EXPECT_EQ(RunToChooseIn(table, list, dialogs::kVLOptF5Chooses), dialogs::kVLChosen);
        boxes_.Verify();
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(Text(table, 0), c.chosen);
    }
}
