// The report list view and the tree view.
#include "ui/controls/views.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTreeWidget>
#include <QUrl>
#include <QWheelEvent>

#include <map>

#include "ui/app/text.h"
#include "ui/dialog/dialog.h"
#include "ui/dialog/dialog_internal.h"
#include "ui/paint/draw.h"

namespace ui {

namespace {

// Item data roles placed above Qt::UserRole, always stored on column 0 of an item. kStateRole
// holds a tree item's state number, kDataRole a list row's program value, kIconRole a list row's
// small icon index (left unset for none), and kStateImageRole a list row's state image number.
constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kDataRole = Qt::UserRole + 2;
constexpr int kAlignRole = Qt::UserRole + 3;
constexpr int kIconRole = Qt::UserRole + 4;
constexpr int kStateImageRole = Qt::UserRole + 5;

// A tree widget that reports Enter as a notification of its own and hands its
// rows, wheel turns, drops and double clicks to the owner's handlers when set.
class ReturnTree : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;
    // Set by Wire in both ListView and TreeView; keyPressEvent calls it in place of the tree's own
    // Enter handling.
    std::function<void()> onReturn;
    // When set, drawRow hands every row to it and the tree draws nothing of the row itself.
    ListRowPainter rowPainter;
    // Gets the vertical wheel delta and returns true when it took the turn, which stops the tree
    // from scrolling.
    std::function<bool(int)> onWheel;
    std::function<void(const std::vector<std::string>&)> onDrop;
    std::function<void(QTreeWidgetItem*)> onDoubleClick;
    // Alignment per column index; columns past its end count as 0 (left).
    std::vector<int> aligns;
    // Indexed by ListView::ImageList, so kSmallIcons must stay 0 and kStateImages 1; each map goes
    // from picture index to picture.
    std::map<int, QImage> images[2];  // small icons, state images

protected:
    // Fills a ListRowPaint from Qt's row rectangle and item data. Qt's right() and bottom() are
    // inclusive, so 1 is added: a row from x 0 of width 100 has right() 99 and is passed as right
    // 100.
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!rowPainter) {
            QTreeWidget::drawRow(painter, option, index);
            return;
        }
        ListRowPaint row;
        row.row = index.row();
        row.left = option.rect.left();
        row.top = option.rect.top();
        row.right = option.rect.right() + 1;
        row.bottom = option.rect.bottom() + 1;
        // selectionModel() can be null, which counts as not selected.
        row.selected = selectionModel() && selectionModel()->isRowSelected(index.row(), index.parent());
        row.focused = hasFocus();
        // The roles and the first text live on column 0, so the sibling in column 0 is read
        // whatever column the index names.
        row.text = FromQString(index.sibling(index.row(), 0).data(Qt::DisplayRole).toString());
        for (int c = 0; c < columnCount(); ++c)
            row.columns.push_back({columnWidth(c), c < static_cast<int>(aligns.size()) ? aligns[c] : 0});
        // An unset kIconRole gives an invalid variant and so -1; an unset kStateImageRole reads as
        // 0, meaning none.
        const QVariant icon = index.sibling(index.row(), 0).data(kIconRole);
        row.icon = icon.isValid() ? icon.toInt() : -1;
        row.stateImage = index.sibling(index.row(), 0).data(kStateImageRole).toInt();
        // save and restore keep whatever the row painter changes on the painter from reaching
        // later rows.
        painter->save();
        DeviceContext dc(*painter);
        rowPainter(dc, row);
        painter->restore();
    }
    void wheelEvent(QWheelEvent* e) override
    {
        // Without a handler, or when it declines, the tree scrolls as usual.
        if (onWheel && onWheel(e->angleDelta().y())) {
            e->accept();
            return;
        }
        QTreeWidget::wheelEvent(e);
    }
    void dragEnterEvent(QDragEnterEvent* e) override
    {
        // The drag is accepted only with a drop handler and URLs in the data; otherwise the tree's
        // own drag handling decides.
        if (onDrop && e->mimeData()->hasUrls())
            e->acceptProposedAction();
        else
            QTreeWidget::dragEnterEvent(e);
    }
    void dragMoveEvent(QDragMoveEvent* e) override
    {
        // Must agree with dragEnterEvent, because a drag accepted on entry but refused on move
        // would not end in a drop.
        if (onDrop && e->mimeData()->hasUrls())
            e->acceptProposedAction();
        else
            QTreeWidget::dragMoveEvent(e);
    }
    void dropEvent(QDropEvent* e) override
    {
        if (!onDrop || !e->mimeData()->hasUrls()) {
            QTreeWidget::dropEvent(e);
            return;
        }
        // Only local file URLs become paths; others are dropped silently.
        std::vector<std::string> paths;
        for (const QUrl& url : e->mimeData()->urls())
            if (url.isLocalFile())
                paths.push_back(FromQString(url.toLocalFile()));
        // The drop is accepted even when no URL was local, but the handler is not called with an
        // empty list.
        e->acceptProposedAction();
        if (!paths.empty())
            onDrop(paths);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        // With a handler, the tree's own double-click handling is skipped entirely; a double click
        // on empty space is swallowed without calling the handler.
        if (onDoubleClick) {
            if (QTreeWidgetItem* item = itemAt(e->position().toPoint())) {
                // The clicked item becomes current first, so the handler sees it as the current
                // item.
                setCurrentItem(item);
                onDoubleClick(item);
            }
            e->accept();
            return;
        }
        QTreeWidget::mouseDoubleClickEvent(e);
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        // Both the main Return key and the keypad Enter key count; without a handler the key goes
        // to the tree as usual.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && onReturn) {
            onReturn();
            return;
        }
        QTreeWidget::keyPressEvent(e);
    }
};

