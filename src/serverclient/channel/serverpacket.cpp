/*
 * Computes and checks the two packet checksums, a CRC-32 state and a byte sum, over each packet
 * from kChecksummedFrom up to SizeInhalt. It also picks padded send lengths, packs and unpacks
 * packet bodies behind a copied header, and builds the German user texts for command names,
 * cut-off reasons, reconnect refusals and fatal server errors. SealPacket and CheckPacketSums both
 * rely on Server_Pruefsummen, so sealing and checking always cover the same bytes. CompressPacket
 * and ExpandPacket mirror each other: a flag bit in Code marks a packed body, and SizeUnkompr
 * records the length to restore.
 */
#include "serverclient/channel/serverpacket.h"

#include "base/checksum/checksum.h"
#include "base/compress/compress.h"
#include "platform/byteorder.h"
#include "serverclient/channel/messagetext.h"

// Gives the caller the CRC state that base::Crc32Update returns after the last piece, starting
// from 0xFFFFFFFF, and the plain byte total, which wraps modulo 2^32. With length 0 the loop never
// runs, so crc is 0xFFFFFFFF and sum is 0.
void Server_Pruefsummen(const void* data, size_t length, uint32_t& crc, uint32_t& sum)
{
    // One pass in pieces that stay in the first-level cache: each piece goes
    // through the CRC and is read again, still there, for the byte sum.
    constexpr size_t kPiece = 4096;
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t c = 0xFFFFFFFFu;
    uint32_t s = 0;
    while (length > 0) {
        // For example, length 10000 is read as pieces of 4096, 4096 and 1808 bytes.
        const size_t n = length < kPiece ? length : kPiece;
        c = base::Crc32Update(c, p, n);
        for (size_t i = 0; i < n; ++i)
            s += p[i];
        p += n;
        length -= n;
    }
    crc = c;
    sum = s;
}

