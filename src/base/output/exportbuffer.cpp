/*
 * Collects export text in a growable block of the memory manager and writes it as a whole to a
 * file, the clipboard or both. Every Put call ends in PutByte, which converts nothing itself,
 * grows the block through EnsureCapacity, inserts at insertPos and marks the text as unwritten.
 * Flush passes the whole of Bytes() to FlushFile (a temporary file renamed over the target) and to
 * FlushClipboard; Close first flushes what is still unwritten, then releases the file handle, the
 * block and the targets. The tagged variant, the closing of the table-export file and the
 * process-wide collect buffer with its message sink are all built on these calls.
 */
#include "base/output/exportbuffer.h"

#include <charconv>
#include <cstring>
#include <string>

#include "base/language/language.h"
#include "base/messages/errortext.h"
#include "base/output/callcodes_export.h"
#include "base/output/outputlines.h"
#include "platform/error.h"
#include "platform/text/cp1252.h"
#include "ui/app/clipboard.h"
#include "ui/boxes/message_box.h"

namespace {

// The cause of a file exception (1..14) for a system error code.
int FileExceptionCause(uint32_t code)
{
    // Several system codes can share one cause, and any code not listed falls back to cause 1.
    switch (code) {
        case 2:
            return 2;  // fileNotFound
        case 3:
        case 15:
        case 123:
        case 161:
        case 206:
            return 3;  // badPath
        case 4:
            return 4;  // tooManyOpenFiles
        case 5:
        case 19:
        case 80:
        case 183:
            return 5;  // accessDenied
        case 6:
            return 6;  // invalidFileHandle
        case 16:
            return 7;  // removeCurrentDir
        case 18:
            return 8;  // directoryFull
        case 25:
        case 131:
            return 9;  // badSeek
        case 23:
        case 29:
        case 30:
        case 31:
        case 1117:
            return 10;  // hardIO
        case 32:
            return 11;  // sharingViolation
        case 33:
            return 12;  // lockViolation
        case 39:
        case 112:
            return 13;  // diskFull
        case 38:
            return 14;  // endOfFile
        default:
            return 1;  // generic
    }
}

// Formats the system error code for the error box.
std::string Decimal(uint32_t v)
{
    // 16 bytes are enough, because a uint32_t has at most 10 decimal digits.
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The standard error box of a failed file write.
void ReportFileError(const char* fileName, uint32_t code)
{
    // Fills the cause text from the cause number that the switch above picks.
    CStr1000 cause;
    AppendFileExceptionCause(FileExceptionCause(code), cause);
    const std::string number = Decimal(code);
    // Message 849 receives the file name, the cause text and the raw code as its three inserts.
    ShowErrorNumber(849, base::kErrorKindError,
                    CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(base::kCC_ExportFileError)), fileName,
                    cause.GetText(), number.c_str());
}

// Writes all bytes at the handle's file pointer.
bool WriteAll(platform::FileHandle h, const uint8_t* p, size_t n)
{
    // Loops because one WriteFile call may write fewer bytes than it was asked to.
    while (n > 0) {
        // Caps each call at 0x40000000 bytes, because the platform call takes a 32-bit count and
        // size_t can be wider.
        const uint32_t chunk = n > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(n);
        uint32_t written = 0;
        if (!platform::WriteFile(h, p, chunk, &written))
            return false;
        // A call that succeeds but writes nothing would loop forever. It is reported as code 112,
        // which FileExceptionCause maps to cause 13 (diskFull).
        if (written == 0) {
            platform::SetLastError(112);
            return false;
        }
        p += written;
        n -= written;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Exportpuffer

Exportpuffer::Exportpuffer()
{
    // The block record must be initialised before Reset, which checks whether a block is held.
    block.Init("Exportpuffer");
    Reset();
}

// Close flushes unwritten text, so a buffer that is destroyed still delivers it to its targets.
Exportpuffer::~Exportpuffer() { Close(); }

void Exportpuffer::Reset()
{
    // Frees the block when one is held or flushed, before the record is initialised again.
    if (block.HasBlock() || block.IsFlushed())
        MemFree(&block, CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(base::kCC_ExportFree)));
    // The next EnsureCapacity sets the real size; this is only the initial request.
    capacityRequest = kGrowStep;
    byteCount = 0;
    block.Init("Exportpuffer");
    block.callCode = DB_GiveCode(base::kCC_ExportResetBlock);
    insertPos = 0;
    clipboardOpen = 0;
    // Closes the file handle but not the file name, which is cleared below. A file created for
    // this buffer is not deleted here, unlike in Close.
    CloseFileHandle();
    fileCreated = 0;
    encoding = kAnsi;
    fileName.Clear();
    unwritten_ = 0;
}

// On any false result nothing has changed: capacityRequest is updated only after MemAlloc
// succeeds.
bool Exportpuffer::EnsureCapacity(int32_t n)
{
    // Rejects negative sizes and any n that would overflow when the grow step is added. For
    // example, INT32_MAX - 49,999 is refused.
    if (n < 0 || n > INT32_MAX - kGrowStep)
        return false;
    // Allocates the step in advance, so that PutByte calls the memory manager only about once per
    // 50,000 bytes. For example, n = 1 gives a block of 50,001 bytes.
    const int32_t want = n + kGrowStep;
    if (!MemAlloc(&block, static_cast<uint32_t>(want), 0,
                  CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(base::kCC_ExportGrow)), "Exportpuffer", nullptr))
        return false;
    capacityRequest = want;
    return true;
}

bool Exportpuffer::PutByte(uint8_t b)
{
    // byteCount + 1 would overflow int32_t.
    if (byteCount == INT32_MAX)
        return false;
    // Grows only when there is no block yet or the next byte would go past block.size.
    if (!block.HasBlock() || static_cast<uint32_t>(byteCount) + 1 > block.size) {
        if (!EnsureCapacity(byteCount + 1))
            return false;
    }
    // An insertPos outside 0..byteCount is moved to the end, so the byte is appended.
    if (insertPos < 0 || insertPos > byteCount)
        insertPos = byteCount;
    uint8_t* d = block.data;
    // Moves the tail up by one byte to make room. With byteCount 5 and insertPos 2, bytes 2..4
    // move to 3..5, and the new byte goes to 2 with insertPos becoming 3.
    std::memmove(d + insertPos + 1, d + insertPos, static_cast<size_t>(byteCount - insertPos));
    d[insertPos] = b;
    insertPos++;
    byteCount++;
    // Marks the text as unwritten, which Close checks to decide whether to flush.
    unwritten_ = 1;
    return true;
}

// Always returns true. The result of PutByte is not passed on.
bool Exportpuffer::PutChar(uint8_t c)
{
    // ANSI stores the CP1252 byte unchanged.
    if (encoding == kAnsi) {
        PutByte(c);
        return true;
    }
    // An encoding value above 3 adds nothing.
    if (encoding > kUtf16BE)
        return true;
    // Every CP1252 character maps to one 16-bit code unit, so UTF-8 needs at most three bytes and
    // UTF-16 exactly two.
    const uint16_t u = platform::Cp1252ToUnicode(c);
    switch (encoding) {
        case kUtf8:
            // For example, u = 0xE9 falls in the two-byte branch: 0xC0 | (0xE9 >> 6) = 0xC3, then
            // 0x80 | 0x29 = 0xA9.
            if (u < 0x80) {
                PutByte(static_cast<uint8_t>(u));
            } else if (u < 0x800) {
                PutByte(static_cast<uint8_t>(0xC0 | (u >> 6)));
                PutByte(static_cast<uint8_t>(0x80 | (u & 0x3F)));
            } else {
                // Three bytes for code units from 0x800 up, each following byte carrying 6 bits.
                PutByte(static_cast<uint8_t>(0xE0 | (u >> 12)));
                PutByte(static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F)));
                PutByte(static_cast<uint8_t>(0x80 | (u & 0x3F)));
            }
            break;
        // Low byte first. For example, u = 0x00E9 is stored as E9 00.
        case kUtf16LE:
            PutByte(static_cast<uint8_t>(u & 0xFF));
            PutByte(static_cast<uint8_t>(u >> 8));
            break;
        // High byte first. For example, u = 0x00E9 is stored as 00 E9.
        case kUtf16BE:
            PutByte(static_cast<uint8_t>(u >> 8));
            PutByte(static_cast<uint8_t>(u & 0xFF));
            break;
    }
    return true;
}

