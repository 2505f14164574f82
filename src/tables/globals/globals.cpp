/*
 * Defines the table layer's globals with their start values, and ResetTableGlobals puts them back
 * to exactly those values.
 */
#include "tables/globals/globals.h"

int32_t DBI_SatzKontext = 0;
int32_t DBI_ListenAktion = kListeZurueck;
uint8_t DBI_AbhaengigkeitenAus = 0;
uint8_t DBI_Sprachvariante = 0;
DBI_WertKonverterTabellen DBI_WertKonverter;

void tables::ResetTableGlobals()
{
    DBI_SatzKontext = 0;
    DBI_ListenAktion = kListeZurueck;
    DBI_AbhaengigkeitenAus = 0;
    DBI_Sprachvariante = 0;
    DBI_WertKonverter = DBI_WertKonverterTabellen{};
}
