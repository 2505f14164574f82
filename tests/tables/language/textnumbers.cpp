/*
 * Finds the text numbers a source tree uses by scanning its text rather than compiling it. Each
 * file is first blanked (comment and literal contents turned to spaces, every newline kept in
 * place), so calls inside comments or strings are not counted and positions still give line
 * numbers. A first pass over every file gathers named integer constants and constant arrays. A
 * second pass finds the calls of the functions in kFunctions, storage error records and, in engine
 * folders, result codes, and evaluates each number argument against the file's own constants and
 * the gathered ones. Fixed entries for numbers that no call shows are appended last.
 */
#include "tables/language/textnumbers.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

namespace langtest {
namespace {

// The text with comments and the contents of string and character literals
// blanked (line breaks kept, so that line numbers stay).
std::string Blank(const std::string& in)
{
    std::string out = in;
    // A state machine that reads each character from the unchanged `in` and writes blanks only
    // into `out`, so a state never depends on a character already blanked. The quotes that open
    // and close a string or char literal stay in place; only the characters between them become
    // blanks.
    enum { kCode, kLine, kBlock, kString, kChar } state = kCode;
    for (size_t i = 0; i < out.size(); ++i) {
        const char c = in[i];
        const char next = i + 1 < in.size() ? in[i + 1] : 0;
        switch (state) {
            case kCode:
                // Both comment markers end up blanked: the first character here, the second on the
                // next pass inside kLine or kBlock.
                if (c == '/' && next == '/') {
                    state = kLine;
                    out[i] = ' ';
                } else if (c == '/' && next == '*') {
                    state = kBlock;
                    out[i] = ' ';
                } else if (c == '"') {
                    state = kString;
                } else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(in[i - 1])))) {
                    state = kChar;  // not a digit separator
                }
                break;
            case kLine:
                // The newline ends a line comment and is itself kept, so line counting stays
                // right.
                if (c == '\n')
                    state = kCode;
                else
                    out[i] = ' ';
                break;
            case kBlock:
                if (c == '*' && next == '/') {
                    // Both characters of the closing marker are blanked and skipped together, so
                    // its slash is not read again as the start of a new comment.
                    out[i] = out[i + 1] = ' ';
                    ++i;
                    state = kCode;
                } else if (c != '\n') {
                    out[i] = ' ';
                }
                break;
            case kString:
            case kChar:
                // A backslash and the character it escapes are blanked and skipped as a pair, so
                // an escaped quote does not end the literal. A newline after the backslash is left
                // in place to keep the line count.
                if (c == '\\') {
                    out[i] = ' ';
                    if (i + 1 < out.size() && in[i + 1] != '\n')
                        out[++i] = ' ';
                } else if ((state == kString && c == '"') || (state == kChar && c == '\'')) {
                    state = kCode;
                } else if (c != '\n') {
                    out[i] = ' ';
                }
                break;
        }
    }
    return out;
}

std::string Trim(const std::string& s)
{
    // Gives an empty string when s holds only blanks, tabs and line breaks; otherwise the slice
    // from the first to the last other character.
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// Top-level pieces of s split at `sep`.
std::vector<std::string> SplitTop(const std::string& s, char sep)
{
    // One depth counter serves all three bracket kinds, so a separator inside (), [] or {} stays
    // in its piece: "f(a, b), c" split at ',' gives "f(a, b)" and " c". Pieces are not trimmed,
    // and the rest after the last separator is always pushed, so an empty string gives one empty
    // piece.
    std::vector<std::string> parts;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '(' || c == '[' || c == '{')
            ++depth;
        else if (c == ')' || c == ']' || c == '}')
            --depth;
        else if (c == sep && depth == 0) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    parts.push_back(s.substr(start));
    return parts;
}

bool IsNumber(const std::string& s)
{
    // Digits only and at most six of them, so std::stoi cannot overflow an int. A sign, a hex
    // literal, a suffix such as 10u or a digit separator does not count as a number here.
    return !s.empty() && s.size() <= 6 && s.find_first_not_of("0123456789") == std::string::npos;
}

