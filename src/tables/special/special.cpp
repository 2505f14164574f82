/*
 * Implements the special write and the special delete, which keep the records of other tables that
 * refer to a record's main key in step with it. DB_SpecialDelete gathers the referring tables once
 * (DB_Abhaengigkeiten::Sammeln) and then calls DBI_SpecialDelete until it succeeds, ends with 0 or
 * DB_HandleError declines a retry. DBI_SpecialDelete takes write access on all involved tables and
 * walks each referring table. Plain references refuse the delete, while IMMERDEL references are
 * deleted first, from last to first. DBI_SpecialWrite handles a main-key change the same way: it
 * checks and lock-tests the referring records, writes the record and then carries the new key into
 * them. It uses a nested special write for references that lie in the referrer's own main key,
 * guarded by the shared g_writing stack. ReferrerState, AccessTaken and OperationScope are scope
 * objects that put back buffers, locks, access, current table and index, and DB_Status.
 */
#include "tables/special/special.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "base/language/language.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/messages/readonly.h"
#include "storage/blockfile/errors.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/felddef.h"
#include "storage/dictionary/fieldtext.h"
#include "storage/dictionary/tablecheck.h"
#include "storage/keybuild/keybuild.h"
#include "storage/records/sperrinhaber.h"
#include "tables/check/check.h"
#include "tables/errors/handleerror.h"
#include "tables/globals/globals.h"
#include "tables/globals/helpers.h"
#include "tables/records/recordinterface.h"
#include "tables/special/callcodes_special.h"
#include "tables/use/use.h"
#include "tables/write/write.h"

