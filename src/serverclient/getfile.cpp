#include "serverclient/getfile.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/callcode/callcode.h"
#include "base/callcode/guards.h"
#include "base/checksum/checksum.h"
#include "base/compress/compress.h"
#include "base/messages/message.h"
#include "base/services/serverservices.h"
#include "platform/cp1252.h"
#include "platform/error.h"
#include "platform/file.h"
#include "serverclient/callcodes_login.h"
#include "serverclient/clientsocket.h"
#include "serverclient/messagetext.h"

using namespace serverclient;

namespace {

using Answer = GetFileAnswer;

// Passes of one download: far more than a file of 4 GB in the smallest useful blocks
// needs, so that only a server that never ends is stopped by it.
constexpr uint32_t kMaxPasses = 4'000'000;

CallCodeRec Rec() { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(serverclient::kCC_GetFileMessage)); }

void ErrorBox(const std::string& text) { ShowErrorBox(text.c_str(), Rec(), 0, 0); }

// The temporary file beside the local file, removed on every way out unless it
// was handed on.
struct TempFile {
    std::string path;
    platform::FileHandle h = platform::kInvalidFileHandle;
    bool created = false;
    void Close()
    {
        if (h != platform::kInvalidFileHandle)
            platform::CloseFile(h);
        h = platform::kInvalidFileHandle;
    }
    ~TempFile()
    {
        Close();
        if (created)
            platform::DeleteFile(path);
    }
};

// What went wrong with a block on its way to the file, reported to the calling
// thread, which shows the box.
struct BlockFault {
    enum Kind : uint8_t { kExpand, kExpandLength, kWrite, kTooLong } kind;
    uint32_t error = 0;  // kWrite: the Windows code
};

// The blocks of one file from the receive record to the temporary file. With
// threads: the calling thread hands each block in (Take, Publish) and goes back to the
// socket; workers expand blocks in any order; one writer thread takes them in
// order, writes them and carries the checksums. Without threads (a file of one
// block, or no thread to be had) Publish does all of it at once.
class BlockPipeline {
public:
    // `limit`: the file's size by the server's identity.
    BlockPipeline(platform::FileHandle file, uint64_t limit) : file_(file), limit_(limit) {}
    ~BlockPipeline() { Stop(); }

    // Starts the threads (once); when they cannot be had, the work stays inline.
    void StartThreads()
    {
        if (triedThreads_)
            return;
        triedThreads_ = true;
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        const unsigned workers = std::clamp(cores - 1, 1u, kMaxWorkers);
        // Room for a second block per worker and two for the writer, so that a
        // write that waits for the disk does not stop the socket at once.
        slots_.resize(2 * workers + 2);
        try {
            for (unsigned i = 0; i < workers; ++i)
                threads_.emplace_back([this, i] { WorkerLoop(int(kFirstWorkerSlot + i)); });
            threads_.emplace_back([this] { WriterLoop(); });
        } catch (const std::system_error&) {
            Stop();
            slots_.resize(1);
            return;
        }
        threaded_ = true;
    }

    // Takes a copy of one block's data: compressed (to expand to `expected`
    // bytes) or plain. Waits while every slot is taken. Publish hands it on.
    void Take(const uint8_t* data, uint32_t length, bool compressed, uint32_t expected)
    {
        if (slots_.empty())
            slots_.resize(1);
        // Only this thread counts blocks in; the lock is taken only to wait.
        if (submitted_ - writtenSeen_.load(std::memory_order_acquire) >= slots_.size()) {
            std::unique_lock lock(mutex_);
            freed_.wait(lock, [&] { return submitted_ - written_ < slots_.size(); });
        }
        Slot& s = slots_[submitted_ % slots_.size()];
        s.in.assign(data, data + length);
        s.compressed = compressed;
        s.expected = expected;
    }

    // Hands the block taken last to the threads, or without threads expands,
    // writes and sums it at once.
    void Publish()
    {
        std::unique_lock lock(mutex_);
        Slot& s = slots_[submitted_ % slots_.size()];
        if (!threaded_) {
            lock.unlock();
            Expand(s, 0);
            WriteInOrder(s);
            lock.lock();
            ++submitted_;
            ++written_;
            writtenSeen_.store(written_, std::memory_order_release);
            return;
        }
        ++submitted_;
        // Woken after the lock is free, a worker does not wait for it at once.
        lock.unlock();
        work_.notify_one();
    }

