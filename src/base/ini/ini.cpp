/*
 * Reads single INI values through a replaceable profile reader, and rewrites one key of an INI
 * file with IniFile while keeping the file's other lines. Both paths retry a file that another
 * workstation holds, waiting 200 ms up to 10 times, then ask the user whether to try again.
 * IniFile is used in a fixed order: Read opens the file without sharing and loads its bytes into
 * text_, Backup copies those bytes, Parse builds entries_ as offsets into text_, SetValue appends
 * new text and adjusts the table, and Write composes the lines and swaps them in through a
 * temporary file. Entries only hold offsets, so text_ must only ever grow by appending after
 * Parse. WriteIniValue runs these steps and turns the first one that fails into its result code.
 */
#include "base/ini/ini.h"

#include <cstring>
#include <string>

#include "base/folders/callcodes_folders.h"
#include "base/language/language.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/files/profile.h"
#include "platform/text/cp1252.h"

namespace {

// Null means GetProfile falls back to platform::GetPrivateProfileString.
base::ProfileReadFn g_profileRead = nullptr;

// Ten waits of 200 ms give about two seconds before the user is asked; kRetryFallback is used when
// language text 1706 is missing.
constexpr int kRetries = 10;
constexpr uint32_t kRetryDelayMs = 200;
constexpr const char* kRetryFallback = "Noch einmal versuchen";

// A file held by another workstation: denied access, or an open that the file's
// share mode refuses.
bool IsHeld(uint32_t err) { return err == platform::kErrAccessDenied || err == platform::kErrSharingViolation; }

// Puts the error both in the thread's last error and in the optional out-parameter, and returns it
// so the caller can keep it.
uint32_t Fail(uint32_t err, uint32_t* osError)
{
    platform::SetLastError(err);
    if (osError)
        *osError = err;
    return err;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Names are compared without regard to case over at most 200 characters.
bool SameName(std::string_view a, std::string_view b)
{
    const size_t n = static_cast<size_t>(IniFile::kNameCompareLength);
    return platform::Cp1252EqualNoCase(a.substr(0, n), b.substr(0, n));
}

// Builds the code shown in error boxes from the caller's call code and this step's own code.
uint64_t Chain(uint32_t callCode, uint16_t own) { return DB_GiveCode2(own, DB_GiveCode(callCode)); }

}  // namespace

// Returns the reader it replaces, so a test can put it back.
base::ProfileReadFn base::SetProfileReadFunction(base::ProfileReadFn fn)
{
    base::ProfileReadFn before = g_profileRead;
    g_profileRead = fn;
    return before;
}

bool GetProfile(const char* section, const char* key, CStr200& result, const char* file, uint32_t callCode)
{
    // Counts only the waits for a held file. It is not reset when the user chooses to retry, so
    // after the tenth wait every further held failure goes straight to the question.
    int retries = 0;
    for (;;) {
        // The buffer is zeroed and one byte larger than CStr200's capacity, so a value that fills
        // it still ends in a NUL.
        char buf[CStr200::kCapacity + 1] = {};
        // Cleared first, so an error left over from an earlier call is not taken as this read's
        // failure.
        platform::SetLastError(0);
        const base::ProfileReadFn read = g_profileRead ? g_profileRead : platform::GetPrivateProfileString;
        // The empty default makes a missing key read as n == 0.
        const uint32_t n = read(section, key, "", buf, sizeof buf, file);
        const uint32_t err = platform::GetLastError();
        // A missing file or key reads as an empty value; only a read that found
        // nothing and left another error failed.
        if (n > 0 || err == platform::kErrSuccess || err == platform::kErrFileNotFound) {
            result.Clear();
            // The length is clamped to the buffer less its NUL: with a 201-byte buffer, at most
            // 200 bytes are copied.
            result.AppendBytes(buf, static_cast<int>(n < sizeof buf ? n : sizeof buf - 1));
            return true;
        }
        if (IsHeld(err) && retries < kRetries) {
            ++retries;
            platform::Sleep(kRetryDelayMs);
            continue;
        }
        CStr1000 question;
        AppendFileAccessError(question, 1702, 1704, true, "GetProfile", err, file,
                              Chain(callCode, base::kCC_GetProfileAsk));
        question.Append("\n\n");
        question.Append(GetLanguageTextOr(1706, kRetryFallback));
        // A "yes" repeats the read; a "no" empties the result and restores the read's error,
        // because the question box may have changed the last error.
        if (!AskYesNo(question.GetText())) {
            result.Clear();
            platform::SetLastError(err);
            return false;
        }
    }
}

IniFile::IniFile(uint32_t callCode) : callCode_(callCode) {}

// Closing here means an IniFile that goes out of scope never keeps the file held.
IniFile::~IniFile() { Close(); }

void IniFile::Close()
{
    if (file_ != platform::kInvalidFileHandle) {
        // The last error is kept across CloseFile, so callers that close after a failure can still
        // report that failure's code.
        const uint32_t err = platform::GetLastError();
        platform::CloseFile(file_);
        file_ = platform::kInvalidFileHandle;
        platform::SetLastError(err);
    }
}

void IniFile::ShowError(uint16_t own, const char* command, uint32_t code, const char* fileName) const
{
    ShowFileAccessError(1704, command, code, fileName, Chain(callCode_, own));
}

// Modes 2 and 3 map to open-always and create-always; every other mode opens an existing file
// only. A null name becomes "", which fails and takes the error path.
platform::FileHandle IniFile::OpenRetry(const char* fileName, int mode, bool quiet, uint32_t* osError,
                                        uint32_t callCode)
{
    int retries = 0;
    for (;;) {
        uint32_t disposition = platform::kOpenExisting;
        if (mode == 2)
            disposition = platform::kOpenAlways;
        else if (mode == 3)
            disposition = platform::kCreateAlways;
        const platform::FileHandle h =
            platform::CreateFile(fileName ? fileName : "", platform::kFileRead | platform::kFileWrite,
                                 platform::kShareNone, disposition, platform::kAttrNormal);
        if (h != platform::kInvalidFileHandle)
            return h;
        // The error is recorded before the quiet return, so quiet callers still get it in osError.
        const uint32_t err = Fail(platform::GetLastError(), osError);
        if (quiet)
            return platform::kInvalidFileHandle;
        if (IsHeld(err) && retries < kRetries) {
            ++retries;
            platform::Sleep(kRetryDelayMs);
            continue;
        }
        CStr1000 question;
        AppendFileAccessError(question, 1703, 1704, true, "Open", err, fileName, Chain(callCode, base::kCC_IniOpenAsk));
        question.Append("\n\n");
        // In mode 1 a missing file is offered for creation, and the mode switches to 2 so that a
        // "yes" creates it on the next pass.
        if (mode == 1 && err == platform::kErrFileNotFound) {
            question.Append("Datei anlegen");
            mode = 2;
        } else {
            question.Append(GetLanguageTextOr(1706, kRetryFallback));
        }
        if (!AskYesNo(question.GetText())) {
            platform::SetLastError(err);
            return platform::kInvalidFileHandle;
        }
    }
}

// Resets all state first, so a failed Read leaves an empty IniFile. It opens in mode 2, so a
// missing file is created empty and reads as zero bytes. On success the handle stays open without
// sharing until Close, which keeps other workstations out during the read-change-write sequence.
bool IniFile::Read(const char* fileName, bool quiet, uint32_t* osError)
{
    Close();
    text_.Clear();
    readLength_ = 0;
    count_ = 0;
    fileName_.Clear();
    if (!fileName || std::strlen(fileName) > static_cast<size_t>(CStr200::kCapacity)) {
        Fail(fileName ? platform::kErrFilenameExcedRange : platform::kErrInvalidParameter, osError);
        return false;
    }
    fileName_.Assign(fileName);
    file_ = OpenRetry(fileName, 2, quiet, osError, callCode_);
    if (file_ == platform::kInvalidFileHandle)
        return false;

    // One byte more than the writer takes tells a file that is too long: it is
    // refused rather than cut.
    char buf[kMaxBytes + 1];
    uint32_t total = 0;
    uint32_t err = 0;
    // Reads until the buffer is full, a read returns nothing, or an error occurs. A 20,000-byte
    // file ends with a zero-byte read; a 20,001-byte file fills the buffer and is refused with
    // 122.
    while (total < sizeof buf) {
        uint32_t got = 0;
        if (!platform::ReadFile(file_, buf + total, static_cast<uint32_t>(sizeof buf) - total, &got)) {
            err = platform::GetLastError();
            break;
        }
        if (got == 0)
            break;
        total += got;
    }
    if (err == 0 && total > static_cast<uint32_t>(kMaxBytes))
        err = platform::kErrInsufficientBuffer;
    // A NUL byte would end the text early and lose the rest of the file.
    if (err == 0 && std::memchr(buf, 0, total))
        err = platform::kErrInvalidData;
    // Every failure closes the file. quiet suppresses only the error box; osError and the last
    // error are still set.
    if (err != 0) {
        Fail(err, osError);
        Close();
        if (!quiet)
            ShowError(base::kCC_IniRead, "Read", err, fileName);
        platform::SetLastError(err);
        return false;
    }
    text_.AppendBytes(buf, static_cast<int>(total));
    // readLength_ marks where the file's own bytes end. Backup writes exactly these bytes, and any
    // text appended later by SetValue lies beyond it.
    readLength_ = static_cast<int>(total);
    return true;
}

// Strips the extension only when the last dot comes after the last backslash: "a.ini" becomes
// "a.BAK", "C:\d.x\f" becomes "C:\d.x\f.BAK". A null name gives ".BAK".
bool IniFile::BackupName(const char* fileName, CStr200& out)
{
    std::string name = fileName ? fileName : "";
    const size_t slash = name.find_last_of('\\');
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        name.resize(dot);
    name += ".BAK";
    out.Clear();
    if (name.size() > static_cast<size_t>(CStr200::kCapacity)) {
        platform::SetLastError(platform::kErrFilenameExcedRange);
        return false;
    }
    out.Assign(name.c_str());
    return true;
}

// Appends "~tmp" to the whole name, extension included.
bool IniFile::TempName(const char* fileName, CStr200& out)
{
    std::string name = fileName ? fileName : "";
    name += "~tmp";
    out.Clear();
    if (name.size() > static_cast<size_t>(CStr200::kCapacity)) {
        platform::SetLastError(platform::kErrFilenameExcedRange);
        return false;
    }
    out.Assign(name.c_str());
    return true;
}

// Uses fileName_, so it needs a successful Read before it. A failure also closes the main file,
// which ends the write sequence.
bool IniFile::Backup(uint32_t* osError)
{
    CStr200 bak;
    if (!BackupName(fileName_.GetText(), bak)) {
        const uint32_t err = Fail(platform::kErrFilenameExcedRange, osError);
        ShowFileAccessError(1705, "Open", err, bak.GetText(), Chain(callCode_, base::kCC_IniBackup));
        Close();
        return false;
    }
    const char* failed = nullptr;
    // Opens with open-always, rewinds, and ends the file after the write, so an older and longer
    // .BAK is overwritten completely rather than left with a tail.
    const platform::FileHandle h =
        platform::CreateFile(bak.GetText(), platform::kFileRead | platform::kFileWrite, platform::kShareNone,
                             platform::kOpenAlways, platform::kAttrNormal);
    uint32_t written = 0;
    if (h == platform::kInvalidFileHandle)
        failed = "Open";
    else if (!platform::SetFilePointer(h, 0, platform::kFileBegin))
        failed = "SetFilePointer";
    else if (!platform::WriteFile(h, text_.GetText(), static_cast<uint32_t>(readLength_), &written) ||
             written != static_cast<uint32_t>(readLength_))
        failed = "Write";
    else if (!platform::SetEndOfFile(h))
        failed = "SetEndOfFile";
    // The error is taken before CloseFile, which could change it.
    const uint32_t err = failed ? platform::GetLastError() : 0;
    if (h != platform::kInvalidFileHandle)
        platform::CloseFile(h);
    if (!failed)
        return true;
    Fail(err, osError);
    ShowFileAccessError(1705, failed, err, bak.GetText(), Chain(callCode_, base::kCC_IniBackup));
    Close();
    platform::SetLastError(err);
    return false;
}

// Builds a view into text_ at the entry's offset each time it is called; it stays valid only while
// text_ is appended to and not rewritten.
std::string_view IniFile::NameOf(const Entry& e) const
{
    return std::string_view(text_.GetText() + e.name, e.nameLength);
}

// Linear search returning the first header whose name matches, without regard to case, over at
// most 200 characters; -1 when there is none.
int IniFile::FindSection(const char* name, int length) const
{
    const std::string_view wanted(name, static_cast<size_t>(length));
    for (int i = 0; i < count_; ++i)
        if (entries_[i].kind == kSection && SameName(NameOf(entries_[i]), wanted))
            return i;
    return -1;
}

// Returns the index of the next section header, or count_. A key inserted there lands after the
// section's last line, including any comment lines at its end.
int IniFile::SectionEnd(int header) const
{
    int i = header + 1;
    while (i < count_ && entries_[i].kind != kSection)
        ++i;
    return i;
}

// Searches only between the header and the next section, so equal key names in different sections
// stay apart.
int IniFile::FindKey(int header, const char* name, int length) const
{
    const std::string_view wanted(name, static_cast<size_t>(length));
    const int end = SectionEnd(header);
    for (int i = header + 1; i < end; ++i)
        if (entries_[i].kind == kKey && SameName(NameOf(entries_[i]), wanted))
            return i;
    return -1;
}

// pos may range from 0 to count_. At 1,000 entries it refuses and leaves the table unchanged.
bool IniFile::Insert(int pos, const Entry& e)
{
    if (count_ >= kMaxEntries)
        return false;
    for (int i = count_; i > pos; --i)
        entries_[i] = entries_[i - 1];
    entries_[pos] = e;
    ++count_;
    return true;
}

void IniFile::Remove(int pos)
{
    for (int i = pos; i + 1 < count_; ++i)
        entries_[i] = entries_[i + 1];
    --count_;
}

// Builds the table in one pass over the read bytes. Offsets are stored as uint16_t, which is
// enough for 20,000 bytes. Duplicate sections are merged: "[A] x=1 [B] [A] y=2", one per line,
// gives [A], x=1, y=2, [B], because the second [A] adds no header and y is inserted at the end of
// the first A block.
bool IniFile::Parse()
{
    count_ = 0;
    const char* t = text_.GetText();
    const int n = readLength_;
    int section = -1;
    int pos = 0;
    auto full = [] {
        platform::SetLastError(platform::kErrInsufficientBuffer);
        return false;
    };
    while (pos < n) {
        // Line start: blanks and control characters are passed over.
        while (pos < n && static_cast<unsigned char>(t[pos]) <= ' ')
            ++pos;
        if (pos >= n)
            break;
        int lineEnd = pos;
        while (lineEnd < n && !IsLineEnd(t[lineEnd]))
            ++lineEnd;

        // For "[ Main ] x=1" the name is "Main", and " x=1" is then parsed as a key of Main. A
        // header with no ']' takes the rest of its line as its name.
        if (t[pos] == '[') {
            // The name runs to ']' (or the line's end), without surrounding blanks;
            // what follows ']' is read as a line of its own.
            int close = pos + 1;
            while (close < lineEnd && t[close] != ']')
                ++close;
            int b = pos + 1;
            int e = close;
            while (b < e && IsBlank(t[b]))
                ++b;
            while (e > b && IsBlank(t[e - 1]))
                --e;
            section = FindSection(t + b, e - b);
            if (section < 0) {
                const Entry header{kSection, static_cast<uint16_t>(b), static_cast<uint16_t>(e - b), 0, 0};
                if (!Insert(count_, header))
                    return full();
                section = count_ - 1;
            }
            pos = close < lineEnd ? close + 1 : lineEnd;
            continue;
        }
        // A line such as "=5" gets no entry and is therefore missing from the written file.
        if (t[pos] == '=') {
            // A line without a key name is dropped.
            pos = lineEnd;
            continue;
        }
        // Keys are recognised only after the first section header. Lines before it, even ones that
        // contain '=', and ';' lines anywhere are kept as plain text.
        if (section >= 0 && t[pos] != ';') {
            // A key: its name runs to '=' (or the line's end) without trailing blanks.
            int eq = pos;
            while (eq < lineEnd && t[eq] != '=')
                ++eq;
            int e = eq;
            while (e > pos && IsBlank(t[e - 1]))
                --e;
            if (FindKey(section, t + pos, e - pos) < 0) {
                Entry key{kKey, static_cast<uint16_t>(pos), static_cast<uint16_t>(e - pos), 0, 0};
                // A value offset is always at least 1, past the '=', which is why 0 can mean "no
                // value". An empty value after trimming stays 0.
                if (eq < lineEnd) {
                    int vb = eq + 1;
                    int ve = lineEnd;
                    while (vb < ve && IsBlank(t[vb]))
                        ++vb;
                    while (ve > vb && IsBlank(t[ve - 1]))
                        --ve;
                    if (ve > vb) {
                        key.value = static_cast<uint16_t>(vb);
                        key.valueLength = static_cast<uint16_t>(ve - vb);
                    }
                }
                if (!Insert(SectionEnd(section), key))
                    return full();
            }
            // A key that is there already keeps its first value; this line goes.
            pos = lineEnd;
            continue;
        }
        // A plain line: comments, and lines before the first section.
        int e = lineEnd;
        while (e > pos && IsBlank(t[e - 1]))
            --e;
        if (!Insert(count_, Entry{kPlain, static_cast<uint16_t>(pos), static_cast<uint16_t>(e - pos), 0, 0}))
            return full();
        pos = lineEnd;
    }
    return true;
}

// The leading '\n' keeps every offset above 0 and separates the texts. The offset fits uint16_t
// because text_ holds at most 20,000 bytes.
uint16_t IniFile::AppendToText(const char* s, int length)
{
    text_.AppendChar('\n');
    const uint16_t offset = static_cast<uint16_t>(text_.Length());
    text_.AppendBytes(s, length);
    return offset;
}

// Needs Parse to have run, since the lookups go through entries_.
bool IniFile::SetValue(const char* section, const char* key, const char* value)
{
    if (!section || !key) {
        platform::SetLastError(platform::kErrInvalidParameter);
        return false;
    }
    const int sectionLength = static_cast<int>(std::strlen(section));
    const int keyLength = static_cast<int>(std::strlen(key));
    const int valueLength = value ? static_cast<int>(std::strlen(value)) : 0;
    // A line break, a '=' in a key or a ']' in a section would make other lines
    // of the names and values.
    const auto breaks = [](const char* s, const char* also) {
        for (; *s; ++s)
            if (IsLineEnd(*s) || (also && std::strchr(also, *s)))
                return true;
        return false;
    };
    if (breaks(section, "]") || breaks(key, "=") || (value && breaks(value, nullptr))) {
        platform::SetLastError(platform::kErrInvalidParameter);
        return false;
    }
    // Three bytes are the two '\n' added by AppendToText and the one after the key, plus the value
    // and its '\n'. Section "S", key "k", value "v" needs 3+1+1+1+1 = 7 bytes, exactly what gets
    // appended.
    const long needed = 3L + sectionLength + keyLength + (value ? 1L + valueLength : 0L);
    if (text_.Length() + needed > CStr20000::kCapacity) {
        platform::SetLastError(platform::kErrInsufficientBuffer);
        return false;
    }

    // The names are appended even when the section and key already exist. Only new entries point
    // at these copies; existing entries keep their original offsets.
    const uint16_t sectionAt = AppendToText(section, sectionLength);
    const uint16_t keyAt = AppendToText(key, keyLength);
    text_.AppendChar('\n');

    int header = FindSection(section, sectionLength);
    if (header < 0) {
        if (!Insert(count_, Entry{kSection, sectionAt, static_cast<uint16_t>(sectionLength), 0, 0})) {
            platform::SetLastError(platform::kErrInsufficientBuffer);
            return false;
        }
        header = count_ - 1;
    }

    const int found = FindKey(header, key, keyLength);
    // The section header is added before this point, so deleting a key from a missing section
    // still leaves that section's empty header in the file.
    if (!value) {
        if (found >= 0)
            Remove(found);
        return true;
    }
    // The new value is appended and the entry is pointed at it, while the old value's bytes stay
    // in text_ unused. An empty value has a non-zero offset and length 0, so it is written as
    // "k=".
    const uint16_t valueAt = static_cast<uint16_t>(text_.Length());
    text_.AppendBytes(value, valueLength);
    text_.AppendChar('\n');
    if (found >= 0) {
        entries_[found].value = valueAt;
        entries_[found].valueLength = static_cast<uint16_t>(valueLength);
        return true;
    }
    const Entry entry{kKey, keyAt, static_cast<uint16_t>(keyLength), valueAt, static_cast<uint16_t>(valueLength)};
    if (!Insert(SectionEnd(header), entry)) {
        platform::SetLastError(platform::kErrInsufficientBuffer);
        return false;
    }
    return true;
}

// Counts every byte even past the capacity, but stops appending once over it. If the total exceeds
// the capacity, out is emptied and 122 is set. Every entry ends in CRLF, whatever line endings the
// file had, so entries [S] and k=v give "[S]\r\nk=v\r\n", 10 bytes.
bool IniFile::Compose(CStr20000& out) const
{
    out.Clear();
    int total = 0;
    const auto add = [&](const char* s, int n) {
        total += n;
        if (total <= CStr20000::kCapacity)
            out.AppendBytes(s, n);
    };
    const char* t = text_.GetText();
    for (int i = 0; i < count_; ++i) {
        const Entry& e = entries_[i];
        switch (e.kind) {
            case kPlain:
                add(t + e.name, e.nameLength);
                break;
            case kSection:
                add("[", 1);
                add(t + e.name, e.nameLength);
                add("]", 1);
                break;
            case kKey:
                add(t + e.name, e.nameLength);
                add("=", 1);
                if (e.value)
                    add(t + e.value, e.valueLength);
                break;
        }
        add("\r\n", 2);
    }
    if (total > CStr20000::kCapacity) {
        out.Clear();
        platform::SetLastError(platform::kErrInsufficientBuffer);
        return false;
    }
    return true;
}

bool IniFile::Write(uint32_t* osError)
{
    CStr20000 out;
    if (!Compose(out)) {
        // The text would be cut: the file stays as it is.
        const uint32_t err = Fail(platform::kErrInsufficientBuffer, osError);
        ShowError(base::kCC_IniWrite, "Write", err, fileName_.GetText());
        Close();
        return false;
    }
    // With no entries at all, the file is left untouched and false is returned without setting any
    // error code.
    if (out.IsEmpty()) {
        Close();
        return false;
    }

    CStr200 temp;
    const char* failed = nullptr;
    platform::FileHandle h = platform::kInvalidFileHandle;
    if (!TempName(fileName_.GetText(), temp)) {
        failed = "Open";
    } else {
        // Create-always overwrites a temporary file left over from an earlier run.
        h = platform::CreateFile(temp.GetText(), platform::kFileWrite, platform::kShareNone, platform::kCreateAlways,
                                 platform::kAttrNormal);
        uint32_t written = 0;
        if (h == platform::kInvalidFileHandle)
            failed = "Open";
        else if (!platform::WriteFile(h, out.GetText(), static_cast<uint32_t>(out.Length()), &written) ||
                 written != static_cast<uint32_t>(out.Length()))
            failed = "Write";
        else if (!platform::FlushFileBuffers(h))
            failed = "Write";
    }
    // The error is captured before CloseFile can change it.
    uint32_t err = failed ? platform::GetLastError() : 0;
    if (h != platform::kInvalidFileHandle)
        platform::CloseFile(h);
    // The new text takes the file's place in one step, so that a failure leaves
    // the old file whole.
    if (!failed && !platform::MoveFile(temp.GetText(), fileName_.GetText(), platform::kMoveReplaceExisting)) {
        failed = "MoveFile";
        err = platform::GetLastError();
    }
    if (!failed)
        return true;
    // h keeps its value after CloseFile, so the temporary file is deleted only when it was
    // actually created.
    if (h != platform::kInvalidFileHandle)
        platform::DeleteFile(temp.GetText());
    Fail(err, osError);
    ShowError(base::kCC_IniWrite, failed, err, fileName_.GetText());
    Close();
    platform::SetLastError(err);
    return false;
}

// Takes key before section, the reverse of SetValue's order. Read runs quietly, so an open failure
// shows no box and only returns code 1. Backup and Write show their own boxes, and this function
// shows the box for SetValue. Read, Backup and Write report their error through err; Parse and
// SetValue leave theirs in the last error.
bool WriteIniValue(const char* key, const char* section, const char* value, const char* file, uint32_t callCode,
                   uint8_t* resultCode, uint32_t* osError)
{
    IniFile ini(callCode);
    uint8_t code = 0;
    uint32_t err = 0;
    if (!ini.Read(file, true, &err)) {
        code = base::kIniOpenOrReadFailed;
    } else if (!ini.Backup(&err)) {
        code = base::kIniBackupFailed;
    } else if (!ini.Parse()) {
        code = base::kIniOpenOrReadFailed;
        err = platform::GetLastError();
    } else if (!ini.SetValue(section, key, value)) {
        code = base::kIniWriteFailed;
        err = platform::GetLastError();
        ShowFileAccessError(1704, "Write", err, file, DB_GiveCode2(base::kCC_IniWrite, DB_GiveCode(callCode)));
    } else if (!ini.Write(&err)) {
        code = base::kIniWriteFailed;
    }
    // Releases the held file on every path; Close keeps the last error as it was.
    ini.Close();
    if (resultCode)
        *resultCode = code;
    if (code != 0 && osError)
        *osError = err;
    if (code != 0)
        platform::SetLastError(err);
    return code == 0;
}
