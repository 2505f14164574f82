/*
 * Lays a rich-text document out in an area from a given character position and turns it into text
 * and line commands. Each paragraph, table cell or footnote is split into atoms (words, stretches
 * of blanks, tabs, breaks), the atoms are broken into lines that fit the width, and lines are
 * placed from the top until the next one, with the footnotes it brings, would pass the area's
 * height. Table rows are laid out cell by cell with frame lines and never split; footnotes are
 * collected line by line and printed at the foot below a short rule. Lay produces the commands and
 * the next position; DrawRichText paints them clipped to the area, while FitRichTextOn and
 * FitRichText only measure.
 */
#include "ui/richtext/layout.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/text/cp1252.h"
#include "ui/print/painter_surface.h"
#include "ui/print/print_device.h"

namespace ui::richtext {

namespace {

// Padding inside a table cell, horizontally and vertically, in twips.
constexpr int32_t kCellPadX = 72;  // twips between a cell's edge and its text
constexpr int32_t kCellPadY = 36;
// Default tab stops fall every 720 twips, counted from the area's left edge.
constexpr int32_t kDefaultTab = 720;
constexpr int32_t kNoteGap = 180;  // above the footnotes, with the rule in its middle

// Fonts are cached per character format by Layout::Font; ascent, descent and raise are in pixels.
struct FontInfo {
    Font font;
    int ascent = 0;
    int descent = 0;
    int raise = 0;  // the baseline moved up (down when negative), pixels
};

enum class Kind : uint8_t { kText, kSpace, kTab, kBreak };

// format points into the runs being broken and font into Layout's cache, so the runs must outlive
// the block; std::map keeps its elements in place as entries are added, so font pointers stay
// valid.
struct Atom {
    Kind kind = Kind::kText;
    size_t pos = 0;  // characters from the start of its paragraph
    std::u16string text;
    const CharFormat* format = nullptr;
    const FontInfo* font = nullptr;
    int width = 0;
    int x = 0;  // from the line's origin, once placed
};

// begin and end form a half-open range of atoms; pos is the paragraph-relative position of the
// line's first character; hard marks a line ended by a break or by the end of the atoms, which is
// never stretched for justification.
struct Line {
    size_t begin = 0, end = 0;  // atoms
    size_t pos = 0;             // first character
    int ascent = 0, descent = 0, height = 0;
    int offset = 0;  // alignment
    bool hard = true;
};

// A text command draws chars with the top of the text at (x, y); a line command draws from (x, y)
// to (x2, y2). All coordinates are pixels from the area's top left.
struct Command {
    bool text = true;
    int x = 0, y = 0, x2 = 0, y2 = 0;
    std::string chars;
    Font font;
    COLORREF color = 0;
};

// A paragraph (or a cell, or a footnote) broken into lines.
struct Block {
    std::vector<Atom> atoms;
    std::vector<Line> lines;
};

class Layout {
public:
    Layout(Surface& surface, double dpiX, double dpiY) : surface_(surface), dpiX_(dpiX), dpiY_(dpiY) {}

    // Twips to pixels: 720 twips at 300 dpi give 150 pixels.
    int X(int64_t twips) const { return int(std::lround(double(twips) * dpiX_ / 1440.0)); }
    int Y(int64_t twips) const { return int(std::lround(double(twips) * dpiY_ / 1440.0)); }

    const FontInfo& Font(const CharFormat& c);
    int Width(const FontInfo& f, std::u16string_view text)
    {
        return surface_.TextWidth(f.font, platform::Utf16ToCp1252(text));
    }

    Block Break(const std::vector<Run>& runs, const ParaFormat& para, const CharFormat& mark, int width,
                bool firstLine);
    // Draw commands of a block's line with its baseline at y.
    void Emit(const Block& b, const Line& line, int originX, int baseline, bool justify, int right,
              std::vector<Command>& out);
    int LineHeight(const Line& l, const ParaFormat& p) const;

private:
    std::vector<Atom> Atoms(const std::vector<Run>& runs);
    int NextTab(const ParaFormat& p, int x, int origin) const;
    void Measure(Block& b, Line& l, const CharFormat& mark);