    // Waits until every block handed in is written and summed.
    void Drain()
    {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return written_ == submitted_; });
    }

    // The faults since the last call, in block order.
    std::vector<BlockFault> TakeFaults()
    {
        std::lock_guard lock(mutex_);
        std::vector<BlockFault> out;
        out.swap(faults_);
        return out;
    }

    // After Drain: the file's size and sums, and whether a write failed.
    uint64_t Size() const { return size_; }
    uint64_t Crc1() const { return crc1_; }
    uint64_t Crc2() const { return crc2_; }
    bool WriteFailed() const { return writeFailed_; }

    // After Drain: the system starts writing what is not yet on its way to the
    // disk, so that the batch's flush at the end has less to wait for.
    void StartWriteBack()
    {
        if (size_ > writtenBackTo_)
            platform::StartWriteBack(file_, writtenBackTo_, size_ - writtenBackTo_);
        writtenBackTo_ = size_;
    }

private:
    static constexpr unsigned kMaxWorkers = 4;
    // The writer asks the system to start writing the file out every few
    // megabytes, while the download goes on (a hint; the flush stays the batch's).
    static constexpr uint64_t kWriteBackStep = 4 * 1024 * 1024;
    // Workers expand in compression slots of their own; the calling thread uses 0.
    static constexpr int kFirstWorkerSlot = 1;
    static_assert(kFirstWorkerSlot + int(kMaxWorkers) <= base::kZipSlotCount);

    struct Slot {
        std::vector<uint8_t> in, out;
        bool compressed = false;
        uint32_t expected = 0;
        bool ready = false;             // expanded (guarded by mutex_)
        const uint8_t* data = nullptr;  // what goes to the file
        uint32_t length = 0;
        std::optional<BlockFault::Kind> fault;
    };

    // The Part's rule: a block that fails to expand is still written (its data as
    // received), one of the wrong length as expanded.
    static void Expand(Slot& s, int zipSlot)
    {
        s.fault.reset();
        s.data = s.in.data();
        s.length = uint32_t(s.in.size());
        if (!s.compressed || s.in.empty())
            return;
        if (s.out.size() < kGetFileBlockMax)
            s.out.resize(kGetFileBlockMax);
        uint32_t out = kGetFileBlockMax;
        const int z = ZipUncompress(zipSlot, s.out.data(), out, s.in.data(), uint32_t(s.in.size()));
        if (z != base::kZipOk || out == 0 || out > kGetFileBlockMax) {
            s.fault = BlockFault::kExpand;
            return;
        }
        if (out != s.expected)
            s.fault = BlockFault::kExpandLength;
        s.data = s.out.data();
        s.length = out;
    }

    void Report(BlockFault f)
    {
        std::lock_guard lock(mutex_);
        faults_.push_back(f);
    }

    // Writes and sums one block; called for the blocks in their order.
    void WriteInOrder(const Slot& s)
    {
        if (s.fault) {
            Report({*s.fault});
            faulted_ = true;
        }
        if (s.length > 0) {
            size_ += s.length;
            UpdateFileChecksums(s.data, s.length, crc1_, crc2_, byteSum_, first_);
            uint32_t done = 0;
            if (!writeFailed_ && (!platform::WriteFile(file_, s.data, s.length, &done) || done != s.length)) {
                Report({BlockFault::kWrite, platform::GetLastError()});
                writeFailed_ = faulted_ = true;
            }
            first_ = false;
            if (!writeFailed_ && size_ - writtenBackTo_ >= kWriteBackStep)
                StartWriteBack();
        } else if (first_) {
            UpdateFileChecksums(s.data, 0, crc1_, crc2_, byteSum_, true);
            first_ = false;
        }
        // Once a block failed, the length no longer tells anything new.
        if (size_ > limit_ && !faulted_) {
            Report({BlockFault::kTooLong});
            faulted_ = true;
        }
    }

    void WorkerLoop(int zipSlot)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return stop_ || claimed_ < submitted_; });
            if (stop_)
                return;
            Slot& s = slots_[claimed_++ % slots_.size()];
            lock.unlock();
            Expand(s, zipSlot);
            lock.lock();
            s.ready = true;
            // The writer is woken only for the block it waits for.
            if (&s == &slots_[written_ % slots_.size()]) {
                lock.unlock();
                expanded_.notify_one();
                lock.lock();
            }
        }
    }

    void WriterLoop()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            expanded_.wait(lock,
                           [&] { return stop_ || (written_ < submitted_ && slots_[written_ % slots_.size()].ready); });
            if (stop_)
                return;
            Slot& s = slots_[written_ % slots_.size()];
            lock.unlock();
            WriteInOrder(s);
            lock.lock();
            s.ready = false;
            ++written_;
            writtenSeen_.store(written_, std::memory_order_release);
            lock.unlock();
            freed_.notify_one();
            lock.lock();
        }
    }

    void Stop()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        work_.notify_all();
        expanded_.notify_all();
        freed_.notify_all();
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
        threaded_ = false;
    }

    platform::FileHandle file_;
    uint64_t limit_;
    bool threaded_ = false, triedThreads_ = false;
    std::vector<std::thread> threads_;
    std::vector<Slot> slots_;

    std::mutex mutex_;
    // Each waited on by one side: workers for blocks to expand, the writer for
    // an expanded block, the calling thread for a written (freed) one.
    std::condition_variable work_, expanded_, freed_;
    uint64_t submitted_ = 0, claimed_ = 0, written_ = 0;  // block counts (mutex_)
    std::atomic<uint64_t> writtenSeen_{0};                // written_, read without the lock
    bool stop_ = false;
    std::vector<BlockFault> faults_;

    // The writer's own (read by the calling thread after Drain).
    bool first_ = true;
    bool writeFailed_ = false, faulted_ = false;
    uint64_t size_ = 0;
    uint64_t writtenBackTo_ = 0;  // bytes from the start whose write-back was started
    uint64_t crc1_ = 0, crc2_ = 0;
    uint32_t byteSum_ = 0;
};