// Valid only for widgets made by MakeListViewWidget or MakeTreeViewWidget, which both create a
// ReturnTree.
ReturnTree* AsTree(QWidget* w) { return static_cast<ReturnTree*>(w); }

// A handle is the item's pointer, so a null item maps to handle 0; this is how a top-level item's
// Parent comes out as 0.
QTreeWidgetItem* ItemOf(TreeView::Item handle) { return reinterpret_cast<QTreeWidgetItem*>(handle); }
TreeView::Item HandleOf(QTreeWidgetItem* item) { return reinterpret_cast<TreeView::Item>(item); }

// The state images of each tree view widget.
std::map<const QWidget*, std::map<int, QIcon>>& StateImages()
{
    // Keyed by widget address; MakeTreeViewWidget erases a tree's entry when the widget is
    // destroyed, so a later widget at the same address starts with no state images.
    static std::map<const QWidget*, std::map<int, QIcon>> images;
    return images;
}

}  // namespace

// A flat list built from a tree widget: no root decoration and no expansion make it show rows
// only, and it has no columns until InsertColumn adds them.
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
    // Without stretching, the last column keeps the width given to InsertColumn.
    view->header()->setStretchLastSection(false);
    return view;
}

QWidget* MakeTreeViewWidget(const ControlTemplate&, QWidget* parent)
{
    auto* view = new ReturnTree(parent);
    view->setHeaderHidden(true);
    view->setColumnCount(1);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Removes this tree's state images from the shared map when its widget goes away.
    QObject::connect(view, &QObject::destroyed, [view] { StateImages().erase(view); });
    return view;
}

// ---------------------------------------------------------------- ListView

