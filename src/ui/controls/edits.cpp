// Single-line, multi-line and rich edits.
#include "ui/controls/edits.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QTextCursor>

#include <algorithm>

#include "ui/dialog.h"
#include "ui/dialog/dialog_internal.h"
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
void KeepWithin(QPlainTextEdit* edit, int limit)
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
    auto* edit = new QPlainTextEdit(parent);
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

int Edit::FocusNotification(bool gained) const { return gained ? EN_SETFOCUS : EN_KILLFOCUS; }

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
        auto* edit = static_cast<QPlainTextEdit*>(Widget());
        QTextCursor cursor = edit->textCursor();
        const int length = edit->document()->characterCount() - 1;
        if (start < 0) {
            cursor.clearSelection();
        } else {
            cursor.setPosition(std::min(start, length));
            cursor.setPosition(end < 0 ? length : std::min(end, length), QTextCursor::KeepAnchor);
        }
        edit->setTextCursor(cursor);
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

std::string RichEdit::Text() const { return ToCrLf(static_cast<QPlainTextEdit*>(Widget())->toPlainText()); }

bool RichEdit::SetText(std::string_view text)
{
    static_cast<QPlainTextEdit*>(Widget())->setPlainText(FromCrLf(text));
    return true;
}

int RichEdit::FocusNotification(bool gained) const { return gained ? EN_SETFOCUS : EN_KILLFOCUS; }

void RichEdit::SetReadOnly(bool readOnly) { static_cast<QPlainTextEdit*>(Widget())->setReadOnly(readOnly); }
bool RichEdit::IsReadOnly() const { return static_cast<QPlainTextEdit*>(Widget())->isReadOnly(); }
void RichEdit::SetLimitText(int characters) { limit_ = std::max(0, characters); }

void RichEdit::Wire()
{
    auto* edit = static_cast<QPlainTextEdit*>(Widget());
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, Guarded([this, edit] {
                         {
                             Quiet quiet;
                             KeepWithin(edit, limit_);
                         }
                         Notify(EN_CHANGE);
                     }));
}

}  // namespace ui
