/*
 * Keeps the file pool's table number in one process-wide variable, kNoTable until set. Setting it
 * returns the old number for restoring.
 */
#include "base/services/dateipooltabelle.h"

#include "base/startup/globals.h"

namespace {

uint16_t g_poolTable = base::kNoTable;

}  // namespace

uint16_t base::DateipoolTabelle() { return g_poolTable; }

uint16_t base::SetDateipoolTabelle(uint16_t table)
{
    const uint16_t before = g_poolTable;
    g_poolTable = table;
    return before;
}
