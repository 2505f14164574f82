/*
 * Converts a rich-text Document to and from a QTextDocument, one paragraph per block, with lengths
 * turned between twips and pixels at the caller's dpi. Character and paragraph formats map onto
 * the toolkit's own properties. What those cannot hold rides in user properties of the formats: a
 * table row's cell edges and own tab stops, the mark on a cell-end tab, and a paragraph's
 * footnotes. FromTextDocument reads back what ToTextDocument stores. A row's displayed tab stops
 * are its cell edges, so its own tabs come from the stored property, and only tabs carrying the
 * cell-end mark read back as cell ends.
 */
#include "ui/richtext/qt_document.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/app/text.h"

namespace ui::richtext {

namespace {

// What the toolkit's formats carry of ours beyond their own properties: the
// cells of a table row and its own tab stops (the row's tab positions are its
// cell edges), and the mark on the tab that stands for a cell end.
constexpr int kRowCells = QTextFormat::UserProperty + 1;
constexpr int kRowTabs = QTextFormat::UserProperty + 2;
// Set only on the tab that ToTextDocument inserts for a cell end; FromTextDocument turns every tab
// of a fragment carrying it back into kCellEnd.
constexpr int kCellEndMark = QTextFormat::UserProperty + 3;
// The footnotes of a paragraph ride along with its block: each a list of its
// position and its runs (text and character format).
constexpr int kFootnotes = QTextFormat::UserProperty + 4;

// There are 1440 twips to the inch, so 720 twips at 96 dpi is 720 * 96 / 1440 = 48 pixels; TwipsOf
// rounds the inverse, so 48 pixels give back 720.
qreal Pixels(int32_t twips, double dpi) { return qreal(twips) * dpi / 1440.0; }
int32_t TwipsOf(qreal pixels, double dpi) { return int32_t(std::lround(pixels * 1440.0 / dpi)); }

QTextCharFormat ToQt(const CharFormat& c)
{
    QTextCharFormat f;
    if (!c.face.empty())
        f.setFontFamilies(QStringList{ToQString(c.face)});
    // Half-points become points: 24 half-points give 12.0.
    f.setFontPointSize(c.halfPoints / 2.0);
    f.setFontWeight(c.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(c.italic);
    f.setFontUnderline(c.underline);
    f.setFontStrikeOut(c.strike);
    // The colour holds red in the low byte, green next and blue above, so 0x0000FF is pure red.
    // The automatic colour sets no foreground, which leaves the toolkit's default.
    if (c.color != kAutoColor)
        f.setForeground(QColor(c.color & 0xFF, (c.color >> 8) & 0xFF, (c.color >> 16) & 0xFF));
    if (c.script == Script::kSuper)
        f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (c.script == Script::kSub)
        f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    // The toolkit takes the offset as a percentage, here of halfPoints: an offset of 6 at 24
    // half-points gives 25.
    if (c.offset != 0)
        f.setBaselineOffset(c.offset * 100.0 / c.halfPoints);
    return f;
}

CharFormat FromQt(const QTextCharFormat& f, const QFont& base)
{
    CharFormat c;
    const QStringList families = f.fontFamilies().toStringList();
    if (!families.isEmpty())
        c.face = FromQString(families.front());
    // A format without its own size takes the default font's size. When that font's size is not
    // given in points, pointSizeF is not positive and halfPoints keeps its default.
    const qreal points = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : base.pointSizeF();
    if (points > 0)
        c.halfPoints = int32_t(std::lround(points * 2));
    // Any weight heavier than medium counts as bold, so demibold reads back as bold.
    c.bold = f.fontWeight() > QFont::Medium;
    c.italic = f.fontItalic();
    c.underline = f.fontUnderline();
    c.strike = f.fontStrikeOut();
    // Without a set, non-empty foreground brush, the colour keeps its default.
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush) {
        const QColor col = f.foreground().color();
        c.color = int32_t(col.red()) | (int32_t(col.green()) << 8) | (int32_t(col.blue()) << 16);
    }
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        c.script = Script::kSuper;
    else if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
        c.script = Script::kSub;
    // This uses the halfPoints just read, so it must come after the size; it inverts the
    // percentage that ToQt computes.
    if (f.hasProperty(QTextFormat::TextBaselineOffset))
        c.offset = int32_t(std::lround(f.baselineOffset() * c.halfPoints / 100.0));
    return c;
}

QTextBlockFormat ToQt(const ParaFormat& p, double dpi)
{
    QTextBlockFormat f;
    switch (p.align) {
        case Align::kLeft:
            f.setAlignment(Qt::AlignLeft);
            break;
        case Align::kCenter:
            f.setAlignment(Qt::AlignHCenter);
            break;
        case Align::kRight:
            f.setAlignment(Qt::AlignRight);
            break;
        case Align::kJustify:
            f.setAlignment(Qt::AlignJustify);
            break;
    }
    f.setLeftMargin(Pixels(p.leftIndent, dpi));
    f.setRightMargin(Pixels(p.rightIndent, dpi));
    f.setTextIndent(Pixels(p.firstIndent, dpi));
    f.setTopMargin(Pixels(p.spaceBefore, dpi));
    f.setBottomMargin(Pixels(p.spaceAfter, dpi));
    // A multiple counts 240 as single spacing, so 360 gives 150 percent. A positive spacing is a
    // least height and a negative one is an exact height of its magnitude. Zero leaves the
    // toolkit's default.
    if (p.lineMultiple)
        f.setLineHeight(p.lineSpacing * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
    else if (p.lineSpacing > 0)
        f.setLineHeight(Pixels(p.lineSpacing, dpi), QTextBlockFormat::MinimumHeight);
    else if (p.lineSpacing < 0)
        f.setLineHeight(Pixels(-p.lineSpacing, dpi), QTextBlockFormat::FixedHeight);
    if (p.pageBreakBefore)
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    std::vector<TabStop> stops = p.tabs;
    if (p.tableRow) {
        // A row shows its cells as columns: each starts at the edge of the one
        // before it.
        QList<QVariant> cells;
        QList<QVariant> own;
        for (const int32_t edge : p.cells)
            cells.append(edge);
        for (const TabStop& t : p.tabs)
            own.append(QVariant(QList<QVariant>{t.position, int(t.kind)}));
        // The cell edges and the row's own tabs are kept in twips, untouched by dpi, because the
        // displayed tab stops are replaced below.
        f.setProperty(kRowCells, cells);
        f.setProperty(kRowTabs, own);
        stops.clear();
        // Every edge but the last becomes a left stop, skipping edges that are not positive or not
        // beyond the previous stop. For example, edges 2000, 4000 and 6000 give stops at 2000 and
        // 4000 twips; the last edge is the right end of the last cell.
        for (size_t i = 0; i + 1 < p.cells.size(); ++i)
            if (p.cells[i] > 0 && (stops.empty() || p.cells[i] > stops.back().position))
                stops.push_back(TabStop{p.cells[i], TabKind::kLeft});
    }
    if (!stops.empty()) {
        QList<QTextOption::Tab> tabs;
        for (const TabStop& t : stops) {
            QTextOption::TabType type = QTextOption::LeftTab;
            QChar delimiter;
            switch (t.kind) {
                case TabKind::kLeft:
                    break;
                case TabKind::kCenter:
                    type = QTextOption::CenterTab;
                    break;
                case TabKind::kRight:
                    type = QTextOption::RightTab;
                    break;
                // A decimal tab aligns on a comma.
                case TabKind::kDecimal:
                    type = QTextOption::DelimiterTab;
                    delimiter = QLatin1Char(',');
                    break;
            }
            tabs.append(QTextOption::Tab(Pixels(t.position, dpi), type, delimiter));
        }
        f.setTabPositions(tabs);
    }
    return f;
}

ParaFormat FromQt(const QTextBlockFormat& f, double dpi)
{
    ParaFormat p;
    // Justify is tested first, then center, then right; any other alignment keeps the ParaFormat
    // default.
    const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignJustify)
        p.align = Align::kJustify;
    else if (a & Qt::AlignHCenter)
        p.align = Align::kCenter;
    else if (a & Qt::AlignRight)
        p.align = Align::kRight;
    p.leftIndent = TwipsOf(f.leftMargin(), dpi);
    p.rightIndent = TwipsOf(f.rightMargin(), dpi);
    p.firstIndent = TwipsOf(f.textIndent(), dpi);
    p.spaceBefore = TwipsOf(f.topMargin(), dpi);
    p.spaceAfter = TwipsOf(f.bottomMargin(), dpi);
    // Other height types leave the spacing at its ParaFormat default.
    switch (f.lineHeightType()) {
        case QTextBlockFormat::ProportionalHeight:
            p.lineMultiple = true;
            p.lineSpacing = int32_t(std::lround(f.lineHeight() * 240.0 / 100.0));
            break;
        case QTextBlockFormat::MinimumHeight:
            p.lineSpacing = TwipsOf(f.lineHeight(), dpi);
            break;
        case QTextBlockFormat::FixedHeight:
            p.lineSpacing = -TwipsOf(f.lineHeight(), dpi);
            break;
        default:
            break;
    }
    p.pageBreakBefore = (f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) != 0;
    // A row's displayed tab stops are its cell edges, so its own tabs come from the stored
    // property, and the function returns before it reads tab positions. Each kind is clamped to 0
    // through 3 before the cast.
    if (f.hasProperty(kRowCells)) {
        p.tableRow = true;
        for (const QVariant& edge : f.property(kRowCells).toList())
            p.cells.push_back(edge.toInt());
        for (const QVariant& tab : f.property(kRowTabs).toList()) {
            const QList<QVariant> t = tab.toList();
            if (t.size() == 2)
                p.tabs.push_back(TabStop{t[0].toInt(), static_cast<TabKind>(std::clamp(t[1].toInt(), 0, 3))});
        }
        return p;
    }
    // Tab types other than center, right and delimiter keep the TabStop's default kind, and the
    // delimiter character itself is not read back.
    for (const QTextOption::Tab& t : f.tabPositions()) {
        TabStop s;
        s.position = TwipsOf(t.position, dpi);
        switch (t.type) {
            case QTextOption::CenterTab:
                s.kind = TabKind::kCenter;
                break;
            case QTextOption::RightTab:
                s.kind = TabKind::kRight;
                break;
            case QTextOption::DelimiterTab:
                s.kind = TabKind::kDecimal;
                break;
            default:
                break;
        }
        p.tabs.push_back(s);
    }
    return p;
}

}  // namespace

QTextCharFormat CharFormatToQt(const CharFormat& format) { return ToQt(format); }
CharFormat CharFormatFromQt(const QTextCharFormat& format, const QFont& base) { return FromQt(format, base); }

// Removes the cell-end mark from a format and reports whether it was there. A format carrying the
// mark makes every tab of its fragment read back as a cell end, so text written with a format
// copied from a cell-end tab needs the mark dropped first.
bool DropCellEndMark(QTextCharFormat& format)
{
    if (!format.hasProperty(kCellEndMark))
        return false;
    format.clearProperty(kCellEndMark);
    return true;
}

void ToTextDocument(const Document& doc, QTextDocument& target, double dpi)
{
    // Undo is switched off while the document is rebuilt, so the load is not recorded as edits,
    // and it is restored to the caller's setting at the end.
    const bool undo = target.isUndoRedoEnabled();
    target.setUndoRedoEnabled(false);
    target.clear();
    QTextCursor cursor(&target);
    cursor.beginEditBlock();
    bool first = true;
    QString text;
    for (const Paragraph& p : doc.paragraphs) {
        QTextBlockFormat block = ToQt(p.format, dpi);
        if (!p.notes.empty()) {
            QList<QVariant> notes;
            // Each footnote is stored as a list: its position first, then a pair of text and
            // character format for each run.
            for (const Footnote& n : p.notes) {
                QList<QVariant> note{qulonglong(n.at)};
                for (const Run& r : n.runs)
                    note.append(QVariant(QList<QVariant>{QString::fromUtf16(r.text.data(), qsizetype(r.text.size())),
                                                         QVariant(static_cast<QTextFormat>(ToQt(r.format)))}));
                notes.append(QVariant(note));
            }
            block.setProperty(kFootnotes, notes);
        }
        // The block's own character format comes from the first run, or is the default format for
        // a paragraph without runs.
        const QTextCharFormat mark = ToQt(p.runs.empty() ? CharFormat() : p.runs.front().format);
        // After clear() the document still holds one empty block, which takes the first paragraph;
        // each later paragraph opens a new block.
        if (first) {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(mark);
            first = false;
        } else {
            cursor.insertBlock(block, mark);
        }
        for (const Run& r : p.runs) {
            const QTextCharFormat format = ToQt(r.format);
            std::u16string_view rest = r.text;
            // Text is written piece by piece around each cell end. With | standing for kCellEnd,
            // "A|B" inserts "A", then a tab carrying the mark, then "B".
            while (!rest.empty()) {
                // A cell end is a tab marked as such.
                const size_t cell = rest.find(kCellEnd);
                const std::u16string_view piece = rest.substr(0, cell);
                if (!piece.empty()) {
                    text.setUnicode(reinterpret_cast<const QChar*>(piece.data()), qsizetype(piece.size()));
                    cursor.insertText(text, format);
                }
                if (cell == std::u16string_view::npos)
                    break;
                QTextCharFormat mark = format;
                mark.setProperty(kCellEndMark, true);
                cursor.insertText(QString(QChar(u'\t')), mark);
                rest.remove_prefix(cell + 1);
            }
        }
    }
    cursor.endEditBlock();
    target.setUndoRedoEnabled(undo);
}

Document FromTextDocument(const QTextDocument& source, double dpi)
{
    Document doc;
    const QFont base = source.defaultFont();
    for (QTextBlock b = source.begin(); b.isValid(); b = b.next()) {
        Paragraph p;
        p.format = FromQt(b.blockFormat(), dpi);
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid())
                continue;
            const QString t = frag.text();
            const bool cellEnds = frag.charFormat().hasProperty(kCellEndMark);
            std::u16string text;
            text.reserve(size_t(t.size()));
            for (const QChar ch : t) {
                const char16_t c = ch.unicode();
                // Object replacement characters, paragraph separators and every control character
                // but the tab are dropped. A tab in a marked fragment becomes kCellEnd, and any
                // other tab stays a tab.
                if (c == QChar::ObjectReplacementCharacter || c == QChar::ParagraphSeparator)
                    continue;
                if (c < 0x20 && c != u'\t')
                    continue;
                text.push_back(cellEnds && c == u'\t' ? kCellEnd : c);
            }
            p.Append(text, FromQt(frag.charFormat(), base));
        }
        // Footnotes stay in their order and within the paragraph, as its text
        // may have changed.
        const size_t length = p.Length();
        for (const QVariant& v : b.blockFormat().property(kFootnotes).toList()) {
            const QList<QVariant> note = v.toList();
            // An empty entry has no position and is skipped.
            if (note.isEmpty())
                continue;
            Footnote n;
            // Positions are clamped to the paragraph's length and kept non-decreasing. A note
            // stored at 50 in a paragraph now 30 long moves to 30, and one at 10 that follows a
            // note at 20 moves to 20.
            n.at = std::min<size_t>(note[0].toULongLong(), length);
            if (!p.notes.empty())
                n.at = std::max(n.at, p.notes.back().at);
            for (qsizetype i = 1; i < note.size(); ++i) {
                const QList<QVariant> run = note[i].toList();
                // Run entries that do not have two elements are skipped; the note is kept even
                // when none of its runs remain.
                if (run.size() != 2)
                    continue;
                const QString t = run[0].toString();
                n.runs.push_back(Run{std::u16string(reinterpret_cast<const char16_t*>(t.utf16()), size_t(t.size())),
                                     FromQt(qvariant_cast<QTextFormat>(run[1]).toCharFormat(), base)});
            }
            p.notes.push_back(std::move(n));
        }
        doc.paragraphs.push_back(std::move(p));
    }
    Normalize(doc);
    return doc;
}

}  // namespace ui::richtext
