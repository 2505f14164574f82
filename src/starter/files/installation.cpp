#include "starter/files/installation.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/callcode/callcode.h"
#include "base/folders/folders.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/strings/fold.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/files/copybatch.h"
#include "platform/files/file.h"
#include "platform/files/find.h"
#include "platform/files/folder.h"
#include "platform/files/folderreadahead.h"
#include "platform/files/profile.h"
#include "platform/files/statahead.h"
#include "platform/processes/sysinfo.h"
#include "platform/text/cp1252.h"
#include "serverclient/login/login.h"
#include "serverclient/login/remotesession.h"
#include "starter/callcodes/callcoderec.h"
#include "starter/callcodes/callcodes_starter.h"
#include "starter/dialogs/startdlg.h"
#include "starter/files/starterpaths.h"
#include "starter/files/switches.h"
#include "starter/framework/apphooks.h"
#include "ui/app/message_pump.h"

using namespace starter;

namespace {

// One value of an INI file (at most 200 characters; empty when missing).
void ReadIniValue(const char* section, const char* key, CStr200& value, const char* file)
{
    char buf[201] = {};
    platform::GetPrivateProfileString(section, key, "", buf, sizeof buf, file);
    value.Assign(buf);
}

// "<name>.kvdl~": a download's temporary file.
bool IsDownloadTempName(std::string_view name)
{
    constexpr std::string_view kEnd = ".kvdl~";
    return name.size() > kEnd.size() && name.substr(name.size() - kEnd.size()) == kEnd;
}

// "<name>.kvtmp" and six letters or digits: the settings writer's temporary file.
bool IsSettingsTempName(std::string_view name)
{
    constexpr std::string_view kMark = ".kvtmp";
    if (name.size() <= kMark.size() + 6 || name.substr(name.size() - 6 - kMark.size(), kMark.size()) != kMark)
        return false;
    for (char c : name.substr(name.size() - 6))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// A settings writer is done with its temporary file within this time (100 ns units).
constexpr platform::FileTime kSettingsTempAge = 10ULL * 60 * 10'000'000;

}  // namespace

const starter::SearchRow starter::kSearchRows[13] = {
    {"*.exe", nullptr, "KVServerUpdate|ZOKServ|KorvandiServer", true},
    {"*.dll", nullptr, nullptr, false},
    {"self32.ini", nullptr, nullptr, false},
    {"*.pdf", nullptr, nullptr, false},
    // The start logs are the running launcher's own, never program files.
    {"*.txt", nullptr, "ZokProto|ZokProt2|KV-STARTER-Protokoll|KV-STARTER-Protokoll2", false},
    {"*.ida", nullptr, nullptr, true},
    {"*.wav", nullptr, nullptr, false},
    {"*.bmp", nullptr, nullptr, false},
    {"*.jpg", nullptr, nullptr, false},
    {"*.txt", "HID", nullptr, false},
    {"*.*", "ExterneArtikeldateien", nullptr, false},
    {"*.*", "Logos", nullptr, false},
    {"*.*", "KVBaureihen", nullptr, false},
};

bool DateiZeitAbweichend(const char* path, platform::FileTime lastWrite)
{
    std::string_view p(path);
    const size_t sep = p.find_last_of("\\/");
    platform::Folder folder;
    if (!folder.Open(sep == std::string_view::npos ? std::string_view(".") : p.substr(0, sep + 1)))
        return true;
    return starter::LocalFileDiffers(folder, sep == std::string_view::npos ? p : p.substr(sep + 1), lastWrite);
}

bool starter::LocalFileDiffers(platform::Folder& folder, std::string_view name, platform::FileTime lastWrite)
{
    platform::FolderEntryInfo info;
    return !folder.Stat(name, info) || LocalInfoDiffers(info, lastWrite);
}

bool starter::LocalInfoDiffers(const platform::FolderEntryInfo& info, platform::FileTime lastWrite)
{
    return !info.readable || (info.attributes & platform::kAttrDirectory) || info.lastWriteTime != lastWrite;
}

uint32_t starter::RemoveOwnLeftovers(const char* folderPath)
{
    const platform::FileTime now = platform::GetSystemTimeAsFileTime();
    uint32_t removed = 0;
    auto clean = [&](platform::Folder& folder, std::vector<std::string>* subfolders) {
        std::vector<std::string> doomed;
        folder.ForEachName([&](const std::string& name, bool isFolder) {
            if (isFolder) {
                if (subfolders)
                    subfolders->push_back(name);
                return;
            }
            if (platform::IsCopyTempName(name) || IsDownloadTempName(name)) {
                doomed.push_back(name);
            } else if (IsSettingsTempName(name)) {
                // The settings writer of another start may be at work on it: only
                // an old one is a leftover.
                platform::FolderEntryInfo info;
                if (folder.Stat(platform::Utf8ToCp1252(name), info) && info.lastWriteTime + kSettingsTempAge < now)
                    doomed.push_back(name);
            }
        });
        for (const std::string& name : doomed)
            removed += folder.RemoveHostFile(name) ? 1 : 0;
    };
    platform::Folder top;
    if (!top.Open(folderPath))
        return 0;
    std::vector<std::string> subfolders;
    clean(top, &subfolders);
    for (const std::string& sub : subfolders) {
        platform::Folder inner;
        if (inner.OpenChild(top, sub))
            clean(inner, nullptr);
    }
    return removed;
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
    out.size = static_cast<uint32_t>(size);
    platform::CloseFile(f);
    return true;
}

StarterUpdate::StarterUpdate(CMyStartUpDlg* dlg) : dialog(dlg)
{
    // The copy list is set up with its first entry: most starts copy nothing.
    isRemoteSession = [] { return IsRemoteSession(); };
}

StarterUpdate::~StarterUpdate() = default;

const CopyListEntry& StarterUpdate::Entry(int32_t i) const
{
    return *reinterpret_cast<const CopyListEntry*>(copyList.At(static_cast<uint32_t>(i)));
}

void StarterUpdate::SetItem(int id, const char* text)
{
    if (dialog)
        dialog->SetItem(id, text);
}

void StarterUpdate::SetItemNumber(int id, uint32_t n) { SetItem(id, std::to_string(n).c_str()); }

void StarterUpdate::ShowCounters(bool now)
{
    if (!dialog)
        return;
    const uint64_t ticks = platform::GetTickCount64();
    if (!now && ticks - countersShownAt_ < kCounterStepMs)
        return;
    countersShownAt_ = ticks;
    const uint32_t values[3] = {found, static_cast<uint32_t>(copyList.count), copied_};
    const int ids[3] = {kItemFound, kItemToCopy, kItemCopied};
    for (int i = 0; i < 3; ++i) {
        if (values[i] != shown_[i]) {
            shown_[i] = values[i];
            SetItemNumber(ids[i], values[i]);
        }
    }
}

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
        starter::AppendBackslashIfMissing(localFolder);
        if (!EnsureFolderExists(localFolder.GetText())) {
            CStr1000 text(
                "Die lokale Installation konnte nicht abgeschlossen werden.\n\nDer Ordner '%1' wurde "
                "nicht angelegt.");
            text.SubstArgs(localFolder.GetText());
            InfoBox(text.GetText(), starter::kCC_StarterLocalFolder);
            return false;
        }
        kvLokalIni.Copy(localFolder);
        kvLokalIni.Append("KVLokal.Ini");
        // A value that is already there is not written again: the file stays as it is.
        CStr200 written;
        ReadIniValue("Korvandi", "ServerOrdner", written, kvLokalIni.GetText());
        if (std::string_view(written.GetText()) != serverFolder.GetText() &&
            !platform::WritePrivateProfileString("Korvandi", "ServerOrdner", serverFolder.GetText(),
                                                 kvLokalIni.GetText())) {
            const uint32_t error = platform::GetLastError();
            CStr1000 text(
                "Die lokale Installation konnte nicht abgeschlossen werden.\n\nDie Datei '%1' konnte "
                "nicht beschrieben werden. \n\nGrund:");
            text.SubstArgs(kvLokalIni.GetText());
            AppendOSErrorDescription(text, error);
            InfoBox(text.GetText(), starter::kCC_StarterIniWrite);
            return false;
        }
        LookUpBuild();
    } else {
        // Started from a local folder.
        localFolder.Copy(programFolder);
        CStr200 server;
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
            localCopy = 1;
            // A server folder that cannot be reached is named with the reason.
            platform::Folder reach;
            if (!reach.Open(serverFolder.GetText())) {
                const uint32_t error = platform::GetLastError();
                CStr1000 text("Der Server-Programmordner '%1' kann nicht erreicht werden.\n\nGrund: ");
                text.SubstArgs(serverFolder.GetText());
                AppendOSErrorDescription(text, error);
                InfoBox(text.GetText(), starter::kCC_StarterInstallation);
                return false;
            }
            if (!platform::FileExists(netzIni.GetText()) || !platform::FileExists(serverExe.GetText())) {
                CStr1000 text(
                    "Die Installation für dieses Programm ist nicht korrekt.\n\nWeder die Datei 'Netz.Ini' "
                    "noch die Datei 'KVLokal.Ini' wurde gefunden.\n\nServer-Programmordner: '%1'");
                text.SubstArgs(serverFolder.GetText());
                InfoBox(text.GetText(), starter::kCC_StarterInstallation);
                return false;
            }
        }
    }
    SetItem(kItemServerFolder, cloud ? "KorvandiServer" : serverFolder.GetText());
    SetItem(kItemLocalFolder, localFolder.GetText());
    return true;
}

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
    starter::RemoveOwnLeftovers(localFolder.GetText());
    for (const SearchRow& row : kSearchRows)
        if (!DateienSuchen(row.pattern, row.subfolder, row.excluded, row.mustFind) && row.mustFind)
            return false;
    if (copyList.count == 0)
        return true;
    CStr200 action("%1 Dateien kopieren...");
    action.SubstArgs(std::to_string(copyList.count).c_str());
    SetItem(kItemAction, action.GetText());
    return DateienKopieren();
}

