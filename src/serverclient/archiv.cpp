/*
 * Fetches a document attachment from the server's archive part by part with command 39, and keeps
 * a local cache of such documents. Server_ArchivGetFile sends one request per part, unscrambles
 * and, when flagged, expands each part's data, and appends it to a temporary file. After the last
 * part it compares lengths and checksums against the archive header and the caller's
 * ArchivDokument, then renames the file over the target. Server_HoleDateipoolDatei reads the
 * record into the shared g_record through the table access installed by SetDateipoolTabelle,
 * fetches only when the local copy's identity differs, and remembers confirmed numbers so later
 * calls skip the file check.
 */
#include "serverclient/archiv.h"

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
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file.h"
#include "serverclient/callcodes_login.h"
#include "serverclient/clientsocket.h"

namespace {

// Written at request offset 22 and passed to the wait call, so the answer is matched to this
// command.
constexpr uint8_t kBefehlArchiv = 39;
// Also written into the request at offset 12 as its length.
constexpr uint32_t kAnfrageSize = 474;
// Bounds the passes: a server that keeps answering with result 1 or 3 ends the fetch with
// kArchivFehler after four million parts.
constexpr uint32_t kMaxDurchlaeufe = 4'000'000;

// Every box of this file carries the archive-message call code.
CallCodeRec Rec() { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(kCC_ArchivMeldung)); }

// Little-endian read: the loop starts at byte 7 so byte 0 ends in the lowest bits; bytes 01 00 00
// 00 00 00 00 00 give 1.
uint64_t U64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// XOR with the same mask is its own inverse. With n = 13 only bytes 0..7 change; bytes 8..12 stay
// as received.
void Entmaske(uint8_t* d, size_t n)
{
    for (size_t g = 0; g + 8 <= n; g += 8) {
        SchreibeU32(d + g, LeseU32(d + g) ^ kArchivMaske);
        SchreibeU32(d + g + 4, LeseU32(d + g + 4) ^ kArchivMaske);
    }
}

// While `lesen` is still null, Server_HoleDateipoolDatei finds no record and returns false.
DateipoolTabelle g_tabelle;
// Overwritten by every lookup; DateipoolRecord hands out this same object.
DateipoolDokument g_record;
// The document numbers confirmed in this run: a managed block of 32-bit numbers
// that grows by 20 numbers (80 bytes) when it is full.
CMem g_bestaetigt;
constexpr uint32_t kBestaetigtSchritt = 20;

// Brings the list into memory. Without it the cache cannot tell what it already
// checked, so the process ends (the manager has said why).
void BestaetigtBereit(uint64_t chain)
{
    // Makes the call idempotent; Dateipool_Init resets only the count, so the block allocated here
    // is reused.
    if (g_bestaetigt.HasBlock())
        return;
    if (!g_bestaetigt.InitCopyCode(4, kBestaetigtSchritt, 0, DB_GiveCode2(kCC_DateipoolListe, chain), 0, 0,
                                   "Dateipool: bestätigte Dokumente", nullptr, kBestaetigtSchritt))
        platform::ExitProcess(kErrorExitCode);
}

// Linear scan over the stored numbers. Duplicates cannot arise here, because BestaetigtMerken is
// only reached after this returned false.
bool BestaetigtEnthaelt(uint32_t dokId)
{
    for (int32_t i = 0; i < g_bestaetigt.count; ++i)
        if (LeseU32(g_bestaetigt.At(uint32_t(i))) == dokId)
            return true;
    return false;
}

// Adds a number; a list that cannot grow just forgets it (the document is then
// checked again next time).
void BestaetigtMerken(uint32_t dokId)
{
    // The count is raised only after the write, so a failed growth leaves the list as it was.
    if (!g_bestaetigt.EnsureRoom())
        return;
    SchreibeU32(g_bestaetigt.At(uint32_t(g_bestaetigt.count)), dokId);
    ++g_bestaetigt.count;
}

}  // namespace

