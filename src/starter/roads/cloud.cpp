#include "starter/roads/cloud.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/callcode/callcode.h"
#include "base/folders/folders.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/strings/fold.h"
#include "platform/error.h"
#include "platform/files/file.h"
#include "platform/files/path.h"
#include "platform/files/profile.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/download/getfile.h"
#include "serverclient/login/login.h"
#include "starter/callcodes/callcoderec.h"
#include "starter/callcodes/callcodes_cloud.h"
#include "starter/dialogs/startdlg.h"
#include "starter/dialogs/zugangsdatendialog.h"
#include "starter/files/installation.h"
#include "starter/roads/weblookup.h"
#include "ui/boxes/message_box.h"

using namespace starter;

using serverclient::LoginAnswer;

namespace {

constexpr const char* kSection = "Korvandi";

void Item(StarterUpdate& state, int id, const char* text)
{
    if (state.dialog)
        state.dialog->SetItem(id, text);
}
void ItemNumber(StarterUpdate& state, int id, size_t n) { Item(state, id, std::to_string(n).c_str()); }

// The boxes of one login, handed on with LoginBoxText applied; installed for
// the login's duration.
class LoginBoxes : public ui::MessageBoxBackend {
public:
    LoginBoxes() : inner_(ui::ActiveMessageBoxBackend()), before_(ui::SetMessageBoxBackend(this)) {}
    ~LoginBoxes() override { ui::SetMessageBoxBackend(before_); }
    LoginBoxes(const LoginBoxes&) = delete;
    LoginBoxes& operator=(const LoginBoxes&) = delete;

