// Single-line, multi-line and rich edits.
#include "ui/controls/edits.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QValidator>

#include <algorithm>
#include <functional>
#include <optional>

#include "platform/text/cp1252.h"
#include "ui/app/beep.h"
#include "ui/app/text.h"
#include "ui/boxes/message_box.h"
#include "ui/dialog/dialog.h"
#include "ui/dialog/dialog_internal.h"
#include "ui/richtext/plain_text.h"
#include "ui/richtext/qt_document.h"
#include "ui/richtext/rtf_reader.h"
#include "ui/richtext/rtf_writer.h"

namespace ui {

namespace {

// CR LF -> LF, for the toolkit's multi-line text.
QString FromCrLf(std::string_view text)
{
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            plain.push_back(text[i]);
    return ToQString(plain);
}

// LF -> CR LF.
std::string ToCrLf(const QString& text)
{
    const std::string lf = FromQString(text);
    std::string crlf;
    crlf.reserve(lf.size());
    for (char ch : lf) {
        if (ch == '\n')
            crlf.push_back('\r');
        crlf.push_back(ch);
    }
    return crlf;
}

// Keeps a plain-text edit within a number of characters: what goes beyond is
// taken back off the end of the insertion.
template <class TextEdit>
void KeepWithin(TextEdit* edit, int limit)
{
    if (limit <= 0)
        return;
    const int excess = edit->document()->characterCount() - 1 - limit;
    if (excess <= 0)
        return;
    Beep();
    QTextCursor cursor = edit->textCursor();
    const int end = cursor.position();
    cursor.setPosition(std::max(0, end - excess));
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

// Whether a character typed or pasted has a form in code page 1252; the marks
// of the toolkit's document (paragraph and line ends, frames, objects) count
// as having one.
bool EditCharHasCp1252Form(QChar ch)
{
    const char16_t u = ch.unicode();
    if (u == 0x2028 || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1 || u == 0xFFFC)
        return true;
    return platform::UnicodeToCp1252(u) >= 0;
}

bool AllHaveCp1252Form(const QString& text) { return std::all_of(text.begin(), text.end(), EditCharHasCp1252Form); }

// A one-line edit takes of an insertion what stands before its first line end
// (CR, LF or the line and paragraph separators), as the system's single-line
// edit takes a paste: the field shows, and stores, one line.
void EndAtFirstLineEnd(QString& inserted)
{
    for (qsizetype i = 0; i < inserted.size(); ++i) {
        const char16_t u = inserted[i].unicode();
        if (u == '\r' || u == '\n' || u == 0x2028 || u == 0x2029) {
            inserted.truncate(i);
            return;
        }
    }
}

// Why a single-line edit refused a change.
enum class EditRefusal : uint8_t {
    None,
    Plain,         // a beep only
    BeyondRange,   // a number beyond the range: the range message
    NoCp1252Form,  // a character the code page lacks: the character message
};

// What a single-line edit takes of a change the user makes (typed, pasted or
// dropped): of an insertion the part before its first line end; no character
// without a code page 1252 form, digits only with ES_NUMBER, no number above
// its range, nothing the owner's check refuses; such a change is refused whole
// and the edit reports it as rejected input. Of an
// insertion beyond the limit it takes what fits and beeps (a typed character
// beyond it is refused). A number edit, and an edit told to trim, take an
// insertion without the blanks around it.
class EditValidator : public QValidator {
public:
    EditValidator(QObject* parent, bool digitsOnly, const QString& text)
        : QValidator(parent), accepted(text), digitsOnly_(digitsOnly)
    {
    }

    int limit = 0;                                  // characters, 0: no limit
    std::optional<uint64_t> maxValue;               // with digits only
    bool trim = false;                              // insertions are taken without blanks around them
    std::function<bool(const std::string&)> check;  // the owner's check of the whole text
    bool programSetting = false;                    // the program sets the text: nothing is refused
    mutable EditRefusal lastRefusal = EditRefusal::None;
    mutable QString accepted;  // the text the edit holds

    State validate(QString& input, int& pos) const override
    {
        if (programSetting || input == accepted) {
            accepted = input;
            return Acceptable;
        }
        lastRefusal = EditRefusal::None;
        // The change: what stands between the common start and the common end.
        const qsizetype shorter = std::min(input.size(), accepted.size());
        qsizetype head = 0;
        while (head < shorter && input[head] == accepted[head])
            ++head;
        qsizetype tail = 0;
        while (tail < shorter - head && input[input.size() - 1 - tail] == accepted[accepted.size() - 1 - tail])
            ++tail;
        const bool removes = accepted.size() - head - tail > 0;
        QString inserted = input.mid(head, input.size() - head - tail);
        const bool inserts = !inserted.isEmpty();
        EndAtFirstLineEnd(inserted);
        for (QChar ch : inserted)
            if (!EditCharHasCp1252Form(ch))
                return Refuse(EditRefusal::NoCp1252Form);
        if (digitsOnly_ || trim)
            inserted = inserted.trimmed();
        if (digitsOnly_ && !AllDigits(inserted))
            return Refuse(EditRefusal::Plain);
        bool cut = false;
        if (limit > 0 && !inserted.isEmpty() && head + tail + inserted.size() > limit) {
            // Nothing fits: the change is refused whole (typing over a selection
            // does not leave the selection deleted).
            if (head + tail >= limit)
                return Refuse(EditRefusal::Plain);
            inserted.truncate(limit - head - tail);
            cut = true;
        }
        // An insertion of which nothing is taken (blanks only where blanks go)
        // is refused whole, the selection it would replace included.
        if (inserted.isEmpty() && (inserts || !removes))
            return Refuse(EditRefusal::Plain);
        QString result = input.left(head) + inserted + input.right(tail);
        if (Beyond(result))
            return Refuse(EditRefusal::BeyondRange);
        if (check && !check(FromQString(result)))
            return Refuse(EditRefusal::Plain);
        if (cut)
            Beep();
        input = result;
        pos = static_cast<int>(head + inserted.size());
        accepted = input;
        return Acceptable;
    }

private:
    State Refuse(EditRefusal why) const
    {
        lastRefusal = why;
        return Invalid;
    }
    static bool AllDigits(const QString& s)
    {
        for (QChar ch : s)
            if (ch < QChar('0') || ch > QChar('9'))
                return false;
        return true;
    }
    bool Beyond(const QString& s) const
    {
        if (!maxValue || s.isEmpty() || !AllDigits(s))
            return false;
        uint64_t v = 0;
        for (QChar ch : s) {
            v = v * 10 + static_cast<uint64_t>(ch.unicode() - '0');
            if (v > *maxValue)
                return true;
        }
        return false;
    }

    bool digitsOnly_;
};

EditValidator* ValidatorOf(QWidget* widget)
{
    return static_cast<EditValidator*>(const_cast<QValidator*>(static_cast<QLineEdit*>(widget)->validator()));
}

// Takes the characters without a code page 1252 form out of the part
// `from` .. `to` of a multi-line or rich edit (what the user just inserted;
// what the program put there stays); true when there was one. Taking one out
// changes the text again: the handler that runs for that change finds nothing
// to do.
bool g_editDroppingChars = false;

bool DropCharsWithoutCp1252Form(QTextDocument* document, int from, int to)
{
    if (g_editDroppingChars || from < 0)
        return false;
    g_editDroppingChars = true;
    bool dropped = false;
    to = std::min(to, document->characterCount() - 1);
    for (int at = to - 1; at >= from; --at) {
        if (EditCharHasCp1252Form(document->characterAt(at)))
            continue;
        QTextCursor cursor(document);
        cursor.setPosition(at);
        cursor.setPosition(at + 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        dropped = true;
    }
    g_editDroppingChars = false;
    return dropped;
}

// A multi-line or rich edit's widget that refuses, before the text changes, a
// paste, drop or key that would insert a character without a code page 1252
// form: nothing of it is taken, a selection it would replace stays, and
// `refused` says so.
template <class TextWidget>
class Cp1252TextWidget : public TextWidget {
public:
    using TextWidget::TextWidget;
    std::function<void()> refused;

protected:
    void insertFromMimeData(const QMimeData* source) override
    {
        if (source != nullptr && !AllHaveCp1252Form(source->text())) {
            Refuse();
            return;
        }
        TextWidget::insertFromMimeData(source);
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!this->isReadOnly() && !AllHaveCp1252Form(event->text())) {
            event->accept();
            Refuse();
            return;
        }
        TextWidget::keyPressEvent(event);
    }
    // A text an input method commits is refused as a key is: the composition
    // ends and nothing of it is inserted.
    void inputMethodEvent(QInputMethodEvent* event) override
    {
        if (!this->isReadOnly() && !AllHaveCp1252Form(event->commitString())) {
            QInputMethodEvent ended;
            TextWidget::inputMethodEvent(&ended);
            event->accept();
            Refuse();
            return;
        }
        TextWidget::inputMethodEvent(event);
    }

private:
    void Refuse()
    {
        if (refused)
            refused();
    }
};

using PlainTextWidget = Cp1252TextWidget<QPlainTextEdit>;
using RichTextWidget = Cp1252TextWidget<QTextEdit>;

// Selects characters start..end of a multi-line or rich edit (end < 0: to the
// end; start < 0: no selection), both clamped to the text.
template <class TextWidget>
void SelectCharacters(TextWidget* edit, int start, int end)
{
    QTextCursor cursor = edit->textCursor();
    const int length = edit->document()->characterCount() - 1;
    if (start < 0) {
        cursor.clearSelection();
    } else {
        cursor.setPosition(std::min(start, length));
        cursor.setPosition(end < 0 ? length : std::min(end, length), QTextCursor::KeepAnchor);
    }
    edit->setTextCursor(cursor);
}

}  // namespace

QWidget* MakeEditWidget(const ControlTemplate& t, QWidget* parent)
{
    if (t.style & ES_MULTILINE) {
        auto* edit = new PlainTextWidget(parent);
        edit->setPlainText(FromCrLf(t.text));
        edit->setReadOnly((t.style & ES_READONLY) != 0);
        edit->setTabChangesFocus(true);
        return edit;
    }
    auto* edit = new QLineEdit(ToQString(t.text), parent);
    edit->setReadOnly((t.style & ES_READONLY) != 0);
    if (t.style & ES_PASSWORD)
        edit->setEchoMode(QLineEdit::Password);
    edit->setValidator(new EditValidator(edit, (t.style & ES_NUMBER) != 0, edit->text()));
    if ((t.style & 3) == ES_CENTER)
        edit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    else if ((t.style & 3) == ES_RIGHT)
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return edit;
}

QWidget* MakeRichEditWidget(const ControlTemplate& t, QWidget* parent)
{
    auto* edit = new RichTextWidget(parent);
    edit->setAcceptRichText(false);
    edit->setPlainText(FromCrLf(t.text));
    edit->setReadOnly((t.style & ES_READONLY) != 0);
    edit->setTabChangesFocus(true);
    return edit;
}

// ---------------------------------------------------------------- Edit

std::string Edit::Text() const
{
    if (IsMultiLine())
        return ToCrLf(static_cast<QPlainTextEdit*>(Widget())->toPlainText());
    return FromQString(static_cast<QLineEdit*>(Widget())->text());
}

bool Edit::SetText(std::string_view text)
{
    if (IsMultiLine())
        static_cast<QPlainTextEdit*>(Widget())->setPlainText(FromCrLf(text));
    else {
        auto* edit = static_cast<QLineEdit*>(Widget());
        EditValidator* validator = ValidatorOf(edit);
        validator->programSetting = true;
        edit->setText(ToQString(text));
        validator->programSetting = false;
    }
    return true;
}

void Edit::SetNumberRange(uint64_t maxValue, std::string message)
{
    if (IsMultiLine())
        return;
    rangeMessage_ = std::move(message);
    ValidatorOf(Widget())->maxValue = maxValue;
}

void Edit::SetTrimInput(bool trim)
{
    if (!IsMultiLine())
        ValidatorOf(Widget())->trim = trim;
}

void Edit::SetInputCheck(std::function<bool(const std::string& text)> check)
{
    if (!IsMultiLine())
        ValidatorOf(Widget())->check = std::move(check);
}

void EditBase::AdjustPalette(QPalette& palette) const
{
    if (!IsReadOnly() || Colors().background != kNoColor)
        return;
    const QWidget* face = Widget()->parentWidget();
    palette.setColor(QPalette::Base, (face ? face->palette() : palette).color(QPalette::Window));
}

int EditBase::FocusNotification(bool gained) const { return gained ? EN_SETFOCUS : EN_KILLFOCUS; }

bool Edit::WantsReturn() const { return IsMultiLine() && (Style() & ES_WANTRETURN); }

void Edit::SetLimitText(int characters)
{
    limit_ = std::max(0, characters);
    if (!IsMultiLine())
        ValidatorOf(Widget())->limit = limit_;
}

void Edit::SetReadOnly(bool readOnly)
{
    if (readOnly == IsReadOnly())
        return;
    if (IsMultiLine())
        static_cast<QPlainTextEdit*>(Widget())->setReadOnly(readOnly);
    else
        static_cast<QLineEdit*>(Widget())->setReadOnly(readOnly);
    LookChanged();
}

bool Edit::IsReadOnly() const
{
    if (IsMultiLine())
        return static_cast<QPlainTextEdit*>(Widget())->isReadOnly();
    return static_cast<QLineEdit*>(Widget())->isReadOnly();
}

void Edit::SetSel(int start, int end)
{
    if (IsMultiLine()) {
        SelectCharacters(static_cast<QPlainTextEdit*>(Widget()), start, end);
        return;
    }
    auto* edit = static_cast<QLineEdit*>(Widget());
    const int length = static_cast<int>(edit->text().size());
    if (start < 0) {
        edit->deselect();
        return;
    }
    start = std::min(start, length);
    end = end < 0 ? length : std::min(end, length);
    edit->setSelection(start, end - start);
}

std::pair<int, int> Edit::Sel() const
{
    if (IsMultiLine()) {
        const QTextCursor cursor = static_cast<QPlainTextEdit*>(Widget())->textCursor();
        return {cursor.selectionStart(), cursor.selectionEnd()};
    }
    auto* edit = static_cast<QLineEdit*>(Widget());
    if (!edit->hasSelectedText())
        return {edit->cursorPosition(), edit->cursorPosition()};
    return {edit->selectionStart(), edit->selectionEnd()};
}

void Edit::ReplaceSel(std::string_view text)
{
    if (IsMultiLine())
        static_cast<QPlainTextEdit*>(Widget())->insertPlainText(FromCrLf(text));
    else
        static_cast<QLineEdit*>(Widget())->insert(ToQString(text));
}

void Edit::Wire()
{
    if (IsMultiLine()) {
        auto* edit = static_cast<QPlainTextEdit*>(Widget());
        static_cast<PlainTextWidget*>(edit)->refused = Guarded([this] { RefuseCharsWithoutCp1252Form(); });
        NoteInsertions(edit->document());
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, Guarded([this, edit] {
                             bool dropped = false;
                             {
                                 Quiet quiet;
                                 const std::pair<int, int> inserted = TakeInsertion();
                                 dropped =
                                     DropCharsWithoutCp1252Form(edit->document(), inserted.first, inserted.second);
                                 KeepWithin(edit, limit_);
                             }
                             if (dropped)
                                 RefuseCharsWithoutCp1252Form();
                             Notify(EN_CHANGE);
                         }));
    } else {
        auto* edit = static_cast<QLineEdit*>(Widget());
        QObject::connect(edit, &QLineEdit::textChanged, Widget(), Guarded([this] { Notify(EN_CHANGE); }));
        // A refused change beeps; a number beyond the range and a character the
        // code page lacks say so (once the key is done with, never from inside
        // the edit's own handling).
        QObject::connect(edit, &QLineEdit::inputRejected, edit, Guarded([this, edit] {
                             const EditValidator* validator = ValidatorOf(edit);
                             if (validator->programSetting)
                                 return;
                             if (validator->lastRefusal == EditRefusal::NoCp1252Form) {
                                 RefuseCharsWithoutCp1252Form();
                                 return;
                             }
                             Beep();
                             if (validator->lastRefusal == EditRefusal::BeyondRange && !rangeMessage_.empty())
                                 SayLater(rangeMessage_);
                         }));
    }
    if (IsReadOnly())
        ApplyPalette();
}

void EditBase::NoteInsertions(QTextDocument* document)
{
    QObject::connect(document, &QTextDocument::contentsChange, Widget(), [this](int at, int, int added) {
        if (added <= 0 || g_editDroppingChars)
            return;
        insertedFrom_ = insertedFrom_ < 0 ? at : std::min(insertedFrom_, at);
        insertedTo_ = std::max(insertedTo_, at + added);
    });
}

std::pair<int, int> EditBase::TakeInsertion()
{
    const std::pair<int, int> inserted{insertedFrom_, insertedTo_};
    insertedFrom_ = insertedTo_ = -1;
    return inserted;
}

void EditBase::RefuseCharsWithoutCp1252Form()
{
    Beep();
    SayLater(kNoCp1252FormMessage);
}

void EditBase::SayLater(const std::string& message)
{
    if (messagePending_)
        return;
    messagePending_ = true;
    QTimer::singleShot(0, Widget(), Guarded([this, message] {
                           messagePending_ = false;
                           ShowControlMessage(message, MB_OK | MB_ICONEXCLAMATION);
                           if (Owner().IsWindow())
                               SetFocus();
                       }));
}

void KeepOneLineRule(QLineEdit* edit, std::function<void(bool noCp1252Form)> refused)
{
    edit->setValidator(new EditValidator(edit, false, edit->text()));
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit, refused = std::move(refused)] {
        const EditValidator* validator = ValidatorOf(edit);
        if (!validator->programSetting && refused)
            refused(validator->lastRefusal == EditRefusal::NoCp1252Form);
    });
}