// One download, step by step.
class Download {
public:
    Download(const char* localPath, const char* serverName)
        : name_(serverName ? serverName : ""), target_(localPath ? localPath : "")
    {
        temp_.path = target_ + ".kvdl~";
    }

    // Sends the request for the next block (the first one names the file with
    // Code 16); false after the box when it could not be sent.
    bool RequestBlock(bool first)
    {
        Server_PumpMessages(nullptr);
        GetFileRequest req;
        req.Kopf().SetSizeInhalt(GetFileRequest::kSize);
        req.Kopf().SetBefehl(kCmdGetFile);
        req.Kopf().SetCode(first ? GetFileRequest::kCodeFirst : 0);
        std::memcpy(req.bytes + GetFileRequest::kName.offset, name_.data(),
                    std::min<size_t>(name_.size(), GetFileRequest::kName.length));
        if (Server_SendePaket(0, 2, req.bytes) != SendStatus::kSent) {
            EndPipeline();
            ErrorBox("Der Befehl 'GetFile' konnte nicht an den Korvandi-Datenbankserver übertragen werden.");
            return false;
        }
        return true;
    }

    // The answer to the request (the wait has shown its own failures).
    bool WaitForBlock()
    {
        const std::optional<uint32_t> n =
            Server_WarteAufAntwort(0, 2, kCmdGetFile, DB_GiveCode(serverclient::kCC_GetFileWait));
        ShowFaults();
        if (!n || !ServerClient().channels[0].EmpfangsPuffer) {
            EndPipeline();
            return false;
        }
        length_ = *n;
        return true;
    }

