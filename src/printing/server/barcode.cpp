// Barcodes drawn with filled rectangles: interleaved 2 of 5, Code 39, EAN-13
// and EAN-8 with their check digit, and QR codes (encoded by qrcodegen).
#include <qrcodegen/qrcodegen.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/language/language.h"
#include "base/messages/message.h"
#include "base/strings/cstr.h"
#include "base/strings/fold.h"
#include "printing/server/barcode.h"
#include "printing/server/druckserver.h"

namespace printing {

namespace {

// Interleaved 2 of 5: n narrow, w wide, per digit.
constexpr const char* kI25[10] = {"nnwwn", "wnnnw", "nwnnw", "wwnnn", "nnwnw",
                                  "wnwnn", "nwwnn", "nnnww", "wnnwn", "nwnwn"};

// Nine elements, narrow or wide, alternating bar and space. The star's entry serves as both the
// start and the stop character.
struct Code39 {
    char c;
    const char* pattern;  // bar, space, ... bar
};
// Searched linearly for each character, so a character with no entry adds nothing to the symbol.
constexpr Code39 kCode39[44] = {
    {'0', "nnnwwnwnn"}, {'1', "wnnwnnnnw"}, {'2', "nnwwnnnnw"}, {'3', "wnwwnnnnn"}, {'4', "nnnwwnnnw"},
    {'5', "wnnwwnnnn"}, {'6', "nnwwwnnnn"}, {'7', "nnnwnnwnw"}, {'8', "wnnwnnwnn"}, {'9', "nnwwnnwnn"},
    {'A', "wnnnnwnnw"}, {'B', "nnwnnwnnw"}, {'C', "wnwnnwnnn"}, {'D', "nnnnwwnnw"}, {'E', "wnnnwwnnn"},
    {'F', "nnwnwwnnn"}, {'G', "nnnnnwwnw"}, {'H', "wnnnnwwnn"}, {'I', "nnwnnwwnn"}, {'J', "nnnnwwwnn"},
    {'K', "wnnnnnnww"}, {'L', "nnwnnnnww"}, {'M', "wnwnnnnwn"}, {'N', "nnnnwnnww"}, {'O', "wnnnwnnwn"},
    {'P', "nnwnwnnwn"}, {'Q', "nnnnnnwww"}, {'R', "wnnnnnwwn"}, {'S', "nnwnnnwwn"}, {'T', "nnnnwnwwn"},
    {'U', "wwnnnnnnw"}, {'V', "nwwnnnnnw"}, {'W', "wwwnnnnnn"}, {'X', "nwnnwnnnw"}, {'Y', "wwnnwnnnn"},
    {'Z', "nwwnwnnnn"}, {'$', "nwnwnwnnn"}, {'/', "nwnwnnnwn"}, {'-', "nwnnnnwnw"}, {'.', "wwnnnnwnn"},
    {' ', "nwwnnnwnn"}, {'*', "nwnnwnwnn"}, {'+', "nwnnnwnwn"}, {'%', "nnnwnwnwn"},
};

// EAN digit codes, modules from the left (1 dark): the odd set; the even set
// and the right-hand set follow from it.
constexpr const char* kEanOdd[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                     "0110001", "0101111", "0111011", "0110111", "0001011"};
// Entry d tells, for an EAN-13 whose first digit is d, which set (O odd, E even) each of the six
// left digits uses. The first digit gets no bars of its own.
constexpr const char* kEanParity[10] = {"OOOOOO", "OOEOEE", "OOEEOE", "OOEEEO", "OEOOEE",
                                        "OEEOOE", "OEEEOE", "OEOEOE", "OEOEEO", "OEEOEO"};

// For digit 0, set O gives 0001101 and R gives its complement 1110010. E gives that complement
// reversed, 0100111. Any set other than O and E gives the right-hand set.
std::string EanDigitModules(int digit, char set)
{
    std::string m = kEanOdd[digit];
    if (set == 'O')
        return m;
    for (char& c : m)
        c = c == '1' ? '0' : '1';  // the right-hand set
    if (set == 'E')
        return {m.rbegin(), m.rend()};  // the even set: the right-hand set mirrored
    return m;
}

// Appends the runs of a module pattern as element classes (1..4 modules).
void AppendRuns(std::vector<Element>& out, const std::string& modules, bool guard)
{
    // Each run of equal modules becomes one element, so dark and light alternate by index. For
    // example, "0001101" gives runs 3, 2, 1, 1.
    for (size_t i = 0; i < modules.size();) {
        size_t j = i;
        while (j < modules.size() && modules[j] == modules[i])
            ++j;
        out.push_back({static_cast<int>(j - i), guard});
        i = j;
    }
}

}  // namespace

// Answers an empty string for a valid text and a message otherwise. Only the positions before the
// last one are checked to be digits. The last one must equal the computed check digit.
std::string EanCheck(std::string_view text)
{
    if (text.size() != 13 && text.size() != 8)
        return "EAN Länge ungültig (8 oder 13 erwartet)";
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return "EAN enthält ungültiges Zeichen.";
    int sum = 0, weight = 3;
    // Walks leftwards from the digit next to the check digit with weights 3, 1, 3, and so on. For
    // "96385074" the sum is 86, and (10 − 6) % 10 = 4 matches the last digit.
    for (size_t i = text.size() - 1; i-- > 0;) {
        sum += (text[i] - '0') * weight;
        weight = weight == 3 ? 1 : 3;
    }
    const char check = static_cast<char>('0' + (10 - sum % 10) % 10);
    if (text.back() != check)
        return "EAN enthält ungültige Prüfziffer";
    return {};
}

std::string Interleaved25Digits(std::string_view text)
{
    // An odd count gets a 0 after its first two digits.
    const std::string_view digits = text.substr(0, 200);
    // "12345" gives at = 2, so it becomes "12" + "0" + "345" = "120345". A single digit "7"
    // becomes "70".
    const size_t at = digits.size() % 2 ? std::min<size_t>(2, digits.size()) : digits.size();
    std::string s(digits.substr(0, at));
    if (digits.size() % 2)
        s += '0';
    s.append(digits.substr(at));
    // Non-digits are drawn as 0 instead of being refused.
    for (char& c : s)
        if (c < '0' || c > '9')
            c = '0';
    return s;
}

std::string Code39Characters(std::string_view text)
{
    // A star goes before and after at most 198 characters, so the result stays within 200.
    std::string s(1, '*');
    s.append(text.substr(0, 198)).append(1, '*');
    for (char& c : s) {
        // Each byte is folded through SortFoldMap, and the folded value 0xD7 is then drawn as X.
        unsigned char f = SortFoldMap[static_cast<unsigned char>(c)];
        // Hyphens are drawn as slashes, as the labels printed so far carry them.
        if (f == '-')
            f = '/';
        else if (f == 0xD7)
            f = 'X';
        c = static_cast<char>(f);
    }
    return s;
}

bool BarcodeElements(int kind, std::string_view text, std::vector<Element>& out, std::string& error)
{
    out.clear();
    error.clear();
    // Kind 1 is Code 39. Each character gives nine elements plus one narrow gap, which keeps every
    // bar on an even index.
    if (kind == 1) {
        for (char c : Code39Characters(text)) {
            for (const Code39& e : kCode39) {
                if (e.c != c)
                    continue;
                for (const char* p = e.pattern; *p; ++p)
                    out.push_back({*p == 'w' ? 2 : 1, false});
                out.push_back({1, false});
                break;
            }
        }
        return true;
    }
    if (kind == 2) {
        error = EanCheck(text);
        if (!error.empty())
            return false;
        const bool ean13 = text.size() == 13;
        // In EAN-13 the first digit picks the parity of digits 2 to 7, so 4 gives OEOOEE. EAN-8
        // codes its first four digits in the odd set.
        const std::string_view left = ean13 ? text.substr(1, 6) : text.substr(0, 4);
        const std::string_view right = ean13 ? text.substr(7, 6) : text.substr(4, 4);
        const char* parity = ean13 ? kEanParity[text[0] - '0'] : "OOOO";
        // The guards are marked so that their bars are drawn longer.
        AppendRuns(out, "101", true);
        std::string modules;
        for (size_t i = 0; i < left.size(); ++i)
            modules += EanDigitModules(left[i] - '0', parity[i]);
        AppendRuns(out, modules, false);
        AppendRuns(out, "01010", true);
        modules.clear();
        for (char d : right)
            modules += EanDigitModules(d - '0', 'R');
        AppendRuns(out, modules, false);
        AppendRuns(out, "101", true);
        return true;
    }
    // Any other kind is interleaved 2 of 5; kind 3 (QR) is handled by the caller before this
    // point.
    const std::string digits = Interleaved25Digits(text);
    if (digits.size() > kInterleavedMaxDigits) {
        error = GetLanguageText(kBarcodeTooLongText);
        return false;
    }
    // The start pattern is four narrow elements: bar, space, bar, space.
    for (int i = 0; i < 4; ++i)
        out.push_back({1, false});
    // In each pair, the first digit gives the five bars and the second gives the five spaces
    // between them. "12" gives 2, 1, 1, 2, 1, 1, 1, 1, 2, 2.
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        const char* bars = kI25[digits[i] - '0'];
        const char* spaces = kI25[digits[i + 1] - '0'];
        for (int k = 0; k < 5; ++k) {
            out.push_back({bars[k] == 'w' ? 2 : 1, false});
            out.push_back({spaces[k] == 'w' ? 2 : 1, false});
        }
    }
    // The stop pattern is a wide bar, a narrow space and a narrow bar.
    out.push_back({2, false});
    out.push_back({1, false});
    out.push_back({1, false});
    return true;
}

