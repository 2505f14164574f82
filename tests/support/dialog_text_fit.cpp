/*
 * Reports the dialog texts that would be cut off when shown. TextsThatDoNotFit builds a hidden
 * copy of one dialog description, measures the caption against the window width and each control's
 * text against its widget, picking the rule by the widget's Qt class, then destroys the window.
 * RegisteredTextsThatDoNotFit runs it over every registered description and joins the lines.
 * ShownText turns stored texts into what the user sees before measuring, and Line formats each
 * fault.
 */
#include "support/dialog_text_fit.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <climits>

#include "platform/text/cp1252.h"
#include "support/widget_access.h"
#include "ui/dialog/dialog.h"

namespace kvtest {

namespace {

// The text as the control shows it: a "#n" or "$n" reference's own text after
// the number, the "&" of a mnemonic left out.
QString ShownText(const std::string& text)
{
    std::string shown = text;
    // A leading "#" or "$" counts as a reference only when a digit follows; for "#12&Save" the
    // prefix "#12" goes, leaving "&Save".
    if (shown.size() > 1 && (shown[0] == '#' || shown[0] == '$') && shown[1] >= '0' && shown[1] <= '9') {
        size_t i = 1;
        while (i < shown.size() && shown[i] >= '0' && shown[i] <= '9')
            ++i;
        shown = shown.substr(i);
    }
    std::string out;
    // An "&" drops out and the next character is kept as it is, so "&Save" gives "Save" and "&&"
    // gives one "&"; a final "&" stays.
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '&' && i + 1 < shown.size())
            ++i;
        out.push_back(shown[i]);
    }
    // Stored texts are code page 1252; Qt measures them only after conversion to UTF-8.
    return QString::fromStdString(platform::Cp1252ToUtf8(out));
}

std::string Line(const ui::DialogTemplate& d, int id, const QString& text, int needs, int has)
{
    return "dialog " + std::to_string(d.id) + " control " + std::to_string(id) + " '" + text.toStdString() +
           "': needs " + std::to_string(needs) + " pixels, has " + std::to_string(has);
}

}  // namespace

std::vector<std::string> TextsThatDoNotFit(const ui::DialogTemplate& description)
{
    std::vector<std::string> faults;
    // The copy has WS_VISIBLE and WS_CHILD cleared so the built dialog is neither shown nor placed
    // inside another window; the caller's description is left untouched.
    ui::DialogTemplate shown = description;
    shown.style &= ~ui::WS_VISIBLE;
    shown.style &= ~ui::WS_CHILD;
    ui::Dialog dialog(shown);
    // When the window cannot be built, the result is this single line and nothing is measured.
    if (!dialog.Create()) {
        faults.push_back("dialog " + std::to_string(description.id) + " cannot be built");
        return faults;
    }
    QWidget* window = ui::WidgetForTests(dialog);
    // The caption: the title bar holds it beside the window's icon and its
    // close box (about 80 pixels), in the bold face window managers use.
    if (!shown.caption.empty() && (description.style & ui::WS_CAPTION) == ui::WS_CAPTION) {
        QFont bold = window->font();
        bold.setBold(true);
        const QString caption = ShownText(shown.caption);
        // A caption with an advance of 150 needs 230 pixels, so it fails in a window 200 wide.
        const int needs = QFontMetrics(bold).horizontalAdvance(caption) + 80;
        if (needs > window->width())
            faults.push_back(Line(description, 0, caption, needs, window->width()));
    }
    for (ui::Control* c : dialog.Controls()) {
        const QString text = ShownText(c->Description().text);
        // Pictures and controls without text are not measured.
        if (text.isEmpty() || c->Kind() == ui::ControlKind::Picture)
            continue;
        QWidget* w = ui::WidgetForTests(*c);
        const QFontMetrics metrics(w->font());
        const int id = c->Id();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QRect room = label->contentsRect();
            if (label->wordWrap()) {
                // The text is wrapped at the label's width inside a rectangle tall enough not to
                // clip it, and only the resulting height is compared.
                const int height =
                    metrics.boundingRect(QRect(0, 0, room.width(), INT_MAX / 2), Qt::TextWordWrap, text).height();
                if (height > room.height())
                    faults.push_back(Line(description, id, text, height, room.height()) + " (height)");
            } else {
                const int needs = metrics.horizontalAdvance(text);
                if (needs > room.width())
                    faults.push_back(Line(description, id, text, needs, room.width()));
            }
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            // A group box title needs 16 pixels beyond its text advance.
            const int needs = metrics.horizontalAdvance(text) + 16;
            if (needs > box->width())
                faults.push_back(Line(description, id, text, needs, box->width()));
        } else if (qobject_cast<QCheckBox*>(w) != nullptr || qobject_cast<QRadioButton*>(w) != nullptr) {
            const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
            QStyle* style = w->style();
            const int indicator =
                style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth, nullptr, w);
            const int spacing = style->pixelMetric(
                radio ? QStyle::PM_RadioButtonLabelSpacing : QStyle::PM_CheckBoxLabelSpacing, nullptr, w);
            // A check box or radio button needs its indicator, the style's label spacing, the text
            // and 2 pixels more.
            const int needs = indicator + spacing + metrics.horizontalAdvance(text) + 2;
            if (needs > w->width())
                faults.push_back(Line(description, id, text, needs, w->width()));
        } else if (qobject_cast<QPushButton*>(w) != nullptr) {
            // A push button needs 8 pixels beyond its text advance; other widget classes are not
            // checked.
            const int needs = metrics.horizontalAdvance(text) + 8;
            if (needs > w->width())
                faults.push_back(Line(description, id, text, needs, w->width()));
        }
    }
    // The window is destroyed after measuring so that no dialog is left behind for the next
    // description.
    dialog.DestroyWindow();
    return faults;
}

std::vector<std::string> RegisteredTextsThatDoNotFit()
{
    std::vector<std::string> faults;
    // An id for which no description is found adds no lines.
    for (int id : ui::RegisteredDialogTemplateIds())
        if (const ui::DialogTemplate* d = ui::FindDialogTemplate(id))
            for (std::string& f : TextsThatDoNotFit(*d))
                faults.push_back(std::move(f));
    return faults;
}

}  // namespace kvtest
