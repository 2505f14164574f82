/*
 * Finds where the launcher runs and brings the local program folder up to date from the server
 * folder. InstallationSuchen must run first: it sets serverFolder, localFolder, netzIni and
 * kvLokalIni, and chooses between the server road, the local road (localCopy) and the cloud road
 * (cloud). InstallationPruefen then scans every search row, collecting the server files whose
 * last-write time differs into copyList, and DateienKopieren copies them. Progress goes to the
 * dialog through SetItem, which does nothing without a dialog. On the local road the launcher's
 * own exe is not copied; it only sets selfUpdate.
 */
#include "starter/installation.h"

#include <string>

#include "base/callcode/callcode.h"
#include "base/folders/folders.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/strings/fold.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/find.h"
#include "platform/profile.h"
#include "platform/sysinfo.h"
#include "serverclient/login.h"
#include "serverclient/remotesession.h"
#include "starter/apphooks.h"
#include "starter/callcodes_starter.h"
#include "starter/startdlg.h"
#include "starter/starterpaths.h"
#include "starter/switches.h"
#include "ui/message_pump.h"

using namespace starter;

namespace {

CallCodeRec Rec(uint16_t code) { return CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(code)); }

void InfoBox(const char* text, uint16_t code) { ShowInfoBox(text, Rec(code), 0, 0); }

// One value of an INI file (at most 200 characters; empty when missing).
void ReadIniValue(const char* section, const char* key, CStr200& value, const char* file)
{
    // The buffer has 201 bytes: 200 characters plus the terminator. It is zeroed, so it reads as
    // empty if nothing is written to it.
    char buf[201] = {};
    platform::GetPrivateProfileString(section, key, "", buf, sizeof buf, file);
    value.Assign(buf);
}

}  // namespace

// Each row gives a pattern, an optional subfolder under the server folder, an exclusion pattern
// for MatchFileNamePattern and mustFind. Only a failed search in the "*.exe" or "*.ida" row ends
// InstallationPruefen. "*.txt" is searched twice: once in the root and once under HID.
const starter::SearchRow starter::kSearchRows[13] = {
    {"*.exe", nullptr, "KVServerUpdate|ZOKServ|KorvandiServer", true},
    {"*.dll", nullptr, nullptr, false},
    {"self32.ini", nullptr, nullptr, false},
    {"*.pdf", nullptr, nullptr, false},
    {"*.txt", nullptr, "ZokProto|ZokProt2", false},
    {"*.ida", nullptr, nullptr, true},
    {"*.wav", nullptr, nullptr, false},
    {"*.bmp", nullptr, nullptr, false},
    {"*.jpg", nullptr, nullptr, false},
    {"*.txt", "HID", nullptr, false},
    {"*.*", "ExterneArtikeldateien", nullptr, false},
    {"*.*", "Logos", nullptr, false},
    {"*.*", "KVBaureihen", nullptr, false},
};

// True means "copy needed". This includes a local file that is missing or cannot be opened, and a
// time that cannot be read, so a file missing locally always counts as changed.
// DownloadChangedFiles in the cloud road uses the same test.
bool DateiZeitAbweichend(const char* path, platform::FileTime lastWrite)
{
    platform::FileHandle f =
        platform::CreateFile(path, platform::kFileRead, platform::kShareRead | platform::kShareWrite,
                             platform::kOpenExisting, platform::kAttrNormal);
    if (f == platform::kInvalidFileHandle)
        return true;
    platform::FileTime local = 0;
    const bool ok = platform::GetFileTime(f, nullptr, nullptr, &local);
    platform::CloseFile(f);
    return !ok || local != lastWrite;
}

bool DateiGroesseUndZeit(const char* path, starter::FileSizeAndTime& out)
{
    platform::FileHandle f = platform::CreateFile(path, platform::kFileRead, platform::kShareRead,
                                                  platform::kOpenExisting, platform::kAttrNormal);
    if (f == platform::kInvalidFileHandle)
        return false;
    uint64_t size = 0;
    platform::GetFileSize(f, &size);
    platform::GetFileTime(f, nullptr, nullptr, &out.lastWriteTime);
    // Only the low 32 bits of the size are kept.
    out.size = static_cast<uint32_t>(size);
    platform::CloseFile(f);
    return true;
}