// Gives the device pixel widths of element classes 1 to 4 for module width x, which is at least 1.
// For x = 3 they are 3, 7, 10 and 13.
ElementWidths WidthsForModule(int x)
{
    x = std::max(x, 1);
    return {x, 1 + x * 22 / 10, 1 + x * 31 / 10, 1 + x * 41 / 10};
}

namespace {

// Indexed by the byte minus 0x80. The caller handles the empty entries.
const char kUtf8Of80[32][4] = {
    "\xE2\x82\xAC",
    "",
    "\xE2\x80\x9A",
    "\xC6\x92",
    "\xE2\x80\x9E",
    "\xE2\x80\xA6",
    "\xE2\x80\xA0",
    "\xE2\x80\xA1",
    "\xCB\x86",
    "\xE2\x80\xB0",
    "\xC5\xA0",
    "\xE2\x80\xB9",
    "\xC5\x92",
    "",
    "\xC5\xBD",
    "",
    "",
    "\xE2\x80\x98",
    "\xE2\x80\x99",
    "\xE2\x80\x9C",
    "\xE2\x80\x9D",
    "\xE2\x80\xA2",
    "\xE2\x80\x93",
    "\xE2\x80\x94",
    "\xCB\x9C",
    "\xE2\x84\xA2",
    "\xC5\xA1",
    "\xE2\x80\xBA",
    "\xC5\x93",
    "",
    "\xC5\xBE",
    "\xC5\xB8",
};

}  // namespace

