// The in-band format of the rows of a selection list (what a row source's
// display text may carry), the colours it gives, the shortening of cell texts
// that do not fit, and the clean-up of a row for the clipboard. Plain code: the
// list window draws with it, the tests read it directly.
//
// A display row may start with the colour codes "~G", "~F", "~H", "~S", "~V"
// (looked for in this order, each removed when present); a row "~~" is a
// separator line. Cells are separated by TAB. A cell that starts with "~A" runs
// to the right edge of the window and is never shortened; a cell that starts
// with a byte 1 to 9 gets a background colour of its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/paint/color.h"

namespace dialogs {

struct VLCell {
    std::string text;
    bool toRightEdge = false;  // "~A"
    int colorByte = 0;         // 1..9, 0: none
};

struct VLRow {
    // The colour code in force: 'G', 'F', 'H', 'S', 'V' (the first of them in
    // that order that the row carried) or 0.
    char colorCode = 0;
    bool separator = false;
    std::vector<VLCell> cells;
};

VLRow ParseVLRow(std::string_view text);

struct VLColors {
    ui::COLORREF text = ui::RGB(0, 0, 0);
    ui::COLORREF background = ui::RGB(255, 255, 255);
    bool operator==(const VLColors&) const = default;
};

// The colours of a row. `ordinaryText`: the text colour of rows without a
// code (the user font's colour, else black); `background`: the window's, or the
// alternate colour on even rows.
VLColors VLRowColors(char colorCode, bool selected, ui::COLORREF ordinaryText, ui::COLORREF background);
// The colours of a cell with a colour byte inside a row of `row` colours.
VLColors VLCellColors(const VLColors& row, int colorByte, bool selected, char colorCode);

// Shortens a cell text to `available` pixels as the list does: only texts longer
// than 5 characters; ".." marks the cut unless the first character cut was a
// blank, comma, point or semicolon. `width` measures a text in pixels.
std::string ShortenVLCell(std::string_view text, int available, const std::function<int(std::string_view)>& width);

// Whether a cell would be read as a formula by a spreadsheet: it starts with
// '=', '+', '-' or '@' (after blanks) and is not a plain number: a sign and
// nothing but digits, points and commas ("-12,50", "+3").
bool LooksLikeFormula(std::string_view cell);
// A row's text for the clipboard (without its line end): a leading code "~"
// plus a letter removed, line feeds as "/", other control characters but TAB
// dropped, leading double quotes removed, and each cell that a spreadsheet would
// take for a formula preceded by an apostrophe.
std::string VLClipboardLine(std::string_view rowText);

}  // namespace dialogs
