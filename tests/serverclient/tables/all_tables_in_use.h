// A table catalogue in which every table number below 260 is defined and in
// use, with the catalogue as the client's "table in use" filter: the change
// flags and the times of the last answer of any table number are kept, as for
// the tables a program has open. Put back at the end of the scope.
#pragma once

#include "serverclient/channel/clientsocket.h"
#include "serverclient/tables/changeflags.h"
#include "storage/dictionary/catalogue.h"

namespace wiretest {

class AllTablesInUse {
public:
    AllTablesInUse()
    {
        storage::EnsureCatalogue();
        storage::Dict().DBI_AnzahlTabellen = 260;
        for (uint32_t t = 0; t < 260; ++t) {
            Tab(t).name = 1;
            Tab(t).inUse = 1;
        }
        serverclient::ServerClient().hooks.tableOpen = &serverclient::TableInUse;
    }
    ~AllTablesInUse()
    {
        serverclient::ServerClient().hooks.tableOpen = nullptr;
        storage::ResetCatalogue();
    }
    AllTablesInUse(const AllTablesInUse&) = delete;
    AllTablesInUse& operator=(const AllTablesInUse&) = delete;
};

}  // namespace wiretest
