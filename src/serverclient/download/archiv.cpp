/*
 * Fetches a document attachment from the server's archive in parts and serves documents from a
 * local file cache. Server_ArchivGetFile drives an ArchiveFetch pass by pass. Each pass requests a
 * part, checks its result, takes the archive header from the first part that carries one, and
 * checksums, unmasks, expands and writes the data to a temporary file. After the last part, the
 * fetch compares the file with the header and the document record and moves it onto the target.
 * Server_HoleDateipoolDatei reads the record through the installed g_table and fetches only when
 * the local copy is missing or differs; g_confirmed remembers the numbers already settled in this
 * run, and Dateipool_Init resets it.
 */
#include "serverclient/download/archiv.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/callcode/callcode.h"
#include "base/callcode/guards.h"
#include "base/checksum/checksum.h"
#include "base/compress/compress.h"
#include "base/folders/folders.h"
#include "base/memory/cmem.h"
#include "base/messages/message.h"
#include "platform/byteorder.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/files/file.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/channel/messagetext.h"
#include "serverclient/login/callcodes_login.h"

using namespace serverclient;

namespace {

using H = ArchiveHeader;
using R = ArchiveRequest;

// The command byte of each archive request and the one awaited in its answer.
constexpr uint8_t kCmdArchive = 39;
// Upper bound on parts per fetch; a server that keeps answering "more" past it ends the fetch as
// kFailed.
constexpr uint32_t kMaxPasses = 4'000'000;

CallCodeRec ArchiveRec() { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(serverclient::kCC_ArchiveMessage)); }

// Only whole 8-byte groups are unmasked, two little-endian words each: with n = 13, the group at 0
// covers bytes 0..7, and at g = 8 the test 16 <= 13 fails, so bytes 8..12 stay as received.
void Unmask(uint8_t* d, size_t n)
{
    for (size_t g = 0; g + 8 <= n; g += 8) {
        platform::StoreLE32(d + g, platform::LoadLE32(d + g) ^ kArchiveMask);
        platform::StoreLE32(d + g + 4, platform::LoadLE32(d + g + 4) ^ kArchiveMask);
    }
}

// Takes the low three bytes in order: raw 0x030201 gives PackedTime(1, 2, 3); higher bytes are
// dropped.
PackedTime TimeFrom(uint64_t raw) { return PackedTime(uint8_t(raw), uint8_t(raw >> 8), uint8_t(raw >> 16)); }

CacheTable g_table;
CacheDocument g_record;
// The document numbers confirmed in this run: a managed block of 32-bit numbers
// that grows by 20 numbers (80 bytes) when it is full.
CMem g_confirmed;
constexpr uint32_t kConfirmedStep = 20;

// Brings the list into memory. Without it the cache cannot tell what it already
// checked, so the process ends (the manager has said why).
void ConfirmedReady(uint64_t chain)
{
    // The block is set up once per run; later calls return here.
    if (g_confirmed.HasBlock())
        return;
    if (!g_confirmed.InitCopyCode(4, kConfirmedStep, 0, DB_GiveCode2(serverclient::kCC_CacheList, chain), 0, 0,
                                  "Dateipool: bestätigte Dokumente", nullptr, kConfirmedStep))
        platform::ExitProcess(base::kErrorExitCode);
}

bool IsConfirmed(uint32_t dokId)
{
    // A linear scan over the stored numbers, so its cost grows with each document confirmed.
    for (int32_t i = 0; i < g_confirmed.count; ++i)
        if (platform::LoadLE32(g_confirmed.At(uint32_t(i))) == dokId)
            return true;
    return false;
}

// Adds a number; a list that cannot grow just forgets it (the document is then
// checked again next time).
void Confirm(uint32_t dokId)
{
    // When the block cannot grow, the number is dropped and the document is checked again on its
    // next lookup.
    if (!g_confirmed.EnsureRoom())
        return;
    // Writes at index count before incrementing, so count always equals the number of stored
    // entries.
    platform::StoreLE32(g_confirmed.At(uint32_t(g_confirmed.count)), dokId);
    ++g_confirmed.count;
}

