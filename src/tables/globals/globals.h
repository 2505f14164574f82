// The table layer's globals that the masks, record lists and the server client
// read and set besides the catalogue (storage/dictionary/catalogue.h) and the
// record interface's status.
//
// DBI_ListenAktion below is also the list and mask edit mode (DB_Arbeitsmodus)
// that DB_Read reads: one variable that the record lists and masks set and the
// table layer and its procedures read.
#pragma once

#include <cstdint>

#include "storage/dictionary/felddef.h"

// Why a table procedure is called (0 to 8); the masks and lists set it.
extern int32_t DBI_SatzKontext;

// The list action code, which is the list and mask edit mode: 0 filter dialog,
// 1 clearing the record for a new record, 2 editing the chosen record (an
// existing record edited), 3 entering a new record, 7 back in the list (a list
// browsed, no edit under way; the start value), 8 list running (a nested list).
// The record lists and masks set it around their edit procedures; at 7 or more
// a keyed DB_Read that finds nothing clears the record without trying other
// key forms.
inline constexpr int32_t kListeFilter = 0;
inline constexpr int32_t kListeNeuLeeren = 1;
inline constexpr int32_t kListeBearbeiten = 2;
inline constexpr int32_t kListeNeuErfassen = 3;
inline constexpr int32_t kListeZurueck = 7;
inline constexpr int32_t kListeLaeuft = 8;
extern int32_t DBI_ListenAktion;

// When set, deletions skip the dependency check (DB_SpecialDelete deletes
// without looking at referring records).
extern uint8_t DBI_AbhaengigkeitenAus;

// The current language variant of multi-language fields ("MTUSPRED": one value
// per variant, one after the other), 0 = the first.
extern uint8_t DBI_Sprachvariante;

// The value conversions of the display: per conversion number (0 to 9) a
// function for the display and one for its inverse, each (value, conversion
// byte) -> byte. Filled by the application; empty in the launcher. A field
// names its pair with Feld_SetWertumwandlung; the masks call the display
// function with the stored byte (after the mask's value map) and the inverse
// with the index of the item shown, each time with the field's conversion
// number as the conversion byte. An empty place converts nothing.
inline constexpr int kWertKonverterAnzahl = kWertumwandlungAnzahl;
using DBI_WertKonverterProc = uint8_t (*)(void* value, uint8_t conversion);
struct DBI_WertKonverterTabellen {
    DBI_WertKonverterProc anzeige[kWertKonverterAnzahl] = {};
    DBI_WertKonverterProc umkehrung[kWertKonverterAnzahl] = {};
};
extern DBI_WertKonverterTabellen DBI_WertKonverter;

namespace tables {

// Puts every global above back to its start value (tests).
void ResetTableGlobals();

}  // namespace tables
