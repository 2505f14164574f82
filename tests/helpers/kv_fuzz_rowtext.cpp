// Fuzz driver for the row texts of list fields (dialogs/masks/controls/listcontrols.h):
// the leading colour pairs, the TAB-separated cells with their markers and the
// list-box columns. Properties on every input (the first byte picks the item
// width and the base unit, the rest is the row text):
//   - the colour pairs are cut off whole: the rest is what follows them, it
//     does not begin with another pair, and the code is that of the last known
//     letter (0 without one);
//   - the cells joined with TABs give the text back, and no cell holds a TAB;
//     a marked cell is its marker and its text;
//   - the list-box columns are at most eight, their texts joined with TABs
//     give the text back (the eighth keeps the rest whole), only the eighth
//     holds TABs, and they lie left to right inside the item (a narrow item
//     included).
// See fuzz_driver.h for the program's modes.
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/masks/controls/listcontrols.h"
#include "fuzz_driver.h"

namespace {

using Bytes = fuzz_driver::Bytes;
using namespace dialogs;

uint8_t CodeOf(char letter)
{
    switch (letter) {
        case 'A':
            return 5;
        case 'B':
            return 3;
        case 'F':
            return 2;
        case 'G':
            return 1;
        case 'L':
            return 4;
        case 'N':
            return 6;
        default:
            return 0;
    }
}

void CheckColour(std::string_view text)
{
    const RowColour r = ParseRowColour(text);
    KV_DRIVER_CHECK(r.rest.size() <= text.size());
    const size_t cut = text.size() - r.rest.size();
    KV_DRIVER_CHECK(cut % 2 == 0);
    KV_DRIVER_CHECK(text.substr(cut) == r.rest);
    KV_DRIVER_CHECK(r.rest.size() < 2 || r.rest[0] != '~');
    uint8_t code = 0;
    for (size_t i = 0; i < cut; i += 2) {
        KV_DRIVER_CHECK(text[i] == '~');
        if (const uint8_t c = CodeOf(text[i + 1]))
            code = c;
    }
    KV_DRIVER_CHECK(r.code == code);
}

void CheckCells(std::string_view text)
{
    const std::vector<std::string_view> cells = SplitRow(text);
    KV_DRIVER_CHECK(!cells.empty());
    std::string joined;
    for (size_t i = 0; i < cells.size(); ++i) {
        KV_DRIVER_CHECK(cells[i].find('\t') == std::string_view::npos);
        if (i)
            joined += '\t';
        joined += cells[i];
        const Cell c = SplitMarker(cells[i]);
        KV_DRIVER_CHECK(c.marker >= -1 && c.marker <= 5);
        if (c.marker >= 0) {
            KV_DRIVER_CHECK(static_cast<unsigned char>(cells[i][0]) == c.marker);
            KV_DRIVER_CHECK(c.text == cells[i].substr(1));
        } else {
            KV_DRIVER_CHECK(c.text == cells[i]);
        }
    }
    KV_DRIVER_CHECK(joined == text);
}

void CheckBoxColumns(std::string_view text, int itemRight, int baseUnit)
{
    const std::vector<BoxColumn> columns = ListBoxColumns(text, itemRight, baseUnit);
    KV_DRIVER_CHECK(!columns.empty() && columns.size() <= 8);
    std::string joined;
    for (size_t k = 0; k < columns.size(); ++k) {
        const BoxColumn& c = columns[k];
        if (k)
            joined += '\t';
        joined += c.text;
        KV_DRIVER_CHECK(k == 7 || c.text.find('\t') == std::string::npos);
        KV_DRIVER_CHECK(c.left >= 0 && c.left <= c.right && c.right <= itemRight);
        KV_DRIVER_CHECK(k == 0 || c.left >= columns[k - 1].right);
    }
    KV_DRIVER_CHECK(joined == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int itemRight = (data[0] & 0x3F) * 10;  // 0..630 pixels
    const int baseUnit = 4 + (data[0] >> 6) * 2;  // 4..10
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    CheckColour(text);
    const std::string_view rest = ParseRowColour(text).rest;
    CheckCells(rest);
    CheckBoxColumns(text, itemRight, baseUnit);
    return 0;
}

namespace fuzz_driver {

std::vector<Bytes> StartInputs()
{
    auto of = [](uint8_t head, std::string_view s) {
        Bytes b{head};
        b.insert(b.end(), s.begin(), s.end());
        return b;
    };
    std::vector<Bytes> out;
    out.push_back(of(20, "~G~BBlau\tzwei\tdrei"));
    out.push_back(of(33, "~A\x05Orange\t\x01gelb\t\x02rot\tx"));
    out.push_back(of(63, "a\tb\tc\td\te\tf\tg\th\ti\tj\tk"));
    out.push_back(of(7, "~X~Y~N\t\t\t~L"));
    out.push_back(of(200, std::string(300, 'x') + "\t" + std::string(40, 'y')));
    out.push_back(of(128,
                     "Gr\xFC\xDF"
                     "e\t\x04\xE4\xF6\xFC\t~"));
    out.push_back(of(0, ""));
    return out;
}

}  // namespace fuzz_driver
