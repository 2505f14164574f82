// Writing and deleting records that other tables refer to through sub-table
// fields. DB_SpecialWrite stores the current record and carries a changed main
// key into every referring record; DB_SpecialDelete deletes the current record
// after its referring records were looked at: a plain reference refuses the
// delete, IMMERDEL references are deleted with it, NODEL references do not
// count.
//
// Both leave the current table and index, the record buffers of the referring
// tables and the records those tables hold locked as they found them, on every
// way out. Results beyond the storage statuses: 25 refused by references, 66 not
// every referring record could be deleted (the record stays), 812 a referring
// record is locked by another user, 813 a right to change a referring table is
// missing, 814 a referring record fails its checks, 899 / 901 the write access
// was refused, 0 refused (read-only mode, a check, the delete question, a date
// rule, more referring tables or fields than an operation can follow, or a
// reference cycle).
#pragma once

#include <cstdint>
#include <vector>

#include "base/strings/cstr.h"

struct SperrInhaber;

namespace tables {

inline constexpr int kSpecialRefused = 25;
inline constexpr int kSpecialIncomplete = 66;
inline constexpr int kSpecialLocked = 812;
inline constexpr int kSpecialNoRight = 813;
inline constexpr int kSpecialCheckFailed = 814;
inline constexpr int kSpecialWriteAccess = 899;
inline constexpr int kSpecialDeleteAccess = 901;

// The wait window "#1495Überprüfe Abhängigkeiten..." (dialog 32015, 164 x 51
// dialog units, no caption, centred) lives above this library: the dialog
// framework installs the services; the defaults show nothing.
inline constexpr int kSpecialWaitDialog = 32015;
class SpecialWaitServices {
public:
    virtual ~SpecialWaitServices() = default;
    virtual void ShowWaitWindow() {}
    virtual void CloseWaitWindow() {}
    virtual void WaitCursor(bool /*on*/) {}
};
SpecialWaitServices* SetSpecialWaitServices(SpecialWaitServices* services);
SpecialWaitServices& SpecialWait();

}  // namespace tables

// The referring tables of the current table for a delete.
class DB_Abhaengigkeiten {
public:
    struct Tabelle {
        uint16_t table = 0;
        uint8_t immerDel = 0;  // some referring field is marked IMMERDEL
        uint32_t firstField = 0;
        uint32_t lastField = 0;
    };
    static constexpr uint32_t kMaxTables = 21;

    // Collects them; false (with an error box) beyond kMaxTables.
    bool Sammeln(uint64_t code);
    void Freigeben() { tables_.clear(); }
    const std::vector<Tabelle>& tables() const { return tables_; }
    uint64_t code() const { return code_; }

private:
    std::vector<Tabelle> tables_;
    uint64_t code_ = 0;
};

uint16_t DB_SpecialWrite(const void* previous, uint64_t code, int releaseMode);
int DBI_SpecialWrite(uint64_t code, const void* previous, CStr1000* text, int releaseMode, int checkMode,
                     bool keyComparison, SperrInhaber* holder);

// record null: the table's record buffer. Mode 1 asks the delete question, 2 is
// the silent multi-delete (no question, no wait window).
int DB_SpecialDelete(const void* record, CStr1000* text, uint64_t code, int releaseMode);
int DBI_SpecialDelete(const void* record, CStr1000* text, uint64_t code, int releaseMode, int mode,
                      SperrInhaber* holder, const DB_Abhaengigkeiten& deps);

// The delete question for the current record (texts 1036, 1037, 1038); true
// for "yes".
bool DB_InUseMeldung();
