/*
 * Logs this workstation in on channel 0 and turns the server's answer code into a box, a forced
 * resend, a computer-number prompt, a refusal or an acceptance. Server_Anmelden runs up to
 * kMaxRunden rounds of BaueAnfrage, Server_SendePaket and Server_WarteAufAntwort, copying each
 * answer into one local buffer that later steps read at fixed offsets. ServerLogin() holds the
 * process-wide login values and ServerClient() the channel and server-mode flags; only an accepted
 * answer sets server mode, and every refusal goes through Abbrechen. Helpers read and filter the
 * answer's file list, format bytes as hex text and write the dump file.
 */
#include "serverclient/login.h"

#include "serverclient/messagetext.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "base/callcode/callcode.h"
#include "base/format/date.h"
#include "base/messages/message.h"
#include "base/startup/globals.h"
#include "base/startup/startup.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/sysinfo.h"
#include "serverclient/callcodes_login.h"
#include "serverclient/clientsocket.h"
#include "serverclient/rechnernr.h"
#include "serverclient/remotesession.h"

namespace {

// Answer offsets of the login (from the start of the packet).
constexpr uint32_t kOffScrambleKopf = 32;
constexpr uint32_t kOffScrambleDaten = 38;
// Answers shorter than this end inside the scrambled region, so they are not unscrambled and no
// number fields are taken from them.
constexpr uint32_t kAnfangLesbar = kOffScrambleDaten + kAnmeldeAntwortLaenge;  // 2233
constexpr uint32_t kOffFortschritt = 193;
constexpr uint32_t kOffAnzahlRechner = 197;
constexpr uint32_t kOffErsteFreie = 198;
constexpr uint32_t kOffSession = 200;
constexpr uint32_t kOffThread = 202;
constexpr uint32_t kOffName = 358;
constexpr uint32_t kOffBenutzer = 378;
constexpr uint32_t kOffProduktBenutzer = 398;
constexpr uint32_t kOffText20 = 478;
constexpr uint32_t kOffSessions = 1958;
constexpr uint32_t kOffProzesse = 2038;
constexpr uint32_t kOffServerKennung = 2118;
constexpr uint32_t kOffLoginKennung = 2126;
constexpr uint32_t kOffSpeicherFehler = 2134;
constexpr uint32_t kOffTabellenBits = 2140;
constexpr uint32_t kOffServerDatum = 2190;
constexpr uint32_t kOffKunde = 2195;
constexpr uint32_t kOffRechnerNr = 2199;
constexpr uint32_t kOffRemoteWieRechner = 2202;
constexpr uint32_t kOffSprache = 2204;

// When this many rounds pass without a conclusion, the loop ends and the login is refused after
// it.
constexpr int kMaxRunden = 50;  // request rounds of one login (resends, number prompts)

// Little-endian: p[0] is the lowest byte, because the loop starts at p[7] and shifts it up seven
// times; bytes 01 00 00 00 00 00 00 00 give 1.
uint64_t LeseU64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

using serverclient_text::Ersetze;
using serverclient_text::Zahl;

// With a nonzero chain the code is joined to the caller's chain through DB_GiveCode2; with 0 only
// DB_GiveCode of the code is used.
CallCodeRec Rec(uint32_t code, uint64_t chain = 0)
{
    return CallCodeRec::CallCodeRec_CodeOnly(chain ? DB_GiveCode2(code, chain) : DB_GiveCode(code));
}

// A text field of the answer: up to the first zero, at most n characters,
// control characters as '?'.
std::string Feld(const uint8_t* p, size_t n)
{
    // A field without a zero yields exactly n characters; bytes 'A', 0x07, 'B', 0 give "A?B".
    std::string s;
    for (size_t i = 0; i < n && p[i]; ++i)
        s += p[i] < 32 ? '?' : char(p[i]);
    return s;
}

// A text field of the request: the text, a terminating zero unless it fills the
// field, random bytes after the zero.
void TextFeld(uint8_t* p, size_t n, std::string_view text)
{
    // Text longer than the field fills it with no terminator; a 3-character name in a 50-byte
    // field gives 3 bytes, a zero at 3, and random bytes at 4 to 49.
    const size_t len = std::min(text.size(), n);
    if (len)
        std::memcpy(p, text.data(), len);
    if (len < n) {
        p[len] = 0;
        if (len + 1 < n)
            platform::RandomBytes(p + len + 1, n - len - 1);
    }
}

// Day and month always take two digits (the tens digit comes from /10 % 10), and the year is
// padded to four, so year 7 becomes "0007".
std::string Datum(const PackedDate& d)
{
    char b[16];
    const int day = d.day, month = d.month, year = d.year;
    b[0] = char('0' + day / 10 % 10);
    b[1] = char('0' + day % 10);
    b[2] = '.';
    b[3] = char('0' + month / 10 % 10);
    b[4] = char('0' + month % 10);
    b[5] = '.';
    std::string s(b, 6);
    std::string y = std::to_string(year);
    while (y.size() < 4)
        y.insert(y.begin(), '0');
    return s + y;
}

// a.b-c of a version number n.
std::string Version(uint32_t n)
{
    // For 3,000,003: 3000003 / 1000000 = 3, 3000003 / 10000 % 100 = 0, 3000003 % 10000 = 3 padded
    // to "003", giving "3.0-003".
    std::string c = std::to_string(n % 10000);
    while (c.size() < 3)
        c.insert(c.begin(), '0');
    return std::to_string(n / 1000000) + "." + std::to_string(n / 10000 % 100) + "-" + c;
}

// Every error box of the login is filed under kCC_AnmeldungMeldung, chained to the caller's code.
void Fehlerbox(const std::string& text, uint64_t chain)
{
    ShowErrorBox(text.c_str(), Rec(kCC_AnmeldungMeldung, chain), 0, 0);
}

// The channel off and server mode off: a refused login leaves nothing behind.
void Abbrechen()
{
    Server_KanalAbmelden(0);
    ServerClient().ServerModus = 0;
}

// Used when no prompt is installed; its 0 makes the round fall through to step 7 as not accepted,
// so the login ends.
uint16_t StandardAbfrage(const char*, const char*, uint16_t)
{
    ShowInfoBox(kRechnerNrNichtEingebbar, Rec(kCC_AnmeldungRechnerNr), 0, 0);
    return 0;
}

// Zeroing first leaves every field not written here at 0. With valid access data the company,
// password, licence, IP mode, password selector and starter ID go out; otherwise only the server
// identifier at 333. Scrambling must stay last, since it works on the bytes already in place.
void BaueAnfrage(uint8_t* p, const ZugangsdatenRec& zd, bool erzwungen)
{
    ServerClientState& st = ServerClient();
    std::memset(p, 0, kAnmeldeAnfrageGroesse);
    SchreibeU32(p + 12, kAnmeldeAnfrageGroesse);
    p[22] = kBefehlAnmeldung;
    p[23] = erzwungen ? 1 : 0;
    SchreibeU32(p + 28, 200);
    SchreibeU32(p + 38, 1);
    p[42] = IsRemoteSession() ? 1 : 0;
    CStr200 rechner;
    GetRechnername(rechner);
    TextFeld(p + 43, 50, rechner.GetText());
    TextFeld(p + 93, 30, platform::GetUserName().value_or(""));
    // A session number of 0 or 1 is sent as 1.
    p[143] = SessionNr >= 2 ? SessionNr : 1;
    p[145] = 1;
    SchreibeU32(p + 146, kProgrammVersion);
    SchreibeU32(p + 150, 0x01040000);
    p[154] = st.KompressionAktiv;
    p[155] = 1;
    p[156] = zd.Gueltig();
    const bool cloud = zd.Gueltig() != 0;
    TextFeld(p + 161, 80, cloud ? zd.Firma() : std::string_view());
    TextFeld(p + 244, 80, cloud ? zd.ServerPW1() : std::string_view());
    if (cloud) {
        SchreibeU32(p + 157, zd.ServerLIZ());
        p[241] = zd.IPManuell();
        SchreibeU16(p + 242, zd.PWAusw());
        SchreibeU64(p + 325, zd.StarterID());
    } else {
        SchreibeU64(p + 333, zd.ServerKennung());
    }
    // Only the last three digits go out: computer number 1042 is sent as 42.
    SchreibeU16(p + 341, uint16_t(st.RechnerNr % 1000));
    TextFeld(p + 343, 80, {});
    TextFeld(p + 432, 80, {});
    TextFeld(p + 515, 80, {});
    SchreibeU32(p + 603, 607);
    Server_AnmeldungVerwuerfeln(p + kOffScrambleKopf, p + kOffScrambleDaten);
}

// The holder block is added only when the name field is not empty; the session and thread lines
// appear only when they are nonzero.
std::string Code2Text(const uint8_t* a, uint16_t rechnerNr)
{
    std::string t = Ersetze(
        "Achtung: Es ist bereits ein Client mit der Rechnernummer %1 (Session %2) beim "
        "Korvandi-Datenbankserver-Programm angemeldet.",
        {Zahl(rechnerNr % 1000), Zahl(LeseU16(a + kOffSession))});
    const std::string name = Feld(a + kOffName, 20);
    if (!name.empty()) {
        t += "\n\nRechnername: " + name;
        const std::string benutzer = Feld(a + kOffBenutzer, 20);
        if (!benutzer.empty())
            t += "\nWindows-Benutzername: " + benutzer;
        if (LeseU16(a + kOffSession))
            t += "\nSession: " + Zahl(LeseU16(a + kOffSession));
        if (LeseU16(a + kOffThread))
            t += "\nThread: " + Zahl(LeseU16(a + kOffThread));
        const std::string produkt = Feld(a + kOffProduktBenutzer, 20);
        if (!produkt.empty())
            t += "\nKorvandi-Benutzer: " + produkt;
    }
    return t;
}

// The version at offset 28 is the other client's. The list stops at 40 entries even when the count
// byte says more, and names are padded to 20 so the columns line up.
std::string Code7Text(const uint8_t* a, bool cloud)
{
    std::string t = "Achtung: Es ist bereits ein Client mit einer abweichenden Programmversionsnummer angemeldet.\n";
    t += "Bereits angemeldete Version: " + Version(LeseU32(a + 28)) + "\n";
    t += "Version dieses Clients: " + Version(kProgrammVersion) + "\n\n";
    t += "Bisher angemeldete Rechner:\n\n";
    const int n = std::min<int>(a[kOffAnzahlRechner], 40);
    for (int i = 0; i < n; ++i) {
        std::string name = Feld(a + kOffName + 20 * i, 20);
        name.resize(20, ' ');
        t += Zahl(LeseU16(a + kOffErsteFreie + 2 * i)) + " " + name + ", Session=" + Zahl(a[kOffSessions + i]) +
             ", Prozeß=" + Zahl(a[kOffProzesse + i]) + "\n";
    }
    if (cloud)
        t += "\nBitte passen Sie Ihre lokale Korvandi-Kopie an die zentrale Version an!";
    return t;
}

}  // namespace

