// The index images of a table served by the database server: loading an
// index from the answer of the table's registration. Every block is checked
// before it touches the image (the index number, kind, sizes and ranges); a
// violation takes the path for invalid data (storage/server/blockfileserver.h).
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "storage/blockfile/bdatei.h"
#include "storage/services/serveraccessrecord.h"
#include "storage/services/serverclient.h"

namespace storage {

// The bytes that index block `i` of table place `place` announces for the
// stream (kind 2: the ranges' lengths; kinds 3 to 6: the size, for 4 and 6 the
// packed length; kinds 0 and 1 nothing), or -1 when the block is out of bounds
// for an image: a kind above 6, a size or unpacked size of 2 GiB or more, more
// than 96 ranges, a range that is reversed or ends beyond the size. An index
// the server wants rebuilt (kinds 5 and 6) travels like kinds 3 and 4.
int64_t ServerIndexBlockBytes(const ServerAccessRecord& access, uint32_t place, uint32_t i);

}  // namespace storage

// Loads index `i` of the table from the registration answer in `access`
// (index i of table place 0). The index count rises to i + 1 when smaller. For
// a table in server mode whose block has a kind other than 0: the table's
// rebuild flag is set; root, free-list head and known size come from the block
// (root -1, to be rebuilt, when the kind is 5 or more or the answer names no
// index, under a server access mode of 7 or 8); the image grows to the size
// (for kinds 4 and 6 the larger of it and the unpacked size) and kind 2
// receives the ranges (up to the first empty one), kinds 3 and 5 the whole
// image, kinds 4 and 6 the packed image unpacked into it ("Eine Indexdatei
// enthält ungültige Daten. Code=3." or "Code=4." and the process end); a known
// size of 0 receives nothing. The
// change counter's copy at transaction start takes the change counter. True.
bool Idx_Server_LadeIndex(BDatei& table, uint8_t i, const storage::ServerAccessRecord& access,
                          storage::ServerProgress* progress, const CallCodeRec& ctx);
