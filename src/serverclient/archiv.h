// Document attachments from the server's archive (command 39) and the local
// document cache "SRVDAT\" of the program folder.
//
// Archive data are stored scrambled and compressed. The client sums them as
// received, unscrambles each part's data (every 32-bit word of each whole 8-byte
// group XOR kArchivMaske; a tail of less than 8 bytes stays), then expands them
// when the part's Code carries 0x80. A part with result 2 or 3 begins with 24
// bytes of document information and the archive header (its first two bytes
// are its length).
#pragma once

#include <cstdint>
#include <string>

#include "base/format/date.h"
#include "base/strings/cstr.h"

// The archive scramble mask; the server uses the same value.
inline constexpr uint32_t kArchivMaske = 0x5A3C96E1u;

// Archive header record (945 bytes, little-endian).
inline constexpr uint32_t kArchivHeaderSize = 945;
inline constexpr uint32_t kArchivMarke1 = 0xA9876534u;  // at offset 31
inline constexpr uint32_t kArchivMarke2 = 0x4365789Au;  // at offset 933
struct ArchivHeaderOff {
    static constexpr uint32_t Laenge = 0, Art = 2, Crc1 = 7, LaengeUnkompr = 15, LaengeKompr = 19, DokID = 23,
                              Version = 28, Marke1 = 31, Datum = 630, Zeit = 634, Wert16 = 637, Name = 639, Crc2 = 925,
                              Marke2 = 933, HeaderCrc = 937;
};
// The largest expanded part: 590,240 bytes less the header's length.
inline constexpr uint32_t kArchivExpandMax = 590'240;

// The document record's fields that travel with an archive request and come
// back from it (input and output).
struct ArchivDokument {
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

// Results of Server_ArchivGetFile.
inline constexpr uint8_t kArchivFehler = 0;   // failed; the local file is deleted
inline constexpr uint8_t kArchivOk = 1;       // fetched and consistent
inline constexpr uint8_t kArchivWarnung = 2;  // fetched, differences shown; the file stays

// Fetches the archive file `archivName` of document `dokId` into `lokalPfad`.
// `headerInfo` receives 1 when the answer carried an archive header of kind 1 or
// more, `info` the three values of the document information.
uint8_t Server_ArchivGetFile(const char* archivName, uint32_t dokId, ArchivDokument& dok, uint8_t& headerInfo,
                             uint64_t info[3], const char* lokalPfad);

// Checks an archive header of `laenge` bytes (at least its length field).
// Messages begin with `prefix`. False (after a box) when it is damaged.
bool Server_PruefeDateiStruktur(const uint8_t* header, uint32_t laenge, const char* prefix);

// ---- Document cache -------------------------------------------------------------

// The document record of the file pool, as the application's table holds it.
struct DateipoolDokument {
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
struct DateipoolTabelle {
    bool (*lesen)(uint32_t dokId, DateipoolDokument& out, uint64_t chain) = nullptr;
};
void SetDateipoolTabelle(const DateipoolTabelle& t);

// Sets the global record's stamp to empty and forgets the confirmed numbers.
void Dateipool_Init();
// The global document record (the last one read).
DateipoolDokument& DateipoolRecord();

// The local path of a document: program folder, "SRVDAT\", "SRVDAT_", the number
// as 8 digits, "_", the name, "+" and counter+1 when the counter is not 0, ".",
// the extension; the name part made a valid file name.
std::string Dateipool_LokalerPfad(const char* programmOrdner, const DateipoolDokument& dok);
// "SRVDAT_", the 8-digit number and ".KVDOK".
std::string Dateipool_ArchivName(uint32_t dokId);

// The local path of an up-to-date copy of document `dokId` in `pfad`; fetches the
// archive file when the copy is missing or differs. False when it cannot.
bool Server_HoleDateipoolDatei(uint32_t dokId, CStr200& pfad, uint64_t chain);
