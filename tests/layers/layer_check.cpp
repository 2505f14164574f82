// The layer check: reads every source under <root>/src and reports what breaks
// the layering of the tree.
//   - Qt (an include of a Qt header, a Qt class name, the Qt namespace or the
//     tests' widget accessor) outside src/ui;
//   - host I/O (POSIX and socket headers, signals, std::filesystem, file streams,
//     C stdio file opening, curl) outside src/platform;
//   - an include of a library that is built later than the including one (order:
//     platform, ui, base, storage, tables, serverclient, dialogs, starter,
//     printing, readers).
// Comments and string literals are not read, so a comment may name what the code
// must not use.
//
// Usage: layer_check <root>. Prints one line per finding, sorted:
//   <path relative to root>:<line>: <kind>: <what>
// and exits 1 when there is one, 0 when the tree is clean, 2 when <root>/src
// cannot be read.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The libraries in the order they are built; a library may include only those
// before it and itself.
const std::vector<std::string> kLibraryOrder = {"platform",     "ui",      "base",    "storage",  "tables",
                                                "serverclient", "dialogs", "starter", "printing", "readers"};

int RankOf(const std::string& library)
{
    const auto it = std::find(kLibraryOrder.begin(), kLibraryOrder.end(), library);
    return it == kLibraryOrder.end() ? -1 : static_cast<int>(it - kLibraryOrder.begin());
}

// Headers that reach the host: files, folders, processes, sockets, signals.
bool IsHostHeader(const std::string& header)
{
    static const std::vector<std::string> kExact = {"unistd.h", "fcntl.h",   "dirent.h", "netdb.h",   "poll.h",
                                                    "spawn.h",  "pwd.h",     "grp.h",    "termios.h", "dlfcn.h",
                                                    "glob.h",   "ifaddrs.h", "syslog.h", "mqueue.h",  "utime.h",
                                                    "signal.h", "csignal",   "fstream",  "filesystem"};
    static const std::vector<std::string> kFolders = {"sys/", "arpa/", "netinet/", "net/", "linux/", "curl/"};
    if (std::find(kExact.begin(), kExact.end(), header) != kExact.end())
        return true;
    return std::any_of(kFolders.begin(), kFolders.end(),
                       [&](const std::string& f) { return header.compare(0, f.size(), f) == 0; });
}

bool IsQtHeader(const std::string& header)
{
    static const std::regex kQt(R"(^(Q[A-Za-z]\w*|Qt\w*/.*|q\w+\.h)$)");
    return std::regex_match(header, kQt);
}

// The text with comments, string literals and character literals blanked out
// (line breaks kept, so that line numbers stay).
std::string CodeOnly(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    enum class State { Code, LineComment, BlockComment, String, Char, RawString } state = State::Code;
    std::string rawEnd;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        switch (state) {
            case State::Code:
                if (c == '/' && next == '/') {
                    state = State::LineComment;
                    out += ' ';
                } else if (c == '/' && next == '*') {
                    state = State::BlockComment;
                    out += "  ";
                    ++i;
                } else if (c == 'R' && next == '"' &&
                           (i == 0 || !(std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_'))) {
                    const size_t open = text.find('(', i + 2);
                    if (open == std::string::npos) {
                        out += c;
                        break;
                    }
                    rawEnd = ")" + text.substr(i + 2, open - i - 2) + "\"";
                    state = State::RawString;
                    out += "R\"";
                    i = open;
                } else if (c == '"') {
                    state = State::String;
                    out += '"';
                } else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1])) &&
                                          std::isxdigit(static_cast<unsigned char>(next)))) {
                    // (a quote between two digits separates digits of a number)
                    state = State::Char;
                    out += '\'';
                } else {
                    out += c;
                }
                break;
            case State::LineComment:
                if (c == '\n') {
                    state = State::Code;
                    out += '\n';
                } else {
                    out += ' ';
                }
                break;
            case State::BlockComment:
                if (c == '*' && next == '/') {
                    state = State::Code;
                    out += "  ";
                    ++i;
                } else {
                    out += c == '\n' ? '\n' : ' ';
                }
                break;
            case State::String:
            case State::Char: {
                const char quote = state == State::String ? '"' : '\'';
                if (c == '\\' && next != '\0') {
                    // An escape: both characters go (a line break stays a line break).
                    out += ' ';
                    out += next == '\n' ? '\n' : ' ';
                    ++i;
                } else if (c == quote) {
                    state = State::Code;
                    out += quote;
                } else {
                    out += c == '\n' ? '\n' : ' ';
                }
                break;
            }
            case State::RawString:
                if (text.compare(i, rawEnd.size(), rawEnd) == 0) {
                    state = State::Code;
                    out += std::string(rawEnd.size() - 1, ' ') + '"';
                    i += rawEnd.size() - 1;
                } else {
                    out += c == '\n' ? '\n' : ' ';
                }
                break;
        }
    }
    return out;
}

