/*
 * Keeps a folder open as a descriptor and answers name lookups, stats, listings and removals
 * relative to it through the *at host calls. Folder owns a State holding the descriptor, the host
 * path and a case-folded name map built on demand. The State moves with the Folder and closes the
 * descriptor when it is dropped. Names arrive in CP1252 and are first tried in their exact UTF-8
 * form. Only on ENOENT does HostName read the folder once through ForEachName and look the name up
 * folded. Readability is judged against the process's effective identity, which is read once.
 */
#include "platform/files/folder.h"

#include "platform/error.h"
#include "platform/files/file.h"
#include "platform/files/filetime.h"
#include "platform/files/path.h"
#include "platform/files/statx_info.h"
#include "platform/text/cp1252.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

// The identity the permission checks are judged against (taken once).
struct Identity {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

// Built on the first call and cached, so later changes to the process's ids or groups are not
// seen.
const Identity& Me()
{
    static const Identity id = [] {
        Identity i{::geteuid(), ::getegid(), {}};
        const int n = ::getgroups(0, nullptr);
        if (n > 0) {
            i.groups.resize(static_cast<size_t>(n));
            // The group list can change between the two calls: got gives the real count, and a
            // failure leaves the list empty.
            const int got = ::getgroups(n, i.groups.data());
            i.groups.resize(got > 0 ? static_cast<size_t>(got) : 0);
        }
        return i;
    }();
    return id;
}

// Only the first class that applies counts, so an owner without S_IRUSR is refused even when group
// or others may read. uid 0 always may read.
bool MayRead(const struct statx& stx)
{
    const Identity& me = Me();
    if (me.uid == 0)
        return true;
    if (stx.stx_uid == me.uid)
        return (stx.stx_mode & S_IRUSR) != 0;
    bool member = stx.stx_gid == me.gid;
    for (gid_t g : me.groups)
        member = member || g == stx.stx_gid;
    if (member)
        return (stx.stx_mode & S_IRGRP) != 0;
    return (stx.stx_mode & S_IROTH) != 0;
}

// Rejects empty, ".", ".." and any name with a separator or NUL, so a name cannot reach outside
// the folder.
bool BadName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return true;
    for (char c : name)
        if (c == '\\' || c == '/' || c == '\0')
            return true;
    return false;
}

