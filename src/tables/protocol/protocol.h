// The master-data change protocol: when a record of a table whose protocol is
// on (TabDef::protocolOn) is stored from a mask, every changed field gets one
// record in the table's protocol table with its old value and the new value
// without the prefix and suffix it shares with the old one.
//
// A protocol record: its first P bytes (P = the protocol table's prefix length,
// TabDef::protocolPrefixLength) are the main record's first P bytes; the entry
// follows at P (ProtokollEintrag, little-endian):
//
//   0  4  entry number (signed), per main record from 1
//   4  1  first branch byte (the main record's byte at P; kinds 1 and 3)
//   5  1  second branch byte (its byte at P for kind 2, at P + 1 for kind 3)
//   6  1  protocol kind of the main table (0..3)
//   7  4  PackedDate of the change
//  11  3  PackedTime of the change
//  14  2  user number (0)
//  16  1  function (1 "Stammdatenbearbeitung")
//  17  1  flags: 0x02 "Datensatz gelöscht"; 0x04 the values were cut to the
//         protocol record (see below)
//  18 16  the field's identifier, zero-filled
//  34  1  the field's type letter
//  35  2  S, A, M, F: storage length; others: display width (sign-extended)
//  37  2  L1 old value length
//  39  2  C1 common prefix length
//  41  2  C2 common suffix length
//  43  2  L2 new value length
//  45 L1  the old value, then the L2 - C1 - C2 bytes of the new value between
//         the shared prefix and suffix.
//
// Value lengths: S the characters after the length byte, A and M the text up to
// its first zero byte, F the field without trailing zero bytes; other types are
// compared whole (L1 = L2 = storage length, C1 = C2 = 0).
//
// A record that would not fit into the protocol table's record is cut, and the
// cut is marked with flag 0x04: the old value keeps its first bytes, the new
// value keeps its first bytes (with no shared suffix), so that both stored values
// stay true beginnings of the values and the entry is rebuilt consistently.
//
// Stored lengths are checked before use (against the record and each other): a
// damaged entry gives the text kDamagedEntryText in place of its values.
//
// Failures: a protocol record that the table layer did not create is shown in an
// error box (the table layer's own box comes first) and written to the server
// log; the writer goes on with the next field and answers kFailed.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "base/strings/cstr.h"

namespace tables {

// Offsets inside the entry (relative to the prefix).
inline constexpr uint32_t kProtoEntryNr = 0;
inline constexpr uint32_t kProtoBranch1 = 4;
inline constexpr uint32_t kProtoBranch2 = 5;
inline constexpr uint32_t kProtoKind = 6;
inline constexpr uint32_t kProtoDate = 7;
inline constexpr uint32_t kProtoTime = 11;
inline constexpr uint32_t kProtoUser = 14;
inline constexpr uint32_t kProtoFunction = 16;
inline constexpr uint32_t kProtoFlags = 17;
inline constexpr uint32_t kProtoIdent = 18;
inline constexpr uint32_t kProtoIdentLength = 16;
inline constexpr uint32_t kProtoType = 34;
inline constexpr uint32_t kProtoLengthOrWidth = 35;
inline constexpr uint32_t kProtoL1 = 37;
inline constexpr uint32_t kProtoC1 = 39;
inline constexpr uint32_t kProtoC2 = 41;
inline constexpr uint32_t kProtoL2 = 43;
inline constexpr uint32_t kProtoValues = 45;  // the size of the entry's head

inline constexpr uint8_t kProtoFlagDeleted = 0x02;
inline constexpr uint8_t kProtoFlagCut = 0x04;

// The longest value the protocol rebuilds.
inline constexpr uint32_t kProtoMaxValue = 20000;

inline constexpr const char* kNoMainTableText = "ERROR: Ursprungstabelle nicht gefunden";
inline constexpr const char* kNoFieldText = "ERROR: Feldbezeichner nicht gefunden.";
inline constexpr const char* kDamagedEntryText = "ERROR: Protokolleintrag beschädigt";

// The four stored lengths of one entry.
struct ProtokollLaengen {
    uint16_t L1 = 0, C1 = 0, C2 = 0, L2 = 0;
    bool operator==(const ProtokollLaengen&) const = default;
};

// The compared length of a value of the type (see the file comment); `field` is
// the value's bytes, `length` the field's storage length.
uint32_t ProtokollWertLaenge(uint8_t type, const uint8_t* field, uint32_t length);
// Where a value of the type starts inside its field (1 for S, else 0).
uint32_t ProtokollWertAnfang(uint8_t type);
// The lengths for a change from `oldField` to `newField` (both `length` bytes).
ProtokollLaengen ProtokollVergleich(uint8_t type, const uint8_t* oldField, const uint8_t* newField, uint32_t length);

// The stored lengths of an entry when they hold together: C1 <= L1, C1 + C2 <= L2,
// C2 <= L1 - C1, and the head with both stored values within `entrySize` bytes
// (the protocol record's size less the prefix). false for a damaged entry.
bool ProtokollLaengenLesen(const uint8_t* entry, uint32_t entrySize, ProtokollLaengen& out);

enum class ProtokollErgebnis : uint8_t {
    kNothing,  // protocol off, no old record, or no changed field
    kWritten,  // every changed field has its entry
    kFailed,   // at least one entry could not be created (reported)
};

}  // namespace tables

// Writes the protocol of the main table's current record buffer against the
// record as it was before the change. `unused1`, `unused2` are not evaluated.
// With the protocol on but no defined protocol table, or one whose record cannot
// take an entry's head, nothing is written (kNothing).
tables::ProtokollErgebnis DB_ProtokollSchreiben(uint16_t table, const void* old, int32_t unused1, int32_t unused2,
                                                uint64_t code);

// The main table and its field (global number) of a protocol entry; -1 for each
// not found. `entry` points at the entry (after the prefix).
void DB_ProtokollFeldSuchen(int32_t& table, int32_t& field, uint16_t protocolTable, const uint8_t* entry);

// Both values of the entry as display texts: S values as their bytes, others
// formatted by the field's type. `entrySize`: the bytes of the entry available
// (the protocol record's size less the prefix).
void DB_ProtokollWerte(CStr20000& oldText, CStr20000& newText, uint16_t protocolTable, const uint8_t* entry,
                       uint32_t entrySize);
