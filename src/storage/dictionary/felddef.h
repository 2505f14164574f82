// The field entry of the data dictionary: one FeldDef per field, numbered
// globally over all tables in definition order (a table owns the contiguous
// range from its first to its last field). DB_Feld fills it from a definition
// string; the storage layer, the record interface and the dialogs read it.
//
// An in-memory record: it keeps the fields of the dictionary and their order,
// not a packed layout.
#pragma once

#include <cstdint>

namespace storage {

// Type letters of fields (code page 1252: 'Ä' is 0xC4, 'Ü' is 0xDC).
inline constexpr uint8_t kTypeDateAe = 0xC4;  // a date, as 'D' and 'E'
inline constexpr uint8_t kTypeUe = 0xDC;      // a 4-byte signed value

// The date types: 'D', 'E' and 0xC4.
inline bool IsDateType(uint8_t type) { return type == 'D' || type == 'E' || type == kTypeDateAe; }

// Bits of FeldDef::flags, named after the keyword that sets them.
inline constexpr uint32_t kFeldFlag_HI = 1u << 0;         // main key (HI, HI_n, HIJ)
inline constexpr uint32_t kFeldFlag_IA = 1u << 1;         // IA; also IPLZ
inline constexpr uint32_t kFeldFlag_NOCOPY = 1u << 2;     // NOCOPY; EXPFLAGn; dates without a length
inline constexpr uint32_t kFeldFlag_OBLIG = 1u << 3;      // a value is required
inline constexpr uint32_t kFeldFlag_NKSI = 1u << 4;       // decimals chosen by a selector field
inline constexpr uint32_t kFeldFlag_HEX = 1u << 5;        //
inline constexpr uint32_t kFeldFlag_NOCLEAN = 1u << 6;    //
inline constexpr uint32_t kFeldFlag_STANDORT = 1u << 7;   //
inline constexpr uint32_t kFeldFlag_SFMUSS = 1u << 8;     //
inline constexpr uint32_t kFeldFlag_SFCHECK = 1u << 9;    //
inline constexpr uint32_t kFeldFlag_EFILIALE = 1u << 10;  // a one-byte branch number
inline constexpr uint32_t kFeldFlag_IN = 1u << 11;        // key text folded; also INUMMER, IPLZ (not on U)
inline constexpr uint32_t kFeldFlag_INUMMER = 1u << 12;   // key text as a number (with bit 11)
inline constexpr uint32_t kFeldFlag_IPLZ = 1u << 13;      // IPLZ on a type other than U
inline constexpr uint32_t kFeldFlag_IPLZ_U = 1u << 14;    // IPLZ on type U
inline constexpr uint32_t kFeldFlag_KFZ = 1u << 15;       //
inline constexpr uint32_t kFeldFlag_NODEL = 1u << 16;     //
inline constexpr uint32_t kFeldFlag_IMMERDEL = 1u << 17;  //
inline constexpr uint32_t kFeldFlag_NOCHANGE = 1u << 18;  //
inline constexpr uint32_t kFeldFlag_DPFSPEZ = 1u << 19;   //
inline constexpr uint32_t kFeldFlag_TELMAIL = 1u << 20;   //
inline constexpr uint32_t kFeldFlag_MTUSPRED = 1u << 21;  //
inline constexpr uint32_t kFeldFlag_VONBIS = 1u << 22;    //
inline constexpr uint32_t kFeldFlag_PTM1C = 1u << 23;     //
inline constexpr uint32_t kFeldFlag_NOPRO = 1u << 24;     // left out of the change protocol; EXPFLAGn; dates

// Bits of FeldDef::flags2.
inline constexpr uint32_t kFeldFlag2_SFGroupHead = 0x02;  // first field of a sub-table group (SF_)
inline constexpr uint32_t kFeldFlag2_Changed = 0x04;      // changed since read (record interface)
inline constexpr uint32_t kFeldFlag2_PropBit8 = 0x08;     // bit 8 of the enumeration number
inline constexpr uint32_t kFeldFlag2_VLPStrBit8 = 0x10;   // bit 8 of the list-text number
inline constexpr uint32_t kFeldFlag2_LN = 0x20;           // LN_ was given
inline constexpr uint32_t kFeldFlag2_InputClass = 0x40;   // the input class was given (Feld_SetEingabeklasse)
inline constexpr uint32_t kFeldFlag2_Conversion = 0x80;   // the value conversion is switched on

// Bits of FeldDef::listFlags.
inline constexpr uint8_t kListFlag_Shown = 0x01;   // shown in the record list
inline constexpr uint8_t kListFlag_NoComp = 0x02;  // NOCOMP, VLNOCOMP
inline constexpr uint8_t kListFlag_NoVts = 0x08;   // VLNOVTS

// The export word: bits 0-10 UG_, bits 11-14 UE_, bit 15 not exported.
inline constexpr uint16_t kExportUGMask = 0x07FF;
inline constexpr uint16_t kExportUEMask = 0x7800;
inline constexpr uint16_t kExportNone = 0x8000;

// "None" of the 9-bit enumeration and list-text numbers.
inline constexpr uint16_t kNoEnumNr = 511;

}  // namespace storage

