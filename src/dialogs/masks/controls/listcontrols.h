// The list, tree and frame controls of masks: a field's rows as a report list
// view (CListViewEx) or as an owner-drawn list box (CDlgListBox), a tree of
// check items (CDlgTreeClass) and a group frame (CDlgGroupBox).
//
// Rows: all columns of a row travel as one text, the columns separated by TAB
// characters. Leading pairs of '~' and a letter choose the row's colour code
// (A 5, B 3, F 2, G 1, L 4, N 6; the last known pair wins) and are cut off;
// the code becomes the row's item data (low 4 bits; bits 4..7 == 1 give a
// yellow background). A column that begins with a character of code 0..5 is a
// marked cell: the character chooses the cell's colour and is not shown.
//
// The list view turns its keys into the field's further-button commands
// (40139 + button number), the wheel into a selection step and dropped files
// into calls of the field's drop-files procedure (or the drop callback), after
// which it rebuilds the changed rows.
//
// Every colour, layout and key rule lies in a plain function below, so it is
// tested without a widget; the classes bind them to the window layer's
// controls. User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/dialog/fieldcontrols.h"
#include "ui/controls/owner_drawn.h"
#include "ui/controls/views.h"
#include "ui/paint/color.h"

namespace ui {
class Dialog;
class RichEdit;
class ListView;
class ListBox;
class DeviceContext;
struct ListRowPaint;
}  // namespace ui

namespace dialogs {

using ui::COLORREF;

// What a list field's drop-files procedure (Maskenfeld::dropFilesProc) points
// to: one dropped path; *firstChangedRow receives the first row it changed.
// Answers 1 (rows changed: they are built again), 2 (stop: the other paths are
// not handed on) or anything else (go on).
using MaskDropFilesProc = int32_t (*)(const char* path, int32_t* firstChangedRow);
// The drop callback of a list view (drop flag 0x20): the path, the control, the
// path again and the kind (64 a folder, 128 a file).
using ListDropCallback = void (*)(const char* path, ui::ListView* control, const char* path2, int32_t* kind);

// Drop flags.
inline constexpr uint32_t kDropFiles = 0x1;
inline constexpr uint32_t kDropFolders = 0x2;
inline constexpr uint32_t kDropOnlyExtension = 0x10;
inline constexpr uint32_t kDropToCallback = 0x20;
inline constexpr int32_t kDropKindFolder = 64;
inline constexpr int32_t kDropKindFile = 128;

// The colour code of a row text's leading '~' pairs (0: none) and the text
// after them.
struct RowColour {
    uint8_t code = 0;
    std::string_view rest;
};
RowColour ParseRowColour(std::string_view text);

// The text colour of a row by its colour code.
COLORREF RowTextColour(uint8_t code, bool selected);
// The fill of a marked cell (markers 0..5) by the row's look: normal, selected
// with the focus, selected without it.
COLORREF MarkedCellColour(uint8_t marker, bool selected, bool focusHighlighted);
// The text colour of a marked cell: black in a selected row; RGB(50,50,50) for
// markers 0, 2, 3, 4 and 5 in a normal row of colour code 5 or 6; else the
// row's text colour.
COLORREF MarkedCellTextColour(uint8_t marker, bool selected, uint8_t rowCode, COLORREF rowText);
// A cell's marker (0..5) and its text without it; -1 for an unmarked cell.
struct Cell {
    int marker = -1;
    std::string_view text;
};
Cell SplitMarker(std::string_view cell);
// The cells of a row text, split at TAB characters.
std::vector<std::string_view> SplitRow(std::string_view text);

// The button number a list-view key asks for: 0 when the key is no list key
// or the field has no number for it; -1 for the keys that are not list keys.
int ListKeyButton(const Maskenfeld& field, int vk, bool ctrl, bool f4Bound);

// A text that fits `width` pixels as `measure` measures it: whole when it
// fits, else as long a beginning as fits followed by "..." (only what of the
// dots fits when not even they do).
std::string EllipsisText(std::string_view text, int width, const std::function<int(std::string_view)>& measure);

// The row the wheel selects: a turn towards the user (delta <= 0) the next
// row (row 0 with none selected), away the row before; -1 changes nothing.
int WheelRow(int selected, int count, int delta);

// The columns of a list-box row: at most 8, at the tab stops 39, 51, 119,
// 149, 178, 201 and 240 dialog units; text beyond the eighth column stays in
// the last one, TABs and all. Pixels from the item's left edge; right
// exclusive. Every column keeps inside the item: one that would begin past
// its right edge is empty there.
struct BoxColumn {
    int left = 0, right = 0;
    std::string text;
};
std::vector<BoxColumn> ListBoxColumns(std::string_view text, int itemRight, int baseUnitX);

// Whether a dropped path passes the flags; its kind (64, 128) or 0.
int32_t DropKind(std::string_view path, uint32_t flags, std::string_view extension);

}  // namespace dialogs

class CListViewEx : public CDlgControl {
public:
    CListViewEx(CMaskDialog* owner, Maskenfeld* field, uint8_t inputClass, uint16_t fieldIndex);
    ~CListViewEx() override;

    // Binds the wrapper to its list view: the row drawing, the wheel, and the
    // drop when the field has a drop-files procedure or option DROPFILES.
    void AttachView(ui::ListView* view);
    ui::ListView* View() const;

    bool OnKeyDown(const ui::KeyEvent& k) override;
    void OnSetFocus() override;
    intptr_t OnWheel(int delta);
    void OnDropFiles(const std::vector<std::string>& paths);
    void DrawItem(ui::DeviceContext& dc, const ui::ListRowPaint& row);

