/*
 * Writes and reads back the change protocol of a table. DB_ProtokollSchreiben compares the main
 * table's record buffer with an earlier copy of the record, field by field. For each changed field
 * it writes one entry into the protocol table: the main record's prefix, a numbered head, the
 * whole old value and only the part of the new value that differs from the old. The shared
 * beginning (C1) and shared end (C2) are left out of that part. On the read side,
 * DB_ProtokollFeldSuchen maps an entry back to its main table and field, ProtokollLaengenLesen
 * checks the stored lengths, and DB_ProtokollWerte rebuilds both values as text.
 */
#include "tables/protocol/protocol.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "base/format/date.h"
#include "base/memory/stringpool.h"
#include "base/messages/message.h"
#include "base/services/apphooks_base.h"
#include "base/services/serverservices.h"
#include "base/strings/fold.h"
#include "platform/byteorder.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/fieldtext.h"
#include "tables/protocol/callcodes_protocol.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"
#include "tables/write/write.h"

using namespace tables;

namespace {

// Only these types get a shared beginning and end in ProtokollVergleich; 'S' also carries its
// length in its first byte.
bool IsTextType(uint8_t type) { return type == 'S' || type == 'A' || type == 'M' || type == 'F'; }

// Lengths in an entry are little-endian 16-bit values; Store16 keeps only the low 16 bits of its
// argument.
uint16_t Load16(const uint8_t* p) { return platform::LoadLE16(p); }
void Store16(uint8_t* p, uint32_t v) { platform::StoreLE16(p, static_cast<uint16_t>(v)); }

// The highest value of the entry-number field's type, so that a seek for it
// lands behind every entry of the main record: the protocol table's field at
// the prefix decides whether its keys order signed or unsigned numbers.
uint32_t HighestEntryNumber(uint16_t protocolTable, uint32_t prefix)
{
    // Looks among the protocol table's own fields for the one that starts at the prefix offset;
    // without such a field the unsigned maximum is used.
    const TabDef& t = Tab(protocolTable);
    for (uint32_t f = t.firstField; storage::OwnsField(t, f); ++f) {
        const FeldDef& d = Feld(f);
        if (d.offset != prefix)
            continue;
        // These four types get the signed maximum 0x7FFFFFFF; every other type gets 0xFFFFFFFF.
        switch (d.type) {
            case 'G':
            case 'J':
            case 'L':
            case storage::kTypeUe:
                return 0x7FFFFFFFu;
            default:
                return 0xFFFFFFFFu;
        }
    }
    return 0xFFFFFFFFu;
}

// The next entry number of the main record whose first `prefix` bytes the
// protocol table's record buffer holds.
int32_t NextEntryNumber(uint16_t protocolTable, const uint8_t* mainRecord, uint32_t prefix, uint64_t chain)
{
    // The search key is built in the protocol table's record buffer: zeros, then the main record's
    // prefix, then the highest entry number right behind it.
    uint8_t* rec = static_cast<uint8_t*>(Tab(protocolTable).recordBuffer);
    const uint32_t size = Tab(protocolTable).file.recordSize1;
    std::memset(rec, 0, size);
    std::memcpy(rec, mainRecord, prefix);
    platform::StoreLE32(rec + prefix, HighestEntryNumber(protocolTable, prefix));
    // When the seek finds nothing (status not 0), the table's last entry is the candidate;
    // otherwise the entry before the seek's place is.
    DB_Seek(DB_GiveCode2(kCC_ProtoSeek, chain));
    if (DB_Status() != 0)
        DB_Last(DB_GiveCode2(kCC_ProtoLast, chain));
    else
        DB_Pred(DB_GiveCode2(kCC_ProtoPred, chain));
    if (DB_Status() != 0)
        return 1;
    // If the read fails or the candidate belongs to another main record (different prefix),
    // numbering starts again at 1.
    if (DB_Get(0, 3, DB_GiveCode2(kCC_ProtoGet, chain)) != 1)
        return 1;
    if (std::memcmp(rec, mainRecord, prefix) != 0)
        return 1;
    const int32_t last = platform::LoadLE32s(rec + prefix);
    // For example, a last entry of 7 gives 8; a stored 0, a negative number or INT32_MAX restarts
    // at 1.
    return last >= 1 && last < INT32_MAX ? last + 1 : 1;
}

}  // namespace