// Characters are taken one at a time up to the NUL, so the text is never copied.
bool Exportpuffer::PutText(const char* text)
{
    // Null is not an error and adds nothing.
    if (!text)
        return true;
    for (const char* p = text; *p; ++p)
        PutChar(static_cast<uint8_t>(*p));
    return true;
}

// The line ending goes through PutChar, so in UTF-16 it takes four bytes.
bool Exportpuffer::PutLine(const char* text)
{
    if (!text)
        return true;
    PutText(text);
    PutChar('\r');
    PutChar('\n');
    return true;
}

// The view points into the block and becomes invalid when PutByte grows the block or Close or
// Reset frees it.
std::string_view Exportpuffer::Bytes() const
{
    // Empty when there is no block or no bytes, so the flush paths never read a missing block.
    if (!block.HasBlock() || byteCount <= 0)
        return {};
    return std::string_view(reinterpret_cast<const char*>(block.data), static_cast<size_t>(byteCount));
}

// Opening a target does not write anything yet; FlushFile writes to the file.
bool Exportpuffer::OpenFile(const char* name)
{
    // Sets last error 123, which FileExceptionCause maps to cause 3 (badPath), so callers can
    // report it like a system failure.
    if (!name || !*name) {
        platform::SetLastError(123);
        return false;
    }
    // Replacing a target goes through Close: the earlier file receives its unwritten text, and the
    // buffer is emptied before the new name is set.
    if (!fileName.IsEmpty())
        Close();
    // The target is created when it does not exist and opened when it does. The sharing flags let
    // FlushFile rename the temporary file over it while this handle stays open.
    platform::FileHandle h = platform::CreateFile(name, platform::kFileRead | platform::kFileWrite,
                                                  platform::kShareRead | platform::kShareWrite | platform::kShareDelete,
                                                  platform::kOpenAlways, platform::kAttrNormal);
    if (h == platform::kInvalidFileHandle)
        return false;
    // The code reads last error 183 after a successful open as "the file already existed".
    const bool existed = platform::GetLastError() == 183;
    file = h;
    // Only a file that this call created counts as created, and Close deletes only such a file
    // when it stays empty.
    fileCreated = existed ? 0 : 1;
    fileName.Assign(name);
    return true;
}

