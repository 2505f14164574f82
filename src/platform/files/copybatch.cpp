#include "platform/files/copybatch.h"

#include "platform/error.h"
#include "platform/files/file_internal.h"
#include "platform/files/filefault_internal.h"
#include "platform/files/filetime.h"
#include "platform/files/setthreads_internal.h"
#include "platform/processes/console.h"
#include "platform/text/cp1252.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view kTempPrefix = ".kvcopy-";
constexpr size_t kTempLetters = 6;
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool IsAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Six letters or digits that differ from call to call and from process to process.
std::string TempName()
{
    static std::atomic<uint64_t> counter{0};
    uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    static const uint64_t pid = static_cast<uint64_t>(::getpid());
    x ^= pid << 32;
    x += counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 29;
    std::string name(kTempPrefix);
    for (size_t i = 0; i < kTempLetters; ++i) {
        name += kLetters[x % 62];
        x /= 62;
    }
    return name;
}

timespec TimeOr(FileTime t, const timespec& otherwise) { return t == 0 ? otherwise : FileTimeToTimespec(t); }

// copy_file_range is refused between some file systems and by some; the batch
// then copies through its buffer.
bool KernelCopyRefused(int err)
{
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF || err == ETXTBSY;
}

}  // namespace

bool IsCopyTempName(std::string_view hostName)
{
    if (hostName.size() != kTempPrefix.size() + kTempLetters || hostName.substr(0, kTempPrefix.size()) != kTempPrefix)
        return false;
    return std::all_of(hostName.begin() + static_cast<long>(kTempPrefix.size()), hostName.end(), IsAlnum);
}

struct CopyBatch::Impl {
    // Folders and the copying buffer belong to the caller's thread.
    struct TargetFolder {
        std::string host;
        int fd = -1;
        dev_t dev = 0;
    };
    struct Item {
        size_t folder;
        int dirFd;  // the folder's descriptor and file system, for the committing thread
        dev_t dev;
        std::string temp;  // host names in the folder
        std::string target;
        uint64_t bytes = 0;  // the file's size
    };

    std::function<bool()> pump;
    std::vector<TargetFolder> folders;
    bool kernelCopy = true;
    std::vector<char> buffer;

