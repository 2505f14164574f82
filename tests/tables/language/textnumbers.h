// The text numbers the sources use: found by reading the source tree, so that a
// test can hold them against the text source.
//
// Found are
// - the number argument of the text functions (GetLanguageText, LoadText,
//   AppendTextSubst, ShowErrorNumber, AskYesNoNumber, DB_Fehlermeldung, the
//   storage error box, ...): a literal, both sides of "c ? a : b", a named
//   constant of the tree, or every element of a named constant array;
// - the storage layer's and the table layer's result codes from 100 up (a
//   "return N;" there, or a constant kErr.../kIdx...), which the table layer's
//   error handling shows as text N;
// - the texts only the language table holds: text 1 and the language names
//   1600..1628.
// Arguments that are plain variables are passed over: their values come from one
// of the sources above.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace langtest {

struct TextUse {
    int number;
    std::string where;  // "file:line"
};

// Every use found under root/src and root/apps.
std::vector<TextUse> FindTextNumberUses(const std::filesystem::path& root);

// The same for one source text (file names it in `where`); `constants` are the
// named constants known besides the ones the text defines.
std::vector<TextUse> FindTextNumberUsesIn(const std::string& text, const std::string& file,
                                          const std::map<std::string, std::vector<int>>& constants, bool engineResults);

// The named integer constants (and constant arrays) a source text defines.
void CollectConstants(const std::string& text, std::map<std::string, std::vector<int>>& constants);

}  // namespace langtest
