/*
 * Implements Windows-style file handles over host descriptors. CreateFile maps the path, opens it,
 * checks the file's kind and read-only bit, takes a share lock, and registers a FileRecord in one
 * process-wide table; every later call looks the handle up and gets a shared reference to that
 * record. Share modes are emulated with open-file-description locks on reserved bytes, so
 * conflicts hold between handles of one process and between processes, and closing a descriptor
 * releases them. Reads, writes, truncation and flushes go through the detail checked calls with
 * the record's host path, so fault injection can fail them. Failures return false or an invalid
 * value, with a Windows code in the thread's last error.
 */
#include "platform/files/file.h"
#include "platform/files/fileat.h"

#include "platform/error.h"
#include "platform/files/file_internal.h"
#include "platform/files/filefault_internal.h"
#include "platform/files/filetime.h"
#include "platform/files/mapping.h"
#include "platform/files/path.h"
#include "platform/handle_table.h"
#include "platform/text/cp1252.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {
namespace {

// Reserved bytes of the share modes, beyond every byte-range lock.
constexpr uint64_t kShareByte = 0x7FFFFFFFFFFFFFF0ULL;
// Held (read lock) by an exclusive handle whose descriptor cannot take write locks.
constexpr uint64_t kExclusiveMarkByte = 0x7FFFFFFFFFFFFFF1ULL;

// A range locked through LockFile; a zero length is recorded but takes no host lock, and
// UnlockFile must name the same offset and length.
struct LockRange {
    uint64_t offset;
    uint64_t length;
};

// The state behind one handle, held by the table and by each call in progress through shared
// references.
struct FileRecord {
    int fd = -1;
    // The kFileRead, kFileWrite and kFileWriteAttributes bits asked for at open, checked by each
    // operation; writableFd can be true without kFileWrite.
    uint32_t access = 0;
    // Whether the descriptor is open read-write, which decides how TakeShareLock marks an
    // exclusive open.
    bool writableFd = false;
    std::string host;  // the host path it was opened under (fault injection)
    // Guards locks, so that LockFile's overlap test and the host lock it takes form one step.
    std::mutex lockMutex;
    std::vector<LockRange> locks;