    Surface& surface_;
    double dpiX_, dpiY_;
    std::map<std::tuple<std::string, int32_t, bool, bool, bool, bool, Script>, FontInfo> fonts_;
};

// The key leaves out colour and offset, which do not change the font itself.
const FontInfo& Layout::Font(const CharFormat& c)
{
    const auto key = std::make_tuple(c.face, c.halfPoints, c.bold, c.italic, c.underline, c.strike, c.script);
    auto it = fonts_.find(key);
    if (it != fonts_.end())
        return it->second;
    FontInfo f;
    // Half points to pixels: size times dpi over 144, at least 1. Example: 24 half points at 300
    // dpi give 50 pixels; super- or subscript shrink it to 33 and raise the baseline by 16 or
    // lower it by 8 pixels.
    const int full = std::max(1, int(std::lround(std::clamp(c.halfPoints, 1, 3276) * dpiY_ / 144.0)));
    int size = full;
    if (c.script != Script::kNone)
        size = std::max(1, full * 2 / 3);
    f.font.height = -size;
    f.font.weight = c.bold ? 700 : 400;
    f.font.italic = c.italic;
    f.font.underline = c.underline;
    f.font.strikeOut = c.strike;
    f.font.face = c.face;
    const TextMetrics m = surface_.MeasureFont(f.font);
    f.ascent = m.ascent;
    f.descent = m.descent;
    if (c.script == Script::kSuper)
        f.raise = full / 3;
    else if (c.script == Script::kSub)
        f.raise = -full / 6;
    // The returned reference stays valid as the cache grows, since map elements do not move.
    return fonts_.emplace(key, f).first->second;
}

// A run of spaces becomes one atom; each tab, line break and cell mark becomes an atom of its own;
// other characters form a word atom up to the next blank, tab or break. Atoms never cross runs, so
// a word in two formats gives two neighbouring text atoms, which Break keeps together. pos counts
// across runs from the paragraph's start.
std::vector<Atom> Layout::Atoms(const std::vector<Run>& runs)
{
    std::vector<Atom> atoms;
    size_t pos = 0;
    for (const Run& r : runs) {
        const std::u16string_view text = r.text;
        size_t i = 0;
        while (i < text.size()) {
            Atom a;
            a.pos = pos + i;
            a.format = &r.format;
            const char16_t c = text[i];
            size_t j = i + 1;
            if (c == u'\t') {
                a.kind = Kind::kTab;
            } else if (c == kLineBreak || c == kCellEnd) {
                a.kind = Kind::kBreak;
            } else if (c == u' ') {
                a.kind = Kind::kSpace;
                while (j < text.size() && text[j] == u' ')
                    ++j;
            } else {
                while (j < text.size() && text[j] != u' ' && text[j] != u'\t' && text[j] != kLineBreak &&
                       text[j] != kCellEnd)
                    ++j;
            }
            // Only text and blanks get a font and width here; a tab's width is set in Break and a
            // break has none.
            if (a.kind == Kind::kText || a.kind == Kind::kSpace) {
                a.text.assign(text.substr(i, j - i));
                a.font = &Font(r.format);
                a.width = Width(*a.font, a.text);
            }
            atoms.push_back(std::move(a));
            i = j;
        }
        pos += text.size();
    }
    return atoms;
}

// x and the result count from the paragraph's left indent, origin is that indent in pixels.
// Example at 300 dpi with no explicit stops: origin 150, x 10, step 150 give abs 160, so the next
// stop is 300 minus 150, 150 pixels from the indent.
int Layout::NextTab(const ParaFormat& p, int x, int origin) const
{
    // Stops count from the area's left edge; x from the paragraph's indent.
    for (const TabStop& t : p.tabs) {
        const int at = X(t.position) - origin;
        if (at > x)
            return at;
    }
    const int step = std::max(1, X(kDefaultTab));
    const int abs = x + origin;
    return (abs / step + 1) * step - origin;
}

// A line with no text or blank atom (empty, or only tabs and a break) takes its height from the
// mark's format.
void Layout::Measure(Block& b, Line& l, const CharFormat& mark)
{
    bool any = false;
    for (size_t i = l.begin; i < l.end; ++i) {
        const Atom& a = b.atoms[i];
        if (!a.font)
            continue;
        any = true;
        // A raised atom lifts the ascent and shrinks the descent; a lowered one does the reverse.
        l.ascent = std::max(l.ascent, a.font->ascent + a.font->raise);
        l.descent = std::max(l.descent, a.font->descent - a.font->raise);
    }
    if (!any) {
        const FontInfo& f = Font(mark);
        l.ascent = f.ascent;
        l.descent = f.descent;
    }
    l.height = l.ascent + l.descent;
}

// A multiple scales the natural height by lineSpacing/240, up to ten lines: 360 with a 40-pixel
// line gives 60. A positive height is a minimum and a negative one is exact, both capped at 31680
// twips.
int Layout::LineHeight(const Line& l, const ParaFormat& p) const
{
    if (p.lineMultiple && p.lineSpacing > 0)
        return std::max(1, int(int64_t(l.height) * std::min(p.lineSpacing, 2400) / 240));
    if (p.lineSpacing > 0)
        return std::max(l.height, Y(std::min(p.lineSpacing, 31680)));
    if (p.lineSpacing < 0)
        return std::max(1, Y(std::min(-int64_t(p.lineSpacing), int64_t(31680))));
    return l.height;
}

// right is the width between the indents in pixels, at least 1; x counts from the left indent and
// starts at the first-line indent only when firstLine is set. Lines end at breaks, at a word or
// tab stop that does not fit, or when a too-wide word has been split.
Block Layout::Break(const std::vector<Run>& runs, const ParaFormat& para, const CharFormat& mark, int width,
                    bool firstLine)
{
    Block b;
    b.atoms = Atoms(runs);
    std::vector<Atom>& atoms = b.atoms;
    const int origin = X(para.leftIndent);
    const int right = std::max(1, width - X(para.leftIndent) - X(para.rightIndent));
    size_t i = 0;
    bool first = firstLine;
    for (;;) {
        Line line;
        line.begin = i;
        // At this point only an empty paragraph can have no atom left, and its line starts at 0.
        line.pos = i < atoms.size() ? atoms[i].pos : (atoms.empty() ? 0 : atoms.back().pos + 1);
        int x = first ? X(para.firstIndent) : 0;
        bool any = false;
        bool brokeLine = false;
        while (i < atoms.size()) {
            Atom& a = atoms[i];
            // The break is consumed with the line it ends.
            if (a.kind == Kind::kBreak) {
                a.x = x;
                ++i;
                brokeLine = true;
                break;
            }
            // Blanks never wrap: they may run past the right edge and are left out of the
            // alignment width.
            if (a.kind == Kind::kSpace) {
                a.x = x;
                x += a.width;
                ++i;
                continue;
            }
            // A stop past the right edge wraps the tab to the next line, unless the line holds
            // nothing else yet.
            if (a.kind == Kind::kTab) {
                const int stop = NextTab(para, x, origin);
                if (any && stop > right)
                    break;
                // Right and centred stops place the text up to the next tab.
                TabKind kind = TabKind::kLeft;
                // Stops are matched in pixels; with several stops on one pixel the last one's kind
                // wins.
                for (const TabStop& t : para.tabs)
                    if (X(t.position) - origin == stop)
                        kind = t.kind;
                int target = stop;
                if (kind != TabKind::kLeft) {
                    // Right and centred stops pull the text back by the width of all atoms up to
                    // the next tab or break, but never to the left of x; the tab atom's width is
                    // the gap it leaves.
                    int follow = 0;
                    for (size_t j = i + 1;
                         j < atoms.size() && atoms[j].kind != Kind::kTab && atoms[j].kind != Kind::kBreak; ++j)
                        follow += atoms[j].width;
                    target = kind == TabKind::kCenter ? stop - follow / 2 : stop - follow;
                }
                target = std::max(target, x);
                a.x = x;
                a.width = target - x;
                x = target;
                any = true;
                ++i;
                continue;
            }
            // The neighbouring text atoms form one word, placed or wrapped as a whole.
            size_t j = i;
            int w = 0;
            while (j < atoms.size() && atoms[j].kind == Kind::kText)
                w += atoms[j++].width;
            if (x + w <= right) {
                for (; i < j; ++i) {
                    atoms[i].x = x;
                    x += atoms[i].width;
                }
                any = true;
                continue;
            }
            // A word that does not fit goes to the next line when this one already holds
            // something.
            if (any)
                break;
            // A word wider than the line: as many characters as fit, one at least.
            for (; i < j; ++i) {
                Atom& t = atoms[i];
                if (x + t.width <= right) {
                    t.x = x;
                    x += t.width;
                    continue;
                }
                size_t keep = 0;
                int keptWidth = 0;
                // The longest prefix of the atom that fits, one character short of all of it at
                // most.
                for (size_t k = 1; k < t.text.size(); ++k) {
                    const int wk = Width(*t.font, std::u16string_view(t.text).substr(0, k));
                    if (x + wk > right)
                        break;
                    keep = k;
                    keptWidth = wk;
                }
                // The line's first atom keeps at least one character so every line advances.
                if (keep == 0 && i == line.begin) {
                    keep = 1;
                    keptWidth = Width(*t.font, std::u16string_view(t.text).substr(0, 1));
                }
                // A later atom of the word with no room stays whole for the next line.
                if (keep == 0)
                    break;
                // The atom is split: its kept part ends this line and the tail, inserted right
                // after with its position moved by keep, starts the next.
                Atom tail = t;
                tail.text.erase(0, keep);
                tail.pos += keep;
                tail.width = Width(*tail.font, tail.text);
                t.text.resize(keep);
                t.width = keptWidth;
                t.x = x;
                x += keptWidth;
                atoms.insert(atoms.begin() + long(i) + 1, std::move(tail));
                ++i;
                break;
            }
            any = true;
            break;
        }
        line.end = i;
        // Only lines wrapped by width are soft; justification stretches those alone.
        line.hard = brokeLine || i >= atoms.size();
        Measure(b, line, mark);
        // The width without trailing blanks, for the alignment.
        int used = 0;
        // used ends at the last text or tab atom. Example: right 1000 and used 600 give a centred
        // offset of 200 or a right offset of 400.
        for (size_t k = line.begin; k < line.end; ++k)
            if (atoms[k].kind == Kind::kText || atoms[k].kind == Kind::kTab)
                used = atoms[k].x + atoms[k].width;
        if (para.align == Align::kCenter)
            line.offset = std::max(0, (right - used) / 2);
        else if (para.align == Align::kRight)
            line.offset = std::max(0, right - used);
        b.lines.push_back(line);
        first = false;
        if (i >= atoms.size() && !brokeLine)
            break;
        if (i >= atoms.size() && brokeLine) {
            // A line break at the end leaves one empty line after it.
            Line last;
            last.begin = last.end = i;
            // The empty line after a trailing break starts one past the break.
            last.pos = atoms.back().pos + 1;
            Measure(b, last, mark);
            b.lines.push_back(last);
            break;
        }
    }
    return b;
}

void Layout::Emit(const Block& b, const Line& line, int originX, int baseline, bool justify, int right,
                  std::vector<Command>& out)
{
    // Justified: the room left goes to the blanks between the words after the
    // last tab.
    std::vector<int> extra(line.end - line.begin, 0);
    // lastText is the line's last text or tab atom; blanks after it take no extra room and print
    // nothing.
    size_t lastText = line.begin;
    size_t afterTab = line.begin;
    for (size_t k = line.begin; k < line.end; ++k) {
        if (b.atoms[k].kind == Kind::kText || b.atoms[k].kind == Kind::kTab)
            lastText = k;
        if (b.atoms[k].kind == Kind::kTab)
            afterTab = k + 1;
    }
    if (justify && !line.hard) {
        const Atom& end = b.atoms[lastText];
        const int room = right - (end.x + end.width);
        size_t blanks = 0;
        for (size_t k = afterTab; k < lastText; ++k)
            if (b.atoms[k].kind == Kind::kSpace)
                blanks += b.atoms[k].text.size();
        if (room > 0 && blanks > 0) {
            size_t seen = 0;
            int given = 0;
            for (size_t k = afterTab; k < lastText; ++k)
                if (b.atoms[k].kind == Kind::kSpace) {
                    seen += b.atoms[k].text.size();
                    // The room is shared by the count of blank characters, rounded cumulatively so
                    // the parts add up exactly: room 10 over three single blanks gives 3, 3 and 4.
                    const int upTo = int(int64_t(room) * int64_t(seen) / int64_t(blanks));
                    extra[k - line.begin] = upTo - given;
                    given = upTo;
                }
        }
    }
    int shift = 0;
    // The command being gathered; it is open while openAtom names its last atom.
    Command open;
    const Atom* openAtom = nullptr;
    int openEnd = 0;
    auto flush = [&] {
        if (openAtom && !open.chars.empty())
            out.push_back(std::move(open));
        open = Command();
        openAtom = nullptr;
    };
    for (size_t k = line.begin; k <= lastText && k < line.end; ++k) {
        const Atom& a = b.atoms[k];
        const int x = originX + line.offset + a.x + shift;
        // An atom's extra moves the atoms after it, not the atom itself.
        shift += extra[k - line.begin];
        // Tabs and breaks end the open command and print nothing themselves.
        if (a.kind != Kind::kText && a.kind != Kind::kSpace) {
            flush();
            continue;
        }
        // Neighbours of one format that lie where the last one ends print as one.
        if (openAtom && *openAtom->format == *a.format && x == openEnd && extra[k - line.begin] == 0) {
            open.chars += platform::Utf16ToCp1252(a.text);
            openEnd = x + a.width;
            openAtom = &a;
            continue;
        }
        flush();
        // A stretch of blanks with no underline or strike draws nothing; one with either is drawn
        // so the line shows.
        if (a.kind == Kind::kSpace && !a.format->underline && !a.format->strike)
            continue;
        Command c;
        c.x = x;
        // The command's y is the top of the text: the baseline moved by the script's raise and
        // then by the format's offset in half points, on the same dpi/144 scale as the font size.
        c.y = baseline - a.font->raise - a.font->ascent;
        const int32_t offset = std::clamp(a.format->offset, -3276, 3276);
        c.y -= int(std::lround(offset * dpiY_ / 144.0));
        c.chars = platform::Utf16ToCp1252(a.text);
        c.font = a.font->font;
        // The automatic colour prints black; others keep only their low 24 bits.
        c.color = a.format->color == kAutoColor ? RGB(0, 0, 0) : COLORREF(a.format->color) & 0xFFFFFF;
        open = std::move(c);
        openAtom = &a;
        openEnd = x + a.width;
    }
    flush();
}

// The cells of a row: each cell's runs and the position of its first character.
struct Cell {
    std::vector<Run> runs;
    size_t pos = 0;
};

// The row's text is split at each cell mark; pos is the first character of each cell within the
// paragraph, and empty cells stay in place. A row with no runs gives one empty cell.
std::vector<Cell> Cells(const Paragraph& p)
{
    std::vector<Cell> cells(1);
    size_t pos = 0;
    for (const Run& r : p.runs) {
        std::u16string_view rest = r.text;
        while (!rest.empty()) {
            const size_t end = rest.find(kCellEnd);
            const std::u16string_view piece = rest.substr(0, end);
            if (!piece.empty()) {
                // Appending through a paragraph joins pieces of one format that come from
                // different runs.
                Paragraph text;
                text.runs = std::move(cells.back().runs);
                text.Append(piece, r.format);
                cells.back().runs = std::move(text.runs);
            }
            pos += piece.size();
            if (end == std::u16string_view::npos)
                break;
            ++pos;
            cells.push_back(Cell{{}, pos});
            rest.remove_prefix(end + 1);
        }
    }
    // The mark after the last cell opens no cell of its own.
    if (cells.size() > 1 && cells.back().runs.empty())
        cells.pop_back();
    return cells;
}

// The text of a note as it prints at the foot: its mark first when the mark is
// raised text (the characters without blanks right before the note), then a
// blank and the note's own text.
std::vector<Run> NoteText(const Paragraph& p, const Footnote& n)
{
    std::vector<Run> out;
    const CharFormat base = n.runs.empty() ? CharFormat() : n.runs.front().format;
    size_t at = 0;
    for (const Run& r : p.runs) {
        // The run holding the character right before the note; a note at 0 has no mark and matches
        // none.
        if (n.at > at && n.at <= at + r.text.size()) {
            const bool raised = r.format.script == Script::kSuper || r.format.offset > 0;
            const size_t end = n.at - at;
            size_t begin = end;
            // The mark is the up to eight characters before the note back to a blank, tab or
            // break, within that run.
            while (begin > 0 && end - begin < 8 && r.text[begin - 1] != u' ' && r.text[begin - 1] != u'\t' &&
                   r.text[begin - 1] != kLineBreak && r.text[begin - 1] != kCellEnd)
                --begin;
            if (raised && begin < end) {
                CharFormat mark = base;
                mark.script = Script::kSuper;
                mark.offset = 0;
                out.push_back(Run{r.text.substr(begin, end - begin), mark});
                // Runs are never empty, so the note's first run has a first character to test.
                if (n.runs.empty() || n.runs.front().text.front() != u' ')
                    out.push_back(Run{u" ", base});
            }
            break;
        }
        at += r.text.size();
    }
    out.insert(out.end(), n.runs.begin(), n.runs.end());
    return out;
}

struct Piece {
    LaidOut out;
    std::vector<Command> commands;
};

Piece Lay(Surface& surface, const Document& doc, const FormatArea& area, size_t first, double dpiX, double dpiY)
{
    Piece piece;
    const size_t total = doc.Length();
    // Nothing to lay out: next is the document's end and the height 0.
    if (first >= total) {
        piece.out = {total, 0};
        return piece;
    }
    Layout layout(surface, dpiX, dpiY);
    const int width = std::max(1, layout.X(std::max(0, area.widthTwips)));
    const int limit = layout.Y(std::max(0, area.heightTwips));

    // Does the first paragraph start inside one? Then its notes at 0 belong to
    // what printed before.
    bool cut = true;
    // cut stays set unless first is exactly the start of a paragraph.
    for (size_t at = 0, i = 0; i < doc.paragraphs.size() && at <= first; ++i) {
        if (at == first)
            cut = false;
        at += doc.paragraphs[i].Length() + 1;
    }
    // Positions in rest start at 0; pos carries the matching position in doc.
    const Document rest = doc.From(first);

    std::vector<Command>& cmds = piece.commands;
    using NoteRuns = const std::vector<Run>*;
    // A deque keeps its earlier elements in place as notes are added, so the pointers in notes and
    // the run formats the note blocks point to stay valid.
    std::deque<std::vector<Run>> noteTexts;  // the printed text of every note met (kept for the blocks)
    std::vector<NoteRuns> notes;
    std::vector<Block> noteBlocks;
    int reserve = 0;  // the height the footnotes take, the gap above them included
    int y = 0;
    int bottom = 0;
    bool any = false;
    size_t pos = first;
    size_t stop = total;
    const ParaFormat noteFormat;
    const int gap = layout.Y(kNoteGap);

    // The room the notes of a line add.
    auto noteHeight = [&](const std::vector<NoteRuns>& add, std::vector<Block>& blocks) {
        int h = 0;
        for (const NoteRuns n : add) {
            const CharFormat mark = n->empty() ? CharFormat() : n->front().format;
            blocks.push_back(layout.Break(*n, noteFormat, mark, width, true));
            for (const Line& l : blocks.back().lines)
                h += layout.LineHeight(l, noteFormat);
        }
        if (h > 0 && notes.empty())
            h += gap;
        return h;
    };

    // The loop ends at the document's end or once stop is set at the first position that did not
    // fit.
    for (size_t pi = 0; pi < rest.paragraphs.size() && stop == total; ++pi) {
        const Paragraph& p = rest.paragraphs[pi];
        const ParaFormat& f = p.format;
        // A page break before a paragraph ends the area, unless nothing is placed yet.
        if (any && f.pageBreakBefore) {
            stop = pos;
            break;
        }
        // The notes of the paragraph, in order (the first cut paragraph's at 0 printed before).
        std::vector<NoteRuns> own;
        std::vector<size_t> ownAt;
        for (const Footnote& n : p.notes)
            if (!(pi == 0 && cut && n.at == 0)) {
                noteTexts.push_back(NoteText(p, n));
                own.push_back(&noteTexts.back());
                ownAt.push_back(n.at);
            }

        if (f.tableRow) {
            const std::vector<Cell> cells = Cells(p);
            const int rowLeft = layout.X(f.leftIndent);
            const int padX = layout.X(kCellPadX);
            const int padY = layout.Y(kCellPadY);
            std::vector<int> edges;
            int left = 0;
            for (size_t c = 0; c < cells.size(); ++c) {
                int right;
                // Given right edges are clamped to 31680 twips; cells beyond them share the room
                // left equally. Example: width 1000, one given edge at 300 and two more cells: 300
                // plus 700/2 gives 650, then 650 plus 350 gives 1000. Each cell is at least twice
                // the padding plus one pixel wide.
                if (c < f.cells.size()) {
                    right = layout.X(std::clamp(f.cells[c], -31680, 31680));
                } else {
                    const int room = std::max(0, width - rowLeft - left);
                    right = left + room / int(cells.size() - c);
                }
                right = std::max(right, left + 2 * padX + 1);
                edges.push_back(right);
                left = right;
            }
            std::vector<Block> blocks;
            int inner = 0;
            ParaFormat cellFormat;
            cellFormat.align = f.align;
            cellFormat.lineSpacing = f.lineSpacing;
            cellFormat.lineMultiple = f.lineMultiple;
            for (size_t c = 0; c < cells.size(); ++c) {
                const int cellLeft = c == 0 ? 0 : edges[c - 1];
                // An empty cell takes its line height from the row's first run.
                const CharFormat mark = cells[c].runs.empty() ? (p.runs.empty() ? CharFormat() : p.runs.front().format)
                                                              : cells[c].runs.front().format;
                blocks.push_back(layout.Break(cells[c].runs, cellFormat, mark, edges[c] - cellLeft - 2 * padX, true));
                int h = 0;
                for (const Line& l : blocks.back().lines)
                    h += layout.LineHeight(l, cellFormat);
                inner = std::max(inner, h);
            }
            const int height = inner + 2 * padY;
            std::vector<Block> rowNotes;
            const int more = noteHeight(own, rowNotes);
            // A row is never split: it goes whole with its notes, or it stops the area, unless it
            // is the first thing placed, which may then reach below the limit.
            if (any && y + height + reserve + more > limit) {
                stop = pos;
                break;
            }
            // A row right below another row in this area shares that row's bottom line as its top.
            const bool joined = pi > 0 && rest.paragraphs[pi - 1].format.tableRow && any;
            // Frames: the top (unless the row above drew it), the bottom, the edges.
            const int rowRight = rowLeft + edges.back();
            if (!joined)
                cmds.push_back(Command{false, rowLeft, y, rowRight, y, {}, {}, 0});
            cmds.push_back(Command{false, rowLeft, y + height, rowRight, y + height, {}, {}, 0});
            cmds.push_back(Command{false, rowLeft, y, rowLeft, y + height, {}, {}, 0});
            for (const int e : edges)
                cmds.push_back(Command{false, rowLeft + e, y, rowLeft + e, y + height, {}, {}, 0});
            for (size_t c = 0; c < cells.size(); ++c) {
                const int cellLeft = rowLeft + (c == 0 ? 0 : edges[c - 1]) + padX;
                // The cell's text width, passed to Emit as its right edge relative to cellLeft.
                const int cellRight = (edges[c] - (c == 0 ? 0 : edges[c - 1])) - 2 * padX;
                int ly = y + padY;
                for (const Line& l : blocks[c].lines) {
                    const int lh = layout.LineHeight(l, cellFormat);
                    // The baseline sits descent above the bottom of the line's height, so added
                    // line spacing goes above the text.
                    layout.Emit(blocks[c], l, cellLeft, ly + lh - l.descent, f.align == Align::kJustify, cellRight,
                                cmds);
                    ly += lh;
                }
            }
            y += height;
            bottom = y;
            any = true;
            notes.insert(notes.end(), own.begin(), own.end());
            for (Block& b : rowNotes)
                noteBlocks.push_back(std::move(b));
            reserve += more;
            pos += p.Length() + 1;
            continue;
        }

        if (any)
            y += layout.Y(std::clamp(f.spaceBefore, 0, 31680));
        const CharFormat mark = p.runs.empty() ? CharFormat() : p.runs.back().format;
        // The continuation of a cut paragraph starts with no first-line indent.
        const Block block = layout.Break(p.runs, f, mark, width, !(pi == 0 && cut));
        // Each note goes with the line that holds its mark (the characters before it).
        std::vector<std::vector<NoteRuns>> lineNotes(block.lines.size());
        for (size_t k = 0; k < own.size(); ++k) {
            size_t li = 0;
            // A note goes with the last line starting before its position: with lines at 0, 20 and
            // 40, a note at 20 goes with the first line, whose end holds its mark, and one at 21
            // with the second.
            while (li + 1 < block.lines.size() && block.lines[li + 1].pos < ownAt[k])
                ++li;
            lineNotes[li].push_back(own[k]);
        }
        const int originX = layout.X(f.leftIndent);
        const int right = std::max(1, width - layout.X(f.leftIndent) - layout.X(f.rightIndent));
        for (size_t li = 0; li < block.lines.size(); ++li) {
            const Line& l = block.lines[li];
            const int lh = layout.LineHeight(l, f);
            std::vector<Block> added;
            const int more = noteHeight(lineNotes[li], added);
            // The first line placed always goes in, even when taller than the area; later lines
            // stop the area at their first character.
            if (any && y + lh + reserve + more > limit) {
                stop = pos + l.pos;
                break;
            }
            layout.Emit(block, l, originX, y + lh - l.descent, f.align == Align::kJustify, right, cmds);
            y += lh;
            bottom = y;
            any = true;
            notes.insert(notes.end(), lineNotes[li].begin(), lineNotes[li].end());
            for (Block& b : added)
                noteBlocks.push_back(std::move(b));
            reserve += more;
        }
        if (stop != total)
            break;
        y += layout.Y(std::clamp(f.spaceAfter, 0, 31680));
        pos += p.Length() + 1;
    }

    if (!noteBlocks.empty()) {
        // At the foot of the area (below the text when that reaches further).
        int ny = std::max(bottom, limit - reserve);
        cmds.push_back(Command{false, 0, ny + gap / 2, width / 3, ny + gap / 2, {}, {}, 0});
        ny += gap;
        for (const Block& b : noteBlocks)
            for (const Line& l : b.lines) {
                const int lh = layout.LineHeight(l, noteFormat);
                layout.Emit(b, l, 0, ny + lh - l.descent, false, width, cmds);
                ny += lh;
            }
        bottom = ny;
    }
    piece.out.next = stop;
    // The height reaches the bottom of the text or of the notes, back in twips.
    piece.out.heightTwips = int32_t(std::lround(bottom * 1440.0 / dpiY));
    return piece;
}

}  // namespace

LaidOut DrawRichText(Surface& surface, const Document& doc, const FormatArea& area, size_t first)
{
    const PageMetrics m = surface.Metrics();
    // A surface that reports no resolution is laid out at 300 dpi.
    const double dpiX = m.dpiX > 0 ? m.dpiX : 300;
    const double dpiY = m.dpiY > 0 ? m.dpiY : 300;
    const Piece piece = Lay(surface, doc, area, first, dpiX, dpiY);
    // Drawn in the area only; a line alone higher than it reaches below.
    const int height = std::max(int(std::lround(std::max(0, area.heightTwips) * dpiY / 1440.0)),
                                int(std::lround(piece.out.heightTwips * dpiY / 1440.0)));
    // The clip is the area's width and the larger of its height and the laid-out height, plus one
    // pixel each way, in pixels from the area's left and top.
    const Bounds clip{area.left, area.top,
                      area.left + int(std::lround(std::max(0, area.widthTwips) * dpiX / 1440.0)) + 1,
                      area.top + height + 1};
    SurfacePen pen;
    // Frame and rule lines are one pixel per 150 dpi, at least 1: 2 pixels at 300 dpi.
    pen.width = std::max(1, int(std::lround(dpiX / 150.0)));
    for (const Command& c : piece.commands) {
        if (c.text) {
            SurfaceText t;
            t.x = area.left + c.x;
            t.y = area.top + c.y;
            t.text = c.chars;
            t.font = c.font;
            t.color = c.color;
            surface.DrawText(t, clip);
        } else {
            surface.DrawLine(area.left + c.x, area.top + c.y, area.left + c.x2, area.top + c.y2, pen, clip);
        }
    }
    return piece.out;
}

LaidOut FitRichTextOn(Surface& surface, const Document& doc, const FormatArea& area, size_t first)
{
    const PageMetrics m = surface.Metrics();
    // The same layout as DrawRichText, at the same resolution, with nothing drawn.
    return Lay(surface, doc, area, first, m.dpiX > 0 ? m.dpiX : 300, m.dpiY > 0 ? m.dpiY : 300).out;
}

namespace {

// Measures with the painter's fonts at a resolution; draws nothing.
class MeasuringSurface final : public detail::PainterSurface {
public:
    // The page and document calls all succeed and do nothing; the resolution is at least 1 dpi.
    explicit MeasuringSurface(int dpi) : PainterSurface(Resolution(dpi)) {}
    bool BeginDocument(std::string_view) override { return true; }
    bool BeginPage() override { return true; }
    bool EndPage() override { return true; }
    bool EndDocument() override { return true; }
    void AbortDocument() override {}

private:
    static PageMetrics Resolution(int dpi)
    {
        PageMetrics m;
        m.dpiX = m.dpiY = std::max(dpi, 1);
        return m;
    }
};

}  // namespace

LaidOut FitRichText(const Document& doc, const FormatArea& area, size_t first, int dpi)
{
    MeasuringSurface surface(dpi);
    return FitRichTextOn(surface, doc, area, first);
}

LaidOut PrintRichTextOn(PrintDevice& device, const Document& doc, const FormatArea& area, size_t first)
{
    // Outside a page nothing is drawn and first comes back with a height of 0.
    if (!device.InPage())
        return {first, 0};
    return DrawRichText(device.Surface(), doc, area, first);
}

size_t PrintRichTextRange(Surface& surface, const Document& doc, const FormatArea& area, size_t first)
{
    const LaidOut out = DrawRichText(surface, doc, area, first);
    // 0 means the document printed to its end; any other value is where the next area starts.
    return out.next >= doc.Length() ? 0 : out.next;
}

}  // namespace ui::richtext
