// A mask over a table of six field kinds, started the way an application starts
// it (`DB_Maske_Start`) and worked by keys alone: the search state, a new
// record, its store, the search state again, an existing record. At each step
// the test reads what the user meets (which controls take input, where the
// focus is) and at the end what the table holds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "base/language/language.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/maskdialog_support.h"
#include "dialogs/masks/run_fixture.h"
#include "support/dialog_steps.h"
#include "support/widget_access.h"
#include "ui/boxes/message_box.h"
#include "ui/dialog/dialog_template.h"

namespace {

using namespace dialogs;

constexpr int kUserTemplate = 39261;
constexpr int kUserNr = 1000, kUserName = 1001, kAnkunft = 1002, kPersonen = 1003, kPreis = 1004, kStrom = 1005,
              kArt = 1006;
const std::set<int> kDataFields = {kUserName, kAnkunft, kPersonen, kPreis, kStrom, kArt};

// The control of the modal window that has the focus (0: none of its own).
int FocusId()
{
    QWidget* w = QApplication::focusWidget();
    for (; w != nullptr; w = w->parentWidget()) {
        const QVariant v = w->property("kvControlId");
        if (v.isValid())
            return v.toInt();
    }
    return 0;
}

// Whether a control takes what the user types: shown, enabled and not read-only.
bool AcceptsTyping(int id)
{
    QWidget* w = kvtest::ShownControlOfModal(id);
    if (w == nullptr || !w->isEnabled())
        return false;
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return !edit->isReadOnly();
    if (auto* edit = w->findChild<QLineEdit*>())
        return !edit->isReadOnly();
    return true;
}

// How the data fields look: each one's picture as the window draws it.
std::vector<QImage> DataFieldsLook()
{
    std::vector<QImage> out;
    for (int id : kDataFields)
        if (QWidget* w = kvtest::ShownControlOfModal(id))
            out.push_back(w->grab().toImage().convertToFormat(QImage::Format_RGB32));
    return out;
}

// The fields that take input, by control id.
std::set<int> Taking()
{
    std::set<int> out;
    for (int id : {kUserNr, kUserName, kAnkunft, kPersonen, kPreis, kStrom, kArt})
        if (AcceptsTyping(id))
            out.insert(id);
    return out;
}

void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : kvtest::Modal();
    dialog_test::Press(target, key, mods, text);
    QApplication::processEvents();
}
void PressTab() { Press(Qt::Key_Tab); }
void PressBackTab() { Press(Qt::Key_Backtab, Qt::ShiftModifier); }
void PressEnter() { Press(Qt::Key_Return); }
void TypeText(const std::string& text)
{
    for (char ch : text) {
        const QString s = QString::fromLatin1(&ch, 1);
        Press(s.toUpper().at(0).unicode(), Qt::NoModifier, s);
    }
}

// Answers the next message box that opens with a key, as a user does: once the
// box is the active modal window, the key goes to it. The text of the box is
// kept.
void AnswerNextBoxWithKey(int key, std::string* text, int tries = 0)
{
    QTimer::singleShot(0, [key, text, tries] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (tries < 2000)
                AnswerNextBoxWithKey(key, text, tries + 1);
            else
                ADD_FAILURE() << "no message box opened";
            return;
        }
        *text = box->text().toStdString();
        box->activateWindow();
        for (int n = 0; n < 100 && QApplication::activeWindow() != box; ++n)
            QApplication::processEvents();
        dialog_test::Press(QApplication::focusWidget() ? QApplication::focusWidget() : box, key);
        QApplication::processEvents();
        if (QApplication::activeModalWidget() == box && box->isVisible()) {
            ADD_FAILURE() << "the box took no answer from the key";
            box->reject();
        }
    });
}

class RunKeyboardUserTest : public runtest::RunFixture {
protected:
    RunKeyboardUserTest()
    {
        // The texts as the user reads them.
        base::LanguagePool_AddText(872, "Suchen");
        base::LanguagePool_AddText(873, "Speichern");
        base::LanguagePool_AddText(878, "Änderungen speichern");
        base::LanguagePool_AddText(879, "Neuen Datensatz speichern");
        base::LanguagePool_AddText(883, "Der Datensatz ist nicht vorhanden. Neu anlegen");
        const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
        runtest::RegisterOkCancelTemplate(
            kUserTemplate, "Stellplatz", 240, 130,
            {
                {kUserNr, ui::ControlKind::Edit, "", 5, 5, 80, 12, tab},
                {kUserName, ui::ControlKind::Edit, "", 5, 20, 100, 12, tab},
                {kAnkunft, ui::ControlKind::Edit, "", 5, 35, 60, 12, tab},
                {kPersonen, ui::ControlKind::Edit, "", 5, 50, 40, 12, tab},
                {kPreis, ui::ControlKind::Edit, "", 5, 65, 60, 12, tab},
                {kStrom, ui::ControlKind::CheckBox, "Strom", 120, 20, 60, 12, tab},
                {kArt, ui::ControlKind::ComboBox, "", 120, 35, 80, 60, tab | ui::CBS_DROPDOWNLIST},
            },
            100, 105);
        platz_ = Open("Platz", {"Nr A 6 HI", "Name A 20", "Ankunft D", "Personen U", "Preis G", "Strom B",
                                "Art Y PROP_Zelt|Wohnwagen|Mobilheim"});
        Make(platz_, {"P7", "Alt"});
        dialogs::Run().applicationCommand = nullptr;
    }
    ~RunKeyboardUserTest() override
    {
        mask_.FreeDefinition();
        ui::UnregisterDialogTemplate(kUserTemplate);
    }