// The values an argument can have; empty when it is no constant expression.
std::vector<int> Evaluate(std::string arg, const std::map<std::string, std::vector<int>>& local,
                          const std::map<std::string, std::vector<int>>& global)
{
    arg = Trim(arg);
    // Every pair of outer parentheses is stripped, with trimming after each, so "( (5) )" becomes
    // "5".
    while (arg.size() > 1 && arg.front() == '(' && arg.back() == ')')
        arg = Trim(arg.substr(1, arg.size() - 2));
    // rfind(prefix, 0) is a starts-with test. Each prefix is removed at most once and in list
    // order, so "base::kX" becomes "kX".
    for (const char* prefix : {"base::", "::", "static_cast<int>", "static_cast<int32_t>"})
        if (arg.rfind(prefix, 0) == 0)
            arg = Trim(arg.substr(std::string(prefix).size()));
    if (IsNumber(arg))
        return {std::stoi(arg)};
    // A conditional is recognised by exactly one top-level '?'. Both branches are evaluated and
    // their values joined, and the condition is ignored: "b ? 807 : 806" gives 807 and then 806.
    const std::vector<std::string> question = SplitTop(arg, '?');
    if (question.size() == 2) {
        std::vector<int> values;
        for (const std::string& side : SplitTop(question[1], ':'))
            for (int v : Evaluate(side, local, global))
                values.push_back(v);
        return values;
    }
    // A name with at most one subscript after it. The subscript is never evaluated, so kDays[n]
    // yields every element of kDays. The file's own constants win over global ones of the same
    // name. Any other expression, such as n + 1 or a call, gives no values.
    static const std::regex name(R"(^([A-Za-z_]\w*)(\s*\[.*\])?$)");
    std::smatch m;
    if (std::regex_match(arg, m, name)) {
        if (auto it = local.find(m[1]); it != local.end())
            return it->second;
        if (auto it = global.find(m[1]); it != global.end())
            return it->second;
    }
    return {};
}

// Which argument positions of a call carry the text number. The member form (s.AppendText(13))
// drops the leading string argument, so its number sits one place earlier; an empty list means
// calls in that form are not read.
struct TextFunction {
    const char* name;
    std::vector<size_t> freeArgs;    // positions of the number in a free call
    std::vector<size_t> memberArgs;  // in a member call (after '.' or "->")
};

// A search for one name also hits longer names that begin with it, as GetLanguageText inside
// GetLanguageTextOr. Such a hit is dropped later because '(' must follow the name directly or
// after blanks.
const TextFunction kFunctions[] = {
    {"GetLanguageText", {0}, {}},
    {"GetLanguageTextOr", {0}, {}},
    {"LoadText", {1}, {0}},
    {"AppendText", {1}, {0}},
    {"LoadTextSubst", {1}, {}},
    {"AppendTextSubst", {1}, {}},
    {"AppendTextSubst5", {1}, {}},
    {"ShowErrorNumber", {0}, {}},
    {"BuildErrorNumberText", {1}, {}},
    {"AskYesNoNumber", {0}, {}},
    {"BlockFileError", {0}, {}},
    {"DB_Fehlermeldung", {0}, {}},
    {"AppendFileAccessError", {1, 2}, {}},
    {"ShowFileAccessError", {0}, {}},
    {"Info", {0}, {}},  // the chain check's information box
};

int LineOf(const std::string& text, size_t pos)
{
    // Gives the 1-based line by counting the newlines before pos. It can be used on blanked text
    // because Blank keeps every newline where it was.
    int line = 1;
    for (size_t i = 0; i < pos && i < text.size(); ++i)
        line += text[i] == '\n';
    return line;
}

