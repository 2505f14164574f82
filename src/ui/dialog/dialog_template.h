// Dialog descriptions: what a dialog window is built from. A description gives
// the caption, the client size in dialog units, style flags, an optional font and
// the controls in order (the order is the tab order and the order in which the
// controls are walked). Descriptions are registered by dialog id once at start-up;
// a description made at run time can also be handed to a dialog directly.
//
// Style flags use the Windows bit values, so that styles computed elsewhere keep
// their meaning here.
//
// Dialog units map to pixels with the base units of the dialog's font (see
// DialogBaseUnits), so that a description drawn for one font shows its texts
// whole in another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

// Window styles (dialog and controls).
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_GROUP = 0x00020000;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;

// Dialog styles.
inline constexpr uint32_t DS_SETFONT = 0x40;
inline constexpr uint32_t DS_MODALFRAME = 0x80;
inline constexpr uint32_t DS_CENTER = 0x800;

// Button styles.
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
inline constexpr uint32_t BS_3STATE = 0x5;      // check box: low four bits
inline constexpr uint32_t BS_AUTO3STATE = 0x6;  // check box: low four bits
inline constexpr uint32_t BS_ICON = 0x40;       // push button showing an icon
inline constexpr uint32_t BS_BITMAP = 0x80;     // push button showing a bitmap
inline constexpr uint32_t BS_NOTIFY = 0x4000;   // buttons report focus changes
inline constexpr uint32_t BS_FLAT = 0x8000;     // group box: one plain line

// List box styles.
inline constexpr uint32_t LBS_OWNERDRAWFIXED = 0x10;
inline constexpr uint32_t LBS_USETABSTOPS = 0x80;

// Tree view styles.
inline constexpr uint32_t TVS_HASBUTTONS = 0x1;
inline constexpr uint32_t TVS_CHECKBOXES = 0x100;

// Edit styles.
inline constexpr uint32_t ES_CENTER = 0x1;
inline constexpr uint32_t ES_RIGHT = 0x2;
inline constexpr uint32_t ES_MULTILINE = 0x4;
inline constexpr uint32_t ES_PASSWORD = 0x20;
inline constexpr uint32_t ES_READONLY = 0x800;
inline constexpr uint32_t ES_WANTRETURN = 0x1000;  // multi-line: Enter goes to the edit
inline constexpr uint32_t ES_NUMBER = 0x2000;

// Static styles. A static without an ellipsis style wraps its text at word
// ends; with one it keeps to one line and shows what fits, cut with "…" at the
// end (SS_ENDELLIPSIS, SS_WORDELLIPSIS) or in the middle so that the end stays
// (SS_PATHELLIPSIS), and the whole text is its tooltip while it is cut. The
// control's text stays the whole text.
inline constexpr uint32_t SS_CENTER = 0x1;
inline constexpr uint32_t SS_RIGHT = 0x2;
inline constexpr uint32_t SS_ENDELLIPSIS = 0x4000;
inline constexpr uint32_t SS_PATHELLIPSIS = 0x8000;
inline constexpr uint32_t SS_WORDELLIPSIS = 0xC000;
inline constexpr uint32_t SS_ELLIPSISMASK = 0xC000;

// Combo box styles: the low two bits choose the kind.
inline constexpr uint32_t CBS_DROPDOWN = 0x2;      // edit field with a list
inline constexpr uint32_t CBS_DROPDOWNLIST = 0x3;  // list only

enum class ControlKind {
    Static,       // text
    Picture,      // bitmap or icon; the text names the picture
    PushButton,   // BS_DEFPUSHBUTTON makes it the default button
    Edit,         // ES_MULTILINE, ES_READONLY, ES_PASSWORD, ES_NUMBER
    CheckBox,     // checks itself when clicked
    RadioButton,  // checks itself and clears the others of its group when clicked
    GroupBox,     // frame with a title; the controls it frames are its siblings
    ListBox,
    ComboBox,  // CBS_DROPDOWNLIST (default) or CBS_DROPDOWN
    ProgressBar,
    ListView,     // report view: rows of columns
    TreeView,     // TVS_CHECKBOXES
    TabControl,   // tabs whose pages are child dialogs
    RichEdit,     // holds plain text
    Placeholder,  // a place a window of the dialog's owner fills
};

struct ControlTemplate {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    std::string text;                  // CP1252
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units, in the dialog's client area
    // WS_VISIBLE, WS_DISABLED, WS_TABSTOP, WS_GROUP and the kind's own bits.
    // A radio group runs from a control with WS_GROUP to the next one with it.
    uint32_t style = WS_VISIBLE;
};

struct DialogTemplate {
    int id = 0;
    std::string caption;  // CP1252
    int x = 0, y = 0;     // dialog units from the parent's (or the screen's) top left
    int cx = 0, cy = 0;   // client size in dialog units
    // WS_CHILD places the dialog inside its parent dialog (a page); without it
    // the dialog is a window of its own. WS_VISIBLE shows a modeless dialog when it
    // is created (a modal one is always shown).
    uint32_t style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    std::string fontFace;  // CP1252; empty: the application's font
    int fontPoints = 0;    // 0: the application's size
    std::vector<ControlTemplate> controls;
};

// The base units of a dialog, as the dialog-unit rule defines them from the
// dialog's font: the horizontal one is the average width of the 52 letters
// "A".."Z" and "a".."z" (rounded to whole pixels), the vertical one the font's
// height. 4 horizontal units are one horizontal base unit, 8 vertical units one
// vertical base unit. The defaults serve where there is no font to measure (no
// application object).
struct DialogBaseUnits {
    int x = 6;   // pixels per 4 horizontal units
    int y = 13;  // pixels per 8 vertical units

    bool operator==(const DialogBaseUnits&) const = default;
};

// Dialog units -> pixels with the given base units, rounded half away from zero.
int DialogUnitsToPixelsX(int units, const DialogBaseUnits& base);
int DialogUnitsToPixelsY(int units, const DialogBaseUnits& base);

// The base units of a description's font: its face and size, the application's
// font for what it leaves out (the font its window is built with). Without an
// application object the defaults of DialogBaseUnits.
DialogBaseUnits DialogBaseUnitsOf(const DialogTemplate& description);

// A description read from a binary dialog template (a DLGTEMPLATE header and its
// DLGITEMTEMPLATE items, UTF-16 strings; see dialogs/packdialog.h), so that a
// description packed at run time is shown through the same builder. Classes
// map to kinds: the predefined ordinals (button by its style, edit, static,
// list box, combo box) and the class names of the common controls. false (and
// `error` set) when the bytes end early or an item's class is unknown.
bool DialogTemplateFromBytes(const uint8_t* bytes, size_t size, DialogTemplate& out, std::string& error);

// The process-wide registry of descriptions by dialog id.
// Registers a description under its id; false (and nothing changes) when the id
// is taken or is 0.
bool RegisterDialogTemplate(DialogTemplate description);
// The description of an id, nullptr when none is registered. The pointer stays
// valid until the id is unregistered or the registry is reset.
const DialogTemplate* FindDialogTemplate(int id);
bool UnregisterDialogTemplate(int id);
// The ids registered now, in ascending order.
std::vector<int> RegisteredDialogTemplateIds();
// Forgets every description (tests).
void ResetDialogTemplates();

}  // namespace ui