// One listing of a server folder: its names in the order of their host names.
struct starter::ServerListings {
    struct Listing {
        std::string subfolder;
        bool ok = false;
        uint32_t error = 0;  // why the folder could not be listed
        platform::Folder folder;
        std::vector<std::pair<std::string, std::string>> names;  // host name, CP1252 name
        // The stat of each name as the read-ahead took it (empty: not taken).
        std::vector<const platform::FolderReadAhead::Entry*> stats;
    };
    std::vector<std::unique_ptr<Listing>> listings;

    // Whether a listing that could be read holds the name, without regard to case.
    // One that could not be read holds every name: the name is then looked for.
    static bool Holds(const Listing& l, const char* name)
    {
        if (!l.ok)
            return true;
        return std::any_of(l.names.begin(), l.names.end(),
                           [&](const auto& n) { return platform::Cp1252EqualNoCase(n.second, name); });
    }

    // `ahead`: the program folder as read since the start (may be null), taken
    // for the server folder itself when it is that folder.
    const Listing& Get(const CStr200& serverFolder, const char* subfolder, platform::FolderReadAhead* ahead)
    {
        for (const auto& l : listings)
            if (l->subfolder == subfolder)
                return *l;
        auto l = std::make_unique<Listing>();
        l->subfolder = subfolder;
        // A subfolder that the server folder's own listing does not hold is not
        // looked for again: a missing name costs the path mapping a read of the
        // whole server folder.
        if (subfolder[0] && !Holds(Get(serverFolder, "", ahead), subfolder)) {
            l->error = platform::kErrPathNotFound;
            listings.push_back(std::move(l));
            return *listings.back();
        }
        CStr200 path(serverFolder.GetText());
        path.Append(subfolder);
        l->ok = l->folder.Open(path.GetText());
        if (!l->ok) {
            l->error = platform::GetLastError();
            if (l->error == platform::kErrDirectory || l->error == platform::kErrFileNotFound)
                l->error = platform::kErrPathNotFound;
        } else if (!subfolder[0] && ahead && ahead->Path() == serverFolder.GetText() && ahead->Wait()) {
            l->names.reserve(ahead->Entries().size());
            l->stats.reserve(ahead->Entries().size());
            for (const platform::FolderReadAhead::Entry& e : ahead->Entries()) {
                l->names.emplace_back(e.hostName, e.name);
                l->stats.push_back(&e);
            }
        } else {
            // The host names are gathered end to end first and the list is made
            // once at its size: grown name by name, the copies of a long folder's
            // list would touch several times its memory.
            std::string hostNames;
            std::vector<std::size_t> ends;
            l->folder.ForEachName([&](const std::string& host, bool) {
                hostNames += host;
                ends.push_back(hostNames.size());
            });
            l->names.reserve(ends.size());
            std::size_t start = 0;
            for (const std::size_t end : ends) {
                std::string host = hostNames.substr(start, end - start);
                std::string name = platform::Utf8ToCp1252(host);
                l->names.emplace_back(std::move(host), std::move(name));
                start = end;
            }
            std::sort(l->names.begin(), l->names.end());
        }
        listings.push_back(std::move(l));
        return *listings.back();
    }
};