StarterUpdate::StarterUpdate(CMyStartUpDlg* dlg) : dialog(dlg)
{
    copyList.InitCopyFileList(DB_GiveCode(kCC_StarterCopyList), OwnerVar(&copyData));
    // The remote-session check is held as a callable so it can be replaced. LookUpBuild also
    // accepts it empty and then treats the session as local.
    isRemoteSession = [] { return IsRemoteSession(); };
}

StarterUpdate::~StarterUpdate() = default;

const CopyListEntry& StarterUpdate::Entry(int32_t i) const
{
    // The index must lie in [0, copyList.count).
    return *reinterpret_cast<const CopyListEntry*>(copyList.At(static_cast<uint32_t>(i)));
}

void StarterUpdate::SetItem(int id, const char* text)
{
    if (dialog)
        dialog->SetItem(id, text);
}

void StarterUpdate::SetItemNumber(int id, uint32_t n) { SetItem(id, std::to_string(n).c_str()); }

// Example of the server road: programFolder "S:\Korvandi\" holds Netz.Ini and KorvandiServer.exe.
// serverFolder becomes "S:\Korvandi\", and localFolder becomes "<LocalAppData>\KVLokal30\". If no
// LocalAppData folder is found, the hook's path is used, and "C:\KVLokal\" if that is empty. On
// the local road, an empty ServerOrdner in KVLokal.Ini selects the cloud road.
bool StarterUpdate::InstallationSuchen()
{
    netzIni.Copy(programFolder);
    netzIni.Append("Netz.Ini");
    kvLokalIni.Copy(programFolder);
    kvLokalIni.Append("KVLokal.Ini");
    CStr200 serverExe(programFolder.GetText());
    serverExe.Append("KorvandiServer.exe");

    if (platform::FileExists(netzIni.GetText()) && platform::FileExists(serverExe.GetText())) {
        // Started from the server folder.
        serverFolder.Copy(programFolder);
        CStr200 appData;
        if (starter::LocalAppDataFolder(appData)) {
            localFolder.Copy(appData);
            starter::AppendBackslashIfMissing(localFolder);
            localFolder.Append("KVLokal30");
        } else {
            starter::TheStarterAppHooks().LeseLokalpfad(localFolder);
            if (localFolder.IsEmpty())
                localFolder.Assign("C:\\KVLokal");
        }
        // Both sources may lack the trailing backslash. Later code appends file names directly to
        // localFolder.
        starter::AppendBackslashIfMissing(localFolder);
        if (!EnsureFolderExists(localFolder.GetText())) {
            CStr1000 text(
                "Die lokale Installation konnte nicht abgeschlossen werden.\n\nDer Ordner '%1' wurde "
                "nicht angelegt.");
            text.SubstArgs(localFolder.GetText());
            InfoBox(text.GetText(), kCC_StarterLocalFolder);
            return false;
        }
        // This overrides the path set at the top: on the server road KVLokal.Ini lives in the
        // local folder.
        kvLokalIni.Copy(localFolder);
        kvLokalIni.Append("KVLokal.Ini");
        if (!platform::WritePrivateProfileString("Korvandi", "ServerOrdner", serverFolder.GetText(),
                                                 kvLokalIni.GetText())) {
            const uint32_t error = platform::GetLastError();
            CStr1000 text(
                "Die lokale Installation konnte nicht abgeschlossen werden.\n\nDie Datei '%1' konnte "
                "nicht beschrieben werden. \n\nGrund:");
            text.SubstArgs(kvLokalIni.GetText());
            AppendOSErrorDescription(text, error);
            InfoBox(text.GetText(), kCC_StarterIniWrite);
            return false;
        }
        // bits32 and bits64 are set only on this road.
        LookUpBuild();
    } else {
        // Started from a local folder.
        localFolder.Copy(programFolder);
        CStr200 server;
        // kvLokalIni still points into programFolder here.
        ReadIniValue("Korvandi", "ServerOrdner", server, kvLokalIni.GetText());
        if (server.IsEmpty()) {
            cloud = 1;
        } else {
            starter::AppendBackslashIfMissing(server);
            serverFolder.Copy(server);
            netzIni.Copy(serverFolder);
            netzIni.Append("Netz.Ini");
            serverExe.Copy(serverFolder);
            serverExe.Append("KorvandiServer.exe");
            // localCopy makes DateienSuchen hold back the launcher's own exe and set selfUpdate
            // instead.
            localCopy = 1;
            if (!platform::FileExists(netzIni.GetText()) || !platform::FileExists(serverExe.GetText())) {
                InfoBox(
                    "Die Installation für dieses Programm ist nicht korrekt.\n\nWeder die Datei 'Netz.Ini' "
                    "noch die Datei 'KVLokal.Ini' wurde gefunden.",
                    kCC_StarterInstallation);
                return false;
            }
        }
    }
    // serverFolder stays empty on the cloud road, so a fixed name is shown.
    SetItem(kItemServerFolder, cloud ? "KorvandiServer" : serverFolder.GetText());
    SetItem(kItemLocalFolder, localFolder.GetText());
    return true;
}

