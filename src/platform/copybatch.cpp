/*
 * Copies files into target folders through hidden temporary files and puts them in place in one
 * commit. Add opens the source, checks the target, and copies the data into a fresh temporary file
 * beside the target, with mode and times set. It records the pair only after all of that succeeds.
 * Commit flushes each file system involved once, renames the temporaries over their targets in the
 * order added, stopping at the first failure, and then flushes the folders that received files.
 * Abandon, which the destructor also runs, removes every temporary file not yet renamed.
 */
#include "platform/copybatch.h"

#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/file_internal.h"
#include "platform/filefault_internal.h"
#include "platform/filetime.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Temporary names are this prefix plus exactly six letters or digits, 14 characters in all, which
// lets IsCopyTempName recognise leftovers.
constexpr std::string_view kTempPrefix = ".kvcopy-";
constexpr size_t kTempLetters = 6;
// Sixty-two symbols; TempName takes each letter from x modulo 62.
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool IsAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Six letters or digits that differ from call to call and from process to process.
std::string TempName()
{
    // The counter separates calls within one process, and the process id separates processes that
    // start in the same clock tick.
    static std::atomic<uint64_t> counter{0};
    uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    static const uint64_t pid = static_cast<uint64_t>(::getpid());
    x ^= pid << 32;
    // Each call adds a different multiple of an odd constant, so two calls in the same clock tick
    // still differ. The shifts and multiply that follow spread high bits into the low digits that
    // x % 62 reads.
    x += counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 29;
    std::string name(kTempPrefix);
    // Reads x as base-62 digits from its low end. Six digits give 62^6, about 5.7e10, possible
    // names.
    for (size_t i = 0; i < kTempLetters; ++i) {
        name += kLetters[x % 62];
        x /= 62;
    }
    return name;
}

// A zero FileTime means "not given", and the source file's own time is kept.
timespec TimeOr(FileTime t, const timespec& otherwise) { return t == 0 ? otherwise : FileTimeToTimespec(t); }

// copy_file_range is refused between some file systems and by some; the batch
// then copies through its buffer.
bool KernelCopyRefused(int err)
{
    // Any of these codes ends kernel copying for the rest of the batch. The piece being copied is
    // then retried through the buffer.
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF || err == ETXTBSY;
}

}  // namespace

bool IsCopyTempName(std::string_view hostName)
{
    // Example: ".kvcopy-aB3xY9" passes; ".kvcopy-aB3x" fails on length, and ".kvcopy-aB3x_9" fails
    // on the underscore.
    if (hostName.size() != kTempPrefix.size() + kTempLetters || hostName.substr(0, kTempPrefix.size()) != kTempPrefix)
        return false;
    return std::all_of(hostName.begin() + static_cast<long>(kTempPrefix.size()), hostName.end(), IsAlnum);
}

// Per-batch state. Folders are held by their own descriptors, and items refer to a folder by index
// into folders, so both vectors only grow until the batch ends.
struct CopyBatch::Impl {
    struct TargetFolder {
        std::string host;
        int fd = -1;
        dev_t dev = 0;
        // Set when a rename into this folder succeeds. Commit's last step flushes such folders and
        // clears the flag.
        bool renamedInto = false;
    };
    struct Item {
        size_t folder;
        std::string temp;  // host names in the folder
        std::string target;
        bool done = false;  // renamed, or removed
    };

    // Called between pieces of a copy and at the start of Add; false cancels. With no function
    // set, Pump always answers true.
    std::function<bool()> pump;
    std::vector<TargetFolder> folders;
    std::vector<Item> items;
    size_t next = 0;         // first item not renamed yet
    size_t flushedUpTo = 0;  // items whose data the last flush covered
    // Starts true and is switched off for good by the first refused copy_file_range.
    bool kernelCopy = true;
    // Grown to one piece only when copying falls back to read and write.
    std::vector<char> buffer;

    ~Impl()
    {
        for (TargetFolder& f : folders)
            if (f.fd >= 0)
                ::close(f.fd);
    }

    bool Pump() const { return !pump || pump(); }

