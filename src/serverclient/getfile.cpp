#include "serverclient/getfile.h"

#include "platform/cp1252.h"
#include "serverclient/messagetext.h"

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
#include "platform/error.h"
#include "platform/file.h"
#include "serverclient/callcodes_login.h"
#include "serverclient/clientsocket.h"

namespace {

constexpr uint8_t kBefehlGetFile = 58;
constexpr uint32_t kAnfrageSize = 484;
constexpr uint32_t kAntwortKopf = 138;  // header, identity and reserved bytes before the data
constexpr uint32_t kOffIdent = 39;
constexpr uint8_t kCodeNichts = 19;
constexpr uint8_t kFlagKomprimiert = 0x80;
// Passes of one download: far more than a file of 4 GB in the smallest useful blocks
// needs, so that only a server that never ends is stopped by it.
constexpr uint32_t kMaxDurchlaeufe = 4'000'000;

CallCodeRec Rec() { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(kCC_GetFileMeldung)); }

void Fehler(const std::string& text) { ShowErrorBox(text.c_str(), Rec(), 0, 0); }

using serverclient_text::SysText;

// The temporary file beside the local file, removed on every way out unless it
// was moved into place.
struct TempDatei {
    std::string pfad;
    platform::FileHandle h = platform::kInvalidFileHandle;
    bool angelegt = false;
    void Schliessen()
    {
        if (h != platform::kInvalidFileHandle)
            platform::CloseFile(h);
        h = platform::kInvalidFileHandle;
    }
    ~TempDatei()
    {
        Schliessen();
        if (angelegt)
            platform::DeleteFile(pfad);
    }
};

}  // namespace