// Three checks in order: length, the two markers, the CRC. Only the length failure shows an
// information box; the other two show error boxes. With fewer than 2 bytes the stated length is
// taken as 0, so the length field is never read.
bool Server_PruefeDateiStruktur(const uint8_t* h, uint32_t laenge, const char* prefix)
{
    const std::string p = prefix ? prefix : "";
    const uint32_t angegeben = laenge >= 2 ? LeseU16(h) : 0;
    // Both the byte count and the stated length must reach 945; a header of 940 bytes fails here.
    if (laenge < kArchivHeaderSize || angegeben < kArchivHeaderSize) {
        ShowInfoBox((p + "Die vom Korvandi-Datenbankserver übertragene Datei hat eine ungültige Struktur "
                         "(Längenangabe).")
                        .c_str(),
                    Rec(), 0, 0);
        return false;
    }
    if (LeseU32(h + ArchivHeaderOff::Marke1) != kArchivMarke1 ||
        LeseU32(h + ArchivHeaderOff::Marke2) != kArchivMarke2) {
        ShowErrorBox((p + "Die vom Korvandi-Datenbankserver übertragene Datei hat eine ungültige Struktur "
                          "(Konsistensprüfung).")
                         .c_str(),
                     Rec(), 0, 0);
        return false;
    }
    uint64_t state = 0;
    // The record's own CRC-64 covers its first 937 bytes; a longer header's rest is not part of it.
    const uint64_t crc = Crc64(h, ArchivHeaderOff::HeaderCrc, state, true);
    // The stored CRC at offset 937 is read little-endian.
    if (crc != U64(h + ArchivHeaderOff::HeaderCrc)) {
        ShowErrorBox((p + "Die vom Korvandi-Datenbankserver übertragene Datei hat eine ungültige Struktur "
                          "(CRC-Prüfsumme).")
                         .c_str(),
                     Rec(), 0, 0);
        return false;
    }
    return true;
}