// One fetch of an archive file, step by step. Every failing step has shown its
// box; the temporary file is deleted unless it was moved into place.
class ArchiveFetch {
public:
    // Null name or path become empty strings. The temporary file sits beside the target, so the
    // final move stays in one folder, and every box starts with prefix_.
    ArchiveFetch(const char* archiveName, uint32_t dokId, ArchiveDocument& dok, uint8_t& headerInfo, uint64_t info[3],
                 const char* localPath)
        : name_(archiveName ? archiveName : ""),
          dokId_(dokId),
          dok_(dok),
          headerInfo_(headerInfo),
          info_(info),
          target_(localPath ? localPath : ""),
          tempPath_(target_ + ".kvdl~"),
          prefix_("Dokumenten-Nr. (DokID): " + std::to_string(dokId) + "\n\n")
    {
    }
    // Runs on every return of Server_ArchivGetFile, so early failures close the handle and remove
    // the partial file.
    ~ArchiveFetch()
    {
        if (h_ != platform::kInvalidFileHandle)
            platform::CloseFile(h_);
        // created_ is set only after CreateTempFile succeeds, and keep_ only after the move, so a
        // successfully moved file is never deleted.
        if (created_ && !keep_)
            platform::DeleteFile(tempPath_);
    }
    ArchiveFetch(const ArchiveFetch&) = delete;
    ArchiveFetch& operator=(const ArchiveFetch&) = delete;

    bool ServerActive()
    {
        if (ServerClient().ServerModus)
            return true;
        ErrorBox("Der Korvandi-Datenbankserver ist nicht aktiv. Archiv-Dateien können nicht gelesen werden.");
        return false;
    }

    bool CreateTempFile()
    {
        // kCreateAlways truncates a leftover temporary file from an earlier fetch.
        h_ = platform::CreateFile(tempPath_, platform::kFileRead | platform::kFileWrite, platform::kShareRead,
                                  platform::kCreateAlways, platform::kAttrNormal);
        if (h_ == platform::kInvalidFileHandle) {
            const uint32_t e = platform::GetLastError();
            ErrorBox("Die Datei konnte nicht angelegt werden: " + target_ + "\n\nGrund: " + SystemText(e));
            return false;
        }
        created_ = true;
        return true;
    }

    // The request of the next part (the first one with Code 0) and its answer.
    bool RequestChunk(uint32_t pass)
    {
        // Every request repeats all document fields; only the head's Code differs, 0 on pass 0 and
        // 1 afterwards.
        ArchiveRequest req;
        req.Kopf().SetSizeInhalt(R::kSize);
        req.Kopf().SetBefehl(kCmdArchive);
        req.Kopf().SetCode(pass == 0 ? 0 : 1);
        req.Set(R::kPruefsummenFlag, dok_.pruefsummenFlag);
        req.Set(R::kFixed37, 2);
        req.Set(R::kCrc1, dok_.crc1);
        req.Set(R::kCrc2, dok_.crc2);
        req.Set(R::kLaengeUnkompr, dok_.laengeUnkompr);
        req.Set(R::kLaengeKompr, dok_.laengeKompr);
        req.Set(R::kDokID, dokId_);
        req.Set(R::kCallerByte, dok_.aufruferByte);
        req.Set(R::kDatum, dok_.datum.Raw());
        req.Set(R::kZeit, dok_.zeit.Raw());
        req.Set(R::kWert16, dok_.wert16);
        std::memcpy(req.bytes + R::kName.offset, dok_.name, R::kName.length);
        // At most 361 name bytes are copied, so the field's last byte keeps the zero from the
        // zero-initialised request and the name stays terminated.
        std::memcpy(req.bytes + R::kArchiveName.offset, name_.data(),
                    std::min<size_t>(name_.size(), R::kArchiveName.length - 1));
        if (Server_SendePaket(0, 2, req.bytes) != SendStatus::kSent) {
            ErrorBox("Der Befehl 'Archiv-GetFile' konnte nicht an den Korvandi-Datenbankserver übertragen werden.");
            return false;
        }
        const std::optional<uint32_t> n =
            Server_WarteAufAntwort(0, 2, kCmdArchive, DB_GiveCode(serverclient::kCC_ArchiveWait));
        // A failed wait returns false without a box from this method.
        if (!n || !ServerClient().channels[0].EmpfangsPuffer)
            return false;
        // The answer is not copied; the later steps of this pass read the channel's receive buffer
        // in place.
        answer_ = ServerClient().channels[0].EmpfangsPuffer;
        length_ = *n;
        code_ = ServerPaketKopf::At(answer_).Code();
        // Reading starts behind the packet head.
        pos_ = ServerPaketKopf::kSize;
        return true;
    }

