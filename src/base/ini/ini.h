// INI access for files that may lie on a shared folder and be held open by another
// workstation for a moment:
// - GetProfile reads one value, retrying while the file is held and then asking
//   the user whether to try again;
// - WriteIniValue sets or deletes one key with the framework's own writer
//   (IniFile): it reads the file, keeps a ".BAK" copy beside it, changes the key
//   and writes the file anew through a temporary file that replaces it, keeping
//   every other line.
//
// Sections and keys are found as the profile reader finds them: names without
// regard to case (code page 1252), a section name between '[' and ']', a key name
// up to '=', both without surrounding blanks.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/callcode/callcode.h"
#include "base/strings/cstr.h"
#include "platform/files/file.h"

// Reads one value (at most 200 characters) into `result`. A held file is retried
// every 200 ms up to 10 times; another failure, or a file still held, asks whether
// to try again. False when the read failed and the user chose not to retry; a
// missing file or key is no failure (empty result).
bool GetProfile(const char* section, const char* key, CStr200& result, const char* file, uint32_t callCode);

namespace base {

// Result codes of WriteIniValue.
inline constexpr uint8_t kIniOpenOrReadFailed = 1;
inline constexpr uint8_t kIniBackupFailed = 2;
inline constexpr uint8_t kIniWriteFailed = 3;

}  // namespace base

// Sets a key (value null: deletes it) and writes the file. On failure the file is
// left as it was, `resultCode` gets 1, 2 or 3 and `osError` the system's error
// (each when not null). A file over the writer's limits (20,000 bytes, 1,000
// entries) is refused with 1 and error 122, a change that would take the file
// over 20,000 bytes with 3 and error 122.
bool WriteIniValue(const char* key, const char* section, const char* value, const char* file, uint32_t callCode,
                   uint8_t* resultCode = nullptr, uint32_t* osError = nullptr);

// The framework's INI writer.
class IniFile {
public:
    static constexpr int kMaxEntries = 1000;
    static constexpr int kMaxBytes = 20000;
    static constexpr int kNameCompareLength = 200;

    enum Kind : uint8_t { kPlain = 1, kSection = 2, kKey = 3 };

    // One line of the file. A plain line is text [name, name + nameLength); a
    // section or key keeps its name there; a key's value is at value (valueLength
    // bytes, value 0 = none).
    struct Entry {
        Kind kind;
        uint16_t name;
        uint16_t nameLength;
        uint16_t value;
        uint16_t valueLength;
    };

    // The call code names the caller in error boxes and questions.
    explicit IniFile(uint32_t callCode = 0);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Opens the file with retries. Modes: 0 or 1 an existing file (1 offers to
    // create a missing one), 2 open or create, 3 create anew. Read and write
    // access, no sharing. With quiet no question is asked.
    static platform::FileHandle OpenRetry(const char* fileName, int mode, bool quiet, uint32_t* osError,
                                          uint32_t callCode);

    // Opens (creating a missing file) and reads the whole file; the file stays open
    // and held until Close. False when it cannot be read, holds a NUL byte or
    // exceeds 20,000 bytes (122).
    bool Read(const char* fileName, bool quiet, uint32_t* osError = nullptr);
    // Writes the bytes read to the ".BAK" file beside it.
    bool Backup(uint32_t* osError = nullptr);
    // Builds the line table; false (122) when the file has more than 1,000
    // entries.
    bool Parse();
    // Sets (value) or deletes (null) a key; a missing section is added. False
    // (87) for a name or value that holds a line break, a key with '=' or a
    // section with ']', which would change other lines; false (122) when the
    // names do not fit.
    bool SetValue(const char* section, const char* key, const char* value);
    // Composes the file anew and replaces it through a temporary file. False when
    // the result would be empty or over 20,000 bytes (122), or on a write error.
    bool Write(uint32_t* osError = nullptr);
    void Close();

    // The text the file would get now.
    bool Compose(CStr20000& out) const;
    int EntryCount() const { return count_; }
    const Entry& EntryAt(int i) const { return entries_[i]; }
    const char* FileName() const { return fileName_.GetText(); }

    // The name of the backup copy ("X.ini" -> "X.BAK") and of the temporary file
    // beside the file ("X.ini" -> "X.ini~tmp") that the new text is written to
    // before it replaces the file. False (206) when the name would not fit into
    // 200 characters.
    static bool BackupName(const char* fileName, CStr200& out);
    static bool TempName(const char* fileName, CStr200& out);

private:
    int FindSection(const char* name, int length) const;
    int SectionEnd(int header) const;
    int FindKey(int header, const char* name, int length) const;
    bool Insert(int pos, const Entry& e);
    void Remove(int pos);
    uint16_t AppendToText(const char* s, int length);
    std::string_view NameOf(const Entry& e) const;
    void ShowError(uint16_t own, const char* command, uint32_t code, const char* fileName) const;

    Entry entries_[kMaxEntries];
    int count_ = 0;
    CStr20000 text_;
    int readLength_ = 0;
    platform::FileHandle file_ = platform::kInvalidFileHandle;
    CStr200 fileName_;
    uint32_t callCode_ = 0;
};

namespace base {

// The function GetProfile reads a value through (the profile reader of the
// platform layer by default); tests put another in its place. Returns the one
// before; null restores the default.
using ProfileReadFn = uint32_t (*)(const char* section, const char* key, const char* def, char* buf, uint32_t size,
                                   const char* file);
ProfileReadFn SetProfileReadFunction(ProfileReadFn fn);

}  // namespace base
