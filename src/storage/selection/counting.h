// Counting the records of a table and the selection that a count leaves: an
// ordered list of record numbers in index order, held in a window of at most
// 48,000 entries ("Idx-Cache") and spilled block by block to the index's
// selection file (filkopf.h). Positioning by ordinal (IdxSub_Go) reads the
// list through Idx_SelektionNr.
//
// Selection files live in the folder "kv-selektion" inside the user's private
// runtime folder (platform/settings.h, SetUpRuntimeFolder), in read-only mode
// too. The folder is made when missing; one that is a symbolic link is refused.
// Files are opened owner-only and a symbolic link as the file is never followed
// (error 543). The name is the folded index name, the caller's file number for
// a procedure count (when not 0), and ".FIL". A file held by another opening
// (code 32) does not end the process: an information box (text 1049, the file
// name) tells the user, and the count goes on without reuse under a name of
// this process (the name plus "-p" and the process id).
//
// Reuse: a count whose header in the file matches the current state (selection
// field, equality flag, compare value, format 4, file number, the data change
// counter, the installation identifier, the data file's creation date and time)
// takes the list as it stands without a walk, when the list's count is at most
// the table's records and the file holds the whole list. A reused window is
// always read again from the file.
//
// Every record number taken from a list is masked to its low 30 bits and
// refused (0) above 99,999,999; the records it names are read through the
// record layer's checked read.
//
// Errors: 543 (kind 1, file name) a selection file that cannot be opened, or a
// folder that cannot be had; 544 (kind 1, file name) a failed write or read of
// the file: the file is closed and deleted and the count is 0. A window that
// cannot be allocated ends the process.
//
// Seams: CountAccess (installed, ScopedCountAccess in tests) takes and gives
// back the performance access of a count and tells the installation
// identifier; CountWalk (a parameter of the *With forms) walks the current
// index, reads records and positions the cursor, so that tests can count over
// a list of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/callcode/callcode.h"
#include "storage/blockfile/bdatei.h"
#include "storage/index/indexfile.h"
#include "storage/index/search.h"

