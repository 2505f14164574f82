// Dialog descriptions: what a dialog window is built from. A description gives
// the caption, the client size in dialog units, style flags, an optional font and
// the controls in order (the order is the tab order and the order in which the
// controls are walked). Descriptions are registered by dialog id once at start-up;
// a description made at run time can also be handed to a dialog directly.
//
// Style flags use the Windows bit values, so that styles computed elsewhere keep
// their meaning here.
//
// Dialog units map to pixels with fixed base units, whatever the font: 4
// horizontal units are 6 pixels and 8 vertical units are 13 pixels (x * 1.5,
// y * 1.625), rounded half away from zero.
#pragma once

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
inline constexpr uint32_t BS_NOTIFY = 0x4000;  // buttons report focus changes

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

// Dialog units -> pixels with the fixed base units above.
inline constexpr int kBaseUnitX = 6;   // pixels per 4 horizontal units
inline constexpr int kBaseUnitY = 13;  // pixels per 8 vertical units
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

// The process-wide registry of descriptions by dialog id.
// Registers a description under its id; false (and nothing changes) when the id
// is taken or is 0.
bool RegisterDialogTemplate(DialogTemplate description);
// The description of an id, nullptr when none is registered. The pointer stays
// valid until the id is unregistered or the registry is reset.
const DialogTemplate* FindDialogTemplate(int id);
bool UnregisterDialogTemplate(int id);
// Forgets every description (tests).
void ResetDialogTemplates();

}  // namespace ui
