/*
 * Builds a table's anchor record (a header, then one entry per field and one per index), writes it
 * to the table file, reads it back, and compares the stored anchor with one built from the current
 * definition. Dat_Aend turns that comparison into a field map and three flags. Chk_Struktur acts
 * on the flags in a fixed order: copy the records over, delete the index files, or only rewrite
 * the anchor. A missing anchor counts as a new table, whose indexes are deleted and whose anchor
 * is written fresh. StructureCheckOfOpen wraps the check for table opening and marks the indexes
 * for rebuilding when the check asked for it.
 */
#include "tables/structure/anker.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/memory/stringpool.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/messages/readonly.h"
#include "platform/byteorder.h"
#include "platform/files/file.h"
#include "storage/blockfile/errors.h"
#include "storage/dictionary/catalogue.h"
#include "storage/records/recordio.h"
#include "storage/records/transaction.h"
#include "tables/convert/umkopieren.h"
#include "tables/globals/helpers.h"
#include "tables/open/open.h"
#include "tables/structure/callcodes_structure.h"

namespace {

using platform::LoadLE16;
using platform::StoreLE16;

using storage::PoolText;
using tables::TitleOf;

// Case is ignored for ASCII letters and the letters of the Windows code page.
unsigned char LowerLetter(unsigned char c)
{
    // Adds 0x20 to 'A'..'Z' and to 0xC0..0xDE except 0xD7; for example 'Q' (0x51) becomes 'q'
    // (0x71). Every other byte is returned unchanged.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<unsigned char>(c + 0x20);
    return c;
}

// The sizes must match in full even when `from` is above 0; only the characters before `from` are
// left out. So "XXkunde" and "dskunde" with from 2 are equal, while "XXkunde" and "kunde" are not.
bool SameIgnoringCase(const std::string& a, const std::string& b, size_t from = 0)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = from; i < a.size(); ++i)
        if (LowerLetter(static_cast<unsigned char>(a[i])) != LowerLetter(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// B and Y count as one type in the comparison.
uint8_t ComparedType(uint8_t type) { return type == 'Y' ? 'B' : type; }

// Only the five key bits are carried into the anchor's one-byte key flags; all other field flags
// are dropped, so they never make the comparison differ.
uint8_t KeyFlagsOf(uint32_t flags)
{
    uint8_t k = 0;
    if (flags & storage::kFeldFlag_IA)
        k |= tables::kAnkerKeyIA;
    if (flags & storage::kFeldFlag_IN)
        k |= tables::kAnkerKeyIN;
    if (flags & storage::kFeldFlag_IPLZ)
        k |= tables::kAnkerKeyIPLZ;
    if (flags & storage::kFeldFlag_IPLZ_U)
        k |= tables::kAnkerKeyIPLZ_U;
    if (flags & storage::kFeldFlag_INUMMER)
        k |= tables::kAnkerKeyINUMMER;
    return k;
}

// Whether stored index entry i differs from the defined one (names with the
// "XX"/"ds" rule, key-field count, the key fields mapped through the field map,
// M and J flags; the key length is not compared).
bool IndexDiffers(const tables::AnkerIndex& s, const tables::AnkerIndex& d, const std::vector<int32_t>& map)
{
    // The two-character skip depends only on the defined name. A stored "XXadr" therefore matches
    // a defined "dsadr", but a defined "adr" needs the whole name to match.
    const std::string sn = s.Name(), dn = d.Name();
    const bool skipTwo = (dn.size() >= 2 && dn[0] == 'X' && dn[1] == 'X') ||
                         (dn.size() >= 2 && LowerLetter(static_cast<unsigned char>(dn[0])) == 'd' &&
                          LowerLetter(static_cast<unsigned char>(dn[1])) == 's');
    if (!SameIgnoringCase(sn, dn, skipTwo ? 2 : 0))
        return true;
    if (s.KeyFieldCount() != d.KeyFieldCount())
        return true;
    const uint8_t count = s.KeyFieldCount();
    // Up to 8 key fields are compared one by one through the map. With more than 8, the anchor
    // keeps no field list, so only the single byte at Byte20 is compared.
    if (count <= 8) {
        for (uint32_t p = 0; p < count; ++p) {
            const uint16_t k = s.KeyField(p);
            // A key field that names no stored field cannot match anything.
            const int32_t mapped = k < map.size() ? map[k] : -1;
            // A mapped value of -1 can never equal a defined key field, because that field is an
            // unsigned 16-bit number widened to int32.
            if (mapped != int32_t(d.KeyField(p)))
                return true;
        }
    } else if (s.Byte20() != d.Byte20()) {
        return true;
    }
    // Only the low two flag bits are compared; any other bits in Flags() are ignored.
    return (s.Flags() & 3) != (d.Flags() & 3);
}

// Strips the extension only when the last dot comes after the last '\\', ':' or '/'. For example,
// "KUNDE.IDX" becomes "KUNDE", while "C:\\DAT.V2\\KUNDE" stays whole.
std::string IndexFileBase(const IndexDeskriptor& idx)
{
    std::string name = PoolText(idx.file.fileName);
    const size_t slash = name.find_last_of("\\:/");
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        name.resize(dot);
    return name;
}

}  // namespace

// ---- Records ----

uint16_t tables::AnkerKopf::Version() const { return LoadLE16(bytes + kOffVersion); }
// Multi-byte header values are kept little-endian at fixed offsets, so the anchor bytes read the
// same on any host.
uint16_t tables::AnkerKopf::FieldCount() const { return LoadLE16(bytes + kOffFieldCount); }
void tables::AnkerKopf::SetVersion(uint16_t v) { StoreLE16(bytes + kOffVersion, v); }
void tables::AnkerKopf::SetFieldCount(uint16_t v) { StoreLE16(bytes + kOffFieldCount, v); }
// The date is stored as a 16-bit little-endian year at kOffDate, the month at +2 and the day at
// +3. SetDate below writes the same layout.
PackedDate tables::AnkerKopf::Date() const
{
    return PackedDate(bytes[kOffDate + 3], bytes[kOffDate + 2], int16_t(LoadLE16(bytes + kOffDate)));
}
PackedTime tables::AnkerKopf::Time() const
{
    return PackedTime(bytes[kOffTime], bytes[kOffTime + 1], bytes[kOffTime + 2]);
}
void tables::AnkerKopf::SetDate(const PackedDate& d)
{
    StoreLE16(bytes + kOffDate, uint16_t(d.year));
    bytes[kOffDate + 2] = d.month;
    bytes[kOffDate + 3] = d.day;
}
void tables::AnkerKopf::SetTime(const PackedTime& t)
{
    bytes[kOffTime] = t.hour;
    bytes[kOffTime + 1] = t.minute;
    bytes[kOffTime + 2] = t.second;
}

std::string tables::AnkerFeld::Name() const
{
    const char* p = reinterpret_cast<const char*>(bytes);
    // strnlen bounds the read, because a name that fills all kNameSize bytes has no terminating
    // zero.
    return std::string(p, strnlen(p, kNameSize));
}
uint16_t tables::AnkerFeld::Length() const { return LoadLE16(bytes + kOffLength); }
void tables::AnkerFeld::SetName(const std::string& name)
{
    // Names longer than kNameSize are cut off, and shorter ones are padded with zero bytes.
    std::memset(bytes, 0, kNameSize);
    std::memcpy(bytes, name.data(), std::min<size_t>(name.size(), kNameSize));
}
void tables::AnkerFeld::SetLength(uint16_t v) { StoreLE16(bytes + kOffLength, v); }

std::string tables::AnkerIndex::Name() const
{
    // Index names are length-prefixed in byte 0. The length is capped at kNameSize - 1, so a
    // damaged length byte cannot read past the name area.
    const uint8_t n = std::min<uint8_t>(bytes[0], kNameSize - 1);
    return std::string(reinterpret_cast<const char*>(bytes + 1), n);
}
uint16_t tables::AnkerIndex::KeyField(uint32_t position) const
{
    return LoadLE16(bytes + kOffKeyFields + 2 * position);
}
void tables::AnkerIndex::SetName(const std::string& name)
{
    std::memset(bytes, 0, kNameSize);
    const size_t n = std::min<size_t>(name.size(), kNameSize - 1);
    bytes[0] = uint8_t(n);
    std::memcpy(bytes + 1, name.data(), n);
}
void tables::AnkerIndex::SetKeyField(uint32_t position, uint16_t field)
{
    StoreLE16(bytes + kOffKeyFields + 2 * position, field);
}

// The output length is kAnkerKopfSize + kAnkerFeldSize * fields + kAnkerIndexSize * indexes.
// Chk_LeseAnker relies on this order (header, then fields, then indexes) when it splits the record
// apart.
std::vector<uint8_t> Anker::Bytes() const
{
    std::vector<uint8_t> out(tables::kAnkerKopfSize + tables::kAnkerFeldSize * felder.size() +
                             tables::kAnkerIndexSize * indizes.size());
    uint8_t* p = out.data();
    std::memcpy(p, kopf.bytes, tables::kAnkerKopfSize);
    p += tables::kAnkerKopfSize;
    for (const tables::AnkerFeld& f : felder) {
        std::memcpy(p, f.bytes, tables::kAnkerFeldSize);
        p += tables::kAnkerFeldSize;
    }
    for (const tables::AnkerIndex& x : indizes) {
        std::memcpy(p, x.bytes, tables::kAnkerIndexSize);
        p += tables::kAnkerIndexSize;
    }
    return out;
}

// ---- Building, writing, reading ----

void Chk_BaueAnker(uint16_t table, bool stamp, Anker& anker)
{
    // Only the header bytes of `anker` outlive this call, because the field and index entries are
    // rebuilt from the definition. Without `stamp`, the stored date, time and current-layout bit
    // stay as the caller passed them in.
    const TabDef& t = Tab(table);
    const uint32_t fields = storage::FieldsOf(t);
    anker.kopf.SetFormat(tables::kAnkerFormat);
    anker.kopf.SetVersion(t.structureVersion);
    anker.kopf.SetFieldCount(uint16_t(fields));
    anker.kopf.SetIndexCount(t.indexCount);
    // The stamp-mode-2 bit is cleared first and then set again from stampMode alone. A header
    // copied from the stored anchor therefore always ends up matching the definition.
    uint8_t flags = anker.kopf.Flags() & uint8_t(~tables::kAnkerFlagStampMode2);
    if (t.stampMode >= 2)
        flags |= tables::kAnkerFlagStampMode2;
    // Stamping takes the date and time of the program file and sets the current-layout bit.
    // Dat_Aend demands that bit on its quick path and otherwise forces a copy-over.
    if (stamp) {
        PackedDate date;
        PackedTime time;
        GetProgramFileTime(date, time);
        anker.kopf.SetDate(date);
        anker.kopf.SetTime(time);
        flags |= tables::kAnkerFlagCurrentLayout;
    }
    anker.kopf.SetFlags(flags);

    anker.felder.assign(fields, tables::AnkerFeld{});
    for (uint32_t k = 0; k < fields; ++k) {
        const FeldDef& f = Feld(t.firstField + k);
        tables::AnkerFeld& e = anker.felder[k];
        e.SetName(PoolText(f.identifier));
        e.SetType(f.type);
        e.SetLength(f.length);
        e.SetKeyFlags(KeyFlagsOf(f.flags));
    }
    anker.indizes.assign(t.indexCount, tables::AnkerIndex{});
    for (uint32_t i = 0; i < t.indexCount; ++i) {
        const IndexDef& x = t.indexes[i];
        tables::AnkerIndex& e = anker.indizes[i];
        e.SetName(PoolText(x.name));
        e.SetKeyLength(x.keyLength);
        e.SetKeyFieldCount(x.keyFieldCount);
        e.SetFlags(uint8_t((x.mFlag ? tables::AnkerIndex::kFlagM : 0) | (x.jFlag ? tables::AnkerIndex::kFlagJ : 0)));
        // The definition holds absolute field numbers, while the anchor stores positions relative
        // to the table's first field. For example, field 105 in a table starting at 100 is stored
        // as 5.
        if (x.keyFieldCount <= 8) {
            for (uint32_t p = 0; p < x.keyFieldCount; ++p)
                e.SetKeyField(p, uint16_t(x.keyFields[p] - t.firstField));
        } else {
            // With more than 8 key fields there is no room for the list, so only keyFields[2] is
            // kept, as one byte. IndexDiffers compares exactly this byte.
            e.SetByte20(uint8_t(x.keyFields[2]));
        }
    }
}

// Writes to a copy, so the caller's anchor keeps its own format byte. Returns whether the main
// record was written.
bool Chk_SchreibeAnker(uint16_t table, const Anker& anker, bool longAnchor, const CallCodeRec& ctx)
{
    TabDef& t = Tab(table);
    Anker out = anker;
    out.kopf.SetFormat(tables::kAnkerFormat);
    const std::vector<uint8_t> bytes = out.Bytes();
    uint32_t number = tables::kAnkerRecord;
    const bool written =
        FileSub_SchreibeBlock(t.file, bytes.data(), number, uint32_t(bytes.size()), 3,
                              CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_ChkSchreibeAnker)) == storage::kRecordOk;
    // An anchor longer than kAnkerSplitSize also gets a one-byte marker in the continuation
    // record. The result of this second write does not change the return value.
    if (written && longAnchor && bytes.size() > tables::kAnkerSplitSize) {
        const uint8_t marker = 1;
        uint32_t four = tables::kAnkerContinuationRecord;
        FileSub_SchreibeBlock(t.file, &marker, four, 1, 3,
                              CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_ChkSchreibeMarke));
    }
    return written;
}

