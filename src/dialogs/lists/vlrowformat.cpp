// The in-band row format of the selection list.
#include "dialogs/lists/vlrowformat.h"

#include <cctype>

namespace dialogs {

using ui::COLORREF;
using ui::RGB;

// Colour prefixes are tried once each, in the order G, F, H, S, V, and the first one stripped sets
// the colour code. So "~G~Fx" strips both and keeps G, while "~F~Gx" strips only ~F and leaves
// "~Gx" as cell text. After the prefixes, "~~" makes a separator row with no cells. Otherwise the
// rest splits on tabs, and an empty text still yields one empty cell.
VLRow ParseVLRow(std::string_view text)
{
    VLRow row;
    static constexpr char kCodes[] = {'G', 'F', 'H', 'S', 'V'};
    for (char code : kCodes) {
        if (text.size() >= 2 && text[0] == '~' && text[1] == code) {
            text.remove_prefix(2);
            if (row.colorCode == 0)
                row.colorCode = code;
        }
    }
    if (text.size() >= 2 && text[0] == '~' && text[1] == '~') {
        row.separator = true;
        return row;
    }
    size_t start = 0;
    for (;;) {
        const size_t tab = text.find('\t', start);
        std::string_view cell =
            text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        VLCell c;
        // A cell takes either the right-edge mark "~A" or one leading byte 1..9 as its colour
        // byte, never both. For example, "\x02b" becomes colour byte 2 and text "b".
        if (cell.size() >= 2 && cell[0] == '~' && cell[1] == 'A') {
            c.toRightEdge = true;
            cell.remove_prefix(2);
        } else if (!cell.empty() && cell[0] >= 1 && cell[0] <= 9) {
            c.colorByte = cell[0];
            cell.remove_prefix(1);
        }
        c.text = std::string(cell);
        row.cells.push_back(std::move(c));
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    return row;
}

// A selected row always gets the fixed blue background with a light text colour for its code. An
// unselected row keeps the caller's background, and its text takes the code's colour, or
// ordinaryText for code 0 or any unknown code.
VLColors VLRowColors(char colorCode, bool selected, COLORREF ordinaryText, COLORREF background)
{
    VLColors c;
    if (selected) {
        c.background = RGB(0, 0, 200);
        switch (colorCode) {
            case 'G':
                c.text = RGB(80, 255, 80);
                break;
            case 'F':
                c.text = RGB(255, 160, 160);
                break;
            case 'H':
                c.text = RGB(200, 230, 255);
                break;
            case 'S':
                c.text = RGB(210, 160, 255);
                break;
            case 'V':
                c.text = RGB(255, 210, 50);
                break;
            default:
                c.text = RGB(255, 255, 255);
                break;
        }
        return c;
    }
    c.background = background;
    switch (colorCode) {
        case 'G':
            c.text = RGB(20, 180, 20);
            break;
        case 'F':
            c.text = RGB(200, 0, 0);
            break;
        case 'H':
            c.text = RGB(0, 150, 255);
            break;
        case 'S':
            c.text = RGB(170, 0, 255);
            break;
        case 'V':
            c.text = RGB(230, 160, 0);
            break;
        default:
            c.text = ordinaryText;
            break;
    }
    return c;
}

// Starts from the row colours and overrides them per colour byte. Byte 0 and bytes 7..9 leave the
// row colours unchanged.
VLColors VLCellColors(const VLColors& row, int colorByte, bool selected, char colorCode)
{
    VLColors c = row;
    switch (colorByte) {
        case 1:
            if (selected) {
                c.background = RGB(200, 200, 200);
                c.text = RGB(80, 80, 80);
            } else {
                c.background = RGB(255, 255, 0);
            }
            break;
        case 2:
            c.background = RGB(255, 0, 0);
            break;
        case 3:
            c.background = RGB(55, 55, 255);
            break;
        case 4:
            c.background = RGB(50, 255, 50);
            // Only a G row darkens its text on the green cell, so its green text does not vanish
            // on the green background.
            if (colorCode == 'G')
                c.text = RGB(80, 80, 80);
            break;
        case 5:
            c.background = RGB(230, 160, 0);
            break;
        case 6:
            c.background = RGB(150, 150, 150);
            break;
        default:
            break;
    }
    return c;
}

// Texts of at most 5 bytes come back unchanged even when they are too wide. Trailing bytes are
// dropped until one that is not a space, comma, period or semicolon is cut; ".." is then appended,
// and each later round erases the byte just before the dots. For "Hello world" the rounds give
// "Hello worl..", then "Hello wor..", and so on until the width fits.
std::string ShortenVLCell(std::string_view text, int available, const std::function<int(std::string_view)>& width)
{
    std::string s(text);
    if (s.size() <= 5)
        return s;
    bool dotted = false;
    // A cell holds at most a cached row (400 bytes): the loop ends long before
    // this guard.
    for (int round = 0; round < 1000 && width(s) > available; ++round) {
        if (!dotted) {
            if (s.empty())
                break;
            const char cut = s.back();
            s.pop_back();
            if (cut != ' ' && cut != ',' && cut != '.' && cut != ';') {
                s += "..";
                dotted = true;
            }
        } else {
            // Once dotted, the string has at least the two dots, so this stops at ".." alone and
            // keeps erase from reaching before the start.
            if (s.size() <= 2)
                break;
            s.erase(s.size() - 3, 1);
        }
    }
    return s;
}

// Leading spaces are skipped, and an all-space cell is not a formula. "=" and "@" always count.
// "+" or "-" counts unless the rest holds at least one digit and only digits, dots, commas and
// spaces: "-1,5" is a number, while "-" and "+a" are formulas.
bool LooksLikeFormula(std::string_view cell)
{
    size_t i = 0;
    while (i < cell.size() && cell[i] == ' ')
        ++i;
    if (i == cell.size())
        return false;
    const char first = cell[i];
    if (first != '=' && first != '+' && first != '-' && first != '@')
        return false;
    if (first == '=' || first == '@')
        return true;
    // A sign before a plain number is a number, not a formula.
    bool digit = false;
    for (size_t k = i + 1; k < cell.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(cell[k]);
        if (std::isdigit(c))
            digit = true;
        else if (c != '.' && c != ',' && c != ' ')
            return true;
    }
    return !digit;
}

// Only one leading "~" plus capital letter is removed, so a second colour prefix or a separator
// "~~" stays in the line.
std::string VLClipboardLine(std::string_view rowText)
{
    std::string_view t = rowText;
    if (t.size() >= 2 && t[0] == '~' && t[1] >= 'A' && t[1] <= 'Z')
        t.remove_prefix(2);
    std::string clean;
    clean.reserve(t.size());
    for (char ch : t) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Newlines become "/" so that a row stays one clipboard line. Other control bytes,
        // including cell colour bytes 1..9, are dropped, and tabs are kept as cell breaks.
        if (c == '\n')
            clean += '/';
        else if (c < 32 && c != '\t')
            continue;
        else
            clean += ch;
    }
    // Quotes are stripped only at the start of the whole line, not at the start of each cell.
    size_t quotes = 0;
    while (quotes < clean.size() && clean[quotes] == '"')
        ++quotes;
    clean.erase(0, quotes);
    std::string out;
    out.reserve(clean.size() + 4);
    size_t start = 0;
    for (;;) {
        const size_t tab = clean.find('\t', start);
        const std::string_view cell =
            std::string_view(clean).substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        // A cell that looks like a formula is written with a leading apostrophe.
        if (LooksLikeFormula(cell))
            out += '\'';
        out += cell;
        if (tab == std::string::npos)
            break;
        out += '\t';
        start = tab + 1;
    }
    return out;
}

}  // namespace dialogs