bool StarterUpdate::DateienSuchen(const char* pattern, const char* subfolder, const char* excluded, bool mustFind)
{
    const bool hasSub = subfolder && subfolder[0];
    CStr200 searchPath(serverFolder.GetText());
    if (hasSub) {
        searchPath.Append(subfolder);
        searchPath.AppendChar('\\');
    }
    searchPath.Append(pattern);

    // The files of the folder that match, from its one listing of this run.
    if (!listings_)
        listings_ = std::make_unique<starter::ServerListings>();
    const starter::ServerListings::Listing& listing =
        listings_->Get(serverFolder, hasSub ? subfolder : "", programFolderAhead);
    std::vector<const std::pair<std::string, std::string>*> matches;
    for (const auto& name : listing.names)
        if (platform::MatchWildcard(pattern, name.second))
            matches.push_back(&name);
    if (matches.empty()) {
        if (!mustFind)
            return true;
        const uint32_t error = listing.ok ? platform::kErrFileNotFound : listing.error;
        CStr1000 text("Fehler beim Suchen der Dateien:\n\n%1\n\nGrund: ");
        text.SubstArgs(searchPath.GetText());
        AppendOSErrorDescription(text, error);
        InfoBox(text.GetText(), starter::kCC_StarterSearch);
        return false;
    }
    // The local folder of this row: made once when missing, then held open so that
    // each file costs one stat by name.
    CStr200 localDir(localFolder.GetText());
    if (hasSub) {
        localDir.Append(subfolder);
        localDir.AppendChar('\\');
    }
    platform::Folder local;
    // A local folder that is there already is read beside the server's.
    bool localChecked = local.Open(localDir.GetText());
    bool ok = true;
    // The stats of both folders are taken ahead, on threads of their own, in the
    // order of this loop: the server's by their host names, the local ones by the
    // names they would have locally. A local name not found so (or one the folder
    // would refuse) is looked up again below, without regard to case.
    // A listing of the read-ahead brings the server's stats along.
    const bool serverStated = !listing.stats.empty();
    std::vector<std::string_view> hostNames;
    std::vector<std::string> localNames;
    hostNames.reserve(serverStated ? 0 : matches.size());
    for (const auto* match : matches) {
        if (!serverStated)
            hostNames.emplace_back(match->first);
        if (localChecked)
            localNames.push_back(platform::Cp1252ToUtf8(match->second));
    }
    platform::StatAhead serverStats(listing.folder, std::move(hostNames));
    platform::StatAhead localStats(local, {localNames.begin(), localNames.end()});
    auto serverStat = [&](size_t i, platform::FolderEntryInfo& out) {
        if (!serverStated)
            return serverStats.Get(i, out);
        const platform::FolderReadAhead::Entry& e =
            *listing.stats[static_cast<size_t>(matches[i] - listing.names.data())];
        if (e.stated)
            out = e.info;
        return e.stated;
    };
    for (size_t i = 0; i < matches.size(); ++i) {
        platform::FolderEntryInfo data;
        // A file that is gone since the listing is not there.
        if (!serverStat(i, data) || (data.attributes & platform::kAttrDirectory))
            continue;
        const std::string& name = matches[i]->second;
        ++found;
        ShowCounters(false);
        if (excluded && MatchFileNamePattern(name.c_str(), excluded))
            continue;
        if (!localChecked) {
            localChecked = true;
            if (hasSub && !platform::FileExists(localDir.GetText()))
                platform::CreateDirectory(localDir.GetText());
            local.Open(localDir.GetText());
        }
        // Without the local folder every file counts as differing.
        if (local.IsOpen()) {
            platform::FolderEntryInfo mine;
            const bool differs =
                i < localStats.Size() && name.find('\\') == std::string::npos && localStats.Get(i, mine)
                    ? starter::LocalInfoDiffers(mine, data.lastWriteTime)
                    : starter::LocalFileDiffers(local, name, data.lastWriteTime);
            if (!differs)
                continue;
        }
        if (localCopy && IsStarterExeName(name.c_str())) {
            selfUpdate = 1;
            continue;
        }
        if (copyList.data == nullptr && copyList.count == 0 &&
            !copyList.InitCopyFileList(DB_GiveCode(starter::kCC_StarterCopyList), base::OwnerVar(&copyData))) {
            ok = false;
            break;
        }
        if (!copyList.EnsureRoom()) {
            ok = false;
            break;
        }
        CopyListEntry* e = reinterpret_cast<CopyListEntry*>(copyList.At(static_cast<uint32_t>(copyList.count)));
        e->name.Assign(name.c_str());
        e->subfolder.Assign(hasSub ? subfolder : "");
        e->size = static_cast<uint32_t>(data.size);
        e->creationTime = data.creationTime;
        e->lastAccessTime = data.lastAccessTime;
        e->lastWriteTime = data.lastWriteTime;
        ++copyList.count;
        ShowCounters(false);
    }
    ShowCounters(true);
    return ok;
}

