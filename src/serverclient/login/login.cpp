#include "serverclient/login/login.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "base/callcode/callcode.h"
#include "base/format/date.h"
#include "base/messages/message.h"
#include "base/startup/globals.h"
#include "base/startup/startup.h"
#include "platform/error.h"
#include "platform/files/file.h"
#include "platform/processes/sysinfo.h"
#include "serverclient/channel/channel_support.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/channel/messagetext.h"
#include "serverclient/login/callcodes_login.h"
#include "serverclient/login/rechnernr.h"
#include "serverclient/login/remotesession.h"
#include "serverclient/tables/changeflags.h"

using namespace serverclient;

namespace {

using A = LoginAnswer;

// Request rounds of one login (forced resends, computer-number prompts).
constexpr int kMaxRounds = 50;

using serverclient::channel_support::Rec;

// A text field of the answer: up to the first zero, at most n characters,
// control characters as '?'.
std::string Field(const uint8_t* p, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n && p[i]; ++i)
        s += p[i] < 32 ? '?' : char(p[i]);
    return s;
}

std::string Field(const LoginAnswer& a, const platform::WireField& f) { return Field(a.bytes + f.offset, f.length); }

// dd.mm.yyyy
std::string DateText(const PackedDate& d)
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
std::string VersionText(uint32_t n)
{
    std::string c = std::to_string(n % 10000);
    while (c.size() < 3)
        c.insert(c.begin(), '0');
    return std::to_string(n / 1000000) + "." + std::to_string(n / 10000 % 100) + "-" + c;
}

// Without a dialog installed no number can be given: the login ends.
uint16_t NoPrompt(const char*, const char*, uint16_t) { return 0; }

// Code 2: the computer number is held by another workstation.
std::string NumberInUseText(const LoginAnswer& a, uint16_t rechnerNr)
{
    const uint64_t session = a.Get(A::kHolderSession);
    std::string t = base::SubstituteArgs(
        "Achtung: Es ist bereits ein Client mit der Rechnernummer %1 (Session %2) beim "
        "Korvandi-Datenbankserver-Programm angemeldet.",
        {Decimal(rechnerNr % 1000), Decimal(session)});
    const std::string name = Field(a, A::kHolderName);
    if (!name.empty()) {
        t += "\n\nRechnername: " + name;
        const std::string user = Field(a, A::kHolderUser);
        if (!user.empty())
            t += "\nWindows-Benutzername: " + user;
        if (session)
            t += "\nSession: " + Decimal(session);
        if (const uint64_t thread = a.Get(A::kHolderThread))
            t += "\nThread: " + Decimal(thread);
        const std::string product = Field(a, A::kHolderProductUser);
        if (!product.empty())
            t += "\nKorvandi-Benutzer: " + product;
    }
    return t;
}

// Code 7: another client version is connected; the first 40 listed workstations.
std::string OtherVersionText(const LoginAnswer& a, bool cloud)
{
    std::string t = "Achtung: Es ist bereits ein Client mit einer abweichenden Programmversionsnummer angemeldet.\n";
    t += "Bereits angemeldete Version: " + VersionText(a.Kopf().Fehlercode()) + "\n";
    t += "Version dieses Clients: " + VersionText(LoginRequest::kProgramVersionValue) + "\n\n";
    t += "Bisher angemeldete Rechner:\n\n";
    const uint32_t n = std::min<uint32_t>(uint32_t(a.Get(A::kListedCount)), 40);
    for (uint32_t i = 0; i < n; ++i) {
        std::string name = Field(a.bytes + A::kHolderName.offset + 20 * i, 20);
        name.resize(20, ' ');
        t += Decimal(a.GetAt(A::kFirstFree, i, 2)) + " " + name +
             ", Session=" + Decimal(a.GetAt(A::kListedSessions, i, 1)) +
             ", Prozeß=" + Decimal(a.GetAt(A::kListedProcesses, i, 1)) + "\n";
    }
    if (cloud)
        t += "\nBitte passen Sie Ihre lokale Korvandi-Kopie an die zentrale Version an!";
    return t;
}

