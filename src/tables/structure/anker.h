// The stored structure anchor of a data file and the structure check of an open.
//
// Every data file carries, as its record 1, a compact copy of the table's
// definition at the time the file was last written (the anchor). When a file
// table is opened, Chk_Struktur reads it, compares it with the definition in the
// program (Dat_Aend) and brings the anchor, the indexes or the data up to date.
//
// Anchor record (little-endian): a 33-byte header, one 20-byte entry per field in
// field order, one 28-byte entry per index in index order; at most 300,369 bytes
// (15,000 fields, 12 indexes). Record 4 holds one byte 1 beside an anchor longer
// than 65,313 bytes that was written with the long-anchor flag.
//
// Reading checks every count before anything is copied: a header that names more
// than 15,000 fields or more than 12 indexes is refused (error 571), and an
// index entry's key-field numbers are only used when they name a stored field.
//
// Boxes: 571 (kind 1, title) an unreadable or damaged anchor; 568 (kind 1) a
// format below 3, 570 (kind 1) above 3; 569 (kind 1) an anchor shorter than its
// field entries; information 1008 (title) a file without an anchor unless quiet;
// "MU_DataB/DB_Feld: zu viele Felder in Tabelle: " and the title for a table of
// more than 15,000 fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/callcode/callcode.h"
#include "base/format/date.h"

namespace tables {

inline constexpr uint8_t kAnkerFormat = 3;
inline constexpr uint32_t kAnkerMaxFields = 15000;
inline constexpr uint32_t kAnkerMaxIndexes = 12;
inline constexpr uint32_t kAnkerKopfSize = 33;
inline constexpr uint32_t kAnkerFeldSize = 20;
inline constexpr uint32_t kAnkerIndexSize = 28;
inline constexpr uint32_t kAnkerMaxSize =
    kAnkerKopfSize + kAnkerFeldSize * kAnkerMaxFields + kAnkerIndexSize * kAnkerMaxIndexes;  // 300,369
// The longest anchor record of the old split form; record 4 continues it.
inline constexpr uint32_t kAnkerSplitSize = 65313;
inline constexpr uint32_t kAnkerRecord = 1;
inline constexpr uint32_t kAnkerContinuationRecord = 4;

// Header bits (byte 13).
inline constexpr uint8_t kAnkerFlagCurrentLayout = 0x01;  // texts in the Windows code page, current layout
inline constexpr uint8_t kAnkerFlagStampMode2 = 0x02;     // the table's stamp mode was 2 or more

// The 33-byte header.
struct AnkerKopf {
    static constexpr uint32_t kOffFormat = 0;
    static constexpr uint32_t kOffVersion = 1;
    static constexpr uint32_t kOffFieldCount = 3;
    static constexpr uint32_t kOffIndexCount = 5;
    static constexpr uint32_t kOffDate = 6;   // PackedDate: year (2), month, day
    static constexpr uint32_t kOffTime = 10;  // hour, minute, second
    static constexpr uint32_t kOffFlags = 13;
    uint8_t bytes[kAnkerKopfSize] = {};

    uint8_t Format() const { return bytes[kOffFormat]; }
    uint16_t Version() const;
    uint16_t FieldCount() const;
    uint8_t IndexCount() const { return bytes[kOffIndexCount]; }
    PackedDate Date() const;
    PackedTime Time() const;
    uint8_t Flags() const { return bytes[kOffFlags]; }
    void SetFormat(uint8_t v) { bytes[kOffFormat] = v; }
    void SetVersion(uint16_t v);
    void SetFieldCount(uint16_t v);
    void SetIndexCount(uint8_t v) { bytes[kOffIndexCount] = v; }
    void SetDate(const PackedDate& d);
    void SetTime(const PackedTime& t);
    void SetFlags(uint8_t v) { bytes[kOffFlags] = v; }
};

}  // namespace tables

static_assert(sizeof(tables::AnkerKopf) == tables::kAnkerKopfSize);

namespace tables {

// Key-relevant flag bits of a field entry (byte 19).
inline constexpr uint8_t kAnkerKeyIA = 0x01;       // field flag bit 1
inline constexpr uint8_t kAnkerKeyIN = 0x02;       // bit 11
inline constexpr uint8_t kAnkerKeyIPLZ = 0x04;     // bit 13
inline constexpr uint8_t kAnkerKeyIPLZ_U = 0x08;   // bit 14
inline constexpr uint8_t kAnkerKeyINUMMER = 0x10;  // bit 12

// One 20-byte field entry.
struct AnkerFeld {
    static constexpr uint32_t kNameSize = 16;
    static constexpr uint32_t kOffType = 16;
    static constexpr uint32_t kOffLength = 17;
    static constexpr uint32_t kOffKeyFlags = 19;
    uint8_t bytes[kAnkerFeldSize] = {};

    std::string Name() const;  // up to 16 characters
    uint8_t Type() const { return bytes[kOffType]; }
    uint16_t Length() const;
    uint8_t KeyFlags() const { return bytes[kOffKeyFlags]; }
    void SetName(const std::string& name);  // cut to 16 characters, zero-filled
    void SetType(uint8_t t) { bytes[kOffType] = t; }
    void SetLength(uint16_t v);
    void SetKeyFlags(uint8_t v) { bytes[kOffKeyFlags] = v; }
};

}  // namespace tables