    void Define()
    {
        ASSERT_EQ(mask_.DB_Maske_Init(50000, 50001, platz_, kUserTemplate, 8), 1);
        mask_.DB_MFeldByName("Platz->Nr", kUserNr);
        mask_.DB_MFeldByName("Platz->Name", kUserName);
        mask_.DB_MFeldByName("Platz->Ankunft", kAnkunft);
        mask_.DB_MFeldByName("Platz->Personen", kPersonen);
        mask_.DB_MFeldByName("Platz->Preis", kPreis);
        mask_.DB_MFeldByName("Platz->Strom", kStrom);
        mask_.DB_MFeldByName("Platz->Art", kArt);
        Use(platz_);
        Zero(platz_);
    }
    // Runs the mask with `user` working its dialog; the user ends it.
    int32_t RunMask(std::function<void()> user)
    {
        kvtest::DialogSteps::Start({[user] {
            user();
            // Whatever happened, the run ends here.
            kvtest::CancelOpenModal();
        }});
        return mask_.DB_Maske_Start(4, "Stellplatz", 0);
    }
    // The stored record of key nr, field k's bytes.
    std::string StoredBytes(const std::string& nr, int k) { return StoredFieldBytes(platz_, nr, k); }
    std::string StoredText(const std::string& nr, int k)
    {
        const std::string b = StoredBytes(nr, k);
        return b.substr(0, strnlen(b.c_str(), b.size()));
    }
    uint32_t Stored32(const std::string& nr, int k)
    {
        const std::string b = StoredBytes(nr, k);
        uint32_t v = 0;
        std::memcpy(&v, b.data(), std::min<size_t>(4, b.size()));
        return v;
    }

    uint16_t platz_ = 0;
    CMaske mask_;
};

// The search state: only the key takes input, the focus is on it, and Tab and
// Shift+Tab keep it there; typed text lands in the key.
TEST_F(RunKeyboardUserTest, TheSearchStateKeepsTabAmongTheKeyFields)
{
    Define();
    std::set<int> taking;
    std::vector<int> focus;
    std::string typed;
    RunMask([&] {
        taking = Taking();
        focus.push_back(FocusId());
        PressTab();
        focus.push_back(FocusId());
        PressTab();
        focus.push_back(FocusId());
        PressBackTab();
        focus.push_back(FocusId());
        TypeText("Q1");
        typed = kvtest::ShownControlOfModal(kUserNr)->property("text").toString().toStdString();
    });
    boxes_.Verify();
    EXPECT_EQ(taking, std::set<int>{kUserNr});
    EXPECT_EQ(focus, (std::vector<int>{kUserNr, kUserNr, kUserNr, kUserNr})) << "Tab stays on the only key field";
    EXPECT_EQ(typed, "Q1");
}