// ---------------------------------------------------------------- RichEdit

namespace {

QTextEdit* AsRich(QWidget* w) { return static_cast<QTextEdit*>(w); }

Qt::Alignment ToQtAlign(richtext::Align align)
{
    switch (align) {
        case richtext::Align::kCenter:
            return Qt::AlignHCenter;
        case richtext::Align::kRight:
            return Qt::AlignRight;
        case richtext::Align::kJustify:
            return Qt::AlignJustify;
        case richtext::Align::kLeft:
            break;
    }
    return Qt::AlignLeft;
}

richtext::Align FromQtAlign(Qt::Alignment align)
{
    if (align & Qt::AlignHCenter)
        return richtext::Align::kCenter;
    if (align & Qt::AlignRight)
        return richtext::Align::kRight;
    if (align & Qt::AlignJustify)
        return richtext::Align::kJustify;
    return richtext::Align::kLeft;
}

}  // namespace

std::string RichEdit::Text() const { return ToCrLf(AsRich(Widget())->toPlainText()); }

bool RichEdit::SetText(std::string_view text)
{
    AsRich(Widget())->setPlainText(FromCrLf(text));
    return true;
}

void RichEdit::SetReadOnly(bool readOnly)
{
    if (readOnly == IsReadOnly())
        return;
    AsRich(Widget())->setReadOnly(readOnly);
    LookChanged();
}
bool RichEdit::IsReadOnly() const { return AsRich(Widget())->isReadOnly(); }
void RichEdit::SetLimitText(int characters) { limit_ = std::max(0, characters); }

