// The in-band row format, the shortening of cells and the clipboard line, as
// tables of cases.
#include "dialogs/lists/vlrowformat.h"

#include <gtest/gtest.h>

using namespace dialogs;
using ui::RGB;

// Each case gives a row text and what ParseVLRow must make of it: the leading colour code, the
// separator flag, and for each cell its text, colour byte and right-edge flag. A tilde with an
// unlisted letter, as in "~Xx", stays as text with code 0, while "~~", alone or after a code,
// makes the row a separator with no cells.
TEST(VLRowFormat, CodesCellsAndSeparators)
{
    struct Case {
        const char* text;
        char code;
        bool separator;
        std::vector<std::string> cells;
        std::vector<int> colorBytes;
        std::vector<bool> toEdge;
    } cases[] = {
        {"Meier", 0, false, {"Meier"}, {0}, {false}},
        {"~GMeier\t12", 'G', false, {"Meier", "12"}, {0, 0}, {false, false}},
        {"~G~HMeier", 'G', false, {"Meier"}, {0}, {false}},    // both removed, G first
        {"~H~GMeier", 'H', false, {"~GMeier"}, {0}, {false}},  // tested in order: G stays
        {"~F~V", 'F', false, {""}, {0}, {false}},
        {"~~", 0, true, {}, {}, {}},
        {"~S~~", 'S', true, {}, {}, {}},
        {"a\t\tb", 0, false, {"a", "", "b"}, {0, 0, 0}, {false, false, false}},
        {"\x01gelb\t~Abreit\t\x07sieben", 0, false, {"gelb", "breit", "sieben"}, {1, 0, 7}, {false, true, false}},
        {"~Xx", 0, false, {"~Xx"}, {0}, {false}},
        {"\t", 0, false, {"", ""}, {0, 0}, {false, false}},
    };
    // A leading control byte becomes the cell's colour byte and leaves its text, so \x01 gives 1
    // and \x07 gives 7; a cell opening with ~A loses that prefix and runs to the right edge.
    for (const Case& c : cases) {
        const VLRow row = ParseVLRow(c.text);
        EXPECT_EQ(row.colorCode, c.code) << c.text;
        EXPECT_EQ(row.separator, c.separator) << c.text;
        // A size mismatch ends the test here, before the loop indexes row.cells past its end.
        ASSERT_EQ(row.cells.size(), c.cells.size()) << c.text;
        for (size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_EQ(row.cells[i].text, c.cells[i]) << c.text << " " << i;
            EXPECT_EQ(row.cells[i].colorByte, c.colorBytes[i]) << c.text << " " << i;
            EXPECT_EQ(row.cells[i].toRightEdge, c.toEdge[i]) << c.text << " " << i;
        }
    }
}