// Upper-cases each byte in CP1252 so that map keys compare without regard to case.
std::string Folded(std::string_view cp1252)
{
    std::string out(cp1252);
    for (char& c : out)
        c = static_cast<char>(Cp1252ToUpper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

struct Folder::State {
    int fd = -1;
    std::string host;
    // Set on the first folded lookup; the map is not refreshed while this State lives, so files
    // created later are found only by their exact name.
    bool namesRead = false;
    // Folded CP1252 name -> host name (the smallest host name of several).
    std::unordered_map<std::string, std::string> names;

    ~State()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

Folder::Folder() = default;
Folder::~Folder() = default;
Folder::Folder(Folder&& other) noexcept = default;
Folder& Folder::operator=(Folder&& other) noexcept = default;

bool Folder::Open(std::string_view path)
{
    Close();
    std::string withDot(path);
    // Example: "C:\Data" becomes "C:\Data\." and "" becomes ".", the current folder.
    if (!withDot.empty() && withDot.back() != '\\' && withDot.back() != '/')
        withDot += '\\';
    withDot += '.';
    std::optional<std::string> host = MapPath(withDot);
    if (!host)
        return false;
    const int fd = ::open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat st;
        // A last component that exists but is not a folder gives 267, whether the host said
        // ENOTDIR or ENOENT; the substr drops the trailing "/.".
        if (err == ENOTDIR ||
            (err == ENOENT && ::stat(host->substr(0, host->size() - 2).c_str(), &st) == 0 && !S_ISDIR(st.st_mode))) {
            SetLastError(kErrDirectory);
        } else {
            SetLastError(err == ENOENT ? kErrPathNotFound : ErrorFromErrno(err));
        }
        return false;
    }
    state_ = std::make_unique<State>();
    state_->fd = fd;
    // MapPath gave "<folder>/."; keep the folder itself.
    std::string h = *host;
    // Example: "/srv/data/." keeps "/srv/data", while "/." becomes empty and then "/".
    if (h.size() >= 2 && h.compare(h.size() - 2, 2, "/.") == 0)
        h.resize(h.size() - 2);
    state_->host = h.empty() ? "/" : h;
    return true;
}

bool Folder::OpenChild(const Folder& parent, const std::string& hostName)
{
    // A folder cannot be its own parent: state_ is replaced before the parent's host path is read,
    // so the path would then come from the new, empty state.
    if (&parent == this || !parent.state_) {
        SetLastError(kErrInvalidHandle);
        return false;
    }
    // With O_NOFOLLOW a symbolic link fails with ELOOP, which is reported as 267 like a
    // non-folder.
    const int fd = ::openat(parent.state_->fd, hostName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        SetLastError(errno == ENOENT                      ? kErrPathNotFound
                     : errno == ENOTDIR || errno == ELOOP ? kErrDirectory
                                                          : ErrorFromErrno(errno));
        return false;
    }
    state_ = std::make_unique<State>();
    state_->fd = fd;
    // Avoids a doubled slash when the parent is the root.
    state_->host = parent.state_->host == "/" ? "/" + hostName : parent.state_->host + "/" + hostName;
    return true;
}

void Folder::Close() { state_.reset(); }

bool Folder::IsOpen() const { return state_ != nullptr; }

const std::string& Folder::HostPath() const
{
    static const std::string empty;
    return state_ ? state_->host : empty;
}

int Folder::Descriptor() const { return state_ ? state_->fd : -1; }

std::string Folder::HostName(std::string_view name)
{
    if (BadName(name)) {
        SetLastError(kErrInvalidName);
        return {};
    }
    std::string exact = Cp1252ToUtf8(name);
    if (!state_)
        return exact;
    struct stat st;
    // If the exact name exists (not following links, so a dangling link counts) or the error is
    // anything but ENOENT, the exact form is returned without reading the folder.
    if (::fstatat(state_->fd, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
        return exact;
    if (!state_->namesRead) {
        state_->namesRead = true;
        // Where several host names fold to the same key, the bytewise smallest is kept, so the
        // choice does not depend on readdir order.
        ForEachName([this](const std::string& hostName, bool) {
            std::string key = Folded(Utf8ToCp1252(hostName));
            auto it = state_->names.find(key);
            if (it == state_->names.end())
                state_->names.emplace(std::move(key), hostName);
            else if (hostName < it->second)
                it->second = hostName;
        });
    }
    auto it = state_->names.find(Folded(name));
    // With no folded match the exact form comes back, so the caller's next host call reports the
    // name as missing.
    return it == state_->names.end() ? exact : it->second;
}

namespace {

constexpr unsigned kStatMask =
    STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_BTIME;

void FillInfo(const struct statx& stx, FolderEntryInfo& out)
{
    detail::FillFromStatx(stx, out);
    out.readable = MayRead(stx);
}

}  // namespace

bool Folder::Stat(std::string_view name, FolderEntryInfo& out)
{
    if (!state_) {
        SetLastError(kErrInvalidHandle);
        return false;
    }
    if (BadName(name)) {
        SetLastError(kErrInvalidName);
        return false;
    }
    struct statx stx {};
    std::string host = Cp1252ToUtf8(name);
    // statx with no flags follows symbolic links, so a link reports its target.
    if (::statx(state_->fd, host.c_str(), 0, kStatMask, &stx) != 0) {
        int err = errno;
        if (err != ENOENT) {
            SetLastError(ErrorFromErrno(err));
            return false;
        }
        // BadName already passed, so HostName gives either the exact form or a cached name;
        // getting the same string back means there is no other candidate.
        const std::string other = HostName(name);
        if (other == host || ::statx(state_->fd, other.c_str(), 0, kStatMask, &stx) != 0) {
            SetLastError(kErrFileNotFound);
            return false;
        }
    }
    FillInfo(stx, out);
    return true;
}

bool Folder::StatHost(const std::string& hostName, FolderEntryInfo& out) const
{
    if (!state_) {
        SetLastError(kErrInvalidHandle);
        return false;
    }
    struct statx stx {};
    if (::statx(state_->fd, hostName.c_str(), 0, kStatMask, &stx) != 0) {
        SetLastError(errno == ENOENT ? kErrFileNotFound : ErrorFromErrno(errno));
        return false;
    }
    FillInfo(stx, out);
    return true;
}

bool Folder::ForEachName(const std::function<void(const std::string& hostName, bool isFolder)>& visit) const
{
    if (!state_) {
        SetLastError(kErrInvalidHandle);
        return false;
    }
    // A fresh descriptor is needed because closedir closes the descriptor that fdopendir took.
    // Handing over state_->fd would close the folder's own descriptor and share its read position.
    const int fd = ::openat(state_->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        SetLastErrorFromErrno();
        ::close(fd);
        return false;
    }
    while (dirent* e = ::readdir(dir)) {
        const std::string_view n = e->d_name;
        if (n == "." || n == "..")
            continue;
        bool isFolder = e->d_type == DT_DIR;
        // When the type is unknown or a link, the code stats through the link: a link to a folder
        // counts as a folder, and a broken link counts as a file.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            isFolder = ::fstatat(state_->fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        visit(std::string(n), isFolder);
    }
    ::closedir(dir);
    return true;
}

bool Folder::RemoveHostFile(const std::string& hostName)
{
    if (!state_) {
        SetLastError(kErrInvalidHandle);
        return false;
    }
    struct stat st;
    // Does not follow links, so a link to a folder is removed as a link; only a real folder gets
    // 5.
    if (::fstatat(state_->fd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        SetLastError(errno == ENOENT ? kErrFileNotFound : ErrorFromErrno(errno));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(kErrAccessDenied);
        return false;
    }
    if (::unlinkat(state_->fd, hostName.c_str(), 0) != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

}  // namespace platform