// Returns false after an error box when the record cannot be read or is invalid. When the anchor
// is missing or 6 bytes or fewer, it returns true with isNew set, and `anker` is left untouched;
// `quiet` suppresses only the 1008 notice.
bool Chk_LeseAnker(uint16_t table, Anker& anker, bool& isNew, bool quiet, bool longAnchor, const CallCodeRec& ctx)
{
    TabDef& t = Tab(table);
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_ChkLeseAnker);
    const std::string title = TitleOf(t);
    isNew = false;
    // Only the bytes read are looked at: the buffer is not cleared first.
    const auto record = std::make_unique_for_overwrite<uint8_t[]>(tables::kAnkerMaxSize);
    uint32_t length = 0;
    bool missing = false;
    int r = FileSub_LeseBlock(t.file, record.get(), tables::kAnkerRecord, tables::kAnkerMaxSize, 0, length, missing,
                              nullptr, rc);
    // A missing record is not an error here; it is the new-table case handled below.
    if (r != storage::kRecordOk && !missing) {
        ShowErrorNumber(571, base::kErrorKindNumbered, rc, title.c_str());
        return false;
    }
    // Clamping keeps every later copy inside the kAnkerMaxSize buffer, whatever length the read
    // reports.
    length = std::min(length, tables::kAnkerMaxSize);
    // In long-anchor mode, a first part of exactly kAnkerSplitSize bytes may have a continuation.
    // A longer first part is unexpected and only produces a test message.
    if (!missing && longAnchor) {
        if (length > tables::kAnkerSplitSize) {
            Testmeldung_Rec("Chk_LeseAnker", rc, 0);
        } else if (length == tables::kAnkerSplitSize) {
            std::vector<uint8_t> more(tables::kAnkerSplitSize, 0);
            uint32_t moreLength = 0;
            bool noMore = false;
            const CallCodeRec mc = CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_ChkLeseFortsetzung);
            r = FileSub_LeseBlock(t.file, more.data(), tables::kAnkerContinuationRecord, tables::kAnkerSplitSize, 0,
                                  moreLength, noMore, nullptr, mc);
            if (r != storage::kRecordOk && !noMore) {
                ShowErrorNumber(571, base::kErrorKindNumbered, mc, title.c_str());
                return false;
            }
            // An anchor of exactly this length written whole has no continuation.
            if (!noMore) {
                moreLength = std::min(moreLength, tables::kAnkerMaxSize - length);
                std::memcpy(record.get() + length, more.data(), moreLength);
                length += moreLength;
            }
        }
    }
    // Six bytes or fewer cannot hold a usable header, so such an anchor is treated like a missing
    // one.
    if (missing || length <= 6) {
        if (!quiet)
            ShowErrorNumber(1008, base::kErrorKindInfo, rc, title.c_str());
        isNew = true;
        return true;
    }
    // A header shorter than kAnkerKopfSize is padded with zeros, so Format() and the counts read
    // zeros instead of stale buffer bytes.
    std::memcpy(anker.kopf.bytes, record.get(), std::min(length, tables::kAnkerKopfSize));
    if (length < tables::kAnkerKopfSize)
        std::memset(anker.kopf.bytes + length, 0, tables::kAnkerKopfSize - length);
    if (anker.kopf.Format() < tables::kAnkerFormat) {
        ShowErrorNumber(568, base::kErrorKindNumbered, rc, title.c_str());
        return false;
    }
    if (anker.kopf.Format() > tables::kAnkerFormat) {
        ShowErrorNumber(570, base::kErrorKindNumbered, rc, title.c_str());
        return false;
    }
    const uint32_t n = anker.kopf.FieldCount();
    const uint32_t m = anker.kopf.IndexCount();
    // Counts from the file are checked before anything is copied.
    if (n > tables::kAnkerMaxFields || m > tables::kAnkerMaxIndexes) {
        ShowErrorNumber(571, base::kErrorKindNumbered, rc, title.c_str());
        return false;
    }
    // For example, with 3 fields and 2 indexes, fieldEnd = kAnkerKopfSize + 3 * kAnkerFeldSize,
    // and the indexes end kAnkerIndexSize * 2 bytes later.
    const uint32_t fieldEnd = tables::kAnkerKopfSize + tables::kAnkerFeldSize * n;
    const uint32_t expected = fieldEnd + tables::kAnkerIndexSize * m;
    // Missing field entries are an error. Missing index entries are not: the m index entries are
    // then left zeroed.
    if (length < fieldEnd) {
        ShowErrorNumber(569, base::kErrorKindNumbered, rc, title.c_str());
        return false;
    }
    anker.felder.assign(n, tables::AnkerFeld{});
    for (uint32_t k = 0; k < n; ++k)
        std::memcpy(anker.felder[k].bytes, record.get() + tables::kAnkerKopfSize + tables::kAnkerFeldSize * k,
                    tables::kAnkerFeldSize);
    anker.indizes.assign(m, tables::AnkerIndex{});
    if (length >= expected)
        for (uint32_t i = 0; i < m; ++i)
            std::memcpy(anker.indizes[i].bytes, record.get() + fieldEnd + tables::kAnkerIndexSize * i,
                        tables::kAnkerIndexSize);
    return true;
}

