/*
 * Turns a record into the binary key of one index. BuildIndexKey walks the index's key positions,
 * takes each field's fixed part width from KeyPartLength and the part's bytes from BuildKeyPart,
 * and moves the output on by that width, so the bytes written always match IndexKeyLength. Text
 * fields with a fold flag go through the sort maps and lose their trailing blanks. Numbers become
 * big-endian with the sign bit flipped, and dates become year, month and day. One file-wide
 * context, set through SetKeyBuildContext, lets DB_BaueIndexSchluessel build a key with only a
 * record and an output buffer.
 */
#include "storage/keybuild/keybuild.h"

#include <algorithm>
#include <cstring>

#include "base/strings/fold.h"
#include "platform/byteorder.h"
#include "storage/dictionary/catalogue.h"

namespace {

// The cap that KeyPartLength clamps every 'A' or 'S' part to.
constexpr uint16_t kMaxTextPart = 30;

// The process has one context. SetKeyBuildContext hands back the one it replaces, so
// ScopedKeyBuildContext can put it back.
storage::KeyBuildContext g_keyBuildContext;

// Folds src[0..n) into out with the sort map, each byte of 0x80 and above
// followed by its second letter while room remains; stops after P bytes.
size_t FoldText(const uint8_t* src, size_t n, uint8_t* out, size_t P)
{
    // The loop ends once P bytes are written, even in the middle of the input. A second letter
    // that finds only one byte of room left is dropped: with P = 3 and two expanding bytes, the
    // output is fold1, second1, fold2.
    size_t w = 0;
    for (size_t i = 0; i < n && w < P; ++i) {
        const uint8_t c = src[i];
        out[w++] = SortFoldMap[c];
        const uint8_t second = base::SecondLetter(c);
        if (second && w < P)
            out[w++] = second;
    }
    return w;
}

// Only trailing blanks are dropped. The caller zeroes the freed tail afterwards.
size_t TrimBlanks(const uint8_t* out, size_t w)
{
    while (w > 0 && out[w - 1] == ' ')
        --w;
    return w;
}

// The bytes of a text field up to its length or its first zero byte.
size_t TextLength(const uint8_t* p, size_t L)
{
    // The search is bounded by L, so a field with no zero byte counts its full length.
    const void* zero = std::memchr(p, 0, L);
    return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - p) : L;
}

// The characters of a length-byte string: the count, cut to the field.
size_t PascalCount(const uint8_t* p, size_t L)
{
    // A zero-length field returns 0 here, so L - 1 cannot wrap around. With L = 10 and a length
    // byte of 200, the count is 9.
    if (L == 0)
        return 0;
    return std::min<size_t>(p[0], L - 1);
}

// v's low `bytes` bytes, most significant first.
void PutBigEndian(uint64_t v, int bytes, uint8_t* out)
{
    // The last byte is filled first, from the least significant end. For v = 0x1234 and bytes = 2,
    // out is {0x12, 0x34}.
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = static_cast<uint8_t>(v);
        v >>= 8;
    }
}

// Reads p as little-endian: byte p[bytes-1] ends up most significant.
uint64_t LoadLE(const uint8_t* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

// The year is clamped, so years before 1880 give 0 and years after 2135 give 255, and the order is
// kept. 1990 gives 110.
uint8_t YearByte(int16_t year)
{
    if (year < 1880)
        return 0;
    if (year > 2135)
        return 255;
    return static_cast<uint8_t>(year - 1880);
}

// Any of these flags sends an 'A' or 'S' field down the folding path of BuildKeyPart.
constexpr uint32_t kFoldFlags = storage::kFeldFlag_IN | storage::kFeldFlag_INUMMER | storage::kFeldFlag_IPLZ;

}  // namespace

uint16_t storage::KeyPartLength(const FeldDef& field, bool shortDate)
{
    // A date's width depends only on the J flag, never on its storage length.
    if (storage::IsDateType(field.type))
        return shortDate ? 1 : 3;
    if (field.type != 'A' && field.type != 'S')
        return field.length;
    int n = field.length;
    // With IA the length byte is not stored in the key (see the IA copy in BuildKeyPart). With IN
    // or IPLZ one byte is added. An 'A' field of length 40 with IN gives 41, clamped to 30. A
    // length of 0 with IA clamps to 0.
    if (field.flags & storage::kFeldFlag_IA)
        n -= 1;
    if ((field.flags & (storage::kFeldFlag_IN | storage::kFeldFlag_IPLZ | storage::kFeldFlag_IPLZ_U)) &&
        !(field.flags & storage::kFeldFlag_INUMMER))
        n += 1;
    return static_cast<uint16_t>(std::clamp<int>(n, 0, kMaxTextPart));
}

uint32_t storage::IndexKeyLength(const IndexDef& index, const FeldDef* fields, uint32_t fieldCount)
{
    uint32_t sum = 0;
    // Positions are capped at 8, and fields at or beyond fieldCount add nothing. BuildIndexKey
    // makes the same choices, so both agree on the length.
    const uint8_t positions = std::min<uint8_t>(index.KeyPositions(), 8);
    for (uint8_t k = 0; k < positions; ++k) {
        if (index.keyFields[k] < fieldCount)
            sum += storage::KeyPartLength(fields[index.keyFields[k]], index.jFlag != 0);
    }
    return sum;
}

