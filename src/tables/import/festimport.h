// The import of files of fixed-length records: a file made of a header, N records
// of one length and a tail. The column statistics of a trial record length, the
// recognition of the fields of a record from them, the candidate lengths with their
// order, the read-out of one record into the field descriptors and the export of the
// named fields of all records as semicolon-separated text.
//
// The file's bytes are one read-only block of file-length bytes (mapped by
// FestImportOeffnen, or handed over by the caller). Every read stays inside the
// record and the file, whatever offsets, lengths, header and tail the state holds.
//
// The dialogs around it (the candidate list, the field list and its masks, the
// clipboard) live in dialogs/import.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/file.h"

// Field types of a descriptor (the names of the "FeldTyp" definition).
enum FeldTypNr : uint32_t {
    kFeldString = 0,
    kFeldNumerischerString = 1,
    kFeldStringMitLaengenbyte = 2,
    kFeldBoolescherWert = 3,
    kFeldBoolNegiert = 4,
    kFeldZahlBinaer = 5,
    kFeldDatumTMJ = 6,
    kFeldDatumJMT = 7,
    kFeldGeloeschtKennzeichen = 8,
    kFeldUnbekannt = 9,
};

inline constexpr uint32_t kMaxFelder = 200;
inline constexpr uint32_t kFeldInhaltGroesse = 10000;  // with the terminating zero
inline constexpr uint32_t kMaxKandidaten = 100;

#pragma pack(push, 1)

// One field of a record.
struct FeldInfo {
    uint8_t Name[21];  // length-byte; empty: the field is not exported
    uint32_t Offset;   // in the record
    uint32_t Typ;      // FeldTypNr
    uint32_t ByteLen;
    char Inhalt[kFeldInhaltGroesse];  // of the record read out last, zero-filled
    uint8_t LangerInhalt;             // the content is longer than 50 characters
};

// What was seen at one byte position of the record over all records.
struct SpaltenInfo {
    uint32_t Nullen;  // zero bytes
    uint32_t Steuer;  // 1-31
    uint32_t Normal;  // 32-127
    uint32_t Hoch;    // 128-255
    uint8_t ZiffernOderLeer;
    uint8_t NurLeer;
    uint8_t NurZiffern;
    uint8_t Hoechstes;
    uint32_t TextLauf;
    uint8_t LaengenByte;
    uint8_t NullOderSieben;
    uint8_t NurBool;
    uint8_t WahrGesehen;
    uint8_t FalschGesehen;
    uint8_t NurLoeschMarke;
    uint8_t MarkeGesehen;
    uint8_t OhneMarkeGesehen;
};

// The record of the memory table "MemVar2" that the masks edit; its layout follows
// the table's field definitions (kMemVar2Felder).
struct FestImportSatz {
    uint32_t DateiLaenge;
    uint8_t Dos_Zeichensatz;
    uint32_t Header;
    uint32_t RecLen;
    uint32_t Tail;
    uint32_t FeldZahl;
    uint32_t SatzZahl;
    uint32_t Quote;
    uint32_t Nummer;
    uint8_t Feldname[21];
    uint32_t Offset;
    uint8_t FeldTyp;
    uint8_t Dummy;
    uint16_t Dummy2;
    uint32_t ByteLen;
    char Inhalt[200];
    uint8_t Punkte;
    uint32_t SatzNummer;
    uint8_t ImpDatei[61];
};

#pragma pack(pop)

static_assert(sizeof(FeldInfo) == 21 + 12 + kFeldInhaltGroesse + 1);
static_assert(sizeof(SpaltenInfo) == 16 + 4 + 4 + 8);
static_assert(offsetof(FestImportSatz, Feldname) == 33);
static_assert(offsetof(FestImportSatz, FeldTyp) == 58);
static_assert(offsetof(FestImportSatz, Inhalt) == 66);
static_assert(sizeof(FestImportSatz) == 332);

// The field definitions of "MemVar2", in the order of FestImportSatz.
extern const char* const kMemVar2Felder[];
extern const int kMemVar2FeldAnzahl;

struct FestImport;
using FestImportWeiter = void (*)(FestImport*);

// The state of one import (the application keeps it in g_FestImport).
struct FestImport {
    FestImportWeiter Weiter = nullptr;  // called by ImportUebernehmen
    FestImportSatz Satz{};              // the record the masks edit

    FeldInfo* Felder = nullptr;      // kMaxFelder descriptors
    SpaltenInfo* Spalten = nullptr;  // one per position of the record length last examined
    uint32_t SpaltenZahl = 0;
    const uint8_t* Daten = nullptr;  // the file's bytes (DateiLaenge of them)
    platform::FileHandle Datei = platform::kInvalidFileHandle;

