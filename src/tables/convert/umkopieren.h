// Converting the records of a data file to the table's current layout.
//
// Dat_Umkopieren runs inside the structure check of an open (structure/anker.h)
// when the stored anchor says the records no longer fit the definition. It asks
// the user once per run, then reads every record in the old layout the anchor
// describes, builds the new record from the field defaults, moves each old
// value to its new field (Dat_FeldKonvert), lets the table's after-read and
// before-write procedures adjust the records and writes each back under its
// record number.
//
// Safety: the pass runs in a transaction on the data file, so every write
// changes only the memory image; the structure check writes the new anchor and
// then commits, which replaces the file's contents whole under its journal
// (storage/records/transaction.h). A crash or kill at any point before the
// commit leaves the old file and anchor (the next open converts again); one
// during the commit is undone by the journal at the next open. Packing therefore
// waits until the commit (Dat_PackeNachUmkopieren) instead of rewriting a half
// converted file during the pass. Any failure rolls the transaction back.
//
// A refused question changes nothing; an agreed one deletes the table's index
// files (LoescheIndizes, reason 2), which the open then rebuilds.
//
// Field places: the field map of the comparison; else, when the previous stored
// field kept its place p and field p + 1 carries DPFSPEZ with the stored type and
// length, p + 1; else an F field keeps its old offset when the old record size
// equals the table's; else the value is dropped. With the anchor's current-layout
// bit clear, S, A and M values are converted from code page 850.
//
// Reports: error 572 (kind 1) a stored format above 3; a plain error box for an
// old record larger than the work buffer of 1,800,000 bytes (refused, nothing
// changed); records dropped as damaged (read 270: the block is deleted) are
// counted, logged to the server and named in an information box at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/callcode/callcode.h"
#include "tables/structure/anker.h"

namespace tables {

inline constexpr uint32_t kUmkopierenBufferSize = 1800000;
inline constexpr uint32_t kUmkopierenProgressFrom = 30000;  // more records show the progress dialog
inline constexpr int kUmkopierenDialog = 32181;
inline constexpr int kUmkopierenTextOlder = 62;
inline constexpr int kUmkopierenTextNewer = 63;

// The windows of a conversion, which live above this library: the question and
// the progress dialog. The dialog framework installs its own; the default asks
// with an information box (OK and Cancel) of the framework and shows no dialog.
class ConversionServices {
public:
    virtual ~ConversionServices() = default;
    // Asks the question of a run; true for OK.
    virtual bool Ask(const std::string& text);
    // The progress dialog: opened with the table's title and the record count,
    // moved to a position, closed.
    virtual void OpenProgress(int dialog, const std::string& title, uint32_t total);
    virtual void SetProgress(uint32_t position);
    virtual void CloseProgress();
};
// Installs the services (nullptr: the defaults); returns the ones before. The
// caller keeps ownership.
ConversionServices* SetConversionServices(ConversionServices* services);
class ScopedConversionServices {
public:
    explicit ScopedConversionServices(ConversionServices* s) : previous_(SetConversionServices(s)) {}
    ~ScopedConversionServices() { SetConversionServices(previous_); }
    ScopedConversionServices(const ScopedConversionServices&) = delete;
    ScopedConversionServices& operator=(const ScopedConversionServices&) = delete;

private:
    ConversionServices* previous_;
};

// The answer of the run: asked at most once per process; a reset for tests.
struct ConversionRunState {
    bool asked = false;
    bool answer = false;
    uint32_t droppedRecords = 0;  // damaged records dropped by the last conversion
};
ConversionRunState& ConversionRun();
void ResetConversionRun();

inline constexpr int kUmkopierenRefused = 0;
inline constexpr int kUmkopierenDone = 1;

}  // namespace tables

// Converts the records of the open table. `reopen` is set (result 1) for a table
// of the server that must be opened anew first. Result 1 done (the transaction
// is left running for the caller to commit), 0 refused or failed, or the block
// layer's error code of a failed read or write (transaction rolled back).
int Dat_Umkopieren(uint16_t table, const Anker& stored, const std::vector<int32_t>& feldMap, bool& reopen,
                   const CallCodeRec& ctx);

// After the commit: a file with more than 1,000 freed entries in its
// record-number table goes through the chain check with packing.
void Dat_PackeNachUmkopieren(uint16_t table, const CallCodeRec& ctx);