// ---- Comparing ----

tables::DatAendErgebnis Dat_Aend(const Anker& stored, const Anker& defined)
{
    // Builds feldMap[stored position] = defined position, with -1 for a stored field that has no
    // defined match.
    tables::DatAendErgebnis r;
    const uint32_t sn = uint32_t(stored.felder.size());
    const uint32_t dn = uint32_t(defined.felder.size());
    const uint32_t common = std::min(sn, dn);

    // The field map.
    r.feldMap.assign(sn, -1);
    // `taken` keeps two stored fields from mapping onto the same defined field.
    std::vector<bool> taken(dn, false);
    for (uint32_t k = 0; k < sn; ++k) {
        const std::string name = stored.felder[k].Name();
        // The same position is tried first, and then the first untaken defined field with the same
        // name. For stored A,B,C against defined A,C,B, the map becomes 0,2,1.
        if (k < dn && SameIgnoringCase(defined.felder[k].Name(), name)) {
            r.feldMap[k] = int32_t(k);
            taken[k] = true;
            continue;
        }
        for (uint32_t j = 0; j < dn; ++j)
            if (!taken[j] && SameIgnoringCase(defined.felder[j].Name(), name)) {
                r.feldMap[k] = int32_t(j);
                taken[j] = true;
                break;
            }
    }

    // The quick check: counts, version, format and the stamp bit, and (so that a
    // layout change without a raised version is never read in the wrong layout)
    // the current-layout bit, every field's type, length and key flags and every
    // index entry.
    bool quick =
        sn == dn && stored.kopf.Version() == defined.kopf.Version() && stored.kopf.Format() == tables::kAnkerFormat &&
        stored.indizes.size() == defined.indizes.size() &&
        (stored.kopf.Flags() & tables::kAnkerFlagStampMode2) == (defined.kopf.Flags() & tables::kAnkerFlagStampMode2) &&
        (stored.kopf.Flags() & tables::kAnkerFlagCurrentLayout) != 0;
    // Field names are not compared on this path. When it succeeds, the map is reset to identity
    // and all three flags stay false.
    if (quick) {
        std::vector<int32_t> identity(sn);
        for (uint32_t k = 0; k < sn; ++k) {
            identity[k] = int32_t(k);
            const tables::AnkerFeld &s = stored.felder[k], &d = defined.felder[k];
            if (ComparedType(s.Type()) != ComparedType(d.Type()) || s.Length() != d.Length() ||
                s.KeyFlags() != d.KeyFlags())
                quick = false;
        }
        for (size_t i = 0; quick && i < stored.indizes.size(); ++i)
            if (IndexDiffers(stored.indizes[i], defined.indizes[i], identity))
                quick = false;
    }
    if (quick) {
        for (uint32_t k = 0; k < sn; ++k)
            r.feldMap[k] = int32_t(k);
        return r;
    }

    // Only the common positions are compared here; a change in the field count is handled at the
    // end.
    for (uint32_t k = 0; k < common; ++k) {
        const tables::AnkerFeld &s = stored.felder[k], &d = defined.felder[k];
        const bool typeOrLength = ComparedType(s.Type()) != ComparedType(d.Type()) || s.Length() != d.Length();
        if (!SameIgnoringCase(s.Name(), d.Name()) || typeOrLength)
            r.ankerNeu = true;
        if (s.KeyFlags() != d.KeyFlags())
            r.ankerNeu = r.indizesNeu = true;
        // The readOnlyNotes bits are 1 (type, length or position changed), 2 (no current-layout
        // bit), 4 (version or format differs) and 8 (field count differs). Chk_Struktur maps them
        // to notes "Dat_Aend#1" to "Dat_Aend#4".
        if (typeOrLength || r.feldMap[k] != int32_t(k)) {
            r.umkopieren = true;
            r.readOnlyNotes |= 1;
        }
    }
    if (!(stored.kopf.Flags() & tables::kAnkerFlagCurrentLayout)) {
        r.umkopieren = true;
        r.readOnlyNotes |= 2;
    }
    if (stored.kopf.Version() != defined.kopf.Version() || stored.kopf.Format() != tables::kAnkerFormat) {
        r.umkopieren = true;
        r.readOnlyNotes |= 4;
    }
    // Copying the records over always rewrites the indexes and the anchor as well.
    if (r.umkopieren)
        r.ankerNeu = r.indizesNeu = true;
    // Index entries are compared through the field map, so a field that only moved does not by
    // itself mark an index as changed.
    if (stored.indizes.size() != defined.indizes.size()) {
        r.indizesNeu = true;
    } else {
        for (size_t i = 0; i < stored.indizes.size(); ++i)
            if (IndexDiffers(stored.indizes[i], defined.indizes[i], r.feldMap))
                r.indizesNeu = true;
    }
    if (r.indizesNeu)
        r.ankerNeu = true;
    if (sn != dn) {
        r.ankerNeu = r.indizesNeu = r.umkopieren = true;
        r.readOnlyNotes |= 8;
    }
    return r;
}

