/*
 * Reads and edits INI files by loading the whole file into a list of lines. Each line is
 * classified once as a section header, a key line or other, and its name and value are kept as
 * views into the line's own text. Lookups go through FindSection, SectionEnd and FindKey, which
 * search only the lines between a header and the next header. Reads copy a value, or a list of
 * names each ending in NUL, into the caller's buffer. Writes edit the line list and hand it to
 * WriteReplacing, which rewrites the whole file; a missing file loads as an empty profile, so a
 * write creates it.
 */
#include "platform/files/profile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/error.h"
#include "platform/files/filefault_internal.h"
#include "platform/files/path.h"
#include "platform/settings.h"
#include "platform/text/cp1252.h"

namespace platform {
namespace {

// Only space and tab count as blanks. SplitLines has already cut the final carriage return off
// each line, and other control characters stay part of names and values.
constexpr std::string_view kBlanks = " \t";

// The Windows code of a checked host call's result (0: success).
uint32_t ProfileChecked(uint32_t r) { return r == detail::kHostCallFailed ? ErrorFromErrno(errno) : r; }

// A text that is empty or holds only blanks gives an empty view. Otherwise the view runs from the
// first to the last non-blank character, so "  a b " gives "a b".
std::string_view Trim(std::string_view s)
{
    size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos)
        return {};
    size_t e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

// Drops only trailing blanks; this is how a default is returned, so " x " gives " x".
std::string_view TrimRight(std::string_view s)
{
    size_t e = s.find_last_not_of(kBlanks);
    return e == std::string_view::npos ? std::string_view{} : s.substr(0, e + 1);
}

// One line of the file, classified.
struct Line {
    enum Kind { kOther, kSection, kKey } kind = kOther;
    std::string text;        // the line as it stands, without its line end
    // Classify sets these views, and they go stale once text is reassigned or its string is moved.
    std::string_view name;   // section or key name (into text)
    std::string_view value;  // value of a key line (into text), trimmed
};

struct Profile {
    std::vector<Line> lines;
};

// The line is judged by its trimmed text. Empty text, or a ';' first, means other; '[' means a
// section whose name runs to the first ']', or to the end when there is none; anything else is a
// key. A key line without '=' is a key with an empty value, so "Flag" alone is found as key Flag.
void Classify(Line& line)
{
    std::string_view t = Trim(line.text);
    line.kind = Line::kOther;
    line.name = {};
    line.value = {};
    if (t.empty() || t[0] == ';')
        return;
    if (t[0] == '[') {
        std::string_view rest = t.substr(1);
        size_t close = rest.find(']');
        line.kind = Line::kSection;
        line.name = Trim(close == std::string_view::npos ? rest : rest.substr(0, close));
        return;
    }
    line.kind = Line::kKey;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) {
        line.name = t;
    } else {
        line.name = Trim(t.substr(0, eq));
        line.value = Trim(t.substr(eq + 1));
    }
}

// Lines end at LF, and one CR before the LF is removed, so "a" CR LF "b" gives the lines "a" and
// "b". A last line without LF is kept, and nothing after a final LF adds an empty line.
void SplitLines(std::string_view data, Profile& p)
{
    size_t pos = 0;
    while (pos < data.size()) {
        size_t nl = data.find('\n', pos);
        size_t end = nl == std::string_view::npos ? data.size() : nl;
        std::string_view raw = data.substr(pos, end - pos);
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        Line line;
        line.text.assign(raw);
        p.lines.push_back(std::move(line));
        pos = nl == std::string_view::npos ? data.size() : nl + 1;
    }
    // Views point into the strings, which no longer move once the vector is full.
    for (Line& l : p.lines)
        Classify(l);
}

// Reads in 64 KiB steps until read returns 0 and retries a read interrupted by a signal. On
// failure err holds the Windows code of errno; the descriptor is closed on every path.
bool ReadWholeFile(const std::string& hostPath, std::string& out, uint32_t& err)
{
    int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = ErrorFromErrno(errno);
        return false;
    }
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = ErrorFromErrno(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// Loads the file; a missing file is an empty profile with `missing` set.
bool Load(const char* file, Profile& p, std::string& hostPath, bool& missing)
{
    missing = false;
    uint32_t err = 0;
    if (!file || !*file) {
        SetLastError(kErrInvalidParameter);
        return false;
    }
    std::optional<std::string> mapped = MapPath(file);
    if (!mapped)
        return false;  // the mapping left its error
    hostPath = *mapped;
    std::string data;
    if (!ReadWholeFile(hostPath, data, err)) {
        // Both not-found codes count as a missing file and are reported as 2, so a missing folder
        // on the way acts like a missing file. The caller then gets true with an empty profile.
        if (err == kErrFileNotFound || err == kErrPathNotFound) {
            missing = true;
            SetLastError(kErrFileNotFound);
            return true;
        }
        SetLastError(err);
        return false;
    }
    SplitLines(data, p);
    return true;
}

// Index of the first section line of that name, or -1. The asked name is
// trimmed as the file's names are, so that a name given with blanks around it
// finds the section the writer made of it.
long FindSection(const Profile& p, std::string_view section)
{
    section = Trim(section);
    for (size_t i = 0; i < p.lines.size(); ++i)
        if (p.lines[i].kind == Line::kSection && Cp1252EqualNoCase(p.lines[i].name, section))
            return static_cast<long>(i);
    return -1;
}

// One past the last line of the section that starts at `sec`.
size_t SectionEnd(const Profile& p, size_t sec)
{
    // With no later header this is the number of lines, so the last section runs to the end of the
    // file.
    size_t i = sec + 1;
    while (i < p.lines.size() && p.lines[i].kind != Line::kSection)
        ++i;
    return i;
}

// Only the lines between the section's header and the next header are searched, so a key under a
// second section of the same name is never found. The first matching key wins.
long FindKey(const Profile& p, size_t sec, std::string_view key)
{
    key = Trim(key);
    size_t end = SectionEnd(p, sec);
    for (size_t i = sec + 1; i < end; ++i)
        if (p.lines[i].kind == Line::kKey && Cp1252EqualNoCase(p.lines[i].name, key))
            return static_cast<long>(i);
    return -1;
}

// One pair is removed only when the value has at least two characters and starts and ends with the
// same quote. 'x' gives x, while "x' and a lone quote stay as they are.
std::string_view Unquote(std::string_view v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Copies at most size - 1 characters and always terminates. With size 4, "abcdef" becomes "abc"
// and 3 is returned.
uint32_t CopyValue(std::string_view v, char* buf, uint32_t size)
{
    if (!buf || size == 0)
        return 0;
    size_t n = v.size() < size - 1 ? v.size() : size - 1;
    if (n > 0)
        std::memcpy(buf, v.data(), n);
    buf[n] = '\0';
    return static_cast<uint32_t>(n);
}

// Each name needs its length plus one NUL, and one byte stays kept for the list's closing NUL.
// Example with size 6 and the names "ab" and "cd": "ab" takes bytes 0 to 2 and leaves pos at 3.
// "cd" needs 3+2+1 = 6 bytes, more than the 5 allowed, so only "c" is copied, bytes 4 and 5 become
// NUL and 4 is returned.
uint32_t CopyList(const std::vector<std::string_view>& names, char* buf, uint32_t size)
{
    if (!buf || size == 0)
        return 0;
    // A one-byte buffer can hold just one NUL, so it gets that and the count 0.
    if (size == 1) {
        buf[0] = '\0';
        return 0;
    }
    size_t pos = 0;
    for (std::string_view name : names) {
        if (pos + name.size() + 1 > size - 1) {
            // Cut the last name so that it and the list still end with NULs;
            // the names before may already fill the room.
            const size_t room = pos < size - 2 ? size - 2 - pos : 0;
            if (room > 0)
                std::memcpy(buf + pos, name.data(), room);
            buf[size - 2] = '\0';
            buf[size - 1] = '\0';
            return size - 2;
        }
        if (!name.empty())
            std::memcpy(buf + pos, name.data(), name.size());
        pos += name.size();
        buf[pos++] = '\0';
    }
    // The loop always leaves this last byte free, so the second NUL fits; an empty list is only
    // this NUL.
    buf[pos] = '\0';
    return static_cast<uint32_t>(pos);
}

// Every line, the last included, ends with CR LF, so a file read with LF ends is written back with
// CR LF. The temporary file sits in the target's folder, and the target is replaced only after the
// new text is written and flushed.
bool WriteReplacing(const std::string& hostPath, const Profile& p)
{
    std::string out;
    for (const Line& l : p.lines) {
        out += l.text;
        out += "\r\n";
    }
    mode_t mode;
    struct stat st;
    // An existing file keeps its permission bits. A new one gets 0666 minus the umask; the umask
    // can only be read by setting it, so the second call restores it.
    if (::stat(hostPath.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    std::string tmp = hostPath + ".kvtmpXXXXXX";
    // mkostemp replaces the six X's with a unique name and creates the file with owner-only
    // permissions, so the fchmod below gives it the intended mode.
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    // The temporary file's writes and flush count as the profile's for fault
    // injection.
    uint32_t code = ::fchmod(fd, mode) == 0 ? kErrSuccess : ErrorFromErrno(errno);
    size_t done = 0;
    if (code == kErrSuccess)
        code = ProfileChecked(detail::WriteAllChecked(fd, out.data(), out.size(), done, hostPath));
    if (code == kErrSuccess)
        code = ProfileChecked(detail::FsyncChecked(fd, hostPath));
    // The descriptor is closed on every path; a close error counts only when nothing failed before
    // it.
    if (::close(fd) != 0 && code == kErrSuccess)
        code = ErrorFromErrno(errno);
    if (code == kErrSuccess)
        code = ProfileChecked(detail::RenameChecked(tmp.c_str(), hostPath.c_str(), false));
    // The rename is the last step, so on any failure the target is as it was and only the
    // temporary file has to be removed.
    if (code != kErrSuccess) {
        ::unlink(tmp.c_str());
        SetLastError(code);
        return false;
    }
    return true;
}

// A line made here stays kOther with empty views; it is only written out, never searched.
Line MakeLine(std::string text)
{
    Line l;
    l.text = std::move(text);
    return l;
}

}  // namespace

// A file that cannot be loaded acts as an empty profile, so lookups fall through to the default or
// to an empty list. Only a loaded file that exists sets success first.
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf, uint32_t size,
                                 const char* file)
{
    Profile p;
    std::string hostPath;
    bool missing = false;
    bool loaded = Load(file, p, hostPath, missing);
    if (loaded && !missing)
        SetLastError(kErrSuccess);

    // A null section lists every section header in file order, duplicates included.
    if (!section) {
        std::vector<std::string_view> names;
        for (const Line& l : p.lines)
            if (l.kind == Line::kSection)
                names.push_back(l.name);
        return CopyList(names, buf, size);
    }
    long sec = FindSection(p, section);
    // A null key lists the key names of the first section of that name; a missing section gives an
    // empty list.
    if (!key) {
        std::vector<std::string_view> names;
        if (sec >= 0) {
            size_t end = SectionEnd(p, static_cast<size_t>(sec));
            for (size_t i = static_cast<size_t>(sec) + 1; i < end; ++i)
                if (p.lines[i].kind == Line::kKey)
                    names.push_back(p.lines[i].name);
        }
        return CopyList(names, buf, size);
    }
    long k = sec >= 0 ? FindKey(p, static_cast<size_t>(sec), key) : -1;
    if (k >= 0)
        return CopyValue(Unquote(p.lines[static_cast<size_t>(k)].value), buf, size);
    // A key missing from an existing file also leaves 2. A missing file already left 2 in Load,
    // and a failed load keeps its own error.
    if (loaded && !missing)
        SetLastError(kErrFileNotFound);
    // A null default counts as empty.
    return CopyValue(TrimRight(def ? def : ""), buf, size);
}

std::string ReadProfileString(std::string_view section, std::string_view key, std::string_view file,
                              std::string_view def)
{
    // The views are copied into strings to get terminated texts. Section and key are never null
    // here, so names are never listed, and a value is cut at 65535 characters.
    std::string s(section), k(key), f(file), d(def);
    std::vector<char> buf(65536);
    uint32_t n = GetPrivateProfileString(s.c_str(), k.c_str(), d.c_str(), buf.data(), static_cast<uint32_t>(buf.size()),
                                         f.c_str());
    return std::string(buf.data(), n);
}

uint32_t GetPrivateProfileInt(const char* section, const char* key, int def, const char* file)
{
    char buf[256];
    // An empty default means a missing key gives length 0 and so def.
    uint32_t n = GetPrivateProfileString(section, key, "", buf, sizeof buf, file);
    std::string_view v(buf, n);
    size_t i = 0;
    // Blanks can still lead here when they were inside quotes, as in ' 12'.
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t'))
        ++i;
    bool neg = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+'))
        neg = v[i++] == '-';
    // A sign without digits, or no digit at all, gives def; "12abc" gives 12.
    if (i >= v.size() || v[i] < '0' || v[i] > '9')
        return static_cast<uint32_t>(def);
    uint64_t value = 0;
    // Before each step the value is at most the 32-bit maximum, so value * 10 + 9 fits in 64 bits.
    // "5000000000" gives 4294967295.
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint64_t>(v[i] - '0');
        if (value > std::numeric_limits<uint32_t>::max())
            value = std::numeric_limits<uint32_t>::max();
    }
    // Any negative number gives 0, whatever its size.
    return neg ? 0u : static_cast<uint32_t>(value);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file)
{
    // A section of only blanks would trim to an empty header, so it is refused with 87 like a null
    // one.
    if (!section || Trim(section).empty()) {
        SetLastError(kErrInvalidParameter);
        return false;
    }
    Profile p;
    std::string hostPath;
    bool missing = false;
    if (!Load(file, p, hostPath, missing))
        return false;

    long sec = FindSection(p, section);
    if (!key) {
        if (sec < 0) {
            SetLastError(kErrSuccess);
            return true;  // nothing to delete
        }
        size_t end = SectionEnd(p, static_cast<size_t>(sec));
        // Removes the header and every line up to the next header, comments and blank lines
        // included; a later section of the same name stays.
        p.lines.erase(p.lines.begin() + sec, p.lines.begin() + static_cast<long>(end));
    } else if (!value) {
        long k = sec >= 0 ? FindKey(p, static_cast<size_t>(sec), key) : -1;
        if (k < 0) {
            SetLastError(kErrSuccess);
            return true;
        }
        // Only the first matching key of the first matching section is removed.
        p.lines.erase(p.lines.begin() + k);
    } else {
        std::string keyText(Trim(key));
        if (keyText.empty()) {
            SetLastError(kErrInvalidParameter);
            return false;
        }
        if (sec < 0) {
            // A new section goes at the end, after one blank line unless the file is empty or
            // already ends with a blank line; section and key are written trimmed.
            if (!p.lines.empty() && !Trim(p.lines.back().text).empty())
                p.lines.push_back(MakeLine(""));
            p.lines.push_back(MakeLine("[" + std::string(Trim(section)) + "]"));
            p.lines.push_back(MakeLine(keyText + "=" + value));
        } else {
            long k = FindKey(p, static_cast<size_t>(sec), key);
            if (k >= 0) {
                Line& l = p.lines[static_cast<size_t>(k)];
                // The new text is built before it is assigned, while name still points into the
                // old text. The name keeps the file's spelling and case; indentation and the old
                // value are dropped.
                l.text = std::string(l.name) + "=" + value;
            } else {
                // After the section's last key (blank lines and comments at its end
                // stay where they are).
                size_t end = SectionEnd(p, static_cast<size_t>(sec));
                // Starts right after the header, so a section without keys gets the key as its
                // first line.
                size_t at = static_cast<size_t>(sec) + 1;
                for (size_t i = at; i < end; ++i)
                    if (p.lines[i].kind == Line::kKey)
                        at = i + 1;
                p.lines.insert(p.lines.begin() + static_cast<long>(at), MakeLine(keyText + "=" + value));
            }
        }
    }
    // WriteReplacing has set the last error when it fails.
    if (!WriteReplacing(hostPath, p))
        return false;
    SetLastError(kErrSuccess);
    return true;
}

std::string WindowsProfilePath()
{
    if (auto s = GetSetting("WIN_INI"))
        return *s;
    std::string base;
    // XDG_CONFIG_HOME is used only when it is an absolute path; without it and without HOME the
    // profile goes under /tmp.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/')
        base = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        base = std::string(h) + "/.config";
    else
        base = "/tmp";
    return base + "/korvandi/win.ini";
}

uint32_t GetProfileString(const char* section, const char* key, const char* def, char* buf, uint32_t size)
{
    std::string path = WindowsProfilePath();
    return GetPrivateProfileString(section, key, def, buf, size, path.c_str());
}

bool WriteProfileString(const char* section, const char* key, const char* value)
{
    std::string path = WindowsProfilePath();
    // Only the last folder is made, not its parents. Its result is not checked: the folder usually
    // exists already, and when it cannot be made the write below fails.
    std::string folder = path.substr(0, path.rfind('/'));
    ::mkdir(folder.c_str(), 0777);  // default permissions under the user's umask
    return WritePrivateProfileString(section, key, value, path.c_str());
}

}  // namespace platform
