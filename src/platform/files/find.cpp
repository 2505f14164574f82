/*
 * Lists a folder for Windows-style searches. FindFirstFile splits the pattern into a folder and a
 * last component, maps the folder, reads every host entry, converts its name to CP1252, and keeps
 * the entries that MatchWildcard accepts and statx can still see, sorted by host name. The whole
 * list goes into a FindState held in a process-wide handle table. FindNextFile hands out entries
 * from its cursor, and FindClose drops the state. The folder is read only once, so later changes
 * are not seen by an open search.
 */
#include "platform/files/find.h"

#include "platform/error.h"
#include "platform/files/file.h"
#include "platform/files/filetime.h"
#include "platform/files/path.h"
#include "platform/files/statx_info.h"
#include "platform/handle_table.h"
#include "platform/text/cp1252.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace platform {
namespace {

// Star runs freely; DosStar is a '*' followed by '.'; DosQm is '?'; DosDot is a '.' at the end or
// before a wildcard.
enum class Tok : uint8_t { Literal, Star, DosStar, DosQm, DosDot };

struct Token {
    Tok kind;
    unsigned char ch;  // folded, for literals
};

// Example: "*.?" becomes DosStar, DosDot, DosQm; "a*b" becomes Literal 'A', Star, Literal 'B'.
std::vector<Token> Tokenize(std::string_view pattern)
{
    std::vector<Token> out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        const bool atEnd = i + 1 == pattern.size();
        if (c == '?')
            out.push_back({Tok::DosQm, 0});
        else if (c == '*')
            out.push_back({next == '.' ? Tok::DosStar : Tok::Star, 0});
        else if (c == '.' && (atEnd || next == '?' || next == '*'))
            out.push_back({Tok::DosDot, 0});
        else
            out.push_back({Tok::Literal, Cp1252ToUpper(static_cast<unsigned char>(c))});
    }
    return out;
}

// entries holds the final sorted list; next is the index of the entry FindNextFile returns.
struct FindState {
    std::vector<FindData> entries;
    std::size_t next = 0;
};

using FindTable = HandleTable<FindHandle, std::shared_ptr<FindState>>;

FindTable& Finds()
{
    static FindTable t({0x1000, 4, kInvalidFindHandle, true});
    return t;
}