// An 'S' value starts after its length byte; values of all other types start at byte 0.
uint32_t tables::ProtokollWertAnfang(uint8_t type) { return type == 'S' ? 1 : 0; }

// 'S' takes its length byte capped at length-1, so a 21-byte field with length byte 30 gives 20.
// 'A' and 'M' stop at the first zero byte, 'F' drops trailing zeros, and other types use the whole
// field.
uint32_t tables::ProtokollWertLaenge(uint8_t type, const uint8_t* field, uint32_t length)
{
    switch (type) {
        case 'S':
            return length == 0 ? 0 : std::min<uint32_t>(field[0], length - 1);
        case 'A':
        case 'M': {
            const void* zero = std::memchr(field, 0, length);
            return zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - field) : length;
        }
        case 'F': {
            uint32_t n = length;
            while (n > 0 && field[n - 1] == 0)
                --n;
            return n;
        }
        default:
            return length;
    }
}

ProtokollLaengen tables::ProtokollVergleich(uint8_t type, const uint8_t* oldField, const uint8_t* newField,
                                            uint32_t length)
{
    ProtokollLaengen r;
    const uint32_t l1 = ProtokollWertLaenge(type, oldField, length);
    const uint32_t l2 = ProtokollWertLaenge(type, newField, length);
    r.L1 = static_cast<uint16_t>(l1);
    r.L2 = static_cast<uint16_t>(l2);
    // For non-text types only L1 and L2 are set here.
    if (!IsTextType(type))
        return r;
    const uint8_t* a = oldField + ProtokollWertAnfang(type);
    const uint8_t* b = newField + ProtokollWertAnfang(type);
    // Example: old "Meier" and new "Mayer" give c1=1 ("M") and c2=2 ("er"). Both loops are bounded
    // by l1-c1 and l2-c1, so the prefix and suffix never overlap in either value.
    uint32_t c1 = 0;
    while (c1 < l1 && c1 < l2 && a[c1] == b[c1])
        ++c1;
    uint32_t c2 = 0;
    while (c2 < l1 - c1 && c2 < l2 - c1 && a[l1 - 1 - c2] == b[l2 - 1 - c2])
        ++c2;
    r.C1 = static_cast<uint16_t>(c1);
    r.C2 = static_cast<uint16_t>(c2);
    return r;
}

// Refuses heads whose C1 and C2 do not fit L1 and L2, and entries too short for the head plus the
// old value and the middle. out is written only on success.
bool tables::ProtokollLaengenLesen(const uint8_t* entry, uint32_t entrySize, ProtokollLaengen& out)
{
    if (!entry || entrySize < kProtoValues)
        return false;
    ProtokollLaengen l;
    l.L1 = Load16(entry + kProtoL1);
    l.C1 = Load16(entry + kProtoC1);
    l.C2 = Load16(entry + kProtoC2);
    l.L2 = Load16(entry + kProtoL2);
    if (l.C1 > l.L1 || l.C2 > l.L1 - l.C1 || uint32_t(l.C1) + l.C2 > l.L2)
        return false;
    const uint32_t middle = uint32_t(l.L2) - l.C1 - l.C2;
    if (uint64_t(kProtoValues) + l.L1 + middle > entrySize)
        return false;
    out = l;
    return true;
}