uint8_t Server_GetFile(const char* lokalPfad, const char* serverName)
{
    ServerClientState& st = ServerClient();
    if (!st.ServerModus)
        return kGetFileFehler;
    CLevelSetObj level;
    const std::string name = serverName ? serverName : "";
    const std::string ziel = lokalPfad ? lokalPfad : "";

    uint8_t req[kAnfrageSize];
    // Sends the request for the next block (the first one names the file with
    // Code 16); false after the box when it could not be sent.
    const auto anfordern = [&](bool erste) {
        Server_PumpMessages(nullptr);
        std::memset(req, 0, sizeof req);
        SchreibeU32(req + 12, kAnfrageSize);
        req[22] = kBefehlGetFile;
        req[23] = erste ? 16 : 0;
        std::memcpy(req + 82, name.data(), std::min<size_t>(name.size(), 200));
        const int r = Server_SendePaket(0, 2, req, kAnfrageSize, false, nullptr, false);
        if (r <= 0 || r == 3) {
            Fehler("Der Befehl 'GetFile' konnte nicht an den Korvandi-Datenbankserver übertragen werden.");
            return false;
        }
        return true;
    };

    TempDatei temp;
    temp.pfad = ziel + ".kvdl~";
    std::vector<uint8_t> antwort;  // the current answer, kept while the next one is asked for
    std::vector<uint8_t> entpackt;
    bool fehlgeschlagen = false;
    bool erster = true;
    uint64_t groesse = 0;
    uint64_t crc1 = 0, crc2 = 0;
    uint32_t summe = 0;

    if (!anfordern(true))
        return kGetFileFehler;
    for (uint32_t durchlauf = 0; durchlauf < kMaxDurchlaeufe; ++durchlauf) {
        const int n = Server_WarteAufAntwort(0, 2, kBefehlGetFile, DB_GiveCode(kCC_GetFileWarten));
        if (n < 0 || !st.kanal[0].EmpfangsPuffer)
            return kGetFileFehler;
        const uint32_t laenge = uint32_t(n);
        const uint8_t codeByte = st.kanal[0].EmpfangsPuffer[23];
        if (codeByte == kCodeNichts) {
            if (durchlauf == 0)
                return kGetFileNichts;
            // The server stopped after earlier blocks: the file is incomplete.
            Fehler("Die Datei '" + name + "' wurde vom Korvandi-Datenbankserver nicht vollständig übertragen.");
            return kGetFileFehler;
        }
        const uint8_t ergebnis = codeByte & 0x3F;
        if (ergebnis > 1) {
            std::string t =
                "Beim Senden der Datei '" + name +
                "' vom Korvandi-Datenbankserver ist ein Fehler aufgetreten, Code: " + std::to_string(ergebnis);
            if (ergebnis == 20)
                t += "\n\nEs ist gerade eine andere Dateiübertragung aktiv.";
            else if (ergebnis == 2)
                t += "\nDateifehler: " + SysText(LeseU32(st.kanal[0].EmpfangsPuffer + 28));
            Fehler(t);
            return ergebnis == kCodeNichts && durchlauf == 0 ? kGetFileNichts : kGetFileFehler;
        }
        if (laenge < kAntwortKopf) {
            Fehler("Die Antwort des Korvandi-Datenbankservers auf 'GetFile' ist beschädigt (Länge " +
                   std::to_string(laenge) + "): " + name);
            return kGetFileFehler;
        }
        if (erster) {
            temp.h = platform::CreateFile(temp.pfad,
                                          platform::kFileRead | platform::kFileWrite | platform::kFileWriteAttributes,
                                          platform::kShareRead, platform::kCreateAlways, platform::kAttrNormal);
            if (temp.h == platform::kInvalidFileHandle) {
                const uint32_t e = platform::GetLastError();
                Fehler("Die Datei konnte nicht angelegt werden: " + ziel + "\n" + SysText(e));
                return kGetFileFehler;
            }
            temp.angelegt = true;
        }

        // More blocks follow: the next one is asked for before this one is expanded
        // and written, so that the server prepares it meanwhile. The answer is
        // copied first; the request goes out exactly as it would after the work.
        // From here to the next wait nothing returns, so an answer asked for is
        // always read.
        antwort.assign(st.kanal[0].EmpfangsPuffer, st.kanal[0].EmpfangsPuffer + laenge);
        const uint8_t* a = antwort.data();
        if (ergebnis == 1 && durchlauf + 1 < kMaxDurchlaeufe && !anfordern(false))
            return kGetFileFehler;

        FileIdent ident;
        std::memcpy(ident.bytes, a + kOffIdent, FileIdent::kSize);

        const uint8_t* daten = a + kAntwortKopf;
        uint32_t datenLaenge = laenge - kAntwortKopf;
        if (datenLaenge > 0 && (codeByte & kFlagKomprimiert)) {
            if (entpackt.empty())
                entpackt.resize(kGetFileBlockMax);
            uint32_t aus = kGetFileBlockMax;
            const int z = ZipUncompress(0, entpackt.data(), aus, daten, datenLaenge);
            const uint32_t soll = LeseU32(a + 16);
            if (z != kZipOk || aus == 0 || aus > kGetFileBlockMax) {
                Fehler("Die Datei konnte nicht dekomprimiert werden: " + name);
                fehlgeschlagen = true;
            } else {
                if (soll < kAntwortKopf || aus != soll - kAntwortKopf) {
                    Fehler("Die Datei konnte nicht dekomprimiert werden (ungültige Länge): " + name);
                    fehlgeschlagen = true;
                }
                daten = entpackt.data();
                datenLaenge = aus;
            }
        }
        if (datenLaenge > 0) {
            groesse += datenLaenge;
            UpdateFileChecksums(daten, datenLaenge, crc1, crc2, summe, erster);
            uint32_t geschrieben = 0;
            if (!fehlgeschlagen &&
                (!platform::WriteFile(temp.h, daten, datenLaenge, &geschrieben) || geschrieben != datenLaenge)) {
                const uint32_t e = platform::GetLastError();
                Fehler("Die Datei konnte nicht beschrieben werden: " + ziel + "\nDateifehler: " + SysText(e));
                fehlgeschlagen = true;
            }
            erster = false;
        } else if (erster) {
            // An empty file: the sums start here all the same.
            UpdateFileChecksums(daten, 0, crc1, crc2, summe, true);
            erster = false;
        }
        if (groesse > ident.Size() && !fehlgeschlagen) {
            Fehler("Die Datei konnte nicht beschrieben werden: " + ziel + "\nungültige Dateilänge.");
            fehlgeschlagen = true;
        }
        if (ergebnis == 1)
            continue;

        // The last block: the whole file against the server's identity.
        if (fehlgeschlagen)
            return kGetFileFehler;
        if (groesse != ident.Size()) {
            Fehler("Die Datei konnte nicht beschrieben werden: " + ziel + "\nungültige Dateilänge.");
            return kGetFileFehler;
        }
        if (crc1 != ident.Crc64_1() || crc2 != ident.Crc64_2()) {
            Fehler("Die Datei konnte nicht beschrieben werden: " + ziel + "\nungültige Prüfsummen.");
            return kGetFileFehler;
        }
        const platform::FileTime c = ident.CreationTime(), z = ident.LastAccessTime(), w = ident.LastWriteTime();
        if (!platform::SetFileTime(temp.h, &c, &z, &w)) {
            const uint32_t e = platform::GetLastError();
            Fehler("Das Datei-Datum konnte nicht belegt werden: " + ziel + "\n\nGrund: " + SysText(e));
            return kGetFileFehler;
        }
        temp.Schliessen();
        // The suite's programs arrive as ".exe" files; on this host they need the
        // execute permission to be started.
        if (ziel.size() >= 4 && platform::Cp1252EqualNoCase(std::string_view(ziel).substr(ziel.size() - 4), ".exe") &&
            !platform::MakeExecutable(temp.pfad)) {
            const uint32_t e = platform::GetLastError();
            Fehler("Die Datei konnte nicht beschrieben werden: " + ziel + "\nDateifehler: " + SysText(e));
            return kGetFileFehler;
        }
        if (!platform::MoveFile(temp.pfad, ziel, platform::kMoveReplaceExisting)) {
            const uint32_t e = platform::GetLastError();
            Fehler("Die Datei konnte nicht beschrieben werden: " + ziel + "\nDateifehler: " + SysText(e));
            return kGetFileFehler;
        }
        temp.angelegt = false;
        return kGetFileOk;
    }
    Fehler("Die Datei konnte nicht beschrieben werden: " + ziel + "\nungültige Dateilänge.");
    return kGetFileFehler;
}
