/*
 * Implements the two ImageStream kinds. The memory stream keeps a byte vector and a position: it
 * reads what is there and grows the vector on writes. The file stream keeps one 64 KiB buffer that
 * holds either cached read data or written bytes not yet in the file (dirty_), never both. A read
 * first flushes pending writes, a write first drops cached read data, and a write that does not
 * continue the pending run flushes it. Replacing writes go to the temporary file; Commit flushes
 * it to the disk and renames it over the target, while Close deletes it.
 */
#include "images/imagestream.h"

#include <algorithm>
#include <cstring>

namespace images {

// ---- Memory ------------------------------------------------------------------------

size_t ImageMemoryStream::Read(void* buffer, size_t n)
{
    // A position past the end, which Seek allows, reads nothing instead of failing.
    if (n == 0 || pos_ >= data_.size())
        return 0;
    const size_t k = std::min(n, data_.size() - pos_);
    std::memcpy(buffer, data_.data() + pos_, k);
    pos_ += k;
    return k;
}

size_t ImageMemoryStream::Write(const void* data, size_t n)
{
    if (n == 0)
        return 0;
    // Writing past the end fills the gap with zero bytes: at position 10 in 4 bytes, a 2-byte
    // write leaves 12 bytes, with bytes 4 to 9 zero.
    if (data_.size() < pos_ + n)
        data_.resize(pos_ + n);
    std::memcpy(data_.data() + pos_, data, n);
    pos_ += n;
    return n;
}

bool ImageMemoryStream::Seek(int64_t offset, int origin)
{
    int64_t base = 0;
    if (origin == kCurrent)
        base = int64_t(pos_);
    else if (origin == kEnd)
        base = int64_t(data_.size());
    else if (origin != kBegin)
        return false;
    const int64_t to = base + offset;
    // Any position at or beyond the end is accepted; only one before the start fails.
    if (to < 0)
        return false;
    pos_ = size_t(to);
    return true;
}

// ---- File ------------------------------------------------------------------------------

ImageFileStream::~ImageFileStream() { Close(); }

std::string ImageFileStream::TemporaryName(std::string_view target) { return std::string(target) + ".~tmp"; }

bool ImageFileStream::OpenRead(std::string_view path)
{
    // Closing first releases any earlier file and deletes an uncommitted temporary one, so a
    // stream object can be reused.
    Close();
    file_ = platform::CreateFile(path, platform::kFileRead, platform::kShareRead, platform::kOpenExisting,
                                 platform::kFlagSequentialScan);
    if (file_ == platform::kInvalidFileHandle)
        return false;
    uint64_t size = 0;
    if (!platform::GetFileSize(file_, &size)) {
        Close();
        return false;
    }
    fileSize_ = int64_t(size);
    buffer_.resize(kBufferSize);
    return true;
}

bool ImageFileStream::OpenReplace(std::string_view path)
{
    Close();
    std::string temp = TemporaryName(path);
    // With no sharing, nothing else can open the temporary file while the image is written; an
    // existing file of that name is truncated.
    file_ = platform::CreateFile(temp, platform::kFileRead | platform::kFileWrite, platform::kShareNone,
                                 platform::kCreateAlways, platform::kAttrNormal);
    if (file_ == platform::kInvalidFileHandle)
        return false;
    // Recorded only after the create succeeds, so a failed open leaves nothing for Close to
    // delete.
    target_ = std::string(path);
    temp_ = std::move(temp);
    buffer_.resize(kBufferSize);
    return true;
}

void ImageFileStream::Close()
{
    if (file_ != platform::kInvalidFileHandle)
        platform::CloseFile(file_);
    file_ = platform::kInvalidFileHandle;
    // A temporary file still named here was never committed, so deleting it leaves the target
    // untouched.
    if (!temp_.empty())
        platform::DeleteFile(temp_);
    target_.clear();
    temp_.clear();
    pos_ = bufferStart_ = fileSize_ = 0;
    bufferLen_ = 0;
    dirty_ = false;
    error_ = false;
}

bool ImageFileStream::Commit()
{
    if (file_ == platform::kInvalidFileHandle)
        return false;
    if (temp_.empty()) {
        Close();
        return true;
    }
    // Each step runs only if the ones before succeeded. An earlier error, a failed buffer flush or
    // a failed flush to the disk all skip the rename.
    bool ok = !error_ && FlushWrites() && platform::FlushFileBuffers(file_);
    // CloseFile is the left operand, so the handle is closed even when an earlier step failed.
    ok = platform::CloseFile(file_) && ok;
    file_ = platform::kInvalidFileHandle;
    // If the rename fails, temp_ stays set and the Close below deletes the temporary file.
    if (ok && platform::MoveFile(temp_, target_, platform::kMoveReplaceExisting | platform::kMoveWriteThrough))
        temp_.clear();  // now the target: nothing left to delete
    else
        ok = false;
    Close();
    return ok;
}

bool ImageFileStream::FlushWrites()
{
    if (!dirty_)
        return !error_;
    // The buffer is emptied before the write, so on failure its bytes are lost and only error_
    // records it; later reads and writes then return 0.
    dirty_ = false;
    const size_t len = bufferLen_;
    bufferLen_ = 0;
    if (!platform::SetFilePointer(file_, bufferStart_, platform::kFileBegin)) {
        error_ = true;
        return false;
    }
    uint32_t written = 0;
    if (!platform::WriteFile(file_, buffer_.data(), uint32_t(len), &written) || written != len) {
        error_ = true;
        return false;
    }
    // A flush can extend the file: 300 bytes buffered at offset 1000 make the size at least 1300.
    fileSize_ = std::max(fileSize_, bufferStart_ + int64_t(len));
    return true;
}

bool ImageFileStream::FillAt(int64_t pos)
{
    // Emptied first, so a failed seek or read leaves no stale data to be taken for the new
    // position.
    bufferLen_ = 0;
    bufferStart_ = pos;
    if (!platform::SetFilePointer(file_, pos, platform::kFileBegin)) {
        error_ = true;
        return false;
    }
    uint32_t got = 0;
    if (!platform::ReadFile(file_, buffer_.data(), uint32_t(buffer_.size()), &got)) {
        error_ = true;
        return false;
    }
    bufferLen_ = got;
    return true;
}

size_t ImageFileStream::Read(void* buffer, size_t n)
{
    if (file_ == platform::kInvalidFileHandle || error_)
        return 0;
    // Pending writes must reach the file first: the buffer is about to hold read data, and the
    // bytes asked for may be among those pending.
    if (dirty_ && !FlushWrites())
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        // Bytes already in the buffer are served from it. The loop then refills or reads directly
        // until n bytes are copied or the data end.
        if (pos_ >= bufferStart_ && pos_ < bufferStart_ + int64_t(bufferLen_)) {
            const size_t at = size_t(pos_ - bufferStart_);
            const size_t k = std::min(n - done, bufferLen_ - at);
            std::memcpy(out + done, buffer_.data() + at, k);
            done += k;
            pos_ += int64_t(k);
            continue;
        }
        if (pos_ >= Size())
            break;
        if (n - done >= buffer_.size()) {
            // A large read goes straight into the caller's buffer.
            bufferLen_ = 0;
            uint32_t got = 0;
            // A request of at least a buffer's size bypasses the buffer. Each call asks for at
            // most 2^30 bytes, so the count fits the 32-bit length.
            const uint32_t want = uint32_t(std::min<size_t>(n - done, 0x40000000));
            if (!platform::SetFilePointer(file_, pos_, platform::kFileBegin) ||
                !platform::ReadFile(file_, out + done, want, &got)) {
                error_ = true;
                break;
            }
            if (got == 0)
                break;
            done += got;
            pos_ += got;
            continue;
        }
        // A full buffer is read at pos_; zero bytes read means the end of the file.
        if (!FillAt(pos_) || bufferLen_ == 0)
            break;
    }
    return done;
}