// Converts each byte to UTF-8 as one character: bytes below 0x80 stay as they are, 0x80 to 0x9F
// come from the table, and higher bytes become two bytes (0xE9 gives C3 A9). The function stops
// before a character that would pass kMaxBarcodeText bytes, so a sequence is never split.
std::string TextToUtf8(std::string_view text, bool* cut)
{
    if (cut)
        *cut = false;
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        std::string u;
        if (c < 0x80) {
            u = static_cast<char>(c);
        } else if (c < 0xA0) {
            u = kUtf8Of80[c - 0x80];
            if (u.empty())  // no character there: taken as the control character
                u = {static_cast<char>(0xC2), static_cast<char>(c)};
        } else {
            u = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        }
        if (out.size() + u.size() > kMaxBarcodeText) {
            if (cut)
                *cut = true;
            break;
        }
        out += u;
    }
    return out;
}

// Letters and digits are kept, a space becomes '+', and every other UTF-8 byte becomes %XX in
// upper-case hex. A cut flag set by TextToUtf8 stays set, since only TextToUtf8 clears it.
std::string UrlEncode(std::string_view text, bool* cut)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : TextToUtf8(text, cut)) {
        const auto c = static_cast<unsigned char>(ch);
        std::string e;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            e = static_cast<char>(c);
        else if (c == ' ')
            e = "+";
        else
            e = {'%', kHex[c >> 4], kHex[c & 15]};
        if (out.size() + e.size() > kMaxBarcodeText) {
            if (cut)
                *cut = true;
            break;
        }
        out += e;
    }
    return out;
}

}  // namespace printing