    // An answer that ends the download before its data: the server has nothing
    // (more) to send, reports an error, or the answer is too short.
    std::optional<GetFileResult> EndBeforeData(uint32_t pass)
    {
        const ServerPaketKopf& k = ServerPaketKopf::At(ServerClient().channels[0].EmpfangsPuffer);
        code_ = k.Code();
        const uint32_t fehlercode = k.Fehlercode();
        if (code_ == Answer::kNothingToSend) {
            if (pass == 0)
                return GetFileResult::kNothingToSend;
            // The server stopped after earlier blocks: the file is incomplete.
            EndPipeline();
            ErrorBox("Die Datei '" + name_ + "' wurde vom Korvandi-Datenbankserver nicht vollständig übertragen.");
            return GetFileResult::kFailed;
        }
        const uint8_t result = code_ & Answer::kResultMask;
        if (result > Answer::kMoreBlocks) {
            EndPipeline();
            std::string t =
                "Beim Senden der Datei '" + name_ +
                "' vom Korvandi-Datenbankserver ist ein Fehler aufgetreten, Code: " + std::to_string(result);
            if (result == Answer::kOtherTransfer)
                t += "\n\nEs ist gerade eine andere Dateiübertragung aktiv.";
            else if (result == Answer::kFileError)
                t += "\nDateifehler: " + SystemText(fehlercode);
            ErrorBox(t);
            return result == Answer::kNothingToSend && pass == 0 ? GetFileResult::kNothingToSend
                                                                 : GetFileResult::kFailed;
        }
        if (length_ < Answer::kDataFrom) {
            EndPipeline();
            ErrorBox("Die Antwort des Korvandi-Datenbankservers auf 'GetFile' ist beschädigt (Länge " +
                     std::to_string(length_) + "): " + name_);
            return GetFileResult::kFailed;
        }
        return std::nullopt;
    }

    // The temporary file and the blocks' way into it, with the server's identity
    // from the first answer.
    bool CreateTempFile()
    {
        std::memcpy(ident_.bytes, ServerClient().channels[0].EmpfangsPuffer + Answer::kIdent.offset, FileIdent::kSize);
        temp_.h = platform::CreateFile(temp_.path,
                                       platform::kFileRead | platform::kFileWrite | platform::kFileWriteAttributes,
                                       platform::kShareRead, platform::kCreateAlways, platform::kAttrNormal);
        if (temp_.h == platform::kInvalidFileHandle) {
            const uint32_t e = platform::GetLastError();
            ErrorBox("Die Datei konnte nicht angelegt werden: " + target_ + "\n" + SystemText(e));
            return false;
        }
        temp_.created = true;
        pipeline_ = std::make_unique<BlockPipeline>(temp_.h, ident_.Size());
        return true;
    }

    bool MoreBlocks() const { return (code_ & Answer::kResultMask) == Answer::kMoreBlocks; }

    // Copies the block out of the receive record, so that the next one may be
    // asked for and received at once. A file of several blocks gets its threads
    // with its first block.
    void TakeBlock()
    {
        const uint8_t* in = ServerClient().channels[0].EmpfangsPuffer;
        const uint32_t unkompr = ServerPaketKopf::At(in).SizeUnkompr();
        const uint32_t expected = unkompr >= Answer::kDataFrom ? unkompr - Answer::kDataFrom : UINT32_MAX;
        if (MoreBlocks())
            pipeline_->StartThreads();
        pipeline_->Take(in + Answer::kDataFrom, length_ - Answer::kDataFrom, (code_ & Answer::kCompressed) != 0,
                        expected);
    }

    // Hands the block taken on to be expanded, written and summed.
    void PassBlockOn() { pipeline_->Publish(); }

    // The last block: the whole file against the server's identity, the server's
    // file times, then the file goes to the batch (or into place at once).
    GetFileResult Finish(DownloadBatch* batch)
    {
        EndPipeline();
        if (failed_)
            return GetFileResult::kFailed;
        if (pipeline_->Size() != ident_.Size())
            return Failed("\nungültige Dateilänge.");
        if (pipeline_->Crc1() != ident_.Crc64_1() || pipeline_->Crc2() != ident_.Crc64_2())
            return Failed("\nungültige Prüfsummen.");
        const platform::FileTime c = ident_.CreationTime(), a = ident_.LastAccessTime(), w = ident_.LastWriteTime();
        pipeline_->StartWriteBack();
        if (!platform::SetFileTime(temp_.h, &c, &a, &w)) {
            const uint32_t e = platform::GetLastError();
            ErrorBox("Das Datei-Datum konnte nicht belegt werden: " + target_ + "\n\nGrund: " + SystemText(e));
            return GetFileResult::kFailed;
        }
        temp_.Close();
        // The suite's programs arrive as ".exe" files; on this host they need the
        // execute permission to be started.
        if (target_.size() >= 4 &&
            platform::Cp1252EqualNoCase(std::string_view(target_).substr(target_.size() - 4), ".exe") &&
            !platform::MakeExecutable(temp_.path))
            return FailedWithError();
        temp_.created = false;
        if (batch) {
            batch->Add(temp_.path, target_);
            return GetFileResult::kDone;
        }
        DownloadBatch one;
        one.Add(temp_.path, target_);
        return one.Commit() == 1 ? GetFileResult::kDone : GetFileResult::kFailed;
    }

