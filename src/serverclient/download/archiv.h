// Document attachments from the server's archive (command 39) and the local
// document cache "SRVDAT\" of the program folder.
//
// Archive data are stored scrambled and compressed. The client sums them as
// received, unscrambles each part's data (every 32-bit word of each whole 8-byte
// group XOR kArchiveMask; a tail of less than 8 bytes stays), then expands them
// when the part's Code carries kCompressed. A part with result 2 or 3 begins
// with 24 bytes of document information and the archive header (its first two
// bytes are its length).
#pragma once

#include <cstdint>
#include <string>

#include "base/format/date.h"
#include "base/strings/cstr.h"
#include "platform/wirefield.h"
#include "serverclient/channel/serverpacket.h"

namespace serverclient {

// The archive scramble mask; the server uses the same value.
inline constexpr uint32_t kArchiveMask = 0x5A3C96E1u;

// The archive request: 474 bytes before filler. Header: Befehl 39, Code 0 in
// the first request and 1 in each further one.
struct ArchiveRequest {
    static constexpr platform::WireField kPruefsummenFlag{32, 1};  // the document's header-info flag
    static constexpr platform::WireField kReserved33{33, 4};
    static constexpr platform::WireField kFixed37{37, 1};  // 2
    static constexpr platform::WireField kReserved38{38, 3};
    static constexpr platform::WireField kCrc1{41, 8};
    static constexpr platform::WireField kCrc2{49, 8};
    static constexpr platform::WireField kLaengeUnkompr{57, 4};
    static constexpr platform::WireField kLaengeKompr{61, 4};
    static constexpr platform::WireField kDokID{65, 4};
    static constexpr platform::WireField kReserved69{69, 3};
    static constexpr platform::WireField kCallerByte{72, 1};
    static constexpr platform::WireField kDatum{73, 4};  // PackedDate
    static constexpr platform::WireField kZeit{77, 3};   // PackedTime, 0xFF in its last byte when empty
    static constexpr platform::WireField kWert16{80, 2};
    static constexpr platform::WireField kName{82, 30};
    static constexpr platform::WireField kArchiveName{112, 362};  // without its folder, zero-terminated
    static constexpr uint32_t kSize = 474;

    uint8_t bytes[kSize] = {};

    ServerPaketKopf& Kopf() { return ServerPaketKopf::At(bytes); }
    void Set(const platform::WireField& f, uint64_t v) { f.Store(bytes, v); }
};
static_assert(sizeof(ArchiveRequest) == ArchiveRequest::kSize);
static_assert(platform::FieldsInLayoutOrder(
    {ArchiveRequest::kPruefsummenFlag, ArchiveRequest::kReserved33, ArchiveRequest::kFixed37,
     ArchiveRequest::kReserved38, ArchiveRequest::kCrc1, ArchiveRequest::kCrc2, ArchiveRequest::kLaengeUnkompr,
     ArchiveRequest::kLaengeKompr, ArchiveRequest::kDokID, ArchiveRequest::kReserved69, ArchiveRequest::kCallerByte,
     ArchiveRequest::kDatum, ArchiveRequest::kZeit, ArchiveRequest::kWert16, ArchiveRequest::kName,
     ArchiveRequest::kArchiveName},
    ServerPaketKopf::kSize, ArchiveRequest::kSize));

// Code of an archive answer: the result in its low seven bits, kCompressed for
// compressed data.
struct ArchiveAnswer {
    static constexpr uint8_t kResultMask = 0x7F;
    static constexpr uint8_t kCompressed = 0x80;
    enum Result : uint8_t {
        kLastChunk = 0,
        kMoreChunks = 1,
        kLastChunkWithHeader = 2,
        kMoreChunksWithHeader = 3,
        kFirstError = 11,
        kFolderMissing = 12,
        kFileMissing = 13,
        kFileUnreadable = 14,
        kOtherTransfer = 20,
        kNotInitialised = 21,
        kHeaderUnreadable = 22,
    };
    // The document information in front of the archive header: three 64-bit values.
    static constexpr uint32_t kDocumentInfoSize = 24;
};

// The archive header (945 bytes, little-endian).
struct ArchiveHeader {
    static constexpr platform::WireField kLaenge{0, 2};  // at least kSize
    static constexpr platform::WireField kArt{2, 2};     // 0: carries no document information
    static constexpr platform::WireField kReserved4{4, 3};
    static constexpr platform::WireField kCrc1{7, 8};  // Crc32x64 of the stored data
    static constexpr platform::WireField kLaengeUnkompr{15, 4};
    static constexpr platform::WireField kLaengeKompr{19, 4};
    static constexpr platform::WireField kDokID{23, 4};
    static constexpr platform::WireField kReserved27{27, 1};
    static constexpr platform::WireField kVersion{28, 2};  // 0: the document's own current version
    static constexpr platform::WireField kReserved30{30, 1};
    static constexpr platform::WireField kMarker1{31, 4};
    static constexpr platform::WireField kReserved35{35, 595};
    static constexpr platform::WireField kDatum{630, 4};  // PackedDate
    static constexpr platform::WireField kZeit{634, 3};   // PackedTime
    static constexpr platform::WireField kWert16{637, 2};
    static constexpr platform::WireField kName{639, 30};
    static constexpr platform::WireField kReserved669{669, 256};
    static constexpr platform::WireField kCrc2{925, 8};  // Crc64 of the stored data
    static constexpr platform::WireField kMarker2{933, 4};
    static constexpr platform::WireField kHeaderCrc{937, 8};  // CRC-64 of the header's first 937 bytes
    static constexpr uint32_t kSize = 945;