namespace {

// CollectForWrite fails with an internal error as soon as a further referring table is found while
// 30 are already listed. A single referring table fails if its groups hold more than 3000 fields;
// the field count is per table, not a total.
constexpr uint32_t kMaxWriteTables = 30;
constexpr uint32_t kMaxReferringFields = 3000;
// At most this many key texts are listed per referring table. For 7 referring records, 5 keys are
// shown and the "more" line carries the full count 7.
constexpr int kShownKeys = 5;
constexpr int kTextHeading = 25;
constexpr int kTextKey = 26;
constexpr int kTextMore = 27;
constexpr int kTextIncomplete = 66;
constexpr int kQuestionPlain = 1036;
constexpr int kQuestionHash = 1037;
constexpr int kQuestionOwn = 1038;
// A DB_Get result of 2 in a lock test is reported as tables::kSpecialLocked; any other failing
// result is passed on unchanged.
constexpr int kLockConflict = 2;
// The success result of the reads, seeks, locks and writes used here, and of the special
// operations themselves.
constexpr int kStored = 1;
constexpr const char* kNoRightText = "\n\nEs fehlt das Benutzerrecht zur Bearbeitung.";
constexpr const char* kRelockFailed = "Datensatz kann nicht erneut gelesen werden.";

// g_wait points to the default services until SetSpecialWaitServices installs others; SpecialWait
// always dereferences it.
tables::SpecialWaitServices g_defaultWait;
tables::SpecialWaitServices* g_wait = &g_defaultWait;

// The special writes under way (table numbers): a reference cycle ends with an
// error instead of endless recursion.
std::vector<uint16_t> g_writing;

using tables::Ctx;
// True only when the current table is defined and holds at least one locked record; the read-only
// refusals use it before releasing.
bool HoldsLock()
{
    return storage::IsDefinedTable(storage::Dict().DBI_AktTabelle) &&
           Tab(storage::Dict().DBI_AktTabelle).file.heldCount > 0;
}
using tables::Record;
// Record length used for every buffer copy and saved record in this file.
uint32_t Size(uint16_t table) { return Tab(table).file.recordSize1; }
// Makes table and index current, wrapping the plain code in a code-only call record.
void Use(uint16_t table, uint8_t index, uint64_t code)
{
    DBI_Use(table, CallCodeRec::CallCodeRec_CodeOnly(code), index);
}

// The key of the table's main index for a record.
std::vector<uint8_t> MainKey(uint16_t table, const uint8_t* record)
{
    const TabDef& t = Tab(table);
    std::vector<uint8_t> key(t.indexCount ? t.indexes[0].keyLength : 0, 0);
    if (!key.empty()) {
        storage::ScopedKeyBuildContext context(table, 0);
        DB_BaueIndexSchluessel(record, key.data());
    }
    return key;
}

// Every byte 0 but a branch byte (the first of an EFILIALE first key field, or
// the last of an EFILIALE last key field).
bool EmptyKey(uint16_t table, const std::vector<uint8_t>& key)
{
    // Only one branch byte is skipped: if the first key field is EFILIALE, the last field is not
    // looked at. For a 4-byte key {3,0,0,0} whose first field is EFILIALE, bytes 1 to 3 are
    // checked, all zero, so the key counts as empty and no referrers are searched.
    const TabDef& t = Tab(table);
    if (key.empty() || t.indexCount == 0)
        return true;
    const IndexDef& x = t.indexes[0];
    size_t from = 0;
    size_t to = key.size();
    if (x.KeyPositions() > 0 && (Feld(x.keyFields[0]).flags & storage::kFeldFlag_EFILIALE))
        from = 1;
    else if (x.KeyPositions() >= 2 && (Feld(x.keyFields[x.KeyPositions() - 1]).flags & storage::kFeldFlag_EFILIALE))
        to = key.size() - 1;
    for (size_t i = from; i < to; ++i)
        if (key[i])
            return false;
    return true;
}

std::string KeyText(uint16_t table, const uint8_t* record)
{
    // Text of the record's main key (index 0), used in the reference lists and reports.
    CStr200 text;
    storage::ScopedKeyBuildContext context(table, 0);
    DB_SchluesselText(text, record, 0);
    return text.GetText();
}

// A group of sub-table fields of `referring` that holds a main key of `referred`.
struct Group {
    std::vector<uint32_t> fields;
    // The group head's flags (NODEL, IMMERDEL, NOCHANGE) decide how the whole group is treated.
    uint32_t flags = 0;  // of its first field
    // True if any member is a main-key field of the referring table. A key change then rewrites
    // that record through a nested special write.
    bool inMainKey = false;
};

// A group starts at each head field linked to `referred`. It runs over the following fields linked
// to the same table and stops at the first field linked elsewhere or at the next head. Non-head
// members fail the head test in the outer loop, so each group is collected once.
std::vector<Group> GroupsOf(uint16_t referring, uint16_t referred)
{
    std::vector<Group> groups;
    const TabDef& r = Tab(referring);
    for (uint32_t i = r.firstField; storage::OwnsField(r, i); ++i) {
        const FeldDef& f = Feld(i);
        if (!(f.flags2 & storage::kFeldFlag2_SFGroupHead) || f.linkedTable != referred)
            continue;
        Group g;
        g.flags = f.flags;
        for (uint32_t k = i; storage::OwnsField(r, k); ++k) {
            const FeldDef& m = Feld(k);
            if (m.linkedTable != referred || (k != i && (m.flags2 & storage::kFeldFlag2_SFGroupHead)))
                break;
            g.fields.push_back(k);
            g.inMainKey = g.inMainKey || (m.flags & storage::kFeldFlag_HI);
        }
        groups.push_back(std::move(g));
    }
    return groups;
}

// NODEL without IMMERDEL: the delete neither refuses on this reference nor deletes along; its
// fields still count toward the field limit.
bool IgnoredByDelete(const Group& g)
{
    return (g.flags & storage::kFeldFlag_NODEL) && !(g.flags & storage::kFeldFlag_IMMERDEL);
}

// The main-key fields of a table in order.
std::vector<uint32_t> MainKeyFields(uint16_t table)
{
    std::vector<uint32_t> fields;
    const TabDef& t = Tab(table);
    for (uint32_t i = t.firstField; storage::OwnsField(t, i); ++i)
        if (Feld(i).flags & storage::kFeldFlag_HI)
            fields.push_back(i);
    return fields;
}

// Matching the groups of referring records against a key of the referred
// table: the group's values fill the main-key fields of a work copy of a
// record of the referred table, whose main key is then built.
class Matcher {
public:
    // work_ is a full copy of the key record, so the built key draws non-key bytes from it and
    // only the main-key fields vary in Matches.
    Matcher(uint16_t referred, const uint8_t* keyRecord)
        : referred_(referred), keyFields_(MainKeyFields(referred)), work_(keyRecord, keyRecord + Size(referred))
    {
        key_ = MainKey(referred, work_.data());
    }
    const std::vector<uint8_t>& key() const { return key_; }
    bool Matches(const Group& g, const uint8_t* referringRecord)
    {
        // Each group field value is written into its paired key field, zero-padded or truncated to
        // the key field length. A 4-byte group value ABCD in a 6-byte key field becomes ABCD
        // followed by two zero bytes. Surplus fields on either side are ignored.
        std::vector<uint8_t> w = work_;
        for (size_t k = 0; k < g.fields.size() && k < keyFields_.size(); ++k) {
            const FeldDef& from = Feld(g.fields[k]);
            const FeldDef& to = Feld(keyFields_[k]);
            std::memset(w.data() + to.offset, 0, to.length);
            std::memcpy(w.data() + to.offset, referringRecord + from.offset, std::min(from.length, to.length));
        }
        // The comparison is on the built main key, so key-build rules apply to both sides alike.
        return MainKey(referred_, w.data()) == key_;
    }
    // Copies the key values of `source` (a record of the referred table) into
    // the group; true when a byte changed (the field's change mark is set).
    bool Carry(const Group& g, uint8_t* referringRecord, const uint8_t* source) const
    {
        // The value is cut or zero-padded to the group field length before comparing. The change
        // mark is set on the shared field definition, not per record.
        bool changed = false;
        for (size_t k = 0; k < g.fields.size() && k < keyFields_.size(); ++k) {
            FeldDef& to = Feld(g.fields[k]);
            const FeldDef& from = Feld(keyFields_[k]);
            std::vector<uint8_t> value(to.length, 0);
            std::memcpy(value.data(), source + from.offset, std::min(from.length, to.length));
            if (std::memcmp(referringRecord + to.offset, value.data(), to.length) != 0) {
                std::memcpy(referringRecord + to.offset, value.data(), to.length);
                to.flags2 |= storage::kFeldFlag2_Changed;
                changed = true;
            }
        }
        return changed;
    }

private:
    uint16_t referred_;
    std::vector<uint32_t> keyFields_;
    // Key record copy and its main key, fixed for the matcher's lifetime (the old key during a
    // write).
    std::vector<uint8_t> work_;
    std::vector<uint8_t> key_;
};

// What a referring table held when the operation began: its record buffer and
// the record it held locked. The destructor puts the buffer back; Relock takes
// the held lock again after a pass gave it up.
class ReferrerState {
public:
    // The buffer is saved first. When the table holds locks, the last held index is made current
    // and DB_GetLastAccessed tells whether the last accessed record is there (1). That record,
    // taken from the buffer, becomes the held record. The saved buffer is then copied back and the
    // caller's table and index made current again.
    ReferrerState(uint16_t table, uint64_t code) : table_(table), code_(code)
    {
        buffer_.assign(Record(table), Record(table) + Size(table));
        if (Tab(table).file.heldCount > 0) {
            const uint16_t current = storage::Dict().DBI_AktTabelle;
            const uint8_t index = storage::Dict().currentIndex;
            Use(table, Tab(table).file.heldIndexes[Tab(table).file.heldCount - 1], code);
            heldIndex_ = storage::Dict().currentIndex;
            if (DB_GetLastAccessed(code) == kStored) {
                held_.assign(Record(table), Record(table) + Size(table));
                heldKey_ = MainKey(table, held_.data());
            }
            std::memcpy(Record(table), buffer_.data(), buffer_.size());
            Use(current, index, code);
        }
    }
    // Puts the record buffer back as it was at construction, or as UpdateReferrers adjusted it to
    // the new key.
    ~ReferrerState() { std::memcpy(Record(table_), buffer_.data(), buffer_.size()); }
    ReferrerState(const ReferrerState&) = delete;
    ReferrerState& operator=(const ReferrerState&) = delete;