// Builds the Netz.Ini section "Rechner-<name>". The name is the first 8 characters of the login's
// computer name if that is set, otherwise the machine name. In a remote session the section
// becomes "TSClient-<user>". An empty name leaves the bare "Rechner" or "TSClient". Example:
// machine "PC12" gives "Rechner-PC12". A Bits value starting with '3' sets bits32, one starting
// with '6' sets bits64, and any other value sets neither. The result is always true.
bool StarterUpdate::LookUpBuild()
{
    CStr200 name;
    const char* override = serverclient::Login().computerName;
    if (override[0] != 0) {
        name.AssignN(override, 8);
    } else if (std::optional<std::string> computer = platform::GetComputerName()) {
        name.Assign(computer->c_str());
    }
    CStr200 section("Rechner");
    if (isRemoteSession && isRemoteSession()) {
        std::optional<std::string> user = platform::GetUserName();
        name.Assign(user ? user->c_str() : "");
        section.Assign("TSClient");
    }
    if (!name.IsEmpty()) {
        section.AppendChar('-');
        section.AppendStr(name);
    }
    CStr200 bits;
    ReadIniValue(section.GetText(), "Bits", bits, netzIni.GetText());
    if (bits.GetAt(0) == '3')
        bits32 = 1;
    else if (bits.GetAt(0) == '6')
        bits64 = 1;
    return true;
}

bool StarterUpdate::InstallationPruefen()
{
    SetItem(kItemAction, "Installation prüfen...");
    // DateienSuchen failures from rows without mustFind are ignored. copyList and found accumulate
    // over all rows.
    for (const SearchRow& row : kSearchRows)
        if (!DateienSuchen(row.pattern, row.subfolder, row.excluded, row.mustFind) && row.mustFind)
            return false;
    if (copyList.count == 0)
        return true;
    CStr200 action("%1 Dateien kopieren...");
    // Example: 5 listed files show "5 Dateien kopieren...".
    action.SubstArgs(std::to_string(copyList.count).c_str());
    SetItem(kItemAction, action.GetText());
    return DateienKopieren();
}

