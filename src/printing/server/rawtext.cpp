// Raw printer data: the escapes of printer set-up texts and the conversions of
// label texts for printers that take the DOS code page or 7-bit national
// characters.
#include <array>
#include <string>

#include "base/strings/cp850.h"
#include "printing/server/druckserver.h"

namespace printing {

namespace {

// Only digits and uppercase A to F count; a lowercase letter answers -1, so "\a" is taken as an
// escaped plain 'a'.
int UpperHex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Inverts Cp850ToWindows: ASCII maps to itself, and each Windows byte from 0x80 on gets the lowest
// CP850 code that converts to it. Windows bytes that no CP850 code reaches stay '?'.
std::array<uint8_t, 256> BuildToCp850()
{
    std::array<uint8_t, 256> map{};
    map.fill('?');
    for (int c = 0; c < 0x80; ++c)
        map[c] = static_cast<uint8_t>(c);
    for (int c = 0x80; c < 0x100; ++c) {
        const uint8_t w = base::Cp850ToWindows(static_cast<uint8_t>(c));
        // The w >= 0x80 test keeps CP850 codes that convert into ASCII from overwriting the
        // identity part. The '?' test keeps the first match.
        if (w >= 0x80 && map[w] == '?')
            map[w] = static_cast<uint8_t>(c);
    }
    return map;
}

}  // namespace

uint8_t WindowsToCp850(uint8_t c)
{
    // The table is built once, on the first call.
    static const std::array<uint8_t, 256> map = BuildToCp850();
    return map[c];
}

// '^' becomes ESC. A backslash with one or two uppercase hex digits gives that byte ("\1B" is
// 0x1B, "\41G" is 'A' then 'G'). A backslash with any other character gives that character ("\^"
// is '^'). A trailing lone backslash is kept.
std::string TranslateRawEscapes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '^') {
            out += '\x1B';
        } else if (c == '\\') {
            if (i + 1 == text.size()) {
                out += '\\';
            } else if (const int h = UpperHex(text[i + 1]); h >= 0) {
                int value = h;
                ++i;
                // A second digit is taken only when it is hex, so the value stays within 0 to 255.
                if (i + 1 < text.size() && UpperHex(text[i + 1]) >= 0)
                    value = value * 16 + UpperHex(text[++i]);
                out += static_cast<char>(value);
            } else {
                out += text[++i];
            }
        } else {
            out += c;
        }
    }
    return out;
}

// Mode 1 converts every byte to CP850. Mode 2 replaces the Windows-1252 Ä, Ö, Ü, ß, ä, ö and ü
// with the 7-bit characters the printer shows in their place. Any other mode returns the text
// unchanged.
std::string ConvertRawText(std::string_view text, uint8_t mode)
{
    std::string out(text);
    if (mode == 1) {
        for (char& c : out)
            c = static_cast<char>(WindowsToCp850(static_cast<uint8_t>(c)));
    } else if (mode == 2) {
        for (char& c : out) {
            switch (static_cast<uint8_t>(c)) {
                case 0xC4:
                    c = '[';
                    break;
                case 0xD6:
                    c = '\\';
                    break;
                case 0xDC:
                    c = ']';
                    break;
                case 0xDF:
                    c = '~';
                    break;
                case 0xE4:
                    c = '{';
                    break;
                case 0xF6:
                    c = '|';
                    break;
                case 0xFC:
                    c = '}';
                    break;
                default:
                    break;
            }
        }
    }
    return out;
}

}  // namespace printing