    int Show(const ui::BoxRequest& request) override
    {
        const std::string text = starter::LoginBoxText(request.text);
        ui::BoxRequest shown = request;
        shown.text = text;
        return inner_.Show(shown);
    }
    void ShowNotice(const ui::BoxRequest& request) override
    {
        const std::string text = starter::LoginBoxText(request.text);
        ui::BoxRequest shown = request;
        shown.text = text;
        inner_.ShowNotice(shown);
    }

private:
    ui::MessageBoxBackend& inner_;
    ui::MessageBoxBackend* before_;
};

bool Incomplete(const ZugangsdatenRec& rec)
{
    return rec.ServerIP().empty() || rec.PortNr() == 0 || rec.ServerLIZ() == 0 || rec.ServerPW1().empty();
}

// Whether the access data can be coded for the main program's start (and so
// for "Serverdaten"); when not, a box says why. An address the user typed is
// asked for again; a looked-up one is named as such, for there was nothing
// typed to correct.
bool CodableForTheStart(const ZugangsdatenRec& rec)
{
    CStr1000 coded;
    if (Server_ZugangsdatenSchreiben(rec, coded, false))
        return true;
    if (rec.ServerIP().size() > size_t(ZugangsdatenRec::kStoredIPMax)) {
        CStr1000 text(
            rec.IPManuell() != 0
                ? "Die Server-Adresse '%1' ist länger als %2 Zeichen. Die Zugangsdaten können so nicht gespeichert "
                  "und an Korvandi übergeben werden.\n\nBitte geben Sie eine Adresse mit höchstens %2 Zeichen ein."
                : "Die automatisch ermittelte Server-Adresse '%1' ist länger als %2 Zeichen. Die Zugangsdaten "
                  "können so nicht gespeichert und an Korvandi übergeben werden.");
        const std::string ip(rec.ServerIP());
        text.SubstArgs(ip.c_str(), std::to_string(ZugangsdatenRec::kStoredIPMax).c_str());
        InfoBox(text.GetText(), starter::kCC_CloudAccessDataCoding);
    } else {
        InfoBox(
            "Die Zugangsdaten können nicht gespeichert und an Korvandi übergeben werden: ein Feld enthält ein "
            "Tabulatorzeichen.",
            starter::kCC_CloudAccessDataCoding);
    }
    return false;
}

// "Serverdaten" (a damaged text leaves the record cleared, with its message) and
// "AutoLogon", which replaces the stored flag. A file that holds access data is
// narrowed to its user, however it was made.
void ReadStoredAccessData(const char* ini, ZugangsdatenRec& rec)
{
    char buf[1001] = {};
    platform::GetPrivateProfileString(kSection, "Serverdaten", "", buf, sizeof buf, ini);
    if (buf[0] != 0) {
        starter::MakeIniPrivate(ini);
        Server_ZugangsdatenLesen(rec, buf);
    }
    rec.SetAutoLogin(platform::GetPrivateProfileInt(kSection, "AutoLogon", 0, ini) != 0 ? 1 : 0);
}

// Logs on until the server accepts: the dialog when asked for or when the data
// are incomplete, the lookup unless the address is entered by hand, the login.
// Every failure shows the dialog next; only its Cancel ends the road (false,
// after the logoff).
bool LogOnUntilAccepted(StarterUpdate& state, const starter::CloudCalls& calls, ZugangsdatenRec& rec,
                        LoginAnswer& answer, bool& starterIdMade)
{
    const char* ini = state.kvLokalIni.GetText();
    bool dialog = rec.AutoLogin() == 0;
    for (;;) {
        if (dialog || Incomplete(rec)) {
            if (rec.IPManuell() == 0) {
                rec.SetServerIP("");
                rec.SetPortNr(0);
            }
            if (!state.ZugangsdatenEingeben(calls)) {
                calls.logoff();
                return false;
            }
        }
        dialog = true;
        if (rec.StarterID() == 0) {
            bool made = false;
            rec.SetStarterID(starter::ReadOrMakeStarterID(ini, made));
            starterIdMade = starterIdMade || made;
        }
        rec.SetGueltig(1);
        Item(state, kItemAction, "Verbindung aufbauen...");
        serverclient::Login().loginAllowed = 1;

        if (rec.IPManuell() == 0) {
            CStr1000 message;
            if (!calls.webLookup(rec, message)) {
                InfoBox(message.GetText(), starter::kCC_CloudWebLookup);
                rec.SetAutoLogin(0);
                continue;
            }
        }
        // Access data that the main program's start cannot carry are refused
        // before the login; the dialog follows with what the user chose.
        if (!CodableForTheStart(rec))
            continue;
        std::memset(answer.bytes, 0, sizeof answer.bytes);
        bool loggedIn = false;
        {
            LoginBoxes boxes;
            loggedIn = calls.login(rec, answer.bytes);
        }
        if (loggedIn)
            return true;
        rec.SetAutoLogin(0);
    }
}

// The files of the answer's list whose last-write time differs from the local
// copy are downloaded; the launcher's own file goes into "Update\" and asks for
// the self-update. Names that would lead out of the local folder are left out
// and listed in a box. The downloads replace their files as one batch after the
// last of them (flushed before their renames).
void DownloadChangedFiles(StarterUpdate& state, const starter::CloudCalls& calls, const LoginAnswer& answer)
{
    // The login accepts only an answer whose list lies inside it.
    serverclient::ServerFileList list;
    serverclient::ReadFileList(answer.bytes, LoginAnswer::kSize, list);
    if (!list.refused.empty()) {
        CStr1000 text(
            "Diese Dateien des Korvandi-Datenbankservers wurden nicht übertragen, weil ihr Name aus dem "
            "lokalen Programmordner hinausführt:\n");
        for (const std::string& name : list.refused) {
            text.Append("\n");
            text.Append(name.c_str());
        }
        InfoBox(text.GetText(), starter::kCC_CloudFileName);
    }
    const std::vector<serverclient::ServerFile>& files = list.files;
    if (files.empty())
        return;
    const std::string local = state.localFolder.GetText();
    const auto differs = [&](const serverclient::ServerFile& f) {
        return DateiZeitAbweichend((local + f.name).c_str(), f.ident.LastWriteTime());
    };
    Item(state, kItemAction, "Dateien kopieren...");
    ItemNumber(state, kItemFound, files.size());

    // First pass: the number to download; the first results are kept.
    std::vector<uint8_t> kept(std::min(files.size(), starter::kComparisonsKept));
    size_t toDownload = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const bool d = differs(files[i]);
        if (i < kept.size())
            kept[i] = d;
        toDownload += d;
    }
    ItemNumber(state, kItemToCopy, toDownload);

    // Second pass: the downloads.
    serverclient::DownloadBatch batch;
    size_t downloaded = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const serverclient::ServerFile& f = files[i];
        if (!(i < kept.size() ? kept[i] != 0 : differs(f)))
            continue;
        std::string target = local + f.name;
        if (IsStarterExeName(f.name.c_str())) {
            const std::string update = local + "Update\\";
            EnsureFolderExists(update.c_str());
            target = update + f.name;
            state.selfUpdate = 1;
        }
        calls.getFile(target.c_str(), f.name.c_str(), batch);
        ItemNumber(state, kItemCopied, ++downloaded);
    }
    batch.Commit();
}

