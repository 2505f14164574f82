#include "serverclient/getfile.h"

#include <algorithm>
#include <cstring>
#include <string>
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

CallCodeRec Rec() { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(kCC_GetFileMessage)); }

void ErrorBox(const std::string& text) { ShowErrorBox(text.c_str(), Rec(), 0, 0); }

// The temporary file beside the local file, removed on every way out unless it
// was moved into place.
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
            ErrorBox("Der Befehl 'GetFile' konnte nicht an den Korvandi-Datenbankserver übertragen werden.");
            return false;
        }
        return true;
    }

    // The answer to the request (the wait has shown its own failures).
    bool WaitForBlock()
    {
        const std::optional<uint32_t> n = Server_WarteAufAntwort(0, 2, kCmdGetFile, DB_GiveCode(kCC_GetFileWait));
        if (!n || !ServerClient().channels[0].EmpfangsPuffer)
            return false;
        length_ = *n;
        return true;
    }

    // An answer that ends the download before its data: the server has nothing
    // (more) to send, reports an error, or the answer is too short.
    std::optional<GetFileResult> EndBeforeData(uint32_t pass)
    {
        const ServerPaketKopf& k = ServerPaketKopf::At(ServerClient().channels[0].EmpfangsPuffer);
        code_ = k.Code();
        if (code_ == Answer::kNothingToSend) {
            if (pass == 0)
                return GetFileResult::kNothingToSend;
            // The server stopped after earlier blocks: the file is incomplete.
            ErrorBox("Die Datei '" + name_ + "' wurde vom Korvandi-Datenbankserver nicht vollständig übertragen.");
            return GetFileResult::kFailed;
        }
        const uint8_t result = code_ & Answer::kResultMask;
        if (result > Answer::kMoreBlocks) {
            std::string t =
                "Beim Senden der Datei '" + name_ +
                "' vom Korvandi-Datenbankserver ist ein Fehler aufgetreten, Code: " + std::to_string(result);
            if (result == Answer::kOtherTransfer)
                t += "\n\nEs ist gerade eine andere Dateiübertragung aktiv.";
            else if (result == Answer::kFileError)
                t += "\nDateifehler: " + SystemText(k.Fehlercode());
            ErrorBox(t);
            return result == Answer::kNothingToSend && pass == 0 ? GetFileResult::kNothingToSend
                                                                 : GetFileResult::kFailed;
        }
        if (length_ < Answer::kDataFrom) {
            ErrorBox("Die Antwort des Korvandi-Datenbankservers auf 'GetFile' ist beschädigt (Länge " +
                     std::to_string(length_) + "): " + name_);
            return GetFileResult::kFailed;
        }
        return std::nullopt;
    }

    bool CreateTempFile()
    {
        temp_.h = platform::CreateFile(temp_.path,
                                       platform::kFileRead | platform::kFileWrite | platform::kFileWriteAttributes,
                                       platform::kShareRead, platform::kCreateAlways, platform::kAttrNormal);
        if (temp_.h == platform::kInvalidFileHandle) {
            const uint32_t e = platform::GetLastError();
            ErrorBox("Die Datei konnte nicht angelegt werden: " + target_ + "\n" + SystemText(e));
            return false;
        }
        temp_.created = true;
        return true;
    }

    // The answer is copied out of the receive record, so that the next block can
    // be asked for before this one is expanded and written.
    void KeepBlock()
    {
        const uint8_t* in = ServerClient().channels[0].EmpfangsPuffer;
        answer_.assign(in, in + length_);
        std::memcpy(ident_.bytes, answer_.data() + Answer::kIdent.offset, FileIdent::kSize);
    }

    bool MoreBlocks() const { return (code_ & Answer::kResultMask) == Answer::kMoreBlocks; }

    // Expands the block when compressed, sums it and writes it. A failure is
    // shown and noted; the transfer goes on to its end all the same.
    void WriteBlock()
    {
        const uint8_t* data = answer_.data() + Answer::kDataFrom;
        uint32_t dataLength = length_ - Answer::kDataFrom;
        if (dataLength > 0 && (code_ & Answer::kCompressed))
            Expand(data, dataLength);
        if (dataLength > 0) {
            size_ += dataLength;
            UpdateFileChecksums(data, dataLength, crc1_, crc2_, byteSum_, first_);
            uint32_t written = 0;
            if (!failed_ && (!platform::WriteFile(temp_.h, data, dataLength, &written) || written != dataLength)) {
                const uint32_t e = platform::GetLastError();
                ErrorBox("Die Datei konnte nicht beschrieben werden: " + target_ + "\nDateifehler: " + SystemText(e));
                failed_ = true;
            }
            first_ = false;
        } else if (first_) {
            // An empty file: the sums start here all the same.
            UpdateFileChecksums(data, 0, crc1_, crc2_, byteSum_, true);
            first_ = false;
        }
        if (size_ > ident_.Size() && !failed_) {
            ErrorBox("Die Datei konnte nicht beschrieben werden: " + target_ + "\nungültige Dateilänge.");
            failed_ = true;
        }
    }

    // The last block: the whole file against the server's identity, the server's
    // file times, then the file moves into place.
    GetFileResult Finish()
    {
        if (failed_)
            return GetFileResult::kFailed;
        if (size_ != ident_.Size())
            return Failed("\nungültige Dateilänge.");
        if (crc1_ != ident_.Crc64_1() || crc2_ != ident_.Crc64_2())
            return Failed("\nungültige Prüfsummen.");
        const platform::FileTime c = ident_.CreationTime(), a = ident_.LastAccessTime(), w = ident_.LastWriteTime();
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
        if (!platform::MoveFile(temp_.path, target_, platform::kMoveReplaceExisting))
            return FailedWithError();
        temp_.created = false;
        return GetFileResult::kDone;
    }

    GetFileResult Failed(const char* reason)
    {
        ErrorBox("Die Datei konnte nicht beschrieben werden: " + target_ + reason);
        return GetFileResult::kFailed;
    }

