// Single-line, multi-line and rich edits.
#include "ui/controls/edits.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>

#include "ui/dialog.h"
#include "ui/dialog/dialog_internal.h"
#include "ui/richtext/plain_text.h"
#include "ui/richtext/qt_document.h"
#include "ui/richtext/rtf_reader.h"
#include "ui/richtext/rtf_writer.h"
#include "ui/text.h"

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
    QTextCursor cursor = edit->textCursor();
    const int end = cursor.position();
    cursor.setPosition(std::max(0, end - excess));
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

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
        auto* edit = new QPlainTextEdit(parent);
        edit->setPlainText(FromCrLf(t.text));
        edit->setReadOnly((t.style & ES_READONLY) != 0);
        edit->setTabChangesFocus(true);
        return edit;
    }
    auto* edit = new QLineEdit(ToQString(t.text), parent);
    edit->setReadOnly((t.style & ES_READONLY) != 0);
    if (t.style & ES_PASSWORD)
        edit->setEchoMode(QLineEdit::Password);
    if (t.style & ES_NUMBER)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    if ((t.style & 3) == ES_CENTER)
        edit->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    else if ((t.style & 3) == ES_RIGHT)
        edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return edit;
}

QWidget* MakeRichEditWidget(const ControlTemplate& t, QWidget* parent)
{
    auto* edit = new QTextEdit(parent);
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
    else
        static_cast<QLineEdit*>(Widget())->setText(ToQString(text));
    return true;
}

int EditBase::FocusNotification(bool gained) const { return gained ? EN_SETFOCUS : EN_KILLFOCUS; }

bool Edit::WantsReturn() const { return IsMultiLine() && (Style() & ES_WANTRETURN); }

void Edit::SetLimitText(int characters)
{
    limit_ = std::max(0, characters);
    if (!IsMultiLine())
        static_cast<QLineEdit*>(Widget())->setMaxLength(limit_ > 0 ? limit_ : 32767);
}

void Edit::SetReadOnly(bool readOnly)
{
    if (IsMultiLine())
        static_cast<QPlainTextEdit*>(Widget())->setReadOnly(readOnly);
    else
        static_cast<QLineEdit*>(Widget())->setReadOnly(readOnly);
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
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, Guarded([this, edit] {
                             {
                                 Quiet quiet;
                                 KeepWithin(edit, limit_);
                             }
                             Notify(EN_CHANGE);
                         }));
    } else {
        QObject::connect(static_cast<QLineEdit*>(Widget()), &QLineEdit::textChanged, Widget(),
                         Guarded([this] { Notify(EN_CHANGE); }));
    }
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

void RichEdit::SetReadOnly(bool readOnly) { AsRich(Widget())->setReadOnly(readOnly); }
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
    QObject::connect(edit, &QTextEdit::textChanged, edit, Guarded([this, edit] {
                         if (streaming_)
                             return;
                         {
                             Quiet quiet;
                             KeepWithin(edit, limit_);
                         }
                         Notify(EN_CHANGE);
                     }));
    // The caret after a cell end would give what is typed there the cell end's
    // mark (a typed tab would end a cell): the typing format goes without it.
    QObject::connect(edit, &QTextEdit::currentCharFormatChanged, edit, [edit](const QTextCharFormat& format) {
        QTextCharFormat typed = format;
        if (!edit->textCursor().hasSelection() && richtext::DropCellEndMark(typed))
            edit->setCurrentCharFormat(typed);
    });
}

}  // namespace ui
