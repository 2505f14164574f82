// Writing a rich-text document (ui/richtext/document.h) as RTF in code page 1252.
//
// The output is short and stable: a font table and a colour table only when a
// run names a face or a colour, paragraph formatting (\pard ...) only where it
// changes, character formatting as the changes from run to run, \par between
// paragraphs (none after the last; a table row ends with \row instead), a row
// as its definition (\trowd \cellxN ... \pard\intbl), its cells ended by
// \cell (inside a row the character format goes back by switches, never by
// \plain, which some readers take there for the end of the table; a font number
// the font table does not hold stands for the default face there), a footnote
// as a {\footnote ...} group where its text belongs,
// characters beyond ASCII as \'hh where the
// code page has them and as \uN with a '?' fallback where it does not. A plain
// paragraph "Hallo" is written "{\rtf1\ansi\ansicpg1252 Hallo}".
//
// ReadRtf (rtf_reader.h) reads the output back to the same document, given a
// normalized document (Normalize, document.h) whose texts hold no control
// characters but tabs, line breaks and cell ends.
#pragma once

#include <string>

#include "ui/richtext/document.h"

namespace ui::richtext {

std::string WriteRtf(const Document& doc);

}  // namespace ui::richtext