std::string RichEdit::StreamOutRtf() const
{
    return richtext::WriteRtf(richtext::FromTextDocument(*AsRich(Widget())->document()));
}

std::string RichEdit::StreamOutText() const
{
    return richtext::ToPlainText(richtext::FromTextDocument(*AsRich(Widget())->document()));
}

bool RichEdit::StreamInRtf(std::string_view bytes)
{
    const richtext::ReadResult read = richtext::ReadRtf(bytes);
    {
        Quiet quiet;
        streaming_ = true;
        richtext::ToTextDocument(read.document, *AsRich(Widget())->document());
        streaming_ = false;
        AsRich(Widget())->moveCursor(QTextCursor::Start);
    }
    Notify(EN_CHANGE);
    return !read.damaged;
}

void RichEdit::SetSel(int start, int end) { SelectCharacters(AsRich(Widget()), start, end); }

std::pair<int, int> RichEdit::Sel() const
{
    const QTextCursor cursor = AsRich(Widget())->textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd()};
}

richtext::CharFormat RichEdit::SelectionCharFormat() const
{
    QTextEdit* edit = AsRich(Widget());
    QTextCursor cursor = edit->textCursor();
    if (cursor.hasSelection()) {
        // The format of the first selected character is the one after its start.
        cursor.setPosition(cursor.selectionStart());
        cursor.movePosition(QTextCursor::NextCharacter);
        return richtext::CharFormatFromQt(cursor.charFormat(), edit->document()->defaultFont());
    }
    return richtext::CharFormatFromQt(edit->currentCharFormat(), edit->document()->defaultFont());
}

