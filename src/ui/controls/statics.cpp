// Static texts and pictures.
#include "ui/controls/statics.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>

#include <algorithm>

#include "ui/app/text.h"
#include "ui/dialog/dialog_internal.h"

namespace ui {

namespace {

// A label that lays its text out again whenever its size or font changes.
class RefreshingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    virtual void Refresh() = 0;
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        Refresh();
    }
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            Refresh();
    }
};

// A one-line static that shows what fits of its text, cut at the end or in the
// middle with "…", and offers the whole text as its tooltip while it is cut.
class ElidingLabel : public RefreshingLabel {
public:
    ElidingLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent) : RefreshingLabel(parent), mode_(mode)
    {
        setWordWrap(false);
        SetFullText(text);
    }
    const QString& FullText() const { return full_; }
    void SetFullText(const QString& text)
    {
        full_ = text;
        Refresh();
    }

private:
    void Refresh() override
    {
        const QFontMetrics metrics(font());
        const int width = contentsRect().width();
        const QString shown =
            mode_ == Qt::ElideMiddle ? ElidedPath(metrics, width) : metrics.elidedText(full_, mode_, width);
        if (shown != text())
            QLabel::setText(shown);
        const QString tip = shown == full_ ? QString() : full_;
        if (tip != toolTip())
            setToolTip(tip);
    }

    // A path cut in the middle so that its last name stays whole: the start as
    // far as it fits, "…", and the end from the separator before the last name
    // on; when even that does not fit, cut in the middle anywhere.
    QString ElidedPath(const QFontMetrics& metrics, int width) const
    {
        if (metrics.horizontalAdvance(full_) <= width)
            return full_;
        const QString ellipsis(QChar(0x2026));
        qsizetype last = full_.size() - 1;
        while (last > 0 && (full_[last] == QChar('/') || full_[last] == QChar('\\')))
            --last;
        const qsizetype sep = std::max(full_.lastIndexOf(QChar('/'), last), full_.lastIndexOf(QChar('\\'), last));
        if (sep <= 0)
            return metrics.elidedText(full_, Qt::ElideMiddle, width);
        const QString tail = full_.mid(sep);
        if (metrics.horizontalAdvance(ellipsis + tail) > width)
            return metrics.elidedText(full_, Qt::ElideMiddle, width);
        // The longest start that fits before the ellipsis and the end.
        qsizetype low = 0, high = sep;
        while (low < high) {
            const qsizetype mid = (low + high + 1) / 2;
            if (metrics.horizontalAdvance(full_.left(mid) + ellipsis + tail) <= width)
                low = mid;
            else
                high = mid - 1;
        }
        return full_.left(low) + ellipsis + tail;
    }

    QString full_;
    Qt::TextElideMode mode_;
};

// A static text that wraps at word ends only where its height holds a second line
// of its font; a one-line static keeps its text on that line, cut at its right
// edge, so that no part of it falls below the static's bottom unseen.
class TextLabel : public RefreshingLabel {
public:
    TextLabel(const QString& text, QWidget* parent) : RefreshingLabel(text, parent) { Refresh(); }

private:
    void Refresh() override
    {
        const QFontMetrics metrics(font());
        const bool wrap = contentsRect().height() >= metrics.height() + metrics.lineSpacing();
        if (wrap != wordWrap())
            setWordWrap(wrap);
    }
};

}  // namespace

QWidget* MakeStaticWidget(const ControlTemplate& t, QWidget* parent)
{
    const QString text = ToQString(t.text);
    if (const uint32_t ellipsis = t.style & SS_ELLIPSISMASK) {
        auto* label = new ElidingLabel(text, ellipsis == SS_PATHELLIPSIS ? Qt::ElideMiddle : Qt::ElideRight, parent);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    auto* label = new TextLabel(text, parent);
    label->setAlignment((t.style & SS_CENTER) && !(t.style & SS_RIGHT)   ? Qt::AlignHCenter | Qt::AlignTop
                        : (t.style & SS_RIGHT) && !(t.style & SS_CENTER) ? Qt::AlignRight | Qt::AlignTop
                                                                         : Qt::AlignLeft | Qt::AlignTop);
    return label;
}

void ConnectLabelBuddies(const std::vector<std::unique_ptr<Control>>& controls)
{
    for (size_t i = 0; i < controls.size(); ++i) {
        if (dynamic_cast<StaticText*>(controls[i].get()) == nullptr || MnemonicOf(controls[i]->Description().text) == 0)
            continue;
        auto* label = dynamic_cast<TextLabel*>(ControlFactory::WidgetOf(*controls[i]));
        if (label == nullptr)
            continue;
        for (size_t j = i + 1; j < controls.size(); ++j)
            if (controls[j]->TakesFocus()) {
                label->setBuddy(ControlFactory::WidgetOf(*controls[j]));
                break;
            }
    }
}

std::string StaticText::Text() const
{
    if (auto* eliding = dynamic_cast<ElidingLabel*>(Widget()))
        return FromQString(eliding->FullText());
    return FromQString(static_cast<QLabel*>(Widget())->text());
}

bool StaticText::SetText(std::string_view text)
{
    if (!text.empty())
        RecordDialogText("TEXT", text);
    if (auto* eliding = dynamic_cast<ElidingLabel*>(Widget()))
        eliding->SetFullText(ToQString(text));
    else
        static_cast<QLabel*>(Widget())->setText(ToQString(text));
    return true;
}

bool Picture::SetPicture(int width, int height, const uint32_t* pixels)
{
    if (width <= 0 || height <= 0 || pixels == nullptr)
        return false;
    const QImage view(reinterpret_cast<const uchar*>(pixels), width, height, static_cast<qsizetype>(width) * 4,
                      QImage::Format_ARGB32);
    static_cast<QLabel*>(Widget())->setPixmap(QPixmap::fromImage(view.copy()));
    return true;
}

bool Picture::HasPicture() const { return !static_cast<QLabel*>(Widget())->pixmap().isNull(); }

}  // namespace ui