struct Finding {
    std::string path;
    int line;
    std::string kind;
    std::string what;
    bool operator<(const Finding& o) const
    {
        return std::tie(path, line, kind, what) < std::tie(o.path, o.line, o.kind, o.what);
    }
};

void CheckFile(const fs::path& root, const fs::path& file, std::vector<Finding>& findings)
{
    const std::string rel = fs::relative(file, root).generic_string();
    // src/<library>/...
    const std::string library = rel.substr(4, rel.find('/', 4) - 4);
    const int rank = RankOf(library);

    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Include names are string literals to the scanner: they are read from the
    // original line, the rest from the code alone.
    const std::string code = CodeOnly(text);

    static const std::regex kDirective(R"(^\s*#\s*include\b)");
    static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    static const std::regex kHostToken(
        R"(\bstd\s*::\s*(filesystem|ifstream|ofstream|fstream|basic_ifstream|basic_ofstream|basic_fstream)\b|\b(fopen|freopen|popen|fdopen|opendir|curl_\w+)\s*\()");
    // The tests' accessor of the widgets behind dialogs counts as Qt: it is the
    // door to the toolkit.
    static const std::regex kQtToken(R"(\bQ[A-Z][a-z]\w*|\bQt\s*::|\bQ_OBJECT\b|\bWidgetForTests\b)");

    std::istringstream codeLines(code);
    std::istringstream textLines(text);
    std::string codeLine;
    std::string textLine;
    for (int n = 1; std::getline(codeLines, codeLine) && std::getline(textLines, textLine); ++n) {
        std::smatch m;
        // An include is judged on the original line when the code still has the
        // directive (that is, it is not inside a comment).
        if (std::regex_search(codeLine, kDirective) && std::regex_search(textLine, m, kInclude)) {
            const std::string header = m[2];
            if (library != "ui" && IsQtHeader(header))
                findings.push_back({rel, n, "qt-outside-ui", "#include <" + header + ">"});
            if (library != "platform" && IsHostHeader(header))
                findings.push_back({rel, n, "host-io-outside-platform", "#include <" + header + ">"});
            const size_t slash = header.find('/');
            if (slash != std::string::npos && rank >= 0) {
                const std::string target = header.substr(0, slash);
                const int targetRank = RankOf(target);
                if (targetRank > rank)
                    findings.push_back({rel, n, "include-of-higher-library", library + " includes " + header});
            }
            continue;
        }
        if (library != "platform") {
            for (std::sregex_iterator it(codeLine.begin(), codeLine.end(), kHostToken), end; it != end; ++it)
                findings.push_back({rel, n, "host-io-outside-platform", it->str()});
        }
        if (library != "ui") {
            for (std::sregex_iterator it(codeLine.begin(), codeLine.end(), kQtToken), end; it != end; ++it)
                findings.push_back({rel, n, "qt-outside-ui", it->str()});
        }
    }
}

bool IsSource(const fs::path& p)
{
    const std::string ext = p.extension().string();
    return ext == ".cpp" || ext == ".h" || ext == ".hpp" || ext == ".cc" || ext == ".inc";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: layer_check <root>\n");
        return 2;
    }
    const fs::path root = argv[1];
    std::error_code ec;
    if (!fs::is_directory(root / "src", ec)) {
        std::fprintf(stderr, "layer_check: %s/src is not a folder\n", argv[1]);
        return 2;
    }
    std::vector<Finding> findings;
    for (fs::recursive_directory_iterator it(root / "src", ec), end; it != end && !ec; it.increment(ec))
        if (it->is_regular_file() && IsSource(it->path()))
            CheckFile(root, it->path(), findings);
    if (ec) {
        std::fprintf(stderr, "layer_check: %s\n", ec.message().c_str());
        return 2;
    }
    std::sort(findings.begin(), findings.end());
    for (const Finding& f : findings)
        std::printf("%s:%d: %s: %s\n", f.path.c_str(), f.line, f.kind.c_str(), f.what.c_str());
    return findings.empty() ? 0 : 1;
}