    uint16_t table() const { return table_; }
    bool holds() const { return !held_.empty(); }
    // Held records are compared by main key. The walks skip them in the delete and skip their lock
    // test in the write check, since this user already holds them.
    bool IsHeld(const uint8_t* record) const { return holds() && MainKey(table_, record) == heldKey_; }
    std::vector<uint8_t>& buffer() { return buffer_; }

    // Gives the held lock up (the table must be current).
    void Release()
    {
        // Acts once per state, and only while the table still holds locks; Relock undoes it.
        if (holds() && !released_ && Tab(table_).file.heldCount > 0) {
            Use(table_, heldIndex_, code_);
            DB_ReleaseRec(code_);
            released_ = true;
        }
    }
    void Relock()
    {
        // Without a prior Release there is nothing to take again.
        if (!released_)
            return;
        released_ = false;
        Use(table_, heldIndex_, code_);
        std::memcpy(Record(table_), held_.data(), held_.size());
        // The held record is found again by its key in the held index and locked. A failure is
        // only shown in an error box; the operation's result is unaffected.
        if (DB_Seek(Ctx(code_, tables::kCC_SpRestore).code) != 1 || DB_SatzSperre(code_) != kStored)
            ShowErrorBoxPlain(kRelockFailed, Ctx(code_, tables::kCC_SpRestore));
        // The buffer gets back the contents saved at construction, since the seek overwrote it.
        std::memcpy(Record(table_), buffer_.data(), buffer_.size());
    }

private:
    uint16_t table_;
    uint64_t code_;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> held_;
    std::vector<uint8_t> heldKey_;
    uint8_t heldIndex_ = 0;
    bool released_ = false;
};

// The write access the operation takes on the tables that hold none, in one
// request, given up at the end of its scope.
class AccessTaken {
public:
    // Only tables with no access level are requested. The first becomes current and the rest are
    // passed as friends in a single DB_SetWriteAccessWithFriends call. When nothing needs
    // requesting, ok_ stays true.
    AccessTaken(std::vector<uint16_t> tables, uint8_t option, SperrInhaber* holder, uint64_t code) : code_(code)
    {
        for (uint16_t t : tables)
            if (Tab(t).file.accessLevel == storage::kLevelNone)
                tables_.push_back(t);
        if (tables_.empty())
            return;
        const uint16_t current = storage::Dict().DBI_AktTabelle;
        const uint8_t index = storage::Dict().currentIndex;
        Use(tables_[0], 0, code);
        ok_ = DB_SetWriteAccessWithFriends(6, option, uint16_t(tables_.size() - 1), tables_.data() + 1, false,
                                           Ctx(code, tables::kCC_SpAccess).code, holder);
        // On failure the list is emptied so the destructor releases nothing it did not get.
        if (!ok_)
            tables_.clear();
        Use(current, index, code);
    }
    ~AccessTaken()
    {
        if (tables_.empty())
            return;
        // Releases the same tables in the same first-plus-friends form, then restores the caller's
        // table and index.
        const uint16_t current = storage::Dict().DBI_AktTabelle;
        const uint8_t index = storage::Dict().currentIndex;
        Use(tables_[0], 0, code_);
        DB_ReleaseWithFriends(uint16_t(tables_.size() - 1), tables_.data() + 1, false,
                              Ctx(code_, tables::kCC_SpAccess).code);
        Use(current, index, code_);
    }
    AccessTaken(const AccessTaken&) = delete;
    AccessTaken& operator=(const AccessTaken&) = delete;
    bool ok() const { return ok_; }

private:
    std::vector<uint16_t> tables_;
    uint64_t code_;
    bool ok_ = true;
};

// The current table and index, DB_Status and the wait window, put back at the
// end of the operation.
class OperationScope {
public:
    // table_ and index_ are read from the dictionary at construction through their member
    // initializers; status_ saves DB_Status.
    explicit OperationScope(uint64_t code) : code_(code), status_(DB_Status()) {}
    ~OperationScope()
    {
        // The window and cursor are closed first, then the saved current table and index and
        // DB_Status are restored, whatever paths ran in between.
        if (windowShown_)
            tables::SpecialWait().CloseWaitWindow();
        if (cursor_)
            tables::SpecialWait().WaitCursor(false);
        Use(table_, index_, code_);
        DB_Status() = status_;
    }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;
    void ShowWindow()
    {
        // Shows the window only once, however often it is called.
        if (!windowShown_)
            tables::SpecialWait().ShowWaitWindow();
        windowShown_ = true;
    }
    void CloseWindow()
    {
        if (windowShown_)
            tables::SpecialWait().CloseWaitWindow();
        windowShown_ = false;
    }
    void Cursor()
    {
        tables::SpecialWait().WaitCursor(true);
        cursor_ = true;
    }
    uint16_t table() const { return table_; }
    uint8_t index() const { return index_; }

private:
    uint64_t code_;
    uint16_t table_ = storage::Dict().DBI_AktTabelle;
    uint8_t index_ = storage::Dict().currentIndex;
    uint8_t status_;
    bool windowShown_ = false;
    bool cursor_ = false;
};

// Visits every record of a table through its main index; `visit` gets each
// read record and answers false to stop. A failed read ends the walk with its
// status.
template <class Visit>
int Walk(uint16_t table, uint64_t code, Visit visit)
{
    // DB_Status 0 means a record is positioned; any other value ends the walk with kStored.
    // Records are read without lock (first argument 0).
    Use(table, 0, code);
    const uint64_t scan = Ctx(code, tables::kCC_SpScan).code;
    DB_FirstByCode(scan);
    while (DB_Status() == 0) {
        const int r = DB_Get(0, 3, scan, 1);
        // A read failure returns its status at once; records after it are not visited.
        if (r != kStored)
            return r;
        // A visitor answering false also ends the walk with kStored, so callers record their own
        // reason for stopping.
        if (!visit(Record(table)))
            break;
        // The table and main index are made current again before DB_Next because the visitor's
        // calls may switch the current table.
        Use(table, 0, code);
        DB_Next(scan);
    }
    return kStored;
}

void AddReferenceText(CStr1000* text, uint16_t table, const std::vector<std::string>& keys, uint32_t count,
                      const char* tail = nullptr)
{
    // With no text buffer the report is dropped, while the caller's result code still reports the
    // failure.
    if (!text)
        return;
    const std::string title = storage::PoolText(Tab(table).title);
    AppendTextSubst(*text, kTextHeading, title.c_str());
    for (const std::string& k : keys)
        AppendTextSubst(*text, kTextKey, k.c_str());
    // The total is added only when more records were found than keys shown.
    if (count > uint32_t(kShownKeys))
        AppendTextSubst(*text, kTextMore, std::to_string(count).c_str());
    if (tail)
        text->Append(tail);
}

// Referring tables for a write: every defined, open, file table but the
// current one with a group that refers to it.
bool CollectForWrite(uint16_t table, std::vector<uint16_t>& out, uint64_t code)
{
    // Candidates are every table except `table` itself that is defined, not memory-only, in use
    // and has a record buffer. Unlike Sammeln, NODEL groups are not excluded here.
    for (uint16_t r = 0; r < storage::Dict().DBI_AnzahlTabellen; ++r) {
        if (r == table || !storage::IsDefinedTable(r) || Tab(r).memoryOnly || !Tab(r).inUse || !Tab(r).recordBuffer)
            continue;
        const std::vector<Group> groups = GroupsOf(r, table);
        if (groups.empty())
            continue;
        size_t fields = 0;
        for (const Group& g : groups)
            fields += g.fields.size();
        if (out.size() >= kMaxWriteTables || fields > kMaxReferringFields) {
            // Reports the would-be table number (out.size()+1) and the field count; the write then
            // ends with 0.
            DB_InternerFehlerText(int32_t(out.size() + 1), int32_t(fields), 0,
                                  "DBI_SpecialWrite: zu viele verweisende Tabellen oder Felder",
                                  Ctx(code, tables::kCC_SpLimits));
            return false;
        }
        out.push_back(r);
    }
    return true;
}

// Whether a key change of `table` could come back to a table already on the
// way: a referring table whose group lies in its own main key is stored by a
// nested special write, so the in-key references form a graph; true when a
// walk from `table` along them meets a table on its own path or one of the
// special writes under way.
bool InKeyCycle(uint16_t table, std::vector<uint16_t>& path)
{
    // Depth-first search. A table already on the path, or one with a special write under way, is a
    // cycle. For example, if table 1 has an in-key group referring to 2 and table 2 one referring
    // to 1, InKeyCycle(2) reaches 1, whose walk finds 2 on the path and returns true.
    if (std::find(path.begin(), path.end(), table) != path.end() ||
        std::find(g_writing.begin(), g_writing.end(), table) != g_writing.end())
        return true;
    path.push_back(table);
    bool cycle = false;
    for (uint16_t r = 0; r < storage::Dict().DBI_AnzahlTabellen && !cycle; ++r) {
        if (r == table || !storage::IsDefinedTable(r) || Tab(r).memoryOnly || !Tab(r).inUse || !Tab(r).recordBuffer)
            continue;
        for (const Group& g : GroupsOf(r, table))
            if (g.inMainKey && !(g.flags & storage::kFeldFlag_NOCHANGE)) {
                cycle = InKeyCycle(r, path);
                break;
            }
    }
    // The path is popped on return, so sibling branches don't see each other's tables.
    path.pop_back();
    return cycle;
}

}  // namespace

