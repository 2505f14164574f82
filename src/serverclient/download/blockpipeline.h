// The way of a download's blocks from the receive record into its temporary file.
// The calling thread hands each block in (Take, Publish) and goes back to the
// socket; worker threads expand blocks in any order, and the one that finds the
// next block in the file's order ready writes it (and the ready ones behind it)
// and carries the file's checksums over them. While the calling thread waits for
// a free slot or for the end of a file, it expands waiting blocks itself. Without threads (a file of one
// block, or no thread to be had) Publish does all of it at once.
//
// One pipeline serves the files of a download batch one after the other (Begin
// for each, Drain at its end): its threads and buffers are made once. Not part of
// the library's interface.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/files/file.h"

namespace serverclient {

// What went wrong with a block on its way to the file, reported to the calling
// thread, which shows the box.
struct BlockFault {
    enum Kind : uint8_t { kExpand, kExpandLength, kWrite, kTooLong } kind;
    uint32_t error = 0;  // kWrite: the Windows code
};

class BlockPipeline {
public:
    BlockPipeline() = default;
    ~BlockPipeline() { Stop(); }
    BlockPipeline(const BlockPipeline&) = delete;
    BlockPipeline& operator=(const BlockPipeline&) = delete;

    // The next file: its handle and its size by the server's identity. Only while
    // nothing is in the pipeline (new, or after Drain).
    void Begin(platform::FileHandle file, uint64_t limit);

    // Starts the threads (once); when they cannot be had, the work stays inline.
    void StartThreads();

    // Takes a copy of one block's data: compressed (to expand to `expected`
    // bytes) or plain. Waits while every slot is taken. Publish hands it on.
    void Take(const uint8_t* data, uint32_t length, bool compressed, uint32_t expected);

    // Hands the block taken last to the threads, or without threads expands,
    // writes and sums it at once.
    void Publish();

    // Waits until every block handed in is written and summed.
    void Drain();

    // The faults since the last call, in block order.
    std::vector<BlockFault> TakeFaults();

    // After Drain: the file's size and sums, and whether a write failed.
    uint64_t Size() const { return size_; }
    uint64_t Crc1() const { return crc1_; }
    uint64_t Crc2() const { return crc2_; }
    bool WriteFailed() const { return writeFailed_; }

    // After Drain: the system starts writing what is not yet on its way to the
    // disk, so that the batch's flush at the end has less to wait for.
    void StartWriteBack();

private:
    static constexpr unsigned kMaxWorkers = 7;
    // The writer asks the system to start writing the file out every few
    // megabytes, while the download goes on (a hint; the flush stays the batch's).
    static constexpr uint64_t kWriteBackStep = 4 * 1024 * 1024;
    // Workers expand in compression slots of their own; the calling thread uses 0.
    static constexpr int kCallerZipSlot = 0;
    static constexpr int kFirstWorkerSlot = 1;

    struct Slot {
        std::vector<uint8_t> in;
        std::unique_ptr<uint8_t[]> out;  // kGetFileBlockMax bytes once a block was expanded
        bool compressed = false;
        uint32_t expected = 0;
        bool ready = false;             // expanded (guarded by mutex_)
        const uint8_t* data = nullptr;  // what goes to the file
        uint32_t length = 0;
        std::optional<BlockFault::Kind> fault;
    };

    static void Expand(Slot& s, int zipSlot);
    void Report(BlockFault f);
    void WriteInOrder(const Slot& s);
    void WorkerLoop(int zipSlot);
    void WriteReadyBlocks(std::unique_lock<std::mutex>& lock);
    void ExpandNext(std::unique_lock<std::mutex>& lock, int zipSlot);
    void WaitHelping(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);
    void Stop();

    platform::FileHandle file_ = platform::kInvalidFileHandle;
    uint64_t limit_ = 0;
    bool threaded_ = false, triedThreads_ = false;
    std::vector<std::thread> threads_;
    std::vector<Slot> slots_;

    std::mutex mutex_;
    // Each waited on by one side: workers for blocks to expand, the calling
    // thread for a written (freed) one.
    std::condition_variable work_, freed_;
    uint64_t submitted_ = 0, claimed_ = 0, written_ = 0;  // block counts (mutex_)
    std::atomic<uint64_t> writtenSeen_{0};                // written_, read without the lock
    unsigned workers_ = 0, sleeping_ = 0;                 // (mutex_)
    bool writing_ = false;                                // a worker writes (mutex_)
    bool stop_ = false;
    std::vector<BlockFault> faults_;

    // The writing worker's, per file (read by the calling thread after Drain).
    bool first_ = true;
    bool writeFailed_ = false, faulted_ = false;
    uint64_t size_ = 0;
    uint64_t writtenBackTo_ = 0;  // bytes from the start whose write-back was started
    uint64_t crc1_ = 0, crc2_ = 0;
    uint32_t byteSum_ = 0;
};

}  // namespace serverclient