    // The server's errors (results 11 and up) and results it must not give.
    bool ResultUsable()
    {
        const uint8_t result = Result();
        // Results 20, 21 and 22 get their own text. Every error below 20, including 11 and 15 to
        // 19, also gets the server's file error: 13 gives the missing-file text plus that error,
        // while 21 gives only its own text.
        if (result >= ArchiveAnswer::kFirstError) {
            std::string t = "Beim Senden der Datei vom Korvandi-Datenbankserver ist ein Fehler aufgetreten, Code: " +
                            std::to_string(result);
            if (result == ArchiveAnswer::kOtherTransfer)
                t += "\n\nEs ist gerade eine andere Dateiübertragung aktiv.";
            else if (result == ArchiveAnswer::kNotInitialised)
                t += "\n\nDie Dateiübertragung wurde nicht initialisiert.";
            else if (result == ArchiveAnswer::kHeaderUnreadable)
                t += "\n\nDer Header konnte nicht gelesen werden.";
            else if (result < ArchiveAnswer::kOtherTransfer) {
                if (result == ArchiveAnswer::kFolderMissing)
                    t += "\n\nDer Archiv-Ordner wurde nicht gefunden bzw. konnte nicht angelegt werden.";
                else if (result == ArchiveAnswer::kFileMissing)
                    t += "\n\nDie Archivdatei wurde nicht gefunden bzw. konnte nicht geöffnet werden.";
                else if (result == ArchiveAnswer::kFileUnreadable)
                    t += "\n\nDie Archivdatei konnte nicht gelesen werden.";
                t += "\n\nDateifehler: " + SystemText(ServerPaketKopf::At(answer_).Fehlercode());
            }
            t += "\n\nDatei: " + name_;
            ErrorBox(t);
            return false;
        }
        // Results 4 to 10 are neither parts nor errors and end the fetch.
        if (result > ArchiveAnswer::kMoreChunksWithHeader) {
            ErrorBox("Die Antwort des Korvandi-Datenbankservers ist ungültig, Code: " + std::to_string(result));
            return false;
        }
        return true;
    }

    // The first part that carries the archive header: the document information,
    // then the header, checked; the data begin behind it.
    bool TakeArchiveHeader()
    {
        const uint8_t result = Result();
        // For results 0 and 1, a header already taken, or a part too short for the 24 info bytes
        // plus 4, this consumes nothing and the whole rest is treated as data.
        if ((result != ArchiveAnswer::kLastChunkWithHeader && result != ArchiveAnswer::kMoreChunksWithHeader) ||
            withHeader_ || length_ < pos_ + ArchiveAnswer::kDocumentInfoSize + 4)
            return true;
        for (int i = 0; i < 3; ++i)
            info_[i] = platform::LoadLE64(answer_ + pos_ + 8 * i);
        pos_ += ArchiveAnswer::kDocumentInfoSize;
        // The header's first two bytes give its length.
        const uint32_t hl = platform::LoadLE16(answer_ + pos_);
        // The whole header must lie inside this part and at least cover its own length field.
        if (length_ - pos_ < hl || hl < H::kLaenge.length) {
            ShowInfoBox((prefix_ + "Die vom Korvandi-Datenbankserver übertragene Datei hat eine ungültige Struktur "
                                   "(Header abgeschnitten).")
                            .c_str(),
                        ArchiveRec(), 0, 0);
            return false;
        }
        // At most 945 bytes are kept. A longer header's extra bytes are skipped by the pos_
        // advance below, and a shorter one is rejected by the structure check.
        std::memcpy(header_.bytes, answer_ + pos_, std::min<uint32_t>(hl, H::kSize));
        if (!Server_PruefeDateiStruktur(header_.bytes, hl, prefix_.c_str()))
            return false;
        withHeader_ = true;
        pos_ += hl;
        // The expansion room shrinks by the header: hl = 945 leaves 589,295 bytes, and a header of
        // kArchiveExpandMax or more leaves 0, so any compressed part then fails.
        capacity_ = hl < kArchiveExpandMax ? kArchiveExpandMax - hl : 0;
        return true;
    }