std::string ReadAll(const std::filesystem::path& p)
{
    // Reads in binary mode, so the line endings stay as written.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Each occurrence of constexpr is cut at the next ';' and tried first as a scalar, a name starting
// with k set to one decimal literal, and then as an array with a braced list. A scalar appends to
// the list under its name, so equal names in several files gather all their values. An array
// replaces that list and is taken only when every non-empty element is a plain number: {41, 42,
// 43} counts, {kA, 2} does not.
void CollectConstants(const std::string& raw, std::map<std::string, std::vector<int>>& constants)
{
    const std::string text = Blank(raw);
    static const std::regex scalar(R"(^constexpr\s+[\w:<>]+\s+(k\w+)\s*=\s*(\d+)\s*;)");
    static const std::regex array(R"(^constexpr\s+[\w:<>]+\s+(k\w+)\s*\[[^\]]*\]\s*=\s*\{([^}]*)\})");
    for (size_t at = text.find("constexpr"); at != std::string::npos; at = text.find("constexpr", at + 1)) {
        const size_t semicolon = text.find(';', at);
        // With no ';' after it, a fixed 400 characters are tried instead.
        const std::string piece = text.substr(at, semicolon == std::string::npos ? 400 : semicolon - at + 1);
        std::smatch m;
        if (std::regex_search(piece, m, scalar)) {
            constants[m[1]].push_back(std::stoi(m[2]));
            continue;
        }
        if (!std::regex_search(piece, m, array))
            continue;
        std::vector<int> values;
        bool all = true;
        for (const std::string& part : SplitTop(m[2], ',')) {
            const std::string v = Trim(part);
            if (v.empty())
                continue;
            if (!IsNumber(v)) {
                all = false;
                break;
            }
            values.push_back(std::stoi(v));
        }
        if (all && !values.empty())
            constants[m[1]] = values;
    }
}

// The text is blanked before the search, so a call named inside a comment or a string is not
// found. Each value found is reported with the line of the function name. The file's own constants
// are gathered first, and Evaluate looks them up before the global map.
std::vector<TextUse> FindTextNumberUsesIn(const std::string& raw, const std::string& file,
                                          const std::map<std::string, std::vector<int>>& constants, bool engineResults)
{
    std::vector<TextUse> uses;
    const std::string text = Blank(raw);
    std::map<std::string, std::vector<int>> local;
    CollectConstants(raw, local);
    auto add = [&](int n, size_t pos) { uses.push_back({n, file + ":" + std::to_string(LineOf(text, pos))}); };

    for (const TextFunction& f : kFunctions) {
        const std::string name = f.name;
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
            // A letter, digit or underscore just before the name makes it part of a longer
            // identifier, such as MyGetLanguageText, so the hit is skipped.
            if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_'))
                continue;
            size_t open = at + name.size();
            // Only plain blanks are skipped between the name and '('.
            while (open < text.size() && text[open] == ' ')
                ++open;
            if (open >= text.size() || text[open] != '(')
                continue;
            ++open;
            // A member call is told by a '.' or "->" directly before the name; it decides whether
            // memberArgs or freeArgs gives the positions.
            const bool member =
                (at >= 1 && text[at - 1] == '.') || (at >= 2 && text[at - 2] == '-' && text[at - 1] == '>');
            // Depth starts at 1 just past the '('. The loop stops one past the matching ')', hence
            // the -1 when the argument text is cut out.
            int depth = 1;
            size_t end = open;
            while (end < text.size() && depth > 0) {
                if (text[end] == '(')
                    ++depth;
                else if (text[end] == ')')
                    --depth;
                ++end;
            }
            const std::vector<std::string> args = SplitTop(text.substr(open, end - open - 1), ',');
            // A position beyond the call's argument count is ignored. A variable argument
            // evaluates to nothing and adds no use.
            for (size_t k : member ? f.memberArgs : f.freeArgs)
                if (k < args.size())
                    for (int v : Evaluate(args[k], local, constants))
                        add(v, at);
        }
    }
    // The storage layer's read and write errors: the first three numbers of an
    // error record are texts (positioning, transfer, short count), whether the
    // record is declared ("HostIoErrors e{297, 281, 282, true}") or given in
    // place as the errors argument of HostRead and HostWrite.
    auto record = [&](const std::string& inner, size_t at) {
        // Only the first three pieces are read; a fourth piece such as true is a flag and not a
        // text. For example, {0, 292, 207, false} adds 292 and 207.
        const std::vector<std::string> parts = SplitTop(inner, ',');
        for (size_t k = 0; k < parts.size() && k < 3; ++k)
            for (int v : Evaluate(parts[k], local, constants))
                if (v != 0)  // 0: no such error
                    add(v, at);
    };
    // The braced list after the type and an optional name. [^{}] keeps the match inside a single
    // pair of braces.
    static const std::regex declared(R"(HostIoErrors\s*\w*\s*\{([^{}]*)\})");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), declared); it != std::sregex_iterator(); ++it)
        record((*it)[1], static_cast<size_t>(it->position()));
    static const std::regex inPlace(R"(\bHost(Read|Write)\s*\()");
    // For HostRead and HostWrite, braces count toward the depth as well, so a braced record
    // argument stays a single piece. The sixth argument (index 5) is read only when it is written
    // in place as {...}.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), inPlace); it != std::sregex_iterator(); ++it) {
        // Match position plus match length points just past the '(' the pattern ends with.
        const size_t open = static_cast<size_t>(it->position() + it->length());
        int depth = 1;
        size_t end = open;
        while (end < text.size() && depth > 0) {
            if (text[end] == '(' || text[end] == '{')
                ++depth;
            else if (text[end] == ')' || text[end] == '}')
                --depth;
            ++end;
        }
        const std::vector<std::string> args = SplitTop(text.substr(open, end - open - 1), ',');
        if (args.size() > 5) {
            const std::string errors = Trim(args[5]);
            // A length above 2 requires at least one character between the braces.
            if (errors.size() > 2 && errors.front() == '{' && errors.back() == '}')
                record(errors.substr(1, errors.size() - 2), static_cast<size_t>(it->position()));
        }
    }
    // Only for storage and table files. A function returning a literal of three to five digits, or
    // a constant named kErr... or kIdx... with such a value, is a result code that the error
    // handling shows as text. "return 512;" adds 512, while "return 0;" and "return 25;" are not
    // taken.
    if (engineResults) {
        static const std::regex returned(R"(^return\s+(\d{3,5})\s*;)");
        static const std::regex code(R"(^constexpr\s+int\s+(k(Err|Idx)\w+)\s*=\s*(\d{3,5})\s*;)");
        for (const char* word : {"return", "constexpr"}) {
            const std::regex& pattern = word[0] == 'r' ? returned : code;
            const int group = word[0] == 'r' ? 1 : 3;
            for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
                // The piece runs to the ';', but never beyond 120 characters. The ^ in both
                // patterns then anchors at the word just found.
                const std::string piece = text.substr(at, std::min<size_t>(text.find(';', at) - at + 1, 120));
                std::smatch m;
                if (std::regex_search(piece, m, pattern))
                    add(std::stoi(m[group]), at);
            }
        }
    }
    return uses;
}