namespace serverclient {

// Must run after every header change that lies inside the checksummed range, such as the block
// number or SizeWennAdd, which is why the send paths call it last. Filler bytes beyond SizeInhalt
// are not covered. SizeInhalt must be at least kChecksummedFrom.
void SealPacket(uint8_t* packet)
{
    ServerPaketKopf& k = ServerPaketKopf::At(packet);
    uint32_t crc = 0, sum = 0;
    Server_Pruefsummen(packet + ServerPaketKopf::kChecksummedFrom, k.SizeInhalt() - ServerPaketKopf::kChecksummedFrom,
                       crc, sum);
    k.SetSUM(sum);
    k.SetCRC(crc);
}

// The sum is compared before the CRC, so a packet where both are wrong reports kSumWrong.
PacketSums CheckPacketSums(const uint8_t* packet)
{
    const ServerPaketKopf& k = ServerPaketKopf::At(packet);
    uint32_t crc = 0, sum = 0;
    Server_Pruefsummen(packet + ServerPaketKopf::kChecksummedFrom, k.SizeInhalt() - ServerPaketKopf::kChecksummedFrom,
                       crc, sum);
    if (sum != k.SUM())
        return PacketSums::kSumWrong;
    if (crc != k.CRC())
        return PacketSums::kCrcWrong;
    return PacketSums::kGood;
}

// Sizes inside the four listed ranges are raised to one byte past the top of their range, and any
// other size comes back unchanged. For example, 1000 becomes 1461, 3000 becomes 3761, and 2000 or
// 0 stay as they are. Send stores the difference in the 16-bit SizeWennAdd field and zero-fills
// the extra bytes.
uint32_t PaddedLength(uint32_t s)
{
    if (s >= 1 && s <= 1'460)
        return 1'461;
    if (s >= 2'921 && s <= 3'760)
        return 3'761;
    if (s >= 4'381 && s <= 5'840)
        return 5'841;
    if (s >= 7'301 && s <= 8'140)
        return 8'141;
    return s;
}

// Returns a German display name for a command byte. Unlisted values, including gaps such as 2, 15
// or 18, give nullptr, so callers must check before using the text.
const char* CommandName(uint8_t befehl)
{
    switch (befehl) {
        case 0:
            return "Tabelle Hintergrundzugriff";
        case 1:
            return "Tabelle Schnellzugriff";
        case 3:
            return "Tabelle Lesezugriff kurz";
        case 4:
            return "Tabelle Lesezugriff lang (mit Satzsperre)";
        case 5:
            return "Tabelle Transaktionsstart";
        case 6:
            return "Tabelle Schreibzugriff kurz";
        case 7:
            return "Tabelle Schreibzugriff lang";
        case 8:
            return "Tabelle Schreibzugriff Test";
        case 9:
            return "Tabelle Transaktionsabbruch";
        case 10:
            return "Abbruch des Wartedialoges";
        case 11:
            return "Tabelle Daten speichern";
        case 12:
            return "Tabelle Satzsperre";
        case 13:
            return "Tabelle Satzfreigabe";
        case 14:
            return "Benutzer-Info Abfrage";
        case 16:
            return "Server-Wartungsmodus";
        case 17:
            return "Tabelle öffnen";
        case 19:
            return "Tabelle Freigabe";
        case 20:
            return "Tabelle Satzsperre Test";
        case 21:
            return "System-Anmeldung";
        case 22:
            return "Benutzer-Anmeldung";
        case 23:
            return "Ping";
        case 24:
            return "Abmeldung";
        case 30:
            return "Protokolleintrag senden";
        case 31:
            return "DaSi Liste abrufen";
        case 32:
            return "DaSi ausführen";
        case 34:
            return "DaSi zurückspielen";
        case 37:
            return "DaSi laden";
        case 38:
            return "DaSi speichern";
        case 39:
            return "Archivdatei laden";
        case 40:
            return "Archivdatei speichern";
        case 41:
            return "Server Konsolenanzeige abrufen";
        case 43:
            return "Archivdatei prüfen";
        case 44:
            return "Archivdatei löschen";
        case 45:
            return "Archivdatei umbenennen";
        case 47:
            return "Shutdown";
        case 58:
            return "IO-GetFile";
        case 59:
            return "IO-PutFile";
        case 60:
            return "IO-MoveFile";
        case 61:
            return "IO-DeleteFile";
        case 62:
            return "IO-DateiSuchen";
        case 63:
            return "IO-SuchePfad";
        case 64:
            return "IO-FileExists";
        case 68:
            return "TSE - Abruf Statusinformationen";
        case 69:
            return "TSE - Bereitstellung für Transaktion";
        case 70:
            return "TSE - Interne Initialisierung";
        case 100:
            return "Warte auf Daten";
        default:
            return nullptr;
    }
}

}  // namespace serverclient

// Kind 1 puts the article "der " in front of the service name, kind 2 puts "den ", and any other
// value gives the bare name. Each call overwrites the same static buffer, so a pointer kept from
// an earlier call shows the latest text.
const char* Server_DienstName(int kind)
{
    // The longest result, a four-character article plus the name plus the terminator, is 36 bytes,
    // which fits in 64.
    static char buffer[64];
    std::string t;
    if (kind == 1)
        t = "der ";
    else if (kind == 2)
        t = "den ";
    t += "Korvandi-Datenbankserver-Dienst";
    std::memcpy(buffer, t.c_str(), t.size() + 1);
    return buffer;
}

namespace serverclient {

// Packs only the body and then copies the source header into out. In that copy, SizeUnkompr is set
// to the original size, SizeInhalt to the header plus the packed length, and flagBit is added to
// Code. For example, a 2000-byte packet whose body packs to 1500 bytes returns kHeader + 1500.
std::optional<uint32_t> CompressPacket(const uint8_t* packet, uint8_t* out, uint32_t outCap, uint8_t flagBit)
{
    constexpr uint32_t kHeader = ServerPaketKopf::kSize;
    const uint32_t size = ServerPaketKopf::At(packet).SizeInhalt();
    // Rejected cases are a header-only packet, a packet larger than kMaxPacketSize, or an out
    // buffer with no room past the header.
    if (size <= kHeader || size > kMaxPacketSize || outCap <= kHeader)
        return std::nullopt;
    // Goes in as the room after the header and comes back from ZipCompress as the packed length.
    uint32_t len = outCap - kHeader;
    if (ZipCompress(0, out + kHeader, len, packet + kHeader, size - kHeader, 6, nullptr) != base::kZipOk)
        return std::nullopt;
    // When packing saves nothing, nullopt tells the caller to send the original instead.
    if (kHeader + len >= size)
        return std::nullopt;
    ServerPaketKopf& k = ServerPaketKopf::At(out);
    // The header is written only now, because ZipCompress wrote solely past kHeader.
    k = ServerPaketKopf::At(packet);
    k.SetSizeUnkompr(size);
    k.SetSizeInhalt(kHeader + len);
    k.SetCode(uint8_t(k.Code() | flagBit));
    return k.SizeInhalt();
}

// Reverses CompressPacket. The result may not exceed the smaller of outCap and kMaxPacketSize, and
// the flag bit must be set, or nullopt comes back.
std::optional<uint32_t> ExpandPacket(const uint8_t* packet, uint8_t* out, uint32_t outCap, uint8_t flagBit)
{
    constexpr uint32_t kHeader = ServerPaketKopf::kSize;
    const ServerPaketKopf& in = ServerPaketKopf::At(packet);
    const uint32_t cap = outCap < kMaxPacketSize ? outCap : kMaxPacketSize;
    if ((in.Code() & flagBit) == 0 || in.SizeInhalt() < kHeader || in.SizeInhalt() > kMaxPacketSize ||
        in.SizeUnkompr() < kHeader || in.SizeUnkompr() > cap)
        return std::nullopt;
    uint32_t len = in.SizeUnkompr() - kHeader;
    const uint32_t want = len;
    // When both the stored and the restored lengths are header-only, there is nothing to unpack
    // and only the header is copied.
    if (want > 0 || in.SizeInhalt() > kHeader) {
        int r = ZipUncompress(0, out + kHeader, len, packet + kHeader, in.SizeInhalt() - kHeader);
        // The unpacked length must match SizeUnkompr exactly; a shorter result also fails.
        if (r != base::kZipOk || len != want)
            return std::nullopt;
    }
    // Restores the header with SizeInhalt set to the unpacked length and the flag bit cleared, so
    // the packet reads as never packed.
    ServerPaketKopf& k = ServerPaketKopf::At(out);
    k = in;
    k.SetSizeInhalt(k.SizeUnkompr());
    k.SetCode(uint8_t(k.Code() & ~flagBit));
    return k.SizeInhalt();
}

}  // namespace serverclient

// Appends to text rather than replacing it. Codes 40 and 46 share the checksum wording, and any
// unlisted code is added as "(Code: n)".
void Server_KappGrundText(std::string& text, uint8_t grund)
{
    switch (grund) {
        case 31:
            text += "Unterbrochen und blockiert Datensatz";
            break;
        case 32:
            text += "Unterbrochen und blockiert Funktion";
            break;
        case 33:
            text += "TimeOut und blockiert Tabelle";
            break;
        case 34:
            text += "TimeOut und blockiert Datensatz";
            break;
        case 35:
            text += "Zu wenig Server-Hauptspeicher (RAM)";
            break;
        case 36:
            text += "Zu wenig Server-Speicher (Festplatte)";
            break;
        case 37:
            text += "Administrator-Anweisung (KILL)";
            break;
        case 38:
            text += "Unterbrochen wg. Korvandi-Update durchgeführt";
            break;
        case 39:
            text += "Falsche Programmversion bei Anmeldung";
            break;
        case 40:
        case 46:
            text += "Empfang falscher Daten (Checksumme)";
            break;
        case 41:
            text += "Empfang falscher Daten (Tabellengröße)";
            break;
        case 42:
            text += "Empfang falscher Daten (Indexgröße)";
            break;
        case 43:
            text += "Empfang falscher Daten (Kopfdaten ungültig)";
            break;
        case 44:
            text += "Empfang falscher Daten (Empfangspuffergröße)";
            break;
        case 45:
            text += "Empfang falscher Daten (Dekompression)";
            break;
        case 47:
            text += "Empfang falscher Daten (Paketnummer)";
            break;
        case 48:
            text += "Empfang falscher Daten (Zu viele Daten)";
            break;
        case 49:
            text += "Empfang falscher Daten (Kopfdaten zu groß)";
            break;
        default:
            text += "(Code: ";
            text += std::to_string(unsigned(grund));
            text += ")";
    }
}

namespace {

// Refusal statuses of the reconnect answer (its Code; 0 is acceptance).
enum ReconnectRefusal : uint8_t {
    kOutOfStep = 1,  // sent and received data do not agree
    kClosedByServer = 2,
    kCutOff = 3,  // the reason is the low byte of Fehlercode
    kServerRestarted = 4,
};

}  // namespace

// Replaces text. It first states the system error number and its description, then adds a refusal
// text chosen by the reconnect answer's Code, and ends with a notice that the program must close.
void Server_SendeStatusText(std::string& text, const ServerPaketKopf& antwort, uint32_t fehler)
{
    using serverclient::Decimal;
    using serverclient::SystemText;
    text = base::SubstituteArgs(
        "Das Senden eines Datenpaketes an das Korvandi-Datenbankserver-Programm wurde vom Windows-System nicht "
        "durchgeführt, Fehler Nr. %1\n\nWindows-Fehlerbeschreibung: %2\n\n",
        {Decimal(fehler), SystemText(fehler)});
    text += "Die Verbindung wurde wieder aufgenommen, es trat jedoch folgender Fehler auf:\n\n";
    switch (antwort.Code()) {
        case kOutOfStep:
            text +=
                "Die Angaben über gesendete und empfangene Daten stimmen nicht überein. Eine Synchronisation mit der "
                "Datenbank ist nicht mehr möglich.";
            break;
        case kClosedByServer:
            text += "Die Verbindung wurde auf Server-Seite bereits geschlossen.";
            break;
        case kCutOff:
            text += "Die Verbindung zum Korvandi-Datenbankserver-Programm wurde gekappt: ";
            // Only the low byte of Fehlercode carries the reason. For example, 0x0128 gives 0x28,
            // which is 40, the checksum wording.
            Server_KappGrundText(text, uint8_t(antwort.Fehlercode() & 0xFF));
            break;
        case kServerRestarted:
            text += "Der Korvandi-Datenbankserver wurde inzwischen neu gestartet.";
            break;
        default:
            text += "(Unbekannt).";
            break;
    }
    text += "\n\nKorvandi muß geschlossen werden.";
}

namespace {

// Chooses a text in this order: types 231 to 238 get fixed wordings, and types 240 to 249 get the
// invalid-data wording with the type number. For any other type, a nonzero fehlercode gives the
// file-system wording with the system text, and otherwise the generic "command could not be
// processed" wording is used.
std::string ServerErrorText(uint8_t typ, uint8_t code, uint32_t fehlercode)
{
    const char* ende = "\n\nKorvandi muß geschlossen werden.";
    const std::string kap = "Die Verbindung zum Korvandi-Datenbankserver-Programm ";
    switch (typ) {
        case 231:
            return kap +
                   "hatte den Status 'Unterbrochen' und hat einen Datensatz blockiert, der von einem anderen Anwender "
                   "angefordert wurde. Die Verbindung wurde gekappt." +
                   ende;
        case 232:
            return kap +
                   "hatte den Status 'Unterbrochen' und hat eine Funktion blockiert, die von einem anderen Anwender "
                   "angefordert wurde. Die Verbindung wurde gekappt." +
                   ende;
        case 233:
            return kap +
                   "wurde aufgrund einer Zeitüberschreitung gekappt, da dieser Rechner eine Datenbank-Tabelle "
                   "blockiert hat." +
                   ende;
        case 234:
            return kap +
                   "wurde aufgrund einer Zeitüberschreitung gekappt, da dieser Rechner einen Datensatz aus einer "
                   "Datenbank-Tabelle blockiert hat." +
                   ende;
        case 235:
            return std::string(
                       "Der Korvandi-Datenbank-Server meldet: Es steht zu wenig Hauptspeicher (RAM) zur weiteren "
                       "Verarbeitung zur Verfügung.") +
                   ende;
        case 236:
            return std::string(
                       "Das Korvandi-Datenbankserver-Programm meldet zu wenig Festplatten-Speicher auf dem Server. "
                       "Die Verbindung wurde gekappt.") +
                   ende;
        case 237:
            return kap + "wurde durch eine Administrator-Anweisung (KILL) gekappt." + ende;
        case 238:
            return std::string(
                       "Das Korvandi-Datenbankserver-Programm hat diese Verbindung gekappt, weil ein Programmupdate "
                       "eingespielt wurde.") +
                   ende;
        default:
            break;
    }
    if (typ >= 240 && typ <= 249)
        return "Das Korvandi-Datenbankserver-Programm meldet den Empfang ungültiger Daten (Code " +
               std::to_string(unsigned(typ)) + "). Aus Sicherheitsgründen werden alle Verbindungen gekappt." + ende;
    std::string t;
    if (fehlercode != 0) {
        t = "Das Korvandi-Datenbankserver-Programm meldet: Es ist ein fataler Fehler im Dateisystem des Servers "
            "aufgetreten, Fehlercode: " +
            std::to_string(unsigned(typ));
        // The secondary code is shown as " / code" only when it is nonzero, so type 250 with code
        // 0 shows just 250.
        if (code != 0)
            t += " / " + std::to_string(unsigned(code));
        t += " Windows-Fehlercode: " + std::to_string(fehlercode) + " Fehlertext: ";
        std::string sys = serverclient::SystemText(fehlercode);
        // At most 200 characters of the system description are kept in the message.
        if (sys.size() > 200)
            sys.resize(200);
        t += sys;
        t += "\n\n(Siehe Server-Konsole für Details) Korvandi muß geschlossen werden. Starten Sie das "
             "Korvandi-Datenbankserver-Programm und den Server-Rechner komplett neu. Prüfen Sie den "
             "Festplatten-Speicherplatz und führen Sie ggf. eine Datenträger-Überprüfung durch.";
        return t;
    }
    t = "Der letzte Befehl konnte vom Korvandi-Datenbankserver-Programm nicht verarbeitet werden, Fehlercode: " +
        std::to_string(unsigned(typ));
    if (code != 0)
        t += " / " + std::to_string(unsigned(code));
    t += "\n\n(Siehe Server-Konsole für Details) Korvandi muß geschlossen werden.";
    return t;
}

}  // namespace

// Replaces, not appends to, whatever text already held.
void Server_FehlerBeenden(std::string& text, uint8_t typ, uint8_t code, uint32_t fehlercode)
{
    text = ServerErrorText(typ, code, fehlercode);
}
