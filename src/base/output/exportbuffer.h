// The export buffer: text collected in memory in one of four encodings and
// written as a whole to a file, to the clipboard, or to both.
//
// Characters come in as CP1252 bytes and are stored in the buffer's encoding
// (ANSI as they are, UTF-8, UTF-16 little- or big-endian; no byte-order mark).
// The bytes live in a block of the memory manager that grows in steps of 50,000
// bytes. Flush writes everything collected so far to the targets; Close writes
// what is still unwritten, closes the targets and empties the buffer.
//
// A file target is never rewritten in place: Flush writes the text into a
// temporary file beside it and renames that over the target, so a failure leaves
// the earlier contents whole.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/memory/memmanager.h"
#include "base/messages/message.h"
#include "base/strings/cstr.h"
#include "platform/files/file.h"

class Exportpuffer {
public:
    // Encodings.
    static constexpr uint8_t kAnsi = 0;
    static constexpr uint8_t kUtf8 = 1;
    static constexpr uint8_t kUtf16LE = 2;
    static constexpr uint8_t kUtf16BE = 3;
    // The block grows by this much beyond what is needed.
    static constexpr int32_t kGrowStep = 50000;

    Exportpuffer();
    virtual ~Exportpuffer();
    Exportpuffer(const Exportpuffer&) = delete;
    Exportpuffer& operator=(const Exportpuffer&) = delete;

    // Everything back to the start: no targets, ANSI, empty. A block still held
    // is freed first.
    void Reset();
    // Room for n bytes (the block becomes n + 50,000 bytes); false when the
    // memory manager fails, and then the buffer is as it was.
    bool EnsureCapacity(int32_t n);
    // Inserts one byte at the insert position; false when there is no room.
    bool PutByte(uint8_t b);
    // One CP1252 character in the buffer's encoding.
    bool PutChar(uint8_t c);
    // Every character of a NUL-terminated text; null adds nothing.
    bool PutText(const char* text);
    // The text, then CR LF in the buffer's encoding; null adds nothing at all.
    bool PutLine(const char* text);
    // Writes the collected text to the targets; false after a file or clipboard
    // error (shown to the user). The text stays in the buffer.
    bool Flush();
    // Writes what no Flush has written yet, closes the targets (a file created
    // for this buffer that received nothing is deleted) and empties the buffer.
    void Close();

    // Targets. A file is opened, or created when it does not exist (then it
    // counts as created for this buffer). When a file target is already set,
    // the buffer is closed first (Close: its text is written, it is emptied).
    // False with the system's error code in the last error.
    bool OpenFile(const char* name);
    // Sends the text to the clipboard from now on; false when there is no
    // clipboard (no application object).
    bool OpenClipboard();
    void SetEncoding(uint8_t e) { encoding = e; }

    // The collected bytes (valid until the next call that adds or frees).
    std::string_view Bytes() const;
    // Whether bytes were added since the last successful Flush.
    bool HasUnwrittenText() const { return unwritten_ != 0; }

    // The buffer's record.
    int32_t insertPos = 0;
    int32_t byteCount = 0;
    uint8_t clipboardOpen = 0;
    CStr200 fileName;
    platform::FileHandle file = platform::kInvalidFileHandle;
    PtrRec block;
    uint8_t fileCreated = 0;
    int32_t capacityRequest = kGrowStep;
    uint8_t encoding = kAnsi;

private:
    bool FlushFile();
    bool FlushClipboard();
    void CloseFileHandle();
    uint8_t* data_ = nullptr;  // the block's data, kept current by the memory manager
    uint8_t unwritten_ = 0;
};

namespace base {

// The variant with a stack of open tags, each written as a line "<name>" and
// closed by a line "</name>". Its end closes every open tag, innermost first.
class ExportpufferTagged : public Exportpuffer {
public:
    static constexpr int kMaxTags = 6;

    ExportpufferTagged() = default;
    ~ExportpufferTagged() override;

    // Writes "<name>" and puts the name on the stack; false (nothing written)
    // when six tags are open or the name is null or empty.
    bool OpenTag(const char* name);
    // Writes "</name>" for the innermost open tag and removes it; nothing when
    // no tag is open.
    void CloseTag();
    int32_t OpenTagCount() const { return tagCount_; }

private:
    CStr200 tags_[kMaxTags];
    int32_t tagCount_ = 0;
};

// The table-export file: a file with a 32-byte header, records, and an optional
// export buffer that receives the text form. Only its closing is here.
struct ExportFile {
    uint8_t open = 0;
    platform::FileHandle file = platform::kInvalidFileHandle;
    uint8_t header[32] = {};
    PtrRec recordBuffer;
    std::unique_ptr<Exportpuffer> buffer;
    WaitCursorGuard waitCursor;  // started with the object, ended with it

    ExportFile();
    ~ExportFile();
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;
};

}  // namespace base

// Ends an open file with 0x1A, writes the header at the start, frees the record
// buffer; flushes and destroys the attached export buffer; closes the file.
void CloseExportFile(base::ExportFile& f);

namespace base {

// The framework's collect buffer (the message function's collect mode).
Exportpuffer& CollectBuffer();

// The collect sink of the message function: lines go to the collect buffer and
// the debug output window. InstallExportCollectSink puts it in place (start-up).
class ExportCollectSink : public MessageCollectSink {
public:
    void PutLine(std::string_view line) override;
    void AddOutputLine(std::string_view line) override;
    bool Flush() override;
    void Close() override;
};
void InstallExportCollectSink();

}  // namespace base