    uint32_t ClipGroesse = 0;   // size of the exported text with its zero
    uint8_t ClipErgebnis = 0;   // the export put text on the clipboard
    uint8_t SatzGeloescht = 0;  // the record read out last is marked deleted

    // Owned resources: the mapping of the file, the table of the masks.
    void* mapping_ = nullptr;
    uint64_t mappingSize_ = 0;
    uint32_t felderBenutzt_ = 0;  // descriptors from here on are all zero
    uint64_t tabelleCode_ = 0;    // the "MemVar2" table's open code while it is open

    FestImport();
    ~FestImport();
    FestImport(const FestImport&) = delete;
    FestImport& operator=(const FestImport&) = delete;
};

// The candidate record lengths of a recognition with their scores and field counts.
struct FestKandidaten {
    uint32_t Zahl = 0;
    uint32_t Laenge[kMaxKandidaten] = {};
    uint32_t Quote[kMaxKandidaten] = {};
    uint32_t FeldZahl[kMaxKandidaten] = {};

    // The percentage of candidate i: score × 100 / (2 × length).
    double Prozent(uint32_t i) const;
    bool KandidatBesser(uint32_t i, uint32_t j) const;
    void KandidatenSortieren();
};

extern FestImport* g_FestImport;
extern uint8_t g_ImportOem;
extern uint16_t g_ImportHeader;
extern uint16_t g_ImportSatzLaenge;
extern uint16_t g_ImportTail;

// The bytes between header and tail (0 when header and tail do not fit in the file).
uint32_t FestDatenLaenge(const FestImport& s);

// Gathers the statistics of record length L over all whole records (nothing for
// L = 0): the record count and score go into the state.
void SpaltenStatistik(FestImport& s, uint32_t L);
// Builds the fields from the statistics of the state's record length; returns the
// number of length-byte string fields. `ohneText`: no text fields.
uint32_t FelderErkennen(FestImport& s, bool ohneText);

enum class ErkennenFehler { kKeiner, kZuWenigDaten, kKeineLaenge };
// The trials of a recognition: with `laenge` (not 0) only that length when it
// divides the data; without, every divisor from min(D, 10000) down to 50 while
// fewer than 100 candidates exist, in the order tried (KandidatenSortieren orders
// them). The statistics of a length that divides one read before are folded from
// those, not read again; the results are those of ErkennenVersuch for each length.
// `beobachter`, when given, sees the state after each trial.
using VersuchBeobachter = void (*)(const FestImport& s, void* kontext);
ErkennenFehler KandidatenErmitteln(FestImport& s, bool mitLaenge, FestKandidaten& k,
                                   VersuchBeobachter beobachter = nullptr, void* kontext = nullptr);
// One trial of length L (statistics, fields, the second pass without text fields
// when more than 5 length-byte strings were found).
void ErkennenVersuch(FestImport& s, uint32_t L);

// Notes that the descriptors below the field count may have been written (after a
// change of the field count outside the recognition).
void FelderBenutzt(FestImport& s);
// Reads record r (from 1) into the descriptors; nothing when r is 0 or beyond N.
void SatzAuslesen(FestImport& s, uint32_t r);
// The content text of one field of record r, as SatzAuslesen stores it.
std::string FeldInhalt(const FestImport& s, const FeldInfo& f, uint32_t r);

// Appends one cell: ";" before every cell but the first of its line (`ersteZelle`:
// this cell is the line's first, whether or not the cells before were empty),
// ";" in the cell becomes ",", CR and LF become blanks; the cell ends at its first
// zero byte or after `maximum` characters.
void CsvZelleAnfuegen(std::string& line, std::string_view text, size_t maximum, bool ersteZelle);
// The export text: the names line, then one line per record not marked deleted,
// each ended by "\r\n" (no terminating zero). Returns whether a named field exists.
bool FestExportText(FestImport& s, std::string& out);

// Sets the process-wide import settings from the state and calls its continuation.
void ImportUebernehmenKern(FestImport& s);

// Opens the file (a Windows path) read-only and maps it; header and tail as given.
// The file is held exclusively while it is mapped, so that no handle of the file
// layer changes or cuts it under the view. False with the platform's last error
// when it cannot be opened or mapped (32: open elsewhere).
bool FestImportOeffnen(FestImport& s, std::string_view pfad, uint32_t header, uint32_t tail, bool oem);
// Uses bytes the caller keeps alive (no file).
void FestImportDaten(FestImport& s, const uint8_t* daten, uint32_t laenge, uint32_t header, uint32_t tail, bool oem);
// Defines and opens the memory table "MemVar2" over the state's record, for the
// masks; it stays open until FestImportSchliessen. False when it cannot be opened.
bool FestImportTabelleOeffnen(FestImport& s);
// Frees the descriptors and statistics, closes the table of the masks, unmaps and
// closes the file.
void FestImportSchliessen(FestImport& s);
