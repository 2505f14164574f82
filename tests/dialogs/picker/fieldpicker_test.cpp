// The date picker from a date field of a running mask, as a user works it: F4
// in the field opens the picker on the field's
// date, a day or a period clicked there lands in the record, and the mask
// shows it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/callcode/callcode.h"
#include "base/format/date.h"
#include "base/language/language.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/run/runstate.h"
#include "dialogs/picker/datepicker.h"
#include "picker_support.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/lookup.h"
#include "support/mask_typing.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"
#include "ui/dialog/dialog_template.h"

using namespace masktyping;
using namespace pickertest;

namespace {

constexpr int kPickerTemplate = 39310;
constexpr int kVon = 1000, kBis = 1001, kTag = 1002, kPickerName = 1003;

void RegisterPickerTemplate()
{
    const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
    ui::DialogTemplate t;
    t.id = kPickerTemplate;
    t.caption = "Termin";
    t.cx = 220;
    t.cy = 110;
    t.controls = {
        {kVon, ui::ControlKind::Edit, "", 5, 5, 60, 12, tab},
        {kBis, ui::ControlKind::Edit, "", 70, 5, 60, 12, tab},
        {kTag, ui::ControlKind::Edit, "", 5, 25, 60, 12, tab},
        {kPickerName, ui::ControlKind::Edit, "", 5, 45, 100, 12, tab},
        {1, ui::ControlKind::PushButton, "OK", 100, 85, 40, 14, tab | ui::BS_DEFPUSHBUTTON},
        {2, ui::ControlKind::PushButton, "Abbrechen", 150, 85, 40, 14, tab},
    };
    ui::UnregisterDialogTemplate(kPickerTemplate);
    ui::RegisterDialogTemplate(t);
}

// Counts the fields the mask reports changed.
class TerminMaske : public CMaske {
public:
    void OnFieldChanged(int32_t field) override
    {
        if (field > 0)  // 0: the whole record
            changed.push_back(field);
    }
    std::vector<int32_t> changed;
};

class FieldPicker : public PickerFixture {
protected:
    FieldPicker() { RegisterPickerTemplate(); }
    ~FieldPicker() override { ui::UnregisterDialogTemplate(kPickerTemplate); }

    // Runs the mask over a memory record of "Termin" (Von, Bis, Tag, Name)
    // that starts with the dates given, while `work` works its dialog; the
    // record as the mask left it, in `after`. The mask's answer.
    int RunMask(const std::vector<PackedDate>& dates, std::function<void()> work, std::vector<PackedDate>& after,
                const char* vonField = "Von D VONBIS")
    {
        DB_Tabelle("MemvarT");
        DB_Feld(vonField);
        DB_Feld("Bis D");
        DB_Feld("Tag D");
        DB_Feld("Name A 20");
        const TabDef& table = Tab(DB_SucheTabelle("MemvarT"));
        uint32_t size = 0;
        for (uint32_t f = table.firstField; storage::OwnsField(table, f); ++f)
            size = std::max(size, Feld(f).offset + Feld(f).length);
        std::vector<uint8_t> record(size);
        const uint64_t code = DB_GiveCode(34990);
        int answer = -1;
        if (DB_OpenByCode(record.data(), size, code, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0) !=
            tables::kOpenDone) {
            ADD_FAILURE() << "the table did not open";
            for (const std::string& b : boxes_.texts)
                ADD_FAILURE() << b;
            return answer;
        }
        const char* names[] = {"MemvarT->Von", "MemvarT->Bis", "MemvarT->Tag"};
        for (size_t i = 0; i < dates.size() && i < 3; ++i)
            std::memcpy(DB_SucheFeldAdresse(names[i], CallCodeRec()), &dates[i], sizeof(PackedDate));
        {
            TerminMaske mask;
            if (mask.DB_Maske_InitByName(uint32_t(code), uint32_t(code >> 32), "MemvarT", kPickerTemplate, 4)) {
                mask.DB_MFeldByName("MemvarT->Von", kVon);
                mask.DB_MFeldByName("MemvarT->Bis", kBis);
                mask.DB_MFeldByName("MemvarT->Tag", kTag);
                mask.DB_MFeldByName("MemvarT->Name", kPickerName);
                WhenOpen(nullptr, work);
                answer = mask.DB_Maske_Start(4, "Termin", 1, 0);
                changed = mask.changed;
            } else {
                ADD_FAILURE() << "the mask was not defined";
            }
        }
        after.clear();
        for (const char* n : names) {
            PackedDate d;
            std::memcpy(&d, DB_SucheFeldAdresse(n, CallCodeRec()), sizeof d);
            after.push_back(d);
        }
        DB_CloseByCode(0, 0, code, 0);
        EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, 0) << "a table stays defined";
        return answer;
    }