// A function-local static: one instance, created on the first call.
ServerLoginState& ServerLogin()
{
    static ServerLoginState state;
    return state;
}

// Also resets AnmeldungErlaubt to 0 and the prompt to null, so logins return false until the flag
// is set again.
void Server_LoginZuruecksetzen() { ServerLogin() = ServerLoginState{}; }

// The override is used when its first character is nonzero and is cut at 30 characters; a system
// name that cannot be read gives an empty text.
void GetRechnername(CStr200& name)
{
    const ServerLoginState& L = ServerLogin();
    if (L.Rechnername[0]) {
        name.AssignN(L.Rechnername, 30);
        return;
    }
    name.Assign(platform::GetComputerName().value_or("").c_str());
}

// Bytes 0x0A, 0xFF give "0AFF"; 100 bytes give 200 digits in 20 groups, each followed by a blank.
std::string Server_HexText(const uint8_t* bytes, size_t n)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kHex[bytes[i] >> 4];
        s += kHex[bytes[i] & 0xF];
        if (i % 5 == 4)
            s += ' ';
    }
    return s;
}

// kCreateAlways replaces an existing dump. A file that cannot be created returns false with no
// box; the close is tried even after a failed write.
bool Server_DumpSchreiben(const uint8_t* bytes, size_t n)
{
    // Own user only, and never through a link that someone placed there.
    const platform::FileHandle h = platform::CreateFile(kDumpDatei, platform::kFileWrite, 0, platform::kCreateAlways,
                                                        platform::kAttrNormal | platform::kFlagOwnerOnly);
    if (h == platform::kInvalidFileHandle)
        return false;
    uint32_t geschrieben = 0;
    // A short write counts as a failure too.
    bool ok = platform::WriteFile(h, bytes, uint32_t(n), &geschrieben) && geschrieben == n;
    ok = platform::CloseFile(h) && ok;
    if (!ok)
        ShowInfoBox("Konnte Dump-Datei nicht speichern", Rec(kCC_AnmeldungDump), 0, 0);
    return ok;
}