// What follows the evaluation of an answer code.
enum class NextStep {
    kConclude,      // the end of the login (accepted or not)
    kResendForced,  // the request again, forced
    kAskNumber,     // the computer-number prompt, then the request again
    kGiveUp,        // the login ended after its box (logged off)
};

// One login, step by step. Every failing step has shown its box and logged the
// channel off.
class LoginRun {
public:
    LoginRun(ZugangsdatenRec& zd, uint32_t callCode)
        : zd_(zd),
          chain_(DB_GiveCode(callCode)),
          st_(ServerClient()),
          login_(Login()),
          ch_(st_.channels[0]),
          answer_(std::make_unique<LoginAnswer>())
    {
    }

    // The address and port go to channel 0 (port 0 becomes 705 in the access
    // data too) with the access data's flags; the connection state starts afresh
    // and server mode is off until this login is accepted.
    void HandOverAccessData()
    {
        const std::string_view ip = zd_.ServerIP();
        ch_.Host.AssignN(ip.data(), int(std::min<size_t>(ip.size(), 80)));
        if (zd_.PortNr() == 0)
            zd_.SetPortNr(kDefaultPort);
        ch_.Port = zd_.PortNr();
        ch_.CloudZugang = zd_.Gueltig();
        ch_.PasswortArt = zd_.PWAusw();
        ch_.DialogBestaetigt = zd_.DialogBestaetigt();
        st_.Verbindungsstatus = 0;
        ch_.Verbunden = 0;
        ch_.Angemeldet = 0;
        ch_.ClearCounters();
        st_.ServerModus = 0;
    }

    bool Connect()
    {
        CStr1000 msg;
        if (ch_.Connect(msg) != 0) {
            ShowErrorBox(msg.GetText(), Rec(serverclient::kCC_LoginMessage, chain_), 0, 0);
            return false;
        }
        ch_.Verbunden = 1;
        st_.KompressionAktiv = 1;
        return true;
    }

    // The send and compression buffers and the receive record.
    bool TakeBuffers()
    {
        if (!AllocateBuffers(Rec(serverclient::kCC_LoginBuffers, chain_))) {
            Box(st_.PufferAngelegt == 0 && st_.sendData[0] && st_.sendData[1]
                    ? "Nicht genügend RAM für Korvandi-Datenbankserver-CompressExpand-Puffer (3)"
                    : "Nicht genügend Hauptspeicher für Korvandi-Datenbankserver-Sendepuffer");
            return GiveUp();
        }
        st_.KompressionAktiv = 1;
        return true;
    }

    // Requests until an answer concludes the login: resends, forced resends after
    // the user's consent, and new computer numbers from the prompt.
    bool RequestUntilConcluded(uint8_t* callerAnswer)
    {
        bool forced = false;
        for (int round = 0; round < kMaxRounds; ++round) {
            if (!SendRequest(forced) || !ReceiveAnswer())
                return false;
            forced = false;
            switch (EvaluateCode()) {
                case NextStep::kGiveUp:
                    return false;
                case NextStep::kResendForced:
                    forced = true;
                    continue;
                case NextStep::kAskNumber:
                    if (AskComputerNumber())
                        continue;
                    accepted_ = false;
                    break;
                case NextStep::kConclude:
                    break;
            }
            return Conclude(callerAnswer);
        }
        return GiveUp();
    }

private:
    void Box(const std::string& text) { ShowErrorBox(text.c_str(), Rec(serverclient::kCC_LoginMessage, chain_), 0, 0); }

    // The channel off and server mode off: a refused login leaves nothing behind.
    bool GiveUp()
    {
        Server_KanalAbmelden(0);
        st_.ServerModus = 0;
        return false;
    }

    LoginAnswer& Answer() { return *answer_; }