// Refuses in read-only mode before any file is touched. The reason number only goes into the note
// text.
void LoescheIndizes(uint16_t table, int reason)
{
    const std::string note = "LoescheIndizes#" + std::to_string(reason);
    AbortIfReadOnlyMode(note.c_str());
    TabDef& t = Tab(table);
    // The index descriptors name the files in the table's own folder.
    for (uint32_t i = 0; i < t.file.indexCount && i < storage::kMaxIndexes; ++i) {
        IndexDeskriptor& idx = t.file.indexes[i];
        // The index descriptor's file name, without its extension, is the base for both the .IDX
        // and the .FIL file.
        const std::string base = IndexFileBase(idx);
        if (base.empty())
            continue;
        // An index file the definition opened is closed first, so the open
        // creates it anew instead of writing into the deleted one.
        if (idx.file.handle != platform::kInvalidFileHandle) {
            platform::CloseFile(idx.file.handle);
            idx.file.handle = platform::kInvalidFileHandle;
            idx.fileOpen = 0;
        }
        platform::DeleteFile(base + ".IDX");
        platform::DeleteFile(base + ".FIL");
    }
}

// ---- The check ----

int Chk_Struktur(uint16_t table, bool quiet, bool& rebuild, bool longAnchor, const CallCodeRec& ctx)
{
    // Returns 0 on failure or refusal, 1 when the table is usable, and 2 when Dat_Umkopieren asks
    // for the table to be opened again. `rebuild` tells the caller whether the indexes must be
    // built anew.
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_ChkStruktur);
    TabDef& t = Tab(table);
    // A definition with more fields than an anchor can hold is refused before anything is read.
    if (storage::FieldsOf(t) > tables::kAnkerMaxFields) {
        const std::string text = "MU_DataB/DB_Feld: zu viele Felder in Tabelle: " + TitleOf(t);
        ShowErrorBoxPlain(text.c_str(), rc);
        return 0;
    }
    Anker stored;
    bool isNew = false;
    if (!Chk_LeseAnker(table, stored, isNew, quiet, longAnchor, rc))
        return 0;
    // A new table has no records to copy over, so deleting stale index files and writing a stamped
    // anchor is enough.
    if (isNew) {
        LoescheIndizes(table, 1);
        rebuild = true;
        Anker fresh;
        Chk_BaueAnker(table, true, fresh);
        return Chk_SchreibeAnker(table, fresh, longAnchor, rc) ? 1 : 0;
    }
    Anker defined;
    Chk_BaueAnker(table, false, defined);
    const tables::DatAendErgebnis d = Dat_Aend(stored, defined);
    // Each readOnlyNotes bit is passed to the read-only refusal before any change is made, so
    // read-only mode stops the check here.
    for (int n = 1; n <= 4; ++n)
        if (d.readOnlyNotes & (1u << (n - 1))) {
            const std::string note = "Dat_Aend#" + std::to_string(n);
            RefuseIfReadOnlyMode(note.c_str());
        }
    if (d.umkopieren) {
        // The index files go (reason 2) once the user agreed: Dat_Umkopieren.
        rebuild = true;
        // The flags are handled with the copy-over first, then the index deletion, then the plain
        // anchor rewrite. Only the most far-reaching one runs.
        bool reopen = false;
        const int r = Dat_Umkopieren(table, stored, d.feldMap, reopen,
                                     CallCodeRec::CallCodeRec_Push(rc, tables::kCC_ChkUmkopieren));
        // On a reopen request the anchor is not written, so the next open runs the check again.
        if (reopen)
            return 2;
        if (r != 1)
            return 0;
        // Stamping here sets the current-layout bit and the program file date. That lets the next
        // check take the quick path.
        Anker fresh = stored;
        Chk_BaueAnker(table, true, fresh);
        const bool written = Chk_SchreibeAnker(table, fresh, longAnchor, rc);
        // The converted records and the new anchor reach the file together.
        const bool committed =
            Transaktionsende(t.file, written, CallCodeRec::CallCodeRec_Push(rc, tables::kCC_ChkTransaktion)) && written;
        // Packing runs only after the transaction committed both the converted records and the new
        // anchor.
        if (committed)
            Dat_PackeNachUmkopieren(table, rc);
        return committed ? 1 : 0;
    }
    // Without stamping, the stored date, time and current-layout bit carry over into the rewritten
    // anchor.
    if (d.indizesNeu) {
        LoescheIndizes(table, 3);
        rebuild = true;
        Anker fresh = stored;
        Chk_BaueAnker(table, false, fresh);
        return Chk_SchreibeAnker(table, fresh, longAnchor, rc) ? 1 : 0;
    }
    // Only the anchor differs, for example a renamed field, so the records and the index files are
    // kept.
    if (d.ankerNeu) {
        Anker fresh = stored;
        Chk_BaueAnker(table, false, fresh);
        return Chk_SchreibeAnker(table, fresh, longAnchor, rc) ? 1 : 0;
    }
    return 1;
}

namespace {

// `rebuild` is passed on even when the check returns 0, so the indexes stay marked for rebuilding
// after a partial change.
int StructureCheckOfOpen(uint16_t table, bool quiet, bool longAnchor, const CallCodeRec& ctx)
{
    bool rebuild = false;
    const int r = Chk_Struktur(table, quiet, rebuild, longAnchor, ctx);
    if (rebuild)
        Tab(table).file.indexRebuild = 1;
    return r;
}

}  // namespace

// Makes StructureCheckOfOpen the structure check that tables::SetStructureCheck registers.
void tables::InstallStructureCheck() { tables::SetStructureCheck(StructureCheckOfOpen); }
