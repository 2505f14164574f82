/*
 * Runs the launcher's cloud road. It reads the stored access data from "KVLokal.Ini", then loops
 * over dialog, web lookup and login until a login succeeds or the dialog is cancelled. It
 * downloads each listed file whose last-write time differs from the local copy, logs off and
 * stores changed access data. All server and dialog work goes through the replaceable CloudAufrufe
 * calls, and the global access-data record is the state the steps share.
 */
#include "starter/cloud.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "base/callcode/callcode.h"
#include "base/folders/folders.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/strings/fold.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/profile.h"
#include "serverclient/clientsocket.h"
#include "serverclient/getfile.h"
#include "serverclient/login.h"
#include "starter/callcodes_cloud.h"
#include "starter/installation.h"
#include "starter/startdlg.h"
#include "starter/weblookup.h"

namespace {

// The section of "KVLokal.Ini" that holds "Serverdaten", "AutoLogon" and "StarterID".
constexpr const char* kSektion = "Korvandi";

CallCodeRec Rec(uint16_t code) { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(code)); }

void InfoBox(const char* text, uint16_t code) { ShowInfoBox(text, Rec(code), 0, 0); }

// Progress output is skipped when the road runs without a dialog (null pointer).
void Item(StarterUpdate& state, int id, const char* text)
{
    if (state.dialog)
        state.dialog->SetItem(id, text);
}
void ItemNumber(StarterUpdate& state, int id, size_t n) { Item(state, id, std::to_string(n).c_str()); }

// A record lacking any of address, port, ServerLIZ or first password forces the dialog, even with
// AutoLogon set.
bool IsBlank(const ZugangsdatenRec& rec)
{
    return rec.ServerIP().empty() || rec.PortNr() == 0 || rec.ServerLIZ() == 0 || rec.ServerPW1().empty();
}

// The road's default calls: the server client and the lookup.
CloudAufrufe DefaultCalls();

bool g_callsSet = false;
CloudAufrufe g_calls;

}  // namespace

// Fills the defaults only on the first call; tests replace members through the returned reference.
CloudAufrufe& CloudCalls()
{
    if (!g_callsSet) {
        g_calls = DefaultCalls();
        g_callsSet = true;
    }
    return g_calls;
}

void ResetCloudCalls()
{
    g_calls = DefaultCalls();
    g_callsSet = true;
}

bool KVLokalNurFuerBenutzer(const char* kvLokalIni)
{
    // kOpenAlways creates an empty file when it is missing; only the success of this open with the
    // owner-only flag matters, so the handle is closed at once.
    const platform::FileHandle h =
        platform::CreateFile(kvLokalIni, platform::kFileRead, platform::kShareRead | platform::kShareWrite,
                             platform::kOpenAlways, platform::kAttrNormal | platform::kFlagOwnerOnly);
    if (h == platform::kInvalidFileHandle)
        return false;
    platform::CloseFile(h);
    return true;
}

uint64_t StarterIDLesenOderAnlegen(const char* kvLokalIni)
{
    char buf[64] = {};
    platform::GetPrivateProfileString(kSektion, "StarterID", "", buf, sizeof buf, kvLokalIni);
    if (buf[0] != 0) {
        uint64_t id = 0;
        // A stored value that does not start with digits leaves id at 0, so "abc" returns 0, while
        // "123x" returns 123.
        std::from_chars(buf, buf + std::strlen(buf), id);
        return id;
    }
    TimeStampId ts{};
    BuildTimeStampId(ts);
    // The high part is placed above bit 32: high 1 and low 2 give 4294967298.
    const uint64_t id = uint64_t(ts.high) << 32 | ts.low;
    // The identifier is written only into a file restricted to its user; otherwise it serves this
    // call only, and the next call makes another.
    if (KVLokalNurFuerBenutzer(kvLokalIni))
        platform::WritePrivateProfileString(kSektion, "StarterID", std::to_string(id).c_str(), kvLokalIni);
    return id;
}

bool ZugangsdatenEingeben(StarterUpdate&) { return CloudCalls().eingeben(GlobalZugangsdaten()); }