    static constexpr uint32_t kMarker1Value = 0xA9876534u;
    static constexpr uint32_t kMarker2Value = 0x4365789Au;

    uint8_t bytes[kSize] = {};

    uint64_t Get(const platform::WireField& f) const { return f.Load(bytes); }
};
static_assert(sizeof(ArchiveHeader) == ArchiveHeader::kSize);
static_assert(platform::FieldsInLayoutOrder(
    {ArchiveHeader::kLaenge,        ArchiveHeader::kArt,         ArchiveHeader::kReserved4, ArchiveHeader::kCrc1,
     ArchiveHeader::kLaengeUnkompr, ArchiveHeader::kLaengeKompr, ArchiveHeader::kDokID,     ArchiveHeader::kReserved27,
     ArchiveHeader::kVersion,       ArchiveHeader::kReserved30,  ArchiveHeader::kMarker1,   ArchiveHeader::kReserved35,
     ArchiveHeader::kDatum,         ArchiveHeader::kZeit,        ArchiveHeader::kWert16,    ArchiveHeader::kName,
     ArchiveHeader::kReserved669,   ArchiveHeader::kCrc2,        ArchiveHeader::kMarker2,   ArchiveHeader::kHeaderCrc},
    0, ArchiveHeader::kSize));

// The largest expanded part: 590,240 bytes less the header's length.
inline constexpr uint32_t kArchiveExpandMax = 590'240;

// The document record's fields that travel with an archive request and come
// back from it (input and output).
struct ArchiveDocument {
    uint8_t pruefsummenFlag = 0;  // 1 when the checksum pair below is known
    uint64_t crc1 = 0;            // Crc32x64 of the stored data
    uint64_t crc2 = 0;            // Crc64 of the stored data
    uint32_t laengeUnkompr = 0;
    uint32_t laengeKompr = 0;
    PackedDate datum{};
    PackedTime zeit{};  // empty: 0xFF in its last byte
    uint16_t wert16 = 0;
    char name[31] = {};
    uint8_t aufruferByte = 0;  // request offset 72
};

// What became of an archive fetch.
enum class ArchiveResult : uint8_t {
    kFailed = 0,   // the local file is deleted
    kDone = 1,     // fetched and consistent
    kWarning = 2,  // fetched, differences shown; the file stays
};

// ---- Document cache -------------------------------------------------------------

// The document record of the file pool, as the application's table holds it.
struct CacheDocument {
    uint32_t dokId = 0;
    uint64_t crc64_1 = 0, crc64_2 = 0;  // identity of the file as last delivered
    uint32_t byteSumme = 0;
    uint32_t size = 0;
    PackedDate datum{};
    PackedTime zeit{};
    uint16_t zaehler = 0;
    uint32_t laengeKompr = 0;  // the archive's stored length
    uint64_t archivCrc1 = 0, archivCrc2 = 0;
    uint8_t archivFlag = 0;
    char extension[11] = {};
    char dateiname[201] = {};
};

// The table access of the document cache; the table layer installs it. The
// default finds no record.
struct CacheTable {
    bool (*lesen)(uint32_t dokId, CacheDocument& out, uint64_t chain) = nullptr;
};
void SetCacheTable(const CacheTable& t);

// The global document record (the last one read).
CacheDocument& CacheRecord();

// The local path of a document: program folder, "SRVDAT\", "SRVDAT_", the number
// as 8 digits, "_", the name, "+" and counter+1 when the counter is not 0, ".",
// the extension; the name part made a valid file name.
std::string CacheLocalPath(const char* programFolder, const CacheDocument& dok);
// "SRVDAT_", the 8-digit number and ".KVDOK".
std::string CacheArchiveName(uint32_t dokId);

}  // namespace serverclient

// Fetches the archive file `archivName` of document `dokId` into `lokalPfad`.
// `headerInfo` receives 1 when the answer carried an archive header of kind 1 or
// more, `info` the three values of the document information.
serverclient::ArchiveResult Server_ArchivGetFile(const char* archivName, uint32_t dokId,
                                                 serverclient::ArchiveDocument& dok, uint8_t& headerInfo,
                                                 uint64_t info[3], const char* lokalPfad);

// Checks an archive header of `laenge` bytes (at least its length field).
// Messages begin with `prefix`. False (after a box) when it is damaged.
bool Server_PruefeDateiStruktur(const uint8_t* header, uint32_t laenge, const char* prefix);

// Sets the global record's stamp to empty and forgets the confirmed numbers
// (their block is freed; the next look at the pool makes a new one).
void Dateipool_Init();

// The local path of an up-to-date copy of document `dokId` in `pfad`; fetches the
// archive file when the copy is missing or differs. False when it cannot.
bool Server_HoleDateipoolDatei(uint32_t dokId, CStr200& pfad, uint64_t chain);
