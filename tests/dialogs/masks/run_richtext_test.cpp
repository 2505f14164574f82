// The rich-text field of a running mask over a real table: what the user types
// into the rich edit and formats with the commands 40909..40912 is stored as
// RTF in the record, reads back with its text and formats, and shows again when
// the record is opened anew.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>

#include <cstring>
#include <string>
#include <vector>

#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/maskdialog_support.h"
#include "dialogs/masks/run_maskuser.h"
#include "support/font_dialog_driver.h"
#include "support/widget_access.h"
#include "ui/controls/edits.h"
#include "ui/dialog/dialog_template.h"
#include "ui/richtext/rtf_reader.h"

namespace {

using namespace dialogs;
using kvtest::FontDialogUser;
using ui::richtext::Align;

constexpr int kRichTemplate = 39301;
constexpr int kNr = 1000;
constexpr int kRichControl = kRichTextControl;

void RegisterRichTemplate()
{
    const uint32_t tab = ui::WS_VISIBLE | ui::WS_TABSTOP;
    runtest::RegisterOkCancelTemplate(
        kRichTemplate, "Notiz", 260, 140,
        {
            {kNr, ui::ControlKind::Edit, "", 5, 5, 80, 12, tab},
            {kRichControl, ui::ControlKind::RichEdit, "", 5, 20, 200, 80, tab | ui::ES_MULTILINE | ui::ES_WANTRETURN},
            {40909, ui::ControlKind::PushButton, "Schrift", 210, 5, 40, 14, tab},
            {40910, ui::ControlKind::PushButton, "Links", 210, 20, 40, 14, tab},
            {40911, ui::ControlKind::PushButton, "Mitte", 210, 35, 40, 14, tab},
            {40912, ui::ControlKind::PushButton, "Block", 210, 50, 40, 14, tab},
        },
        150, 110, ui::WS_VISIBLE);
}

// A mask whose permission for the format commands the tests set.
class NoteMask : public CMaske {
public:
    int CanFormatText() override
    {
        ++asked;
        return allow;
    }
    int allow = 1;
    int asked = 0;
};

class RunRichTextTest : public runtest::MaskUserFixtureOf<NoteMask> {
protected:
    RunRichTextTest() : MaskUserFixtureOf({802, 874, 875, 876, 877, 878, 879, 880, 881, 882, 883, 1060}, "")
    {
        RegisterRichTemplate();
        notiz_ = Open("Notiz", {"Nr A 6 HI", "Text A 1200", "Kurz A 30"});
        Use(notiz_);
        Make(notiz_, {"N1", "", ""});
        EXPECT_EQ(Stored("N1").size(), 3u);
    }
    ~RunRichTextTest() override
    {
        Close();
        ui::UnregisterDialogTemplate(kRichTemplate);
    }

    // Opens the mask in the search state with the rich edit bound to `field`.
    void OpenMask(const char* field = "Notiz->Text RTF")
    {
        ASSERT_EQ(mask_.DB_Maske_Init(50000, 50001, notiz_, kRichTemplate, 6), 1);
        mask_.DB_MFeldByName("Notiz->Nr", kNr);
        mask_.DB_MFeldByName(field, kRichControl);
        OpenInSearchState(notiz_);
    }
    intptr_t Send(int id)
    {
        const intptr_t r = dialog_->SendCommand(id);
        QApplication::processEvents();
        return r;
    }
    void Prepare(const std::string& nr) { MaskUserFixtureOf::Prepare(kNr, nr); }
    ui::RichEdit& Rich() { return *dialog_->Item<ui::RichEdit>(kRichControl); }
    // The user clicks into the rich edit and types; Return starts a paragraph.
    void TypeIntoRich(const std::string& text)
    {
        Rich().SetFocus();
        QWidget* target = ui::WidgetForTests(Rich());
        for (char ch : text) {
            if (ch == '\n') {
                dialog_test::Press(target, Qt::Key_Return, Qt::NoModifier, "\r");
            } else {
                const QString s = QString::fromLatin1(&ch, 1);
                dialog_test::Press(target, s.toUpper().at(0).unicode(), Qt::NoModifier, s);
            }
        }
        QApplication::processEvents();
    }
    // The text field of the record in the buffer, up to its first zero.
    std::string Buffered(int k = 1) { return Text(notiz_, k); }
    // The record of key nr as stored.
    std::vector<std::string> Stored(const std::string& nr)
    {
        std::vector<uint8_t> keep(Rec(notiz_), Rec(notiz_) + T(notiz_).file.recordSize1);
        Use(notiz_);
        Zero(notiz_);
        Put(notiz_, 0, nr);
        std::vector<std::string> out;
        if (DB_Read(0, 3, 1, 1) == 1)
            for (int k = 0; k < 3; ++k)
                out.push_back(Text(notiz_, k));
        std::memcpy(Rec(notiz_), keep.data(), keep.size());
        return out;
    }
    static std::vector<std::u16string> Paragraphs(const ui::richtext::Document& doc)
    {
        std::vector<std::u16string> out;
        for (const auto& p : doc.paragraphs)
            out.push_back(p.Text());
        return out;
    }