tables::SpecialWaitServices* tables::SetSpecialWaitServices(tables::SpecialWaitServices* services)
{
    // Returns the services installed before, or nullptr when the default was in use; passing
    // nullptr puts the default back.
    tables::SpecialWaitServices* previous = g_wait == &g_defaultWait ? nullptr : g_wait;
    g_wait = services ? services : &g_defaultWait;
    return previous;
}
tables::SpecialWaitServices& tables::SpecialWait() { return *g_wait; }

bool DB_Abhaengigkeiten::Sammeln(uint64_t code)
{
    // The list is rebuilt on every call; the call code is kept for later use by the object.
    code_ = code;
    tables_.clear();
    const uint16_t table = storage::Dict().DBI_AktTabelle;
    // With the dependency check switched off nothing refers to the record.
    if (!storage::IsDefinedTable(table) || DBI_AbhaengigkeitenAus)
        return true;
    for (uint16_t r = 0; r < storage::Dict().DBI_AnzahlTabellen; ++r) {
        if (r == table || !storage::IsDefinedTable(r) || Tab(r).memoryOnly || !Tab(r).inUse || !Tab(r).recordBuffer)
            continue;
        Tabelle entry;
        entry.table = r;
        bool taken = false;
        size_t fields = 0;
        // Ignored groups are skipped but their fields still count toward the limit. firstField
        // comes from the first taken group, lastField from the last taken group, and immerDel is
        // set if any taken group is IMMERDEL.
        for (const Group& g : GroupsOf(r, table)) {
            fields += g.fields.size();
            if (IgnoredByDelete(g))
                continue;
            if (!taken)
                entry.firstField = g.fields.front();
            entry.lastField = g.fields.back();
            entry.immerDel |= (g.flags & storage::kFeldFlag_IMMERDEL) ? 1 : 0;
            taken = true;
        }
        if (!taken)
            continue;
        // Over the limit the whole list is emptied and false returned, so DB_SpecialDelete gives
        // up with 0.
        if (tables_.size() >= kMaxTables || fields > kMaxReferringFields) {
            DB_InternerFehlerText(int32_t(tables_.size() + 1), int32_t(fields), 0,
                                  "DBI_SpecialDelete: zu viele verweisende Tabellen oder Felder",
                                  Ctx(code, tables::kCC_SpLimits));
            tables_.clear();
            return false;
        }
        tables_.push_back(entry);
    }
    return true;
}

