// Storing records: DB_Write stores the current record (read with lock before),
// DB_Create makes a new record from the record buffer, DB_Delete deletes the
// current record, DB_SatzSperre and DB_ReleaseRec take and give up the lock on
// it. Each runs in the record interface's frame (re-entry report, DB_Aktiv, call
// level, table check).
//
// In read-only mode a write, a create and a delete are refused with message 808
// and report 0: a refusal is never reported as a stored or deleted record. A
// refused write or delete with release mode 0 or 1 gives up the record lock.
//
// The stored length of a record is its size without the trailing zero bytes,
// at least 1.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "base/strings/cstr.h"

struct SperrInhaber;

// The table hooks around a write: the before-write procedure (with DB_Aktiv off
// so that it may read records itself), then the main-key value copied into an
// EXPFLAG1 field of its length; the after-write procedure. A switch of 1 skips
// them.
void DB_TabBeforeWrite(int procSwitch);
void DB_TabAfterWrite(int procSwitch);

// Release mode 0 gives up the record lock when the write succeeds, 1 in any case,
// 2 keeps it. Check mode 0 checks (Ä fields get today's date) and stores the
// change stamps, 1 checks without today's date and stores the stamps, 2 only
// stores the stamps, 3 or more does neither. Display modes 0 and 4 turn a
// storage error into 0.
uint16_t DB_Write(int releaseMode, int checkMode, uint64_t code, int displayMode = 0, CStr1000* text = nullptr,
                  int procSwitch = 0, uint8_t flag = 0, int32_t slot = 0, int32_t passAlong = 0);

// Creates a record from the record buffer after the checks; keepLocked keeps the
// new record locked. The storage status is returned unchanged.
int DB_Create(int displayMode, CStr1000* text, uint64_t code, bool keepLocked = false);

// Deletes the current record (held with lock); 1 deleted, 0 not.
int DB_Delete(uint64_t code);

// Gives up the record lock held on the current table.
void DB_ReleaseRec(uint64_t code);

// Locks the current record; the record buffer then holds the record as stored
// under the lock.
int DB_SatzSperre(uint64_t code);

// The holder of a record lock: when it ends while held, its table and index are
// made current for a moment, the lock is given up and the previous table and
// index are current again.
class DB_SatzSperreObj {
public:
    DB_SatzSperreObj() = default;
    ~DB_SatzSperreObj();
    DB_SatzSperreObj(const DB_SatzSperreObj&) = delete;
    DB_SatzSperreObj& operator=(const DB_SatzSperreObj&) = delete;

    // Locks the current record of the current table; true when held.
    bool Sperren(uint64_t code);
    // Takes over a lock already held on the current record of the current table.
    void Uebernehmen(uint64_t code);
    void Freigeben();
    bool held() const { return held_ != 0; }

private:
    uint8_t held_ = 0;
    uint64_t chain_ = 0;
    uint8_t flag_ = 0;
    int32_t passAlong_ = 0;
    int32_t slot_ = 0;
    uint16_t table_ = 0;
    uint8_t index_ = 0;
};

// A table defined for a passing use: Schliessen (and the destructor) closes it
// when open (it must be the table defined last), sets the string pool back to
// the level from before its definition and frees the record buffer.
class DB_TempTabelleObj {
public:
    explicit DB_TempTabelleObj(uint64_t code = 0) : chain_(code) {}
    ~DB_TempTabelleObj();
    DB_TempTabelleObj(const DB_TempTabelleObj&) = delete;
    DB_TempTabelleObj& operator=(const DB_TempTabelleObj&) = delete;

    // Remembers the pool level; call before the table is defined.
    void VorDefinition();
    // A record buffer of the size (zeroed) for DB_Open.
    void* Puffer(uint32_t size);
    // Marks the table defined last as open.
    void Geoeffnet();
    void Schliessen(uint64_t code);

    uint16_t table() const { return table_; }
    bool open() const { return open_ != 0; }

private:
    uint8_t* buffer_ = nullptr;
    uint16_t table_ = 0;
    uint32_t poolLevel_ = 0;
    uint8_t open_ = 0;
    uint64_t chain_ = 0;
};

namespace tables {

// Seam: the message pump at the end of a write and a create (the framework's
// pump unless a test installs its own).
using WritePumpProc = void (*)();
WritePumpProc SetWritePump(WritePumpProc proc);

// Seam: the next `count` creates answer `result` without storing anything, as a
// create answers when another station takes the table between the caller's
// write access and the create (2: in use). The error handling of the create
// runs as for a real refusal. A count of 0 ends it.
void RefuseNextCreates(int count, int result);

}  // namespace tables
