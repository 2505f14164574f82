// Download of one program file from the database server, block by block
// (command 58). The blocks go to a temporary file beside the local file; only a
// download whose size and both checksums match the server's file identity
// replaces the local file (and gets the server's file times), and only after its
// data are on the disk (serverclient/download/downloadbatch.h). A failed download leaves
// the local file as it was.
//
// Speed: the wire stays as the protocol has it (one request per block, the next
// asked for as soon as a block is in), but the blocks of a file of several blocks
// are expanded by worker threads while the next one is received, and written in
// order with the file's checksums carried over them (serverclient/download/blockpipeline.h;
// a batch's downloads share one pipeline). Boxes are shown only by the calling
// thread.
#pragma once

#include <cstdint>

#include "base/checksum/checksum.h"
#include "platform/wirefield.h"
#include "serverclient/channel/serverpacket.h"
#include "serverclient/download/downloadbatch.h"

namespace serverclient {

// What became of a download.
enum class GetFileResult : uint8_t {
    kFailed = 0,         // the local file is unchanged
    kDone = 1,           // downloaded, checked, in place
    kNothingToSend = 2,  // the server had nothing to send
};

// The file request: 484 bytes before filler. Header: Befehl 58, Code 16 in the
// first request of a file and 0 in each further one.
struct GetFileRequest {
    static constexpr platform::WireField kReserved32{32, 50};
    static constexpr platform::WireField kName{82, 200};  // the file's name on the server, cut at 200, zero-filled
    static constexpr platform::WireField kReserved282{282, 202};
    static constexpr uint32_t kSize = 484;
    static constexpr uint8_t kCodeFirst = 16;

    uint8_t bytes[kSize] = {};

    ServerPaketKopf& Kopf() { return ServerPaketKopf::At(bytes); }
};
static_assert(sizeof(GetFileRequest) == GetFileRequest::kSize);
static_assert(platform::FieldsInLayoutOrder({GetFileRequest::kReserved32, GetFileRequest::kName,
                                             GetFileRequest::kReserved282},
                                            ServerPaketKopf::kSize, GetFileRequest::kSize));

// One answer of a download: header, the identity of the whole file on the
// server, then the block's data (zlib data when Code carries kCompressed, which
// expand to SizeUnkompr - kDataFrom bytes).
struct GetFileAnswer {
    static constexpr platform::WireField kReserved32{32, 7};
    static constexpr platform::WireField kIdent{39, FileIdent::kSize};
    static constexpr platform::WireField kReserved88{88, 50};
    static constexpr uint32_t kDataFrom = 138;

    // Code: the result in its low six bits, kCompressed for compressed data; a
    // whole Code of kNothingToSend means the server has nothing to send.
    static constexpr uint8_t kResultMask = 0x3F;
    static constexpr uint8_t kCompressed = 0x80;
    enum Result : uint8_t {
        kLastBlock = 0,
        kMoreBlocks = 1,
        kFileError = 2,  // Fehlercode carries the Windows error
        kNothingToSend = 19,
        kOtherTransfer = 20,
    };
};
static_assert(platform::FieldsInLayoutOrder({GetFileAnswer::kReserved32, GetFileAnswer::kIdent,
                                             GetFileAnswer::kReserved88},
                                            ServerPaketKopf::kSize, GetFileAnswer::kDataFrom));

// Largest expanded block: 590,134 bytes.
inline constexpr uint32_t kGetFileBlockMax = kMaxPacketSize - GetFileAnswer::kDataFrom;

}  // namespace serverclient

// Downloads `serverName` (cut at 200 characters in the request) into
// `lokalPfad`. Requires server mode; without it fails at once. Every failure
// is shown in an error box.
//
// With a batch, a checked download waits in the batch (kDone) and replaces its
// local file at the batch's Commit; without one it is flushed and renamed at once
// (kDone only when it is in place).
serverclient::GetFileResult Server_GetFile(const char* lokalPfad, const char* serverName,
                                           serverclient::DownloadBatch* batch = nullptr);
