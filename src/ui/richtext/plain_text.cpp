/*
 * Converts between code-page-1252 text and a Document. Reading splits the bytes into paragraphs at
 * each line end and maps every kept byte to Unicode. Writing joins the paragraphs with "\r\n" and
 * encodes the result back, with '?' for any character the code page lacks.
 */
#include "ui/richtext/plain_text.h"

#include "platform/text/cp1252.h"

namespace ui::richtext {

Document FromPlainText(std::string_view cp1252)
{
    Document doc;
    doc.paragraphs.emplace_back();
    const CharFormat format;
    std::u16string text;
    for (size_t i = 0; i < cp1252.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(cp1252[i]);
        if (c == '\r' || c == '\n') {
            // "\r\n" counts as a single line end, so "a\r\nb" gives two paragraphs, not three.
            if (c == '\r' && i + 1 < cp1252.size() && cp1252[i + 1] == '\n')
                ++i;
            doc.paragraphs.back().Append(text, format);
            text.clear();
            doc.paragraphs.emplace_back();
        } else if (c >= 0x20 || c == '\t') {
            text.push_back(platform::Cp1252ToUnicode(c));
        }
    }
    // The text after the last line end always forms the last paragraph, so input that ends in a
    // line end gives a final empty paragraph.
    doc.paragraphs.back().Append(text, format);
    return doc;
}

std::string ToPlainText(const Document& doc)
{
    std::u16string text;
    text.reserve(doc.Length() + doc.paragraphs.size());
    for (size_t p = 0; p < doc.paragraphs.size(); ++p) {
        if (p)
            text += u"\r\n";
        for (const Run& r : doc.paragraphs[p].runs)
            for (char16_t c : r.text) {
                // A line break is written as a line end, so reading the text back turns it into a
                // new paragraph; a cell end comes back as a plain tab.
                if (c == kLineBreak)
                    text += u"\r\n";
                else if (c == kCellEnd)
                    text += u'\t';
                else
                    text.push_back(c);
            }
    }
    return platform::Utf16ToCp1252(text, '?');
}

}  // namespace ui::richtext
