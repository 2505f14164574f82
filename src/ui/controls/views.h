// The report list view (rows of columns, each row painted whole) and the tree view
// (with check boxes and state images). Both report to their dialog with the
// notification codes below and the item concerned as the command's param.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/controls/control.h"
#include "ui/paint/color.h"

namespace ui {

class DeviceContext;

// One row of a list drawn by its owner: its place in the list's client pixels
// (right and bottom exclusive), its look and its columns.
struct ListRowPaint {
    int row = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool selected = false;  // selected (a list view: its row is selected)
    bool focused = false;   // the list has the focus
    std::string text;       // the first column's text (a list box: the entry)
    struct Column {
        int width = 0;
        int align = 0;  // 0 left, 1 right, 2 centred
    };
    std::vector<Column> columns;  // a list view's columns, left to right
    int stateImage = 0;           // a list view's row: its state image (0: none)
    int icon = -1;                // its small icon (-1: none)
};
using ListRowPainter = std::function<void(DeviceContext&, const ListRowPaint&)>;

// Notification codes of list and tree views.
inline constexpr int NM_CLICK = -2;
inline constexpr int NM_DBLCLK = -3;
inline constexpr int NM_RETURN = -4;
inline constexpr int LVN_ITEMCHANGED = -101;
inline constexpr int TVN_SELCHANGED = -402;
inline constexpr int TVN_ITEMEXPANDED = -406;

// A report list view: columns with titles and widths in pixels, rows of texts.
// A row is selected whole. Param of its notifications: the row (-1: none).
class ListView : public Control {
public:
    using Control::Control;
    const char* ClassName() const override { return "SysListView32"; }
    std::string Text() const override { return {}; }
    bool SetText(std::string_view) override { return true; }
    bool TakesFocus() const override { return true; }
    bool WantsReturn() const override { return true; }

    int InsertColumn(int index, std::string_view title, int widthPixels);
    int ColumnCount() const;
    // A row with the first column's text; its index, -1 for a bad index (-1: at the end).
    int InsertItem(int index, std::string_view text);
    bool SetItemText(int row, int column, std::string_view text);
    std::string GetItemText(int row, int column) const;
    bool DeleteItem(int row);
    void DeleteAllItems();
    int ItemCount() const;
    int SelectedItem() const;  // -1: none
    bool SelectItem(int row);  // -1 clears; reports nothing
    // The colours one row is painted in (COLORREF; kNoColor: the view's own).
    bool SetRowColors(int row, uint32_t text, uint32_t background);
    // A value of the program's per row (0 for a bad row).
    bool SetItemData(int row, uint32_t data);
    uint32_t ItemData(int row) const;
    // The alignment of a column's cells (0 left, 1 right, 2 centred).
    bool SetColumnAlign(int column, int align);
    // The owner draws each row whole (nullptr: the view draws them).
    void SetRowPainter(ListRowPainter painter);

    // The view's two image lists: small icons and state images, each picture
    // at an index (0 and up), width x height pixels, 0xAARRGGBB. All pictures
    // of a list have the size of the first one set.
    enum ImageList { kSmallIcons = 0, kStateImages = 1 };
    bool SetImage(ImageList list, int index, int width, int height, const uint32_t* pixels);
    // The size of a list's pictures (0 x 0 while it has none).
    int ImageWidth(ImageList list) const;
    int ImageHeight(ImageList list) const;
    // A row's small icon (-1: none) and state image (0: none; n shows the state
    // image at index n - 1).
    bool SetItemImages(int row, int icon, int stateImage);
    // Draws a picture of a list at x, y (nothing for one that is not set);
    // `selected` draws it in the selected style.
    void DrawImage(DeviceContext& dc, ImageList list, int index, int x, int y, bool selected) const;
    // The wheel goes to the handler (delta in 120ths, positive away from the
    // user) instead of scrolling; answers whether it took the turn.
    void SetWheelHandler(std::function<bool(int delta)> handler);
    // Files dropped on the view go to the handler (local paths, CP1252, in the
    // order of the drop); nullptr: the view takes no drops.
    void SetDropHandler(std::function<void(const std::vector<std::string>&)> handler);

protected:
    void Wire() override;
};

// A tree view. Items are handles (0: none, the root). With TVS_CHECKBOXES each
// item has a check box; state images (a number per item, 0: none) are drawn before
// the text from the pictures set with SetStateImage. Param of its notifications:
// the item's handle.
class TreeView : public Control {
public:
    using Item = intptr_t;
    using Control::Control;
    const char* ClassName() const override { return "SysTreeView32"; }
    std::string Text() const override { return {}; }
    bool SetText(std::string_view) override { return true; }
    bool TakesFocus() const override { return true; }
    bool WantsReturn() const override { return true; }

    // A new item under `parent` (0: at the top), after its other children.
    Item InsertItem(std::string_view text, Item parent = 0);
    bool DeleteItem(Item item);
    void DeleteAllItems();
    int Count() const;
    std::string ItemText(Item item) const;
    bool SetItemText(Item item, std::string_view text);
    Item Parent(Item item) const;
    std::vector<Item> Children(Item parent) const;
    bool Expand(Item item, bool expand);  // reports nothing
    bool IsExpanded(Item item) const;
    Item Selected() const;
    bool Select(Item item);  // reports nothing
    bool SetCheck(Item item, bool checked);
    bool GetCheck(Item item) const;
    // The picture of state image `number` (1 and up): width x height pixels,
    // 0xAARRGGBB.
    bool SetStateImage(int number, int width, int height, const uint32_t* pixels);
    bool SetItemState(Item item, int stateImage);
    int ItemState(Item item) const;
    // A double click on an item goes to the handler, which then does what the
    // tree did itself (opening and closing a node); nullptr gives it back.
    void SetDoubleClickHandler(std::function<void(Item)> handler);

protected:
    void Wire() override;
};

}  // namespace ui