bool DB_InUseMeldung()
{
    // Without a defined current table there is no question to ask and the answer is no.
    if (!storage::IsDefinedTable(storage::Dict().DBI_AktTabelle))
        return false;
    const uint16_t table = storage::Dict().DBI_AktTabelle;
    const TabDef& t = Tab(table);
    const std::string title = storage::PoolText(t.title);
    const std::string key = KeyText(table, Record(table));
    // Three question forms: without the table's own text; with an own text starting '#', passed
    // without that character; otherwise with the own text as is.
    const char* own = t.deleteQuestionText;
    if (!own)
        return AskYesNoNumber(kQuestionPlain, title.c_str(), key.c_str(), "");
    if (own[0] == '#')
        return AskYesNoNumber(kQuestionHash, title.c_str(), key.c_str(), own + 1);
    return AskYesNoNumber(kQuestionOwn, title.c_str(), key.c_str(), own);
}

int DBI_SpecialDelete(const void* record, CStr1000* text, uint64_t code, int releaseMode, int mode,
                      SperrInhaber* holder, const DB_Abhaengigkeiten& deps)
{
    // The table check comes before anything else; a failed check returns 0 without a question or a
    // release.
    const uint64_t own = Ctx(code, tables::kCC_SpDeleteInner).code;
    if (!DB_PruefeTabelle(153, 0, own))
        return 0;
    OperationScope scope(own);
    const uint16_t table = scope.table();
    // A null record deletes the record in the current buffer. The given record supplies only the
    // key used to find referrers.
    const uint8_t* deleted = record ? static_cast<const uint8_t*>(record) : Record(table);
    // Only mode 1 asks the user; other modes count as confirmed. A refusal or failed date rule
    // releases the lock only for releaseMode 1.
    const bool asked = mode != 1 || DB_InUseMeldung();
    if (!asked || !DB_DatumRegelPruefen(table, own)) {
        if (releaseMode == 1)
            DB_ReleaseRec(own);
        return 0;
    }
    // Mode 2 (the multi-delete) runs without wait cursor and without wait window.
    if (mode != 2)
        scope.Cursor();
    Matcher matcher(table, deleted);
    // With an empty main key, or no referring tables gathered, only the record itself is deleted.
    const bool withReferrers = !EmptyKey(table, matcher.key()) && !deps.tables().empty();
    std::vector<uint16_t> involved{table};
    if (withReferrers)
        for (const auto& d : deps.tables())
            involved.push_back(d.table);
    int result = kStored;
    bool recordDeleted = false;
    {
        // Write access on the record's table and every referring table, requested together.
        AccessTaken access(involved, 7, holder, own);
        if (!access.ok()) {
            result = tables::kSpecialDeleteAccess;
        } else if (!withReferrers) {
            Use(table, scope.index(), own);
            // The table's dependency procedure runs just before its record is deleted, in both
            // branches.
            if (Tab(table).procs2.dependency)
                Tab(table).procs2.dependency();
            recordDeleted = DB_Delete(own) == 1;
            // Success is taken from the access; recordDeleted alone tells the final release step
            // whether the record went.
            result = kStored;
        } else {
            std::vector<std::unique_ptr<ReferrerState>> states;
            for (const auto& d : deps.tables())
                states.push_back(std::make_unique<ReferrerState>(d.table, own));
            if (mode != 2)
                scope.ShowWindow();
            // Check pass: refusing references end it; IMMERDEL references are
            // collected for the deletion pass.
            struct Doomed {
                size_t state;
                std::vector<uint8_t> record;
            };
            std::vector<Doomed> doomed;
            bool refused = false;
            // The pass stops at the first table that yields a failure or a refusal.
            for (size_t s = 0; s < deps.tables().size() && result == kStored && !refused; ++s) {
                const auto& d = deps.tables()[s];
                // The multi-delete (mode 2) makes the same checks as the single delete.
                const std::vector<Group> groups = GroupsOf(d.table, table);
                std::vector<std::string> keys;
                uint32_t refusing = 0;
                bool dateRefused = false;
                int lockResult = kStored;
                result = Walk(d.table, own, [&](const uint8_t* r) {
                    // The referrer's own held record is neither counted nor deleted along.
                    if (states[s]->IsHeld(r))
                        return true;
                    bool byImmerDel = false;
                    bool byPlain = false;
                    for (const Group& g : groups) {
                        if (IgnoredByDelete(g) || !matcher.Matches(g, r))
                            continue;
                        if (g.flags & storage::kFeldFlag_IMMERDEL)
                            byImmerDel = true;
                        else
                            byPlain = true;
                    }
                    // A record with both a plain and an IMMERDEL reference counts as refusing,
                    // since byPlain takes precedence below.
                    if (!byImmerDel && !byPlain)
                        return true;
                    // A failing date rule of a referring table stops the walk and the delete ends
                    // with 0.
                    if (!DB_DatumRegelPruefen(d.table, own)) {
                        dateRefused = true;
                        return false;
                    }
                    if (byPlain) {
                        if (keys.size() < size_t(kShownKeys))
                            keys.push_back(KeyText(d.table, r));
                        ++refusing;
                    } else {
                        // A record to be deleted with it must be lockable now:
                        // one locked by another user would stop the deletion
                        // pass half-way.
                        const int l = DB_Get(1, 3, Ctx(own, tables::kCC_SpScan).code, 1, holder);
                        if (l != kStored) {
                            lockResult = l == kLockConflict ? tables::kSpecialLocked : l;
                            return false;
                        }
                        DB_ReleaseRec(own);
                        doomed.push_back({s, std::vector<uint8_t>(r, r + Size(d.table))});
                    }
                    return true;
                });
                // Order of outcomes: a lock failure, then a date-rule refusal (0), then a read
                // failure from the walk. Refusing records are reported only when none of these
                // occurred.
                if (lockResult != kStored) {
                    result = lockResult;
                } else if (dateRefused) {
                    result = 0;
                } else if (result == kStored && refusing > 0) {
                    AddReferenceText(text, d.table, keys, refusing);
                    result = tables::kSpecialRefused;
                    refused = true;
                }
            }
            scope.CloseWindow();
            // Deletion pass, from the last record to the first.
            size_t removed = 0;
            if (result == kStored) {
                // The referrers' held locks are given up for the deletion pass and taken again by
                // Relock after it.
                for (auto& st : states)
                    st->Release();
                // Each doomed copy is put in its table's buffer, found by DB_Seek on its key,
                // locked and deleted. Only successful deletes are counted; a failed one does not
                // stop the others.
                for (size_t k = doomed.size(); k-- > 0;) {
                    const uint16_t r = deps.tables()[doomed[k].state].table;
                    Use(r, 0, own);
                    std::memcpy(Record(r), doomed[k].record.data(), doomed[k].record.size());
                    if (DB_Seek(own) == 1 && DB_SatzSperre(own) == kStored) {
                        if (DB_Delete(own) == 1)
                            ++removed;
                    }
                }
                for (auto& st : states)
                    st->Relock();
                // The multi-delete counted its referrers like the single delete:
                // the record goes only when every one of them went.
                if (removed == doomed.size()) {
                    Use(table, scope.index(), own);
                    if (Tab(table).procs2.dependency)
                        Tab(table).procs2.dependency();
                    recordDeleted = DB_Delete(own) == 1;
                } else {
                    // The record stays: the failure is reported with its text.
                    if (text)
                        AppendTextSubst(*text, kTextIncomplete, std::to_string(doomed.size()).c_str(),
                                        std::to_string(removed).c_str());
                    result = tables::kSpecialIncomplete;
                }
            }
        }
        Use(table, scope.index(), own);
        // The lock is released if the record stays and either the operation succeeded or
        // releaseMode is 1. A refused delete with releaseMode 0 keeps the lock.
        if (!recordDeleted && (result == kStored || releaseMode == 1) && Tab(table).file.heldCount > 0)
            DB_ReleaseRec(own);
    }
    return result;
}

