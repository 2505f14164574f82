/*
 * Maps Windows named mutexes onto flock() held on lock files: Place turns a name into a folder and
 * file name, OpenLockFile opens or creates that file, and TryLock tries the exclusive lock without
 * blocking. A process-wide Registry, guarded by its own std::mutex, keeps one MutexObject per
 * lock-file path and the set of open handles; every public call takes that mutex and checks the
 * handle against the set before touching its object. Inside the process, ownership is an owner
 * thread id plus a recursion count, with a condition variable for waiters; across processes it is
 * only whether the flock can be taken, so waits on other processes poll.
 */
#include "platform/processes/mutex.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/error.h"
#include "platform/settings.h"
#include "platform/text/cp1252.h"

namespace platform {

// The mutex as this process knows it: one lock-file descriptor shared by all
// handles of the name.
struct MutexObject {
    // Key of the object in Registry::objects, used to erase it when its last handle closes.
    std::string path;
    // Opened once for every handle of the name; this process holds the flock on it exactly while
    // owner is set.
    int fd = -1;
    // Count of NamedMutex handles that point here; at zero the descriptor is closed and the object
    // destroyed.
    int handles = 0;
    std::thread::id owner;  // default id: not owned by a thread of this process
    uint32_t recursion = 0;
    // Notified when the owner gives the mutex up or the last handle closes, waking waiting threads
    // of this process.
    std::condition_variable released;
};

// One per CreateMutex or OpenMutex result; several may share an object, and CloseMutex deletes it.
struct NamedMutex {
    MutexObject* object;
};

namespace {

constexpr std::string_view kGlobalPrefix = "Global\\";
constexpr std::string_view kLocalPrefix = "Local\\";
constexpr size_t kMaxFileName = 200;  // well below the host's 255 bytes
// A cut name is at most 160 bytes, a '~' and 16 hex digits, 177 bytes in all, under kMaxFileName.
constexpr size_t kCutFileName = 160;

// The handle set lets every call reject a pointer that was never returned or is already closed,
// without dereferencing it.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<MutexObject>> objects;  // by lock-file path
    std::set<NamedMutex*> handles;
};

Registry& Reg()
{
    static Registry r;
    return r;
}

// How far a lock folder is trusted.
enum class FolderKind {
    kConfigured,  // named by a setting: used as it is
    kPrivate,     // our own default: must be ours and closed to others
    kShared,      // the machine-wide default: open to all only with the sticky bit
};

// Creates the folder when missing and checks how far it may be trusted; false with the last error
// set when it cannot be used.
bool EnsureFolder(const std::string& path, FolderKind kind)
{
    mode_t mode = kind == FolderKind::kShared ? 0777 : 0700;
    bool made = ::mkdir(path.c_str(), mode) == 0;
    if (!made && errno != EEXIST) {
        SetLastErrorFromErrno();
        return false;
    }
    // mkdir's mode passes through the umask, so a freshly made shared folder is given 01777
    // explicitly.
    if (made && kind == FolderKind::kShared && ::chmod(path.c_str(), 01777) != 0) {
        SetLastErrorFromErrno();
        return false;
    }

    struct stat st {};
    // A configured folder may be reached through a symbolic link; the defaults use lstat, so a
    // link in their place is not a directory and fails.
    int r = kind == FolderKind::kConfigured ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (r != 0) {
        SetLastErrorFromErrno();
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(kErrDirectory);
        return false;
    }
    bool ok = true;
    // A private folder must belong to the effective user with no group or other write bit; a
    // world-writable shared folder needs the sticky bit, so users cannot remove or rename each
    // other's files.
    if (kind == FolderKind::kPrivate)
        ok = st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
    else if (kind == FolderKind::kShared)
        ok = (st.st_mode & S_IWOTH) == 0 || (st.st_mode & S_ISVTX) != 0;
    if (!ok) {
        SetLastError(kErrAccessDenied);
        return false;
    }
    return true;
}

// An empty setting counts as unset. For local names, a failing $XDG_RUNTIME_DIR folder gives
// failure rather than falling back to /tmp.
std::optional<std::string> LockFolder(bool global)
{
    std::optional<std::string> configured = GetSetting(global ? kSettingGlobalLockDir : kSettingLocalLockDir);
    if (configured && !configured->empty()) {
        if (!EnsureFolder(*configured, FolderKind::kConfigured))
            return std::nullopt;
        return configured;
    }
    if (global) {
        std::string path = "/tmp/kv-mutex-global";
        if (!EnsureFolder(path, FolderKind::kShared))
            return std::nullopt;
        return path;
    }
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
        struct stat st {};
        if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode)) {
            std::string path = std::string(xdg) + "/kv-mutex";
            if (!EnsureFolder(path, FolderKind::kPrivate))
                return std::nullopt;
            return path;
        }
    }
    std::string path = "/tmp/kv-mutex-" + std::to_string(::geteuid());
    if (!EnsureFolder(path, FolderKind::kPrivate))
        return std::nullopt;
    return path;
}

