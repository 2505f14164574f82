// The text source of the language table and the table made from it.
//
// A source is UTF-8 text, one entry a line: the text number (0..19999), one tab,
// the German text in its stored escaped form ('~' a blank, "\t" a blank and a
// tab, "\n" CR LF). Lines that are empty or start with '#' are comments. The texts
// are stored in code page 1252; a character that code page lacks is an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tables {

struct LanguageSourceEntry {
    uint32_t number = 0;
    std::string text;  // code page 1252, escaped as stored
    int line = 0;      // line of the source (1-based)
};

struct LanguageSource {
    std::vector<LanguageSourceEntry> entries;  // in the order of the source
    std::vector<std::string> errors;           // one line each: "line n: ..."
};

// Parses a source. Errors: a line without number and tab, a number outside
// 0..19999, a number given twice, an empty text, a text longer than the main
// text field (800 bytes) or with a character outside code page 1252.
LanguageSource ParseLanguageSource(std::string_view utf8);

// Makes the language table in `folder` (a Windows path ending in a separator, or
// a host path) anew from the entries: the data file and its index files there are
// removed first, then every entry becomes a record with its text as language 0's
// main text and the status "Belegt". False when the table could not be opened or
// a record could not be stored (the engine has shown why).
bool BuildLanguageTable(const char* folder, const std::vector<tables::LanguageSourceEntry>& entries);

}  // namespace tables