// Returns kNothing without writing when the table or old record is missing, the protocol is off,
// the protocol table is the table itself or has no buffer, or the prefix and head do not fit.
tables::ProtokollErgebnis DB_ProtokollSchreiben(uint16_t table, const void* oldRecord, int32_t, int32_t, uint64_t code)
{
    if (!storage::IsDefinedTable(table) || !oldRecord)
        return ProtokollErgebnis::kNothing;
    const TabDef& main = Tab(table);
    if (!main.protocolOn || !main.recordBuffer)
        return ProtokollErgebnis::kNothing;
    const uint16_t pt = main.protocolTable;
    if (pt == table || !storage::IsDefinedTable(pt) || !Tab(pt).recordBuffer)
        return ProtokollErgebnis::kNothing;
    const uint32_t prefix = Tab(pt).protocolPrefixLength;
    const uint32_t size = Tab(pt).file.recordSize1;
    const uint32_t mainSize = main.file.recordSize1;
    // A protocol record must hold the prefix and the entry's head.
    if (prefix > mainSize || uint64_t(prefix) + kProtoValues > size)
        return ProtokollErgebnis::kNothing;

    const uint8_t* now = static_cast<const uint8_t*>(main.recordBuffer);
    const uint8_t* old = static_cast<const uint8_t*>(oldRecord);
    // room is what one entry has left for the old value plus the new middle.
    const uint32_t room = size - prefix - kProtoValues;

    ProtokollErgebnis result = ProtokollErgebnis::kNothing;
    int32_t entryNumber = 0;
    std::vector<uint8_t> mainCopy(now, now + mainSize);  // the record as stored, while the protocol table is current
    // The protocol table stays current for the whole loop, so the seeks in NextEntryNumber and
    // DB_Create act on it.
    DB_UseObj use = DB_UseObj::DB_UseObj_Nr(pt, DB_GiveCode2(kCC_ProtoUse, code));
    for (uint32_t f = main.firstField; storage::OwnsField(main, f); ++f) {
        const FeldDef& d = Feld(f);
        // A field is skipped when it is marked NOPRO, lies past the main record, is unchanged, or
        // the application suppresses the protocol.
        if (d.flags & storage::kFeldFlag_NOPRO)
            continue;
        if (uint64_t(d.offset) + d.length > mainSize)
            continue;
        const uint8_t* a = old + d.offset;
        const uint8_t* b = mainCopy.data() + d.offset;
        if (std::memcmp(a, b, d.length) == 0)
            continue;
        if (App_ProtokollUnterdruecken())
            continue;
        // The number is fetched only at the first changed field; later fields count up from it at
        // the end of each iteration.
        if (entryNumber == 0)
            entryNumber = NextEntryNumber(pt, mainCopy.data(), prefix, code);

        ProtokollLaengen l = ProtokollVergleich(d.type, a, b, d.length);
        uint8_t flags = 0;
        const uint32_t middleFull = uint32_t(l.L2) - l.C1 - l.C2;
        // Example with room 100, L1=80, C1=10, C2=5, L2=90: l1=50, c1=10, middle=min(80,50)=50,
        // and then l1=50. The result is L1=50, C1=10, C2=0, L2=60, which fills exactly 100.
        // Recomputing l1 lets a short middle leave the rest to the old value: with L1=150, L2=20
        // and C1=0, l1 becomes 80.
        if (uint64_t(l.L1) + middleFull > room) {
            // Cut: both values keep their beginnings, with no shared suffix.
            uint32_t l1 = std::min<uint32_t>(l.L1, room / 2);
            uint32_t c1 = std::min<uint32_t>(l.C1, l1);
            uint32_t middle = std::min<uint32_t>(uint32_t(l.L2) - c1, room - l1);
            l1 = std::min<uint32_t>(l.L1, room - middle);
            l = ProtokollLaengen{static_cast<uint16_t>(l1), static_cast<uint16_t>(c1), 0,
                                 static_cast<uint16_t>(c1 + middle)};
            flags |= kProtoFlagCut;
        }

        // The record is laid out as the main prefix followed by the entry head.
        uint8_t* rec = static_cast<uint8_t*>(Tab(pt).recordBuffer);
        std::memset(rec, 0, size);
        std::memcpy(rec, mainCopy.data(), prefix);
        uint8_t* e = rec + prefix;
        platform::StoreLE32(e + kProtoEntryNr, static_cast<uint32_t>(entryNumber));
        const uint8_t kind = main.protocolKind;
        const uint8_t at0 = prefix < mainSize ? mainCopy[prefix] : 0;
        const uint8_t at1 = prefix + 1 < mainSize ? mainCopy[prefix + 1] : 0;
        // Kinds 1 and 3 copy the main byte at the prefix into Branch1, kind 2 copies it into
        // Branch2, and kind 3 puts the following byte into Branch2. Bytes past the main record
        // give 0.
        if (kind == 1 || kind == 3)
            e[kProtoBranch1] = at0;
        if (kind == 2)
            e[kProtoBranch2] = at0;
        if (kind == 3)
            e[kProtoBranch2] = at1;
        e[kProtoKind] = kind;
        PackedDate today;
        PackedDate::SetToday(today);
        std::memcpy(e + kProtoDate, &today, sizeof today);
        PackedTime time;
        PackedTime::SetNow(time);
        std::memcpy(e + kProtoTime, &time, sizeof time);
        Store16(e + kProtoUser, 0);
        e[kProtoFunction] = 1;
        e[kProtoFlags] = flags;
        if (const char* ident = DBI_StringBufferText(d.identifier))
            std::memcpy(e + kProtoIdent, ident, strnlen(ident, kProtoIdentLength));
        e[kProtoType] = d.type;
        // Text types record their byte length, other types their width, stored as a 16-bit
        // pattern.
        Store16(e + kProtoLengthOrWidth, IsTextType(d.type) ? d.length : static_cast<uint16_t>(int16_t(d.width)));
        Store16(e + kProtoL1, l.L1);
        Store16(e + kProtoC1, l.C1);
        Store16(e + kProtoC2, l.C2);
        Store16(e + kProtoL2, l.L2);
        const uint32_t start = ProtokollWertAnfang(d.type);
        // The old value is stored whole, followed only by the new value's middle;
        // DB_ProtokollWerte puts the new value back together from both.
        std::memcpy(e + kProtoValues, a + start, l.L1);
        std::memcpy(e + kProtoValues + l.L1, b + start + l.C1, uint32_t(l.L2) - l.C1 - l.C2);

        // The first success makes the result kWritten; any failure makes it kFailed, and later
        // successes do not undo that. The entry number advances even after a failure.
        if (DB_Create(4, nullptr, DB_GiveCode2(kCC_ProtoCreate, code)) == 1) {
            if (result == ProtokollErgebnis::kNothing)
                result = ProtokollErgebnis::kWritten;
        } else {
            result = ProtokollErgebnis::kFailed;
            std::string text = "MU_DataB/DB_ProtokollSchreiben: Protokolleintrag nicht geschrieben, Tabelle: ";
            if (const char* n = DBI_StringBufferText(main.name))
                text += n;
            text += ", Feld: ";
            if (const char* n = DBI_StringBufferText(d.identifier))
                text += n;
            const CallCodeRec ctx = CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode2(kCC_ProtoFailed, code));
            Server_Protokolleintrag(text.c_str(), ctx);
            ShowErrorBox(text.c_str(), ctx, 0, 0);
        }
        ++entryNumber;
    }
    return result;
}