    // The request, scrambled, as a numbered packet; its bytes (the password among
    // them) are wiped after sending.
    bool SendRequest(bool forced)
    {
        LoginRequest req;
        BuildLoginRequest(req, zd_, ThisWorkstation(), forced);
        login_.lastRequestForced = forced ? 1 : 0;
        platform::SetLastError(0);
        const SendStatus sent = Server_SendePaket(0, 1, req.bytes);
        const uint32_t fehler = platform::GetLastError();
        std::memset(req.bytes, 0, sizeof req.bytes);
        if (sent == SendStatus::kSent)
            return true;
        if (sent == SendStatus::kFailed && fehler != 0 && fehler != platform::kWsaEwouldblock)
            Box(base::SubstituteArgs(
                "Achtung: Die Anmeldung beim Korvandi-Datenbankserver-Programm wurde nicht gesendet, "
                "Fehler Nr. %1",
                {Decimal(fehler)}));
        else
            Box("Achtung: Die Anmeldung beim Korvandi-Datenbankserver-Programm wurde nicht gesendet");
        return GiveUp();
    }

    // The answer, copied out of the receive record and unscrambled; the computer
    // number (and, without valid access data, the customer number) taken from it.
    bool ReceiveAnswer()
    {
        const std::optional<uint32_t> n =
            Server_WarteAufAntwort(0, 1, kCmdLogin, DB_GiveCode2(serverclient::kCC_LoginWait, chain_));
        if (!n || !ch_.EmpfangsPuffer)
            return GiveUp();
        received_ = *n;
        LoginAnswer& a = Answer();
        std::memset(a.bytes, 0, sizeof a.bytes);
        std::memcpy(a.bytes, ch_.EmpfangsPuffer, std::min(received_, A::kSize));
        const bool readable = received_ >= A::kReadableFrom;
        if (readable && !Server_Verwuerfeln(a.bytes + A::kScrambledFrom, a.bytes + A::kScrambleHeader.offset,
                                            kAnmeldeAntwortLaenge, kSelektorAnmeldeAntwort)) {
            Box("Achtung: Die Antwort vom Datenbankserver ist ungültig.");
            return GiveUp();
        }
        if (readable) {
            st_.RechnerNr = uint16_t(a.Get(A::kRechnerNr));
            if (!zd_.Gueltig())
                zd_.SetServerLIZ(uint32_t(a.Get(A::kCustomer)));
        }
        return true;
    }

    // The answer code, in the order of its checks: code 1, the length, the
    // refusals, the codes that go on to the end.
    NextStep EvaluateCode()
    {
        const LoginAnswer& a = Answer();
        const uint32_t total = a.Kopf().SizeInhalt();
        const uint8_t code = a.Kopf().Code();
        accepted_ = false;
        if (code == A::kWrongVersion) {
            Box("Achtung: Das Programm 'KorvandiServer.EXE' hat eine falsche Version");
            return NextStep::kConclude;
        }
        if (total < A::kSize || received_ < A::kSize) {
            Box(base::SubstituteArgs("Server-Anmeldung: Die Antwort enthält zuwenige Bytes. Soll=%1, Ist=%2",
                                     {Decimal(A::kSize), Decimal(std::min(total, received_))}));
            GiveUp();
            return NextStep::kGiveUp;
        }
        switch (code) {
            case A::kNumberInUse:
                return NumberInUse();
            case A::kMaintenance:
                return Refused("Achtung: Es wird gerade eine Software-Wartung durchgeführt");
            case A::kOtherVersion:
                return Refused(OtherVersionText(a, zd_.Gueltig() != 0));
            case A::kRestoreRunning:
                return Refused("Achtung: Es wird gerade eine Datensicherungs-Einspielung durchgeführt.");
            case A::kShutdown:
                return Refused("Achtung: Es wird gerade ein Server-ShutDown durchgeführt.");
            case A::kRestartServer:
                return Refused("Achtung: Bitte starten Sie das Korvandi-Datenbankserver-Programm neu.");
            case A::kOpenConnection:
                if (!AskYesNo("Achtung: Es besteht bereits eine offene Verbindung zum "
                              "Korvandi-Datenbankserver-Programm. Wollen Sie sich trotzdem anmelden")) {
                    GiveUp();
                    return NextStep::kGiveUp;
                }
                return NextStep::kResendForced;
            case A::kNoNumber:
                Box("Achtung: Es wurde keine Rechnernummer angegeben.");
                return NextStep::kAskNumber;
            case A::kNoContact: {
                const uint32_t e = a.Kopf().Fehlercode();
                Box(base::SubstituteArgs(
                    "Achtung: Der Server konnte keinen Kontakt zu diesem Rechner aufnehmen.\n\nUDP-PortNr: "
                    "%1\nFehler Nr.: %2\nWindows-Fehlerbeschreibung: %3",
                    {Decimal(zd_.PortNr()), Decimal(e), SystemText(e)}));
                return NextStep::kConclude;
            }
            case A::kAcceptedCompressed:
                st_.KompressionAktiv = 1;
                accepted_ = true;
                return NextStep::kConclude;
            case A::kTseServer:
                Box("Achtung: Der Datenbankserver ist ein TSE/RKSV-Server, eine Anmeldung ist hier nicht möglich. "
                    "Dieser Server kann nur unter Administration/Kassensystem/Hardware angegeben werden.");
                return NextStep::kConclude;
            case A::kAccepted:
                accepted_ = true;
                return NextStep::kConclude;
            default:
                WriteDump(a.bytes, A::kSize);
                if (zd_.Gueltig() != 0) {
                    // A cloud login the server does not accept: the access data
                    // were refused. The user learns which to check; the code stays
                    // below for support, the answer's bytes only in the dump.
                    Box(base::SubstituteArgs(kAccessDataRefusedText, {Decimal(code), Decimal(received_)}));
                    GiveUp();
                    return NextStep::kGiveUp;
                }
                Box(base::SubstituteArgs(
                        "Achtung: Die Anmeldung beim Korvandi-Datenbankserver-Programm ist fehlgeschlagen. "
                        "Code = %1, Erg = %2\n\nInhalt:\n",
                        {Decimal(code), Decimal(received_)}) +
                    HexText(a.bytes + A::kChangedTables.offset, 100));
                GiveUp();
                return NextStep::kGiveUp;
        }
    }