int DB_SpecialDelete(const void* record, CStr1000* text, uint64_t code, int releaseMode)
{
    const uint64_t own = Ctx(code, tables::kCC_SpDelete).code;
    // Read-only mode refuses before any dependency is gathered; the lock is released for
    // releaseMode 0 and 1.
    if (RefuseIfReadOnlyMode("Datensatz löschen")) {
        if ((releaseMode == 0 || releaseMode == 1) && HoldsLock())
            DB_ReleaseRec(own);
        return 0;
    }
    DB_Abhaengigkeiten deps;
    // A failed gathering (too many referrers) releases only for releaseMode 1.
    if (!deps.Sammeln(own)) {
        if (releaseMode == 1)
            DB_ReleaseRec(own);
        return 0;
    }
    CStr1000 ownText;
    // Without a caller buffer the text goes to a local buffer, so DB_HandleError always gets a
    // report text.
    CStr1000* t = text ? text : &ownText;
    int r = 0;
    for (;;) {
        // Each try gets a fresh lock holder and an empty text. The same dependency list is reused
        // across tries.
        SperrInhaber holder{};
        t->Clear();
        r = DBI_SpecialDelete(record, t, own, releaseMode, 1, &holder, deps);
        CallCodeRec ctx = CallCodeRec::CallCodeRec_CodeOnly(own);
        ctx.lockInfo = &holder;
        // 1 and 0 end at once; other codes go to DB_HandleError with the lock holder, and only its
        // yes answer repeats the delete.
        if (r == kStored || r == 0 || !DB_HandleError(0, r, ctx, nullptr, t->GetText()))
            break;
    }
    // The gathered dependencies are released once, after the last try.
    deps.Freigeben();
    return r;
}