    ~FileRecord()
    {
        if (fd >= 0)
            ::close(fd);  // releases the share lock and every byte-range lock
    }
};

using FileTable = HandleTable<FileHandle, std::shared_ptr<FileRecord>>;

FileTable& Handles()
{
    static FileTable t({4, 4, kInvalidFileHandle, true});
    return t;
}

// The returned reference keeps the record and its descriptor alive for the caller, even if another
// thread closes the handle meanwhile.
std::shared_ptr<FileRecord> Lookup(FileHandle file)
{
    if (auto rec = Handles().Find(file))
        return std::move(*rec);
    SetLastError(kErrInvalidHandle);
    return nullptr;
}

FileHandle Register(std::shared_ptr<FileRecord> rec) { return *Handles().Add(std::move(rec)); }

// "a/b" gives "a", "/b" gives "/", and "b" gives ".", so stat sees the current folder for a bare
// name.
std::string ParentOf(const std::string& host)
{
    std::size_t slash = host.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return host.substr(0, slash);
}

// 2 when the folder of a missing file exists, else 3, as Windows tells them apart.
uint32_t MissingError(const std::string& host)
{
    struct stat st;
    if (::stat(ParentOf(host).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return kErrFileNotFound;
    return kErrPathNotFound;
}

bool FailErrno(int err, const std::string& host)
{
    // Only ENOENT needs the folder test; other errno values map directly. Fail returns false.
    return Fail(err == ENOENT ? MissingError(host) : ErrorFromErrno(err));
}

// Read-only in the Windows sense: a regular file with the owner write bit clear. Folders and
// special files never count.
bool IsReadOnlyFile(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0; }

// Takes or releases a non-blocking lock owned by the open file description rather than the
// process, so two handles in one process conflict. Returns 0 or the errno, and retries on EINTR.
int OfdLock(int fd, short type, uint64_t offset, uint64_t length)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    // These commands require l_pid to be 0.
    fl.l_pid = 0;
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// True when another open file description holds a lock on the byte.
bool ByteHeldElsewhere(int fd, uint64_t offset)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = 1;
    fl.l_pid = 0;
    // A failed query counts as not held.
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return false;
    // F_OFD_GETLK leaves l_type as F_UNLCK only when no other description holds any lock, read or
    // write, on the byte; locks held by this description never show.
    return fl.l_type != F_UNLCK;
}

bool IsConflict(int err) { return err == EAGAIN || err == EACCES; }

// Takes the share lock of a new handle; false with 32 when the file is held in a
// way that does not admit this open.
bool TakeShareLock(int fd, bool writableFd, bool exclusive)
{
    if (writableFd) {
        // A shared open read-locks the share byte and an exclusive open write-locks it, so an
        // exclusive open conflicts with every other holder, while shared opens coexist.
        int err = OfdLock(fd, exclusive ? F_WRLCK : F_RDLCK, kShareByte, 1);
        if (err)
            return Fail(IsConflict(err) ? kErrSharingViolation : ErrorFromErrno(err));
        // An exclusive holder whose descriptor is read-only holds only read locks, so a shared
        // open must also look for its mark.
        if (!exclusive && ByteHeldElsewhere(fd, kExclusiveMarkByte))
            return Fail(kErrSharingViolation);
        return true;
    }
    // A descriptor open only for reading cannot take a write lock: an exclusive
    // open tests that nobody else holds the file and marks itself.
    if (exclusive && ByteHeldElsewhere(fd, kShareByte))
        return Fail(kErrSharingViolation);
    int err = OfdLock(fd, F_RDLCK, kShareByte, 1);
    if (err)
        return Fail(IsConflict(err) ? kErrSharingViolation : ErrorFromErrno(err));
    if (exclusive) {
        // The mark is a read lock, the only kind this descriptor can take, and it goes away when
        // the descriptor closes.
        err = OfdLock(fd, F_RDLCK, kExclusiveMarkByte, 1);
        if (err)
            return Fail(IsConflict(err) ? kErrSharingViolation : ErrorFromErrno(err));
    } else if (ByteHeldElsewhere(fd, kExclusiveMarkByte)) {
        return Fail(kErrSharingViolation);
    }
    return true;
}

// Opens for reading and writing where the host allows it, so that every handle can
// take write locks; falls back to reading only when no write access is asked for.
int OpenHost(const std::string& host, int flags, mode_t mode, bool needWrite, bool& writableFd)
{
    int fd = ::open(host.c_str(), O_RDWR | O_CLOEXEC | flags, mode);
    if (fd >= 0) {
        writableFd = true;
        return fd;
    }
    int err = errno;
    // Only permission-like failures fall back to reading only; ENOENT and other errors keep the
    // first errno.
    if (!needWrite && (err == EACCES || err == EROFS || err == ETXTBSY || err == EPERM)) {
        fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | flags, mode);
        if (fd >= 0) {
            writableFd = false;
            return fd;
        }
        return -1;
    }
    // Hands back the first open's errno for the caller to map.
    errno = err;
    return -1;
}

// Reads until `count` bytes or the end of the file: at the file pointer when
// `offset` is negative, else at `offset` without moving the pointer.
bool ReadAll(int fd, char* buffer, std::size_t count, std::size_t& done, int64_t offset = -1)
{
    // done counts bytes even when a later read fails, so callers can report a partial transfer; a
    // zero return stops the loop short of count at end of file.
    done = 0;
    while (done < count) {
        ssize_t n = offset < 0 ? ::read(fd, buffer + done, count - done)
                               : ::pread(fd, buffer + done, count - done, static_cast<off_t>(offset + int64_t(done)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The Windows code of a checked host call's result (0: success).
uint32_t CheckedResult(uint32_t r) { return r == detail::kHostCallFailed ? ErrorFromErrno(errno) : r; }

timespec TimeOrOmit(const FileTime* ft)
{
    // A null, zero or all-ones time leaves that time unchanged through UTIME_OMIT.
    if (!ft || *ft == 0 || *ft == UINT64_MAX) {
        timespec ts{};
        ts.tv_nsec = UTIME_OMIT;
        return ts;
    }
    return FileTimeToTimespec(*ft);
}

// The last component of a Windows path as written (for renames that change case).
std::string LastComponent(std::string_view path)
{
    // Either separator counts, so "a\\B.txt" and "a/B.txt" both give "B.txt".
    std::size_t pos = path.find_last_of("\\/");
    return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

// Copies between host descriptors; writes the copy to a temporary file in the
// target's folder, flushes it when asked and renames it into place.
bool CopyHost(int in, const struct stat& srcStat, const std::string& targetHost, bool noReplace, bool flush)
{
    // The temporary file lies in the target's folder, so the final rename stays on one file
    // system; mkostemp replaces the X's and creates the file exclusively.
    std::string temp = ParentOf(targetHost) + "/.kvcopy-XXXXXX";
    int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0)
        return FailErrno(errno, targetHost);

    // The temporary file's writes and flush count as the target's for fault
    // injection; its rename matches by either name.
    uint32_t code = kErrSuccess;
    // A small file fits in one read of a buffer one byte longer (the short read
    // ends the loop); the buffer is only written by the reads, never cleared.
    constexpr std::size_t kMaxBuffer = 256 * 1024;
    // Example: a 10000-byte source gets a 10001-byte buffer, so the first read returns 10000 and
    // the loop ends after one write; a 100-byte file gets 4096 bytes; 256 KiB or more is copied in
    // kMaxBuffer chunks.
    const std::size_t bufferSize = srcStat.st_size >= 0 && static_cast<uint64_t>(srcStat.st_size) < kMaxBuffer
                                       ? std::max<std::size_t>(static_cast<std::size_t>(srcStat.st_size) + 1, 4096)
                                       : kMaxBuffer;
    const std::unique_ptr<char[]> buffer(new char[bufferSize]);
    // Reading starts at offset 0, whatever the source descriptor's pointer.
    if (::lseek(in, 0, SEEK_SET) < 0)
        code = ErrorFromErrno(errno);
    while (code == kErrSuccess) {
        std::size_t got = 0, put = 0;
        if (!ReadAll(in, buffer.get(), bufferSize, got)) {
            code = ErrorFromErrno(errno);
            break;
        }
        code = CheckedResult(detail::WriteAllChecked(out, buffer.get(), got, put, targetHost));
        // ReadAll stops early only at end of file. A file whose size is an exact multiple of
        // bufferSize ends with a final zero-byte read and zero-byte write.
        if (got < bufferSize)
            break;
    }
    // Keeps the source's permission bits without setuid, setgid and sticky: 0644 stays 0644, and
    // 4755 gives 0755.
    if (code == kErrSuccess && ::fchmod(out, srcStat.st_mode & 0775 & ~static_cast<mode_t>(S_IWOTH)) != 0)
        code = ErrorFromErrno(errno);
    if (code == kErrSuccess) {
        // Access time becomes now, and write time is copied from the source.
        timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_NOW;
        times[1] = srcStat.st_mtim;
        if (::futimens(out, times) != 0)
            code = ErrorFromErrno(errno);
        else if (flush)
            code = CheckedResult(detail::FsyncChecked(out, targetHost));
    }
    // A close error counts only when nothing failed before it, so the first failure's code wins.
    if (::close(out) != 0 && code == kErrSuccess)
        code = ErrorFromErrno(errno);
    if (code == kErrSuccess) {
        const uint32_t r = detail::RenameChecked(temp.c_str(), targetHost.c_str(), noReplace);
        // An EEXIST from the no-replace rename is reported as kErrFileExists.
        if (r == detail::kHostCallFailed && errno == EEXIST)
            code = kErrFileExists;
        else
            code = CheckedResult(r);
    }
    // After any failure the temporary file is removed, so no copy is left beside the target.
    if (code != kErrSuccess) {
        ::unlink(temp.c_str());
        return Fail(code);
    }
    return true;
}

}  // namespace

// Takes the shared share lock the way a read-only descriptor would; returns kErrSuccess or the
// Windows code, without touching a FileRecord.
uint32_t detail::TakeSharedReadLock(int fd)
{
    if (TakeShareLock(fd, false, false))
        return kErrSuccess;
    return GetLastError();
}

// True when any other open file description holds the share byte, shared or exclusive.
bool detail::HeldByAnyHandle(int fd) { return ByteHeldElsewhere(fd, kShareByte); }

FileHandle CreateFile(std::string_view path, uint32_t access, uint32_t share, uint32_t disposition,
                      uint32_t flagsAndAttributes)
{
    // Only the listed access and share bits and dispositions from kCreateNew to kTruncateExisting
    // are accepted; kTruncateExisting also needs write access.
    if ((access & ~(kFileRead | kFileWrite | kFileWriteAttributes)) != 0 ||
        (share & ~(kShareRead | kShareWrite | kShareDelete)) != 0 || disposition < kCreateNew ||
        disposition > kTruncateExisting || (disposition == kTruncateExisting && !(access & kFileWrite))) {
        SetLastError(kErrInvalidParameter);
        return kInvalidFileHandle;
    }
    std::optional<std::string> host =
        MapPath(path, disposition == kCreateNew && (flagsAndAttributes & kFlagNameAsWritten) != 0);
    if (!host)
        return kInvalidFileHandle;

    const bool needWrite = (access & kFileWrite) != 0;
    const bool ownerOnly = (flagsAndAttributes & kFlagOwnerOnly) != 0;
    const bool regularOnly = (flagsAndAttributes & kFlagRegularOnly) != 0;
    // O_NOFOLLOW makes a symbolic link at the final path component fail to open for owner-only and
    // regular-only opens.
    const int syncFlag = ((flagsAndAttributes & kFlagWriteThrough) ? O_DSYNC : 0) |
                         (ownerOnly || regularOnly ? O_NOFOLLOW : 0) | (regularOnly ? O_NONBLOCK : 0);
    // Example: kAttrReadOnly with kFlagOwnerOnly gives 0444 & 0700 = 0400; a plain create gives
    // 0664, before the umask.
    const mode_t mode = ((flagsAndAttributes & kAttrReadOnly) ? 0444 : 0664) & (ownerOnly ? 0700 : 0777);
    bool writableFd = false;
    bool existed = false;
    int fd = -1;

    switch (disposition) {
        case kCreateNew:
            fd = OpenHost(*host, O_CREAT | O_EXCL | syncFlag, mode, needWrite, writableFd);
            if (fd < 0) {
                if (errno == EEXIST)
                    SetLastError(kErrFileExists);
                else
                    FailErrno(errno, *host);
                return kInvalidFileHandle;
            }
            break;
        case kOpenExisting:
        case kTruncateExisting:
            fd = OpenHost(*host, syncFlag, 0, needWrite, writableFd);
            if (fd < 0) {
                FailErrno(errno, *host);
                return kInvalidFileHandle;
            }
            existed = true;
            break;
        default:  // create always, open always
            // Open, then create exclusively if the file is missing, up to 8 times. If another
            // process creates it between the two, the create fails with EEXIST and the loop opens
            // it; if it is removed in between, the open fails with ENOENT and the create runs
            // again.
            for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
                fd = OpenHost(*host, syncFlag, 0, needWrite, writableFd);
                if (fd >= 0) {
                    existed = true;
                    break;
                }
                // Any failure other than ENOENT, such as access denied, ends the loop with its
                // errno.
                if (errno != ENOENT)
                    break;
                fd = OpenHost(*host, O_CREAT | O_EXCL | syncFlag, mode, needWrite, writableFd);
                if (fd < 0 && errno != EEXIST)
                    break;
            }
            if (fd < 0) {
                FailErrno(errno, *host);
                return kInvalidFileHandle;
            }
            break;
    }

    // From here the record owns fd, so every early return closes it through the destructor.
    auto rec = std::make_shared<FileRecord>();
    rec->fd = fd;
    rec->access = access;
    rec->writableFd = writableFd;
    rec->host = *host;

    struct stat st;
    if (::fstat(fd, &st) != 0) {
        SetLastErrorFromErrno();
        return kInvalidFileHandle;
    }
    // Folders are refused with access denied, and so are non-regular files when kFlagRegularOnly
    // is set.
    if (S_ISDIR(st.st_mode) || (regularOnly && !S_ISREG(st.st_mode))) {
        SetLastError(kErrAccessDenied);
        return kInvalidFileHandle;
    }
    // Opened without waiting (a FIFO would block); the file itself is used
    // as usual.
    if (regularOnly && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        SetLastErrorFromErrno();
        return kInvalidFileHandle;
    }
    // Create-always and truncate-existing empty a file that existed; open-always keeps its
    // contents.
    const bool truncate = existed && (disposition == kCreateAlways || disposition == kTruncateExisting);
    // A file whose owner write bit is clear refuses write access and truncation, even if the host
    // open succeeded.
    if (existed && IsReadOnlyFile(st) && (needWrite || truncate)) {
        SetLastError(kErrAccessDenied);
        return kInvalidFileHandle;
    }
    // Exclusive means neither kShareRead nor kShareWrite is given; kShareDelete does not count
    // toward it.
    if (!TakeShareLock(fd, writableFd, (share & (kShareRead | kShareWrite)) == 0))
        return kInvalidFileHandle;
    // Narrowed only once the open is certain to succeed otherwise.
    if (ownerOnly && (st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 07700) != 0) {
        SetLastErrorFromErrno();
        return kInvalidFileHandle;
    }
    // Emptied only once the share mode admits this open.
    if (truncate) {
        // The truncation goes through the fault check with the host path.
        if (const uint32_t code = CheckedResult(detail::TruncateChecked(fd, 0, *host))) {
            SetLastError(code);
            return kInvalidFileHandle;
        }
    }

    FileHandle h = Register(std::move(rec));
    // A create-always or open-always that found the file leaves kErrAlreadyExists as the last
    // error, so callers can tell it from a fresh create; other successes leave kErrSuccess.
    SetLastError(existed && (disposition == kCreateAlways || disposition == kOpenAlways) ? kErrAlreadyExists
                                                                                         : kErrSuccess);
    return h;
}

bool CloseFile(FileHandle file)
{
    // The descriptor closes with the last reference.
    return Handles().Remove(file) ? true : Fail(kErrInvalidHandle);
}

// Counts registered handles; a record kept alive only by a call in progress is not counted.
size_t OpenFileCount() { return Handles().Size(); }

namespace {

// The checks the reads and writes share: the handle open, the access right
// given, a buffer where there are bytes. The record, or null with the last error.
std::shared_ptr<FileRecord> TransferRecord(FileHandle file, uint32_t access, const void* buffer, uint32_t count)
{
    auto rec = Lookup(file);
    if (!rec)
        return nullptr;
    // access is the one right the call needs, so a handle with only kFileWriteAttributes can
    // neither read nor write.
    if (!(rec->access & access)) {
        Fail(kErrAccessDenied);
        return nullptr;
    }
    // A zero count with a null buffer passes these checks.
    if (count && !buffer) {
        Fail(kErrNoAccess);
        return nullptr;
    }
    return rec;
}

bool ReadAt(FileHandle file, void* buffer, uint32_t count, uint32_t* bytesRead, int64_t offset)
{
    if (bytesRead)
        *bytesRead = 0;
    auto rec = TransferRecord(file, kFileRead, buffer, count);
    if (!rec)
        return false;
    std::size_t done = 0;
    // The file pointer moves only for offset -1; reaching end of file returns true with fewer
    // bytes.
    bool ok = ReadAll(rec->fd, static_cast<char*>(buffer), count, done, offset);
    // The count is reported even when the read failed part way.
    if (bytesRead)
        *bytesRead = static_cast<uint32_t>(done);
    if (!ok)
        return Fail(ErrorFromErrno(errno));
    return true;
}

bool WriteAt(FileHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten, int64_t offset)
{
    if (bytesWritten)
        *bytesWritten = 0;
    auto rec = TransferRecord(file, kFileWrite, buffer, count);
    if (!rec)
        return false;
    std::size_t done = 0;
    const uint32_t code = CheckedResult(
        detail::WriteAllChecked(rec->fd, static_cast<const char*>(buffer), count, done, rec->host, offset));
    if (bytesWritten)
        *bytesWritten = static_cast<uint32_t>(done);
    return code == kErrSuccess || Fail(code);
}

// An offset the host can take (a signed 64-bit file offset, the end included).
bool OffsetFits(uint64_t offset, uint32_t count) { return offset <= uint64_t(INT64_MAX) - count; }

}  // namespace

bool ReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t* bytesRead)
{
    return ReadAt(file, buffer, count, bytesRead, -1);
}

bool WriteFile(FileHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten)
{
    return WriteAt(file, buffer, count, bytesWritten, -1);
}

bool ReadFileAt(FileHandle file, uint64_t offset, void* buffer, uint32_t count, uint32_t* bytesRead)
{
    // Example: offset INT64_MAX - 10 with count 20 is refused, since the range's end would pass
    // the largest host offset.
    if (!OffsetFits(offset, count)) {
        if (bytesRead)
            *bytesRead = 0;
        return Fail(kErrInvalidParameter);
    }
    return ReadAt(file, buffer, count, bytesRead, int64_t(offset));
}

bool WriteFileAt(FileHandle file, uint64_t offset, const void* buffer, uint32_t count, uint32_t* bytesWritten)
{
    if (!OffsetFits(offset, count)) {
        if (bytesWritten)
            *bytesWritten = 0;
        return Fail(kErrInvalidParameter);
    }
    return WriteAt(file, buffer, count, bytesWritten, int64_t(offset));
}

bool SetFilePointer(FileHandle file, int64_t distance, uint32_t origin, uint64_t* newPosition)
{
    auto rec = Lookup(file);
    if (!rec)
        return false;
    int64_t base = 0;
    // Current and end origins add distance to the pointer or the file size; any other unknown
    // origin is refused.
    if (origin == kFileCurrent) {
        off_t cur = ::lseek(rec->fd, 0, SEEK_CUR);
        if (cur < 0)
            return Fail(ErrorFromErrno(errno));
        base = cur;
    } else if (origin == kFileEnd) {
        struct stat st;
        if (::fstat(rec->fd, &st) != 0)
            return Fail(ErrorFromErrno(errno));
        base = st.st_size;
    } else if (origin != kFileBegin) {
        return Fail(kErrInvalidParameter);
    }
    int64_t target;
    // An overflowing sum is an invalid parameter. Example: size 100, kFileEnd, distance -150 gives
    // -50, which fails with kErrNegativeSeek before lseek sees it.
    if (__builtin_add_overflow(base, distance, &target))
        return Fail(kErrInvalidParameter);
    if (target < 0)
        return Fail(kErrNegativeSeek);
    off_t pos = ::lseek(rec->fd, static_cast<off_t>(target), SEEK_SET);
    if (pos < 0)
        return Fail(ErrorFromErrno(errno));
    if (newPosition)
        *newPosition = static_cast<uint64_t>(pos);
    return true;
}

bool SetEndOfFile(FileHandle file)
{
    auto rec = Lookup(file);
    if (!rec)
        return false;
    if (!(rec->access & kFileWrite))
        return Fail(kErrAccessDenied);
    // The new end of file is the current pointer position.
    off_t pos = ::lseek(rec->fd, 0, SEEK_CUR);
    if (pos < 0)
        return Fail(ErrorFromErrno(errno));
    const uint32_t code = CheckedResult(detail::TruncateChecked(rec->fd, pos, rec->host));
    return code == kErrSuccess || Fail(code);
}

bool FlushFileBuffers(FileHandle file)
{
    auto rec = Lookup(file);
    if (!rec)
        return false;
    if (!(rec->access & kFileWrite))
        return Fail(kErrAccessDenied);
    const uint32_t code = CheckedResult(detail::FsyncChecked(rec->fd, rec->host));
    return code == kErrSuccess || Fail(code);
}

// Gives another module the descriptor and host path of a writable handle. The returned reference
// must be held while fd is used; a null result puts the code in error rather than in the last
// error.
std::shared_ptr<const void> detail::FlushTarget(FileHandle file, int& fd, std::string& host, uint32_t& error)
{
    auto rec = Lookup(file);
    if (!rec) {
        error = kErrInvalidHandle;
        return nullptr;
    }
    if (!(rec->access & kFileWrite)) {
        error = kErrAccessDenied;
        return nullptr;
    }
    fd = rec->fd;
    host = rec->host;
    return rec;
}

namespace {

// The descriptors to close, each a duplicate of its own, with the ranges whose
// write-back is to be started first, and the one thread that does it: starting
// a write-back may wait for the disk's queue, and closing the last reference to
// a replaced file frees its blocks, neither of which the caller waits for.
struct BackgroundCloser {
    // The descriptors waiting count against the process's limit.
    static constexpr size_t kMaxWaiting = 64;
    // fd is owned and closed by the thread; offset and length are used only when writeBack is set.
    struct Job {
        int fd;
        bool writeBack;
        uint64_t offset, length;
    };
    std::mutex mutex;
    std::condition_variable more;
    std::deque<Job> jobs;
    // Set once the thread starts; the thread never leaves Run, so this is never cleared.
    bool running = false;

    void Run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            // Waits until a job arrives; jobs are taken one at a time, in the order queued.
            more.wait(lock, [&] { return !jobs.empty(); });
            const Job j = jobs.front();
            jobs.pop_front();
            // The lock is dropped during the slow calls, so CloseInBackground never waits for the
            // disk.
            lock.unlock();
            if (j.writeBack)
                ::sync_file_range(j.fd, off_t(j.offset), off_t(j.length), SYNC_FILE_RANGE_WRITE);
            ::close(j.fd);
            lock.lock();
        }
    }
};

BackgroundCloser& Closer()
{
    // Never destroyed: its thread may still be at work at exit.
    static BackgroundCloser* closer = new BackgroundCloser;
    return *closer;
}

}  // namespace