    NextStep Refused(const std::string& text)
    {
        Box(text);
        GiveUp();
        return NextStep::kGiveUp;
    }

    // Code 2: told, then the prompt; in administrator mode the user may instead
    // cut the other connection with a forced login.
    NextStep NumberInUse()
    {
        std::string t = NumberInUseText(Answer(), st_.RechnerNr);
        if (!login_.adminMode) {
            Box(t);
            return NextStep::kAskNumber;
        }
        t += "\n\nAdministrator-Modus: Wollen Sie die bestehende Verbindung kappen und sich jetzt trotzdem "
             "anmelden (VORSICHT!)";
        return AskYesNo(t.c_str()) ? NextStep::kResendForced : NextStep::kAskNumber;
    }

    // True when the user gave a number (it becomes the computer number).
    bool AskComputerNumber()
    {
        const LoginAnswer& a = Answer();
        const ComputerNumberPrompt prompt = login_.computerNumberPrompt ? login_.computerNumberPrompt : NoPrompt;
        const ComputerNumberQuestion q(Field(a, A::kHolderName).c_str(), Field(a, A::kHolderUser).c_str(),
                                       uint16_t(a.Get(A::kFirstFree)));
        const uint16_t nr = prompt(q.computerName, q.userName, q.firstFree);
        if (nr == 0)
            return false;
        st_.RechnerNr = nr;
        return true;
    }

    // The server could not store the computer number.
    void ReportStoreFailure()
    {
        const LoginAnswer& a = Answer();
        if (a.Get(A::kStoreFailed) != A::kStoreFailedValue)
            return;
        std::string t = base::SubstituteArgs(
            "Beim Speichern der Rechnernummer in der Konfigurationsdatei ist ein Fehler aufgetreten.\n\nInterner Code "
            "(Fehlerort) = %1",
            {Decimal(a.Get(A::kStoreFailPlace))});
        if (const uint32_t e = uint32_t(a.Get(A::kStoreFailError)))
            t += "\n\n" + SystemText(e);
        ShowInfoBox(t.c_str(), Rec(serverclient::kCC_LoginMessage, chain_), 0, 0);
    }

