// The chain check of a data file: its blocks form a chain walked forwards by
// Kette and backwards by KettZ. FileSub_PruefeKette checks that both walks agree,
// repairs the chain when they do not, packs the file on request and rebuilds the
// record-number table. While it runs the layer's silent flag is set, so the block
// primitives fail quietly; the check reports its own findings.
//
// Messages (standard error box): 530 a damaged chain, 531 back links rebuilt,
// 532 chain lengths rebuilt, 514 a gap bridged (kind 1, bare name); 1014, 1015,
// 1016 the repair succeeded, 1003 the chain is sound again (kind 3); 138-143
// (kind 0) a repair that failed.
//
// The forward walk mends the chain length of a block that reaches past the limit
// and the stored length of one that does not fit, but only in a header whose check
// byte matches; a header that does not check ends the walk. A used block's stored
// length that does not fit its block, or is 0 under the header of a record that
// had bytes, is looked for among the lengths that fit (the one whose bytes give
// the block's data check and unpack to its length byte): found, the record is
// kept; else its length becomes 0 and 589 (bare name, record number)
// tells that the record's contents are lost. Repairs that set chain lengths do
// the same. A plain record's count that fits but disagrees with its length byte
// is looked for the same way; found, it is set, else the header stays as it is
// (the read tells of the damage).
//
// Bounds: the walks stop at a chain length below 16 (no walk can stall), and the
// bridge-and-restart loop runs at most kMaxBridgeRestarts times. Every gap that
// is bridged and every record whose block it swallows go to the server log.
//
// Packing writes the packed file through the rollback journal
// (records/transaction.h): the original stays whole until the packed contents
// are complete.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "storage/blockfile/bdatei.h"
#include "storage/blockfile/block.h"
#include "storage/limits.h"

namespace storage {

inline constexpr int kMaxBridgeRestarts = 64;

// The result of a walk.
struct ChainWalk {
    uint32_t last = 0;   // forwards: the last block accepted; backwards: the first
    uint32_t stop = 0;   // where the walk stopped
    uint32_t count = 0;  // blocks passed
    uint32_t freeCount = 0;
    bool reached = false;  // forwards: the known size; backwards: the block at 84
};

}  // namespace storage

// False when the header could not be written or the chain is still broken after
// every repair (143): the open then refuses the table.
bool FileSub_PruefeKette(BDatei& table, bool pack, const CallCodeRec& ctx);
// Packs a file whose chain is sound: free and empty blocks dropped, slack cut,
// records renumbered from 10 in file order (1 to 9 kept). False when the packed
// file could not be written (the file is then as before).
bool FileSub_PackeDatei(BDatei& table, uint32_t limit, const CallCodeRec& ctx);

namespace storage {

// The walk limit: the larger of the known size and the file's size, plus the fit
// tolerance.
uint32_t ChainLimit(BDatei& table, const CallCodeRec& ctx);

// Whether a used block stored plain has a byte count whose low byte is not its
// length byte: in the plain form the two are one length, so the count (or the
// length byte) was changed. Seen from the header alone, without the stored bytes.
inline bool PlainLengthDisagrees(const Block& h)
{
    if (h.IsFree() || h.TextNr() == 0 || h.TextNr() > kMaxRecordNumber || (h.KennZFlag() & Block::kPackMask))
        return false;
    return uint8_t(h.NrByt()) != h.LaengeByte();
}

// A header's check byte (Block::ComputeCRC's value) from what each of its bytes
// 0 to 14 adds to it: the check is linear in the bytes, so the low byte of the
// check is a start value and one table look per byte. The walks over all
// blocks of a file look at every header.
struct HeaderCheckTables {
    uint8_t start = 0;
    uint8_t byAt[Block::kOffCRC][256] = {};
};

constexpr HeaderCheckTables MakeHeaderCheckTables()
{
    uint32_t crc[256] = {};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc[n] = c;
    }
    // The register carried over `zeros` zero bytes.
    auto overZeros = [&crc](uint32_t reg, size_t zeros) {
        for (size_t i = 0; i < zeros; ++i)
            reg = (reg >> 8) ^ crc[reg & 0xFF];
        return reg;
    };
    HeaderCheckTables t;
    t.start = uint8_t(overZeros(0xFFFFFFFFu, Block::kOffCRC));
    for (size_t j = 0; j < Block::kOffCRC; ++j)
        for (uint32_t b = 0; b < 256; ++b)
            t.byAt[j][b] = uint8_t(overZeros(crc[b], Block::kOffCRC - 1 - j));
    return t;
}

inline constexpr HeaderCheckTables kHeaderCheckTables = MakeHeaderCheckTables();

// The check byte of the header whose bytes lie at `header`, and whether it is
// the one stored in byte 15.
inline uint8_t HeaderCheckByte(const uint8_t* header)
{
    uint8_t c = kHeaderCheckTables.start;
    for (size_t j = 0; j < Block::kOffCRC; ++j)
        c ^= kHeaderCheckTables.byAt[j][header[j]];
    return c;
}

inline bool HeaderCheckMatches(const uint8_t* header) { return HeaderCheckByte(header) == header[Block::kOffCRC]; }

}  // namespace storage

storage::ChainWalk FileSub_KetteVorwaerts(BDatei& table, uint32_t from, uint32_t limit, const CallCodeRec& ctx);
storage::ChainWalk FileSub_KetteRueckwaerts(BDatei& table, uint32_t from, uint32_t limit, const CallCodeRec& ctx);
bool FileSub_BlockGueltig(const Block& header, uint32_t offset, uint32_t limit);
bool FileSub_PruefeBlock(const Block& header, uint32_t offset, uint32_t limit, BDatei& table, const CallCodeRec& ctx);
bool FileSub_IstLetzterBlock(BDatei& table, uint32_t offset, uint32_t limit, bool& isFree, const CallCodeRec& ctx);
bool FileSub_SetzeRueckverweise(BDatei& table, const CallCodeRec& ctx);
bool FileSub_SetzeVorwaertslaengen(BDatei& table, const CallCodeRec& ctx);
