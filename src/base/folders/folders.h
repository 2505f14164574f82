// The folder table, path expansion and the file and folder helpers.
//
// Paths in table definitions, configuration and code are written relative to
// seven configured folders, each named by one placeholder character:
//   '§' program folder, '#' base of relative paths ('.' ...), '^' work folder,
//   '=' temporary folder, '$' data folder, '%' and '@' two further folders.
// Each folder is a text without its drive, beginning and ending with '\', and a
// drive letter (0 = none).
//
// The folder operations here change the process's current folder while they
// work and always set it back to the data folder before they return.
#pragma once

#include <cstdint>

#include "base/strings/cstr.h"
#include "platform/files/file.h"

namespace ui {
class Dialog;
}

namespace base {

// Placeholder characters (code page 1252).
inline constexpr char kFolderFurther1 = '%';
inline constexpr char kFolderFurther2 = '@';
inline constexpr char kFolderWork = '^';
inline constexpr char kFolderTemp = '=';
inline constexpr char kFolderProgram = '\xA7';  // '§'
inline constexpr char kFolderBase = '#';
inline constexpr char kFolderData = '$';

inline constexpr int kFolderCount = 7;

struct FolderEntry {
    CStr200 path;       // without the drive, "\...\"
    uint8_t drive = 0;  // 'A'..'Z', or 0 = none
};

struct FolderTableRec {
    // In the order of expansion: '%', '@', '^', '=', '§', '#', '$'.
    FolderEntry entries[kFolderCount];
};

}  // namespace base

// The process's folder table (filled at start-up).
extern base::FolderTableRec FolderTable;

namespace base {

// The placeholders in the order of expansion.
inline constexpr char kFolderPlaceholders[kFolderCount] = {kFolderFurther1, kFolderFurther2, kFolderWork, kFolderTemp,
                                                           kFolderProgram,  kFolderBase,     kFolderData};

// True for one of the seven placeholder characters.
bool IsFolderPlaceholder(char c);
// The entry of a placeholder, or null for any other character.
FolderEntry* FindFolderEntry(char placeholder);
// Sets a folder's text and drive letter; false (nothing changed) for a character
// that is no placeholder or a text longer than 200 characters.
bool SetFolderEntry(char placeholder, uint8_t drive, const char* path);
// Appends a folder as drive, ':' (when it has a drive letter) and folder text.
void AppendFolder(CStr200& out, char placeholder);
// Every text and drive letter cleared (tests and start-up).
void ResetFolderTable();

}  // namespace base

// Expands the placeholders of a path in place:
// - "c:..." with c a placeholder takes that folder's drive letter (an ordinary
//   letter stays); the letter is upper-cased, and without a letter the two
//   characters go;
// - the first occurrence of each placeholder becomes '\' folder '\';
// - doubled backslashes collapse, except the two that begin a network path (a
//   path that begins with "\\" or with a placeholder whose folder does).
// A result that would not fit into 200 characters is refused: the path is
// emptied (so that no file of that name can be opened by mistake) and the answer
// is false.
bool ExpandPathPlaceholders(CStr200& path);

// A path that begins with '.' is resolved against the base folder ('#' with its
// drive): leading ".\" are dropped, each leading "..\" removes one level of the
// base, the rest is appended. Other paths stay. A result longer than 200
// characters is refused as by ExpandPathPlaceholders.
bool ResolveRelativePath(CStr200& path);

// True when the path names an existing file or folder.
bool FileExists(const char* path);

// Makes a text usable as a file name: control characters, blanks and
// " * , : < > ? \ | become '_', '/' becomes '-', '`' and '´' an apostrophe, and
// runs of '_' shrink to one.
void MakeValidFileName(CStr200& name);

// Patterns separated by '|'. A pattern matches the name part of the file name
// (up to the first '.') character by character without regard to case, '*'
// standing for exactly one digit, and both end together. Null texts and names
// that begin with '.' match nothing.
bool MatchFileNamePattern(const char* name, const char* patterns);