    // The texts for the application, the channel's values for the reconnect, the
    // progress setting, and the tables changed on the server.
    void KeepAnswerValues()
    {
        const LoginAnswer& a = Answer();
        std::memcpy(login_.text40, a.bytes + A::kText40.offset, A::kText40.length);
        login_.text40[40] = 0;
        std::memcpy(login_.text80, a.bytes + A::kText80.offset, A::kText80.length);
        login_.text80[80] = 0;
        std::memcpy(login_.text20, a.bytes + A::kText20.offset, A::kText20.length);
        login_.text20[20] = 0;
        login_.language = uint8_t(a.Get(A::kLanguage));
        ch_.ServerKennung = a.Get(A::kServerKennung);
        ch_.LoginWert = uint8_t(a.GetAt(A::kListedProcesses, 0, 1));
        ch_.LoginKennung = a.Get(A::kLoginKennung);
        st_.showProgress = a.Get(A::kProgress) != 0 ? 1 : 0;
        for (uint32_t t = 0; t < base::kNoTable; ++t)
            if (a.bytes[A::kChangedTables.offset + t / 8] & (1u << (t % 8)))
                Server_SetzeTabelleGeaendert(uint16_t(t), true);
    }

    // A server date other than today is shown and the answer dumped; the login
    // goes on.
    void CheckServerDate()
    {
        const LoginAnswer& a = Answer();
        const PackedDate server = PackedDate::FromRaw(uint32_t(a.Get(A::kServerDate)));
        if (server.day == 0)
            return;
        PackedDate today;
        PackedDate::SetToday(today);
        if (PackedDate::Equal(server, today))
            return;
        const std::string t =
            base::SubstituteArgs(
                "Achtung - Das Server-Systemdatum weicht vom lokalen Systemdatum ab. Bitte korrigieren Sie "
                "diese Einstellung.\n\nServer-Datum: %1\nLokales Datum: %2\n\nErg = %3, Inhalt = \n",
                {DateText(server), DateText(today), Decimal(received_)}) +
            HexText(a.bytes + A::kChangedTables.offset, 100);
        ShowErrorBoxPlain(t.c_str(), Rec(serverclient::kCC_LoginDate, chain_));
        WriteDump(a.bytes, A::kSize);
    }

    // "Rechner-" and the computer name, or "TSClient-" and the user in a remote
    // session unless the server names those like workstations; blanks become '_'.
    void NameWorkstation()
    {
        if (IsRemoteSession() && Answer().Get(A::kRemoteLikeWorkstation) != 1) {
            StationSectionName.Assign("TSClient-");
            StationSectionName.Append(platform::GetUserName().value_or("").c_str());
        } else {
            CStr200 name;
            GetRechnername(name);
            StationSectionName.Assign("Rechner-");
            StationSectionName.AppendStr(name);
        }
        ReplaceBlanksInStationName();
    }

    // The end of the login for every answer that reaches it: the answer's values
    // are kept; only an accepted answer with a sound file list logs in.
    bool Conclude(uint8_t* callerAnswer)
    {
        ReportStoreFailure();
        KeepAnswerValues();
        CheckServerDate();
        if (!accepted_)
            return GiveUp();
        LoginAnswer& a = Answer();
        ServerFileList list;
        if (!ReadFileList(a.bytes, received_, list)) {
            Box("Achtung: Die Antwort vom Datenbankserver ist ungültig.");
            return GiveUp();
        }
        a.bytes[ServerPaketKopf::kBefehl.offset] = A::kAcceptedMark;
        ch_.Angemeldet = 1;
        st_.ServerModus = 1;
        for (const std::string& name : list.refused) {
            const std::string t =
                "Dateiname vom Datenbankserver abgelehnt: " +
                Field(reinterpret_cast<const uint8_t*>(name.c_str()), std::min<size_t>(name.size(), 200));
            Server_SendeProtokolleintrag(t.c_str(), Rec(serverclient::kCC_LoginFileName, chain_));
        }
        if (zd_.Gueltig())
            zd_.SetServerKennung(a.Get(A::kServerKennung));
        st_.progressPosition = 0;
        NameWorkstation();
        if (callerAnswer)
            std::memcpy(callerAnswer, a.bytes, A::kSize);
        return true;
    }

    ZugangsdatenRec& zd_;
    uint64_t chain_;
    ClientState& st_;
    LoginState& login_;
    CClientSocket& ch_;
    std::unique_ptr<LoginAnswer> answer_;
    uint32_t received_ = 0;  // the length of the answer received
    bool accepted_ = false;
};

}  // namespace