// Sets only a flag. The clipboard is written later, by FlushClipboard.
bool Exportpuffer::OpenClipboard()
{
    if (!ui::ClipboardAvailable())
        return false;
    clipboardOpen = 1;
    return true;
}

// Resets the handle to invalid, so calling it again does nothing.
void Exportpuffer::CloseFileHandle()
{
    if (file != platform::kInvalidFileHandle) {
        platform::CloseFile(file);
        file = platform::kInvalidFileHandle;
    }
}

// The whole text goes into a temporary file beside the target, which is then
// renamed over it: a failure midway leaves the target as it was.
bool Exportpuffer::FlushFile()
{
    // Copied, because the temporary name is built from it and fileName is reported on failure.
    const std::string target = fileName.GetText();
    // The temporary file sits beside the target, so MoveFile replaces the target within the same
    // folder.
    const std::string temp = target + ".~tmp";
    platform::FileHandle h = platform::CreateFile(temp, platform::kFileWrite, platform::kShareNone,
                                                  platform::kCreateAlways, platform::kAttrNormal);
    uint32_t code = 0;
    // When the temporary file cannot be created, the target is left untouched and only the error
    // is reported.
    if (h == platform::kInvalidFileHandle) {
        code = platform::GetLastError();
    } else {
        const std::string_view bytes = Bytes();
        // FlushFileBuffers runs only after every byte is written, so the rename happens only after
        // the data has been flushed.
        bool ok =
            WriteAll(h, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) && platform::FlushFileBuffers(h);
        if (!ok)
            code = platform::GetLastError();
        platform::CloseFile(h);
        // The handle is closed before the move, because the temporary file was opened with no
        // sharing.
        if (ok && !platform::MoveFile(temp, target, platform::kMoveReplaceExisting)) {
            ok = false;
            code = platform::GetLastError();
        }
        // Any failure removes the temporary file, so only the target, with its earlier contents,
        // remains.
        if (!ok)
            platform::DeleteFile(temp);
    }
    // A non-zero code means one of the steps above failed. It is reported with the file name and
    // the error box.
    if (code != 0) {
        ReportFileError(fileName.GetText(), code);
        return false;
    }
    // The handle now names the replaced file; it follows the new one.
    CloseFileHandle();
    // Opens the target by name again, with the same access and sharing as OpenFile, but only for
    // an existing file.
    file = platform::CreateFile(target, platform::kFileRead | platform::kFileWrite,
                                platform::kShareRead | platform::kShareWrite | platform::kShareDelete,
                                platform::kOpenExisting, platform::kAttrNormal);
    return true;
}

