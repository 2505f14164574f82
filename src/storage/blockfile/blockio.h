// Reading and writing one block header of a data file, with the checks that
// every record operation relies on.
//
// Header checks, in this order (K: the caller's known size, T: the table's fit
// tolerance):
//   1. the header lies within the known size (offset + 16 <= K): else 265
//      (offset, name, call code);
//   2. bit 15 of KennZFlag (old LZW block) is clear: else 109 (offset,
//      KennZFlag, name, call code);
//   3. the CRC byte matches: else 189 (offset, Kette, K, name, call code);
//   4. the block fits: offset + Kette <= K + T, and its stored bytes fit the
//      block (NrByt + 16 <= Kette) and lie within the known size: else 111
//      (offset, Kette, K, name, call code).
// All four boxes obey the silent flag (state.h).
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "storage/blockfile/bdatei.h"
#include "storage/blockfile/block.h"
#include "storage/blockfile/blockalt.h"

// The header inside the image after checks 1-4, or null. The pointer is valid
// only until the image grows or moves (the next write or allocation).
const Block* FileSub_GetBlockZeiger(BDatei& table, uint32_t offset, const CallCodeRec& ctx);

// Copies the header at `offset` out of the image and checks it (1-4).
bool FileSub_GetBlock(BDatei& table, Block& dest, uint32_t offset, const CallCodeRec& ctx);

namespace storage {

// The same checks without any box: what FileSub_GetBlock would answer.
bool PeekBlock(BDatei& table, Block& dest, uint32_t offset, const CallCodeRec& ctx);

}  // namespace storage

// Checks and writes a 16-byte header through FileSub_PutDB:
//   with checkHeader: bit 15 set gives 112 (offset, KennZFlag, name, call
//   code), a wrong CRC byte 189 (silent);
//   a raw Kette of 1 to 15 gives 113 (offset, Kette, name, call code; a raw 0
//   passes this test);
//   with checkFit: offset + Kette beyond K + T gives 114 (offset, Kette, K,
//   name, call code);
//   a failed write gives 266 (offset, name, call code).
// False on each of them.
bool PutBlock(BDatei& table, const Block& header, uint32_t offset, bool checkHeader, bool checkFit,
              const CallCodeRec& ctx);

// Reads a 13-byte header of the old layout through FileSub_GetDB (failure: 265
// with offset and name); refuses a flag byte with 2 or more in its low five bits
// (109 with offset and the flag byte) and a block that does not fit (111 with
// offset, chain length, K). All boxes obey the silent flag.
bool FileSub_GetBlockAlt(BDatei& table, storage::BlockAlt& dest, uint32_t offset, const CallCodeRec& ctx);