namespace serverclient {

LoginState& Login()
{
    static LoginState state;
    return state;
}

void ResetLogin() { Login() = LoginState{}; }

std::string HexText(const uint8_t* bytes, size_t n)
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

bool WriteDump(const uint8_t* bytes, size_t n)
{
    // Own user only, and never through a link that someone placed there.
    const platform::FileHandle h = platform::CreateFile(kDumpFile, platform::kFileWrite, 0, platform::kCreateAlways,
                                                        platform::kAttrNormal | platform::kFlagOwnerOnly);
    if (h == platform::kInvalidFileHandle)
        return false;
    uint32_t written = 0;
    bool ok = platform::WriteFile(h, bytes, uint32_t(n), &written) && written == n;
    ok = platform::CloseFile(h) && ok;
    if (!ok)
        ShowInfoBox("Konnte Dump-Datei nicht speichern", Rec(serverclient::kCC_LoginDump), 0, 0);
    return ok;
}

bool FileNameAllowed(std::string_view name)
{
    if (name.empty() || name.size() > 200)
        return false;
    if (name[0] == '\\' || name[0] == '/')
        return false;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '\\' || name[i] == '/') {
            const std::string_view part = name.substr(start, i - start);
            if (part.empty() || part == "." || part == ".." || part.back() == '.' || part.back() == ' ')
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

bool ReadFileList(const uint8_t* answer, uint32_t length, ServerFileList& list)
{
    list = ServerFileList{};
    const uint32_t end = std::min(length, A::kSize);
    if (end < A::kNamesOffset.End())
        return false;
    const LoginAnswer& a = LoginAnswer::At(answer);
    const uint32_t count = uint32_t(a.Get(A::kFileCount));
    uint64_t ident = a.Get(A::kIdentOffset);
    uint64_t names = a.Get(A::kNamesOffset);
    if (ident == 0)
        ident = A::kStandardIdentOffset;
    if (names == 0)
        names = A::kStandardNamesOffset;
    if (count == 0)
        return true;
    if (ident + uint64_t(count) * FileIdent::kSize > end || names >= end)
        return false;
    std::vector<ServerFile> files;
    std::vector<std::string> refused;
    uint64_t pos = names;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* start = answer + pos;
        const void* nul = pos < end ? std::memchr(start, 0, size_t(end - pos)) : nullptr;
        if (!nul)
            return false;
        const size_t len = size_t(static_cast<const uint8_t*>(nul) - start);
        std::string name(reinterpret_cast<const char*>(start), len);
        pos += len + 1;
        if (!FileNameAllowed(name)) {
            refused.push_back(std::move(name));
            continue;
        }
        ServerFile f;
        f.name = std::move(name);
        std::memcpy(f.ident.bytes, answer + ident + uint64_t(i) * FileIdent::kSize, FileIdent::kSize);
        files.push_back(std::move(f));
    }
    list.files = std::move(files);
    list.refused = std::move(refused);
    return true;
}

}  // namespace serverclient

void GetRechnername(CStr200& name)
{
    const LoginState& login = Login();
    if (login.computerName[0]) {
        name.AssignN(login.computerName, 30);
        return;
    }
    name.Assign(platform::GetComputerName().value_or("").c_str());
}

bool Server_Anmelden(ZugangsdatenRec& zd, uint32_t callCode, uint8_t* antwort)
{
    if (!Login().loginAllowed)
        return false;
    // Nothing to connect to: no request is sent and no answer is read.
    if (zd.ServerIP().substr(0, kNoServer.size()) == kNoServer)
        return true;
    LoginRun run(zd, callCode);
    run.HandOverAccessData();
    if (!run.Connect() || !run.TakeBuffers())
        return false;
    if (run.RequestUntilConcluded(antwort))
        return true;
    // A login that did not come about leaves no buffers behind: they are
    // freed here, by the manager that placed them, not at the process's end.
    if (!ServerClient().channels[0].Angemeldet && !ServerClient().channels[1].Angemeldet)
        Server_FreiePuffer();
    return false;
}