// Access data that changed are stored in their storage form with "AutoLogon",
// and an identifier made in this run as "StarterID"; false (after a box) when
// the storage form cannot be built or "KVLokal.Ini" cannot be written.
bool StoreChangedAccessData(StarterUpdate& state, const ZugangsdatenRec& rec, const ZugangsdatenRec& before,
                            bool starterIdMade)
{
    const char* ini = state.kvLokalIni.GetText();
    if (std::memcmp(rec.bytes, before.bytes, ZugangsdatenRec::kSize) == 0)
        return true;
    CStr1000 text;
    if (!Server_ZugangsdatenSchreiben(rec, text, true)) {
        InfoBox(
            "Die lokale Installation konnte nicht abgeschlossen werden.\n\nDie Zugangsdaten konnten nicht "
            "gespeichert werden.",
            starter::kCC_CloudAccessDataCoding);
        return false;
    }
    if (!starter::MakeIniPrivate(ini) ||
        !platform::WritePrivateProfileString(kSection, "Serverdaten", text.GetText(), ini)) {
        const uint32_t code = platform::GetLastError();
        CStr1000 box(
            "Die lokale Installation konnte nicht abgeschlossen werden.\n\nDie Datei '%1' konnte nicht "
            "beschrieben werden. \n\nGrund:");
        box.SubstArgs(ini);
        AppendOSErrorDescription(box, code);
        InfoBox(box.GetText(), starter::kCC_CloudIniWrite);
        return false;
    }
    platform::WritePrivateProfileString(kSection, "AutoLogon", rec.AutoLogin() ? "1" : "0", ini);
    if (starterIdMade)
        platform::WritePrivateProfileString(kSection, "StarterID", std::to_string(rec.StarterID()).c_str(), ini);
    return true;
}

}  // namespace

bool StarterUpdate::AnmeldedatenPruefen(const starter::CloudCalls& calls)
{
    ZugangsdatenRec& rec = GlobalZugangsdaten();
    SetItem(kItemAction, "Anmeldedaten prüfen...");
    // What an interrupted start left of its own (the local-folder lock is held).
    starter::RemoveOwnLeftovers(localFolder.GetText());
    ReadStoredAccessData(kvLokalIni.GetText(), rec);
    const ZugangsdatenRec before = rec;
    auto answer = std::make_unique<LoginAnswer>();
    bool starterIdMade = false;
    if (!LogOnUntilAccepted(*this, calls, rec, *answer, starterIdMade))
        return false;
    DownloadChangedFiles(*this, calls, *answer);
    calls.logoff();
    return StoreChangedAccessData(*this, rec, before, starterIdMade);
}

bool StarterUpdate::ZugangsdatenEingeben(const starter::CloudCalls& calls)
{
    return calls.enterAccessData(GlobalZugangsdaten());
}

namespace starter {

std::string LoginBoxText(std::string_view text)
{
    static constexpr std::string_view kEnds = "Korvandi muß geschlossen werden.";
    static constexpr std::string_view kQuestion = "(Sonst muß Korvandi geschlossen werden)";
    std::string out(text);
    for (const auto& [from, to] : {std::pair{kEnds, std::string_view(kLoginEndsText)},
                                   std::pair{kQuestion, std::string_view(kLoginEndsQuestionText)}}) {
        for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
            out.replace(at, from.size(), to);
    }
    return out;
}

bool MakeIniPrivate(const char* kvLokalIni)
{
    const platform::FileHandle h =
        platform::CreateFile(kvLokalIni, platform::kFileRead, platform::kShareRead | platform::kShareWrite,
                             platform::kOpenAlways, platform::kAttrNormal | platform::kFlagOwnerOnly);
    if (h == platform::kInvalidFileHandle)
        return false;
    platform::CloseFile(h);
    return true;
}

uint64_t ReadOrMakeStarterID(const char* kvLokalIni, bool& made)
{
    made = false;
    char buf[64] = {};
    platform::GetPrivateProfileString(kSection, "StarterID", "", buf, sizeof buf, kvLokalIni);
    if (buf[0] != 0) {
        uint64_t id = 0;
        std::from_chars(buf, buf + std::strlen(buf), id);
        return id;
    }
    base::TimeStampId ts{};
    BuildTimeStampId(ts);
    made = true;
    return uint64_t(ts.high) << 32 | ts.low;
}

std::optional<std::string> CloudStartArgument()
{
    CStr1000 coded;
    if (!Server_ZugangsdatenSchreiben(GlobalZugangsdaten(), coded, false))
        return std::nullopt;
    return std::string(coded.GetText());
}

CloudCalls DefaultCloudCalls()
{
    CloudCalls c;
    c.enterAccessData = [](ZugangsdatenRec& rec) { return RunAccessDataDialog(rec); };
    c.webLookup = [](ZugangsdatenRec& rec, CStr1000& message) { return ZugangsdatenWebAbfrage(rec, message); };
    c.logoff = [] { Server_AbmeldenClient(); };
    c.login = [](ZugangsdatenRec& rec, uint8_t* answer) {
        return Server_Anmelden(rec, starter::kCC_CloudLogin, answer);
    };
    c.getFile = [](const char* local, const char* name, serverclient::DownloadBatch& batch) {
        return Server_GetFile(local, name, &batch);
    };
    return c;
}

}  // namespace starter