int ListView::InsertColumn(int index, std::string_view title, int widthPixels)
{
    auto* view = AsTree(Widget());
    const int count = view->columnCount();
    // An index out of range appends: with 3 columns, index 7 or -1 becomes 3.
    if (index < 0 || index > count)
        index = count;
    QTreeWidgetItem* header = view->headerItem();
    // The header titles are rebuilt as a list with the new title inserted, then set whole.
    QStringList titles;
    for (int i = 0; i < count; ++i)
        titles << header->text(i);
    titles.insert(index, ToQString(title));
    view->setColumnCount(count + 1);
    view->setHeaderLabels(titles);
    // Each row's texts shift one column right from the new column on; with 2 columns and index 0,
    // column 2 takes column 1, column 1 takes column 0, then column 0 is cleared. Only texts move;
    // the roles stay on column 0.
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
    // Held for the call, so that Wire's senders, which check Quiet::Active(), send nothing for
    // signals this change raises.
    Quiet quiet;
    auto* view = AsTree(Widget());
    const int count = view->topLevelItemCount();
    // -1 means the end; anything below -1 or past the count fails without inserting.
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
    // max(1, count) lets a view with no columns still take a text in column 0.
    if (row < 0 || row >= view->topLevelItemCount() || column < 0 || column >= std::max(1, view->columnCount()))
        return false;
    view->topLevelItem(row)->setText(column, ToQString(text));
    return true;
}

std::string ListView::GetItemText(int row, int column) const
{
    auto* view = AsTree(Widget());
    // No upper bound on the column here; a column the item lacks yields an empty text.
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
    // takeTopLevelItem only detaches the item, so it is deleted here.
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
    // The view allows a single selection, so the first selected item is the only one.
    return selected.isEmpty() ? -1 : view->indexOfTopLevelItem(selected.first());
}

bool ListView::SelectItem(int row)
{
    Quiet quiet;
    auto* view = AsTree(Widget());
    // An out-of-range row clears both selection and current item, but only -1 returns true; row 5
    // of a 3-row list clears and returns false.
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
    // Brushes are set per cell, so every column is painted; kNoColor sets an empty brush, which
    // gives back the view's own colour.
    for (int c = 0; c < std::max(1, view->columnCount()); ++c) {
        item->setForeground(c, text == kNoColor ? QBrush() : QBrush(QColor::fromRgb(ColorToArgb(text))));
        item->setBackground(c, background == kNoColor ? QBrush() : QBrush(QColor::fromRgb(ColorToArgb(background))));
    }
    return true;
}

bool ListView::SetItemData(int row, uint32_t data)
{
    auto* view = AsTree(Widget());
    if (row < 0 || row >= view->topLevelItemCount())
        return false;
    view->topLevelItem(row)->setData(0, kDataRole, static_cast<uint>(data));
    return true;
}

uint32_t ListView::ItemData(int row) const
{
    auto* view = AsTree(Widget());
    if (row < 0 || row >= view->topLevelItemCount())
        return 0;
    // A row never given data has an invalid variant, which reads as 0.
    return view->topLevelItem(row)->data(0, kDataRole).toUInt();
}

bool ListView::SetColumnAlign(int column, int align)
{
    auto* view = AsTree(Widget());
    if (column < 0 || column >= view->columnCount())
        return false;
    // The vector grows with zeros so columns before this one stay left-aligned.
    if (static_cast<int>(view->aligns.size()) <= column)
        view->aligns.resize(column + 1, 0);
    view->aligns[column] = align;
    // drawRow reads the alignments, so the rows are repainted.
    view->viewport()->update();
    return true;
}

void ListView::SetRowPainter(ListRowPainter painter)
{
    auto* view = AsTree(Widget());
    view->rowPainter = std::move(painter);
    view->viewport()->update();
}