// Result codes in the answer's byte 23, low seven bits: 1 or 3 means more parts follow, 0 or 2
// ends. Results 2 and 3 carry the document information and the header, which are taken only once.
// Results 4..10 are invalid, and 11 and up are server errors. Every failure return deletes the
// temporary file.
uint8_t Server_ArchivGetFile(const char* archivName, uint32_t dokId, ArchivDokument& dok, uint8_t& headerInfo,
                             uint64_t info[3], const char* lokalPfad)
{
    const std::string prefix = "Dokumenten-Nr. (DokID): " + std::to_string(dokId) + "\n\n";
    auto fehler = [&](const std::string& t) { ShowErrorBox((prefix + t).c_str(), Rec(), 0, 0); };
    ServerClientState& st = ServerClient();
    // Cleared first, so every early failure leaves it 0.
    headerInfo = 0;
    if (!st.ServerModus) {
        fehler("Der Korvandi-Datenbankserver ist nicht aktiv. Archiv-Dateien können nicht gelesen werden.");
        return kArchivFehler;
    }
    CLevelSetObj level;
    const std::string ziel = lokalPfad ? lokalPfad : "";
    const std::string name = archivName ? archivName : "";
    // The data go to a temporary file beside the target, so a failed fetch never leaves a partial
    // target. kCreateAlways overwrites a leftover file of an earlier run.
    const std::string tempPfad = ziel + ".kvdl~";
    platform::FileHandle h = platform::CreateFile(tempPfad, platform::kFileRead | platform::kFileWrite,
                                                  platform::kShareRead, platform::kCreateAlways, platform::kAttrNormal);
    if (h == platform::kInvalidFileHandle) {
        const uint32_t e = platform::GetLastError();
        fehler("Die Datei konnte nicht angelegt werden: " + ziel + "\n\nGrund: " + platform::ErrorSystemText(e));
        return kArchivFehler;
    }
    WaitCursorGuard cursor;
    // On every return this closes the handle and deletes the temporary file unless `behalten` is
    // set. It holds references, so `h` and `tempPfad` must outlive it.
    struct Ende {
        platform::FileHandle& h;
        const std::string& pfad;
        bool behalten = false;
        ~Ende()
        {
            if (h != platform::kInvalidFileHandle)
                platform::CloseFile(h);
            if (!behalten)
                platform::DeleteFile(pfad);
        }
    } ende{h, tempPfad};

    uint8_t header[kArchivHeaderSize] = {};
    bool mitHeader = false;
    uint64_t crc1 = 0, crc2 = 0;
    uint32_t summe = 0;
    uint64_t gespeichert = 0, unkompr = 0;
    std::vector<uint8_t> entpackt;
    std::vector<uint8_t> daten;
    for (uint32_t durchlauf = 0; durchlauf < kMaxDurchlaeufe; ++durchlauf) {
        uint8_t req[kAnfrageSize] = {};
        SchreibeU32(req + 12, kAnfrageSize);
        req[22] = kBefehlArchiv;
        // 0 starts the transfer; 1 asks for the next part.
        req[23] = durchlauf == 0 ? 0 : 1;
        req[32] = dok.pruefsummenFlag;
        req[37] = 2;
        SchreibeU64(req + 41, dok.crc1);
        SchreibeU64(req + 49, dok.crc2);
        SchreibeU32(req + 57, dok.laengeUnkompr);
        SchreibeU32(req + 61, dok.laengeKompr);
        SchreibeU32(req + 65, dokId);
        req[72] = dok.aufruferByte;
        // Copies the raw bytes of the packed date and time stamps.
        std::memcpy(req + 73, &dok.datum, 4);
        std::memcpy(req + 77, &dok.zeit, 3);
        SchreibeU16(req + 80, dok.wert16);
        std::memcpy(req + 82, dok.name, 30);
        // The name is cut at 474 - 112 - 1 = 361 bytes; the request is zero-initialised, so its
        // last byte stays zero.
        std::memcpy(req + 112, name.data(), std::min<size_t>(name.size(), kAnfrageSize - 112 - 1));
        const int r = Server_SendePaket(0, 2, req, kAnfrageSize, false, nullptr, false);
        // A result of 3 from the send counts as a failure, like 0 and negative values.
        if (r <= 0 || r == 3) {
            fehler("Der Befehl 'Archiv-GetFile' konnte nicht an den Korvandi-Datenbankserver übertragen werden.");
            return kArchivFehler;
        }
        const int n = Server_WarteAufAntwort(0, 2, kBefehlArchiv, DB_GiveCode(kCC_ArchivWarten));
        // Returns without a box of its own here.
        if (n < 0 || !st.kanal[0].EmpfangsPuffer)
            return kArchivFehler;
        const uint8_t* a = st.kanal[0].EmpfangsPuffer;
        // Bit 0x80 marks the part's data as compressed; the low seven bits are the result.
        const uint8_t codeByte = a[23];
        const uint8_t ergebnis = codeByte & 0x7F;
        // Codes 11..19 get the system error text of the answer's offset 28; code 13, for example,
        // gets the not-found line and that text. Codes 20..22 get their own line; above 22 only
        // the code is shown.
        if (ergebnis >= 11) {
            std::string t = "Beim Senden der Datei vom Korvandi-Datenbankserver ist ein Fehler aufgetreten, Code: " +
                            std::to_string(ergebnis);
            if (ergebnis == 20)
                t += "\n\nEs ist gerade eine andere Dateiübertragung aktiv.";
            else if (ergebnis == 21)
                t += "\n\nDie Dateiübertragung wurde nicht initialisiert.";
            else if (ergebnis == 22)
                t += "\n\nDer Header konnte nicht gelesen werden.";
            else if (ergebnis < 20) {
                if (ergebnis == 12)
                    t += "\n\nDer Archiv-Ordner wurde nicht gefunden bzw. konnte nicht angelegt werden.";
                else if (ergebnis == 13)
                    t += "\n\nDie Archivdatei wurde nicht gefunden bzw. konnte nicht geöffnet werden.";
                else if (ergebnis == 14)
                    t += "\n\nDie Archivdatei konnte nicht gelesen werden.";
                t += "\n\nDateifehler: " + platform::ErrorSystemText(LeseU32(a + 28));
            }
            t += "\n\nDatei: " + name;
            fehler(t);
            return kArchivFehler;
        }
        if (ergebnis > 3) {
            fehler("Die Antwort des Korvandi-Datenbankservers ist ungültig, Code: " + std::to_string(ergebnis));
            return kArchivFehler;
        }
        uint32_t pos = kServerKopfSize;
        const uint32_t laenge = uint32_t(n);
        uint32_t kapazitaet = kArchivExpandMax;
        // The header is read from the first part with result 2 or 3 that has at least 28 bytes
        // behind the server head: 24 bytes of information, then the header with its 16-bit length.
        if ((ergebnis == 2 || ergebnis == 3) && !mitHeader && laenge >= pos + 28) {
            for (int i = 0; i < 3; ++i)
                info[i] = U64(a + pos + 8 * i);
            pos += 24;
            const uint32_t hl = LeseU16(a + pos);
            // A stated length below 2, or longer than the rest of the answer, fails. A header
            // longer than 945 bytes is checked on its first 945 bytes and skipped as a whole.
            if (laenge - pos < hl || hl < 2) {
                ShowInfoBox((prefix + "Die vom Korvandi-Datenbankserver übertragene Datei hat eine ungültige "
                                      "Struktur (Header abgeschnitten).")
                                .c_str(),
                            Rec(), 0, 0);
                return kArchivFehler;
            }
            std::memcpy(header, a + pos, std::min<uint32_t>(hl, kArchivHeaderSize));
            if (!Server_PruefeDateiStruktur(header, hl, prefix.c_str()))
                return kArchivFehler;
            mitHeader = true;
            pos += hl;
            // This part's expansion room shrinks by the header: with hl = 945 it is 589,295. Later
            // passes start again from the full 590,240.
            kapazitaet = hl < kArchivExpandMax ? kArchivExpandMax - hl : 0;
        }
        const uint32_t dl = laenge - pos;
        if (dl > 0) {
            // The checksums run over the data as received, still scrambled. The last argument is
            // true only for the first part carrying data, where `gespeichert` equals `dl`.
            gespeichert += dl;
            UpdateFileChecksums(a + pos, dl, crc1, crc2, summe, gespeichert == dl);
            // A copy, so the receive buffer is not changed by the unmasking.
            daten.assign(a + pos, a + pos + dl);
            Entmaske(daten.data(), dl);
            const uint8_t* schreib = daten.data();
            uint32_t sl = dl;
            if (codeByte & 0x80) {
                entpackt.resize(kArchivExpandMax);
                uint32_t aus = kapazitaet;
                // `aus` goes in as the room and comes back as the expanded size; zero, or more
                // than the room, fails.
                const int z = ZipUncompress(0, entpackt.data(), aus, daten.data(), dl);
                if (z != kZipOk || aus == 0 || aus > kapazitaet) {
                    fehler("Die Datei konnte nicht dekomprimiert werden: " + ziel);
                    return kArchivFehler;
                }
                schreib = entpackt.data();
                sl = aus;
            }
            unkompr += sl;
            uint32_t w = 0;
            if (!platform::WriteFile(h, schreib, sl, &w) || w != sl) {
                fehler("Die Datei konnte nicht beschrieben werden: " + ziel);
                return kArchivFehler;
            }
        }
        if (ergebnis == 1 || ergebnis == 3)
            continue;

        // The last part: compare.
        std::string t;
        bool anders = false;
        // With a header of kind 1 or more, the data are compared with both the header and the
        // document; otherwise only the expanded length is compared with the document.
        if (mitHeader && LeseU16(header + ArchivHeaderOff::Art) >= 1) {
            headerInfo = 1;
            bool transfer = false;
            if (unkompr != LeseU32(header + ArchivHeaderOff::LaengeUnkompr)) {
                t += "\nDie Datei hat eine ungültige Original-Länge im Vergleich zu den in der Datei gespeicherten "
                     "Informationen.";
                transfer = true;
            }
            if (gespeichert != LeseU32(header + ArchivHeaderOff::LaengeKompr)) {
                t += "\nDie Datei hat eine ungültige komprimierte Länge im Vergleich zu den in der Datei "
                     "gespeicherten Informationen.";
                transfer = true;
            }
            if (crc1 != U64(header + ArchivHeaderOff::Crc1) || crc2 != U64(header + ArchivHeaderOff::Crc2)) {
                t += "\nDie Datei hat eine ungültige CRC-Prüfsumme im Vergleich zu den in der Datei gespeicherten "
                     "Informationen.";
                transfer = true;
            }
            if (transfer)
                t += " Es ist vermutlich ein Übertragungsfehler aufgetreten.";
            // A document without a known checksum adopts the computed pair, so its CRC comparison
            // below passes.
            if (dok.pruefsummenFlag == 0 && dok.crc1 == 0 && dok.crc2 == 0) {
                dok.crc1 = crc1;
                dok.crc2 = crc2;
                dok.pruefsummenFlag = 1;
            }
            bool dokAnders = false;
            if (unkompr != dok.laengeUnkompr) {
                t += "\nDie Datei hat eine ungültige Original-Länge im Vergleich zu den im Dokument gespeicherten "
                     "Informationen.";
                dokAnders = true;
            }
            if (gespeichert != dok.laengeKompr) {
                t += "\nDie Datei hat eine ungültige komprimierte Länge im Vergleich zu den im Dokument "
                     "gespeicherten Informationen.";
                dokAnders = true;
            }
            if (crc1 != dok.crc1 || crc2 != dok.crc2) {
                t += "\nDie Datei hat eine ungültige CRC-Prüfsumme im Vergleich zu den im Dokument gespeicherten "
                     "Informationen.";
                dokAnders = true;
            }
            // Only when the transfer matches its header but the document differs: the same DokID
            // with version 0 points to another version, anything else to another document's
            // attachment.
            if (dokAnders && !transfer)
                t +=
                    LeseU32(header + ArchivHeaderOff::DokID) == dokId && LeseU16(header + ArchivHeaderOff::Version) == 0
                        ? " Es wurde eine andere Version des Dokumentenanhanges in das Archiv kopiert, z.B. durch das "
                          "Zurückspielen einer Datensicherung."
                        : " Es ist wurde ein Dokumentenanhang eines anderen Dokuments in das Archiv kopiert und "
                          "manipuliert.";
            anders = transfer || dokAnders;
            // The document takes the header's values even when differences were found; the name is
            // terminated after 30 bytes.
            dok.laengeUnkompr = LeseU32(header + ArchivHeaderOff::LaengeUnkompr);
            dok.laengeKompr = LeseU32(header + ArchivHeaderOff::LaengeKompr);
            dok.crc1 = U64(header + ArchivHeaderOff::Crc1);
            dok.crc2 = U64(header + ArchivHeaderOff::Crc2);
            std::memcpy(&dok.datum, header + ArchivHeaderOff::Datum, 4);
            std::memcpy(&dok.zeit, header + ArchivHeaderOff::Zeit, 3);
            dok.wert16 = LeseU16(header + ArchivHeaderOff::Wert16);
            std::memcpy(dok.name, header + ArchivHeaderOff::Name, 30);
            dok.name[30] = 0;
        } else {
            if (unkompr != dok.laengeUnkompr) {
                t += "\nDie Datei hat eine ungültige Länge im Vergleich zu den im Dokument gespeicherten "
                     "Informationen.";
                anders = true;
            }
            // Without a header the document takes the lengths counted during the transfer.
            dok.laengeUnkompr = uint32_t(unkompr);
            dok.laengeKompr = uint32_t(gespeichert);
        }
        // Closed before the rename; setting the handle to invalid keeps Ende from closing it a
        // second time.
        platform::CloseFile(h);
        h = platform::kInvalidFileHandle;
        // On failure Ende still deletes the temporary file, because `behalten` is not yet set.
        if (!platform::MoveFile(tempPfad, ziel, platform::kMoveReplaceExisting)) {
            fehler("Die Datei konnte nicht beschrieben werden: " + ziel);
            return kArchivFehler;
        }
        ende.behalten = true;
        // With differences the file is kept and the box lists them; the caller gets
        // kArchivWarnung.
        if (anders) {
            const std::string box = prefix + "Fehler beim Laden der Datei '" + name + "' aus dem Archiv." + t;
            ShowInfoBox(box.c_str(), Rec(), 0, 0);
            return kArchivWarnung;
        }
        return kArchivOk;
    }
    // Reached only after kMaxDurchlaeufe passes.
    return kArchivFehler;
}