    // A row into the list (row index, column count, row text): the colour code
    // into the item data, the rest as the first column's text.
    void InsertRow(int row, int columns, std::string_view text);
    void UpdateRow(int row, int columns, std::string_view text);

    uint32_t dropFlags = dialogs::kDropFiles;
    std::string extension;  // with kDropOnlyExtension, dot included
    dialogs::ListDropCallback dropCallback = nullptr;
    uint32_t value = 0;

private:
    void RebuildRows(int firstChanged, uint32_t oldCount);
    uint32_t RowCount() const;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

class CDlgListBox : public CDlgControl {
public:
    CDlgListBox(CMaskDialog* owner, Maskenfeld* field, uint8_t inputClass, uint16_t fieldIndex);
    void AttachBox(ui::ListBox* box);
    void DrawItem(ui::DeviceContext& dc, const ui::ListRowPaint& row);

private:
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

namespace dialogs {

// The tree notices of a mask dialog (from its tree `treeId`): a new selection shows the element's
// language text in control 40491 (empty for an element without one, nothing
// for an item that is no element's); an item opened or closed shows image 6 or
// 5. Answers 1.
inline constexpr int kTreeTextControl = 40491;
intptr_t MaskTreeNotice(CMaskDialog& dialog, int treeId, int code, intptr_t item);

}  // namespace dialogs

class CDlgTreeClass : public CDlgMetaClass {
public:
    explicit CDlgTreeClass(CMaskDialog* owner);
    void AttachTree(ui::TreeView* tree, std::vector<dialogs::MaskTreeElement>* elements);

    // The item of element `index` of the elements: under the item of its
    // parent element (an element of kind 1, a root, at the top), after
    // the items made before it, with `text`; a node shows image 5 (closed), a
    // check item its element's image. The handle goes into the element. 0 when
    // the index is bad, the parent element has no item yet, or the tree is gone.
    ui::TreeView::Item AddItem(size_t index, std::string_view text);
    // The items of all elements in their order, each with its element's
    // language text.
    void AddItems();

    bool OnKeyDown(const ui::KeyEvent& k) override;
    // A double click on the selected item (Space too): a node opens or closes,
    // a check item toggles with its linked entry, into their flag fields.
    void OnDoubleClick();

    uint8_t flags[3] = {};

private:
    std::vector<dialogs::MaskTreeElement>* elements_ = nullptr;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// A group frame drawn by the mask: the frame geometry. Alignment by the
// button style bits: 0x200 right, 0x300 centred, else left.
struct GroupFrame {
    int lineY = 0;        // the frame's top line
    int captionLeft = 0;  // where the caption starts
    int captionRight = 0;
};
GroupFrame GroupFrameLayout(int left, int top, int right, uint32_t style, int captionWidth, int captionHeight);

// The frame colours.
inline constexpr ui::COLORREF kGroupShadow = ui::RGB(160, 160, 160);
inline constexpr ui::COLORREF kGroupHighlight = ui::RGB(255, 255, 255);
inline constexpr uint32_t kGroupFlat = 0x8000;
inline constexpr uint32_t kGroupNoCaption = 0x40 | 0x80;  // extended style bits

// A group frame that the mask draws itself in place of a group box of its
// dialog: an etched frame (flat with style 0x8000) with the caption " text "
// in the mask's 8-point font, greyed while disabled.
class CDlgGroupBox : public ui::OwnerDrawn {
public:
    explicit CDlgGroupBox(CMaskDialog* owner);
    // Takes the place of the dialog's group box `id` (style gains 0xF); false
    // when there is none.
    bool Attach(int id);
    // Draws the frame into a rectangle (right and bottom exclusive).
    static void DrawFrame(ui::DeviceContext& dc, int left, int top, int right, int bottom, uint32_t style,
                          uint32_t exStyle, const std::string& text, bool enabled);

    CMaskDialog* owner = nullptr;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    std::string text;
    bool enabled = true;

protected:
    void OnPaint(ui::DeviceContext& dc) override;
};

// The small wrappers, for applications (the mask's set-up uses neither): a
// rich edit and a list box of a dialog taken over by id. The window stays the
// dialog's; the wrapper refers to it and has none once the window is gone
// (the dialog object itself must outlive the wrapper).
template <class Item>
class DialogItemRef {
public:
    virtual ~DialogItemRef() = default;
    // Takes over the dialog's control `id` of this kind; false when it has none.
    bool Attach(ui::Dialog& dialog, int id)
    {
        dialog_ = &dialog;
        id_ = id;
        if (Control())
            return true;
        dialog_ = nullptr;
        return false;
    }
    // The control, found again on each use; none once the window is gone.
    Item* Control() const { return dialog_ && dialog_->IsWindow() ? dialog_->template Item<Item>(id_) : nullptr; }

private:
    ui::Dialog* dialog_ = nullptr;
    int id_ = 0;
};
class CMyRichEditView : public DialogItemRef<ui::RichEdit> {};
class CMyListBox : public DialogItemRef<ui::ListBox> {
public:
    // Shows the plain message "Test".
    void ShowTest();
};

// A check box whose keys go through the mask's key hook (current page 0);
// keys it does not take have their default handling.
class CDatePickerCheckboxClass : public CDlgMetaClass {
public:
    CDatePickerCheckboxClass(CMaskDialog* owner, CMaske* mask);
    bool OnKeyDown(const ui::KeyEvent& k) override;
    CMaske* mask = nullptr;
};
