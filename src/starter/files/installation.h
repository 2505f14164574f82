// Locating the installation and the network road's update copy.
//
// The launcher runs either from the server folder of a network installation (it
// holds "Netz.Ini" and "KorvandiServer.exe") or from a local folder. From the
// server folder the local folder is the user's local application-data folder and
// "KVLokal30"; from a local folder the server folder is "ServerOrdner" of its
// "KVLokal.Ini", and without one the cloud road follows.
//
// The network road lists the program files of the server folder by a table of
// patterns and copies every file whose local copy is missing or has another
// last-write time. Each server folder is listed once per run; each local file is
// judged by one stat relative to its folder, held open. The copy is one batch
// (platform/files/copybatch.h): every file is written beside its target with the server
// file's permissions and times, all are flushed together and then renamed in list
// order, so a failed or broken-off copy never leaves a half-written program in
// place, and a renamed file's data is on disk before the program starts. Window
// events are processed between files and between the pieces of a large file.
// What an interrupted start left (its temporary files) is removed at the next
// start of either road.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/memory/cmem.h"
#include "base/strings/cstr.h"
#include "platform/datetime.h"

class CMyStartUpDlg;

namespace platform {
class Folder;
class FolderReadAhead;
struct FolderEntryInfo;
}  // namespace platform

namespace starter {

struct CloudCalls;
struct ServerListings;

#pragma pack(push, 1)
// One file to copy.
struct CopyListEntry {
    CStr200 name;
    CStr200 subfolder;  // below the program folder; empty for the folder itself
    uint32_t size;      // low 32 bits of the server file's size
    platform::FileTime creationTime;
    platform::FileTime lastAccessTime;
    platform::FileTime lastWriteTime;
};
#pragma pack(pop)
static_assert(sizeof(CopyListEntry) == 434);

// Size and last-write time of a file.
struct FileSizeAndTime {
    uint32_t size = 0;
    platform::FileTime lastWriteTime = 0;
};

// One row of the search table of the network road.
struct SearchRow {
    const char* pattern;
    const char* subfolder;  // null: the program folder itself
    const char* excluded;   // '|'-separated names, null: none
    bool mustFind;
};
extern const SearchRow kSearchRows[13];

// True when the file `name` in the open folder is missing, cannot be read, or has
// another last-write time: one stat relative to the folder, no open, no lock.
bool LocalFileDiffers(platform::Folder& folder, std::string_view name, platform::FileTime lastWrite);
// The same for a stat taken already.
bool LocalInfoDiffers(const platform::FolderEntryInfo& info, platform::FileTime lastWrite);

// Removes what an interrupted start left of its own in a local folder and in each
// folder one level below it: the copy's temporary files (".kvcopy-" and six
// letters or digits), the download's ("<name>.kvdl~") and the settings writer's
// ("<name>.kvtmp" and six letters or digits, once older than ten minutes). No
// other name is touched. Call it with the local-folder lock held. The number of
// files removed.
uint32_t RemoveOwnLeftovers(const char* folder);

}  // namespace starter

// True when the file is missing or cannot be read, or its last-write time differs
// from the given one (a stat of the file; it is not opened).
bool DateiZeitAbweichend(const char* path, platform::FileTime lastWrite);
// The size and last-write time of a file opened for reading; false when it cannot
// be opened.
bool DateiGroesseUndZeit(const char* path, starter::FileSizeAndTime& out);

// The start state of one run.
class StarterUpdate {
public:
    explicit StarterUpdate(CMyStartUpDlg* dialog);
    ~StarterUpdate();
    StarterUpdate(const StarterUpdate&) = delete;
    StarterUpdate& operator=(const StarterUpdate&) = delete;

    CStr200 localFolder;   // always ends in '\'
    CStr200 serverFolder;  // ends in '\' when set
    CStr200 netzIni;
    CStr200 kvLokalIni;
    uint8_t localCopy = 0;  // runs from a local copy of a network installation
    uint8_t cloud = 0;
    CMem copyList;
    starter::CopyListEntry* copyData = nullptr;  // kept up to date by the copy list
    uint32_t found = 0;
    CMyStartUpDlg* dialog = nullptr;
    uint8_t selfUpdate = 0;  // the launcher's own file must be replaced
    uint8_t bits32 = 0;
    uint8_t bits64 = 0;

    // The folder of the running launcher (ending in '\'); set by the caller before
    // InstallationSuchen.
    CStr200 programFolder;
    // Whether the process runs in a remote session (the build lookup asks it).
    std::function<bool()> isRemoteSession;
    // The program folder as read since the process started (null: none); the
    // search takes its names and stats when the server folder is that folder.
    platform::FolderReadAhead* programFolderAhead = nullptr;

    bool InstallationSuchen();
    bool InstallationPruefen();
    // The cloud road (starter/roads/cloud.h) with the calls it makes; true when the
    // local folder is up to date as far as the downloads succeeded. The self-update
    // flag is set when the launcher's own file was downloaded into "Update\".
    bool AnmeldedatenPruefen(const starter::CloudCalls& calls);
    // The access-data dialog on the global record; true when the user confirmed it.
    bool ZugangsdatenEingeben(const starter::CloudCalls& calls);
    bool DateienSuchen(const char* pattern, const char* subfolder, const char* excluded, bool mustFind);
    bool DateienKopieren();

    int32_t Count() const { return copyList.count; }
    const starter::CopyListEntry& Entry(int32_t i) const;

private:
    void SetItem(int id, const char* text);
    void SetItemNumber(int id, uint32_t n);
    // Shows the counters of found, listed and copied files: at most every
    // kCounterStepMs, and always when `now` is set.
    void ShowCounters(bool now);
    bool LookUpBuild();

    // The server folder and its subfolders, each listed once per run (the search
    // rows share the listings).
    std::unique_ptr<starter::ServerListings> listings_;

    static constexpr uint32_t kCounterStepMs = 100;
    uint32_t copied_ = 0;
    uint64_t countersShownAt_ = 0;
    uint32_t shown_[3] = {0, 0, 0};  // found, to copy, copied as last shown
};
