#include "serverclient/download/getfile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/callcode/callcode.h"
#include "base/callcode/guards.h"
#include "base/checksum/checksum.h"
#include "base/messages/message.h"
#include "base/services/serverservices.h"
#include "platform/error.h"
#include "platform/files/file.h"
#include "platform/processes/console.h"
#include "platform/text/cp1252.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/channel/messagetext.h"
#include "serverclient/download/blockpipeline.h"
#include "serverclient/login/callcodes_login.h"

using namespace serverclient;

namespace {

using Answer = GetFileAnswer;

// Passes of one download: far more than a file of 4 GB in the smallest useful blocks
// needs, so that only a server that never ends is stopped by it.
constexpr uint32_t kGetFileMaxPasses = 4'000'000;

CallCodeRec GetFileRec() { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(serverclient::kCC_GetFileMessage)); }

void ErrorBox(const std::string& text) { ShowErrorBox(text.c_str(), GetFileRec(), 0, 0); }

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

// One download, step by step.
class Download {
public:
    // The blocks go through the batch's pipeline, or without a batch through one
    // of the download's own.
    Download(const char* localPath, const char* serverName, DownloadBatch* batch)
        : name_(serverName ? serverName : ""), target_(localPath ? localPath : ""), batch_(batch)
    {
        temp_.path = target_ + ".kvdl~";
    }
    // Nothing of the file stays in a pipeline that outlives it.
    ~Download()
    {
        if (pipeline_)
            pipeline_->Drain();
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
        {
            // Found and removed by a process ended by a signal (platform/processes/console.h).
            platform::ScratchFileHold hold;
            temp_.h = platform::CreateFile(temp_.path,
                                           platform::kFileRead | platform::kFileWrite | platform::kFileWriteAttributes,
                                           platform::kShareRead, platform::kCreateAlways, platform::kAttrNormal);
        }
        if (temp_.h == platform::kInvalidFileHandle) {
            const uint32_t e = platform::GetLastError();
            ErrorBox("Die Datei konnte nicht angelegt werden: " + target_ + "\n" + SystemText(e));
            return false;
        }
        temp_.created = true;
        if (batch_) {
            pipeline_ = &batch_->Pipeline();
        } else {
            ownPipeline_ = std::make_unique<BlockPipeline>();
            pipeline_ = ownPipeline_.get();
        }
        pipeline_->Begin(temp_.h, ident_.Size());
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
    DownloadBatch* batch_;
    // Declared after the file, so that its threads end before the file closes.
    std::unique_ptr<BlockPipeline> ownPipeline_;
    BlockPipeline* pipeline_ = nullptr;
};

}  // namespace

GetFileResult Server_GetFile(const char* lokalPfad, const char* serverName, DownloadBatch* batch)
{
    if (!ServerClient().ServerModus)
        return GetFileResult::kFailed;
    CLevelSetObj level;
    Download d(lokalPfad, serverName, batch);
    if (!d.RequestBlock(true))
        return GetFileResult::kFailed;
    for (uint32_t pass = 0; pass < kGetFileMaxPasses; ++pass) {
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
        if (more && pass + 1 < kGetFileMaxPasses && !d.RequestBlock(false))
            return GetFileResult::kFailed;
        d.PassBlockOn();
        if (!more)
            return d.Finish(batch);
    }
    return d.Failed("\nungültige Dateilänge.");
}