uint64_t Fnv1a64(std::string_view s)
{
    uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

const char kHex[] = "0123456789ABCDEF";

// The lock file's name for the mutex name without its prefix (CP1252).
std::string LockFileName(std::string_view name)
{
    // Converted to UTF-8 first, so bytes from 0x80 up are kept as UTF-8 and only the listed ASCII
    // bytes are escaped: "a/b" becomes "mutex-a%2Fb".
    std::string utf8 = Cp1252ToUtf8(name);
    std::string out = "mutex-";
    for (unsigned char c : utf8) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '%') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (out.size() > kMaxFileName) {
        // Hashing the whole escaped name keeps long names that share their first 160 bytes apart.
        uint64_t h = Fnv1a64(out);
        size_t cut = kCutFileName;
        // Steps back over UTF-8 continuation bytes (10xxxxxx), so the cut lands at the start of a
        // character and the kept part ends on whole characters.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;  // not inside a UTF-8 sequence
        out.resize(cut);
        out += '~';
        for (int shift = 60; shift >= 0; shift -= 4)
            out += kHex[(h >> shift) & 15];
    }
    return out;
}

struct LockPlace {
    std::string path;
    bool global = false;
};

std::optional<LockPlace> Place(std::string_view name)
{
    bool global = false;
    // "Local\x" and "x" map to the same file; the prefix only chooses the folder.
    if (name.starts_with(kGlobalPrefix)) {
        global = true;
        name.remove_prefix(kGlobalPrefix.size());
    } else if (name.starts_with(kLocalPrefix)) {
        name.remove_prefix(kLocalPrefix.size());
    }
    if (name.empty()) {
        SetLastError(kErrInvalidName);
        return std::nullopt;
    }
    std::optional<std::string> folder = LockFolder(global);
    if (!folder)
        return std::nullopt;
    return LockPlace{*folder + "/" + LockFileName(name), global};
}

// Opens the lock file for reading (all flock needs), creating it when asked.
// Never follows a symbolic link; accepts only a regular file.
int OpenLockFile(const LockPlace& place, bool create)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO planted in the folder, which fstat then
    // rejects as not regular.
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // Opening and exclusive creation alternate: EEXIST means another process created the file
    // between them, so the open is tried again, at most 8 rounds.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(place.path.c_str(), flags);
        if (fd >= 0) {
            struct stat st {};
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
                ::close(fd);
                SetLastError(kErrAccessDenied);
                return -1;
            }
            return fd;
        }
        if (errno == ELOOP) {  // a symbolic link where the lock file belongs
            SetLastError(kErrAccessDenied);
            return -1;
        }
        if (errno != ENOENT || !create) {
            SetLastErrorFromErrno();
            return -1;
        }
        // Other users of a shared folder open the file for reading only.
        mode_t mode = place.global ? 0644 : 0600;
        fd = ::open(place.path.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            if (place.global)
                ::fchmod(fd, mode);  // past the umask
            return fd;
        }
        if (errno != EEXIST) {
            SetLastErrorFromErrno();
            return -1;
        }
        // Made by another process meanwhile: open that one.
    }
    SetLastError(kErrAccessDenied);
    return -1;
}