    uint16_t notiz_ = 0;
};

TEST_F(RunRichTextTest, CentredParagraphIsStoredAsRtfAndShownWhenReopened)
{
    OpenMask();
    Prepare("N1");
    TypeIntoRich("Erste Zeile\nMitte hier\nLetzte");
    // The caret stands in the last paragraph; the user selects into the second.
    const std::u16string first = u"Erste Zeile";
    Rich().SetSel(int(first.size()) + 3, int(first.size()) + 5);
    Click(40911);
    EXPECT_EQ(mask_.asked, 1);

    // The command saved the dialog's data into the record.
    const ui::richtext::ReadResult buffered = ui::richtext::ReadRtf(Buffered());
    ASSERT_TRUE(buffered.rtf) << Buffered();
    EXPECT_FALSE(buffered.damaged);
    ASSERT_EQ(Paragraphs(buffered.document), (std::vector<std::u16string>{u"Erste Zeile", u"Mitte hier", u"Letzte"}));
    EXPECT_EQ(buffered.document.paragraphs[0].format.align, Align::kLeft);
    EXPECT_EQ(buffered.document.paragraphs[1].format.align, Align::kCenter);
    EXPECT_EQ(buffered.document.paragraphs[2].format.align, Align::kLeft);

    // OK stores the record; its field reads back the same.
    boxes_.Expect("T878 ?", ui::IDYES);
    Send(ui::IDOK);
    boxes_.Verify();
    const std::vector<std::string> stored = Stored("N1");
    ASSERT_EQ(stored.size(), 3u);
    const ui::richtext::ReadResult read = ui::richtext::ReadRtf(stored[1]);
    EXPECT_TRUE(read.rtf);
    EXPECT_EQ(read.document, buffered.document);

    // Opening the record again shows the text with the centred paragraph.
    dialog_->DestroyWindow();
    mask_.FreeDefinition();
    OpenMask();
    Prepare("N1");
    EXPECT_EQ(Rich().StreamOutText(), "Erste Zeile\r\nMitte hier\r\nLetzte");
    Rich().SetSel(12, 12);
    EXPECT_EQ(Rich().ParagraphAlign(), Align::kCenter);
    Rich().SetSel(0, 0);
    EXPECT_EQ(Rich().ParagraphAlign(), Align::kLeft);
}

// Return in the rich-text field starts a new paragraph; it neither ends the
// record as OK does in the other fields nor moves on with Enter-as-Tab.
TEST_F(RunRichTextTest, ReturnInTheRichTextFieldStartsAParagraph)
{
    for (const uint8_t enterAsTab : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(enterAsTab);
        Masks().enterAsTab = enterAsTab;
        OpenMask();
        Prepare("N1");
        TypeIntoRich("Oben\nUnten");
        EXPECT_TRUE(Rich().HasFocus());
        EXPECT_EQ(Rich().StreamOutText(), "Oben\r\nUnten");
        // No OK ran: the record is still being edited and nothing was asked.
        EXPECT_EQ(mask_.searchState, 0);
        EXPECT_EQ(Stored("N1"), (std::vector<std::string>{"N1", "", ""}));
        dialog_->DestroyWindow();
        mask_.FreeDefinition();
        dialog_ = nullptr;
    }
}

TEST_F(RunRichTextTest, EachAlignmentCommandSetsTheSelectedParagraphs)
{
    struct Case {
        int command;
        Align before;
        Align expected;
    } cases[] = {
        {40911, Align::kLeft, Align::kCenter},
        {40912, Align::kCenter, Align::kJustify},
        {40910, Align::kJustify, Align::kLeft},
    };
    OpenMask();
    Prepare("N1");
    TypeIntoRich("Eins\nZwei\nDrei");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Rich().SetSel(2, 7);  // from the first paragraph into the second
        ASSERT_EQ(Rich().ParagraphAlign(), c.before);
        Click(c.command);
        const ui::richtext::ReadResult read = ui::richtext::ReadRtf(Buffered());
        ASSERT_EQ(read.document.paragraphs.size(), 3u);
        EXPECT_EQ(read.document.paragraphs[0].format.align, c.expected);
        EXPECT_EQ(read.document.paragraphs[1].format.align, c.expected);
        EXPECT_EQ(read.document.paragraphs[2].format.align, Align::kLeft) << "not selected";
    }
}