namespace {

// The check pass of a key change: the records of each referring table that
// refer to the old key are collected in `found` (for the update pass), checked
// and locked for a moment. kStored, or the first failure (its text in `text`).
int CheckReferrers(uint16_t table, Matcher& matcher, const std::vector<uint16_t>& referring,
                   std::vector<std::unique_ptr<ReferrerState>>& states,
                   std::vector<std::vector<std::vector<uint8_t>>>& found, int checkMode, CStr1000* text,
                   SperrInhaber* holder, uint64_t own)
{
    // found[s] receives every matching record, including held ones, in walk order; UpdateReferrers
    // processes exactly these.
    int result = kStored;
    for (size_t s = 0; s < referring.size() && result == kStored; ++s) {
        const uint16_t r = referring[s];
        const std::vector<Group> groups = GroupsOf(r, table);
        const uint8_t* rights = Tab(r).rights;
        // A rights byte of 0 or 2 counts as lacking the right. Matching records are then counted
        // and collected but neither checked nor lock-tested, and any match ends the check with
        // kSpecialNoRight.
        const bool noRight = rights && (*rights == 0 || *rights == 2);
        std::vector<std::string> keys;
        uint32_t count = 0;
        const int walked = Walk(r, own, [&](const uint8_t* rec) {
            bool matches = false;
            for (const Group& g : groups)
                matches = matches || matcher.Matches(g, rec);
            if (!matches)
                return true;
            if (keys.size() < size_t(kShownKeys))
                keys.push_back(KeyText(r, rec));
            ++count;
            found[s].emplace_back(rec, rec + Size(r));
            if (noRight)
                return true;
            // Record checks run only for checkMode below 2. A failure adds the table title when
            // the text is still empty, then the record's key.
            if (checkMode < 2 && !DB_SatzPruefung(r, checkMode, own, false, nullptr, text, true)) {
                if (text && text->IsEmpty())
                    AppendTextSubst(*text, kTextHeading, storage::PoolText(Tab(r).title).c_str());
                if (text)
                    AppendTextSubst(*text, kTextKey, KeyText(r, rec).c_str());
                result = tables::kSpecialCheckFailed;
                return false;
            }
            // Held records are already locked by this user, so only the others are lock-tested by
            // locking and releasing at once.
            if (!states[s]->IsHeld(rec)) {
                const int l = DB_Get(1, 3, Ctx(own, tables::kCC_SpScan).code, 1, holder);
                if (l != kStored) {
                    result = l == kLockConflict ? tables::kSpecialLocked : l;
                    return false;
                }
                DB_ReleaseRec(own);
            }
            return true;
        });
        // A read failure in the walk becomes the result unless the visitor already set one.
        if (walked != kStored && result == kStored)
            result = walked;
        if (result == kStored && noRight && count > 0) {
            AddReferenceText(text, r, keys, count, kNoRightText);
            result = tables::kSpecialNoRight;
        }
    }
    return result;
}

// The update pass of a key change: each referring record in `found` follows
// the new key of `written`. A referring record that could not be changed is
// reported: the first failure becomes the result, the others are still tried.
int UpdateReferrers(uint16_t table, Matcher& matcher, const std::vector<uint8_t>& written,
                    const std::vector<uint16_t>& referring, std::vector<std::unique_ptr<ReferrerState>>& states,
                    const std::vector<std::vector<std::vector<uint8_t>>>& found, SperrInhaber* holder, uint64_t own)
{
    int updated = kStored;
    // Keeps the first failure; later records are still processed.
    auto note = [&updated](int r) {
        if (r != kStored && updated == kStored)
            updated = r;
    };
    for (size_t s = 0; s < referring.size(); ++s) {
        if (found[s].empty())
            continue;
        const uint16_t r = referring[s];
        const std::vector<Group> groups = GroupsOf(r, table);
        // The held lock is given up before the held record itself may be read with lock below;
        // Relock takes it again later.
        states[s]->Release();
        for (const std::vector<uint8_t>& rec : found[s]) {
            Use(r, 0, own);
            std::memcpy(Record(r), rec.data(), rec.size());
            // Each collected record is read again with lock by its key; readOption 1 skips the
            // after-read procedure, key variation and clearing. A failed read is noted and the
            // record skipped.
            const int read = DB_Read(1, 3, Ctx(own, tables::kCC_SpUpdate).code, 1);
            if (read != kStored) {
                note(read);
                continue;
            }
            const std::vector<uint8_t> kept(Record(r), Record(r) + Size(r));
            bool remove = false;
            bool inKey = false;
            for (const Group& g : groups) {
                if (!matcher.Matches(g, Record(r)))
                    continue;
                // Every group that matches the old key gets the new key. NOCHANGE on any of them
                // deletes the record, and an in-key group rewrites it through a nested special
                // write.
                remove = remove || (g.flags & storage::kFeldFlag_NOCHANGE);
                inKey = inKey || g.inMainKey;
                matcher.Carry(g, Record(r), written.data());
            }
            if (remove) {
                // The record as read is restored before deleting, so the delete uses the old key.
                std::memcpy(Record(r), kept.data(), kept.size());
                note(DB_Delete(own));
            } else if (inKey) {
                // The nested write gets the record as read as its previous state. It uses
                // releaseMode 1, checkMode 2 (no record check) and no key comparison, so it always
                // runs its reference handling.
                note(DBI_SpecialWrite(own, kept.data(), nullptr, 1, 2, false, holder));
            } else {
                note(DB_Write(1, 2, own, 3, nullptr, 1));
            }
        }
    }
    // The saved buffers follow the new key too.
    for (size_t s = 0; s < referring.size(); ++s) {
        // Only saved buffers whose group still matches the old key are changed, so the restored
        // buffers show the new key.
        for (const Group& g : GroupsOf(referring[s], table))
            if (matcher.Matches(g, states[s]->buffer().data()))
                matcher.Carry(g, states[s]->buffer().data(), written.data());
    }
    return updated;
}

}  // namespace