    // The part's data: summed as received, unscrambled, expanded when
    // compressed, written.
    bool WriteData()
    {
        const uint32_t dl = length_ - pos_;
        if (dl == 0)
            return true;
        stored_ += dl;
        // Sums run over the stored bytes as received, before unmasking; stored_ == dl holds only
        // for the first part with data, which marks the start of the sums.
        UpdateFileChecksums(answer_ + pos_, dl, crc1_, crc2_, byteSum_, stored_ == dl);
        // A copy is taken because Unmask works in place and the source is the receive buffer.
        data_.assign(answer_ + pos_, answer_ + pos_ + dl);
        Unmask(data_.data(), dl);
        const uint8_t* out = data_.data();
        uint32_t outLength = dl;
        if (code_ & ArchiveAnswer::kCompressed) {
            expanded_.resize(kArchiveExpandMax);
            // n enters as the room allowed and returns as the expanded length; 0 or more than the
            // room counts as a failure.
            uint32_t n = capacity_;
            const int z = ZipUncompress(0, expanded_.data(), n, data_.data(), dl);
            if (z != base::kZipOk || n == 0 || n > capacity_) {
                ErrorBox("Die Datei konnte nicht dekomprimiert werden: " + target_);
                return false;
            }
            out = expanded_.data();
            outLength = n;
        }
        // uncompressed_ counts bytes written, while stored_ counts bytes received.
        uncompressed_ += outLength;
        uint32_t written = 0;
        // A short write counts as a failure.
        if (!platform::WriteFile(h_, out, outLength, &written) || written != outLength) {
            ErrorBox("Die Datei konnte nicht beschrieben werden: " + target_);
            return false;
        }
        return true;
    }

    bool MoreChunks() const
    {
        const uint8_t result = Result();
        // Results 1 and 3 announce a further part.
        return result == ArchiveAnswer::kMoreChunks || result == ArchiveAnswer::kMoreChunksWithHeader;
    }

    // After the last part: the file against the archive header and the document
    // record, the record's fields updated, the file moved into place; the
    // differences are shown as a warning.
    ArchiveResult CompareAndKeep()
    {
        std::string differences;
        // Without a header, or with one of kind 0, only the lengths are compared with the
        // document.
        if (withHeader_ && header_.Get(H::kArt) >= 1)
            differences = CompareWithHeader();
        else
            differences = CompareWithoutHeader();
        // The handle is closed before the move and marked invalid, so the destructor does not
        // close it again.
        platform::CloseFile(h_);
        h_ = platform::kInvalidFileHandle;
        if (!platform::MoveFile(tempPath_, target_, platform::kMoveReplaceExisting)) {
            ErrorBox("Die Datei konnte nicht beschrieben werden: " + target_);
            return ArchiveResult::kFailed;
        }
        // From here on the destructor leaves the target in place, and kWarning also returns a kept
        // file.
        keep_ = true;
        if (differences.empty())
            return ArchiveResult::kDone;
        const std::string box = prefix_ + "Fehler beim Laden der Datei '" + name_ + "' aus dem Archiv." + differences;
        ShowInfoBox(box.c_str(), ArchiveRec(), 0, 0);
        return ArchiveResult::kWarning;
    }

private:
    uint8_t Result() const { return code_ & ArchiveAnswer::kResultMask; }

    void ErrorBox(const std::string& t) { ShowErrorBox((prefix_ + t).c_str(), ArchiveRec(), 0, 0); }

