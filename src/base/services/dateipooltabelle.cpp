#include "base/services/dateipooltabelle.h"

#include "base/startup/globals.h"

namespace {

uint16_t g_table = base::kNoTable;

}  // namespace

uint16_t base::DateipoolTabelle() { return g_table; }

uint16_t base::SetDateipoolTabelle(uint16_t table)
{
    const uint16_t before = g_table;
    g_table = table;
    return before;
}