TEST_F(RunRichTextTest, TheMasksPermissionDecides)
{
    OpenMask();
    Prepare("N1");
    TypeIntoRich("Text");
    Rich().SetSel(0, 2);
    // 0: nothing happens, nothing is saved.
    mask_.allow = 0;
    Click(40911);
    EXPECT_EQ(Buffered(), "");
    EXPECT_EQ(Rich().ParagraphAlign(), Align::kLeft);
    mask_.allow = 1;
    Click(40911);
    // 2: the dialog is loaded from the record first: the typed text that was
    // not saved gives way to the record's, then the command applies.
    Rich().SetSel(4, 4);
    TypeIntoRich("X");
    mask_.allow = 2;
    Rich().SetSel(0, 0);
    Click(40912);
    EXPECT_EQ(Rich().StreamOutText(), "Text");
    const ui::richtext::ReadResult read = ui::richtext::ReadRtf(Buffered());
    ASSERT_TRUE(read.rtf) << Buffered();
    EXPECT_EQ(read.document.paragraphs[0].Text(), u"Text");
    EXPECT_EQ(read.document.paragraphs[0].format.align, Align::kJustify);
    EXPECT_EQ(mask_.asked, 3);
}

TEST_F(RunRichTextTest, InTheSearchStateTheCommandsShowMessage802)
{
    OpenMask();
    for (int id : {40909, 40910, 40911, 40912}) {
        SCOPED_TRACE(id);
        boxes_.ExpectContaining("T802", ui::IDOK);
        EXPECT_EQ(Send(id), 1);
        boxes_.Verify();
    }
    EXPECT_EQ(mask_.asked, 0);
}

TEST_F(RunRichTextTest, TheFontDialogFormatsTheSelectionAndCancelKeepsIt)
{
    OpenMask();
    Prepare("N1");
    TypeIntoRich("normal fett");
    Rich().SetSel(7, 11);
    auto seen = FontDialogUser::WhenOpen([](QFontDialog& d) {
        FontDialogUser::TypeSize(d, "18");
        FontDialogUser::Click(FontDialogUser::Box(d, "Underline"));
        FontDialogUser::PressOk(d);
    });
    Click(40909);
    ASSERT_TRUE(seen->opened);
    EXPECT_EQ(seen->size, "12") << "seeded with the selection's format";
    ui::richtext::ReadResult read = ui::richtext::ReadRtf(Buffered());
    ASSERT_TRUE(read.rtf) << Buffered();
    ASSERT_EQ(read.document.paragraphs.size(), 1u);
    const auto& runs = read.document.paragraphs[0].runs;
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, u"normal ");
    EXPECT_FALSE(runs[0].format.underline);
    EXPECT_EQ(runs[1].text, u"fett");
    EXPECT_TRUE(runs[1].format.underline);
    EXPECT_EQ(runs[1].format.halfPoints, 36);

    // Cancel changes nothing; the data are saved all the same.
    Rich().SetSel(11, 11);
    TypeIntoRich("!");
    Rich().SetSel(0, 3);
    seen = FontDialogUser::WhenOpen([](QFontDialog& d) {
        FontDialogUser::TypeSize(d, "30");
        FontDialogUser::PressEscape(d);
    });
    Click(40909);
    ASSERT_TRUE(seen->opened);
    read = ui::richtext::ReadRtf(Buffered());
    ASSERT_EQ(read.document.paragraphs.size(), 1u);
    EXPECT_EQ(read.document.paragraphs[0].Text(), u"normal fett!") << "saved after the cancelled dialog";
    for (const auto& run : read.document.paragraphs[0].runs)
        EXPECT_NE(run.format.halfPoints, 60);
}

TEST_F(RunRichTextTest, RtfThatDoesNotFitTheFieldIsRefusedAndTheFieldKept)
{
    OpenMask("Notiz->Kurz RTF");
    Prepare("N1");
    TypeIntoRich("Mehr als dreissig Zeichen RTF");
    boxes_.ExpectContaining("T1060", ui::IDOK);
    Click(40911);
    boxes_.Verify();
    EXPECT_EQ(Buffered(2), "") << "nothing cut into the field";
    EXPECT_EQ(Rich().StreamOutText(), "Mehr als dreissig Zeichen RTF") << "the user keeps the text to shorten";
}

}  // namespace