    std::string CompareWithHeader()
    {
        // headerInfo becomes 1 only on this path.
        headerInfo_ = 1;
        std::string t;
        bool transfer = false;
        // The first three checks compare the file with its own header; any difference marks a
        // transfer error.
        if (uncompressed_ != header_.Get(H::kLaengeUnkompr)) {
            t += "\nDie Datei hat eine ungültige Original-Länge im Vergleich zu den in der Datei gespeicherten "
                 "Informationen.";
            transfer = true;
        }
        if (stored_ != header_.Get(H::kLaengeKompr)) {
            t += "\nDie Datei hat eine ungültige komprimierte Länge im Vergleich zu den in der Datei gespeicherten "
                 "Informationen.";
            transfer = true;
        }
        if (crc1_ != header_.Get(H::kCrc1) || crc2_ != header_.Get(H::kCrc2)) {
            t += "\nDie Datei hat eine ungültige CRC-Prüfsumme im Vergleich zu den in der Datei gespeicherten "
                 "Informationen.";
            transfer = true;
        }
        if (transfer)
            t += " Es ist vermutlich ein Übertragungsfehler aufgetreten.";
        // A document without known checksums adopts the received pair, so the CRC check against
        // the document cannot differ in that case.
        if (dok_.pruefsummenFlag == 0 && dok_.crc1 == 0 && dok_.crc2 == 0) {
            dok_.crc1 = crc1_;
            dok_.crc2 = crc2_;
            dok_.pruefsummenFlag = 1;
        }
        bool documentDiffers = false;
        if (uncompressed_ != dok_.laengeUnkompr) {
            t += "\nDie Datei hat eine ungültige Original-Länge im Vergleich zu den im Dokument gespeicherten "
                 "Informationen.";
            documentDiffers = true;
        }
        if (stored_ != dok_.laengeKompr) {
            t += "\nDie Datei hat eine ungültige komprimierte Länge im Vergleich zu den im Dokument gespeicherten "
                 "Informationen.";
            documentDiffers = true;
        }
        if (crc1_ != dok_.crc1 || crc2_ != dok_.crc2) {
            t += "\nDie Datei hat eine ungültige CRC-Prüfsumme im Vergleich zu den im Dokument gespeicherten "
                 "Informationen.";
            documentDiffers = true;
        }
        // A reason is added only when the file matches its header but not the document. The same
        // DokID with version 0 means another version of this document; anything else means another
        // document's file.
        if (documentDiffers && !transfer)
            t += header_.Get(H::kDokID) == dokId_ && header_.Get(H::kVersion) == 0
                     ? " Es wurde eine andere Version des Dokumentenanhanges in das Archiv kopiert, z.B. durch das "
                       "Zurückspielen einer Datensicherung."
                     : " Es ist wurde ein Dokumentenanhang eines anderen Dokuments in das Archiv kopiert und "
                       "manipuliert.";
        // The record takes the header's values whether or not differences were found.
        dok_.laengeUnkompr = uint32_t(header_.Get(H::kLaengeUnkompr));
        dok_.laengeKompr = uint32_t(header_.Get(H::kLaengeKompr));
        dok_.crc1 = header_.Get(H::kCrc1);
        dok_.crc2 = header_.Get(H::kCrc2);
        dok_.datum = PackedDate::FromRaw(uint32_t(header_.Get(H::kDatum)));
        dok_.zeit = TimeFrom(header_.Get(H::kZeit));
        dok_.wert16 = uint16_t(header_.Get(H::kWert16));
        std::memcpy(dok_.name, header_.bytes + H::kName.offset, H::kName.length);
        // name has 31 bytes, so index 30 always holds the terminator.
        dok_.name[H::kName.length] = 0;
        return t;
    }

    std::string CompareWithoutHeader()
    {
        std::string t;
        if (uncompressed_ != dok_.laengeUnkompr)
            t += "\nDie Datei hat eine ungültige Länge im Vergleich zu den im Dokument gespeicherten Informationen.";
        // Without a header, the record takes the measured lengths.
        dok_.laengeUnkompr = uint32_t(uncompressed_);
        dok_.laengeKompr = uint32_t(stored_);
        return t;
    }

    std::string name_;
    uint32_t dokId_;
    ArchiveDocument& dok_;
    uint8_t& headerInfo_;
    // Points to the caller's three values and is filled from the first header part.
    uint64_t* info_;
    std::string target_;
    std::string tempPath_;
    std::string prefix_;
    platform::FileHandle h_ = platform::kInvalidFileHandle;
    bool created_ = false;
    bool keep_ = false;

