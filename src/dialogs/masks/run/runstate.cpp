/*
 * Holds the one process-wide RunState behind Run(); ResetRunState replaces it with defaults, and
 * ResetRecordContext moves DBI_SatzKontext back to rest.
 */
#include "dialogs/masks/run/runstate.h"

#include "tables/globals/globals.h"

namespace {

dialogs::RunState g_run;

}  // namespace

dialogs::RunState& dialogs::Run() { return g_run; }

void dialogs::ResetRunState() { g_run = RunState{}; }

void dialogs::ResetRecordContext()
{
    if (DBI_SatzKontext == 1 || DBI_SatzKontext == 2)
        DBI_SatzKontext = 6;
    else if (DBI_SatzKontext >= 3 && DBI_SatzKontext <= 5)
        DBI_SatzKontext = 0;
}
