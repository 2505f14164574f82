// The layer check: reads every source under <root>/src and reports what breaks
// the layering of the tree.
//   - Qt (an include of a Qt header, a Qt class name, the Qt namespace or the
//     tests' widget accessor) outside src/ui;
//   - host I/O (POSIX and socket headers, signals, std::filesystem, file streams,
//     C stdio file opening, curl) outside src/platform;
//   - the links between the libraries, read from the build files (src/CMakeLists.txt
//     and any CMakeLists.txt below it: `kv_library(<name> DEPS kv_<lib>...)`,
//     `add_library(kv_<name> ...)`, `target_link_libraries(kv_<name> ...)`): a
//     library is built after the ones it links, so a link to a library declared
//     later (or to itself) is an upward link, and a link to a library the build
//     files do not declare is reported too;
//   - an include of a library that the including one does not link, directly or
//     through the libraries it links;
//   - inside src/dialogs, an include of a folder above the including file's
//     folder in the order of kDialogsFolders (a file directly in src/dialogs
//     belongs to the root, ""), and an include from or of a folder that the
//     order does not know.
// Comments and string literals are not read, so a comment may name what the code
// must not use.
//
// Usage: layer_check <root>. Prints one line per finding, sorted:
//   <path relative to root>:<line>: <kind>: <what>
// and exits 1 when there is one, 0 when the tree is clean, 2 when <root>/src or
// <root>/src/CMakeLists.txt cannot be read.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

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

std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The libraries of the build files, in the order they are declared, with the
// libraries each links (names without the "kv_" prefix).
class LinkGraph {
public:
    // Reads one build file; links name libraries by their target names.
    void Read(const fs::path& root, const fs::path& file)
    {
        const std::string rel = fs::relative(file, root).generic_string();
        std::string text = ReadText(file);
        // Comments go (line breaks stay, so that line numbers stay).
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '#')
                continue;
            while (i < text.size() && text[i] != '\n')
                text[i++] = ' ';
        }
        static const std::regex kCall(R"(\b(kv_library|add_library|target_link_libraries)\s*\(([^)]*)\))");
        for (std::sregex_iterator it(text.begin(), text.end(), kCall), end; it != end; ++it) {
            const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + it->position(0), '\n'));
            std::istringstream args(it->str(2));
            std::vector<std::string> words((std::istream_iterator<std::string>(args)),
                                           std::istream_iterator<std::string>());
            if (words.empty())
                continue;
            const std::string command = it->str(1);
            std::string name = words[0];
            if (command != "kv_library") {
                if (name.rfind("kv_", 0) != 0)
                    continue;  // a target of its own, not a library of src/
                name = name.substr(3);
            }
            if (command != "target_link_libraries")
                Declare(name);
            for (size_t w = 1; w < words.size(); ++w) {
                const std::string& dep = words[w];
                if (dep.rfind("kv_", 0) == 0)
                    links_.push_back({name, dep.substr(3), rel, line});
            }
        }
    }

    // Checks every link against the declarations; then the closure is known.
    void Check(std::vector<Finding>& findings)
    {
        for (const Link& l : links_) {
            const auto from = rank_.find(l.from);
            const auto to = rank_.find(l.to);
            if (from == rank_.end() || to == rank_.end()) {
                findings.push_back(
                    {l.path, l.line, "link-to-unknown-library", l.from + " links kv_" + l.to + ", not declared"});
                continue;
            }
            if (to->second >= from->second) {
                findings.push_back({l.path, l.line, "upward-link", l.from + " links kv_" + l.to});
                continue;
            }
            direct_[l.from].insert(l.to);
        }
    }

    bool Known(const std::string& library) const { return rank_.count(library) != 0; }

    // Whether `library` may include headers of `target`: itself, or a library
    // it links directly or through others (upward links do not count).
    bool MayInclude(const std::string& library, const std::string& target) const
    {
        if (library == target)
            return true;
        std::set<std::string> seen;
        std::function<bool(const std::string&)> reaches = [&](const std::string& from) {
            const auto it = direct_.find(from);
            if (it == direct_.end())
                return false;
            for (const std::string& to : it->second) {
                if (to == target)
                    return true;
                if (seen.insert(to).second && reaches(to))
                    return true;
            }
            return false;
        };
        return reaches(library);
    }

private:
    struct Link {
        std::string from, to, path;
        int line;
    };
    void Declare(const std::string& name)
    {
        if (!rank_.count(name))
            rank_[name] = static_cast<int>(rank_.size());
    }
    std::map<std::string, int> rank_;  // order of declaration
    std::vector<Link> links_;
    std::map<std::string, std::set<std::string>> direct_;
};

