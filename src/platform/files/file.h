// Files of the platform layer: handles with access rights, share modes and
// creation dispositions, reads and writes at a 64-bit file pointer, byte-range
// locks, file times, and copying, moving and deleting by path. Paths are Windows
// paths (CP1252) mapped by platform/files/path.h.
//
// Every failing call leaves a Windows error code in the thread's last error
// (platform/error.h) and returns false or kInvalidFileHandle.
//
// Sharing. Each handle has its own open file description, and every open holds an
// open-file-description lock on a reserved byte far beyond any real offset: a read
// lock when the handle shares reading or writing, a write lock when it shares
// nothing (share mode 0). So a second open of a file held with share mode 0, and an
// exclusive open of a file that is open elsewhere, fail with 32 in this process and
// in others. Share modes that allow only reading or only writing count as shared.
//
// Byte-range locks are exclusive, as LockFile on Windows, and follow its rules:
// locks of two handles conflict, also within one process (33); a lock that overlaps
// one the same handle holds fails with 33; an unlock must name exactly a locked
// range (158); closing the handle releases its locks, and closing any other
// descriptor of the same file does not. Locks are advisory on this host: they do
// not stop reads and writes of other handles.
#pragma once

#include "platform/datetime.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

using FileHandle = uint32_t;
inline constexpr FileHandle kInvalidFileHandle = 0xFFFFFFFF;

// Access rights (combine with |).
enum FileAccess : uint32_t {
    kFileRead = 0x1,
    kFileWrite = 0x2,
    kFileWriteAttributes = 0x4,  // file times
};

// Share modes (combine with |); 0 = exclusive.
enum FileShare : uint32_t {
    kShareNone = 0,
    kShareRead = 0x1,
    kShareWrite = 0x2,
    kShareDelete = 0x4,
};

// Creation dispositions.
enum FileDisposition : uint32_t {
    kCreateNew = 1,         // fails with 80 when the file exists
    kCreateAlways = 2,      // creates or empties; last error 183 when it existed
    kOpenExisting = 3,      // fails with 2 when missing
    kOpenAlways = 4,        // opens or creates; last error 183 when it existed
    kTruncateExisting = 5,  // opens and empties; needs write access
};

// Attributes and flags (combine with |).
enum FileFlags : uint32_t {
    kAttrReadOnly = 0x1,
    kAttrHidden = 0x2,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
    kAttrNormal = 0x80,
    kAttrTemporary = 0x100,
    kFlagSequentialScan = 0x08000000,
    kFlagRandomAccess = 0x10000000,
    kFlagWriteThrough = 0x80000000,  // every write reaches the disk before it returns
    // For files that hold secrets or diagnostics: a new file is readable and
    // writable by its user only, an existing one loses every permission of group
    // and others, and a symbolic link in the name's last part is never followed
    // (the open fails with 161).
    kFlagOwnerOnly = 0x00200000,
    // For files that other users may plant in a shared folder: a symbolic link
    // in the name's last part is never followed (the open fails with 161), and
    // what is not a regular file (a FIFO, a device) is refused with 5 without
    // waiting for a peer.
    kFlagRegularOnly = 0x00400000,
    // With kCreateNew: the name's last part is taken as written. A name of the
    // folder that differs from it only in case is not looked for (the folder is
    // not read), so the new file is made beside such a name instead of failing
    // with 80; a file of exactly that name still fails with 80.
    kFlagNameAsWritten = 0x00800000,
};

inline constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFF;

// Origins of SetFilePointer.
enum FileSeek : uint32_t { kFileBegin = 0, kFileCurrent = 1, kFileEnd = 2 };

// Flags of MoveFile.
enum MoveFlags : uint32_t {
    kMoveReplaceExisting = 0x1,
    kMoveCopyAllowed = 0x2,
    kMoveWriteThrough = 0x8,
};

// Byte-range locks end below this offset; the bytes from here on serve the share
// modes.
inline constexpr uint64_t kFileLockLimit = 0x7FFFFFFFFFFFFF00ULL;

// Opens or creates a file. A new file gets the user's default permissions (never
// world-writable), without write permission when kAttrReadOnly is given. Opening a
// folder fails with 5, as does write access to a read-only file.
FileHandle CreateFile(std::string_view path, uint32_t access, uint32_t share, uint32_t disposition,
                      uint32_t flagsAndAttributes);

// Closes the handle and releases its locks; 6 for a handle that is not open.
bool CloseFile(FileHandle file);