void DB_ProtokollFeldSuchen(int32_t& table, int32_t& field, uint16_t protocolTable, const uint8_t* entry)
{
    // Both outputs stay -1 unless found.
    table = -1;
    field = -1;
    if (!entry)
        return;
    const uint32_t count = storage::Dict().DBI_AnzahlTabellen;
    // The first defined table is taken whose protocol is on, points to this protocol table and has
    // the entry's kind. The kind tells apart main tables that share one protocol table.
    for (uint32_t t = 0; t < count; ++t) {
        if (!storage::IsDefinedTable(t))
            continue;
        const TabDef& d = Tab(t);
        if (d.protocolOn && d.protocolTable == protocolTable && d.protocolKind == entry[kProtoKind]) {
            table = static_cast<int32_t>(t);
            break;
        }
    }
    if (table < 0)
        return;
    // The fixed-width identifier slot gets a terminator, so an identifier that fills the slot
    // still ends at index kProtoIdentLength.
    char ident[kProtoIdentLength + 1] = {};
    std::memcpy(ident, entry + kProtoIdent, kProtoIdentLength);
    const TabDef& d = Tab(static_cast<uint32_t>(table));
    for (uint32_t f = d.firstField; storage::OwnsField(d, f); ++f) {
        const char* name = DBI_StringBufferText(Feld(f).identifier);
        if (!name)
            continue;
        bool same = true;
        // The two names match when each pair of characters is equal through AsciiFoldMap and both
        // names end at the same place; a name that only extends the other does not match.
        for (uint32_t i = 0; i <= kProtoIdentLength && same; ++i) {
            const unsigned char x = static_cast<unsigned char>(i < kProtoIdentLength ? ident[i] : 0);
            const unsigned char y = static_cast<unsigned char>(name[i]);
            same = AsciiFoldMap[x] == AsciiFoldMap[y];
            if (x == 0 || y == 0) {
                same = same && x == y;
                break;
            }
        }
        if (same) {
            field = static_cast<int32_t>(f);
            return;
        }
    }
}