struct FeldDef {
    const void* defaultValue = nullptr;  // value of new records of a format conversion; null: the type's empty value
    uint32_t identifier = 0;             // pool handle: folded name, at most 16 characters; fields are found by it
    uint32_t label = 0;                  // pool handle: the name as written, or the LN_ text
    uint32_t longLabel = 0;              // pool handle: the name as written, or the LN_ text
    uint32_t listCaption = 0;            // pool handle: the name as written, or the VLN_ / LN_ text
    uint32_t offset = 0;                 // byte offset of the value in the record
    uint32_t flags = 0;                  // kFeldFlag_...
    uint32_t flags2 = 0;                 // kFeldFlag2_...
    uint8_t type = 0;                    // type letter
    uint16_t length = 0;                 // storage length in the record ('S': with its length byte)
    int8_t width = 0;                    // display width; negative as written
    uint8_t decimals = 0;                // decimals; NRLEN_, VLPROP_; the enumeration offset of Y and W
    uint8_t picture = 0;                 // display format (PIC_ or the type's default)
    uint8_t listFlags = 0;               // kListFlag_...
    uint8_t listWidth = 0;               // column width in the record list
    uint8_t listAttributes = 0;          // VLATTR, VLATTRN, VLATTRH, VLSEKIDX_, VLVS
    uint16_t linkedTable = 0;            // SF_ table; DBI_TabZahl = none
    uint32_t filterField = 0;            // FILTER_ field (global number); DBI_FeldZahl = none
    uint8_t filterBits = 0;              // bits after the filter field name; 0x80 for FILTERN_
    uint32_t listRefField = 0;           // VL_ field (global number); DBI_FeldZahl = none
    uint8_t listRefWidth = 0;            // width after that name
    uint16_t exportWord = 0;             // kExport...
    uint8_t rsize = 0;                   // RSIZE_
    uint8_t roffs = 0;                   // ROFFS_
    uint8_t enumNrLow = 0;               // low 8 bits of the PROP_ slot (bit 8 in flags2)
    uint8_t listTextNrLow = 0;           // low 8 bits of the VLPSTR_ slot (bit 8 in flags2)
    uint8_t inputClass = 0;              // the characters a mask accepts (flags2 bit: given)
    uint8_t conversion = 0;              // value-conversion number 0..9 (flags2 bit: switched on)
};

// The 9-bit enumeration (PROP_) and list-text (VLPSTR_) numbers: setting a
// number of 256 or more sets the flags2 bit, a smaller one clears it; the low 8
// bits are kept in the entry. kNoEnumNr (511) means none.
void Feld_SetPropNr(FeldDef& field, uint16_t number);
uint16_t Feld_GetPropNr(const FeldDef& field);
void Feld_SetVLPStrNr(FeldDef& field, uint16_t number);
uint16_t Feld_GetVLPStrNr(const FeldDef& field);

// The input class of a field: which characters a mask field over it accepts
// while typing (0 to 29; a class above 29 accepts every printable character).
// Until one is given, the masks derive it from the type letter;
// kEingabeklasseNachTyp goes back to that.
inline constexpr int kEingabeklasseNachTyp = -1;
void Feld_SetEingabeklasse(FeldDef& field, int inputClass);
int Feld_GetEingabeklasse(const FeldDef& field);  // kEingabeklasseNachTyp when none was given

// The value conversion of an enumeration field: number 0 to 9 names the pair of
// functions in DBI_WertKonverter that turn the stored byte into the shown item
// and back, and switches the conversion on; any other number switches it off.
inline constexpr int kKeineWertumwandlung = -1;
inline constexpr int kWertumwandlungAnzahl = 10;
void Feld_SetWertumwandlung(FeldDef& field, int number);
int Feld_GetWertumwandlung(const FeldDef& field);  // kKeineWertumwandlung when off