// Both slash kinds split the name, and the loop runs to size() so the last part is checked as
// well. "a/b.txt" passes; "a//b" (empty part), "dir/x." (trailing dot), "C:x" (colon) and "..\\x"
// fail.
bool Server_DateinameZulaessig(std::string_view name)
{
    if (name.empty() || name.size() > 200)
        return false;
    if (name[0] == '\\' || name[0] == '/')
        return false;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '\\' || name[i] == '/') {
            const std::string_view teil = name.substr(start, i - start);
            if (teil.empty() || teil == "." || teil == ".." || teil.back() == '.' || teil.back() == ' ')
                return false;
            start = i + 1;
            continue;
        }
        const uint8_t c = uint8_t(name[i]);
        if (c < 32 || c == 127 || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
            return false;
    }
    return true;
}

bool Server_DateiListeLesen(const uint8_t* antwort, uint32_t laenge, ServerDateiListe& liste)
{
    liste = ServerDateiListe{};
    // Bytes past the buffer size are never read, even when laenge claims more.
    const uint32_t ende = std::min(laenge, kAnmeldeAntwortGroesse);
    // The header must at least reach the end of the four-byte names-offset field.
    if (ende < kAntwortNamenOffset + 4)
        return false;
    const uint32_t anzahl = LeseU16(antwort + kAntwortDateiAnzahl);
    uint64_t ident = LeseU32(antwort + kAntwortIdentOffset);
    uint64_t namen = LeseU32(antwort + kAntwortNamenOffset);
    if (ident == 0)
        ident = kStandardIdentOffset;
    if (namen == 0)
        namen = kStandardNamenOffset;
    // No files is a valid empty list; the offsets are then not checked.
    if (anzahl == 0)
        return true;
    // 64-bit arithmetic keeps count times size from wrapping. Every identity must fit before the
    // end; for names only the start is checked here, each name's end by memchr below.
    if (ident + uint64_t(anzahl) * FileIdent::kSize > ende || namen >= ende)
        return false;
    std::vector<ServerDatei> dateien;
    std::vector<std::string> abgelehnt;
    uint64_t pos = namen;
    for (uint32_t i = 0; i < anzahl; ++i) {
        const uint8_t* start = antwort + pos;
        // The search stops at the end, so a name without a zero before it, or a position already
        // past it, fails the whole list.
        const void* nul = pos < ende ? std::memchr(start, 0, size_t(ende - pos)) : nullptr;
        if (!nul)
            return false;
        const size_t len = size_t(static_cast<const uint8_t*>(nul) - start);
        std::string name(reinterpret_cast<const char*>(start), len);
        // Names lie back to back: "a\0bc\0" gives "a" at the names offset and "bc" two bytes
        // later.
        pos += len + 1;
        // A refused name still uses its index, so identity i stays paired with the i-th name of
        // the block.
        if (!Server_DateinameZulaessig(name)) {
            abgelehnt.push_back(std::move(name));
            continue;
        }
        ServerDatei d;
        d.name = std::move(name);
        std::memcpy(d.ident.bytes, antwort + ident + uint64_t(i) * FileIdent::kSize, FileIdent::kSize);
        dateien.push_back(std::move(d));
    }
    // The result is written only here, so after any false it stays as emptied above.
    liste.dateien = std::move(dateien);
    liste.abgelehnt = std::move(abgelehnt);
    return true;
}