static_assert(sizeof(tables::AnkerFeld) == tables::kAnkerFeldSize);

namespace tables {

// One 28-byte index entry.
struct AnkerIndex {
    static constexpr uint32_t kNameSize = 9;  // a length-byte string of at most 8 characters
    static constexpr uint32_t kOffKeyLength = 9;
    static constexpr uint32_t kOffKeyFieldCount = 10;
    static constexpr uint32_t kOffFlags = 11;
    static constexpr uint32_t kOffKeyFields = 12;  // up to 8 16-bit field numbers relative to the first field
    static constexpr uint32_t kOffByte20 = 20;     // more than 8 key fields: the third key entry's low byte
    static constexpr uint8_t kFlagM = 0x01;
    static constexpr uint8_t kFlagJ = 0x02;
    uint8_t bytes[kAnkerIndexSize] = {};

    std::string Name() const;
    uint8_t KeyLength() const { return bytes[kOffKeyLength]; }
    uint8_t KeyFieldCount() const { return bytes[kOffKeyFieldCount]; }
    uint8_t Flags() const { return bytes[kOffFlags]; }
    uint16_t KeyField(uint32_t position) const;  // position 0..7
    uint8_t Byte20() const { return bytes[kOffByte20]; }
    void SetName(const std::string& name);  // cut to 8 characters
    void SetKeyLength(uint8_t v) { bytes[kOffKeyLength] = v; }
    void SetKeyFieldCount(uint8_t v) { bytes[kOffKeyFieldCount] = v; }
    void SetFlags(uint8_t v) { bytes[kOffFlags] = v; }
    void SetKeyField(uint32_t position, uint16_t field);
    void SetByte20(uint8_t v) { bytes[kOffByte20] = v; }
};

}  // namespace tables

static_assert(sizeof(tables::AnkerIndex) == tables::kAnkerIndexSize);

// A whole anchor: header and entries.
struct Anker {
    tables::AnkerKopf kopf;
    std::vector<tables::AnkerFeld> felder;
    std::vector<tables::AnkerIndex> indizes;

    // The record bytes: header, field entries, index entries.
    std::vector<uint8_t> Bytes() const;
};

// Builds the anchor of a table from its definition: format 3, the structure
// version, the field and index counts and every entry. With `stamp` the header
// gets the program file's date and time and bit 0 (current layout); without,
// date, time and bit 0 keep the values `anker` holds. Bit 1 always follows the
// table's stamp mode.
void Chk_BaueAnker(uint16_t table, bool stamp, Anker& anker);

// Writes the anchor as record 1 (write mode 3); with the long-anchor flag and a
// record longer than 65,313 bytes also record 4 with one byte 1. True when
// record 1 was written.
bool Chk_SchreibeAnker(uint16_t table, const Anker& anker, bool longAnchor, const CallCodeRec& ctx);

// Reads and checks the anchor of the open table. No anchor (no record 1, or 6
// bytes or less): `isNew` set, information 1008 unless quiet, true. False after
// one of the boxes above. With the long-anchor flag a record of exactly 65,313
// bytes is continued by record 4 when there is one; a longer one raises the test
// message "Chk_LeseAnker".
bool Chk_LeseAnker(uint16_t table, Anker& anker, bool& isNew, bool quiet, bool longAnchor, const CallCodeRec& ctx);

namespace tables {

// The outcome of comparing a stored anchor with the definition's.
struct DatAendErgebnis {
    std::vector<int32_t> feldMap;  // stored field k -> new field number relative to the first field, -1 none
    bool ankerNeu = false;         // rewrite the anchor
    bool indizesNeu = false;       // rebuild the indexes
    bool umkopieren = false;       // convert the data
    // The read-only notes the decision raises: bit n-1 for "Dat_Aend#n".
    uint8_t readOnlyNotes = 0;
};

}  // namespace tables

// Compares the stored anchor with the one built from the definition; pure.
// Beyond the quick check of counts, version, format and stamp bit, the
// current-layout bit, every field's type (B and Y alike), length and key flags and
// every index entry must agree before nothing is to be done: a field changed without a raised version is
// converted, a changed key rebuilds the indexes.
tables::DatAendErgebnis Dat_Aend(const Anker& stored, const Anker& defined);

// Deletes the index and selection files of the table's indexes (in the folder
// the table was opened from). Reason 1-3 names the caller in the read-only check
// ("LoescheIndizes#" and the reason), which ends the program in read-only mode.
void LoescheIndizes(uint16_t table, int reason);

// The structure check of DB_Open: 0 failed, 1 done, 2 the open takes a second
// pass. `rebuild` is set when the indexes must be rebuilt.
int Chk_Struktur(uint16_t table, bool quiet, bool& rebuild, bool longAnchor, const CallCodeRec& ctx);

namespace tables {

// Installs Chk_Struktur as the structure check of DB_Open (SetStructureCheck).
void InstallStructureCheck();

}  // namespace tables