// ---- Document cache -------------------------------------------------------------

void SetDateipoolTabelle(const DateipoolTabelle& t) { g_tabelle = t; }

DateipoolDokument& DateipoolRecord() { return g_record; }

void Dateipool_Init()
{
    // Only the stamp and the count are reset; the installed table and the list's block stay.
    g_record.datum = PackedDate{};
    g_record.zeit = PackedTime{};
    g_bestaetigt.count = 0;
}

std::string Dateipool_ArchivName(uint32_t dokId)
{
    // Only the last eight digits are used: 123 gives "00000123", and 123456789 gives "23456789".
    std::string nr = std::to_string(dokId % 100'000'000);
    nr.insert(0, 8 - nr.size(), '0');
    return "SRVDAT_" + nr + ".KVDOK";
}

std::string Dateipool_LokalerPfad(const char* programmOrdner, const DateipoolDokument& dok)
{
    std::string nr = std::to_string(dok.dokId % 100'000'000);
    nr.insert(0, 8 - nr.size(), '0');
    std::string teil = "SRVDAT_" + nr + "_" + std::string(dok.dateiname);
    // A counter of 0 adds nothing; a counter of 1 adds "+2".
    if (dok.zaehler != 0) {
        teil += '+';
        teil += std::to_string(dok.zaehler + 1);
    }
    teil += '.';
    teil += dok.extension;
    CStr200 gueltig;
    gueltig.Assign(teil.c_str());
    // Only the name part is made valid; the folder is joined unchanged.
    MakeValidFileName(gueltig);
    std::string pfad = programmOrdner ? programmOrdner : "";
    // A separator is added only to a non-empty folder without one; an empty folder gives a path
    // starting with "SRVDAT\".
    if (!pfad.empty() && pfad.back() != '\\' && pfad.back() != '/')
        pfad += '\\';
    return pfad + "SRVDAT\\" + gueltig.GetText();
}