// Sets the current folder (null or empty: the root of the current drive; a
// trailing '\' is dropped from a longer path). Returns 0 or the system's error;
// ok tells whether the folder was entered.
uint32_t SetCurrentFolder(bool& ok, const char* path);

// Creates every missing folder of a path. With ask, the user is asked once
// (language text 842) before the first folder is made; No ends with false.
// New folders get the user's default permissions. The current folder is set back
// to the data folder.
bool CreateFolderPath(const char* path, bool ask);

// True when the folder exists or could be made; failures are shown in the
// standard error box. The current folder is set back to the data folder.
bool EnsureFolderExists(const char* path);

namespace base {

// The size of the buffer BrowseForFolder stores the chosen folder in: a length
// byte and at most 80 characters.
inline constexpr int kBrowseForFolderResultSize = 81;

}  // namespace base

namespace base {

// The process-wide folder-result pointer that BrowseForFolder() writes through;
// the application sets it before it offers the chooser (null: nothing stored).
// Returns the one set before.
using FolderResult = unsigned char (*)[kBrowseForFolderResultSize];
FolderResult SetFolderResult(FolderResult result);
FolderResult GetFolderResult();

// The owner of the folder chooser: the window of the current mask dialog (the
// main window while none is current); the dialog framework installs the
// function. Null function or null answer: the active window.
using FolderChooserOwnerFn = const ui::Dialog* (*)();
FolderChooserOwnerFn SetFolderChooserOwner(FolderChooserOwnerFn fn);

}  // namespace base

// The folder chooser (title: language text 68, owner: see SetFolderChooserOwner).
// On a choice the folder is stored into `result` (when given) as a length-byte
// text, zero-filled behind it, and the answer is true. A folder of more than 80
// characters counts as no choice, as does a cancelled chooser: false, and
// `result` stays as it was. Without an argument it stores through the
// process-wide folder-result pointer.
bool BrowseForFolder(unsigned char (*result)[base::kBrowseForFolderResultSize]);
bool BrowseForFolder();

struct PtrRec;

// Frees the blocks of the two block records that begin an object owning two
// managed blocks and leaves both records empty; that object's destructor calls it
// last.
void ReleaseTwoBlocks(PtrRec& first, PtrRec& second);

// A file that sums the bytes it moves: every byte read or written is added to a
// 32-bit sum that wraps.
class CMyFile {
public:
    CMyFile() = default;
    virtual ~CMyFile();
    CMyFile(const CMyFile&) = delete;
    CMyFile& operator=(const CMyFile&) = delete;

    // Opens a file through the file layer (platform/files/file.h flags); false with the
    // last error set.
    bool Open(const char* path, uint32_t access, uint32_t share, uint32_t disposition);
    bool IsOpen() const { return file_ != platform::kInvalidFileHandle; }
    void Close();

    // The bytes read (0 at the end of the file, or on an error with the last error
    // set); each of them is added to the sum.
    virtual uint32_t Read(void* buffer, uint32_t count);
    // Writes the bytes; those written are added to the sum. False on an error.
    virtual bool Write(const void* buffer, uint32_t count);

    uint32_t GetByteSum() const { return byteSum_; }
    void ResetByteSum() { byteSum_ = 0; }

private:
    platform::FileHandle file_ = platform::kInvalidFileHandle;
    uint32_t byteSum_ = 0;
};

// A folder-picking dialog: DoModal shows the folder chooser and, on OK, keeps the
// chosen path (code page 1252) in path_.
class CDlgSelDir {
public:
    explicit CDlgSelDir(const char* title = nullptr, const char* startFolder = nullptr);
    virtual ~CDlgSelDir();

    // 1 (OK) when a folder was chosen, 2 (Cancel) otherwise.
    int DoModal();
    const char* GetPath() const { return path_.GetText(); }

private:
    CStr200 title_;
    CStr200 start_;
    CStr1000 path_;
};
