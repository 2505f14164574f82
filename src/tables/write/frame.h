// The frame of the record operations that change records: the re-entry report,
// DB_Aktiv and the call level for the operation's duration and the table check.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "base/callcode/guards.h"
#include "base/services/serverservices.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/tablecheck.h"
#include "storage/indexmodule/indexmodule.h"
#include "tables/open/open.h"

namespace tables {

class WriteFrame {
public:
    // function 0: no table check, only a defined current table.
    WriteFrame(const char* name, int32_t function, int32_t slot, const CallCodeRec& ctx)
    {
        if (OpenVars().DB_Aktiv) {
            const std::string text = std::string("DEBUG: Funktion '") + name + "': DB_Aktiv ist TRUE";
            Server_Protokolleintrag(text.c_str(), ctx);
        }
        active_.Set(&OpenVars().DB_Aktiv, 1);
        ok_ = function == 0 ? IsDefinedTable(Dict().DBI_AktTabelle) : DB_PruefeTabelle(function, slot, ctx.code);
        if (ok_)
            Index_Set(T().file, Dict().currentIndex);
    }
    WriteFrame(const WriteFrame&) = delete;
    WriteFrame& operator=(const WriteFrame&) = delete;
    bool ok() const { return ok_; }
    static TabDef& T() { return Tab(Dict().DBI_AktTabelle); }

private:
    CByteSetObj active_;
    CLevelSetObj level_;
    bool ok_ = false;
};

}  // namespace tables