TEST(VLRowFormat, RowAndCellColours)
{
    // user and white are the normal text and background passed in: an uncoded unselected row keeps
    // both, a selected one turns white on RGB(0, 0, 200), and each code sets its own text colour,
    // a lighter one when selected.
    const ui::COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255), user = RGB(1, 2, 3);
    struct Case {
        char code;
        bool selected;
        VLColors expected;
    } cases[] = {
        {0, false, {user, white}},
        {'G', false, {RGB(20, 180, 20), white}},
        {'F', false, {RGB(200, 0, 0), white}},
        {'H', false, {RGB(0, 150, 255), white}},
        {'S', false, {RGB(170, 0, 255), white}},
        {'V', false, {RGB(230, 160, 0), white}},
        {0, true, {white, RGB(0, 0, 200)}},
        {'G', true, {RGB(80, 255, 80), RGB(0, 0, 200)}},
        {'F', true, {RGB(255, 160, 160), RGB(0, 0, 200)}},
        {'H', true, {RGB(200, 230, 255), RGB(0, 0, 200)}},
        {'S', true, {RGB(210, 160, 255), RGB(0, 0, 200)}},
        {'V', true, {RGB(255, 210, 50), RGB(0, 0, 200)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VLRowColors(c.code, c.selected, user, white), c.expected) << c.code << c.selected;

    // The row colours VLCellColours starts from: bytes 7 and 9 return them unchanged, bytes 1 to 6
    // set a background, and two cases (byte 1 selected, byte 4 in a G row) also turn the text
    // grey.
    const VLColors row{black, white};
    struct CellCase {
        int byte;
        bool selected;
        char code;
        VLColors expected;
    } cells[] = {
        {1, false, 0, {black, RGB(255, 255, 0)}},
        {1, true, 0, {RGB(80, 80, 80), RGB(200, 200, 200)}},
        {2, false, 0, {black, RGB(255, 0, 0)}},
        {3, true, 0, {black, RGB(55, 55, 255)}},
        {4, false, 0, {black, RGB(50, 255, 50)}},
        {4, false, 'G', {RGB(80, 80, 80), RGB(50, 255, 50)}},
        {5, false, 0, {black, RGB(230, 160, 0)}},
        {6, false, 0, {black, RGB(150, 150, 150)}},
        {7, false, 0, row},
        {9, true, 0, row},
    };
    for (const CellCase& c : cells)
        EXPECT_EQ(VLCellColors(row, c.byte, c.selected, c.code), c.expected) << c.byte;
}

// With one pixel per character, the available width is a count of characters: "Hamburg" in 6 keeps
// four letters and the two points, 4 + 2 = 6.
TEST(VLRowFormat, ShorteningCutsWithTwoPoints)
{
    // One pixel per character.
    auto width = [](std::string_view s) { return static_cast<int>(s.size()); };
    struct Case {
        const char* text;
        int available;
        const char* expected;
    } cases[] = {
        {"Hamburg", 10, "Hamburg"},     // fits
        {"Kiel", 2, "Kiel"},            // 5 characters or fewer stay
        {"Bremen", 3, "B.."},           // 6 characters are cut
        {"Hamburg", 6, "Hamb.."},       //
        {"Hamburg", 5, "Ham.."},        //
        {"Hamburg", 4, "Ha.."},         //
        {"Bad Tölz", 5, "Bad.."},       // a cut blank adds no points first
        {"Meier, Otto", 7, "Meier.."},  // later cuts take what stands before the points
        {"Hamburg ", 7, "Hamburg"},     // a cut blank adds no points
        {"Hamburg ;", 6, "Hamb.."},     //
        {"Abcdefgh", 1, ".."},          // never more than the points left
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShortenVLCell(c.text, c.available, width), c.expected) << c.text << " " << c.available;
    }
}

// A cell opening with = or @, or with + or - not followed by a plain number, gets a leading
// apostrophe: "+3" and "-12,50" stay, but "+49 171 234", with blanks, does not.
TEST(VLRowFormat, ClipboardLines)
{
    struct Case {
        const char* row;
        const char* expected;
    } cases[] = {
        {"Meier\t12,50", "Meier\t12,50"},
        {"~GMeier", "Meier"},                     // a leading code removed
        {"~gMeier", "~gMeier"},                   // only capital letters are codes
        {"Zeile 1\nZeile 2", "Zeile 1/Zeile 2"},  // line feeds as "/"
        {"A\rB\x01"
         "C\tD",
         "ABC\tD"},                      // control characters dropped, TAB kept
        {"\"\"zitiert\"", "zitiert\""},  // leading double quotes removed
        {"=1+1", "'=1+1"},               // formulas are kept from the spreadsheet
        {"x\t+49 171 234\t@SUM(A1)", "x\t'+49 171 234\t'@SUM(A1)"},
        {"-12,50\t+3\t-\t- 7", "-12,50\t+3\t'-\t'- 7"},  // signed numbers stay numbers
        {"a\t-x", "a\t'-x"},
        {"  =A1", "'  =A1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VLClipboardLine(c.row), c.expected) << c.row;
}