bool ListView::SetImage(ImageList list, int index, int width, int height, const uint32_t* pixels)
{
    // The list value indexes images[2] directly, so only the two enum values are accepted.
    if ((list != kSmallIcons && list != kStateImages) || index < 0 || width <= 0 || height <= 0 || pixels == nullptr)
        return false;
    // The QImage only wraps the caller's pixels; copy() or scaled() below makes a picture of its
    // own, so the buffer need not outlive the call. The stride is computed in qsizetype so width *
    // 4 does not overflow int.
    const QImage picture(reinterpret_cast<const uchar*>(pixels), width, height, static_cast<qsizetype>(width) * 4,
                         QImage::Format_ARGB32);
    auto& images = AsTree(Widget())->images[list];
    // The list's size is its first picture's.
    const QSize size = images.empty() ? QSize(width, height) : images.begin()->second.size();
    images[index] = picture.size() == size ? picture.copy() : picture.scaled(size);
    AsTree(Widget())->viewport()->update();
    return true;
}

int ListView::ImageWidth(ImageList list) const
{
    // Any value other than kStateImages reads the small icons.
    const auto& images = AsTree(Widget())->images[list == kStateImages ? 1 : 0];
    return images.empty() ? 0 : images.begin()->second.width();
}

int ListView::ImageHeight(ImageList list) const
{
    const auto& images = AsTree(Widget())->images[list == kStateImages ? 1 : 0];
    return images.empty() ? 0 : images.begin()->second.height();
}

bool ListView::SetItemImages(int row, int icon, int stateImage)
{
    auto* view = AsTree(Widget());
    if (row < 0 || row >= view->topLevelItemCount())
        return false;
    QTreeWidgetItem* item = view->topLevelItem(row);
    // A negative icon is stored as unset so drawRow reports -1; a negative state image is stored
    // as 0.
    item->setData(0, kIconRole, icon < 0 ? QVariant() : QVariant(icon));
    item->setData(0, kStateImageRole, std::max(0, stateImage));
    return true;
}

void ListView::DrawImage(DeviceContext& dc, ImageList list, int index, int x, int y, bool selected) const
{
    const auto& images = AsTree(Widget())->images[list == kStateImages ? 1 : 0];
    const auto it = images.find(index);
    if (it == images.end())
        return;
    QPainter& p = dc.Painter();
    // An unselected picture is drawn as it is.
    if (!selected) {
        p.drawImage(QPoint(x, y), it->second);
        return;
    }
    // Selected: the picture blended half with the highlight colour.
    QImage blended = it->second.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter tint(&blended);
    // SourceAtop paints only where the picture already has alpha, and the colour's alpha of 128
    // blends it half over the picture.
    tint.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    tint.fillRect(blended.rect(), QColor(0, 120, 215, 128));
    tint.end();
    p.drawImage(QPoint(x, y), blended);
}

void ListView::SetWheelHandler(std::function<bool(int)> handler) { AsTree(Widget())->onWheel = std::move(handler); }

void ListView::SetDropHandler(std::function<void(const std::vector<std::string>&)> handler)
{
    auto* view = AsTree(Widget());
    view->onDrop = std::move(handler);
    // Both the view and its viewport must accept drops for them to arrive; an empty handler turns
    // dropping off.
    view->setAcceptDrops(static_cast<bool>(view->onDrop));
    view->viewport()->setAcceptDrops(static_cast<bool>(view->onDrop));
}

