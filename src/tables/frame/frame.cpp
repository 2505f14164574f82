/*
 * Opens the frame of a table operation. CallFrame logs a debug entry when DB_Aktiv is already set
 * and then sets the flag through its guard. TableFrame checks the table and, when the check
 * passes, sets the current index on the table's file and takes the file's images.
 */
#include "tables/frame/frame.h"

#include <string>

#include "base/services/serverservices.h"
#include "storage/dictionary/tablecheck.h"
#include "storage/indexmodule/indexmodule.h"
#include "tables/open/open.h"

namespace tables {

CallFrame::CallFrame(const char* name, const CallCodeRec& ctx, const char* extra)
{
    // A set flag means an outer table call is still running.
    if (tables::OpenVars().DB_Aktiv) {
        std::string text = std::string("DEBUG: Funktion '") + name + "': DB_Aktiv ist TRUE";
        if (extra != nullptr)
            text += extra;
        Server_Protokolleintrag(text.c_str(), ctx);
    }
    // Set only after the check, so the report sees the value left by the outer call.
    active_.Set(&tables::OpenVars().DB_Aktiv, 1);
}

TableFrame::TableFrame(const char* name, int32_t function, int32_t slot, const CallCodeRec& ctx, const char* extra)
    : CallFrame(name, ctx, extra)
{
    ok_ = function == 0 ? storage::IsDefinedTable(storage::Dict().DBI_AktTabelle)
                        : DB_PruefeTabelle(function, slot, ctx.code);
    if (ok_) {
        const storage::DictionaryState& d = storage::Dict();
        BDatei& file = Tab(d.DBI_AktTabelle).file;
        Index_Set(file, d.currentIndex);
        images_.Take(file, ctx);
    }
}

}  // namespace tables