namespace storage {

inline constexpr uint32_t kSelectionWindowMax = 48'000;
inline constexpr uint32_t kSelectionClassMask = 0xC0000000u;
inline constexpr uint32_t kSelectionNumberMask = 0x3FFFFFFFu;
inline constexpr int kErrSelectionOpen = 543;
inline constexpr int kTextSelectionInUse = 1049;
inline constexpr int kErrSelectionIo = 544;
// The question of a procedure count that found only similar records.
inline constexpr const char* kSimilarQuestion =
    "Es wurden keine exakt passenden Datensätze gefunden.\n\nSollen ähnliche Datensätze angezeigt werden";

// Procedures of a count. The record buffer is the module's shared record
// buffer (SelectionRecordBuffer); bytes behind a record's stored length are 0.
using CountRecordProc = std::function<void(uint8_t* record)>;
using CountTestProc = std::function<int(uint8_t* record, const CallCodeRec& ctx)>;
using CountStartProc = std::function<bool(const CallCodeRec& ctx)>;
using CountEndProc = std::function<void(const CallCodeRec& ctx)>;

// The performance access of a count and the installation identifier.
class CountAccess {
public:
    virtual ~CountAccess() = default;
    // Takes performance access on the table and its friends; false when refused.
    // The default opens it through the access state (Idx_Oeffne_Performance,
    // ...WithFriends), which opens the files and, on a local multi-user table,
    // takes the shared region lock and re-reads what another process changed.
    virtual bool Begin(BDatei& table, int friendCount, BDatei* const* friends, const CallCodeRec& ctx);
    // Puts the access back (Idx_ZugriffZuruecksetzen[WithFriends]).
    virtual void End(BDatei& table, int friendCount, BDatei* const* friends, const CallCodeRec& ctx);
    // The first 64-bit identifier of the process's server access data (0 none).
    virtual uint64_t InstallationId();

private:
    bool friendsAllNew_ = false;
};
CountAccess* SetCountAccess(CountAccess* access);
CountAccess& TheCountAccess();
class ScopedCountAccess {
public:
    explicit ScopedCountAccess(CountAccess* a) : previous_(SetCountAccess(a)) {}
    ~ScopedCountAccess() { SetCountAccess(previous_); }
    ScopedCountAccess(const ScopedCountAccess&) = delete;
    ScopedCountAccess& operator=(const ScopedCountAccess&) = delete;

private:
    CountAccess* previous_;
};

// Walking the current index of a table for a count.
class CountWalk {
public:
    virtual ~CountWalk() = default;
    // R: the table's user records (records in use less the housekeeping
    // records 1 to 9 that exist).
    virtual uint32_t Records(const CallCodeRec& ctx) = 0;
    // The record number of the first or next index entry; 0 at the end.
    virtual uint32_t First(const CallCodeRec& ctx) = 0;
    virtual uint32_t Next(const CallCodeRec& ctx) = 0;
    // Reads record n into dest (capacity bytes); its stored length. False when
    // it cannot be read (it is then not selected).
    virtual bool Read(uint32_t n, uint8_t* dest, uint32_t capacity, uint32_t& length, const CallCodeRec& ctx) = 0;
    // Puts the cursor on the first selected record (IdxSub_Go 1).
    virtual void GoFirst(IndexSelectionList& list, const CallCodeRec& ctx) = 0;
    // The count is over, on every path (before its access ends): what the walk
    // held for its steps is given back.
    virtual void End() {}
};

// The walk over the table's current index (IdxSub_First, IdxSub_Next) and the
// record layer's checked read. The index's context is set up at the first step
// and kept from step to step (the reads and the count's procedures in between
// set up their own and put it back); it is set up anew only when the current
// index or the current context is another at a step, and it is given back at
// the end of the index, at End and with the walk, so that the caller's context
// is current again.
class IndexCountWalk : public CountWalk {
public:
    explicit IndexCountWalk(BDatei& table) : table_(table) {}
    ~IndexCountWalk() override { End(); }
    IndexCountWalk(const IndexCountWalk&) = delete;
    IndexCountWalk& operator=(const IndexCountWalk&) = delete;
    uint32_t Records(const CallCodeRec& ctx) override;
    uint32_t First(const CallCodeRec& ctx) override;
    uint32_t Next(const CallCodeRec& ctx) override;
    bool Read(uint32_t n, uint8_t* dest, uint32_t capacity, uint32_t& length, const CallCodeRec& ctx) override;
    void GoFirst(IndexSelectionList& list, const CallCodeRec& ctx) override;
    void End() override;

private:
    // The current index with its context current; null when there is none.
    IndexDeskriptor* Hold(const CallCodeRec& ctx);

    BDatei& table_;
    std::optional<IdxKontextObj> context_;
};

// The list of the table's current index as IdxSub_Go and Index_SeekNrKern
// read it.
class SelectionList : public IndexSelectionList {
public:
    SelectionList(BDatei& table, const CallCodeRec& ctx) : table_(table), ctx_(ctx) {}
    uint32_t NumberAt(int32_t n) override;
    int32_t OrdinalOf(uint32_t record, int32_t count) override;

private:
    BDatei& table_;
    CallCodeRec ctx_;
};

}  // namespace storage

// The field count: keeps the records whose field (offset, length 1, 2 or 4;
// other lengths 1 byte) equals (equal = 1) or differs from (0) the compare
// value; field offset 0 keeps every record without reading it. The per-record
// procedure sees each record read whole before its test; without one, a record
// is read and unpacked only up to the end of the field (its stored bytes are
// checked all the same; damage behind the field is not looked for, a full read
// reports it). Result: the count.
int32_t Index_GetSatzZahl(BDatei& table, uint32_t fieldOffset, uint8_t fieldLength, uint8_t equal,
                          const CallCodeRec& ctx, uint8_t compareValue,
                          const storage::CountRecordProc& perRecord = nullptr, int friendCount = 0,
                          BDatei* const* friends = nullptr);