enum class TryResult { kLocked, kBusy, kFailed };

// flock locks belong to the open file description, so a lock through any other descriptor, even
// one of this process, gives kBusy.
TryResult TryLock(int fd)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return TryResult::kLocked;
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return TryResult::kBusy;
        SetLastErrorFromErrno();
        return TryResult::kFailed;
    }
}

MutexHandle NewHandle(Registry& reg, MutexObject* obj)
{
    auto* h = new NamedMutex{obj};
    reg.handles.insert(h);
    ++obj->handles;
    return h;
}

MutexObject* RegisterMutex(Registry& reg, const std::string& path, int fd)
{
    auto obj = std::make_unique<MutexObject>();
    obj->path = path;
    obj->fd = fd;
    MutexObject* raw = obj.get();
    reg.objects.emplace(path, std::move(obj));
    return raw;
}

}  // namespace

// The caller's registry lock covers the whole lookup-or-register step, so two threads cannot
// register one path twice.
MutexHandle CreateMutex(bool initialOwner, std::string_view name)
{
    std::optional<LockPlace> place = Place(name);
    if (!place)
        return nullptr;

    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    if (auto it = reg.objects.find(place->path); it != reg.objects.end()) {
        MutexHandle h = NewHandle(reg, it->second.get());
        SetLastError(kErrAlreadyExists);
        return h;
    }

    int fd = OpenLockFile(*place, true);
    if (fd < 0)
        return nullptr;
    TryResult r = TryLock(fd);
    if (r == TryResult::kFailed) {
        ::close(fd);
        return nullptr;
    }
    MutexObject* obj = RegisterMutex(reg, place->path, fd);
    MutexHandle h = NewHandle(reg, obj);
    // Another process owns it: the object is kept unowned and the thread must wait for it.
    if (r == TryResult::kBusy) {
        SetLastError(kErrAlreadyExists);
        return h;
    }
    if (initialOwner) {
        obj->owner = std::this_thread::get_id();
        obj->recursion = 1;
    } else {
        ::flock(fd, LOCK_UN);
    }
    SetLastError(kErrSuccess);
    return h;
}

MutexHandle OpenMutex(std::string_view name)
{
    std::optional<LockPlace> place = Place(name);
    if (!place)
        return nullptr;

    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    if (auto it = reg.objects.find(place->path); it != reg.objects.end()) {
        SetLastError(kErrSuccess);
        return NewHandle(reg, it->second.get());
    }

    int fd = OpenLockFile(*place, false);
    if (fd < 0) {
        if (GetLastError() == kErrPathNotFound)
            SetLastError(kErrFileNotFound);
        return nullptr;
    }
    TryResult r = TryLock(fd);
    // A lock file that can be locked has no owner and so counts as no mutex; the lock just taken
    // goes with the close, and a failed try keeps TryLock's error.
    if (r != TryResult::kBusy) {
        // Nobody owns it: it does not exist.
        ::close(fd);
        if (r == TryResult::kLocked)
            SetLastError(kErrFileNotFound);
        return nullptr;
    }
    MutexObject* obj = RegisterMutex(reg, place->path, fd);
    SetLastError(kErrSuccess);
    return NewHandle(reg, obj);
}