void storage::BuildKeyPart(const FeldDef& field, bool shortDate, const uint8_t* record, uint8_t* out)
{
    const size_t P = storage::KeyPartLength(field, shortDate);
    const size_t L = field.length;
    const uint8_t* v = record + field.offset;
    // Zeroing first means short values are padded with zero bytes, which sort before any folded or
    // copied byte.
    std::memset(out, 0, P);

    if (field.flags & kFoldFlags) {
        size_t w;
        // Folded 'S' fields start after the length byte. With IPLZ, leading blanks and digits are
        // skipped, so "12345 Berlin" folds from "Berlin".
        if (field.type == 'S') {
            size_t n = PascalCount(v, L);
            const uint8_t* s = v + 1;
            if (field.flags & storage::kFeldFlag_IPLZ) {
                while (n > 0 && (*s == ' ' || (*s >= '0' && *s <= '9'))) {
                    ++s;
                    --n;
                }
            }
            w = TrimBlanks(out, FoldText(s, n, out, P));
        } else if (field.flags & storage::kFeldFlag_INUMMER) {
            w = 0;
            const size_t n = TextLength(v, L);
            for (size_t i = 0; i < n && w < P; ++i) {
                if (v[i] > ' ')
                    out[w++] = AsciiFoldMap[v[i]];
            }
        } else {
            w = TrimBlanks(out, FoldText(v, TextLength(v, L), out, P));
        }
        // w never exceeds P. This clears the trimmed blanks that FoldText had already written into
        // out.
        std::memset(out + w, 0, P - w);
        return;
    }

    switch (field.type) {
        case 'A':
            // Text is copied raw up to its first zero byte. The zeroed tail stays as padding.
            std::memcpy(out, v, std::min(TextLength(v, L), P));
            return;
        case 'S': {
            if (P == 0)
                return;
            // With IA only the characters are copied. KeyPartLength already removed the length
            // byte's place.
            if (field.flags & storage::kFeldFlag_IA) {
                std::memcpy(out, v + 1, std::min(PascalCount(v, L), P));
                return;
            }
            // Otherwise the key starts with the count, clamped so that count plus characters fit
            // in P. Because comparison starts at the count, shorter strings come first.
            const size_t n = std::min(PascalCount(v, L), P - 1);
            out[0] = static_cast<uint8_t>(n);
            std::memcpy(out + 1, v + 1, n);
            return;
        }
        case 'D':
        case 'E':
        case storage::kTypeDateAe: {
            // PackedDate: signed 16-bit year, month, day.
            const int16_t year = platform::LoadLE16s(v);
            // A short date keeps only the year byte, even for an empty date.
            if (shortDate) {
                out[0] = YearByte(year);
                return;
            }
            // Only the day byte decides whether a date is empty.
            if (v[3] == 0)
                return;  // an empty date: three zero bytes
            out[0] = YearByte(year);
            out[1] = v[2];
            out[2] = v[3];
            return;
        }
        case 'G':
        case 'J':
        case 'L':
        case storage::kTypeUe:
            // Flipping the top bit moves signed order onto unsigned byte order. -1 (0xFFFFFFFF)
            // becomes 0x7FFFFFFF, and 0 becomes 0x80000000, just above it.
            PutBigEndian(LoadLE(v, 4) ^ 0x80000000u, 4, out);
            return;
        case 'I':
            PutBigEndian(LoadLE(v, 2) ^ 0x8000u, 2, out);
            return;
        case 'X':
            PutBigEndian(LoadLE(v, 6) ^ 0x800000000000ull, 6, out);
            return;
        case 'U':
            // Unsigned types keep their bits. Only the byte order changes.
            PutBigEndian(LoadLE(v, 4), 4, out);
            return;
        case 'W':
            PutBigEndian(LoadLE(v, 2), 2, out);
            return;
        case 'H':
            PutBigEndian(LoadLE(v, 8), 8, out);
            return;
        case 'P':
            // 'P' and 'Q' are complemented, so larger values give smaller key bytes and sort
            // first.
            out[0] = static_cast<uint8_t>(~v[0]);
            return;
        case 'Q':
            PutBigEndian(~LoadLE(v, 2) & 0xFFFFu, 2, out);
            return;
        default:
            // 'B', 'Y' (one byte) and every other letter: the stored bytes.
            std::memcpy(out, v, P);
            return;
    }
}

void storage::BuildIndexKey(const IndexDef& index, const FeldDef* fields, uint32_t fieldCount, const uint8_t* record,
                            uint8_t* key)
{
    // The same cap and the same skipping as in IndexKeyLength, so key advances by exactly that
    // sum.
    const uint8_t positions = std::min<uint8_t>(index.KeyPositions(), 8);
    for (uint8_t k = 0; k < positions; ++k) {
        if (index.keyFields[k] >= fieldCount)
            continue;
        const FeldDef& f = fields[index.keyFields[k]];
        storage::BuildKeyPart(f, index.jFlag != 0, record, key);
        key += storage::KeyPartLength(f, index.jFlag != 0);
    }
}

storage::KeyBuildContext storage::GetKeyBuildContext() { return g_keyBuildContext; }

storage::KeyBuildContext storage::SetKeyBuildContext(storage::KeyBuildContext context)
{
    const storage::KeyBuildContext previous = g_keyBuildContext;
    g_keyBuildContext = context;
    return previous;
}

void DB_BaueIndexSchluessel(const uint8_t* record, uint8_t* key)
{
    // If the context names an undefined table or an index beyond the table's count or the limit,
    // key is left untouched.
    if (!storage::IsDefinedTable(g_keyBuildContext.table))
        return;
    const TabDef& t = Tab(g_keyBuildContext.table);
    if (g_keyBuildContext.index >= t.indexCount || g_keyBuildContext.index >= storage::kMaxIndexes)
        return;
    storage::BuildIndexKey(t.indexes[g_keyBuildContext.index], storage::Dict().fields, storage::Dict().fieldCount,
                           record, key);
}