// Searches serverFolder[subfolder\]pattern. When the search finds nothing, the result is true for
// optional rows; for mustFind rows the OS error is shown in a box and the result is false. The
// result is also false when copyList has no room left, and that stops the scan of this row.
bool StarterUpdate::DateienSuchen(const char* pattern, const char* subfolder, const char* excluded, bool mustFind)
{
    const bool hasSub = subfolder && subfolder[0];
    CStr200 searchPath(serverFolder.GetText());
    if (hasSub) {
        searchPath.Append(subfolder);
        searchPath.AppendChar('\\');
    }
    searchPath.Append(pattern);

    platform::FindData data;
    platform::FindHandle find = platform::FindFirstFile(searchPath.GetText(), &data);
    if (find == platform::kInvalidFindHandle) {
        if (!mustFind)
            return true;
        const uint32_t error = platform::GetLastError();
        CStr1000 text("Fehler beim Suchen der Dateien:\n\n%1\n\nGrund: ");
        text.SubstArgs(searchPath.GetText());
        AppendOSErrorDescription(text, error);
        InfoBox(text.GetText(), kCC_StarterSearch);
        return false;
    }
    bool ok = true;
    do {
        // A continue in a do-while jumps to the condition, so FindNextFile still advances.
        if (data.attributes & platform::kAttrDirectory)
            continue;
        // Every file is counted, including excluded and unchanged ones, so kItemFound shows the
        // scan total.
        ++found;
        SetItemNumber(kItemFound, found);
        if (excluded && MatchFileNamePattern(data.name.c_str(), excluded))
            continue;
        CStr200 localPath(localFolder.GetText());
        if (hasSub) {
            localPath.Append(subfolder);
            localPath.AppendChar('\\');
            // Only one folder level is created; each subfolder in kSearchRows is a single name.
            if (!platform::FileExists(localPath.GetText()))
                platform::CreateDirectory(localPath.GetText());
        }
        localPath.Append(data.name.c_str());
        if (!DateiZeitAbweichend(localPath.GetText(), data.lastWriteTime))
            continue;
        // On the server road the exe is listed like any other file, and DateienKopieren tolerates
        // a failure to copy it.
        if (localCopy && IsStarterExeName(data.name.c_str())) {
            selfUpdate = 1;
            continue;
        }
        if (!copyList.EnsureRoom()) {
            ok = false;
            break;
        }
        // After EnsureRoom there is a slot at index count. count is raised only once the entry is
        // filled.
        CopyListEntry* e = reinterpret_cast<CopyListEntry*>(copyList.At(static_cast<uint32_t>(copyList.count)));
        e->name.Assign(data.name.c_str());
        e->subfolder.Assign(hasSub ? subfolder : "");
        e->size = static_cast<uint32_t>(data.size);
        e->creationTime = data.creationTime;
        e->lastAccessTime = data.lastAccessTime;
        e->lastWriteTime = data.lastWriteTime;
        ++copyList.count;
        SetItemNumber(kItemToCopy, static_cast<uint32_t>(copyList.count));
    } while (platform::FindNextFile(find, &data));
    platform::FindClose(find);
    return ok;
}

namespace {

// Dispatches the waiting window events; false when the application is ending.
bool PumpPending() { return ui::PumpMessages(nullptr); }

}  // namespace

bool StarterUpdate::DateienKopieren()
{
    uint32_t copied = 0;
    // Example of the paths: an entry "a.txt" in subfolder "HID" is copied from serverFolder +
    // "HID\a.txt" to localFolder + "HID\a.txt".
    for (int32_t i = 0; i < copyList.count; ++i) {
        const CopyListEntry& e = Entry(i);
        CStr200 source(serverFolder.GetText());
        CStr200 target(localFolder.GetText());
        if (!e.subfolder.IsEmpty()) {
            source.AppendStr(e.subfolder);
            source.AppendChar('\\');
            target.AppendStr(e.subfolder);
            target.AppendChar('\\');
        }
        source.AppendStr(e.name);
        target.AppendStr(e.name);

        // The window events are dispatched before every copy. If the application is ending, the
        // loop stops part-way and returns false.
        if (!PumpPending())
            return false;
        // The copy is written beside the target and renamed over it; it keeps the
        // server file's permissions and last-write time.
        if (!platform::CopyFile(source.GetText(), target.GetText(), false)) {
            const uint32_t error = platform::GetLastError();
            // A failed copy of the launcher's own exe is passed over silently and still counted
            // below.
            if (!IsStarterExeName(e.name.GetText())) {
                CStr1000 text("Fehler beim Kopieren der Datei:\n%1\nnach:\n%2\n\nGrund: ");
                text.SubstArgs(source.GetText(), target.GetText());
                AppendOSErrorDescription(text, error);
                InfoBox(text.GetText(), kCC_StarterCopy);
                return false;
            }
        } else {
            if (!PumpPending())
                return false;
            // Sets the server file's three times on the copy, so the next scan's
            // DateiZeitAbweichend sees it as unchanged. If the file cannot be opened, the times
            // are left as they are and the file still counts as copied.
            platform::FileHandle f = platform::CreateFile(
                target.GetText(), platform::kFileRead | platform::kFileWrite | platform::kFileWriteAttributes,
                platform::kShareRead | platform::kShareWrite, platform::kOpenExisting, platform::kAttrNormal);
            if (f != platform::kInvalidFileHandle) {
                const platform::FileTime c = e.creationTime, a = e.lastAccessTime, w = e.lastWriteTime;
                platform::SetFileTime(f, &c, &a, &w);
                platform::CloseFile(f);
            }
        }
        // This counts processed entries, not only successful copies.
        ++copied;
        SetItemNumber(kItemCopied, copied);
    }
    return true;
}
