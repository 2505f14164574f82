// Reading RTF bytes into a rich-text document (ui/richtext/document.h).
//
// Read: the font and colour tables; character formatting (face, size, bold,
// italic, underline, strike, colour, superscript and subscript, raised and
// lowered text; \plain); paragraph formatting (\pard, alignment, indents,
// spacing before and after, line spacing, tab stops, a page break before); \par,
// \line, \tab, \page, \sect and the named special characters; table rows
// (\trowd, \cellxN, \intbl, \cell, \row: a row becomes one paragraph of cells,
// a paragraph end inside a cell a line break; nested tables are read flat);
// \'hh and the bytes of the text in the code page of the current font
// (\fcharsetN, \cpgN) or of the document (\ansicpgN, \mac, \pc, \pca; 1252
// when none is named; in a double-byte code page a lead byte and its trail byte,
// raw or as \'hh\'hh, are one character; a byte or pair the code page lacks and
// a code page not known here read as '?', as does a lead byte without its trail
// byte: one followed by a byte below 0x40, which is read on its own, by a
// control word or symbol, a group or the end); \uN with its \ucN fallback; the
// result of fields; footnotes (\footnote, also marked with \*, as word
// processors write them). Skipped whole: groups marked \* whose destination
// is not read here, and the destinations that carry no text of the document
// (style sheet, information, pictures, objects, headers and footers, field
// instructions, ...), with the data of \binN. Unknown control words are ignored.
//
// RTF comes from records and form data, so the reader holds bounds against
// damaged input: the group nesting depth, the number of groups, the length of a
// control word and of its number, and the sizes of the font, colour and tab
// tables and of a row's cells. What lies beyond a bound is skipped; a damaged
// text gives what could be read, never a crash or a hang (the work is linear in
// the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/richtext/document.h"

namespace ui::richtext {

inline constexpr size_t kMaxGroupDepth = 200;
inline constexpr size_t kMaxGroups = 100000;
inline constexpr size_t kMaxWordLength = 32;  // letters of a control word
inline constexpr size_t kMaxNumberDigits = 10;
inline constexpr size_t kMaxFonts = 1000;
inline constexpr size_t kMaxColors = 1000;

struct ReadResult {
    Document document;
    // The input began with "{\rtf"; otherwise it was read as plain text.
    bool rtf = false;
    // Something was wrong: braces that do not match, a bound reached, a broken
    // escape. The document holds what could be read.
    bool damaged = false;
};

// Reads RTF. Input that does not begin with "{\rtf" (after blanks and line
// ends) is taken as plain text in code page 1252 (FromPlainText, plain_text.h).
ReadResult ReadRtf(std::string_view bytes);

}  // namespace ui::richtext