    // Shared with the committing thread, under `mutex`. The thread flushes and
    // renames the items added so far, from `next` on, while the caller copies the
    // next ones; it stops at a failure until Commit has reported it.
    std::mutex mutex;
    std::condition_variable work;      // items to put in place, or the end
    std::condition_variable progress;  // the thread has finished a round
    std::vector<Item> items;
    size_t next = 0;                // items before it are renamed, or removed
    size_t flushedUpTo = 0;         // items whose data a flush has covered
    std::vector<bool> renamedInto;  // by folder: got a file since its last flush
    bool busy = false;              // a round is under way
    bool halted = false;            // stopped on a failure
    bool reported = false;          // ... which a Commit has reported
    uint32_t error = kErrSuccess;
    size_t errorIndex = 0;
    bool errorOnRename = false;
    bool ending = false;
    std::thread committer;
    bool noThread = false;  // none could be started: Commit does the work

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
        for (size_t i = 0; i < folders.size(); ++i)
            if (folders[i].host == target.HostPath())
                return i;
        struct stat st;
        const int fd = ::fcntl(target.Descriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            SetLastErrorFromErrno();
            if (fd >= 0)
                ::close(fd);
            return SIZE_MAX;
        }
        folders.push_back({target.HostPath(), fd, st.st_dev});
        return folders.size() - 1;
    }

    void Halt(uint32_t code, size_t at, bool onRename)
    {
        halted = true;
        reported = false;
        error = code;
        errorIndex = at;
        errorOnRename = onRename;
    }

    // One round: flushes each file system that holds the items added so far (from
    // `next` on), then renames them in order. Called with the lock held; it is
    // released for the file system's work.
    void Round(std::unique_lock<std::mutex>& lock)
    {
        const size_t from = next;
        const size_t upto = items.size();
        const std::vector<Item> round(items.begin() + static_cast<long>(from), items.begin() + static_cast<long>(upto));
        const bool flush = flushedUpTo < upto;
        busy = true;
        lock.unlock();

        // 1. A renamed file's data must be on disk before its new name is.
        uint32_t code = kErrSuccess;
        size_t failedAt = from;
        if (flush && FlushedOneByOne(round)) {
            const size_t failed = FlushTogether(round, code);
            failedAt = from + failed;
        } else if (flush) {
            std::vector<dev_t> flushed;
            for (const Item& item : round) {
                if (std::find(flushed.begin(), flushed.end(), item.dev) != flushed.end())
                    continue;
                flushed.push_back(item.dev);
                const detail::FaultDecision d = detail::CheckFileFault(FileOp::kFlush, item.target);
                if (d.fail)
                    code = d.error;
                else if (::syncfs(item.dirFd) != 0)
                    code = ErrorFromErrno(errno);
                if (code != kErrSuccess)
                    break;
            }
        }
        if (code != kErrSuccess) {
            lock.lock();
            Halt(code, failedAt, false);
            busy = false;
            return;
        }

        // 2. The renames, in the order of Add.
        lock.lock();
        flushedUpTo = upto;
        lock.unlock();
        for (size_t k = 0; k < round.size(); ++k) {
            const Item& item = round[k];
            const detail::FaultDecision d = detail::CheckFileFault(FileOp::kRename, item.temp, item.target);
            uint32_t r = d.fail ? d.error : kErrSuccess;
            // The target being replaced is held open across the rename and closed in
            // the background: its blocks are freed there, not inside the rename.
            const int replaced =
                r == kErrSuccess ? ::openat(item.dirFd, item.target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
            if (r == kErrSuccess && ::renameat(item.dirFd, item.temp.c_str(), item.dirFd, item.target.c_str()) != 0)
                r = ErrorFromErrno(errno);
            if (r != kErrSuccess)
                ::unlinkat(item.dirFd, item.temp.c_str(), 0);
            if (replaced >= 0 && !detail::CloseInBackground(replaced, false))
                ::close(replaced);
            lock.lock();
            next = from + k + 1;
            if (r != kErrSuccess) {
                Halt(r == kErrFileNotFound ? kErrPathNotFound : r, from + k, true);
                break;
            }
            renamedInto[item.folder] = true;
            if (ending)
                break;
            lock.unlock();
        }
        if (!lock.owns_lock())
            lock.lock();
        busy = false;
    }

    // A round of large files has each file flushed on its own: the flush then
    // waits for that file's data only, where flushing the file system would wait
    // for everything any program has written to it. Small files are flushed
    // together, one flush of the file system for many files.
    static bool FlushedOneByOne(const std::vector<Item>& round)
    {
        return std::all_of(round.begin(), round.end(), [](const Item& i) { return i.bytes >= kOwnFlushBytes; });
    }

    // Flushes one temporary file (its data and its times) whose fault check was
    // made; 0 or the Windows code.
    static uint32_t FlushOwn(const Item& item)
    {
        const int fd = ::openat(item.dirFd, item.temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return ErrorFromErrno(errno);
        const uint32_t r = ::fsync(fd) == 0 ? kErrSuccess : ErrorFromErrno(errno);
        ::close(fd);
        return r;
    }

    // Flushes the files of a round each on its own, side by side on the set
    // threads, so that the round waits about as long as its slowest file (the
    // file system joins flushes that wait at once) rather than the sum. The fault
    // injection sees each file's flush under its target's name in the order of
    // Add before any starts; a stop at the k-th ends the process once the flushes
    // before it are done. Returns the index in the round of the first file (in
    // that order) that failed, with its code in `code`; the round's size and 0
    // when every file was flushed.
    static size_t FlushTogether(const std::vector<Item>& round, uint32_t& code)
    {
        std::vector<uint32_t> results(round.size(), kErrSuccess);
        size_t planned = 0;
        bool stop = false;
        for (; planned < round.size(); ++planned) {
            const detail::FaultDecision d = detail::CheckFileFaultDeferringStop(FileOp::kFlush, round[planned].target);
            if (d.stopBefore) {
                stop = true;
                break;
            }
            if (d.fail)
                results[planned] = d.error;
        }
        // A few at a time: each flush holds a descriptor while it waits.
        constexpr size_t kAtOnce = 8;
        for (size_t start = 0; start < planned; start += kAtOnce) {
            std::vector<std::function<void()>> jobs;
            for (size_t k = start; k < std::min(planned, start + kAtOnce); ++k)
                if (results[k] == kErrSuccess)
                    jobs.emplace_back([&round, &results, k] { results[k] = FlushOwn(round[k]); });
            if (!jobs.empty())
                detail::RunTogether(jobs);
        }
        if (stop)
            detail::StopProcessForFault();
        code = kErrSuccess;
        for (size_t k = 0; k < round.size(); ++k)
            if (results[k] != kErrSuccess) {
                code = results[k];
                return k;
            }
        return round.size();
    }

    void Run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return ending || (!halted && next < items.size()); });
            if (ending)
                return;
            Round(lock);
            progress.notify_all();
        }
    }

    // Ends the committing thread; the rounds it has not begun stay undone.
    void StopCommitter()
    {
        if (!committer.joinable())
            return;
        {
            std::lock_guard lock(mutex);
            ending = true;
        }
        work.notify_one();
        committer.join();
        std::lock_guard lock(mutex);
        ending = false;
    }

    // Copies `in` to `out` in pieces; 0 or the Windows code. The write-back of
    // what is copied is started every kWriteBackStep bytes, so that the disk is at
    // work while the rest is copied; `writeBackFrom` tells where it stands.
    uint32_t CopyData(int in, int out, const std::string& targetName, uint64_t& writeBackFrom)
    {
        bool first = true;
        uint64_t copied = 0;
        for (;;) {
            if (!first && !Pump())
                return kErrCancelled;
            first = false;
            size_t piece = kPieceBytes;
            const detail::FaultDecision d = detail::CheckFileFault(FileOp::kWrite, targetName);
            if (d.fail)
                piece = d.torn ? kPieceBytes / 2 : 0;
            size_t moved = 0;
            bool atEnd = false;
            while (moved < piece && !atEnd) {
                ssize_t n = -1;
                if (kernelCopy) {
                    n = ::copy_file_range(in, nullptr, out, nullptr, piece - moved, 0);
                    if (n < 0 && KernelCopyRefused(errno)) {
                        kernelCopy = false;
                        continue;
                    }
                } else {
                    if (buffer.empty())
                        buffer.resize(kPieceBytes);
                    n = ::read(in, buffer.data(), piece - moved);
                    if (n > 0) {
                        ssize_t put = 0;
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
                if (n == 0)
                    atEnd = true;
                moved += static_cast<size_t>(n);
            }
            if (d.stopAfter)
                detail::StopProcessForFault();
            if (d.fail)
                return d.error;
            if (atEnd)
                return kErrSuccess;
            copied += moved;
            if (copied - writeBackFrom >= kWriteBackStep &&
                detail::StartWriteBackOf(out, writeBackFrom, copied - writeBackFrom))
                writeBackFrom = copied;
        }
    }
};

CopyBatch::CopyBatch(std::function<bool()> pump) : impl_(std::make_unique<Impl>()) { impl_->pump = std::move(pump); }

CopyBatch::~CopyBatch() { Abandon(); }

size_t CopyBatch::Pending() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->items.size() - impl_->next;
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
    if (sourceExact.empty() || targetHost.empty() || sourceExact.find('/') != std::string::npos ||
        targetHost.find('/') != std::string::npos) {
        SetLastError(kErrInvalidName);
        return false;
    }
    // Opened without waiting: a FIFO (or a device) planted under a program's name
    // would block the open until some writer came; it is refused below.
    int in = ::openat(source.Descriptor(), sourceExact.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0 && errno == ENOENT) {
        const std::string other = source.HostName(sourceName);
        if (!other.empty() && other != sourceExact)
            in = ::openat(source.Descriptor(), other.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        else
            errno = ENOENT;
    }
    if (in < 0) {
        SetLastError(errno == ENOENT ? kErrFileNotFound : ErrorFromErrno(errno));
        return false;
    }
    struct stat src;
    uint32_t code = ::fstat(in, &src) == 0 ? kErrSuccess : ErrorFromErrno(errno);
    if (code == kErrSuccess && !S_ISREG(src.st_mode))
        code = kErrAccessDenied;
    if (code == kErrSuccess && ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK) != 0)
        code = ErrorFromErrno(errno);
    if (code == kErrSuccess)
        code = detail::TakeSharedReadLock(in);

    // An existing target must be a file that may be replaced and that nobody holds.
    struct stat dst;
    bool exists = false;
    if (code == kErrSuccess) {
        exists = ::fstatat(target.Descriptor(), targetHost.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno == ENOENT) {
            const std::string other = target.HostName(targetName);
            if (!other.empty() && other != targetHost &&
                ::fstatat(target.Descriptor(), other.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0) {
                exists = true;
                targetHost = other;
            }
        }
    }
    if (exists) {
        if (S_ISDIR(dst.st_mode) || (S_ISREG(dst.st_mode) && (dst.st_mode & S_IWUSR) == 0)) {
            code = kErrAccessDenied;
        } else if (S_ISREG(dst.st_mode)) {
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
    {
        // A process ended by a signal removes its temporary files: it finds every
        // one made before its end began, and none is made after.
        ScratchFileHold hold;
        for (int tries = 0; tries < 100 && out < 0; ++tries) {
            temp = TempName();
            out = ::openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (out < 0 && errno != EEXIST)
                break;
        }
    }
    if (out < 0) {
        code = errno == ENOENT ? kErrPathNotFound : ErrorFromErrno(errno);
        ::close(in);
        SetLastError(code);
        return false;
    }

    uint64_t writeBackFrom = 0;
    code = b.CopyData(in, out, targetHost, writeBackFrom);
    ::close(in);
    if (code == kErrSuccess && ::fchmod(out, src.st_mode & 0775) != 0)
        code = ErrorFromErrno(errno);
    if (code == kErrSuccess) {
        const timespec times[2] = {TimeOr(lastAccess, src.st_atim), TimeOr(lastWrite, src.st_mtim)};
        if (::futimens(out, times) != 0)
            code = ErrorFromErrno(errno);
    }
    // Starts the write-back of the rest of the file's data now, beside the
    // copying, so that the batch's flush finds most of it on its way to the disk
    // (it waits for the rest). Without room for it the flush does it all.
    if (code == kErrSuccess)
        detail::StartWriteBackOf(out, writeBackFrom, 0);
    if (::close(out) != 0 && code == kErrSuccess)
        code = ErrorFromErrno(errno);
    if (code != kErrSuccess) {
        ::unlinkat(dirFd, temp.c_str(), 0);
        SetLastError(code);
        return false;
    }
    {
        std::lock_guard lock(b.mutex);
        b.items.push_back(
            {folder, dirFd, b.folders[folder].dev, std::move(temp), targetHost, static_cast<uint64_t>(src.st_size)});
        b.renamedInto.resize(b.folders.size());
        if (!b.committer.joinable() && !b.noThread) {
            try {
                b.committer = std::thread([&b] { b.Run(); });
            } catch (const std::system_error&) {
                b.noThread = true;
            }
        }
    }
    b.work.notify_one();
    return true;
}

bool CopyBatch::Commit()
{
    Impl& b = *impl_;
    uint32_t code = kErrSuccess;
    std::vector<size_t> touched;
    {
        std::unique_lock lock(b.mutex);
        // A failure reported before is passed over: the batch goes on after it.
        if (b.halted && b.reported)
            b.halted = false;
        if (!b.halted) {
            if (b.committer.joinable()) {
                b.work.notify_one();
                b.progress.wait(lock, [&] { return !b.busy && (b.halted || b.next >= b.items.size()); });
            } else {
                while (!b.halted && b.next < b.items.size())
                    b.Round(lock);
            }
        }
        if (b.halted) {
            b.reported = true;
            code = b.error;
            failed_ = b.errorIndex;
            failedOnRename_ = b.errorOnRename;
        }
        for (size_t i = 0; i < b.renamedInto.size(); ++i)
            if (b.renamedInto[i]) {
                b.renamedInto[i] = false;
                touched.push_back(i);
            }
    }

    // The folders that got files, so the renames are on disk too.
    for (const size_t i : touched) {
        const Impl::TargetFolder& f = b.folders[i];
        const uint32_t r = detail::FsyncChecked(f.fd, f.host);
        if (r != kErrSuccess && code == kErrSuccess) {
            code = r == detail::kHostCallFailed ? ErrorFromErrno(errno) : r;
            failed_ = b.items.empty() ? 0 : b.items.size() - 1;
            failedOnRename_ = false;
        }
    }
    if (code != kErrSuccess) {
        SetLastError(code);
        return false;
    }
    return true;
}

void CopyBatch::Abandon()
{
    Impl& b = *impl_;
    b.StopCommitter();
    std::lock_guard lock(b.mutex);
    for (size_t i = b.next; i < b.items.size(); ++i)
        ::unlinkat(b.items[i].dirFd, b.items[i].temp.c_str(), 0);
    b.next = b.items.size();
    b.halted = false;
}

}  // namespace platform
