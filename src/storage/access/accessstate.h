// The access state of a table: which access is open on it, who opened it and
// what it replaced; the opening of the table's files on first use; and the
// header writes at the end of an access.
//
// Two kinds of access: a per-call access (kind 1) that the index module opens
// and ends around one operation, and a held access (kind 2) that the table
// layer takes (performance or write) and that covers every per-call access
// until it is given up. Levels: 1 performance, 2 read, 3 read before a write,
// 4 write.
//
// Nesting: every successful open pushes one frame on the table's stack (what
// the state was before, whether the open changed it, which region lock it
// took); every end pops one. An end whose open changed nothing ends nothing, so
// only the outermost of nested per-call accesses releases the access. The
// BDatei's saved copy mirrors the top frame.
//
// Local multi-user tables (several processes on one folder, no server): an open
// from no lock takes the file-region lock (a shared slot for levels 1 to 3, the
// exclusive range for level 4), then compares the data file's header on disk
// with the image and re-reads the images when another process changed them; an
// index whose marker is 0 on disk is rebuilt. The end releases the lock its
// open took. A per-call read cannot become a write on such a table (0).
//
// Server mode (a multi-user table while the server client is logged in): the
// opens ask the server through the storage services (access mode and reload
// level); the defaults answer "no server", which refuses.
//
// Header writes: only indexes whose tree changed carry the header-changed mark,
// so a write that changes no key writes no index file; Index_Close brings the
// headers of all indexes up to the data file's counters.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "storage/blockfile/bdatei.h"

namespace storage {

// Results of the opens besides the server's codes.
inline constexpr int kIdxAccessOk = 1;
inline constexpr int kIdxAccessRefused = 0;  // read to write on a local multi-user table
inline constexpr int kIdxAccessGivenUp = 2;  // the region lock was given up
inline constexpr int kIdxAccessNoFiles = 3;  // a file could not be opened
inline constexpr int kErrIndexOpen = 172;    // an index file cannot be opened (OS text)

// What the end of an access brought to the disk: all that the access wrote, as
// the durability promises (or there was nothing to bring), or not because a
// flush failed. The failed flush has been told as a failed write of its file
// (105 data file, 281 index file, OS text); what was written stays in the
// images and the files, and the next access's end flushes it again. A data
// file that did not reach the disk is told before an index file.
enum class AccessEnd : uint8_t { kDurable, kDataFileNotFlushed, kIndexFileNotFlushed };

}  // namespace storage

// Opens the data file and every index file not open yet (not for a table
// served by the server). False after an error box.
bool Idx_OeffneDateien(BDatei& table, const CallCodeRec& ctx);

// Per-call read access: type 0 plain read, 1 read, 2 read before a write.
int Idx_Oeffne_R(BDatei& table, const uint8_t* keyData, int type, const CallCodeRec& ctx, bool keyDataFlag = false);
// Performance and write access. On a served table, key data (the record of the
// current index's cursor) put the cursor back on its record when the access
// brings new data of the server, as the key-data flag of Idx_Oeffne_R does.
int Idx_Oeffne_Performance(BDatei& table, const uint8_t* keyData, const CallCodeRec& ctx, bool noShortcut = false);
int Idx_Oeffne_PerformanceWithFriends(BDatei& table, int friendCount, BDatei* const* friends, bool& allFriendsNew,
                                      const CallCodeRec& ctx);
int Idx_Oeffne_W(BDatei& table, const uint8_t* keyData, int serverAccessMode, int option, const CallCodeRec& ctx);

// Ends a per-call access (keep: end a held one too; force: to kind 0 and
// level 0 whatever was saved, the holder call code 52258). The result tells
// whether what the access wrote reached the disk (always kDurable when the
// end ends nothing that wrote: inside a held access or a transaction).
// headersWritten: the caller ran Idx_SchreibeKoepfe for this end already (to
// learn the result before it gives up its record locks); it is not run again,
// so a flush that failed there is tried again at a later access's end only.
storage::AccessEnd Idx_ZugriffEnde(BDatei& table, const CallCodeRec& ctx, bool keepHeld = false, bool force = false,
                                   bool headersWritten = false);
storage::AccessEnd Idx_SchreibeKoepfe(BDatei& table, const CallCodeRec& ctx, bool force);

bool SetPerformanceZugriff(BDatei& table, const uint8_t* keyData, const CallCodeRec& ctx, bool noShortcut = false);
int SetWriteZugriff(BDatei& table, const uint8_t* keyData, int serverAccessMode, int option, const CallCodeRec& ctx);
bool SetPerformanceZugriffWithFriends(BDatei& table, const uint8_t* keyData, const CallCodeRec& ctx, int friendCount,
                                      BDatei* const* friends, const uint8_t* const* friendKeyData,
                                      bool noShortcut = false);
namespace storage {

struct WriteFriendsArgs {
    int serverAccessMode = 6;
    int option = 0;
    int friendCount = 0;
    BDatei* const* friends = nullptr;
    const uint8_t* const* friendKeyData = nullptr;
    int extra = 0;
};

}  // namespace storage
bool SetWriteZugriffWithFriends(BDatei& table, const uint8_t* keyData, const storage::WriteFriendsArgs& args,
                                const CallCodeRec& ctx);
void ZugriffFreigabe(const CallCodeRec& ctx, BDatei& table);
void ZugriffFreigabeWithFriends(const CallCodeRec& ctx, BDatei& table, int friendCount, BDatei* const* friends);

// Puts back the state before the last per-call open without ending the access
// (after a counting or filter run); a region lock that open took is released.
void Idx_ZugriffZuruecksetzen(BDatei& table);
void Idx_ZugriffZuruecksetzenWithFriends(BDatei& table, int friendCount, BDatei* const* friends, bool allFriendsNew);

// A transaction runs on the table: opens succeed unchanged, ends do nothing.
bool Idx_InTransaction(const BDatei& table);
// The nesting depth of the table's accesses (tests).
size_t Idx_AccessDepth(const BDatei& table);
namespace storage {

// While a table's index files are checked and created at its open, the opens
// open only its data file (the index files may not exist yet).
class IdxOpeningScope {
public:
    explicit IdxOpeningScope(const BDatei& table);
    ~IdxOpeningScope();
    IdxOpeningScope(const IdxOpeningScope&) = delete;
    IdxOpeningScope& operator=(const IdxOpeningScope&) = delete;

private:
    const BDatei& table_;
    bool outer_;
};

}  // namespace storage

// Forgets the table's nesting frames (at its close) and all of them (tests),
// with the index writes the table holds (none once its access ended).
void Idx_AccessForget(BDatei& table);
namespace storage {

void ResetAccessState();

}  // namespace storage

// Local multi-user: re-reads the data file's image and record-number table and
// every index image when the data file's header on disk differs from the
// image's. The data file is read as the open reads it (storage/open/open.h,
// ReadDataFileAgain): a chain that a writer left half changed when it died is
// mended under the exclusive range (and every index rebuilt); a re-read under a
// shared slot that finds one, or a torn index, asks for the exclusive range and
// is made again under it. True when nothing had to be done or the re-read
// worked.
bool Idx_NeuLadenWennGeaendert(BDatei& table, const CallCodeRec& ctx);

namespace storage {

// The installed rebuild of a table's indexes after a re-read found one torn,
// or (`all`) mended the data file's chain, after which every index is built
// again (the index module installs it; null: nothing).
using IdxRebuildHook = bool (*)(BDatei& table, bool all, const CallCodeRec& ctx);
void SetIdxRebuildHook(IdxRebuildHook hook);

}  // namespace storage
