// The dialogs of the fixed-length import (tables/import/festimport.h): the list of
// candidate record lengths, the list of the fields with the content of one record,
// the masks that show and change a field, the export to the clipboard, and the
// procedures that the application's import dialog calls. They work on the import
// in g_FestImport; without one they do nothing.
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/lists/vlobject.h"
#include "tables/import/festimport.h"

// The candidate record lengths of a recognition; the chosen row's length is taken.
class CAutoErkennung_VL : public VL_Object {
public:
    explicit CAutoErkennung_VL(FestImport* state);
    ~CAutoErkennung_VL() override;

    void GetRowText(CStr1000& out, uint32_t row, int purpose) override;

    bool KandidatBesser(uint32_t i, uint32_t j) const { return kandidaten.KandidatBesser(i, j); }
    void KandidatenSortieren() { kandidaten.KandidatenSortieren(); }

    FestImport* state;
    FestKandidaten kandidaten;
};

// The fields of the import, one row each, with their content in the record shown.
class CFeld_VL : public VL_Object {
public:
    explicit CFeld_VL(FestImport* state);
    ~CFeld_VL() override;

    void GetRowText(CStr1000& out, uint32_t row, int purpose) override;
    int HandleKey(int key, uint32_t* currentRow) override;

    // The title with the record shown: the prefix, the record number, " von ", N, ")".
    void TitelSetzen();

    FestImport* state;
    uint32_t satzNummer = 1;
    std::string titelPrefix;
};

// Recognises the record length and the fields: `mitLaenge` with the length held in
// the state only, else every divisor of the data. Shows the candidates; the length
// of the row current when the list closes is taken (0 without candidates).
void FormatErkennen(bool mitLaenge);
void AutomatischErkennen();
void ErkennenMitLaenge();
// The field list (record 1 first).
void FeldListeZeigen();
void FelderAnsehen();
// The named fields of all records not marked deleted on the clipboard.
void InZwischenablage();
// The import settings from the state, then the application's continuation.
void ImportUebernehmen();

// The view mask of field n (1-based) of the list's record; the name, type, offset
// and byte length come back into the descriptor.
void FeldAnsehen(CFeld_VL& liste, uint32_t n);

// The procedures of the masks' buttons.
int32_t FeldEigenschaftenAendern(int32_t value);
int32_t FeldAenderungUebernehmen(int32_t value);
int32_t NaechsterSatz(int32_t value);
int32_t VorigerSatz(int32_t value);
