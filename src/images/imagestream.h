// The byte streams that the image readers and writers work on, in place of a
// stdio stream opened in binary mode: the caller opens a stream, hands it to
// `ReadByType`, `WriteByType` or a class's `ReadImage`/`WriteImage`, and closes it;
// the readers and writers neither open nor close it.
//
// Two kinds:
//   - ImageFileStream: a file of the platform layer (Windows path), buffered. A
//     stream opened for reading reads the file; a stream opened for replacing
//     writes a temporary file beside the target ("<name>.~tmp") and puts it in the
//     target's place only at Commit, after every byte has reached the disk, so a
//     failed or interrupted write never leaves a half-written image where the
//     old one was. Without Commit the temporary file is deleted.
//   - ImageMemoryStream: bytes in memory, for reading a buffer or collecting a
//     written image (tests and fuzz drivers use it too).
//
// Errors: a failing read or write of the file sets the stream's error flag (the
// platform layer's last error tells why); a short read at the end of the data is
// no error. Tests make file operations fail through platform/files/filefault.h, or give a
// reader or writer a stream of their own that fails where they want.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file.h"

namespace images {

class ImageStream {
public:
    // Origins of Seek.
    static constexpr int kBegin = 0;
    static constexpr int kCurrent = 1;
    static constexpr int kEnd = 2;

    virtual ~ImageStream() = default;

    // Reads up to n bytes at the position and returns how many were read: fewer at
    // the end of the data or after an error.
    virtual size_t Read(void* buffer, size_t n) = 0;
    // Writes n bytes at the position and returns how many were written: fewer
    // only after an error.
    virtual size_t Write(const void* data, size_t n) = 0;
    // Moves the position; false (position unchanged) for a position before the
    // start or after an error.
    virtual bool Seek(int64_t offset, int origin) = 0;
    // The position, counted from the start.
    virtual int64_t Tell() const = 0;
    // The size of the data (what was written included).
    virtual int64_t Size() const = 0;
    // Writes buffered bytes on; false after an error.
    virtual bool Flush() = 0;
    // True once a read, write, seek or flush failed.
    virtual bool HasError() const = 0;

    // One byte; -1 at the end of the data or after an error.
    int ReadByte()
    {
        uint8_t b = 0;
        return Read(&b, 1) == 1 ? b : -1;
    }
    // Reads exactly n bytes; false when fewer were there.
    bool ReadExact(void* buffer, size_t n) { return Read(buffer, n) == n; }
    // Writes all n bytes; false after an error.
    bool WriteAll(const void* data, size_t n) { return Write(data, n) == n; }
    // The bytes from the position to the end (0 when the position lies beyond).
    int64_t Remaining() const
    {
        const int64_t left = Size() - Tell();
        return left > 0 ? left : 0;
    }
};

// Bytes in memory. Reading works on a copy of the bytes given, or on the bytes a
// write put there; a write at the position overwrites and grows the data.
class ImageMemoryStream : public ImageStream {
public:
    ImageMemoryStream() = default;
    explicit ImageMemoryStream(std::span<const uint8_t> bytes) : data_(bytes.begin(), bytes.end()) {}
    explicit ImageMemoryStream(std::string_view bytes) : data_(bytes.begin(), bytes.end()) {}

    size_t Read(void* buffer, size_t n) override;
    size_t Write(const void* data, size_t n) override;
    bool Seek(int64_t offset, int origin) override;
    int64_t Tell() const override { return int64_t(pos_); }
    int64_t Size() const override { return int64_t(data_.size()); }
    bool Flush() override { return true; }
    bool HasError() const override { return false; }

    const std::vector<uint8_t>& Bytes() const { return data_; }
    std::string Text() const { return std::string(data_.begin(), data_.end()); }

private:
    std::vector<uint8_t> data_;
    size_t pos_ = 0;
};

// A file of the platform layer, read or replaced through a buffer of 64 KiB.
class ImageFileStream : public ImageStream {
public:
    static constexpr size_t kBufferSize = 65536;

    ImageFileStream() = default;
    ~ImageFileStream() override;
    ImageFileStream(const ImageFileStream&) = delete;
    ImageFileStream& operator=(const ImageFileStream&) = delete;

    // Opens an existing file for reading (others may read it meanwhile). False
    // with the platform layer's last error (2 missing, 5 a folder, ...).
    bool OpenRead(std::string_view path);
    // Creates the temporary file beside `path` for writing the image anew. False
    // with the platform layer's last error.
    bool OpenReplace(std::string_view path);
    // Replacing: writes the buffer, flushes the file to the disk, closes it and
    // renames it over the target. False after any error on the way (the target is
    // then as before and the temporary file is gone). Reading: closes the file.
    bool Commit();
    // Closes without committing; a temporary file is deleted.
    void Close();
    bool IsOpen() const { return file_ != platform::kInvalidFileHandle; }

    size_t Read(void* buffer, size_t n) override;
    size_t Write(const void* data, size_t n) override;
    bool Seek(int64_t offset, int origin) override;
    int64_t Tell() const override { return pos_; }
    int64_t Size() const override;
    bool Flush() override;
    bool HasError() const override { return error_; }

    // The name of the temporary file made for a target.
    static std::string TemporaryName(std::string_view target);

private:
    bool FlushWrites();
    bool FillAt(int64_t pos);

    platform::FileHandle file_ = platform::kInvalidFileHandle;
    std::string target_;  // replacing: the file that Commit replaces
    std::string temp_;    // replacing: the temporary file
    std::vector<uint8_t> buffer_;
    int64_t pos_ = 0;          // the stream's position
    int64_t bufferStart_ = 0;  // file offset of buffer_[0]
    size_t bufferLen_ = 0;     // valid bytes in the buffer (read data or written data)
    bool dirty_ = false;       // the buffer holds written bytes not yet in the file
    int64_t fileSize_ = 0;     // the file's size as far as written to it
    bool error_ = false;
};

}  // namespace images