std::optional<std::string> CloudStartArgument()
{
    CStr1000 kodiert;
    // false asks for the coded form passed on the launch line; the INI storage at the end passes
    // true.
    if (!Server_ZugangsdatenSchreiben(GlobalZugangsdaten(), kodiert, false))
        return std::nullopt;
    return std::string(kodiert.GetText());
}

bool AnmeldedatenPruefen(StarterUpdate& state)
{
    CloudAufrufe& calls = CloudCalls();
    ZugangsdatenRec& rec = GlobalZugangsdaten();
    const char* ini = state.kvLokalIni.GetText();

    // 1.-3. The stored access data and "AutoLogon".
    Item(state, kItemAktion, "Anmeldedaten prüfen...");
    {
        char buf[1001] = {};
        platform::GetPrivateProfileString(kSektion, "Serverdaten", "", buf, sizeof buf, ini);
        if (buf[0] != 0)
            Server_ZugangsdatenLesen(rec, buf);
    }
    rec.SetAutoLogin(platform::GetPrivateProfileInt(kSektion, "AutoLogon", 0, ini) != 0 ? 1 : 0);

    // 4. The record as it was, for the comparison at the end.
    const ZugangsdatenRec vorher = rec;

    // 5. The logon loop. Every failure shows the dialog next; only its cancel ends.
    std::vector<uint8_t> antwort(kAnmeldeAntwortGroesse);
    // With AutoLogon, the first pass tries the stored record without the dialog.
    bool dialog = rec.AutoLogin() == 0;
    for (;;) {
        if (dialog || IsBlank(rec)) {
            // Without a manual address, the stored address and port are cleared; for such records
            // the web lookup below runs on every pass.
            if (rec.IPManuell() == 0) {
                rec.SetServerIP("");
                rec.SetPortNr(0);
            }
            if (!ZugangsdatenEingeben(state)) {
                calls.abmelden();
                return false;
            }
        }
        // From here on each retry shows the dialog. With the default calls, whose dialog always
        // cancels, only an AutoLogon record whose first lookup and login both succeed gets
        // through.
        dialog = true;
        if (rec.StarterID() == 0)
            rec.SetStarterID(StarterIDLesenOderAnlegen(ini));
        rec.SetGueltig(1);
        Item(state, kItemAktion, "Verbindung aufbauen...");
        ServerLogin().AnmeldungErlaubt = 1;

        if (rec.IPManuell() == 0) {
            CStr1000 meldung;
            if (!calls.webAbfrage(rec, meldung)) {
                InfoBox(meldung.GetText(), kCC_CloudWebLookup);
                // The cleared flag is what the end of the road writes as "AutoLogon" if the
                // changed record is stored.
                rec.SetAutoLogin(0);
                continue;
            }
        }
        // Zeroed before each attempt, so no bytes of an earlier failed login are left for the list
        // parsing.
        std::fill(antwort.begin(), antwort.end(), 0);
        if (calls.anmelden(rec, antwort.data()))
            break;
        rec.SetAutoLogin(0);
    }

    // 6. The files that differ. The login accepts only an answer whose list lies
    // inside it; names that would lead out of the local folder are left out.
    ServerDateiListe liste;
    Server_DateiListeLesen(antwort.data(), static_cast<uint32_t>(antwort.size()), liste);
    if (!liste.abgelehnt.empty()) {
        CStr1000 text(
            "Diese Dateien des Korvandi-Datenbankservers wurden nicht übertragen, weil ihr Name aus dem "
            "lokalen Programmordner hinausführt:\n");
        for (const std::string& name : liste.abgelehnt) {
            text.Append("\n");
            text.Append(name.c_str());
        }
        InfoBox(text.GetText(), kCC_CloudFileName);
    }
    const std::vector<ServerDatei>& dateien = liste.dateien;
    if (!dateien.empty()) {
        const std::string lokal = state.lokalerOrdner.GetText();
        Item(state, kItemAktion, "Dateien kopieren...");
        ItemNumber(state, kItemGefunden, dateien.size());

        // Results are kept for at most kCloudVergleichBehalten files. With 25000 files, the first
        // 20000 reuse their result and the other 5000 are compared again below, so the count shown
        // can differ from what is downloaded if a file changes in between.
        std::vector<uint8_t> abweichend(std::min(dateien.size(), kCloudVergleichBehalten));
        size_t anzahlAbweichend = 0;
        for (size_t i = 0; i < dateien.size(); ++i) {
            const bool ab = DateiZeitAbweichend((lokal + dateien[i].name).c_str(), dateien[i].ident.LastWriteTime());
            if (i < abweichend.size())
                abweichend[i] = ab;
            anzahlAbweichend += ab;
        }
        ItemNumber(state, kItemZuKopieren, anzahlAbweichend);

        size_t geladen = 0;
        for (size_t i = 0; i < dateien.size(); ++i) {
            const ServerDatei& d = dateien[i];
            const bool ab = i < abweichend.size()
                                ? abweichend[i] != 0
                                : DateiZeitAbweichend((lokal + d.name).c_str(), d.ident.LastWriteTime());
            if (!ab)
                continue;
            std::string ziel = lokal + d.name;
            // The launcher's own file is not written over the local copy but into "Update\", and
            // selbstUpdate tells the caller it is there.
            if (IsStarterExeName(d.name.c_str())) {
                const std::string update = lokal + "Update\\";
                EnsureFolderExists(update.c_str());
                ziel = update + d.name;
                state.selbstUpdate = 1;
            }
            // The counter rises for each attempt, whatever getFile returns.
            calls.getFile(ziel.c_str(), d.name.c_str());
            ItemNumber(state, kItemKopiert, ++geladen);
        }
    }

    // 7. Logoff.
    calls.abmelden();

    // 8. Changed access data are stored.
    if (std::memcmp(rec.bytes, vorher.bytes, ZugangsdatenRec::kSize) == 0)
        return true;
    CStr1000 text;
    // Access data that cannot be coded are not stored, and the road still counts as done.
    if (!Server_ZugangsdatenSchreiben(rec, text, true))
        return true;
    // The coded data are written only after the file is restricted to its user; the error code is
    // taken right after the failing call, before other calls can change it.
    if (!KVLokalNurFuerBenutzer(ini) ||
        !platform::WritePrivateProfileString(kSektion, "Serverdaten", text.GetText(), ini)) {
        const uint32_t code = platform::GetLastError();
        CStr1000 box(
            "Die lokale Installation konnte nicht abgeschlossen werden.\n\nDie Datei '%1' konnte nicht "
            "beschrieben werden. \n\nGrund:");
        box.SubstArgs(state.lokalerOrdner.GetText());
        AppendOSErrorDescription(box, code);
        InfoBox(box.GetText(), kCC_CloudIniWrite);
        return false;
    }
    platform::WritePrivateProfileString(kSektion, "AutoLogon", rec.AutoLogin() ? "1" : "0", ini);
    return true;
}

namespace {

CloudAufrufe DefaultCalls()
{
    CloudAufrufe c;
    // The default dialog shows its notice and returns false, which ends the logon loop as a
    // cancel.
    c.eingeben = [](ZugangsdatenRec&) {
        InfoBox(
            "Die Eingabe der Zugangsdaten für den Korvandi-Cloudzugang ist in dieser Version noch nicht "
            "verfügbar. Die Anmeldung beim Korvandi-Server wird abgebrochen.",
            kCC_CloudDialog);
        return false;
    };
    c.webAbfrage = [](ZugangsdatenRec& rec, CStr1000& meldung) { return ZugangsdatenWebAbfrage(rec, meldung); };
    c.abmelden = [] { Server_AbmeldenClient(); };
    c.anmelden = [](ZugangsdatenRec& rec, uint8_t* antwort) { return Server_Anmelden(rec, kCC_CloudLogin, antwort); };
    c.getFile = [](const char* lokal, const char* name) { return Server_GetFile(lokal, name); };
    return c;
}

}  // namespace