// False at once unless AnmeldungErlaubt is set; true with no traffic for a kKeinServer address.
// Otherwise the channel is set up, connected and given buffers before the request rounds begin.
bool Server_Anmelden(ZugangsdatenRec& zd, uint32_t callCode, uint8_t* antwort)
{
    ServerLoginState& L = ServerLogin();
    ServerClientState& st = ServerClient();
    if (!L.AnmeldungErlaubt)
        return false;
    // Nothing to connect to: no request is sent and no answer is read.
    if (zd.ServerIP().substr(0, kKeinServer.size()) == kKeinServer)
        return true;
    // Derived once; every box and wait of this login chains to it.
    const uint64_t chain = DB_GiveCode(callCode);

    CClientSocket& ch = st.kanal[0];
    const std::string_view ip = zd.ServerIP();
    // The host is cut at 80 characters.
    ch.Host.AssignN(ip.data(), int(std::min<size_t>(ip.size(), 80)));
    // The default port is written back into the access data.
    if (zd.PortNr() == 0)
        zd.SetPortNr(kServerStandardPort);
    ch.Port = zd.PortNr();
    ch.CloudZugang = zd.Gueltig();
    ch.PasswortArt = zd.PWAusw();
    ch.DialogBestaetigt = zd.DialogBestaetigt();
    st.Verbindungsstatus = 0;
    ch.Verbunden = 0;
    ch.Angemeldet = 0;
    ch.ClearCounters();
    // Server mode is switched on only by an accepted answer of this login.
    st.ServerModus = 0;

    CStr1000 msg;
    // Server mode is already 0 here, so a failed connect only shows its box and returns.
    if (ch.Connect(0, msg) != 0) {
        ShowErrorBox(msg.GetText(), Rec(kCC_AnmeldungMeldung, chain), 0, 0);
        return false;
    }
    ch.Verbunden = 1;
    st.KompressionAktiv = 1;
    if (!Server_PufferAnlegen(Rec(kCC_AnmeldungPuffer, chain))) {
        // The text depends on which buffer failed: no buffers placed while both send buffers exist
        // points to the compression buffer.
        Fehlerbox(st.PufferAngelegt == 0 && st.sendeDaten[0] && st.sendeDaten[1]
                      ? "Nicht genügend RAM für Korvandi-Datenbankserver-CompressExpand-Puffer (3)"
                      : "Nicht genügend Hauptspeicher für Korvandi-Datenbankserver-Sendepuffer",
                  chain);
        Abbrechen();
        return false;
    }
    st.KompressionAktiv = 1;

    // One answer buffer for all rounds, refilled each time.
    std::vector<uint8_t> ans(kAnmeldeAntwortGroesse, 0);
    bool erzwungen = false;
    for (int runde = 0; runde < kMaxRunden; ++runde) {
        // 6.1: the request; its bytes (the password among them) are wiped after sending.
        uint8_t req[kAnmeldeAnfrageGroesse];
        // The forced flag is set only for the round after the user's consent and is cleared again
        // once the send succeeds.
        BaueAnfrage(req, zd, erzwungen);
        L.LetzteAnfrageErzwungen = erzwungen ? 1 : 0;
        // Clearing the error first ties any error number read after the send to this send.
        platform::SetLastError(0);
        const int r = Server_SendePaket(0, 1, req, kAnmeldeAnfrageGroesse, false, nullptr, false);
        const uint32_t fehler = platform::GetLastError();
        std::memset(req, 0, sizeof req);
        // Results of 0 or less, and 3, count as not sent; the error number is shown only for a
        // negative result with an error other than 0 or would-block.
        if (r <= 0 || r == 3) {
            if (r < 0 && fehler != 0 && fehler != platform::kWsaEwouldblock)
                Fehlerbox(Ersetze("Achtung: Die Anmeldung beim Korvandi-Datenbankserver-Programm wurde nicht "
                                  "gesendet, Fehler Nr. %1",
                                  {Zahl(fehler)}),
                          chain);
            else
                Fehlerbox("Achtung: Die Anmeldung beim Korvandi-Datenbankserver-Programm wurde nicht gesendet", chain);
            Abbrechen();
            return false;
        }
        erzwungen = false;

        // 6.2: the answer, copied out of the receive record and unscrambled.
        const int n = Server_WarteAufAntwort(0, 1, kBefehlAnmeldung, DB_GiveCode2(kCC_AnmeldungWarten, chain));
        // A negative length or no receive record ends the login with no box of its own.
        if (n < 0 || !ch.EmpfangsPuffer) {
            Abbrechen();
            return false;
        }
        const uint32_t erg = uint32_t(n);
        // Zero-filling first keeps a short answer from carrying bytes of an earlier round.
        std::fill(ans.begin(), ans.end(), 0);
        std::memcpy(ans.data(), ch.EmpfangsPuffer, std::min(erg, kAnmeldeAntwortGroesse));
        uint8_t* a = ans.data();
        // The size the server states at offset 12, the same place where the request carries its
        // own size.
        const uint32_t gesamt = LeseU32(a + 12);
        const bool lesbar = erg >= kAnfangLesbar;
        if (lesbar && !Server_Verwuerfeln(a + kOffScrambleDaten, a + kOffScrambleKopf, kAnmeldeAntwortLaenge,
                                          kSelektorAnmeldeAntwort)) {
            Fehlerbox("Achtung: Die Antwort vom Datenbankserver ist ungültig.", chain);
            Abbrechen();
            return false;
        }
        // 6.3
        if (lesbar) {
            // Taken before the code is checked, so code 2's text and the prompt work with the
            // server's number; without valid access data the customer number becomes the licence.
            st.RechnerNr = LeseU16(a + kOffRechnerNr);
            if (!zd.Gueltig())
                zd.SetServerLIZ(LeseU32(a + kOffKunde));
        }

        // 6.4: the answer code.
        uint8_t code = a[23];
        bool nummerAbfragen = false;
        bool nochmal = false;
        if (code == 1) {
            Fehlerbox("Achtung: Das Programm 'KorvandiServer.EXE' hat eine falsche Version", chain);
        } else if (gesamt < kAnmeldeAntwortGroesse || erg < kAnmeldeAntwortGroesse) {
            Fehlerbox(Ersetze("Server-Anmeldung: Die Antwort enthält zuwenige Bytes. Soll=%1, Ist=%2",
                              {Zahl(kAnmeldeAntwortGroesse), Zahl(std::min(gesamt, erg))}),
                      chain);
            Abbrechen();
            return false;
        } else if (code == 2) {
            std::string t = Code2Text(a, st.RechnerNr);
            if (L.AdminModus) {
                t += "\n\nAdministrator-Modus: Wollen Sie die bestehende Verbindung kappen und sich jetzt trotzdem "
                     "anmelden (VORSICHT!)";
                if (AskYesNo(t.c_str()))
                    nochmal = erzwungen = true;
                else
                    nummerAbfragen = true;
            } else {
                Fehlerbox(t, chain);
                nummerAbfragen = true;
            }
        } else if (code == 4 || code == 7 || code == 8 || code == 13 || code == 9) {
            const char* t = code == 4    ? "Achtung: Es wird gerade eine Software-Wartung durchgeführt"
                            : code == 8  ? "Achtung: Es wird gerade eine Datensicherungs-Einspielung durchgeführt."
                            : code == 13 ? "Achtung: Es wird gerade ein Server-ShutDown durchgeführt."
                            : code == 9  ? "Achtung: Bitte starten Sie das Korvandi-Datenbankserver-Programm neu."
                                         : nullptr;
            Fehlerbox(t ? std::string(t) : Code7Text(a, zd.Gueltig() != 0), chain);
            Abbrechen();
            return false;
        } else if (code == 5) {
            if (!AskYesNo("Achtung: Es besteht bereits eine offene Verbindung zum Korvandi-Datenbankserver-Programm. "
                          "Wollen Sie sich trotzdem anmelden")) {
                Abbrechen();
                return false;
            }
            nochmal = erzwungen = true;
        } else if (code == 11) {
            Fehlerbox("Achtung: Es wurde keine Rechnernummer angegeben.", chain);
            nummerAbfragen = true;
        } else if (code == 10) {
            const uint32_t e = LeseU32(a + 28);
            Fehlerbox(Ersetze("Achtung: Der Server konnte keinen Kontakt zu diesem Rechner aufnehmen.\n\nUDP-PortNr: "
                              "%1\nFehler Nr.: %2\nWindows-Fehlerbeschreibung: %3",
                              {Zahl(zd.PortNr()), Zahl(e), platform::ErrorSystemText(e)}),
                      chain);
        } else if (code == 12) {
            // Code 12 becomes 0, so it is accepted like code 0.
            st.KompressionAktiv = 1;
            code = 0;
        } else if (code == 14) {
            Fehlerbox(
                "Achtung: Der Datenbankserver ist ein TSE/RKSV-Server, eine Anmeldung ist hier nicht möglich. "
                "Dieser Server kann nur unter Administration/Kassensystem/Hardware angegeben werden.",
                chain);
        } else if (code != 0) {
            Server_DumpSchreiben(a, kAnmeldeAntwortGroesse);
            Fehlerbox(Ersetze("Achtung: Die Anmeldung beim Korvandi-Datenbankserver-Programm ist fehlgeschlagen. "
                              "Code = %1, Erg = %2\n\nInhalt:\n",
                              {Zahl(code), Zahl(erg)}) +
                          Server_HexText(a + kOffTabellenBits, 100),
                      chain);
            Abbrechen();
            return false;
        }
        // The next round sends again with the forced flag set.
        if (nochmal)
            continue;
        // A number from the prompt replaces the computer number and is sent in a new, unforced
        // round; 0 goes on to step 7 as not accepted.
        if (nummerAbfragen) {
            RechnerNrAbfrage abfrage = L.rechnerNrAbfrage ? L.rechnerNrAbfrage : StandardAbfrage;
            CRechnerNrMaske maske(Feld(a + kOffName, 20).c_str(), Feld(a + kOffBenutzer, 20).c_str(),
                                  LeseU16(a + kOffErsteFreie));
            const uint16_t nr = abfrage(maske.Rechnername, maske.Benutzer, maske.ErsteFreie);
            if (nr != 0) {
                st.RechnerNr = nr;
                continue;
            }
        }

        // Step 7.
        const bool akzeptiert = code == 0 && !nummerAbfragen;
        // Value 2 marks a store failure: the place is at the next byte, the error number at the
        // four after it. Only an info box is shown and the login goes on.
        if (a[kOffSpeicherFehler] == 2) {
            std::string t = Ersetze(
                "Beim Speichern der Rechnernummer in der Konfigurationsdatei ist ein Fehler "
                "aufgetreten.\n\nInterner Code (Fehlerort) = %1",
                {Zahl(a[kOffSpeicherFehler + 1])});
            const uint32_t e = LeseU32(a + kOffSpeicherFehler + 2);
            if (e)
                t += "\n\n" + platform::ErrorSystemText(e);
            ShowInfoBox(t.c_str(), Rec(kCC_AnmeldungMeldung, chain), 0, 0);
        }
        // The texts are kept even for an answer that is refused below; the zeros are added because
        // a field may fill its whole width.
        std::memcpy(L.Text40, a + kOffName, 40);
        L.Text40[40] = 0;
        std::memcpy(L.Text80, a + kOffProduktBenutzer, 80);
        L.Text80[80] = 0;
        std::memcpy(L.Text20, a + kOffText20, 20);
        L.Text20[20] = 0;
        L.Sprachwert = a[kOffSprache];
        ch.ServerKennung = LeseU64(a + kOffServerKennung);
        ch.LoginWert = a[kOffProzesse];
        ch.LoginKennung = LeseU64(a + kOffLoginKennung);
        st.zeigeFortschritt = LeseU32(a + kOffFortschritt) != 0 ? 1 : 0;
        // Bit t % 8 of byte t / 8, lowest bit first: table 10 is bit 2 of byte 1. Flags are only
        // set here, never cleared.
        for (uint32_t t = 0; t < kNoTable; ++t)
            if (a[kOffTabellenBits + t / 8] & (1u << (t % 8)))
                st.AufServerGeaendert[t] = 1;

        const PackedDate server = PackedDate::FromRaw(LeseU32(a + kOffServerDatum));
        // Day 0 means the answer carries no date.
        if (server.day != 0) {
            PackedDate heute;
            PackedDate::SetToday(heute);
            if (!PackedDate::Equal(server, heute)) {
                const std::string t =
                    Ersetze(
                        "Achtung - Das Server-Systemdatum weicht vom lokalen Systemdatum ab. Bitte korrigieren "
                        "Sie diese Einstellung.\n\nServer-Datum: %1\nLokales Datum: %2\n\nErg = %3, Inhalt = \n",
                        {Datum(server), Datum(heute), Zahl(erg)}) +
                    Server_HexText(a + kOffTabellenBits, 100);
                ShowErrorBoxPlain(t.c_str(), Rec(kCC_AnmeldungDatum, chain));
                Server_DumpSchreiben(a, kAnmeldeAntwortGroesse);
            }
        }

        // A refused answer ends here, after its values were kept.
        if (!akzeptiert) {
            Abbrechen();
            return false;
        }
        ServerDateiListe liste;
        // A damaged file list refuses the login even when the answer code was accepted.
        if (!Server_DateiListeLesen(a, erg, liste)) {
            Fehlerbox("Achtung: Die Antwort vom Datenbankserver ist ungültig.", chain);
            Abbrechen();
            return false;
        }
        // Set after the file list was read, so only the copy handed to the caller carries 42 at
        // offset 22.
        a[22] = 42;
        ch.Angemeldet = 1;
        st.ServerModus = 1;
        // Each refused name is logged through Feld, so control characters become '?' and at most
        // 200 characters appear.
        for (const std::string& name : liste.abgelehnt) {
            const std::string t =
                "Dateiname vom Datenbankserver abgelehnt: " +
                Feld(reinterpret_cast<const uint8_t*>(name.c_str()), std::min<size_t>(name.size(), 200));
            Server_SendeProtokolleintrag(t.c_str(), Rec(kCC_AnmeldungDateiname, chain));
        }
        if (zd.Gueltig())
            zd.SetServerKennung(LeseU64(a + kOffServerKennung));
        st.fortschrittPosition = 0;
        // A remote session uses the user name unless the answer's byte at 2202 is 1.
        if (IsRemoteSession() && a[kOffRemoteWieRechner] != 1) {
            StationSectionName.Assign("TSClient-");
            StationSectionName.Append(platform::GetUserName().value_or("").c_str());
        } else {
            CStr200 rechner;
            GetRechnername(rechner);
            StationSectionName.Assign("Rechner-");
            StationSectionName.AppendStr(rechner);
        }
        ReplaceBlanksInStationName();
        if (antwort)
            std::memcpy(antwort, a, kAnmeldeAntwortGroesse);
        return true;
    }
    // Reached only when every round ended in a resend or a new number.
    Abbrechen();
    return false;
}