namespace {

// Dispatches the waiting window events; false when the application is ending.
bool PumpPending() { return ui::PumpMessages(nullptr); }

// The server and local folders of one subfolder of the copy list, held open
// while its entries are copied.
struct FolderPair {
    std::string subfolder;
    platform::Folder server;
    platform::Folder local;
    bool opened = false;
};

}  // namespace

bool StarterUpdate::DateienKopieren()
{
    // Every file goes to a temporary file beside its target first; while the next
    // ones are copied, the batch makes those written durable and renames them in
    // list order (see platform/files/copybatch.h). The window events are processed between files and
    // between the pieces of a large file.
    platform::CopyBatch batch(PumpPending);
    FolderPair folders;
    auto paths = [&](const CopyListEntry& e, CStr200& source, CStr200& target) {
        source.Assign(serverFolder.GetText());
        target.Assign(localFolder.GetText());
        if (!e.subfolder.IsEmpty()) {
            source.AppendStr(e.subfolder);
            source.AppendChar('\\');
            target.AppendStr(e.subfolder);
            target.AppendChar('\\');
        }
        source.AppendStr(e.name);
        target.AppendStr(e.name);
    };
    auto copyError = [&](const CopyListEntry& e, uint32_t error) {
        CStr200 source, target;
        paths(e, source, target);
        CStr1000 text("Fehler beim Kopieren der Datei:\n%1\nnach:\n%2\n\nGrund: ");
        text.SubstArgs(source.GetText(), target.GetText());
        AppendOSErrorDescription(text, error);
        InfoBox(text.GetText(), starter::kCC_StarterCopy);
    };
    // The files of the batch in list order (the launcher's own file may be missing
    // from it when its copy failed).
    std::vector<int32_t> added;
    // Puts what was written in place; false after the box of a file that failed.
    auto commit = [&]() {
        for (;;) {
            if (batch.Commit())
                return true;
            const uint32_t error = platform::GetLastError();
            const size_t at = std::min(batch.FailedIndex(), added.size() - 1);
            const CopyListEntry& e = Entry(added[at]);
            // A failed rename of the launcher's own file is ignored; the others
            // (and a failed flush) stop the copy.
            if (batch.FailedOnRename() && IsStarterExeName(e.name.GetText()))
                continue;
            batch.Abandon();
            copyError(e, error);
            return false;
        }
    };

    copied_ = 0;
    for (int32_t i = 0; i < copyList.count; ++i) {
        const CopyListEntry& e = Entry(i);
        if (!folders.opened || folders.subfolder != e.subfolder.GetText()) {
            folders.subfolder = e.subfolder.GetText();
            folders.opened = true;
            CStr200 source, target;
            paths(e, source, target);
            const char* s = source.GetText();
            const char* t = target.GetText();
            folders.server.Open(std::string_view(s, std::string_view(s).find_last_of('\\') + 1));
            folders.local.Open(std::string_view(t, std::string_view(t).find_last_of('\\') + 1));
        }
        // The counters show the files done before a file that takes a while.
        ShowCounters(e.size >= platform::CopyBatch::kPieceBytes);
        if (!batch.Add(folders.server, e.name.GetText(), folders.local, e.name.GetText(), e.lastAccessTime,
                       e.lastWriteTime)) {
            const uint32_t error = platform::GetLastError();
            if (error == platform::kErrCancelled) {
                // The application is ending: what was copied completely is kept.
                commit();
                return false;
            }
            if (!IsStarterExeName(e.name.GetText())) {
                // The files before this one keep their new contents.
                if (commit())
                    copyError(e, error);
                return false;
            }
        } else {
            added.push_back(i);
        }
        ++copied_;
        ShowCounters(false);
    }
    const bool ok = commit();
    ShowCounters(true);
    return ok;
}