int32_t Index_GetSatzZahlWith(storage::CountWalk& walk, BDatei& table, uint32_t fieldOffset, uint8_t fieldLength,
                              uint8_t equal, const CallCodeRec& ctx, uint8_t compareValue,
                              const storage::CountRecordProc& perRecord = nullptr, int friendCount = 0,
                              BDatei* const* friends = nullptr);

// The procedure count with the classes 0 to 5 of the test procedure and the
// level choice (see the top of counting.cpp). `reach`: the test looks only at
// the record's first `reach` bytes, and only those are read and unpacked (the
// buffer is 0 behind them); 0 reads every record whole.
int32_t Index_CountWithProc(BDatei& table, const storage::CountTestProc& test, const storage::CountStartProc& start,
                            const storage::CountEndProc& end, uint8_t fileNumber, uint8_t reuse, const CallCodeRec& ctx,
                            int friendCount = 0, BDatei* const* friends = nullptr, uint8_t initialLevel = 0,
                            uint32_t reach = 0);
int32_t Index_CountWithProcWith(storage::CountWalk& walk, BDatei& table, const storage::CountTestProc& test,
                                const storage::CountStartProc& start, const storage::CountEndProc& end,
                                uint8_t fileNumber, uint8_t reuse, const CallCodeRec& ctx, int friendCount = 0,
                                BDatei* const* friends = nullptr, uint8_t initialLevel = 0, uint32_t reach = 0);

// The window's capacity in entries for `wanted` entries (at most 48,000); a
// window smaller than that is made anew.
uint32_t Idx_Cache(BDatei& table, uint32_t wanted, const CallCodeRec& ctx);

// The record number at position n (from 1) of the current index's selection;
// 0 when it cannot be had (no window, n outside the list, no file, a failed
// read, which deletes the file).
uint32_t Idx_SelektionNr(BDatei& table, int32_t n, const CallCodeRec& ctx);

// The ordinal (from 1) of record number `record` in the current index's
// selection; 0 when the list lacks it; -1 when no list can answer (no file, a
// failed read, record numbers too sparse for the table of ordinals). The table
// of ordinals is made from the file at the first question after the list
// changed and kept until it changes again.
int32_t Idx_SelektionOrdinal(BDatei& table, uint32_t record, const CallCodeRec& ctx);

// Closes the index's selection file (it stays on disk) and frees its window
// (for the close of an index).
void Idx_SelectionClose(IndexDeskriptor& idx, const CallCodeRec& ctx);

namespace storage {

// The folder of the selection files (host path, no trailing '/'); made when
// missing. Empty when it cannot be had.
std::string SelectionFolder();
// The file name of an index's selection file for a file number.
std::string SelectionFileName(const IndexDeskriptor& idx, uint8_t fileNumber);

// The module's state: the shared record buffer and what tests look at.
struct SelectionGlobals {
    std::vector<uint8_t> recordBuffer;  // the shared record buffer
    uint32_t bufferExtent = 0;          // bytes of it that may be other than 0
    uint32_t fileWrites = 0;            // writes to selection files
    uint32_t fileReads = 0;             // reads of selection files (headers and blocks)
    uint32_t lastReadOffset = 0;        // offset of the last block read
    uint32_t walks = 0;                 // counts that walked the index
    // Bumped whenever a selection file is opened, written, cut or closed: what
    // was read from a list before is then no longer taken.
    uint64_t listChanges = 0;
    // The entries around the last position read outside an index's window.
    struct Block {
        const IndexDeskriptor* idx = nullptr;
        uint64_t changes = 0;
        uint32_t first = 0;  // list position (from 0) of entries[0]
        std::vector<uint32_t> entries;
    } block;
    // Record number -> ordinal of one index's list (0: not in it).
    struct Ordinals {
        const IndexDeskriptor* idx = nullptr;
        uint64_t changes = 0;
        int32_t count = 0;
        std::vector<uint32_t> ofRecord;
        std::vector<uint32_t> numbers;  // the list's record numbers by position (from 0)
    } ordinals;
};
SelectionGlobals& Selections();
uint8_t* SelectionRecordBuffer();
void ResetSelectionGlobals();

}  // namespace storage
