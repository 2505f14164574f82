// The list of a change protocol table.
#include "dialogs/protocol/protokollvl.h"

#include <cstring>
#include <vector>

#include "base/format/date.h"
#include "dialogs/protocol/protokolldetails.h"
#include "platform/byteorder.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/tabdef.h"
#include "tables/protocol/protocol.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"

namespace {

constexpr uint32_t kCallUse = 52367;    // the protocol table made current for the list
constexpr uint32_t kCallCount = 52368;  // the rows counted
constexpr uint32_t kCallRead = 52369;   // a row read

// A value for the row: at most 200 characters, "…" when it was longer, line
// feeds as "/", other control characters as blanks.
void AppendValue(CStr1000& out, const CStr20000& value)
{
    // Only the first 200 characters are examined. A carriage return is dropped, so "a\r\nb"
    // becomes "a/b" with one slash per line break.
    const int n = value.Length() > 200 ? 200 : value.Length();
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(value.GetAt(i));
        if (c == '\n')
            out.AppendChar('/');
        else if (c == '\r')
            continue;
        else if (c < 32)
            out.AppendChar(' ');
        else
            out.AppendChar(static_cast<char>(c));
    }
    // The marker follows the truncated value only when characters were actually cut, not when the
    // value is exactly 200 long.
    if (value.Length() > 200)
        out.AppendChar('\x85');
}

}  // namespace

ProtokollVL::ProtokollVL(uint16_t table, bool fromRecord, const char* text)
    : protocolTable(table), keyText(text != nullptr ? text : ""), keyTextFromRecord(fromRecord ? 1 : 0)
{
    // The seven columns match, in order, the seven tab-separated fields that FormatRow writes.
    caption.Assign("Änderungsprotokoll");
    AddColumn("Nr.", 5);
    AddColumn("Datum", 10);
    AddColumn("Zeit", 8);
    AddColumn("Ben.", 3);
    AddColumn("Feld", 16);
    AddColumn("Alter Wert", 30);
    AddColumn("Neuer Wert", 30);
    // Search is switched off and not shown for this list.
    searchEnabled = 0;
    searchShown = 0;
    // The rows are counted at once, so lastRow is valid before the list first asks for text.
    CountRows();
}

ProtokollVL::~ProtokollVL() = default;

void ProtokollVL::CountRows()
{
    // The count starts at 0, so an unknown table, an error or a negative count all leave the list
    // empty.
    lastRow = 0;
    if (!storage::IsDefinedTable(protocolTable))
        return;
    // The use object makes the table current only for the count and releases it at the end of the
    // function.
    DB_UseObj use = DB_UseObj::DB_UseObj_Nr(protocolTable, DB_GiveCode(kCallUse));
    const int32_t n = DB_Count(nullptr, 0, DB_GiveCode(kCallCount), 0);
    lastRow = n > 0 ? static_cast<uint32_t>(n) : 0;
}

void ProtokollVL::Reload() { CountRows(); }

void ProtokollVL::BeginDataAccess()
{
    // Keeps the table current across the many reads of a redraw; EndDataAccess drops it again. An
    // unknown table opens nothing, and ReadRow then refuses anyway.
    if (storage::IsDefinedTable(protocolTable))
        use_ = std::make_unique<DB_UseObj>(DB_UseObj::DB_UseObj_Nr(protocolTable, DB_GiveCode(kCallUse)));
}

void ProtokollVL::EndDataAccess() { use_.reset(); }

bool ProtokollVL::ReadRow(uint32_t row)
{
    if (!storage::IsDefinedTable(protocolTable))
        return false;
    // Without an open access (a key of the row source) the table is made
    // current for the read alone.
    std::unique_ptr<DB_UseObj> own;
    // The temporary use object is released on return, after DB_GoAndGet has read the row.
    if (!use_)
        own = std::make_unique<DB_UseObj>(DB_UseObj::DB_UseObj_Nr(protocolTable, DB_GiveCode(kCallUse)));
    // A read counts as successful only when DB_GoAndGet returns exactly 1.
    return DB_GoAndGet(static_cast<int32_t>(row), false, 4, DB_GiveCode(kCallRead)) == 1;
}