// The clipboard encoding follows the buffer's encoding, and any other value is sent as CP1252.
bool Exportpuffer::FlushClipboard()
{
    ui::ClipboardEncoding e = ui::ClipboardEncoding::Cp1252;
    if (encoding == kUtf8)
        e = ui::ClipboardEncoding::Utf8;
    else if (encoding == kUtf16LE)
        e = ui::ClipboardEncoding::Utf16LE;
    else if (encoding == kUtf16BE)
        e = ui::ClipboardEncoding::Utf16BE;
    // On success, information text 1044 is shown. On failure, error text 850 is shown and false is
    // returned.
    if (ui::SetClipboardBytes(Bytes(), e)) {
        ShowInfoBox(GetLanguageText(1044),
                    CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(base::kCC_ExportClipboardDone)), ui::MB_OK, 0);
        return true;
    }
    ShowErrorBox(GetLanguageText(850), CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(base::kCC_ExportClipboardError)),
                 ui::MB_OK, 0);
    return false;
}

// Both targets are tried even when the first fails, and the text stays in the buffer either way.
bool Exportpuffer::Flush()
{
    bool ok = true;
    // The file is written even when the buffer is empty, which leaves an empty target.
    if (!fileName.IsEmpty()) {
        if (!FlushFile())
            ok = false;
    }
    // The clipboard is written only when there are bytes.
    if (clipboardOpen && block.HasBlock() && byteCount > 0) {
        if (!FlushClipboard())
            ok = false;
    }
    // Only a flush in which every target succeeds clears the unwritten mark, so Close tries again
    // after a failure.
    if (ok)
        unwritten_ = 0;
    return ok;
}

// The order matters: flush while the block and the targets exist, then close the handle, then free
// the block.
void Exportpuffer::Close()
{
    // Text no Flush has written yet goes out first, whatever the targets.
    const bool hasTarget = !fileName.IsEmpty() || clipboardOpen;
    // Without a target, unwritten text is dropped along with the block.
    if (hasTarget && unwritten_ && byteCount > 0)
        Flush();
    if (!fileName.IsEmpty()) {
        CloseFileHandle();
        // A file this buffer created that received no bytes is removed, so an abandoned export
        // leaves no empty file.
        if (byteCount == 0 && fileCreated)
            platform::DeleteFile(fileName.GetText());
        fileName.Clear();
    }
    // The encoding is not reset, unlike in Reset.
    clipboardOpen = 0;
    // Frees the block, so the next PutByte allocates a new one through EnsureCapacity.
    if (block.HasBlock() || block.IsFlushed())
        MemFree(&block, CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(base::kCC_ExportFree)));
    byteCount = 0;
    insertPos = 0;
    fileCreated = 0;
    unwritten_ = 0;
}

// ---------------------------------------------------------------------------
// Tagged variant

base::ExportpufferTagged::~ExportpufferTagged()
{
    // This runs before the base destructor, so every closing tag is already in the buffer when
    // ~Exportpuffer calls Close and flushes.
    while (tagCount_ > 0)
        CloseTag();
}