void DB_ProtokollWerte(CStr20000& oldText, CStr20000& newText, uint16_t protocolTable, const uint8_t* entry,
                       uint32_t entrySize)
{
    oldText.Clear();
    newText.Clear();
    int32_t table = -1, field = -1;
    DB_ProtokollFeldSuchen(table, field, protocolTable, entry);
    // A missing table, a missing field and a damaged head each give their own fixed text for both
    // values.
    if (table < 0) {
        oldText.Assign(kNoMainTableText);
        newText.Assign(kNoMainTableText);
        return;
    }
    if (field < 0) {
        oldText.Assign(kNoFieldText);
        newText.Assign(kNoFieldText);
        return;
    }
    ProtokollLaengen l;
    if (!ProtokollLaengenLesen(entry, entrySize, l)) {
        oldText.Assign(kDamagedEntryText);
        newText.Assign(kDamagedEntryText);
        return;
    }
    const uint8_t* oldValue = entry + kProtoValues;
    const uint8_t* middle = oldValue + l.L1;
    // The new value: the shared prefix, the stored middle, the shared suffix.
    std::vector<uint8_t> rebuilt(kProtoMaxValue + 3, 0);
    uint32_t n = 0;
    const auto put = [&](const uint8_t* from, uint32_t count) {
        const uint32_t take = std::min<uint32_t>(count, kProtoMaxValue - n);
        std::memcpy(rebuilt.data() + n, from, take);
        n += take;
    };
    put(oldValue, l.C1);
    put(middle, uint32_t(l.L2) - l.C1 - l.C2);
    put(oldValue + l.L1 - l.C2, l.C2);

    const FeldDef& d = Feld(static_cast<uint32_t>(field));
    // 'S' values are shown as their raw stored bytes, without the length byte.
    if (d.type == 'S') {
        oldText.AppendBytes(oldValue, static_cast<int>(std::min<uint32_t>(l.L1, kProtoMaxValue)));
        newText.AppendBytes(rebuilt.data(), static_cast<int>(std::min<uint32_t>(l.L2, kProtoMaxValue)));
        return;
    }
    // Other types: formatted from a field's worth of bytes (text values zero-filled).
    const uint32_t width = std::max<uint32_t>(d.length, std::max<uint32_t>(l.L1, l.L2));
    std::vector<uint8_t> value(width + 1, 0);
    std::memcpy(value.data(), oldValue, std::min<uint32_t>(l.L1, width));
    DB_WertAlsText(oldText, static_cast<uint32_t>(field), value.data());
    std::fill(value.begin(), value.end(), 0);
    std::memcpy(value.data(), rebuilt.data(), std::min<uint32_t>(n, width));
    DB_WertAlsText(newText, static_cast<uint32_t>(field), value.data());
}
