// A short readable form of a rich-text document for the tests' expectations.
//
// Paragraphs are joined by '|'. A paragraph with formatting starts with its
// properties in brackets: c r j (alignment), li ri fi sb sa (twips), slN or slNm
// (line spacing, multiple), pb (page break before), tabN tabNc tabNr tabNd,
// rowN,M (a table row with its cell edges). Each run starts with its properties
// in angle brackets: b i u s, fsN (half points), f:Face, c:RRGGBB, sup sub,
// upN dnN. Text is code page 1252 (as the tests' literals are); a tab shows as
// "\t", a line break as "\n", a cell end as "\c", a character outside the code
// page as "\uXXXX". A footnote follows its paragraph's text as {N:runs}, N its
// position.
#pragma once

#include <cstdio>
#include <random>
#include <string>

#include "platform/text/cp1252.h"
#include "ui/richtext/document.h"

namespace richtext_test {

using namespace ui::richtext;

inline std::string DumpText(std::u16string_view text)
{
    std::string out;
    for (char16_t c : text) {
        if (c == u'\t') {
            out += "\\t";
        } else if (c == kLineBreak) {
            out += "\\n";
        } else if (c == kCellEnd) {
            out += "\\c";
        } else if (const int b = platform::UnicodeToCp1252(c); b >= 0x20) {
            out += static_cast<char>(b);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
            out += buf;
        }
    }
    return out;
}

inline std::string DumpPara(const ParaFormat& p)
{
    std::string t;
    auto add = [&t](const std::string& s) { t += (t.empty() ? "" : " ") + s; };
    if (p.align == Align::kCenter)
        add("c");
    if (p.align == Align::kRight)
        add("r");
    if (p.align == Align::kJustify)
        add("j");
    if (p.leftIndent)
        add("li" + std::to_string(p.leftIndent));
    if (p.rightIndent)
        add("ri" + std::to_string(p.rightIndent));
    if (p.firstIndent)
        add("fi" + std::to_string(p.firstIndent));
    if (p.spaceBefore)
        add("sb" + std::to_string(p.spaceBefore));
    if (p.spaceAfter)
        add("sa" + std::to_string(p.spaceAfter));
    if (p.lineSpacing || p.lineMultiple)
        add("sl" + std::to_string(p.lineSpacing) + (p.lineMultiple ? "m" : ""));
    if (p.pageBreakBefore)
        add("pb");
    for (const TabStop& s : p.tabs)
        add("tab" + std::to_string(s.position) +
            (s.kind == TabKind::kCenter    ? "c"
             : s.kind == TabKind::kRight   ? "r"
             : s.kind == TabKind::kDecimal ? "d"
                                           : ""));
    if (p.tableRow) {
        std::string row = "row";
        for (size_t i = 0; i < p.cells.size(); ++i)
            row += (i ? "," : "") + std::to_string(p.cells[i]);
        add(row);
    }
    return t.empty() ? t : "[" + t + "]";
}

inline std::string DumpChars(const CharFormat& c)
{
    std::string t;
    auto add = [&t](const std::string& s) { t += (t.empty() ? "" : " ") + s; };
    if (!c.face.empty())
        add("f:" + c.face);
    if (c.halfPoints != 24)
        add("fs" + std::to_string(c.halfPoints));
    if (c.bold)
        add("b");
    if (c.italic)
        add("i");
    if (c.underline)
        add("u");
    if (c.strike)
        add("s");
    if (c.color != kAutoColor) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "c:%02x%02x%02x", unsigned(c.color & 0xFF), unsigned((c.color >> 8) & 0xFF),
                      unsigned((c.color >> 16) & 0xFF));
        add(buf);
    }
    if (c.script == Script::kSuper)
        add("sup");
    if (c.script == Script::kSub)
        add("sub");
    if (c.offset > 0)
        add("up" + std::to_string(c.offset));
    if (c.offset < 0)
        add("dn" + std::to_string(-c.offset));
    return "<" + t + ">";
}

inline std::string Dump(const Document& doc)
{
    std::string out;
    for (size_t i = 0; i < doc.paragraphs.size(); ++i) {
        if (i)
            out += "|";
        out += DumpPara(doc.paragraphs[i].format);
        for (const Run& r : doc.paragraphs[i].runs)
            out += DumpChars(r.format) + DumpText(r.text);
        for (const Footnote& n : doc.paragraphs[i].notes) {
            out.append("{").append(std::to_string(n.at)).append(":");
            for (const Run& r : n.runs)
                out += DumpChars(r.format) + DumpText(r.text);
            out += "}";
        }
    }
    return out;
}

