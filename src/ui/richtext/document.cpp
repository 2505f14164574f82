/*
 * Counts and joins paragraph text, cuts a document at a character position, and restores the run
 * invariants. Length adds one for each paragraph mark, and From counts positions the same way, so
 * a position from Length, or one reached by adding paragraph lengths plus one, lands on the
 * intended paragraph.
 */
#include "ui/richtext/document.h"

namespace ui::richtext {

size_t Paragraph::Length() const
{
    size_t n = 0;
    for (const Run& r : runs)
        n += r.text.size();
    return n;
}

std::u16string Paragraph::Text() const
{
    std::u16string out;
    out.reserve(Length());
    for (const Run& r : runs)
        out += r.text;
    return out;
}

void Paragraph::Append(std::u16string_view text, const CharFormat& format)
{
    if (text.empty())
        return;
    // Merging into the last run keeps neighbouring runs different in format; empty text never
    // makes a run.
    if (!runs.empty() && runs.back().format == format)
        runs.back().text += text;
    else
        runs.push_back(Run{std::u16string(text), format});
}

size_t Document::Length() const
{
    size_t n = 0;
    for (const Paragraph& p : paragraphs)
        n += p.Length() + 1;
    return n;
}

Document Document::From(size_t first) const
{
    Document out;
    size_t at = 0;
    size_t i = 0;
    for (; i < paragraphs.size(); ++i) {
        const size_t len = paragraphs[i].Length();
        // A position up to and including the paragraph's mark belongs to it. With lengths 3 and 2,
        // positions 0 to 3 fall in the first paragraph and 4 to 6 in the second: first 4 gives i 1
        // and cut 0, a whole-paragraph copy; first 7 passes both and gives one empty paragraph.
        if (first <= at + len)
            break;
        at += len + 1;
    }
    if (i == paragraphs.size()) {
        out.paragraphs.emplace_back();
        return out;
    }
    const size_t cut = first - at;
    if (cut == 0) {
        out.paragraphs.assign(paragraphs.begin() + long(i), paragraphs.end());
        return out;
    }
    Paragraph head;
    head.format = paragraphs[i].format;
    head.format.firstIndent = 0;
    head.format.pageBreakBefore = false;
    for (const Footnote& n : paragraphs[i].notes)
        if (n.at >= cut)
            head.notes.push_back(Footnote{n.at - cut, n.runs});
    size_t skip = cut;
    for (const Run& r : paragraphs[i].runs) {
        // Runs wholly before the cut are skipped; the run holding it keeps its tail.
        if (skip >= r.text.size()) {
            skip -= r.text.size();
            continue;
        }
        head.Append(std::u16string_view(r.text).substr(skip), r.format);
        skip = 0;
    }
    out.paragraphs.push_back(std::move(head));
    out.paragraphs.insert(out.paragraphs.end(), paragraphs.begin() + long(i) + 1, paragraphs.end());
    return out;
}

void Normalize(Document& doc)
{
    for (Paragraph& p : doc.paragraphs) {
        std::vector<Run> runs;
        // Rebuilding through Append drops empty runs and joins neighbours of one format, in the
        // paragraph and in each footnote.
        runs.swap(p.runs);
        for (Run& r : runs)
            p.Append(r.text, r.format);
        for (Footnote& n : p.notes) {
            Paragraph text;
            for (Run& r : n.runs)
                text.Append(r.text, r.format);
            n.runs.swap(text.runs);
        }
    }
    // An empty document gets its one paragraph, and a trailing table row gets a paragraph after
    // it.
    if (doc.paragraphs.empty() || doc.paragraphs.back().format.tableRow)
        doc.paragraphs.emplace_back();
}

}  // namespace ui::richtext