    // Works the next modal window other than `previous` with `step` once it is
    // open; a window still open after its step is a fault and is closed.
    static void WhenOpen(QWidget* previous, std::function<void()> step, int tries = 0)
    {
        QTimer::singleShot(0, [previous, step, tries] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || w == previous) {
                if (tries < 1000)
                    WhenOpen(previous, step, tries + 1);
                else
                    ADD_FAILURE() << "the window did not open";
                return;
            }
            w->activateWindow();
            for (int n = 0; n < 100 && QApplication::activeWindow() != w; ++n)
                QApplication::processEvents();
            step();
            if (QApplication::activeModalWidget() == w && w->isVisible()) {
                ADD_FAILURE() << "the window is still open";
                w->close();
            }
        });
    }

    // Opens the picker from the dialog with `open`; `step` works it once it is
    // up. Whether the picker opened.
    static bool Picker(std::function<void()> open, std::function<void()> step)
    {
        QWidget* mask = QApplication::activeModalWidget();
        auto opened = std::make_shared<bool>(false);
        WhenOpen(mask, [opened, step] {
            *opened = true;
            step();
        });
        open();
        mask->activateWindow();
        for (int n = 0; n < 100 && QApplication::activeWindow() != mask; ++n)
            QApplication::processEvents();
        return *opened;
    }

    static void F4In(int id)
    {
        Click(id);
        Key(Qt::Key_F4);
    }

    std::vector<int32_t> changed;
};

// F4 in a single date field: the picker opens on the field's date; a double
// click on another day takes it; the record holds it after OK.
TEST_F(FieldPicker, F4InADateFieldPutsTheDayClickedIntoTheRecord)
{
    std::vector<PackedDate> after;
    std::string given, shown, caption;
    const int answer = RunMask(
        {D(1, 1, 2026), D(2, 1, 2026), D(10, 1, 2026)},
        [&] {
            const bool opened = Picker([] { F4In(kTag); },
                                       [&] {
                                           given = Label(dialogs::kPickerGivenStart);
                                           caption = Label(dialogs::kPickerCaption);
                                           DoubleClickCell(0, 3, 1);  // 20 January
                                       });
            EXPECT_TRUE(opened);
            shown = Shown(kTag);
            Click(1);
        },
        after);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(given.substr(0, 10), "10.01.2026");
    EXPECT_NE(caption.find("Tag"), std::string::npos) << caption;
    EXPECT_EQ(shown, "20.01.2026");
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(Str(after[2]), "20.01.2026");
    EXPECT_EQ(Str(after[0]), "01.01.2026") << "the other dates stay";
    EXPECT_EQ(changed, (std::vector<int32_t>{3}));
}

// A field with VONBIS opens the picker for a period with the next date field
// as its end: two clicks and the confirm button fill both.
TEST_F(FieldPicker, APeriodFieldFillsItsEndFieldToo)
{
    std::vector<PackedDate> after;
    std::string givenEnd, shownVon, shownBis;
    const int answer = RunMask(
        {D(10, 1, 2026), D(12, 1, 2026)},
        [&] {
            EXPECT_TRUE(Picker([] { F4In(kVon); },
                               [&] {
                                   givenEnd = Label(dialogs::kPickerGivenEnd);
                                   ClickCell(0, 3, 1);  // 20 January
                                   ClickCell(0, 3, 4);  // 23 January
                                   Click(dialogs::kPickerConfirm);
                               }));
            shownVon = Shown(kVon);
            shownBis = Shown(kBis);
            Click(1);
        },
        after);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(givenEnd.substr(0, 10), "12.01.2026");
    EXPECT_EQ(shownVon, "20.01.2026");
    EXPECT_EQ(shownBis, "23.01.2026");
    EXPECT_EQ(Str(after[0]), "20.01.2026");
    EXPECT_EQ(Str(after[1]), "23.01.2026");
    EXPECT_EQ(changed, (std::vector<int32_t>{1, 2}));
}

// What the user typed before F4 is what the picker starts from; cancelling the
// picker leaves the field as typed, and nothing is reported changed by it.
TEST_F(FieldPicker, ThePickerStartsFromTheTypedDateAndCancelKeepsIt)
{
    std::vector<PackedDate> after;
    std::string given;
    const int answer = RunMask(
        {D(1, 1, 2026), D(2, 1, 2026), D(10, 1, 2026)},
        [&] {
            Fill(kTag, "05.02.2026");
            EXPECT_TRUE(Picker([] { Key(Qt::Key_F4); },
                               [&] {
                                   given = Label(dialogs::kPickerGivenStart);
                                   ClickCell(0, 3, 1);
                                   Key(Qt::Key_Escape);
                               }));
            Click(1);
        },
        after);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(given.substr(0, 10), "05.02.2026");
    EXPECT_EQ(Str(after[2]), "05.02.2026");
}

// F4 in a field that holds no date opens no picker.
TEST_F(FieldPicker, F4InAFieldWithoutADateOpensNone)
{
    std::vector<PackedDate> after;
    bool opened = true;
    const int answer = RunMask(
        {D(1, 1, 2026), D(2, 1, 2026), D(10, 1, 2026)},
        [&] {
            QWidget* mask = QApplication::activeModalWidget();
            Click(kPickerName);
            Key(Qt::Key_F4);
            opened = QApplication::activeModalWidget() != mask;
            Click(1);
        },
        after);
    EXPECT_EQ(answer, 1);
    EXPECT_FALSE(opened);
    EXPECT_EQ(Str(after[2]), "10.01.2026");
}

}  // namespace