    // The batch's own descriptor of a target folder; SIZE_MAX with the last error.
    size_t FolderIndex(const Folder& target)
    {
        // Linear search by host path, so each distinct folder is duplicated once per batch.
        for (size_t i = 0; i < folders.size(); ++i)
            if (folders[i].host == target.HostPath())
                return i;
        struct stat st;
        // A duplicate owned by the batch and closed in ~Impl. It stays usable after the caller's
        // Folder descriptor is closed.
        const int fd = ::fcntl(target.Descriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            SetLastErrorFromErrno();
            if (fd >= 0)
                ::close(fd);
            return SIZE_MAX;
        }
        // The device number lets Commit flush each file system once, however many folders lie on
        // it.
        folders.push_back({target.HostPath(), fd, st.st_dev, false});
        return folders.size() - 1;
    }

    // Copies `in` to `out` in pieces; 0 or the Windows code.
    uint32_t CopyData(int in, int out, const std::string& targetName)
    {
        // Add has already pumped, so the first piece runs without asking.
        bool first = true;
        for (;;) {
            if (!first && !Pump())
                return kErrCancelled;
            first = false;
            // An injected write fault either tears the piece, writing half of it before failing,
            // or writes nothing before failing.
            size_t piece = kPieceBytes;
            const detail::FaultDecision d = detail::CheckFileFault(FileOp::kWrite, targetName);
            if (d.fail)
                piece = d.torn ? kPieceBytes / 2 : 0;
            size_t moved = 0;
            bool atEnd = false;
            while (moved < piece && !atEnd) {
                ssize_t n = -1;
                if (kernelCopy) {
                    // With null offsets both file positions advance, so successive calls continue
                    // where the last one stopped.
                    n = ::copy_file_range(in, nullptr, out, nullptr, piece - moved, 0);
                    if (n < 0 && KernelCopyRefused(errno)) {
                        kernelCopy = false;
                        // Retries the same remaining count through the buffer; moved is unchanged.
                        continue;
                    }
                } else {
                    if (buffer.empty())
                        buffer.resize(kPieceBytes);
                    n = ::read(in, buffer.data(), piece - moved);
                    if (n > 0) {
                        ssize_t put = 0;
                        // Loops over short writes so every byte read is written before the next
                        // read.
                        while (put < n) {
                            const ssize_t w = ::write(out, buffer.data() + put, static_cast<size_t>(n - put));
                            if (w < 0 && errno == EINTR)
                                continue;
                            if (w < 0)
                                return ErrorFromErrno(errno);
                            put += w;
                        }
                    }
                }
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    return ErrorFromErrno(errno);
                }
                // A zero count means end of the source. It ends this piece and, below, the whole
                // copy.
                if (n == 0)
                    atEnd = true;
                moved += static_cast<size_t>(n);
            }
            if (d.stopAfter)
                detail::StopProcessForFault();
            if (d.fail)
                return d.error;
            // A full piece without reaching the end goes round again, pumping first.
            if (atEnd)
                return kErrSuccess;
        }
    }
};

CopyBatch::CopyBatch(std::function<bool()> pump) : impl_(std::make_unique<Impl>()) { impl_->pump = std::move(pump); }

// Removes any temporary files left uncommitted.
CopyBatch::~CopyBatch() { Abandon(); }

// Counts items neither renamed nor removed, including ones whose rename is still to come.
size_t CopyBatch::Pending() const
{
    size_t n = 0;
    for (const Impl::Item& item : impl_->items)
        n += item.done ? 0 : 1;
    return n;
}

