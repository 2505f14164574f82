// The rich-text document of the RTF codec: paragraphs of formatted runs, without
// any toolkit. The reader (rtf_reader.h) fills it, the writer (rtf_writer.h)
// writes it, and the toolkit side maps it to and from the toolkit's text
// document (qt_document.h) and lays it out on a device (layout.h).
//
// Character positions count as the rich-edit control counts them: each UTF-16
// unit of a run's text is one character, a line break is one, and every
// paragraph ends with one paragraph mark (the last paragraph too).
//
// A table row is one paragraph: its text holds the cells, each ended by a cell
// mark (kCellEnd); a line break stands for a paragraph end inside a cell. Its
// format carries the right edges of its cells. A document never ends with a row:
// a paragraph follows every table.
//
// Lengths are in twips (1/1440 inch), font sizes in half points, colours are
// COLORREF values (0x00BBGGRR).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui::richtext {

// The line break inside a paragraph (read from \line, written as \line).
inline constexpr char16_t kLineBreak = u'\x2028';

// The end of a table cell, in the text of a table row.
inline constexpr char16_t kCellEnd = u'\x0007';

// No colour set: the text has the default colour.
inline constexpr int32_t kAutoColor = -1;

// Superscript and subscript: smaller text above or below the line.
enum class Script : uint8_t { kNone, kSuper, kSub };

struct CharFormat {
    std::string face;  // font face (CP1252), empty: the default face
    int32_t halfPoints = 24;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    int32_t color = kAutoColor;
    Script script = Script::kNone;
    // Raised (above 0) or lowered (below 0) from the line, in half points, at the
    // full size.
    int32_t offset = 0;

    bool operator==(const CharFormat&) const = default;
};

struct Run {
    std::u16string text;  // characters; tabs are u'\t', line breaks kLineBreak
    CharFormat format;

    bool operator==(const Run&) const = default;
};

enum class Align : uint8_t { kLeft, kCenter, kRight, kJustify };
enum class TabKind : uint8_t { kLeft, kCenter, kRight, kDecimal };

struct TabStop {
    int32_t position = 0;  // twips from the left indent's origin
    TabKind kind = TabKind::kLeft;

    bool operator==(const TabStop&) const = default;
};

struct ParaFormat {
    Align align = Align::kLeft;
    int32_t leftIndent = 0;
    int32_t rightIndent = 0;
    int32_t firstIndent = 0;  // first line, relative to the left indent
    int32_t spaceBefore = 0;
    int32_t spaceAfter = 0;
    // Line spacing: 0 single; with `lineMultiple` lineSpacing/240 lines, else a
    // height in twips, at least that (positive) or exactly that (negative).
    int32_t lineSpacing = 0;
    bool lineMultiple = false;
    bool pageBreakBefore = false;
    std::vector<TabStop> tabs;  // ascending positions
    // A table row: the right edges of its cells in twips from the row's left
    // edge (as given; a row may have no edges when its source named none).
    bool tableRow = false;
    std::vector<int32_t> cells;

    bool operator==(const ParaFormat&) const = default;
};

// A footnote: its text belongs after the first `at` characters of its paragraph
// (its mark, a number or a sign, is text of the paragraph before it). It takes
// no character position; a line break ends each of its paragraphs but the last.
struct Footnote {
    size_t at = 0;
    std::vector<Run> runs;

    bool operator==(const Footnote&) const = default;
};

struct Paragraph {
    ParaFormat format;
    std::vector<Run> runs;        // no run is empty; neighbours differ in format
    std::vector<Footnote> notes;  // ascending `at`, none beyond the paragraph's length

    bool operator==(const Paragraph&) const = default;

    // The characters of the paragraph without its paragraph mark.
    size_t Length() const;
    std::u16string Text() const;
    // Appends text in a format, joining it to the last run when the formats match.
    void Append(std::u16string_view text, const CharFormat& format);
};

// The bounds of what a document holds; the reader stops adding beyond them.
inline constexpr size_t kMaxTabStops = 64;
inline constexpr size_t kMaxCells = 64;
inline constexpr size_t kMaxFootnotes = 256;  // of a paragraph

struct Document {
    // Never empty once read or built: a document has at least one paragraph.
    std::vector<Paragraph> paragraphs;

    bool operator==(const Document&) const = default;

    // All characters, paragraph marks included.
    size_t Length() const;
    // The document from character `first` on: the paragraph holding it is cut at
    // that character (keeping its format but for a first-line indent and a page
    // break before, and the footnotes from there on); a position past the end
    // gives one empty paragraph.
    Document From(size_t first) const;
};

// Makes a document consistent: joins neighbouring runs of the same format,
// drops empty runs, gives an empty document its one paragraph and a document
// that ends with a table row an empty paragraph after it.
void Normalize(Document& doc);

}  // namespace ui::richtext