bool Server_HoleDateipoolDatei(uint32_t dokId, CStr200& pfad, uint64_t chain)
{
    // Cleared first, so every false leaves it empty.
    pfad.Clear();
    if (dokId == 0 || !g_tabelle.lesen)
        return false;
    if (!g_tabelle.lesen(dokId, g_record, DB_GiveCode2(kCC_DateipoolLesen, chain)))
        return false;
    CStr200 ordner;
    AppendFolder(ordner, '\xA7');
    const std::string lokal = Dateipool_LokalerPfad(ordner.GetText(), g_record);
    // A path cut to the output's capacity would name another file.
    if (lokal.size() > size_t(CStr200::kCapacity))
        return false;
    BestaetigtBereit(chain);
    // A number confirmed in this run returns the path without checking the file again.
    if (BestaetigtEnthaelt(dokId)) {
        pfad.Assign(lokal.c_str());
        return true;
    }
    FileIdent ident;
    const bool da = GetFileIdent(lokal, ident, 0, 0);
    // A missing file, or any difference in the two CRC-64 values, the byte sum or the size, leads
    // to a fetch.
    if (!da || ident.Crc64_1() != g_record.crc64_1 || ident.Crc64_2() != g_record.crc64_2 ||
        ident.ByteSumme() != g_record.byteSumme || ident.Size() != g_record.size) {
        ArchivDokument dok;
        dok.pruefsummenFlag = g_record.archivFlag;
        dok.crc1 = g_record.archivCrc1;
        dok.crc2 = g_record.archivCrc2;
        dok.laengeUnkompr = g_record.size;
        dok.laengeKompr = g_record.laengeKompr;
        dok.datum = g_record.datum;
        dok.zeit = g_record.zeit;
        // The record's counter travels in the request's 16-bit value.
        dok.wert16 = g_record.zaehler;
        uint8_t headerInfo = 0;
        uint64_t info[3] = {};
        // The subfolder must exist, because the temporary file is created beside the target.
        EnsureFolderExists((std::string(ordner.GetText()) + "\\SRVDAT").c_str());
        // Only kArchivFehler fails here; after kArchivWarnung the fetched file is still delivered
        // and the number remembered.
        if (Server_ArchivGetFile(Dateipool_ArchivName(dokId).c_str(), dokId, dok, headerInfo, info, lokal.c_str()) ==
            kArchivFehler)
            return false;
    }
    BestaetigtMerken(dokId);
    pfad.Assign(lokal.c_str());
    return true;
}