int DBI_SpecialWrite(uint64_t code, const void* previous, CStr1000* text, int releaseMode, int checkMode,
                     bool keyComparison, SperrInhaber* holder)
{
    // `previous` is the record before the change; its main key is the old key that referrers are
    // matched against.
    const uint64_t own = Ctx(code, tables::kCC_SpWriteInner).code;
    if (!DB_PruefeTabelle(148, 0, own))
        return 0;
    OperationScope scope(own);
    const uint16_t table = scope.table();
    const auto* before = static_cast<const uint8_t*>(previous);
    // The new record is copied from the buffer at entry, since the buffer is refilled from this
    // copy before the write.
    const std::vector<uint8_t> written(Record(table), Record(table) + Size(table));
    Matcher matcher(table, before);
    // With key comparison and an unchanged main key nothing refers differently, so a plain write
    // with the caller's modes is enough.
    if (keyComparison && MainKey(table, written.data()) == matcher.key()) {
        Use(table, scope.index(), own);
        return DB_Write(releaseMode, checkMode, own, 3, text, 0);
    }
    // A reference cycle ends with an error before anything is written: the
    // in-key references are followed ahead, and a nested write that would
    // still come back to a table under way is refused.
    std::vector<uint16_t> path;
    // A table already under way fails even with an empty old key. The forward cycle search runs
    // only when the old key is not empty, since otherwise no referrers are touched.
    if (std::find(g_writing.begin(), g_writing.end(), table) != g_writing.end() ||
        (!EmptyKey(table, matcher.key()) && InKeyCycle(table, path))) {
        DB_InternerFehlerText(int32_t(table), int32_t(g_writing.size()), 0, "DBI_SpecialWrite: Verweise im Kreis",
                              Ctx(code, tables::kCC_SpLimits));
        if (releaseMode == 1)
            DB_ReleaseRec(own);
        return 0;
    }
    g_writing.push_back(table);
    // The guard pops the table on every return after the push, including errors and nested
    // failures.
    struct Pop {
        ~Pop() { g_writing.pop_back(); }
    } pop;
    // A failing record check ends with 0 before any access or referrer work; its text goes
    // nowhere.
    if (checkMode < 2 && !DB_SatzPruefung(table, checkMode, own, false, nullptr, nullptr, true)) {
        if (releaseMode == 1)
            DB_ReleaseRec(own);
        return 0;
    }
    std::vector<uint16_t> referring;
    // An empty old key skips the referrers, so only the record itself is written.
    if (!EmptyKey(table, matcher.key()) && !CollectForWrite(table, referring, own)) {
        if (releaseMode == 1)
            DB_ReleaseRec(own);
        return 0;
    }
    // The wait window appears only for the outer call (key comparison on) and when referrers
    // exist.
    if (keyComparison && !referring.empty())
        scope.ShowWindow();
    std::vector<uint16_t> involved{table};
    involved.insert(involved.end(), referring.begin(), referring.end());
    int result = kStored;
    {
        // Write access on the record's table and all referring tables, requested together.
        AccessTaken access(involved, 8, holder, own);
        if (!access.ok()) {
            result = tables::kSpecialWriteAccess;
        } else {
            std::vector<std::unique_ptr<ReferrerState>> states;
            for (uint16_t r : referring)
                states.push_back(std::make_unique<ReferrerState>(r, own));
            std::vector<std::vector<std::vector<uint8_t>>> found(referring.size());
            // Referrers are checked before the record is written; any failure leaves the record
            // and the referrers as they were.
            result = CheckReferrers(table, matcher, referring, states, found, checkMode, text, holder, own);
            if (result == kStored) {
                Use(table, scope.index(), own);
                std::memcpy(Record(table), written.data(), written.size());
                // The record's own write uses releaseMode 2; the lock is dealt with after the
                // access scope below.
                result = DB_Write(2, checkMode, own, 3, text, keyComparison ? 0 : 1);
            }
            if (result == kStored)
                result = UpdateReferrers(table, matcher, written, referring, states, found, holder, own);
            // Every state relocks, on success and on failure alike.
            for (auto& st : states)
                st->Relock();
        }
        Use(table, scope.index(), own);
        // releaseMode 1 always releases; releaseMode 0 releases only on success; other modes keep
        // the lock.
        if ((releaseMode == 1 || (releaseMode == 0 && result == kStored)) && Tab(table).file.heldCount > 0)
            DB_ReleaseRec(own);
    }
    return result;
}

uint16_t DB_SpecialWrite(const void* previous, uint64_t code, int releaseMode)
{
    const uint64_t own = Ctx(code, tables::kCC_SpWrite).code;
    // Read-only mode refuses at once, releasing the lock for releaseMode 0 and 1.
    if (RefuseIfReadOnlyMode("Datensatz speichern")) {
        if ((releaseMode == 0 || releaseMode == 1) && HoldsLock())
            DB_ReleaseRec(own);
        return 0;
    }
    CStr1000 text;
    int r = 0;
    for (;;) {
        SperrInhaber holder{};
        text.Clear();
        // The outer write runs with checkMode 0 and key comparison, so an unchanged key leads to a
        // plain write. Each try gets a fresh holder and an empty text.
        r = DBI_SpecialWrite(own, previous, &text, releaseMode, 0, true, &holder);
        CallCodeRec ctx = CallCodeRec::CallCodeRec_CodeOnly(own);
        ctx.lockInfo = &holder;
        if (r == kStored || r == 0 || !DB_HandleError(0, r, ctx, nullptr, text.GetText()))
            break;
    }
    // The int result is narrowed to 16 bits for the caller.
    return uint16_t(r);
}