// Takes ownership of fd only when it returns true; on false the caller must close it, as
// StartWriteBackOf does.
bool detail::CloseInBackground(int fd, bool writeBack, uint64_t offset, uint64_t length)
{
    BackgroundCloser& c = Closer();
    std::lock_guard lock(c.mutex);
    // With kMaxWaiting jobs queued the call refuses rather than hold more descriptors.
    if (c.jobs.size() >= BackgroundCloser::kMaxWaiting)
        return false;
    if (!c.running) {
        // The thread starts on first use. If it cannot be created, the job is refused and running
        // stays false, so a later call tries again.
        try {
            std::thread([&c] { c.Run(); }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        c.running = true;
    }
    c.jobs.push_back({fd, writeBack, offset, length});
    c.more.notify_one();
    return true;
}

bool detail::StartWriteBackOf(int fd, uint64_t offset, uint64_t length)
{
    // The duplicate shares the open file description, so the write-back covers this handle's data
    // even if the handle is closed first.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return false;
    // A disk that falls this far behind gets no more hints; the flush still comes.
    if (!CloseInBackground(own, true, offset, length))
        ::close(own);
    return true;
}

bool StartWriteBack(FileHandle file, uint64_t offset, uint64_t length)
{
    auto rec = Lookup(file);
    if (!rec)
        return false;
    if (!(rec->access & kFileWrite))
        return Fail(kErrAccessDenied);
    // Example: offset 10 with length INT64_MAX fails, since the range's end would pass INT64_MAX.
    if (offset > uint64_t(INT64_MAX) || length > uint64_t(INT64_MAX) - offset)
        return Fail(kErrInvalidParameter);
    // StartWriteBackOf returns false only when the duplicate cannot be made, with errno set by
    // fcntl.
    return detail::StartWriteBackOf(rec->fd, offset, length) || Fail(ErrorFromErrno(errno));
}

bool GetFileSize(FileHandle file, uint64_t* size)
{
    auto rec = Lookup(file);
    if (!rec)
        return false;
    if (!size)
        return Fail(kErrInvalidParameter);
    struct stat st;
    if (::fstat(rec->fd, &st) != 0)
        return Fail(ErrorFromErrno(errno));
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool MapFileReadOnly(FileHandle file, const uint8_t** data, uint64_t* size)
{
    auto rec = Lookup(file);
    if (!rec)
        return false;
    if (!data || !size)
        return Fail(kErrInvalidParameter);
    *data = nullptr;
    *size = 0;
    struct stat st;
    if (::fstat(rec->fd, &st) != 0)
        return Fail(ErrorFromErrno(errno));
    // An empty file gives success with a null pointer and size 0, since mmap refuses a zero
    // length.
    if (st.st_size == 0)
        return true;
    // Read in at once: the views are read through, and a fault per page costs more.
    void* view = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, rec->fd, 0);
    if (view == MAP_FAILED)
        return Fail(ErrorFromErrno(errno));
    *data = static_cast<const uint8_t*>(view);
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

// Takes the pointer and size that MapFileReadOnly returned; the null pointer of an empty file is
// accepted.
bool UnmapFileReadOnly(const uint8_t* data, uint64_t size)
{
    if (!data)
        return true;
    if (::munmap(const_cast<uint8_t*>(data), static_cast<size_t>(size)) != 0)
        return Fail(ErrorFromErrno(errno));
    return true;
}

bool LockFile(FileHandle file, uint64_t offset, uint64_t length)
{
    auto rec = Lookup(file);
    if (!rec)
        return false;
    // offset + length may not pass kFileLockLimit; the test is written so it cannot overflow.
    if (offset > kFileLockLimit || length > kFileLockLimit - offset)
        return Fail(kErrInvalidParameter);
    std::lock_guard lock(rec->lockMutex);
    if (length != 0) {
        // One handle's ranges may not overlap, since locks of one open file description merge
        // instead of conflicting; zero-length records never overlap anything.
        for (const LockRange& r : rec->locks)
            if (r.length != 0 && offset < r.offset + r.length && r.offset < offset + length)
                return Fail(kErrLockViolation);
        int err = OfdLock(rec->fd, F_WRLCK, offset, length);
        if (err)
            return Fail(IsConflict(err) ? kErrLockViolation : err == EBADF ? kErrAccessDenied : ErrorFromErrno(err));
    }
    // A zero-length lock is only recorded, so UnlockFile can match it.
    rec->locks.push_back({offset, length});
    return true;
}

bool UnlockFile(FileHandle file, uint64_t offset, uint64_t length)
{
    auto rec = Lookup(file);
    if (!rec)
        return false;
    std::lock_guard lock(rec->lockMutex);
    // Only an exact offset and length match unlocks; part of a range cannot be released.
    auto it = std::find_if(rec->locks.begin(), rec->locks.end(),
                           [&](const LockRange& r) { return r.offset == offset && r.length == length; });
    if (it == rec->locks.end())
        return Fail(kErrNotLocked);
    if (length != 0) {
        int err = OfdLock(rec->fd, F_UNLCK, offset, length);
        if (err)
            return Fail(ErrorFromErrno(err));
    }
    rec->locks.erase(it);
    return true;
}

bool GetFileTime(FileHandle file, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite)
{
    auto rec = Lookup(file);
    if (!rec)
        return false;
    struct statx stx {};
    // statx on the descriptor itself (empty path with AT_EMPTY_PATH) returns the birth time where
    // the file system keeps one.
    if (::statx(rec->fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
        return Fail(ErrorFromErrno(errno));
    auto conv = [](const struct statx_timestamp& t) {
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(t.tv_sec);
        ts.tv_nsec = static_cast<long>(t.tv_nsec);
        return FileTimeFromTimespec(ts);
    };
    if (creation)
        *creation = (stx.stx_mask & STATX_BTIME) ? conv(stx.stx_btime) : conv(stx.stx_mtime);
    if (lastAccess)
        *lastAccess = conv(stx.stx_atime);
    if (lastWrite)
        *lastWrite = conv(stx.stx_mtime);
    return true;
}

// The creation time is not set on the host and is ignored.
bool SetFileTime(FileHandle file, const FileTime* /*creation*/, const FileTime* lastAccess, const FileTime* lastWrite)
{
    auto rec = Lookup(file);
    if (!rec)
        return false;
    // Either write access or kFileWriteAttributes is enough.
    if (!(rec->access & (kFileWrite | kFileWriteAttributes)))
        return Fail(kErrAccessDenied);
    timespec times[2] = {TimeOrOmit(lastAccess), TimeOrOmit(lastWrite)};
    if (::futimens(rec->fd, times) != 0)
        return Fail(ErrorFromErrno(errno));
    return true;
}

bool CopyFile(std::string_view source, std::string_view target, bool failIfExists, bool flush)
{
    std::optional<std::string> targetHost = MapPath(target);
    if (!targetHost)
        return false;
    // Opened through CreateFile so the share locks apply: an exclusive holder of the source makes
    // the copy fail.
    FileHandle in = CreateFile(source, kFileRead, kShareRead, kOpenExisting, 0);
    if (in == kInvalidFileHandle)
        return false;
    auto inRec = Lookup(in);
    struct stat srcStat;
    if (!inRec || ::fstat(inRec->fd, &srcStat) != 0) {
        uint32_t code = inRec ? ErrorFromErrno(errno) : kErrInvalidHandle;
        CloseFile(in);
        return Fail(code);
    }

    // An existing target must be free and writable, as on Windows, where the copy
    // writes into it. It stays held until the copy has replaced it.
    FileHandle hold = kInvalidFileHandle;
    struct stat dstStat;
    // stat follows links, so a link's target is checked rather than the link itself.
    if (::stat(targetHost->c_str(), &dstStat) == 0) {
        uint32_t code = kErrSuccess;
        if (failIfExists)
            code = kErrFileExists;
        else if (S_ISDIR(dstStat.st_mode) || IsReadOnlyFile(dstStat))
            code = kErrAccessDenied;
        else {
            // This exclusive open fails if anyone else holds the target, and it keeps others out
            // until the rename.
            hold = CreateFile(target, kFileWrite, kShareNone, kOpenExisting, 0);
            if (hold == kInvalidFileHandle)
                code = GetLastError();
        }
        if (code != kErrSuccess) {
            CloseFile(in);
            return Fail(code);
        }
    }

    // failIfExists becomes a no-replace rename, which also catches a target created after the
    // check above.
    bool ok = CopyHost(inRec->fd, srcStat, *targetHost, failIfExists, flush);
    uint32_t code = ok ? kErrSuccess : GetLastError();
    // The local reference is dropped first, so CloseFile releases the last reference and closes
    // the source descriptor.
    inRec.reset();
    CloseFile(in);
    if (hold != kInvalidFileHandle)
        CloseFile(hold);
    // The closes run after the copy, so the last error is set again from the copy's result.
    SetLastError(code);
    return ok;
}

namespace {

// Write-through of a rename: the folder entries of the target, and of the source
// when it lay in another folder, are written to the disk.
bool FlushFoldersOfRename(const std::string& sourceHost, const std::string& targetHost)
{
    // Example: moving /a/x to /b/y flushes /b, then /a; moving /a/x to /a/y flushes /a once.
    const std::string folders[] = {ParentOf(targetHost), ParentOf(sourceHost)};
    for (size_t i = 0; i < 2; ++i) {
        if (i == 1 && folders[1] == folders[0])
            break;
        const int fd = ::open(folders[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return FailErrno(errno, folders[i]);
        const uint32_t r = detail::FsyncChecked(fd, folders[i]);
        // errno is saved before close can change it.
        const int err = errno;
        ::close(fd);
        if (r == detail::kHostCallFailed)
            return FailErrno(err, folders[i]);
        if (r != kErrSuccess)
            return Fail(r);
    }
    return true;
}

}  // namespace

bool MoveFile(std::string_view source, std::string_view target, uint32_t flags)
{
    std::optional<std::string> srcHost = MapPath(source);
    if (!srcHost)
        return false;
    std::optional<std::string> dstHost = MapPath(target);
    if (!dstHost)
        return false;
    struct stat srcStat;
    if (::lstat(srcHost->c_str(), &srcStat) != 0)
        return FailErrno(errno, *srcHost);

    // Both names mapped to the same host path, so only the spelling of the last component can
    // change.
    if (*dstHost == *srcHost) {
        // The same file under another case: give it the name as written.
        std::string name = Cp1252ToUtf8(LastComponent(target));
        std::string renamed = ParentOf(*dstHost) + "/" + name;
        if (renamed == *srcHost)
            return true;
        const uint32_t r = detail::RenameChecked(srcHost->c_str(), renamed.c_str(), false);
        if (r == detail::kHostCallFailed)
            return FailErrno(errno, renamed);
        return r == kErrSuccess || Fail(r);
    }

    const bool replace = (flags & kMoveReplaceExisting) != 0;
    struct stat dstStat;
    // Replacing a folder or a read-only file is refused; lstat checks a link itself, not its
    // target.
    if (replace && ::lstat(dstHost->c_str(), &dstStat) == 0) {
        if (S_ISDIR(dstStat.st_mode) || IsReadOnlyFile(dstStat))
            return Fail(kErrAccessDenied);
    }
    uint32_t r = detail::RenameChecked(srcHost->c_str(), dstHost->c_str(), !replace);
    // An EINVAL from the no-replace rename is taken to mean the file system lacks it: the target
    // is checked, then a plain rename follows.
    if (r == detail::kHostCallFailed && !replace && errno == EINVAL) {
        // A file system without the no-replace rename.
        struct stat st;
        if (::lstat(dstHost->c_str(), &st) == 0)
            return Fail(kErrAlreadyExists);
        r = ::rename(srcHost->c_str(), dstHost->c_str()) == 0 ? kErrSuccess : detail::kHostCallFailed;
    }
    if (r == kErrSuccess)
        return !(flags & kMoveWriteThrough) || FlushFoldersOfRename(*srcHost, *dstHost);
    if (r != detail::kHostCallFailed)
        return Fail(r);
    int err = errno;
    if (err == EEXIST)
        return Fail(kErrAlreadyExists);
    if (err == EXDEV) {
        // Across file systems, only regular files are copied, and only with kMoveCopyAllowed; the
        // source is removed after the copy succeeds.
        if (!(flags & kMoveCopyAllowed) || !S_ISREG(srcStat.st_mode))
            return Fail(kErrNotSameDevice);
        if (!CopyFile(source, target, !replace))
            return false;
        if (::unlink(srcHost->c_str()) != 0)
            return FailErrno(errno, *srcHost);
        return true;
    }
    if (err == ENOTDIR || err == EISDIR || err == ENOTEMPTY)
        return Fail(kErrAccessDenied);
    // ENOENT at this point is reported against the target's path.
    if (err == ENOENT)
        return Fail(MissingError(*dstHost));
    return Fail(ErrorFromErrno(err));
}

bool DeleteFile(std::string_view path)
{
    std::optional<std::string> host = MapPath(path);
    if (!host)
        return false;
    struct stat st;
    if (::lstat(host->c_str(), &st) != 0)
        return FailErrno(errno, *host);
    // lstat makes a link be removed itself, never its target.
    if (S_ISDIR(st.st_mode) || IsReadOnlyFile(st))
        return Fail(kErrAccessDenied);
    if (::unlink(host->c_str()) != 0)
        return FailErrno(errno, *host);
    return true;
}

bool CreateDirectory(std::string_view path, bool nameAsWritten)
{
    std::optional<std::string> host = MapPath(path, nameAsWritten);
    if (!host)
        return false;
    if (::mkdir(host->c_str(), 0775) != 0) {
        if (errno == EEXIST)
            return Fail(kErrAlreadyExists);
        if (errno == ENOENT)
            return Fail(kErrPathNotFound);
        return Fail(ErrorFromErrno(errno));
    }
    return true;
}

bool RemoveDirectory(std::string_view path)
{
    std::optional<std::string> host = MapPath(path);
    if (!host)
        return false;
    if (::rmdir(host->c_str()) != 0) {
        int err = errno;
        if (err == ENOTEMPTY || err == EEXIST)
            return Fail(kErrDirNotEmpty);
        // ENOTDIR means either the path names something that is not a folder (kErrDirectory) or a
        // component on the way is missing or not a folder.
        if (err == ENOTDIR) {
            struct stat st;
            if (::lstat(host->c_str(), &st) == 0)
                return Fail(kErrDirectory);
            return Fail(kErrPathNotFound);
        }
        return FailErrno(err, *host);
    }
    return true;
}

uint32_t GetFileAttributes(std::string_view path)
{
    std::optional<std::string> host = MapPath(path);
    if (!host)
        return kInvalidFileAttributes;
    struct stat st;
    if (::stat(host->c_str(), &st) != 0) {
        FailErrno(errno, *host);
        return kInvalidFileAttributes;
    }
    // Folders report only kAttrDirectory; every other kind reports kAttrReadOnly or kAttrNormal.
    if (S_ISDIR(st.st_mode))
        return kAttrDirectory;
    return IsReadOnlyFile(st) ? kAttrReadOnly : kAttrNormal;
}

bool SetFileAttributes(std::string_view path, uint32_t attributes)
{
    std::optional<std::string> host = MapPath(path);
    if (!host)
        return false;
    struct stat st;
    if (::stat(host->c_str(), &st) != 0)
        return FailErrno(errno, *host);
    // Folders keep their mode, and the call still succeeds.
    if (S_ISDIR(st.st_mode))
        return true;
    mode_t mode = st.st_mode & 07777;
    // Setting read-only clears all three write bits; clearing it restores only the owner's: 0664
    // becomes 0444, then 0644.
    mode = (attributes & kAttrReadOnly) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    if (::chmod(host->c_str(), mode) != 0)
        return FailErrno(errno, *host);
    return true;
}

// Any mapping or stat failure counts as missing, and leaves its code in the last error.
bool FileExists(std::string_view path) { return GetFileAttributes(path) != kInvalidFileAttributes; }

FileKind GetFileKind(std::string_view path)
{
    const std::optional<std::string> host = MapPath(path);
    struct stat st;
    // A failed stat reads as kMissing without setting the last error itself.
    if (!host || ::stat(host->c_str(), &st) != 0)
        return FileKind::kMissing;
    if (S_ISREG(st.st_mode))
        return FileKind::kRegular;
    return S_ISDIR(st.st_mode) ? FileKind::kFolder : FileKind::kOther;
}

bool MakeExecutable(std::string_view path)
{
    std::optional<std::string> host = MapPath(path);
    if (!host)
        return false;
    struct stat st;
    if (::stat(host->c_str(), &st) != 0)
        return FailErrno(errno, *host);
    const mode_t mode = st.st_mode & 07777;
    // Example: 0640 gives 0440 >> 2 = 0110, so the new mode is 0750.
    const mode_t exec = (mode & 0444) >> 2;  // r-- -> --x for owner, group and others
    if (::chmod(host->c_str(), mode | exec) != 0)
        return FailErrno(errno, *host);
    return true;
}

}  // namespace platform
