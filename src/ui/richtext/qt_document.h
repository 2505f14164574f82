// The rich-text document (ui/richtext/document.h) and the toolkit's text document:
// the rich-edit control and the print layout hold their text there.
//
// Lengths become pixels of a device with the given resolution (the toolkit's
// document counts margins, indents and tab positions in pixels); font sizes stay
// points. Paragraphs are blocks, runs are fragments, a line break is the
// toolkit's line separator, a page break before is the block's page-break
// policy. Character positions are the same on both sides.
#pragma once

#include "ui/paint/surface.h"
#include "ui/richtext/document.h"

class QFont;
class QTextCharFormat;
class QTextDocument;

namespace ui::richtext {

// Replaces the content of `target` by the document.
void ToTextDocument(const Document& doc, QTextDocument& target, double dpi = kScreenDpi);

// The content of the toolkit's document; characters it holds for objects
// (pictures) are left out.
Document FromTextDocument(const QTextDocument& source, double dpi = kScreenDpi);

// One character format both ways; `base` gives the size a format without one has.
QTextCharFormat CharFormatToQt(const CharFormat& format);
CharFormat CharFormatFromQt(const QTextCharFormat& format, const QFont& base);

// Takes the mark of a cell end off a format, so that text typed or pasted with
// it (after a cell end) stays text; answers whether it had the mark.
bool DropCellEndMark(QTextCharFormat& format);

}  // namespace ui::richtext