    const uint8_t* answer_ = nullptr;  // the current answer in the receive record
    uint32_t length_ = 0;
    // The head's Code: result in the low seven bits, kCompressed in the top bit.
    uint8_t code_ = 0;
    uint32_t pos_ = 0;  // where its data begin

    ArchiveHeader header_;
    bool withHeader_ = false;
    // The full size applies until a header reduces it.
    uint32_t capacity_ = kArchiveExpandMax;
    uint64_t crc1_ = 0, crc2_ = 0;
    uint32_t byteSum_ = 0;
    uint64_t stored_ = 0, uncompressed_ = 0;
    std::vector<uint8_t> data_;
    std::vector<uint8_t> expanded_;
};

}  // namespace

// Three checks run in order, each with its own box: the length, then both markers, then the
// header's own CRC.
bool Server_PruefeDateiStruktur(const uint8_t* h, uint32_t laenge, const char* prefix)
{
    const std::string p = prefix ? prefix : "";
    // With fewer than 2 bytes the length field is not read, and 0 fails the first check.
    const uint32_t given = laenge >= H::kLaenge.length ? uint32_t(H::kLaenge.Load(h)) : 0;
    if (laenge < H::kSize || given < H::kSize) {
        ShowInfoBox((p + "Die vom Korvandi-Datenbankserver übertragene Datei hat eine ungültige Struktur "
                         "(Längenangabe).")
                        .c_str(),
                    ArchiveRec(), 0, 0);
        return false;
    }
    if (H::kMarker1.Load(h) != H::kMarker1Value || H::kMarker2.Load(h) != H::kMarker2Value) {
        ShowErrorBox((p + "Die vom Korvandi-Datenbankserver übertragene Datei hat eine ungültige Struktur "
                          "(Konsistensprüfung).")
                         .c_str(),
                     ArchiveRec(), 0, 0);
        return false;
    }
    uint64_t state = 0;
    // The record's own CRC-64 covers its first 937 bytes; a longer header's rest is not part of it.
    const uint64_t crc = Crc64(h, H::kHeaderCrc.offset, state, true);
    // The stored CRC sits directly behind the bytes it covers.
    if (crc != H::kHeaderCrc.Load(h)) {
        ShowErrorBox((p + "Die vom Korvandi-Datenbankserver übertragene Datei hat eine ungültige Struktur "
                          "(CRC-Prüfsumme).")
                         .c_str(),
                     ArchiveRec(), 0, 0);
        return false;
    }
    return true;
}

ArchiveResult Server_ArchivGetFile(const char* archivName, uint32_t dokId, ArchiveDocument& dok, uint8_t& headerInfo,
                                   uint64_t info[3], const char* lokalPfad)
{
    ArchiveFetch fetch(archivName, dokId, dok, headerInfo, info, lokalPfad);
    // Cleared before anything can fail, so any failure leaves 0.
    headerInfo = 0;
    if (!fetch.ServerActive())
        return ArchiveResult::kFailed;
    CLevelSetObj level;
    if (!fetch.CreateTempFile())
        return ArchiveResult::kFailed;
    WaitCursorGuard cursor;
    for (uint32_t pass = 0; pass < kMaxPasses; ++pass) {
        // The order matters: the result is checked before the header is taken, and the header is
        // taken before data are written, so data always start behind it.
        if (!fetch.RequestChunk(pass) || !fetch.ResultUsable() || !fetch.TakeArchiveHeader() || !fetch.WriteData())
            return ArchiveResult::kFailed;
        if (!fetch.MoreChunks())
            return fetch.CompareAndKeep();
    }
    return ArchiveResult::kFailed;
}

// ---- Document cache -------------------------------------------------------------