size_t ImageFileStream::Write(const void* data, size_t n)
{
    // Only a stream opened for replacing writes; one opened for reading returns 0.
    if (file_ == platform::kInvalidFileHandle || error_ || temp_.empty())
        return 0;
    if (n == 0)
        return 0;
    if (!dirty_)
        bufferLen_ = 0;  // read data there may be overwritten now
    const auto* in = static_cast<const uint8_t*>(data);
    // Pending bytes are flushed when this write does not continue them or would not fit. Writes of
    // 100 and 200 bytes at 0 collect as one run of 300, but a write after a seek to 1000 first
    // writes those 300 at offset 0.
    if (dirty_ && (pos_ != bufferStart_ + int64_t(bufferLen_) || bufferLen_ + n > buffer_.size())) {
        if (!FlushWrites())
            return 0;
    }
    // The flush above ran whenever bufferLen_ + n exceeds the buffer, so a write this large always
    // starts with a clean buffer. It goes straight to the file in pieces of at most 2^30 bytes.
    if (n >= buffer_.size()) {
        if (!platform::SetFilePointer(file_, pos_, platform::kFileBegin)) {
            error_ = true;
            return 0;
        }
        size_t done = 0;
        while (done < n) {
            const uint32_t chunk = uint32_t(std::min<size_t>(n - done, 0x40000000));
            uint32_t written = 0;
            if (!platform::WriteFile(file_, in + done, chunk, &written) || written != chunk) {
                error_ = true;
                // Part of the data may already be in the file; the count written so far is
                // returned and error_ stays set.
                return done;
            }
            done += chunk;
            pos_ += chunk;
        }
        fileSize_ = std::max(fileSize_, pos_);
        return n;
    }
    // A new run starts at the position; later small writes that continue it are appended.
    if (!dirty_) {
        bufferStart_ = pos_;
        bufferLen_ = 0;
        dirty_ = true;
    }
    std::memcpy(buffer_.data() + bufferLen_, in, n);
    bufferLen_ += n;
    pos_ += int64_t(n);
    return n;
}

bool ImageFileStream::Seek(int64_t offset, int origin)
{
    if (file_ == platform::kInvalidFileHandle || error_)
        return false;
    int64_t base = 0;
    if (origin == kCurrent)
        base = pos_;
    else if (origin == kEnd)
        base = Size();
    else if (origin != kBegin)
        return false;
    const int64_t to = base + offset;
    // A position beyond the end is allowed; reads there return 0.
    if (to < 0)
        return false;
    pos_ = to;
    return true;
}

int64_t ImageFileStream::Size() const
{
    // Written bytes still in the buffer count toward the size, so Size and Remaining include data
    // not yet in the file.
    const int64_t buffered = dirty_ ? bufferStart_ + int64_t(bufferLen_) : 0;
    return std::max(fileSize_, buffered);
}

bool ImageFileStream::Flush()
{
    if (file_ == platform::kInvalidFileHandle)
        return false;
    // This only moves buffered bytes into the file; getting them onto the disk is left to Commit.
    return FlushWrites();
}

}  // namespace images