// The number of handles of CreateFile that are open in this process (not yet
// closed). A process may end without its exit-time destructors only when this
// is 0: no file's owner is left to write or close it.
size_t OpenFileCount();

// Reads up to `count` bytes at the file pointer; fewer only at the end of the file
// (0 at the end is success).
bool ReadFile(FileHandle file, void* buffer, uint32_t count, uint32_t* bytesRead);
// Writes `count` bytes at the file pointer; a file grows as needed.
bool WriteFile(FileHandle file, const void* buffer, uint32_t count, uint32_t* bytesWritten);

// Moves the file pointer; it may lie beyond the end, never before the start (131).
bool SetFilePointer(FileHandle file, int64_t distance, uint32_t origin, uint64_t* newPosition = nullptr);
// Cuts or extends the file at the file pointer (write access).
bool SetEndOfFile(FileHandle file);
// Writes the file's buffers to disk (write access).
bool FlushFileBuffers(FileHandle file);
// Starts writing the given range of the file's buffers to disk and returns
// without waiting (write access; a length of 0 means to the end of the file). It
// makes nothing durable: a later flush still has to wait, only for less. False
// with the last error when the range is invalid or the hint is refused.
bool StartWriteBack(FileHandle file, uint64_t offset, uint64_t length);
bool GetFileSize(FileHandle file, uint64_t* size);

// Exclusive byte-range lock; one try, no wait. The range must end at or below
// kFileLockLimit (else 87). A range of length 0 conflicts with nothing.
bool LockFile(FileHandle file, uint64_t offset, uint64_t length);
bool UnlockFile(FileHandle file, uint64_t offset, uint64_t length);

// The creation time (the host's birth time where it keeps one, else the last-write
// time), last-access and last-write time; any pointer may be null.
bool GetFileTime(FileHandle file, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite);
// Sets the times that are given (a null pointer or 0 leaves a time as it is; needs
// write or attribute access). The creation time cannot be set on this host and is
// kept.
bool SetFileTime(FileHandle file, const FileTime* creation, const FileTime* lastAccess, const FileTime* lastWrite);

// Copies a file. The copy keeps the source's last-write time and read-only
// attribute. It is written beside the target under a temporary name, flushed to
// the disk and renamed over it, so a failed copy leaves the old target as it was.
// With failIfExists an existing target fails with 80; a target that is open fails
// with 32, a read-only one with 5. flush = false leaves out the flush, for a
// scratch copy that nothing needs after a crash.
bool CopyFile(std::string_view source, std::string_view target, bool failIfExists, bool flush = true);

// Renames a file or folder. Without kMoveReplaceExisting an existing target fails
// with 183; with it, a folder or read-only file as target fails with 5. Across
// file systems a file is copied and the source deleted when kMoveCopyAllowed is
// given, else the move fails with 17. With kMoveWriteThrough the rename is on the
// disk when the call returns (the folders of target and source are flushed); a failed
// flush fails the call, the rename having been made.
bool MoveFile(std::string_view source, std::string_view target, uint32_t flags);

// Deletes a file: 2 or 3 when missing, 5 for a folder or a read-only file.
bool DeleteFile(std::string_view path);

// Creates one folder (183 when it exists, 3 when its parent is missing), with the
// user's default permissions, never world-writable. With `nameAsWritten` the new
// folder takes its last name as written and a folder of that name in another
// case is not looked for (nor read for): it stays, and the new one is made beside
// it; the folders on the way are still matched in any case.
bool CreateDirectory(std::string_view path, bool nameAsWritten = false);
// Removes an empty folder: 145 when not empty, 267 when not a folder.
bool RemoveDirectory(std::string_view path);

// kAttrDirectory, kAttrReadOnly (a file without write permission) or kAttrNormal;
// kInvalidFileAttributes with 2 or 3 when missing.
uint32_t GetFileAttributes(std::string_view path);
// Only kAttrReadOnly has an effect: it takes the write permissions away or gives
// the owner's back.
bool SetFileAttributes(std::string_view path, uint32_t attributes);

// True when the path names a file or a folder.
bool FileExists(std::string_view path);

// What a path names, symbolic links followed: nothing, a regular file, a folder,
// or something else (a FIFO, a device, a socket), which must not be opened as a
// file: an open of a FIFO waits for a writer.
enum class FileKind { kMissing, kRegular, kFolder, kOther };
FileKind GetFileKind(std::string_view path);

// Lets the host start the file as a program: everyone who may read it may also
// execute it (a program file on this host needs that; Windows starts any ".exe").
bool MakeExecutable(std::string_view path);

}  // namespace platform