bool CopyBatch::Add(Folder& source, std::string_view sourceName, Folder& target, std::string_view targetName,
                    FileTime lastAccess, FileTime lastWrite)
{
    Impl& b = *impl_;
    if (!b.Pump()) {
        SetLastError(kErrCancelled);
        return false;
    }
    if (!source.IsOpen() || !target.IsOpen()) {
        SetLastError(kErrPathNotFound);  // a folder that could not be opened
        return false;
    }
    // Exact names first; a name is looked up without regard to case only when its
    // exact form is missing.
    const std::string sourceExact = Cp1252ToUtf8(sourceName);
    std::string targetHost = Cp1252ToUtf8(targetName);
    // Empty names, or names with '/' (which would reach into another folder), are refused before
    // anything is opened.
    if (sourceExact.empty() || targetHost.empty() || sourceExact.find('/') != std::string::npos ||
        targetHost.find('/') != std::string::npos) {
        SetLastError(kErrInvalidName);
        return false;
    }
    // The exact name is tried first. The case-insensitive HostName lookup is used only when that
    // fails with ENOENT and gives a different name. Otherwise errno is set back to ENOENT so the
    // report below is file-not-found.
    int in = ::openat(source.Descriptor(), sourceExact.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0 && errno == ENOENT) {
        const std::string other = source.HostName(sourceName);
        if (!other.empty() && other != sourceExact)
            in = ::openat(source.Descriptor(), other.c_str(), O_RDONLY | O_CLOEXEC);
        else
            errno = ENOENT;
    }
    if (in < 0) {
        SetLastError(errno == ENOENT ? kErrFileNotFound : ErrorFromErrno(errno));
        return false;
    }
    struct stat src;
    uint32_t code = ::fstat(in, &src) == 0 ? kErrSuccess : ErrorFromErrno(errno);
    // Directories, devices and other non-regular sources are refused as access denied.
    if (code == kErrSuccess && !S_ISREG(src.st_mode))
        code = kErrAccessDenied;
    if (code == kErrSuccess)
        code = detail::TakeSharedReadLock(in);

    // An existing target must be a file that may be replaced and that nobody holds.
    struct stat dst;
    bool exists = false;
    if (code == kErrSuccess) {
        // AT_SYMLINK_NOFOLLOW examines a link itself. A link is then neither directory nor regular
        // file, passes the checks below, and is replaced by the rename.
        exists = ::fstatat(target.Descriptor(), targetHost.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno == ENOENT) {
            const std::string other = target.HostName(targetName);
            if (!other.empty() && other != targetHost &&
                ::fstatat(target.Descriptor(), other.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0) {
                exists = true;
                // Adopts the existing differently-cased name, so the rename replaces that file
                // rather than adding a second one beside it.
                targetHost = other;
            }
        }
    }
    if (exists) {
        // A regular target without the owner write bit counts as read-only and is refused.
        if (S_ISDIR(dst.st_mode) || (S_ISREG(dst.st_mode) && (dst.st_mode & S_IWUSR) == 0)) {
            code = kErrAccessDenied;
        } else if (S_ISREG(dst.st_mode)) {
            // Opened only to ask whether any handle holds the file; if it cannot be opened, the
            // check is skipped.
            const int held = ::openat(target.Descriptor(), targetHost.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (held >= 0) {
                if (detail::HeldByAnyHandle(held))
                    code = kErrSharingViolation;
                ::close(held);
            }
        }
    }
    size_t folder = SIZE_MAX;
    if (code == kErrSuccess) {
        // Looked up last, so every earlier failure needs only the source descriptor closed.
        folder = b.FolderIndex(target);
        if (folder == SIZE_MAX)
            code = GetLastError();
    }
    if (code != kErrSuccess) {
        ::close(in);
        SetLastError(code);
        return false;
    }

    const int dirFd = b.folders[folder].fd;
    std::string temp;
    int out = -1;
    // O_EXCL never reuses an existing file. EEXIST tries another name, up to 100 names, and any
    // other error stops at once.
    for (int tries = 0; tries < 100 && out < 0; ++tries) {
        temp = TempName();
        // Created private with 0600; fchmod gives the final mode after the data is in.
        out = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0) {
        code = errno == ENOENT ? kErrPathNotFound : ErrorFromErrno(errno);
        ::close(in);
        SetLastError(code);
        return false;
    }

    code = b.CopyData(in, out, targetHost);
    ::close(in);
    // Masking with 0775 drops write for others and the setuid, setgid and sticky bits. For
    // example, 04777 becomes 0775.
    if (code == kErrSuccess && ::fchmod(out, src.st_mode & 0775) != 0)
        code = ErrorFromErrno(errno);
    if (code == kErrSuccess) {
        // futimens takes access time first, then modification time.
        const timespec times[2] = {TimeOr(lastAccess, src.st_atim), TimeOr(lastWrite, src.st_mtim)};
        if (::futimens(out, times) != 0)
            code = ErrorFromErrno(errno);
    }
    // Starts the write-back of the file's data now, beside the copying, so that
    // the batch's flush finds most of it on its way to the disk (it waits for the
    // rest). Without room for it the flush does it all.
    if (code == kErrSuccess) {
        // The duplicate goes to CloseInBackground; if it is not accepted, it is closed here at
        // once.
        const int own = ::fcntl(out, F_DUPFD_CLOEXEC, 0);
        if (own >= 0 && !detail::CloseInBackground(own, true))
            ::close(own);
    }
    // An error from close also fails the item, since close can report a write that failed late.
    if (::close(out) != 0 && code == kErrSuccess)
        code = ErrorFromErrno(errno);
    if (code != kErrSuccess) {
        ::unlinkat(dirFd, temp.c_str(), 0);
        SetLastError(code);
        return false;
    }
    b.items.push_back({folder, std::move(temp), targetHost, false});
    return true;
}

bool CopyBatch::Commit()
{
    Impl& b = *impl_;
    // Nothing new to commit counts as success.
    if (b.next >= b.items.size())
        return true;
    // Points at the first unrenamed item, so a flush failure in step 1 reports that item.
    failed_ = b.next;

    // 1. One flush of each file system that holds files of the batch.
    if (b.flushedUpTo < b.items.size()) {
        std::vector<dev_t> done;
        for (size_t i = b.next; i < b.items.size(); ++i) {
            const Impl::Item& item = b.items[i];
            const Impl::TargetFolder& f = b.folders[item.folder];
            // Three items in two folders on one device give one syncfs.
            if (item.done || std::find(done.begin(), done.end(), f.dev) != done.end())
                continue;
            done.push_back(f.dev);
            const detail::FaultDecision d = detail::CheckFileFault(FileOp::kFlush, item.target);
            if (d.fail) {
                SetLastError(d.error);
                return false;
            }
            // syncfs flushes the whole file system holding the folder, covering every temporary
            // file there in one call.
            if (::syncfs(f.fd) != 0) {
                SetLastErrorFromErrno();
                return false;
            }
        }
        b.flushedUpTo = b.items.size();
    }

    // 2. The renames, in order.
    uint32_t code = kErrSuccess;
    for (; b.next < b.items.size(); ++b.next) {
        Impl::Item& item = b.items[b.next];
        if (item.done)
            continue;
        Impl::TargetFolder& f = b.folders[item.folder];
        const detail::FaultDecision d = detail::CheckFileFault(FileOp::kRename, item.temp, item.target);
        uint32_t r = d.fail ? d.error : kErrSuccess;
        // The target being replaced is held open across the rename and closed in
        // the background: its blocks are freed there, not inside the rename.
        const int replaced =
            r == kErrSuccess ? ::openat(f.fd, item.target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
        if (r == kErrSuccess && ::renameat(f.fd, item.temp.c_str(), f.fd, item.target.c_str()) != 0)
            r = ErrorFromErrno(errno);
        if (replaced >= 0 && !detail::CloseInBackground(replaced, false))
            ::close(replaced);
        // Marked done whether or not the rename worked: a failed item's temporary file is removed
        // and never retried.
        item.done = true;
        if (r != kErrSuccess) {
            code = r;
            // File-not-found from a rename is reported as path-not-found.
            if (code == kErrFileNotFound)
                code = kErrPathNotFound;
            ::unlinkat(f.fd, item.temp.c_str(), 0);
            // Reports the failed item and moves past it, so the next Commit continues with the
            // item after it.
            failed_ = b.next++;
            break;
        }
        f.renamedInto = true;
    }

    // 3. The folders that got files, so the renames are on disk too.
    for (Impl::TargetFolder& f : b.folders) {
        // Only folders that got a rename, counting earlier partial commits, are flushed, each
        // once.
        if (!f.renamedInto)
            continue;
        f.renamedInto = false;
        const uint32_t r = detail::FsyncChecked(f.fd, f.host);
        if (r != kErrSuccess && code == kErrSuccess) {
            // kHostCallFailed means the cause is in errno; any other value is already the error
            // code.
            code = r == detail::kHostCallFailed ? ErrorFromErrno(errno) : r;
            // A folder flush failing after all renames succeeded is charged to the last item.
            failed_ = b.items.empty() ? 0 : b.items.size() - 1;
        }
    }
    if (code != kErrSuccess) {
        SetLastError(code);
        return false;
    }
    return true;
}

// Removes the temporary files of unfinished items and moves next to the end, so a later Commit
// does nothing. Files already renamed stay in place.
void CopyBatch::Abandon()
{
    Impl& b = *impl_;
    for (Impl::Item& item : b.items) {
        if (item.done)
            continue;
        ::unlinkat(b.folders[item.folder].fd, item.temp.c_str(), 0);
        item.done = true;
    }
    b.next = b.items.size();
}

}  // namespace platform