void RichEdit::SetSelectionCharFormat(const richtext::CharFormat& format)
{
    QTextEdit* edit = AsRich(Widget());
    QTextCursor cursor = edit->textCursor();
    QTextCharFormat f = richtext::CharFormatToQt(format);
    if (format.color == richtext::kAutoColor)
        f.clearForeground();
    if (cursor.hasSelection()) {
        cursor.setCharFormat(f);
        edit->setTextCursor(cursor);
    } else {
        edit->setCurrentCharFormat(f);
    }
}

richtext::Align RichEdit::ParagraphAlign() const
{
    QTextCursor cursor = AsRich(Widget())->textCursor();
    cursor.setPosition(cursor.selectionStart());
    return FromQtAlign(cursor.blockFormat().alignment());
}

void RichEdit::SetParagraphAlign(richtext::Align align)
{
    QTextEdit* edit = AsRich(Widget());
    QTextCursor cursor = edit->textCursor();
    QTextBlockFormat f;
    f.setAlignment(ToQtAlign(align));
    cursor.mergeBlockFormat(f);  // every block the selection touches
    edit->setTextCursor(cursor);
}

void RichEdit::Wire()
{
    QTextEdit* edit = AsRich(Widget());
    static_cast<RichTextWidget*>(edit)->refused = Guarded([this] { RefuseCharsWithoutCp1252Form(); });
    NoteInsertions(edit->document());
    QObject::connect(edit, &QTextEdit::textChanged, edit, Guarded([this, edit] {
                         const std::pair<int, int> inserted = TakeInsertion();
                         if (streaming_)
                             return;
                         bool dropped = false;
                         {
                             Quiet quiet;
                             dropped = DropCharsWithoutCp1252Form(edit->document(), inserted.first, inserted.second);
                             KeepWithin(edit, limit_);
                         }
                         if (dropped)
                             RefuseCharsWithoutCp1252Form();
                         Notify(EN_CHANGE);
                     }));
    // The caret after a cell end would give what is typed there the cell end's
    // mark (a typed tab would end a cell): the typing format goes without it.
    QObject::connect(edit, &QTextEdit::currentCharFormatChanged, edit, [edit](const QTextCharFormat& format) {
        QTextCharFormat typed = format;
        if (!edit->textCursor().hasSelection() && richtext::DropCellEndMark(typed))
            edit->setCurrentCharFormat(typed);
    });
    if (IsReadOnly())
        ApplyPalette();
}

}  // namespace ui
