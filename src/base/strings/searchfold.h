// The search fold (the search map with umlauts and ligatures spelled out) as a
// byte table, for folding many texts fast; it folds exactly as FoldKey does.
#pragma once

#include "base/strings/fold.h"

namespace base {

// The search fold as a byte table: for every byte the one or two bytes it folds
// to (the search map's byte, then its second letter when it has one). Built once
// from FoldKey itself, so the table and the routine cannot disagree.
struct SearchFoldTable {
    unsigned char bytes[256][2];
    unsigned char width[256];  // 1 or 2
    bool asciiSingle = false;  // every byte below 0x80 folds to one byte (and words are little-endian)
    bool asciiLanes = false;   // the sixteen-lane form gives the table's byte for every byte below 0x80
};
SearchFoldTable BuildSearchFoldTable();
inline const SearchFoldTable& SearchFoldBytes()
{
    static const SearchFoldTable table = BuildSearchFoldTable();
    return table;
}

// Folds the text (its first n bytes, ending at its first NUL) into out exactly
// as FoldKey folds it with SearchFoldMap and FoldLimit::kWhileRoom in a buffer
// of capacity cap (n is cut to cap): a first byte 0xF8 gives nothing, umlauts
// and ligatures are spelled out while the text stays within cap, trailing
// blanks are dropped. out holds at least min(2n, cap) bytes (nothing is written
// past them, no NUL is added). Returns the folded length.
int SearchFoldText(const char* text, int n, char* out, int cap);

}  // namespace base