// A random document: formats from small sets that include the defaults, texts
// with the characters the writer must escape, characters beyond the code page,
// a surrogate pair, tabs, line breaks, blanks at the ends and digits right after
// a change of format.
inline Document RandomDocument(std::mt19937& random)
{
    static const char16_t* const kPieces[] = {
        u"Hallo",  u" Welt ", u"123",     u"\\", u"{",      u"}",          u";",     u"\u00E4\u00F6\u00FC\u00DF",
        u"\u20AC", u"\t",     u"\u2028",  u"-",  u"\u4E2D", u"\U0001F600", u"?",     u"\u00A0",
        u"a b",    u"'",      u"\u0081x", u"0x", u"\u2014", u" ",          u"\x0007"};
    static const char* const kFaces[] = {"",
                                         "",
                                         "Arial",
                                         "Times New Roman",
                                         "Courier New",
                                         "Gr\xF6\xDF"
                                         "e{1}"};
    static const int32_t kColors[] = {kAutoColor, kAutoColor, 0x0000FF, 0x00FF00, 0xFF0000, 0, 0x123456};
    auto pick = [&random](int n) { return int(random() % unsigned(n)); };
    Document doc;
    const int paragraphs = 1 + pick(5);
    for (int p = 0; p < paragraphs; ++p) {
        Paragraph para;
        ParaFormat& f = para.format;
        if (pick(2)) {
            f.align = static_cast<Align>(pick(4));
            f.leftIndent = pick(3) * 360;
            f.rightIndent = pick(2) * 180;
            f.firstIndent = (pick(3) - 1) * 240;
            f.spaceBefore = pick(2) * 120;
            f.spaceAfter = pick(2) * 60;
            const int sl = pick(4);
            f.lineSpacing = sl == 0 ? 0 : sl == 1 ? 360 : sl == 2 ? -300 : 480;
            f.lineMultiple = sl == 3 || (sl == 1 && pick(2));
            f.pageBreakBefore = pick(4) == 0;
            for (int t = pick(4), pos = 0; t > 0; --t) {
                pos += 360 + pick(4) * 360;
                f.tabs.push_back(TabStop{pos, static_cast<TabKind>(pick(4))});
            }
        }
        if (pick(3) == 0) {
            // A table row: some cells, at times one row like the one before.
            f.tableRow = true;
            if (!doc.paragraphs.empty() && doc.paragraphs.back().format.tableRow && pick(2))
                f = doc.paragraphs.back().format;
            else
                for (int c = pick(4), edge = 0; c > 0; --c)
                    f.cells.push_back(edge += 1000 + pick(3) * 500);
        }
        for (int r = pick(6); r > 0; --r) {
            CharFormat c;
            c.face = kFaces[pick(6)];
            c.halfPoints = pick(2) ? 24 : 16 + 2 * pick(10);
            c.bold = pick(2);
            c.italic = pick(3) == 0;
            c.underline = pick(3) == 0;
            c.strike = pick(4) == 0;
            c.color = kColors[pick(7)];
            c.script = pick(3) ? Script::kNone : static_cast<Script>(1 + pick(2));
            c.offset = pick(4) ? 0 : (pick(2) ? 6 : -4);
            std::u16string text;
            for (int k = 1 + pick(4); k > 0; --k)
                text += kPieces[pick(23)];
            para.Append(text, c);
        }
        // Footnotes: at the start, inside and at the end of the text.
        for (int n = pick(4) == 0 ? 1 + pick(3) : 0, at = 0; n > 0; --n) {
            at += pick(3);
            Footnote note;
            note.at = std::min<size_t>(size_t(at), para.Length());
            for (int r = pick(3); r > 0; --r) {
                CharFormat c;
                c.italic = pick(2);
                c.face = kFaces[pick(6)];
                c.color = kColors[pick(7)];
                note.runs.push_back(Run{kPieces[pick(23)], c});
            }
            para.notes.push_back(std::move(note));
        }
        doc.paragraphs.push_back(std::move(para));
    }
    Normalize(doc);
    return doc;
}

}  // namespace richtext_test
