/*
 * Maps a DB message number to its error-box kind and shows it, naming the current table's title
 * and current index from the catalogue. Both inserts stay empty unless the catalogue arrays exist
 * and the current table number is below the table count.
 */
#include "storage/dictionary/dberror.h"

#include "base/memory/stringpool.h"
#include "base/messages/errortext.h"
#include "storage/dictionary/catalogue.h"

int32_t DB_FehlerArt(int32_t number)
{
    // The bounds are tested in ascending order, so each one is an upper limit: 604 passes 499 and
    // stops at 799, giving the numbered kind.
    if (number <= 499)
        return base::kErrorKindInternal;
    if (number <= 799)
        return base::kErrorKindNumbered;
    if (number <= 999)
        return base::kErrorKindError;
    if (number <= 1199)
        return base::kErrorKindInfo;
    return base::kErrorKindSilent;
}

int DB_Fehlermeldung(int32_t number, CallCodeRec rec, const char* function)
{
    if (number == 604 && !function)
        function = "ScanParam";
    CStr200 title;
    CStr200 index;
    const storage::DictionaryState& d = storage::Dict();
    // The arrays must exist first: Tab would otherwise construct entries into null memory.
    if (d.tables && d.DBI_AktTabelle < d.DBI_AnzahlTabellen) {
        const TabDef& t = Tab(d.DBI_AktTabelle);
        DBI_StringBufferGet(title, t.title);
        if (d.currentIndex < t.indexCount && d.currentIndex < storage::kMaxIndexes)
            DBI_StringBufferGet(index, t.indexes[d.currentIndex].name);
    }
    return ShowErrorNumber(number, DB_FehlerArt(number), rec, title.GetText(), index.GetText(),
                           function ? function : "");
}