// Makes two passes over every .cpp and .h file under src and apps. The first pass gathers all
// constants, so a constant defined in one file resolves its uses in another. The second scans each
// file under its path relative to root.
std::vector<TextUse> FindTextNumberUses(const std::filesystem::path& root)
{
    std::vector<std::filesystem::path> files;
    for (const char* dir : {"src", "apps"})
        for (const auto& e : std::filesystem::recursive_directory_iterator(root / dir))
            if (e.is_regular_file() && (e.path().extension() == ".cpp" || e.path().extension() == ".h"))
                files.push_back(e.path());
    std::map<std::string, std::vector<int>> constants;
    for (const auto& f : files)
        CollectConstants(ReadAll(f), constants);
    std::vector<TextUse> uses;
    for (const auto& f : files) {
        const std::string rel = std::filesystem::relative(f, root).generic_string();
        // The generic path form uses forward slashes, so these starts-with tests hold on every
        // platform. They decide whether result codes count for the file.
        const bool engine = rel.rfind("src/storage/", 0) == 0 || rel.rfind("src/tables/", 0) == 0;
        for (TextUse& u : FindTextNumberUsesIn(ReadAll(f), rel, constants, engine))
            uses.push_back(std::move(u));
    }
    // The table layer's error handling shows a storage result of 100 and above,
    // and 25, as the text of that number; the lock-holder results come with texts
    // of their own (a table of pairs there).
    for (int n : {25, 812, 884, 899, 900, 901, 902, 903, 904})
        uses.push_back({n, "src/tables/errors/handleerror.cpp: results and lock-holder texts"});
    // These entries carry a description in place of file:line, since no call in the tree shows
    // these numbers.
    uses.push_back({1, "language table: missing texts"});
    for (int n = 1600; n <= 1628; ++n)
        uses.push_back({n, "language table: language names"});
    return uses;
}

}  // namespace langtest