void ProtokollVL::FormatRow(CStr1000& out, uint16_t table, const uint8_t* record, uint32_t size)
{
    out.Clear();
    const TabDef& pt = Tab(table);
    const uint32_t prefix = pt.protocolPrefixLength;
    // A record too short to hold the prefix and the entry's fixed part up to the values is shown
    // as damaged. No field is decoded, so nothing is read past its end.
    if (size < prefix + tables::kProtoValues) {
        out.Assign(tables::kDamagedEntryText);
        return;
    }
    const uint8_t* e = record + prefix;
    out.AppendUIntWidth(platform::LoadLE32(e + tables::kProtoEntryNr), -5);
    out.AppendChar('\t');
    PackedDate date;
    std::memcpy(&date, e + tables::kProtoDate, sizeof date);
    out.Append(PackedDate::ToText(2, date));
    out.AppendChar('\t');
    PackedTime time;
    std::memcpy(&time, e + tables::kProtoTime, sizeof time);
    out.Append(PackedTime::ToText(3, time));
    out.AppendChar('\t');
    out.AppendUIntWidth(platform::LoadLE16(e + tables::kProtoUser), -3);
    out.AppendChar('\t');
    char ident[tables::kProtoIdentLength + 1] = {};
    std::memcpy(ident, e + tables::kProtoIdent, tables::kProtoIdentLength);
    out.Append(ident);
    out.AppendChar('\t');
    auto before = std::make_unique<CStr20000>();
    auto after = std::make_unique<CStr20000>();
    // The values get the entry's size, the record's size minus the prefix.
    DB_ProtokollWerte(*before, *after, table, e, size - prefix);
    AppendValue(out, *before);
    out.AppendChar('\t');
    AppendValue(out, *after);
}

void ProtokollVL::GetRowText(CStr1000& out, uint32_t row, int /*purpose*/)
{
    out.Clear();
    // Cleared first, so a failing read leaves no pointer to an older row.
    protocolData = nullptr;
    if (!ReadRow(row)) {
        // A row that cannot be read shows this text instead of being skipped.
        out.Assign("ERROR!");
        return;
    }
    const TabDef& pt = Tab(protocolTable);
    const uint8_t* record = static_cast<const uint8_t*>(pt.recordBuffer);
    FormatRow(out, protocolTable, record, pt.file.recordSize1);
    // Points into the table's shared record buffer, so it stays valid only until the next row is
    // read.
    protocolData = record + pt.protocolPrefixLength;
}

int ProtokollVL::HandleKey(int key, uint32_t* currentRow)
{
    // Only Enter opens the details; every other key goes back to the list as not handled.
    if (key != 13)
        return dialogs::kVLKeyNotHandled;
    // A row that cannot be read still counts as handled, so Enter does nothing further.
    if (!ReadRow(*currentRow))
        return dialogs::kVLKeyHandled;
    const TabDef& pt = Tab(protocolTable);
    // The details keep their own copy: the list reads other rows into the
    // buffer while the details are open.
    const auto* buffer = static_cast<const uint8_t*>(pt.recordBuffer);
    // The vector owns the copy for the whole time Zeigen runs, so the entry pointer given to the
    // details stays valid.
    std::vector<uint8_t> record(buffer, buffer + pt.file.recordSize1);
    // The list's pointer into the shared buffer is dropped, because the open details may cause
    // other rows to be read into it.
    protocolData = nullptr;
    CProtokollDetailsMaske details(protocolTable, record.data() + pt.protocolPrefixLength, keyTextFromRecord != 0,
                                   keyText.c_str());
    details.Zeigen();
    return dialogs::kVLKeyHandled;
}