// The folders inside src/dialogs, lowest first: a file may include its own
// folder and those before it. The templates (dialog descriptions) use only the
// window layer; the root holds the base and wait dialogs; the lists; the masks
// with all their subfolders (the list controls among them); the date picker,
// itself a mask; the import dialogs; the protocol list with its details mask;
// and the installer of the services, which reaches everything.
const std::vector<std::string> kDialogsFolders = {"templates", "",       "lists",    "masks",
                                                  "picker",    "import", "protocol", "install"};

// The folder of a path below src/dialogs/ ("masks/run/x.h" -> "masks", "x.h" -> "").
std::string DialogsFolder(const std::string& below)
{
    const size_t slash = below.find('/');
    return slash == std::string::npos ? std::string() : below.substr(0, slash);
}

int DialogsRank(const std::string& folder)
{
    const auto it = std::find(kDialogsFolders.begin(), kDialogsFolders.end(), folder);
    return it == kDialogsFolders.end() ? -1 : static_cast<int>(it - kDialogsFolders.begin());
}

// An include of "dialogs/..." by a file of src/dialogs: checked against the order.
void CheckDialogsInclude(const std::string& rel, int line, const std::string& header, std::vector<Finding>& findings)
{
    static const std::string kPrefix = "dialogs/";
    const std::string from = DialogsFolder(rel.substr(std::string("src/dialogs/").size()));
    const std::string to = DialogsFolder(header.substr(kPrefix.size()));
    const auto name = [](const std::string& folder) {
        return folder.empty() ? std::string("dialogs") : "dialogs/" + folder;
    };
    const int fromRank = DialogsRank(from);
    const int toRank = DialogsRank(to);
    if (fromRank < 0)
        findings.push_back({rel, line, "unordered-dialogs-folder", name(from) + " is not in the folders' order"});
    if (toRank < 0)
        findings.push_back({rel, line, "unordered-dialogs-folder", name(to) + " is not in the folders' order"});
    if (fromRank >= 0 && toRank > fromRank)
        findings.push_back({rel, line, "upward-include", name(from) + " includes " + header});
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

void CheckFile(const fs::path& root, const fs::path& file, const LinkGraph& links, std::vector<Finding>& findings)
{
    const std::string rel = fs::relative(file, root).generic_string();
    // src/<library>/...
    const std::string library = rel.substr(4, rel.find('/', 4) - 4);

    const std::string text = ReadText(file);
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
            if (slash != std::string::npos && links.Known(library)) {
                const std::string target = header.substr(0, slash);
                if (links.Known(target) && !links.MayInclude(library, target))
                    findings.push_back({rel, n, "include-of-unlinked-library", library + " includes " + header});
                if (library == "dialogs" && target == "dialogs")
                    CheckDialogsInclude(rel, n, header, findings);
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
    if (!fs::is_regular_file(root / "src" / "CMakeLists.txt", ec)) {
        std::fprintf(stderr, "layer_check: %s/src/CMakeLists.txt is not a file\n", argv[1]);
        return 2;
    }
    std::vector<Finding> findings;
    // The build files: src/CMakeLists.txt first, then those below it in the
    // order of their paths.
    std::vector<fs::path> buildFiles;
    std::vector<fs::path> sources;
    for (fs::recursive_directory_iterator it(root / "src", ec), end; it != end && !ec; it.increment(ec)) {
        if (!it->is_regular_file())
            continue;
        if (it->path().filename() == "CMakeLists.txt" && it->path() != root / "src" / "CMakeLists.txt")
            buildFiles.push_back(it->path());
        else if (IsSource(it->path()))
            sources.push_back(it->path());
    }
    std::sort(buildFiles.begin(), buildFiles.end());
    buildFiles.insert(buildFiles.begin(), root / "src" / "CMakeLists.txt");
    LinkGraph links;
    for (const fs::path& f : buildFiles)
        links.Read(root, f);
    links.Check(findings);
    for (const fs::path& f : sources)
        CheckFile(root, f, links, findings);
    if (ec) {
        std::fprintf(stderr, "layer_check: %s\n", ec.message().c_str());
        return 2;
    }
    std::sort(findings.begin(), findings.end());
    for (const Finding& f : findings)
        std::printf("%s:%d: %s: %s\n", f.path.c_str(), f.line, f.kind.c_str(), f.what.c_str());
    return findings.empty() ? 0 : 1;
}