// Stats through a link first; if that fails (as for a dangling link), stats the link itself.
// Returns false only when both fail.
bool FillEntry(int dirFd, const char* hostName, FindData& data)
{
    struct statx stx {};
    if (::statx(dirFd, hostName, 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0 &&
        ::statx(dirFd, hostName, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
        return false;
    detail::FillFromStatx(stx, data);
    return true;
}

}  // namespace

bool MatchWildcard(std::string_view pattern, std::string_view name)
{
    if (pattern == "*" || pattern == "*.*")
        return true;
    // "*.ext" with a plain extension: the name ends with ".ext" (the '*' stops at
    // the name's last '.', which is the one before "ext" or one after it).
    if (pattern.size() > 2 && pattern[0] == '*' && pattern[1] == '.' &&
        pattern.find_first_of("*?.", 2) == std::string_view::npos) {
        // ext keeps its dot, so "*.txt" compares ".TXT" with the name's last four characters,
        // folded.
        const std::string_view ext = pattern.substr(1);
        if (name.size() < ext.size())
            return false;
        const std::string_view tail = name.substr(name.size() - ext.size());
        for (size_t i = 0; i < ext.size(); ++i)
            if (Cp1252ToUpper(static_cast<unsigned char>(tail[i])) != Cp1252ToUpper(static_cast<unsigned char>(ext[i])))
                return false;
        return true;
    }
    const std::vector<Token> toks = Tokenize(pattern);
    const std::size_t m = toks.size();
    const std::size_t n = name.size();
    // With no dot, lastDot is n, so a DosStar then runs to the end like a Star.
    const std::size_t lastDot = name.rfind('.') == std::string_view::npos ? n : name.rfind('.');

    // reach[t][i]: the first t tokens can match the first i characters.
    std::vector<char> reach((m + 1) * (n + 1), 0);
    auto at = [&](std::size_t t, std::size_t i) -> char& { return reach[t * (n + 1) + i]; };
    at(0, 0) = 1;
    for (std::size_t t = 0; t < m; ++t) {
        const Token& tok = toks[t];
        for (std::size_t i = 0; i <= n; ++i) {
            if (!at(t, i))
                continue;
            const bool more = i < n;
            const unsigned char c = more ? static_cast<unsigned char>(name[i]) : 0;
            switch (tok.kind) {
                case Tok::Literal:
                    if (more && Cp1252ToUpper(c) == tok.ch)
                        at(t + 1, i + 1) = 1;
                    break;
                case Tok::Star:
                    for (std::size_t j = i; j <= n; ++j)
                        at(t + 1, j) = 1;
                    break;
                case Tok::DosStar:
                    // Up to, not past, the last dot of the name.
                    for (std::size_t j = i; j <= std::max(i, lastDot); ++j)
                        at(t + 1, j) = 1;
                    break;
                case Tok::DosQm:
                    // Zero width at a '.' or at the end, so "a?.txt" matches "a.txt": DosQm stays
                    // at i=1 and the literal '.' then matches.
                    if (!more || c == '.')
                        at(t + 1, i) = 1;
                    else
                        at(t + 1, i + 1) = 1;
                    break;
                case Tok::DosDot:
                    if (!more)
                        at(t + 1, i) = 1;
                    else if (c == '.')
                        at(t + 1, i + 1) = 1;
                    break;
            }
        }
    }
    return at(m, n) != 0;
}

FindHandle FindFirstFile(std::string_view pattern, FindData* data)
{
    if (!data) {
        SetLastError(kErrInvalidParameter);
        return kInvalidFindHandle;
    }
    // Splits at the last separator. Without one, a drive prefix such as "C:" is the folder.
    // Otherwise the whole pattern is the spec and the folder stays empty.
    std::size_t sep = pattern.find_last_of("\\/");
    std::string folder;
    std::string_view spec;
    if (sep != std::string_view::npos) {
        folder = std::string(pattern.substr(0, sep + 1));
        spec = pattern.substr(sep + 1);
    } else if (pattern.size() >= 2 && pattern[1] == ':') {
        folder = std::string(pattern.substr(0, 2));
        spec = pattern.substr(2);
    } else {
        spec = pattern;
    }
    if (spec.empty()) {
        SetLastError(kErrFileNotFound);
        return kInvalidFindHandle;
    }
    for (char ch : spec) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Only the last component is checked here; the folder part is left to MapPath.
        if (c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|') {
            SetLastError(kErrInvalidName);
            return kInvalidFindHandle;
        }
    }
    if (spec.size() > kMaxWindowsName) {
        SetLastError(kErrFilenameExcedRange);
        return kInvalidFindHandle;
    }
    // The trailing '.' makes MapPath resolve the folder itself; an empty folder becomes "." for
    // the current one.
    folder += '.';
    std::optional<std::string> host = MapPath(folder);
    if (!host)
        return kInvalidFindHandle;

    int dirFd = ::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        // A missing folder reports 3 (path not found), not 2, which is kept for "nothing matched".
        SetLastError(errno == ENOENT || errno == ENOTDIR ? kErrPathNotFound : ErrorFromErrno(errno));
        return kInvalidFindHandle;
    }
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        SetLastErrorFromErrno();
        ::close(dirFd);
        return kInvalidFindHandle;
    }
    std::vector<std::pair<std::string, FindData>> found;
    while (dirent* e = ::readdir(dir)) {
        std::string_view hostName = e->d_name;
        if (hostName == "." || hostName == "..")
            continue;
        FindData entry;
        entry.name = Utf8ToCp1252(hostName);
        if (!MatchWildcard(spec, entry.name))
            continue;
        if (!FillEntry(dirFd, e->d_name, entry))
            continue;  // vanished meanwhile
        found.emplace_back(std::string(hostName), std::move(entry));
    }
    ::closedir(dir);
    if (found.empty()) {
        SetLastError(kErrFileNotFound);
        return kInvalidFindHandle;
    }
    // The order follows the host names' bytes, not the CP1252 names that were matched.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    auto state = std::make_shared<FindState>();
    state->entries.reserve(found.size());
    for (auto& f : found)
        state->entries.push_back(std::move(f.second));
    *data = state->entries[0];
    state->next = 1;

    const FindHandle h = *Finds().Add(std::move(state));
    SetLastError(kErrSuccess);
    return h;
}

bool FindNextFile(FindHandle find, FindData* data)
{
    std::shared_ptr<FindState> state;
    if (auto found = Finds().Find(find)) {
        state = std::move(*found);
    } else {
        SetLastError(kErrInvalidHandle);
        return false;
    }
    if (!data) {
        SetLastError(kErrInvalidParameter);
        return false;
    }
    // Past the end, every further call reports 18; the handle stays in the table until FindClose.
    if (state->next >= state->entries.size()) {
        SetLastError(kErrNoMoreFiles);
        return false;
    }
    *data = state->entries[state->next++];
    return true;
}

bool FindClose(FindHandle find)
{
    if (!Finds().Remove(find)) {
        SetLastError(kErrInvalidHandle);
        return false;
    }
    return true;
}

}  // namespace platform