void ListView::Wire()
{
    auto* view = AsTree(Widget());
    // Maps an item to its top-level row, null to -1.
    auto row = [view](QTreeWidgetItem* item) { return item == nullptr ? -1 : view->indexOfTopLevelItem(item); };
    // Sends nothing while a Quiet is active or once the owner has no window.
    auto send = [this](int code, intptr_t param) {
        if (!Quiet::Active() && Owner().IsWindow())
            Owner().SendCommand(Id(), code, param);
    };
    // Each connection holds Life(), and does nothing once it has expired, because the lambda also
    // uses this and send.
    QObject::connect(view, &QTreeWidget::itemClicked, view, [life = Life(), send, row](QTreeWidgetItem* item) {
        if (!life.expired())
            send(NM_CLICK, row(item));
    });
    QObject::connect(view, &QTreeWidget::itemDoubleClicked, view, [life = Life(), send, row](QTreeWidgetItem* item) {
        if (!life.expired())
            send(NM_DBLCLK, row(item));
    });
    // Sends the row now selected, -1 after the selection is cleared.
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
    // Only with TVS_CHECKBOXES does an item get a check state, which is what makes Qt draw a box.
    if (Style() & TVS_CHECKBOXES)
        item->setCheckState(0, Qt::Unchecked);
    // Parent 0 puts the item at the top level; any other handle must name a live item.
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
    // Deleting an item removes it from the tree and deletes its children, whose handles then no
    // longer name items.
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
    // The iterator walks every item depth-first, children of collapsed items included.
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

// A top-level item's parent() is null, so its Parent is 0.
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
    // Handle 0 clears the selection but, unlike ListView::SelectItem, keeps the current item.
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
    // Fails on a tree made without TVS_CHECKBOXES, whose items have no check box.
    if (item == 0 || !(Style() & TVS_CHECKBOXES))
        return false;
    Quiet quiet;
    ItemOf(item)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    return true;
}

bool TreeView::GetCheck(Item item) const { return item != 0 && ItemOf(item)->checkState(0) == Qt::Checked; }

bool TreeView::SetStateImage(int number, int width, int height, const uint32_t* pixels)
{
    // Numbers start at 1 because state 0 means no image.
    if (number <= 0 || width <= 0 || height <= 0 || pixels == nullptr)
        return false;
    const QImage view(reinterpret_cast<const uchar*>(pixels), width, height, static_cast<qsizetype>(width) * 4,
                      QImage::Format_ARGB32);
    StateImages()[Widget()][number] = QIcon(QPixmap::fromImage(view.copy()));
    // The tree's icon size follows the last picture set, so all state images are shown at that
    // size.
    AsTree(Widget())->setIconSize(QSize(width, height));
    return true;
}

bool TreeView::SetItemState(Item item, int stateImage)
{
    if (item == 0 || stateImage < 0)
        return false;
    // The number is stored and the icon looked up now, so an item picks up a picture set later
    // only when SetItemState is called again; a number with no picture gives an empty icon.
    QTreeWidgetItem* it = ItemOf(item);
    it->setData(0, kStateRole, stateImage);
    // operator[] creates this tree's entry when it has no pictures yet; it is erased when the
    // widget is destroyed.
    const auto& images = StateImages()[Widget()];
    const auto found = images.find(stateImage);
    it->setIcon(0, found == images.end() ? QIcon() : found->second);
    return true;
}

int TreeView::ItemState(Item item) const { return item == 0 ? 0 : ItemOf(item)->data(0, kStateRole).toInt(); }

void TreeView::SetDoubleClickHandler(std::function<void(Item)> handler)
{
    auto* view = AsTree(Widget());
    // An empty handler clears the hook, so double clicks go back to the tree.
    if (!handler) {
        view->onDoubleClick = nullptr;
        return;
    }
    // The wrapper turns Qt's item pointer into a handle before calling the handler.
    view->onDoubleClick = [handler = std::move(handler)](QTreeWidgetItem* item) { handler(HandleOf(item)); };
}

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
    // Expanding and collapsing both send TVN_ITEMEXPANDED with the item; the receiver tells them
    // apart with IsExpanded.
    QObject::connect(view, &QTreeWidget::itemExpanded, view, [life = Life(), send](QTreeWidgetItem* item) {
        if (!life.expired())
            send(TVN_ITEMEXPANDED, HandleOf(item));
    });
    QObject::connect(view, &QTreeWidget::itemCollapsed, view, [life = Life(), send](QTreeWidgetItem* item) {
        if (!life.expired())
            send(TVN_ITEMEXPANDED, HandleOf(item));
    });
    // Sends the selected item's handle, 0 when none is selected.
    view->onReturn = [life = Life(), send, this] {
        if (!life.expired())
            send(NM_RETURN, Selected());
    };
}

}  // namespace ui