// The whole road by keys: a new key, "Neu anlegen ?" answered yes, the data
// typed field by field with Tab, stored with Enter; the search state after the
// store is the one of the start; then the stored record found again by its key.
TEST_F(RunKeyboardUserTest, ANewRecordByKeysIsStoredAndFoundAgain)
{
    Define();
    struct Look {
        std::set<int> taking;
        int focus;
        std::vector<QImage> data;
    };
    Look start{}, newRecord{}, afterStore{}, existing{};
    std::vector<int> tabWalk;
    std::string nameShown, afterStoreTyped;
    RunMask([&] {
        start = {Taking(), FocusId(), DataFieldsLook()};
        TypeText("N1");
        boxes_.ExpectContaining("Neu anlegen", ui::IDYES);
        PressEnter();
        newRecord = {Taking(), FocusId(), {}};
        TypeText("Meier");
        PressTab();
        tabWalk.push_back(FocusId());
        TypeText("240626");
        PressTab();
        tabWalk.push_back(FocusId());
        TypeText("3");
        PressTab();
        tabWalk.push_back(FocusId());
        TypeText("12,50");
        PressTab();
        tabWalk.push_back(FocusId());
        Press(Qt::Key_Space, Qt::NoModifier, " ");
        PressTab();
        tabWalk.push_back(FocusId());
        Press(Qt::Key_F8);  // the next entry of the enumeration
        PressTab();
        tabWalk.push_back(FocusId());
        boxes_.ExpectContaining("Neuen Datensatz speichern", ui::IDYES);
        PressEnter();
        afterStore = {Taking(), FocusId(), DataFieldsLook()};
        // Tab in the search state after the store stays on the key as at the start.
        PressTab();
        afterStore.focus = afterStore.focus == FocusId() ? afterStore.focus : -FocusId();
        TypeText("P7");
        afterStoreTyped = kvtest::ShownControlOfModal(kUserNr)->property("text").toString().toStdString();
        PressEnter();
        existing = {Taking(), FocusId(), {}};
        nameShown = kvtest::ShownControlOfModal(kUserName)->property("text").toString().toStdString();
    });
    boxes_.Verify();
    EXPECT_EQ(start.taking, std::set<int>{kUserNr});
    EXPECT_EQ(start.focus, kUserNr);
    EXPECT_EQ(newRecord.taking, kDataFields) << "the key is locked, the data take input";
    EXPECT_EQ(newRecord.focus, kUserName) << "the first data field, as for an existing record";
    EXPECT_EQ(tabWalk, (std::vector<int>{kAnkunft, kPersonen, kPreis, kStrom, kArt, kUserName}))
        << "Tab walks the data fields in order and from the last back to the first, past the locked key";
    EXPECT_EQ(afterStore.taking, start.taking) << "the search state after a store is the one of the start";
    EXPECT_EQ(afterStore.focus, start.focus);
    ASSERT_EQ(afterStore.data.size(), start.data.size());
    for (size_t i = 0; i < start.data.size(); ++i)
        EXPECT_TRUE(afterStore.data[i] == start.data[i]) << "data field " << i << " looks as at the start";
    EXPECT_EQ(afterStoreTyped, "P7");
    EXPECT_EQ(existing.taking, kDataFields);
    EXPECT_EQ(existing.focus, kUserName);
    EXPECT_EQ(nameShown, "Alt");

    EXPECT_EQ(StoredText("N1", 1), "Meier");
    const std::string date = StoredBytes("N1", 2);
    EXPECT_NE(date, std::string(date.size(), '\0')) << "a date was stored";
    EXPECT_EQ(Stored32("N1", 3), 3u);
    EXPECT_EQ(Stored32("N1", 4), 1250u);
    EXPECT_EQ(StoredBytes("N1", 5), std::string(1, '\1'));
    EXPECT_EQ(StoredBytes("N1", 6), std::string(1, '\1'));
    EXPECT_EQ(StoredText("P7", 1), "Alt") << "the existing record was left as it was";
}

// Answering "Neu anlegen ?" with no leaves the mask in its search state with the
// key taking input and the focus on it.
TEST_F(RunKeyboardUserTest, NoToANewRecordLeavesTheSearchStateAsItWas)
{
    Define();
    std::set<int> taking;
    int focus = 0;
    std::string typed;
    RunMask([&] {
        TypeText("N2");
        boxes_.ExpectContaining("Neu anlegen", ui::IDNO);
        PressEnter();
        taking = Taking();
        focus = FocusId();
        PressTab();
        if (FocusId() != focus)
            focus = -FocusId();
        auto* key = qobject_cast<QLineEdit*>(kvtest::ShownControlOfModal(kUserNr));
        key->selectAll();
        TypeText("P7");
        typed = key->text().toStdString();
    });
    boxes_.Verify();
    EXPECT_EQ(taking, std::set<int>{kUserNr});
    EXPECT_EQ(focus, kUserNr);
    EXPECT_EQ(typed, "P7");
    EXPECT_EQ(StoredBytes("N2", 1), "<none>");
}

// The question for a new record in its real box, answered with Enter (its
// default button is Ja): the box
// closes, and the focus is in the first data field, where the user goes on
// typing.
TEST_F(RunKeyboardUserTest, AfterYesInTheRealBoxTheFocusIsInTheFirstDataField)
{
    Define();
    ui::QtBoxBackend qt;
    ui::MessageBoxBackend* scripted = ui::SetMessageBoxBackend(&qt);
    std::string question;
    int focus = 0;
    std::string typed;
    RunMask([&] {
        TypeText("N3");
        AnswerNextBoxWithKey(Qt::Key_Return, &question);
        PressEnter();
        // The window system gives the mask its activation back once the box is gone.
        QWidget* mask = kvtest::Modal();
        for (int n = 0; n < 100 && mask && QApplication::activeWindow() != mask; ++n) {
            mask->activateWindow();
            QApplication::processEvents();
        }
        focus = FocusId();
        TypeText("Huber");
        typed = kvtest::ShownControlOfModal(kUserName)->property("text").toString().toStdString();
        // Leaving, the new record is not stored.
        ui::SetMessageBoxBackend(scripted);
        boxes_.ExpectContaining("Neuen Datensatz speichern", ui::IDNO);
    });
    ui::SetMessageBoxBackend(scripted);
    boxes_.Verify();
    EXPECT_EQ(StoredBytes("N3", 1), "<none>");
    EXPECT_NE(question.find("Neu anlegen"), std::string::npos) << question;
    EXPECT_EQ(focus, kUserName);
    EXPECT_EQ(typed, "Huber");
}

}  // namespace
