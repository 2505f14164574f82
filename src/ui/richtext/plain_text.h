// Plain text in and out of a rich-text document, in code page 1252 (the text of
// records): paragraphs and line breaks end with "\r\n"; tabs stay tabs; a
// character that the code page lacks becomes '?'.
#pragma once

#include <string>
#include <string_view>

#include "ui/richtext/document.h"

namespace ui::richtext {

// "\r\n", "\n" and "\r" each end a paragraph; other control characters but the
// tab are dropped. The text has the default format.
Document FromPlainText(std::string_view cp1252);

// The text of all paragraphs; the last paragraph has no line end of its own.
std::string ToPlainText(const Document& doc);

}  // namespace ui::richtext
