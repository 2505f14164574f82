// A generator of damaged and old data files for the open and chain-check tests
// and the fuzz driver: a sound file written by the engine's own operations, then
// one kind of damage applied to its bytes; and files of the old layout (version
// 5), with plain, zero-run and LZW-coded blocks (LZW by the tests' own encoder).
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/compress/lzw_test_codec.h"
#include "platform/byteorder.h"
#include "storage/blockfile/block.h"
#include "storage/blockfile/dtakopf.h"

namespace rectest {

// The block offsets of a file by its chain lengths.
inline std::vector<uint32_t> ChainOffsets(const std::string& file)
{
    std::vector<uint32_t> offsets;
    for (uint32_t a = 84; a + 16 <= file.size();) {
        offsets.push_back(a);
        Block b;
        std::memcpy(b.bytes, file.data() + a, 16);
        if (b.Kette() < 16)
            break;
        a += b.Kette();
    }
    return offsets;
}

inline Block HeaderOf(const std::string& file, uint32_t at)
{
    Block b;
    std::memcpy(b.bytes, file.data() + at, 16);
    return b;
}

inline void PutHeader(std::string& file, uint32_t at, Block b)
{
    b.SetCRC();
    std::memcpy(file.data() + at, b.bytes, 16);
}

// The offset of a used block holding a record numbered 10 or more, picked by
// `which` among them.
inline uint32_t UserBlock(const std::string& file, const std::vector<uint32_t>& blocks, uint32_t which)
{
    std::vector<uint32_t> user;
    for (uint32_t a : blocks) {
        Block b;
        std::memcpy(b.bytes, file.data() + a, 16);
        if (!b.IsFree() && b.TextNr() >= 10)
            user.push_back(a);
    }
    return user.empty() ? blocks.front() : user[which % user.size()];
}

enum class Damage {
    kWrongBackLink,   // one block's KettZ points elsewhere
    kChainTooLong,    // the last block's Kette reaches past the file
    kDestroyedBlock,  // a block's header in the middle is zeros: a gap
    kUncoveredTail,   // 40 bytes after the last block no block covers
    // Damages that the random mutation below does not pick on its own:
    kChainZero,     // a block in the middle has Kette 0, its check byte made right
    kChainPastEnd,  // a block in the middle reaches past the file, check byte right
    kCutFile,       // the file ends inside its last but one block
    kForgedNumber,  // a block in the middle carries a record number above 99,999,999
    // Block headers rewritten with a right check byte:
    kByteCountPastBlock,   // a record's stored byte count reaches past its block
    kByteCountShort,       // a record's stored byte count is one less
    kByteCountZero,        // a record's stored byte count is 0
    kOwnRecordRenumbered,  // one of the table's own records (1 to 9) carries a new number
    kNumberTaken,          // a record carries the number of another record
};

// Applies one damage to a sound file's bytes (`which` picks the block).
inline std::string Damaged(const std::string& sound, Damage d, uint32_t which = 3)
{
    std::string f = sound;
    const std::vector<uint32_t> blocks = ChainOffsets(f);
    const uint32_t k = blocks.size() > 2 ? 1 + which % uint32_t(blocks.size() - 2) : 0;
    switch (d) {
        case Damage::kWrongBackLink: {
            Block b = HeaderOf(f, blocks[k]);
            b.SetKettZ(b.KettZ() + 16);
            PutHeader(f, blocks[k], b);
            break;
        }
        case Damage::kChainTooLong: {
            Block b = HeaderOf(f, blocks.back());
            b.SetKette(b.Kette() + 5000);
            PutHeader(f, blocks.back(), b);
            break;
        }
        case Damage::kDestroyedBlock:
            std::memset(f.data() + blocks[k], 0, 16);
            break;
        case Damage::kUncoveredTail:
            f.append(40, '\0');
            break;
        case Damage::kChainZero:
        case Damage::kChainPastEnd: {
            Block b = HeaderOf(f, blocks[k]);
            b.SetKette(d == Damage::kChainZero ? 0 : uint32_t(f.size()) - blocks[k] + 1000);
            PutHeader(f, blocks[k], b);
            break;
        }
        case Damage::kCutFile:
            if (blocks.size() > 2)
                f.resize(blocks[blocks.size() - 2] + 20);
            break;
        case Damage::kForgedNumber: {
            Block b = HeaderOf(f, blocks[k]);
            b.SetTextNr(100'000'000u + b.TextNr());
            PutHeader(f, blocks[k], b);
            break;
        }
        case Damage::kByteCountPastBlock:
        case Damage::kByteCountShort:
        case Damage::kByteCountZero: {
            const uint32_t at = UserBlock(f, blocks, which);
            Block b = HeaderOf(f, at);
            b.SetNrByt(d == Damage::kByteCountPastBlock ? b.Kette() - 16 + 1 + which % 200
                       : d == Damage::kByteCountShort   ? b.NrByt() - 1
                                                        : 0);
            PutHeader(f, at, b);
            break;
        }
        case Damage::kOwnRecordRenumbered: {
            for (uint32_t a : blocks) {
                Block b = HeaderOf(f, a);
                if (b.TextNr() == 1 + which % 9 && !b.IsFree()) {
                    b.SetTextNr(b.TextNr() + 4096);
                    PutHeader(f, a, b);
                    break;
                }
            }
            break;
        }
        case Damage::kNumberTaken: {
            const uint32_t at = UserBlock(f, blocks, which), other = UserBlock(f, blocks, which + 7);
            Block b = HeaderOf(f, at);
            b.SetTextNr(HeaderOf(f, other).TextNr());
            PutHeader(f, at, b);
            break;
        }
    }
    return f;
}

// ---- The old layout --------------------------------------------------------------

struct OldRecord {
    uint32_t number;
    std::vector<uint8_t> data;
    bool lzw = false;
    bool free = false;
};

// A version 5 file: the header, the old area up to 2258, then one block of the
// old 13-byte header per record (plain or LZW coded), with `slack` bytes of zeros
// after the data of each.
inline std::string OldFile(const std::vector<OldRecord>& records, uint32_t slack = 0)
{
    DTAKopf k = DTAKopf::Fresh(PackedDate(1, 2, 2020), PackedTime(1, 2, 3));
    k.SetVersion(DTAKopf::kVersionOld);
    std::string f(reinterpret_cast<const char*>(k.bytes), DTAKopf::kSize);
    f.resize(2258, '\0');
    uint32_t prevKette = 0;
    for (const OldRecord& r : records) {
        const std::vector<uint8_t> stored = r.lzw ? lzw_test::Encode(r.data) : r.data;
        const uint32_t kette = 13 + uint32_t(stored.size()) + slack;
        const uint32_t z = prevKette, n = r.number, nr = uint32_t(stored.size());
        uint8_t h[13];
        platform::StoreLE32(h, (kette & 0x03FFFFFF) | ((z >> 20) & 0x3F) << 26);
        platform::StoreLE32(h + 4, (z & 0xFFFFF) | ((n >> 12) & 0xFFF) << 20);
        platform::StoreLE32(h + 8, (nr & 0x3FFFF) | ((n >> 24) & 3) << 18 | (n & 0xFFF) << 20);
        h[12] = uint8_t((r.lzw ? 0x80 : 0) | (r.free ? 0x01 : 0));
        f.append(reinterpret_cast<const char*>(h), 13);
        f.append(reinterpret_cast<const char*>(stored.data()), stored.size());
        f.append(slack, '\0');
        prevKette = kette;
    }
    return f;
}

// One to three random damages of any kind to a file's bytes: bit flips, block
// headers rewritten with a matching check byte, cuts, garbage appended, the
// damages above, file header fields, swapped back links.
inline std::string Mutate(const std::string& sound, std::mt19937& rng)
{
    std::string f = sound;
    const std::vector<uint32_t> blocks = ChainOffsets(sound);
    const int edits = 1 + int(rng() % 3);
    for (int e = 0; e < edits && f.size() > 100; ++e) {
        switch (rng() % 8) {
            case 0: {
                const size_t at = 84 + rng() % (f.size() - 84);
                f[at] = char(uint8_t(f[at]) ^ (1u << (rng() % 8)));
                break;
            }
            case 1:
            case 2: {
                const uint32_t a = blocks[rng() % blocks.size()];
                if (a + 16 > f.size())
                    break;
                Block b = HeaderOf(f, a);
                const uint32_t word = rng() % 4;
                uint32_t v = rng();
                if (word == 1)
                    v %= 5000;
                else if (rng() % 2)
                    v = (b.Word(word) & ~0xFFFu) | (v & 0xFFF);
                b.SetWord(word, v);
                PutHeader(f, a, b);
                break;
            }
            case 3:
                f.resize(84 + rng() % (f.size() - 84));
                break;
            case 4:
                for (uint32_t i = rng() % 200; i > 0; --i)
                    f.push_back(char(rng()));
                break;
            case 5:
                f = Damaged(f, Damage(rng() % 4), rng());
                break;
            case 6: {  // a header field of the file header
                const size_t at = 24 + rng() % 44;
                f[at] = char(rng());
                if (rng() % 2)
                    f[60] = char(rng() % 3 == 0 ? 5 : 7);
                break;
            }
            default: {  // two blocks' back links swapped
                const uint32_t a = blocks[rng() % blocks.size()], b = blocks[rng() % blocks.size()];
                if (a + 16 > f.size() || b + 16 > f.size())
                    break;
                Block ha = HeaderOf(f, a), hb = HeaderOf(f, b);
                const uint32_t z = ha.KettZ();
                ha.SetKettZ(hb.KettZ());
                hb.SetKettZ(z);
                PutHeader(f, a, ha);
                PutHeader(f, b, hb);
                break;
            }
        }
    }
    return f;
}

}  // namespace rectest
