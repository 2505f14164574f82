// The tab bar with its pages, the progress bar and the placeholder.
#include "ui/controls/pages.h"

#include <QPainter>
#include <QProgressBar>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/app/text.h"
#include "ui/dialog/dialog.h"
#include "ui/dialog/dialog_internal.h"

namespace ui {

namespace {

// The tabs: a highlighted tab is drawn with the highlight colour over its face.
class HighlightTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;
    // Highlight flags indexed by tab. The vector may be shorter than count(); tabs past its end
    // are drawn plainly.
    std::vector<bool> highlighted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The base tabs are drawn first, then a half-transparent (alpha 128) highlight over each
        // marked tab, inset 2 px on the left, top and right.
        QTabBar::paintEvent(event);
        QPainter painter(this);
        QColor colour = palette().color(QPalette::Highlight);
        colour.setAlpha(128);
        for (int i = 0; i < count() && i < static_cast<int>(highlighted.size()); ++i)
            if (highlighted[i])
                painter.fillRect(tabRect(i).adjusted(2, 2, -2, 0), colour);
    }
};

// The tab bar's widget: the tabs along the top of the control's rectangle; the
// pages take the rest of it.
class TabFrame : public QWidget {
public:
    explicit TabFrame(QWidget* parent) : QWidget(parent), bar(new HighlightTabBar(this))
    {
        bar->setDrawBase(true);
        bar->setExpanding(false);
        // Focus given to the frame goes on to the tab bar, which handles the keys.
        setFocusProxy(bar);
    }
    HighlightTabBar* bar;

protected:
    // The bar's height comes from its size hint; ShowPages uses the same height to place pages
    // below it.
    void resizeEvent(QResizeEvent*) override { bar->setGeometry(0, 0, width(), bar->sizeHint().height()); }
};

// The static_cast holds only because every tab control's widget is made by MakeTabWidget.
TabFrame* AsTabs(QWidget* w) { return static_cast<TabFrame*>(w); }

}  // namespace

QWidget* MakeTabWidget(const ControlTemplate&, QWidget* parent) { return new TabFrame(parent); }

QWidget* MakeProgressWidget(const ControlTemplate&, QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    // 0..100 matches ProgressBar's default low_ and high_.
    bar->setRange(0, 100);
    bar->setValue(0);
    return bar;
}

QWidget* MakePlaceholderWidget(const ControlTemplate&, QWidget* parent) { return new QWidget(parent); }

// ---------------------------------------------------------------- TabControl

int TabControl::AddTab(std::string_view title, Dialog* page)
{
    // Adding the first tab makes QTabBar select it and emit currentChanged; Quiet stops the
    // handler in Wire from reporting TCN_SELCHANGE for that.
    Quiet quiet;
    auto* tabs = AsTabs(Widget());
    const int index = tabs->bar->addTab(ToQString(title));
    // pages_[i] belongs to tab i only because tabs are added only here, in order.
    pages_.push_back(page);
    ShowPages();
    return index;
}

int TabControl::TabCount() const { return AsTabs(Widget())->bar->count(); }

std::string TabControl::TabTitle(int index) const { return FromQString(AsTabs(Widget())->bar->tabText(index)); }

int TabControl::CurSel() const { return AsTabs(Widget())->bar->currentIndex(); }

bool TabControl::SetCurSel(int index)
{
    if (index < 0 || index >= TabCount())
        return false;
    // Quiet keeps a selection made by the program from reporting; ShowPages still runs here so the
    // page switches.
    Quiet quiet;
    AsTabs(Widget())->bar->setCurrentIndex(index);
    ShowPages();
    return true;
}

Dialog* TabControl::Page(int index) const
{
    return index < 0 || index >= static_cast<int>(pages_.size()) ? nullptr : pages_[index];
}

int TabControl::TabWidth(int index) const
{
    auto* bar = AsTabs(Widget())->bar;
    return index < 0 || index >= bar->count() ? 0 : bar->tabRect(index).width();
}

bool TabControl::HighlightItem(int index, bool highlight)
{
    auto* bar = AsTabs(Widget())->bar;
    if (index < 0 || index >= bar->count())
        return false;
    // Grows lazily to the current tab count, new entries plain.
    if (static_cast<int>(bar->highlighted.size()) < bar->count())
        bar->highlighted.resize(bar->count(), false);
    // Repaints only on a real change.
    if (bar->highlighted[index] != highlight) {
        bar->highlighted[index] = highlight;
        bar->update();
    }
    return true;
}

bool TabControl::IsHighlighted(int index) const
{
    const auto* bar = AsTabs(Widget())->bar;
    return index >= 0 && index < static_cast<int>(bar->highlighted.size()) && bar->highlighted[index];
}

void TabControl::ShowPages()
{
    auto* tabs = AsTabs(Widget());
    // The selected page is moved 2 px inside the control, below the tabs, and is not resized. For
    // example, with area 10,20 and a 24 px tab row, the page goes to 12,46.
    const int top = tabs->bar->sizeHint().height();
    const Bounds area = PixelRect();
    const int current = tabs->bar->currentIndex();
    for (size_t i = 0; i < pages_.size(); ++i) {
        Dialog* page = pages_[i];
        if (page == nullptr || !page->IsWindow())
            continue;
        if (static_cast<int>(i) == current) {
            page->MoveWindow(area.left + 2, area.top + top + 2);
            page->ShowWindow(SW_SHOW);
        } else {
            page->ShowWindow(SW_HIDE);
        }
    }
}

void TabControl::Wire()
{
    auto* tabs = AsTabs(Widget());
    // Life() gives a weak token; once the control is gone the handler does nothing.
    QObject::connect(tabs->bar, &QTabBar::currentChanged, tabs, [this, life = Life()](int index) {
        if (life.expired())
            return;
        ShowPages();
        // Reports only changes made by the user, and only while the owning dialog exists.
        if (!Quiet::Active() && Owner().IsWindow())
            Owner().SendCommand(Id(), TCN_SELCHANGE, index);
    });
}

// ---------------------------------------------------------------- ProgressBar

void ProgressBar::Apply()
{
    auto* bar = static_cast<QProgressBar*>(Widget());
    // QProgressBar needs the minimum first, so the two ends are ordered before they are set.
    bar->setRange(std::min(low_, high_), std::max(low_, high_));
    bar->setValue(pos_);
}

void ProgressBar::SetRange(int low, int high)
{
    low_ = low;
    high_ = high;
    // Clamps the stored position into the new range. For example, position 80 with a new range of
    // 0..50 becomes 50.
    SetPos(pos_);
}

int ProgressBar::SetPos(int pos)
{
    const int previous = pos_;
    // Clamps into range. For example, with 0..100, SetPos(150) stores 100 and answers the old
    // position.
    if (pos < low_)
        pos = low_;
    if (pos > high_)
        pos = high_;
    pos_ = pos;
    Apply();
    return previous;
}

}  // namespace ui