    GetFileResult Failed(const char* reason)
    {
        EndPipeline();
        ErrorBox("Die Datei konnte nicht beschrieben werden: " + target_ + reason);
        return GetFileResult::kFailed;
    }

private:
    static constexpr uint8_t kCmdGetFile = 58;

    // The faults of the blocks written so far, each in its box; any of them fails
    // the download (the transfer goes on to its end all the same).
    void ShowFaults()
    {
        if (!pipeline_)
            return;
        for (const BlockFault& f : pipeline_->TakeFaults()) {
            failed_ = true;
            switch (f.kind) {
                case BlockFault::kExpand:
                    ErrorBox("Die Datei konnte nicht dekomprimiert werden: " + name_);
                    break;
                case BlockFault::kExpandLength:
                    ErrorBox("Die Datei konnte nicht dekomprimiert werden (ungültige Länge): " + name_);
                    break;
                case BlockFault::kWrite:
                    ErrorBox("Die Datei konnte nicht beschrieben werden: " + target_ +
                             "\nDateifehler: " + SystemText(f.error));
                    break;
                case BlockFault::kTooLong:
                    ErrorBox("Die Datei konnte nicht beschrieben werden: " + target_ + "\nungültige Dateilänge.");
                    break;
            }
        }
    }

    // Every block handed in is written and its faults shown.
    void EndPipeline()
    {
        if (!pipeline_)
            return;
        pipeline_->Drain();
        ShowFaults();
    }

    GetFileResult FailedWithError()
    {
        const uint32_t e = platform::GetLastError();
        ErrorBox("Die Datei konnte nicht beschrieben werden: " + target_ + "\nDateifehler: " + SystemText(e));
        return GetFileResult::kFailed;
    }

    std::string name_;
    std::string target_;
    TempFile temp_;
    uint32_t length_ = 0;  // of the current answer
    uint8_t code_ = 0;     // its Code
    FileIdent ident_;
    bool failed_ = false;
    // Declared after the file, so that its threads end before the file closes.
    std::unique_ptr<BlockPipeline> pipeline_;
};

}  // namespace

GetFileResult Server_GetFile(const char* lokalPfad, const char* serverName, DownloadBatch* batch)
{
    if (!ServerClient().ServerModus)
        return GetFileResult::kFailed;
    CLevelSetObj level;
    Download d(lokalPfad, serverName);
    if (!d.RequestBlock(true))
        return GetFileResult::kFailed;
    for (uint32_t pass = 0; pass < kMaxPasses; ++pass) {
        if (!d.WaitForBlock())
            return GetFileResult::kFailed;
        if (const std::optional<GetFileResult> end = d.EndBeforeData(pass))
            return *end;
        if (pass == 0 && !d.CreateTempFile())
            return GetFileResult::kFailed;
        // The block is copied out of the receive record, then the next one is
        // asked for before this one is worked on, so that the server prepares it
        // meanwhile. From the request to the next wait nothing returns, so an
        // answer asked for is always read.
        d.TakeBlock();
        const bool more = d.MoreBlocks();
        if (more && pass + 1 < kMaxPasses && !d.RequestBlock(false))
            return GetFileResult::kFailed;
        d.PassBlockOn();
        if (!more)
            return d.Finish(batch);
    }
    return d.Failed("\nungültige Dateilänge.");
}