private:
    static constexpr uint8_t kCmdGetFile = 58;

    void Expand(const uint8_t*& data, uint32_t& dataLength)
    {
        if (expanded_.empty())
            expanded_.resize(kGetFileBlockMax);
        uint32_t out = kGetFileBlockMax;
        const int z = ZipUncompress(0, expanded_.data(), out, data, dataLength);
        const uint32_t expected = ServerPaketKopf::At(answer_.data()).SizeUnkompr();
        if (z != kZipOk || out == 0 || out > kGetFileBlockMax) {
            ErrorBox("Die Datei konnte nicht dekomprimiert werden: " + name_);
            failed_ = true;
            return;
        }
        if (expected < Answer::kDataFrom || out != expected - Answer::kDataFrom) {
            ErrorBox("Die Datei konnte nicht dekomprimiert werden (ungültige Länge): " + name_);
            failed_ = true;
        }
        data = expanded_.data();
        dataLength = out;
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
    std::vector<uint8_t> answer_;
    std::vector<uint8_t> expanded_;
    FileIdent ident_;
    bool failed_ = false;
    bool first_ = true;
    uint64_t size_ = 0;
    uint64_t crc1_ = 0, crc2_ = 0;
    uint32_t byteSum_ = 0;
};

}  // namespace

GetFileResult Server_GetFile(const char* lokalPfad, const char* serverName)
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
        d.KeepBlock();
        // Asked for before this block is worked on, so that the server prepares
        // it meanwhile. From here to the next wait nothing returns, so an answer
        // asked for is always read.
        if (d.MoreBlocks() && pass + 1 < kMaxPasses && !d.RequestBlock(false))
            return GetFileResult::kFailed;
        d.WriteBlock();
        if (!d.MoreBlocks())
            return d.Finish();
    }
    return d.Failed("\nungültige Dateilänge.");
}