uint32_t WaitForMutex(MutexHandle mutex, uint32_t timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    Registry& reg = Reg();
    std::unique_lock lock(reg.mutex);
    if (!reg.handles.contains(mutex)) {
        SetLastError(kErrInvalidHandle);
        return kWaitFailed;
    }
    MutexObject* obj = mutex->object;
    const std::thread::id me = std::this_thread::get_id();
    if (obj->owner == me) {
        ++obj->recursion;
        return kWaitObject0;
    }

    // With kInfinite the deadline is never read; with 0 the first busy try meets the deadline and
    // gives kWaitTimeout.
    const bool forever = timeoutMs == kInfinite;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    auto step = std::chrono::microseconds(500);
    for (;;) {
        if (obj->owner == std::thread::id()) {
            TryResult r = TryLock(obj->fd);
            if (r == TryResult::kLocked) {
                obj->owner = me;
                obj->recursion = 1;
                return kWaitObject0;
            }
            if (r == TryResult::kFailed)
                return kWaitFailed;
            // Another process owns it: look again after a pause.
            Clock::time_point now = Clock::now();
            if (!forever && now >= deadline) {
                SetLastError(kErrWaitTimeout);
                return kWaitTimeout;
            }
            auto pause = step;
            if (!forever)
                pause = std::min(pause, std::chrono::duration_cast<std::chrono::microseconds>(deadline - now));
            // The registry is unlocked while sleeping so other threads can release or close
            // meanwhile.
            lock.unlock();
            std::this_thread::sleep_for(pause);
            lock.lock();
            // The pause doubles from 0.5 ms to 1, 2, 4, 8 and stays at 16 ms.
            if (step < std::chrono::milliseconds(16))
                step *= 2;
        } else {
            // Another thread of this process owns it.
            if (forever) {
                obj->released.wait(lock);
            } else if (obj->released.wait_until(lock, deadline) == std::cv_status::timeout &&
                       obj->owner != std::thread::id()) {
                SetLastError(kErrWaitTimeout);
                return kWaitTimeout;
            }
        }
        // Checked before obj is touched again, since CloseMutex may have freed the handle and its
        // object while the registry was unlocked.
        if (!reg.handles.contains(mutex)) {  // closed by another thread meanwhile
            SetLastError(kErrInvalidHandle);
            return kWaitFailed;
        }
    }
}

bool ReleaseMutex(MutexHandle mutex)
{
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    if (!reg.handles.contains(mutex)) {
        SetLastError(kErrInvalidHandle);
        return false;
    }
    MutexObject* obj = mutex->object;
    if (obj->owner != std::this_thread::get_id()) {
        SetLastError(kErrNotOwner);
        return false;
    }
    // Only the last release of a recursive ownership gives the file lock free and wakes the
    // waiters.
    if (--obj->recursion == 0) {
        obj->owner = std::thread::id();
        ::flock(obj->fd, LOCK_UN);
        obj->released.notify_all();
    }
    return true;
}

bool CloseMutex(MutexHandle mutex)
{
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    auto it = reg.handles.find(mutex);
    if (it == reg.handles.end()) {
        SetLastError(kErrInvalidHandle);
        return false;
    }
    reg.handles.erase(it);
    MutexObject* obj = mutex->object;
    delete mutex;
    // Closing the last handle drops the flock even while a thread still owns it, and destroys the
    // object.
    if (--obj->handles == 0) {
        ::close(obj->fd);  // drops the lock with the last handle
        obj->released.notify_all();
        reg.objects.erase(obj->path);
    }
    return true;
}

bool IsMutexHeld(std::string_view name)
{
    std::optional<LockPlace> place = Place(name);
    if (!place)
        return false;

    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    // A registry entry that is not owned has no flock, so the file test below then only sees other
    // processes.
    if (auto it = reg.objects.find(place->path); it != reg.objects.end() && it->second->owner != std::thread::id())
        return true;

    // The lock file is not created, so a name never used gives false.
    int fd = OpenLockFile(*place, false);
    if (fd < 0)
        return false;
    TryResult r = TryLock(fd);
    ::close(fd);  // also drops the lock just taken for the test
    return r == TryResult::kBusy;
}

std::optional<std::string> MutexLockPath(std::string_view name)
{
    // Place creates the lock folder when missing, but not the lock file.
    std::optional<LockPlace> place = Place(name);
    if (!place)
        return std::nullopt;
    return place->path;
}

}  // namespace platform