int MU_CDruckServer::DrawBarcode(int x, int y, int orientation, std::string_view text, int moduleWidth, int barHeight,
                                 int bleed, int kind, bool url, bool measure, std::string* error)
{
    if (error)
        error->clear();
    // Without a device nothing is drawn, measured or reported, and the call answers 0.
    if (!pDC_)
        return 0;
    ui::PrintDevice& dc = *pDC_;
    // What a symbol cannot take is cut, and a cut in a drawing call is reported:
    // a code that reads back short is never taken for the whole text.
    // (Interleaved 2 of 5 and EAN refuse such texts with their own message.)
    const bool qr = kind == 3;
    bool cut = false;
    // A Code 39 text of 199 characters is marked as cut, since 199 > 198.
    if (kind == 1)
        cut = text.size() > printing::kMaxBarcodeText - 2;  // start and stop take two of the 200
    else if (qr)
        cut = text.size() > printing::kMaxBarcodeText;
    text = text.substr(0, printing::kMaxBarcodeText);
    if (qr && url && !cut)
        printing::UrlEncode(text, &cut);
    if (cut && !measure)
        ReportBarcodeCut();
    if (orientation < 0 || orientation > 3)
        orientation = 0;
    const bool vertical = orientation == 1 || orientation == 3;
    const ui::PageMetrics pm = dc.Metrics();
    const int dpiAlong = vertical ? pm.dpiY : pm.dpiX;
    const int dpiAcross = vertical ? pm.dpiX : pm.dpiY;
    // The module width is taken in units of 1/2540 inch and rounded. 25 at 600 dpi gives (15000 +
    // 1270) / 2540 = 6 pixels, and the result is never below 1.
    const int module = std::max(1, (moduleWidth * dpiAlong + 1270) / 2540);
    const int px = dc.ToDeviceX(x), py = dc.ToDeviceY(y);
    // The QR code is drawn from the device position in pixel mapping with square modules. The call
    // answers 0 because no length is measured, and DrawQrCode's result is not used.
    if (qr) {
        dc.SaveDC();
        dc.SetMapping(ui::PrintMapping::Pixels);
        dc.SetViewportOrg(px, py);
        DrawQrCode(text, module, module, bleed, url, measure);
        dc.RestoreDC(-1);
        return 0;
    }
    std::vector<printing::Element> elements;
    std::string message;
    if (!printing::BarcodeElements(kind, text, elements, message)) {
        if (error)
            *error = message;
        // A refused text is shown in the symbol's place rather than left blank.
        if (!measure && dc.InPage()) {
            dc.SaveDC();
            dc.SelectFont(fonts_[7]);
            dc.SetTextAlign(ui::kAlignLeft | ui::kAlignTop);
            dc.TextOut(x, y, message);
            dc.RestoreDC(-1);
        }
        return 0;
    }
    const printing::ElementWidths w = printing::WidthsForModule(module);
    // The bar height is taken in units of 1/254 inch and rounded. 100 at 600 dpi gives (60000 +
    // 127) / 254 = 236 pixels.
    const int bar = std::max(0, (barHeight * dpiAcross + 127) / 254);
    if (!measure) {
        dc.SaveDC();
        dc.SetMapping(ui::PrintMapping::Pixels);
        dc.SetViewportOrg(px, py);
    }
    int D = 0;
    // D sums the pixels along the symbol even when measuring. Even indexes are bars; odd indexes
    // (spaces) only move D on.
    for (size_t i = 0; i < elements.size(); ++i) {
        const int width = w.ofClass[std::clamp(elements[i].modules, 1, 4) - 1];
        if (!measure && i % 2 == 0) {
            // A bleed of 1 draws the exact width and 0 draws one pixel narrower. A length of 0 or
            // less is skipped.
            const int len = width + bleed - 1;
            const int across = bar + (elements[i].guard ? w.ofClass[3] : 0);
            if (len > 0) {
                ui::Bounds r;
                // Orientation 0 runs right with bars hanging down, 1 runs down with bars to the
                // left of the origin, 2 runs left with bars going up, and 3 runs up with bars to
                // the right.
                switch (orientation) {
                    case 1:
                        r = {-across, D, 0, D + len};
                        break;
                    case 2:
                        r = {-D - len, -across, -D, 0};
                        break;
                    case 3:
                        r = {0, -D - len, across, -D};
                        break;
                    default:
                        r = {D, 0, D + len, across};
                        break;
                }
                dc.FillRect(r, ui::RGB(0, 0, 0));
            }
        }
        D += width;
    }
    if (!measure)
        dc.RestoreDC(-1);
    // The total is converted back to units of 1/254 inch, rounded. D = 600 at 600 dpi gives 254.
    // The value is negative for orientations 2 and 3, which run toward negative coordinates.
    const int logical = (D * 254 + dpiAlong / 2) / dpiAlong;
    return orientation >= 2 ? -logical : logical;
}

