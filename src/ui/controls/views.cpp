// The report list view and the tree view.
#include "ui/controls/views.h"

#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QPixmap>
#include <QTreeWidget>

#include <map>

#include "ui/dialog.h"
#include "ui/dialog/dialog_internal.h"
#include "ui/text.h"

namespace ui {

namespace {

constexpr int kStateRole = Qt::UserRole + 1;

// A tree widget that reports Enter as a notification of its own.
class ReturnTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    std::function<void()> onReturn;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && onReturn) {
            onReturn();
            return;
        }
        QTreeWidget::keyPressEvent(e);
    }
};

ReturnTree* AsTree(QWidget* w) { return static_cast<ReturnTree*>(w); }

QTreeWidgetItem* ItemOf(TreeView::Item handle) { return reinterpret_cast<QTreeWidgetItem*>(handle); }
TreeView::Item HandleOf(QTreeWidgetItem* item) { return reinterpret_cast<TreeView::Item>(item); }

// The state images of each tree view widget.
std::map<const QWidget*, std::map<int, QIcon>>& StateImages()
{
    static std::map<const QWidget*, std::map<int, QIcon>> images;
    return images;
}

}  // namespace

QWidget* MakeListViewWidget(const ControlTemplate&, QWidget* parent)
{
    auto* view = new ReturnTree(parent);
    view->setRootIsDecorated(false);
    view->setItemsExpandable(false);
    view->setUniformRowHeights(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setAllColumnsShowFocus(true);
    view->setColumnCount(0);
    view->header()->setStretchLastSection(false);
    return view;
}

QWidget* MakeTreeViewWidget(const ControlTemplate&, QWidget* parent)
{
    auto* view = new ReturnTree(parent);
    view->setHeaderHidden(true);
    view->setColumnCount(1);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    QObject::connect(view, &QObject::destroyed, [view] { StateImages().erase(view); });
    return view;
}

// ---------------------------------------------------------------- ListView

int ListView::InsertColumn(int index, std::string_view title, int widthPixels)
{
    auto* view = AsTree(Widget());
    const int count = view->columnCount();
    if (index < 0 || index > count)
        index = count;
    QTreeWidgetItem* header = view->headerItem();
    QStringList titles;
    for (int i = 0; i < count; ++i)
        titles << header->text(i);
    titles.insert(index, ToQString(title));
    view->setColumnCount(count + 1);
    view->setHeaderLabels(titles);
    for (int r = 0; r < view->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = view->topLevelItem(r);
        for (int c = count; c > index; --c)
            item->setText(c, item->text(c - 1));
        item->setText(index, QString());
    }
    view->setColumnWidth(index, widthPixels);
    return index;
}

int ListView::ColumnCount() const { return AsTree(Widget())->columnCount(); }

int ListView::InsertItem(int index, std::string_view text)
{
    Quiet quiet;
    auto* view = AsTree(Widget());
    const int count = view->topLevelItemCount();
    if (index < -1 || index > count)
        return -1;
    if (index == -1)
        index = count;
    auto* item = new QTreeWidgetItem;
    item->setText(0, ToQString(text));
    view->insertTopLevelItem(index, item);
    return index;
}

bool ListView::SetItemText(int row, int column, std::string_view text)
{
    auto* view = AsTree(Widget());
    if (row < 0 || row >= view->topLevelItemCount() || column < 0 || column >= std::max(1, view->columnCount()))
        return false;
    view->topLevelItem(row)->setText(column, ToQString(text));
    return true;
}

std::string ListView::GetItemText(int row, int column) const
{
    auto* view = AsTree(Widget());
    if (row < 0 || row >= view->topLevelItemCount() || column < 0)
        return {};
    return FromQString(view->topLevelItem(row)->text(column));
}

bool ListView::DeleteItem(int row)
{
    Quiet quiet;
    auto* view = AsTree(Widget());
    if (row < 0 || row >= view->topLevelItemCount())
        return false;
    delete view->takeTopLevelItem(row);
    return true;
}

void ListView::DeleteAllItems()
{
    Quiet quiet;
    AsTree(Widget())->clear();
}

int ListView::ItemCount() const { return AsTree(Widget())->topLevelItemCount(); }

int ListView::SelectedItem() const
{
    auto* view = AsTree(Widget());
    const QList<QTreeWidgetItem*> selected = view->selectedItems();
    return selected.isEmpty() ? -1 : view->indexOfTopLevelItem(selected.first());
}

bool ListView::SelectItem(int row)
{
    Quiet quiet;
    auto* view = AsTree(Widget());
    if (row < 0 || row >= view->topLevelItemCount()) {
        view->clearSelection();
        view->setCurrentItem(nullptr);
        return row == -1;
    }
    view->setCurrentItem(view->topLevelItem(row));
    view->topLevelItem(row)->setSelected(true);
    return true;
}

bool ListView::SetRowColors(int row, uint32_t text, uint32_t background)
{
    auto* view = AsTree(Widget());
    if (row < 0 || row >= view->topLevelItemCount())
        return false;
    QTreeWidgetItem* item = view->topLevelItem(row);
    for (int c = 0; c < std::max(1, view->columnCount()); ++c) {
        item->setForeground(c, text == kNoColor ? QBrush() : QBrush(QColor::fromRgb(ColorToArgb(text))));
        item->setBackground(c, background == kNoColor ? QBrush() : QBrush(QColor::fromRgb(ColorToArgb(background))));
    }
    return true;
}

void ListView::Wire()
{
    auto* view = AsTree(Widget());
    auto row = [view](QTreeWidgetItem* item) { return item == nullptr ? -1 : view->indexOfTopLevelItem(item); };
    auto send = [this](int code, intptr_t param) {
        if (!Quiet::Active() && Owner().IsWindow())
            Owner().SendCommand(Id(), code, param);
    };
    QObject::connect(view, &QTreeWidget::itemClicked, view, [life = Life(), send, row](QTreeWidgetItem* item) {
        if (!life.expired())
            send(NM_CLICK, row(item));
    });
    QObject::connect(view, &QTreeWidget::itemDoubleClicked, view, [life = Life(), send, row](QTreeWidgetItem* item) {
        if (!life.expired())
            send(NM_DBLCLK, row(item));
    });
    QObject::connect(view, &QTreeWidget::itemSelectionChanged, view, [life = Life(), send, this] {
        if (!life.expired())
            send(LVN_ITEMCHANGED, SelectedItem());
    });
    view->onReturn = [life = Life(), send, this] {
        if (!life.expired())
            send(NM_RETURN, SelectedItem());
    };
}

// ---------------------------------------------------------------- TreeView

TreeView::Item TreeView::InsertItem(std::string_view text, Item parent)
{
    Quiet quiet;
    auto* view = AsTree(Widget());
    auto* item = new QTreeWidgetItem;
    item->setText(0, ToQString(text));
    if (Style() & TVS_CHECKBOXES)
        item->setCheckState(0, Qt::Unchecked);
    if (parent == 0)
        view->addTopLevelItem(item);
    else
        ItemOf(parent)->addChild(item);
    return HandleOf(item);
}

bool TreeView::DeleteItem(Item item)
{
    if (item == 0)
        return false;
    Quiet quiet;
    delete ItemOf(item);
    return true;
}

void TreeView::DeleteAllItems()
{
    Quiet quiet;
    AsTree(Widget())->clear();
}

int TreeView::Count() const
{
    int count = 0;
    for (QTreeWidgetItemIterator it(AsTree(Widget())); *it != nullptr; ++it)
        ++count;
    return count;
}

std::string TreeView::ItemText(Item item) const
{
    return item == 0 ? std::string() : FromQString(ItemOf(item)->text(0));
}

bool TreeView::SetItemText(Item item, std::string_view text)
{
    if (item == 0)
        return false;
    ItemOf(item)->setText(0, ToQString(text));
    return true;
}

TreeView::Item TreeView::Parent(Item item) const { return item == 0 ? 0 : HandleOf(ItemOf(item)->parent()); }

std::vector<TreeView::Item> TreeView::Children(Item parent) const
{
    std::vector<Item> children;
    if (parent == 0) {
        auto* view = AsTree(Widget());
        for (int i = 0; i < view->topLevelItemCount(); ++i)
            children.push_back(HandleOf(view->topLevelItem(i)));
    } else {
        for (int i = 0; i < ItemOf(parent)->childCount(); ++i)
            children.push_back(HandleOf(ItemOf(parent)->child(i)));
    }
    return children;
}

bool TreeView::Expand(Item item, bool expand)
{
    if (item == 0)
        return false;
    Quiet quiet;
    ItemOf(item)->setExpanded(expand);
    return true;
}

bool TreeView::IsExpanded(Item item) const { return item != 0 && ItemOf(item)->isExpanded(); }

TreeView::Item TreeView::Selected() const
{
    const QList<QTreeWidgetItem*> selected = AsTree(Widget())->selectedItems();
    return selected.isEmpty() ? 0 : HandleOf(selected.first());
}

bool TreeView::Select(Item item)
{
    Quiet quiet;
    auto* view = AsTree(Widget());
    if (item == 0) {
        view->clearSelection();
        return true;
    }
    view->setCurrentItem(ItemOf(item));
    ItemOf(item)->setSelected(true);
    return true;
}

bool TreeView::SetCheck(Item item, bool checked)
{
    if (item == 0 || !(Style() & TVS_CHECKBOXES))
        return false;
    Quiet quiet;
    ItemOf(item)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    return true;
}

bool TreeView::GetCheck(Item item) const { return item != 0 && ItemOf(item)->checkState(0) == Qt::Checked; }

bool TreeView::SetStateImage(int number, int width, int height, const uint32_t* pixels)
{
    if (number <= 0 || width <= 0 || height <= 0 || pixels == nullptr)
        return false;
    const QImage view(reinterpret_cast<const uchar*>(pixels), width, height, static_cast<qsizetype>(width) * 4,
                      QImage::Format_ARGB32);
    StateImages()[Widget()][number] = QIcon(QPixmap::fromImage(view.copy()));
    AsTree(Widget())->setIconSize(QSize(width, height));
    return true;
}

bool TreeView::SetItemState(Item item, int stateImage)
{
    if (item == 0 || stateImage < 0)
        return false;
    QTreeWidgetItem* it = ItemOf(item);
    it->setData(0, kStateRole, stateImage);
    const auto& images = StateImages()[Widget()];
    const auto found = images.find(stateImage);
    it->setIcon(0, found == images.end() ? QIcon() : found->second);
    return true;
}

int TreeView::ItemState(Item item) const { return item == 0 ? 0 : ItemOf(item)->data(0, kStateRole).toInt(); }

void TreeView::Wire()
{
    auto* view = AsTree(Widget());
    auto send = [this](int code, intptr_t param) {
        if (!Quiet::Active() && Owner().IsWindow())
            Owner().SendCommand(Id(), code, param);
    };
    QObject::connect(view, &QTreeWidget::itemClicked, view, [life = Life(), send](QTreeWidgetItem* item) {
        if (!life.expired())
            send(NM_CLICK, HandleOf(item));
    });
    QObject::connect(view, &QTreeWidget::itemDoubleClicked, view, [life = Life(), send](QTreeWidgetItem* item) {
        if (!life.expired())
            send(NM_DBLCLK, HandleOf(item));
    });
    QObject::connect(view, &QTreeWidget::itemSelectionChanged, view, [life = Life(), send, this] {
        if (!life.expired())
            send(TVN_SELCHANGED, Selected());
    });
    QObject::connect(view, &QTreeWidget::itemExpanded, view, [life = Life(), send](QTreeWidgetItem* item) {
        if (!life.expired())
            send(TVN_ITEMEXPANDED, HandleOf(item));
    });
    QObject::connect(view, &QTreeWidget::itemCollapsed, view, [life = Life(), send](QTreeWidgetItem* item) {
        if (!life.expired())
            send(TVN_ITEMEXPANDED, HandleOf(item));
    });
    view->onReturn = [life = Life(), send, this] {
        if (!life.expired())
            send(NM_RETURN, Selected());
    };
}

}  // namespace ui