namespace serverclient {

// A copy is stored; until this is called, g_table.lesen is null and every lookup returns false.
void SetCacheTable(const CacheTable& t) { g_table = t; }

CacheDocument& CacheRecord() { return g_record; }

std::string CacheArchiveName(uint32_t dokId)
{
    // Keeps the last 8 digits, zero-padded: 1234 gives "00001234", and 123456789 gives "23456789".
    std::string nr = std::to_string(dokId % 100'000'000);
    nr.insert(0, 8 - nr.size(), '0');
    return "SRVDAT_" + nr + ".KVDOK";
}

std::string CacheLocalPath(const char* programFolder, const CacheDocument& dok)
{
    std::string nr = std::to_string(dok.dokId % 100'000'000);
    nr.insert(0, 8 - nr.size(), '0');
    std::string part = "SRVDAT_" + nr + "_" + std::string(dok.dateiname);
    // Counter 0 adds nothing; counter 2 adds "+3", as in "SRVDAT_00001234_Brief+3.pdf".
    if (dok.zaehler != 0) {
        part += '+';
        part += std::to_string(dok.zaehler + 1);
    }
    part += '.';
    part += dok.extension;
    CStr200 valid;
    valid.Assign(part.c_str());
    // Only the file-name part is made valid, before the folder and "SRVDAT\" are added.
    MakeValidFileName(valid);
    std::string path = programFolder ? programFolder : "";
    // A separator is added only when the folder does not already end in one.
    if (!path.empty() && path.back() != '\\' && path.back() != '/')
        path += '\\';
    return path + "SRVDAT\\" + valid.GetText();
}

}  // namespace serverclient

void Dateipool_Init()
{
    g_record.datum = PackedDate{};
    g_record.zeit = PackedTime{};
    // The count is reset even when no block exists.
    g_confirmed.count = 0;
    // The list goes with its block; the next look at the pool makes a new one.
    if (g_confirmed.data || g_confirmed.IsFlushed())
        base::TheMemManager().Free(&g_confirmed, DB_GiveCode(serverclient::kCC_CacheList), 0, 0);
    g_confirmed.Reset();
}

bool Server_HoleDateipoolDatei(uint32_t dokId, CStr200& pfad, uint64_t chain)
{
    // Cleared first, so every false return leaves an empty path.
    pfad.Clear();
    // Number 0 or a missing table function means no lookup.
    if (dokId == 0 || !g_table.lesen)
        return false;
    if (!g_table.lesen(dokId, g_record, DB_GiveCode2(serverclient::kCC_CacheRead, chain)))
        return false;
    CStr200 folder;
    base::AppendFolder(folder, '\xA7');
    const std::string local = CacheLocalPath(folder.GetText(), g_record);
    // A path cut to the output's capacity would name another file.
    if (local.size() > size_t(CStr200::kCapacity))
        return false;
    // Ends the process when the list cannot be set up.
    ConfirmedReady(chain);
    // A number already confirmed in this run skips the identity check of the local file.
    if (IsConfirmed(dokId)) {
        pfad.Assign(local.c_str());
        return true;
    }
    FileIdent ident;
    const bool present = GetFileIdent(local, ident, 0, 0);
    // A missing file or any difference in the two CRCs, the byte sum or the size triggers a fetch.
    if (!present || ident.Crc64_1() != g_record.crc64_1 || ident.Crc64_2() != g_record.crc64_2 ||
        ident.ByteSumme() != g_record.byteSumme || ident.Size() != g_record.size) {
        // The request is built from the cache record, with zaehler as wert16; name and
        // aufruferByte stay empty.
        ArchiveDocument dok;
        dok.pruefsummenFlag = g_record.archivFlag;
        dok.crc1 = g_record.archivCrc1;
        dok.crc2 = g_record.archivCrc2;
        dok.laengeUnkompr = g_record.size;
        dok.laengeKompr = g_record.laengeKompr;
        dok.datum = g_record.datum;
        dok.zeit = g_record.zeit;
        dok.wert16 = g_record.zaehler;
        uint8_t headerInfo = 0;
        uint64_t info[3] = {};
        // The temporary file is created in this folder, so it must exist first.
        EnsureFolderExists((std::string(folder.GetText()) + "\\SRVDAT").c_str());
        // kWarning counts as success because the file was kept.
        if (Server_ArchivGetFile(CacheArchiveName(dokId).c_str(), dokId, dok, headerInfo, info, local.c_str()) ==
            ArchiveResult::kFailed)
            return false;
    }
    // Confirmed after a matching copy or any fetch that kept the file.
    Confirm(dokId);
    pfad.Assign(local.c_str());
    return true;
}