// Each tag name is stored, so CloseTag can write the matching closing line.
bool base::ExportpufferTagged::OpenTag(const char* name)
{
    // Refuses when kMaxTags (6) tags are open, so tags_ is never indexed past its end.
    if (!name || !*name || tagCount_ >= kMaxTags)
        return false;
    tags_[tagCount_].Assign(name);
    CStr200 line("<");
    line.Append(tags_[tagCount_].GetText());
    line.Append(">");
    PutLine(line.GetText());
    tagCount_++;
    return true;
}

// The tags form a stack: the last tag opened is the first one closed.
void base::ExportpufferTagged::CloseTag()
{
    if (tagCount_ <= 0)
        return;
    // Decrements first, because tagCount_ is one past the innermost open tag.
    tagCount_--;
    CStr200 line("</");
    line.Append(tags_[tagCount_].GetText());
    line.Append(">");
    PutLine(line.GetText());
    tags_[tagCount_].Clear();
}

// ---------------------------------------------------------------------------
// Table-export file

base::ExportFile::ExportFile() { recordBuffer.Init("Exportsatz"); }

// The table-export file is closed whenever its object ends.
base::ExportFile::~ExportFile() { CloseExportFile(*this); }

// Can be called again safely: each part checks and resets its own state, so a second call does
// nothing.
void CloseExportFile(base::ExportFile& f)
{
    // The EOF byte and the header are written only while the file is open. Only the record buffer
    // is freed in this branch.
    if (f.open) {
        if (f.file != platform::kInvalidFileHandle) {
            // The byte 0x1A goes at the current file pointer, the end of the records.
            const uint8_t eof = 0x1A;
            uint32_t written = 0;
            platform::WriteFile(f.file, &eof, 1, &written);
            // Returns to offset 0, so the 32-byte header is written last and overwrites the start
            // of the file.
            platform::SetFilePointer(f.file, 0, platform::kFileBegin);
            platform::WriteFile(f.file, f.header, sizeof f.header, &written);
        }
        // Frees the record buffer only when a block is held or flushed.
        if (f.recordBuffer.HasBlock() || f.recordBuffer.IsFlushed())
            MemFree(&f.recordBuffer, CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(base::kCC_ExportRecordBuffer)));
        f.open = 0;
    }
    // Flushes explicitly before destroying the buffer. Its destructor's Close would also flush
    // unwritten text, but without a result.
    if (f.buffer) {
        f.buffer->Flush();
        f.buffer.reset();
    }
    // Closes the file even when open was 0, so a handle that was only opened is still released.
    if (f.file != platform::kInvalidFileHandle) {
        platform::CloseFile(f.file);
        f.file = platform::kInvalidFileHandle;
    }
}

// ---------------------------------------------------------------------------
// The collect buffer and the message function's collect sink

Exportpuffer& base::CollectBuffer()
{
    // The memory manager is made first, so that it outlives the buffer at exit.
    static CMemManager& manager = base::TheMemManager();
    (void)manager;
    // Function-local statics are destroyed in reverse order of construction, so the buffer ends
    // (and flushes) before the memory manager that owns its block.
    static Exportpuffer buffer;
    return buffer;
}

// Every message line becomes one CR LF line in the collect buffer.
void base::ExportCollectSink::PutLine(std::string_view line)
{
    // The string_view is copied because it need not end in a NUL. An embedded NUL still ends the
    // line at PutText.
    const std::string text(line);
    base::CollectBuffer().PutLine(text.c_str());
}

// Output lines go to the debug window, which is created on the first line.
void base::ExportCollectSink::AddOutputLine(std::string_view line) { OutputWindowAddLine(line); }

// Forwards the collect buffer's result.
bool base::ExportCollectSink::Flush() { return base::CollectBuffer().Flush(); }

void base::ExportCollectSink::Close() { base::CollectBuffer().Close(); }

// The sink must be installed before the message function collects anything.
void base::InstallExportCollectSink()
{
    // Static, so the installed pointer stays valid for the rest of the program.
    static base::ExportCollectSink sink;
    base::SetMessageCollectSink(&sink);
}