void MU_CDruckServer::ReportBarcodeCut()
{
    // Only the first cut shows a box. Later cuts only raise the counter until barcodeCut_ is set
    // back to 0.
    if (barcodeCut_++ > 0)
        return;
    CStr1000 message;
    // Page 1 is named when there is no current page.
    const std::string page = std::to_string(currentPage_ ? currentPage_->pageNumber : 1);
    LoadTextSubst(message, printing::kBarcodeCutText, page.c_str());
    ShowErrorBoxPlain(message.GetText(), CallCodeRec(0));
}

bool MU_CDruckServer::DrawQrCode(std::string_view text, int moduleWidth, int moduleHeight, int bleed, bool url,
                                 bool measure)
{
    // The URL-encoded data may itself be cut at kMaxBarcodeText, since no cut flag is passed here.
    const std::string data = url ? printing::UrlEncode(text) : std::string(text);
    try {
        // encodeText throws data_too_long when no QR version holds the data at medium error
        // correction, and this call then answers false.
        const qrcodegen::QrCode qr = qrcodegen::QrCode::encodeText(data.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
        // When measuring or without a device, nothing is drawn and the answer only tells whether a
        // symbol could be made.
        if (measure || !pDC_ || qr.getSize() < 1)
            return qr.getSize() >= 1;
        // Module (i, j) fills column i of row j. The bleed extends each square right and down, so
        // neighbouring squares overlap.
        for (int j = 0; j < qr.getSize(); ++j)
            for (int i = 0; i < qr.getSize(); ++i)
                if (qr.getModule(i, j))
                    pDC_->FillRect({i * moduleWidth, j * moduleHeight, (i + 1) * moduleWidth + bleed,
                                    (j + 1) * moduleHeight + bleed},
                                   ui::RGB(0, 0, 0));
        return true;
    } catch (const qrcodegen::data_too_long&) {
        return false;
    }
}
