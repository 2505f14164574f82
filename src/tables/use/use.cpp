/*
 * Selects the current table and index in the dictionary, grants and gives up performance and write
 * access on the current table (alone, with its protocol table or with friend tables), and wraps
 * all this in DB_UseObj, a scoped use. The free functions always act on
 * storage::Dict().DBI_AktTabelle, so each DB_UseObj method first calls Activate to make its own
 * table and index current again. A DB_UseObj records the table and index that were current before
 * it and snapshots its table's access level, deferred-write state and cursor. It raises access and
 * begins transactions on request. When it ends, it puts the cursor back, rolls back if an
 * exception is unwinding, releases only the access it raised and makes the earlier table and index
 * current again. LUCC and LUOCC keep the last call codes.
 */
#include "tables/use/use.h"

#include <cstring>
#include <exception>
#include <string>

#include "base/callcode/guards.h"
#include "base/memory/stringpool.h"
#include "base/services/serverservices.h"
#include "storage/access/accessstate.h"
#include "storage/blockfile/bdatei.h"
#include "storage/blockfile/errors.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/dberror.h"
#include "storage/dictionary/lookup.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/indextransaction/indextransaction.h"
#include "tables/frame/frame.h"
#include "tables/globals/helpers.h"
#include "tables/open/open.h"
#include "tables/use/callcodes_use.h"

namespace {

// Message numbers passed to DB_Fehlermeldung when DB_Use finds no table of that name, or no index
// of that name on the table it found.
constexpr int kMsgUnknownTable = 553;
constexpr int kMsgUnknownIndex = 552;
constexpr uint8_t kLongWriteMode = 7;  // "Tabelle Schreibzugriff lang"

using storage::PoolText;

// Writes a protocol entry only for a table number beyond the table count or a table without a
// name; a named table in range returns at once. Example: table 5 without a name under code 30206
// gives "DEBUG:PROTO DB_Use (1): Tabelle Nr. 5 ohne TabName; CC=30206".
void LogNameless(const char* where, uint16_t table, uint64_t code)
{
    if (table < storage::Dict().DBI_AnzahlTabellen && Tab(table).name)
        return;
    const std::string text = std::string("DEBUG:PROTO ") + where + ": Tabelle Nr. " + std::to_string(table) +
                             " ohne TabName; CC=" + std::to_string(code);
    Server_Protokolleintrag(text.c_str(), CallCodeRec::CallCodeRec_CodeOnly(code));
}

using tables::Ctx;

bool CurrentValid() { return storage::IsDefinedTable(storage::Dict().DBI_AktTabelle); }
// Does no range check of its own; callers test CurrentValid first, except DB_Release, which tests
// the table count only.
TabDef& Current() { return Tab(storage::Dict().DBI_AktTabelle); }
// The record buffer is what the access calls take as the key data of the table.
const uint8_t* KeyData(TabDef& t) { return static_cast<const uint8_t*>(t.recordBuffer); }

// The protocol table is used as a friend only when protocolling is on, a protocol table is set and
// its number is below the table count.
bool ProtocolValid(const TabDef& t)
{
    return t.protocolOn && t.protocolTable != storage::kNoProtocolTable &&
           t.protocolTable < storage::Dict().DBI_AnzahlTabellen;
}

// Collects the files and record buffers of the friend tables through DB_FriendDateien in fixed
// arrays of 99. count is what that call reports, not n, and only the first count entries are
// filled. keys holds the same buffers, typed as the key data the access calls expect.
struct FriendFiles {
    BDatei* files[99] = {};
    void* buffers[99] = {};
    const uint8_t* keys[99] = {};
    uint16_t count = 0;
    FriendFiles(uint16_t n, const uint16_t* tables, bool withProtocol)
    {
        DB_FriendDateien(files, buffers, count, n, tables, withProtocol);
        for (uint16_t i = 0; i < count; ++i)
            keys[i] = static_cast<const uint8_t*>(buffers[i]);
    }
};

}  // namespace

void tables::ResetUseState() { LUCC = LUOCC = 0; }

// LUCC is set before the lookup, so a failed use still records its code. An unknown table raises
// message 553 and leaves the current table and index as they were.
void DB_Use(const char* table, const char* index, const CallCodeRec& ctx)
{
    LUCC = ctx.code;
    tables::CallFrame frame("DB_Use (1)", CallCodeRec::CallCodeRec_CodeOnly(ctx.code));
    const uint16_t nr = DB_SucheTabelle(table);
    if (nr >= storage::Dict().DBI_AnzahlTabellen) {
        DB_Fehlermeldung(kMsgUnknownTable, CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_UseTabelle), table);
        return;
    }
    // The table becomes current before the index is looked up, so an unknown index leaves the new
    // table current with the old index number.
    storage::Dict().DBI_AktTabelle = nr;
    LogNameless("DB_Use (1)", nr, ctx.code);
    TabDef& t = Tab(nr);
    // A null or empty index name selects index 0. On a memory-only table the current index number
    // and the cursor are left untouched.
    if (!index || !*index) {
        if (!t.memoryOnly) {
            storage::Dict().currentIndex = 0;
            Index_Set(t.file, 0);
        }
        return;
    }
    const uint8_t x = DB_SucheIndex(nr, index);
    // DB_SucheIndex gives 0..11 for a known index; any larger value is treated as not found and
    // reported under "table.index".
    if (x > 11) {
        const std::string name = PoolText(t.name) + "." + index;
        DB_Fehlermeldung(kMsgUnknownIndex, CallCodeRec::CallCodeRec_Push(ctx, tables::kCC_UseIndex), name.c_str());
        return;
    }
    Index_Set(t.file, x);
    storage::Dict().currentIndex = x;
}

// Records the table and index as current without any lookup. The cursor is set only when both
// numbers are in range, so an out-of-range table still becomes current, and CurrentValid then
// refuses it in the access calls.
void DB_UseNr(uint16_t table, uint8_t index, uint64_t code)
{
    LUCC = code;
    storage::Dict().DBI_AktTabelle = table;
    storage::Dict().currentIndex = index;
    LogNameless("DB_Use (3)", table, code);
    if (table < storage::Dict().DBI_AnzahlTabellen && index < storage::kMaxIndexes)
        Index_Set(Tab(table).file, index);
}

void DBI_Use(uint16_t table, const CallCodeRec& ctx, uint8_t index)
{
    LUCC = ctx.code;
    if (table < storage::Dict().DBI_AnzahlTabellen && index < storage::kMaxIndexes)
        Index_Set(Tab(table).file, index);
    storage::Dict().DBI_AktTabelle = table;
    storage::Dict().currentIndex = index;
    LogNameless("DBI_Use (1)", table, ctx.code);
}

// With a valid protocol table, the table and its protocol table are requested together, the
// protocol table as the single friend. A refused request is written to the server protocol with
// the table's name and number. Without a current table the result is false and nothing is logged.
bool DB_SetPerformanceAccess(int serverOption, bool withProtocol, uint64_t code)
{
    tables::CallFrame frame("DB_SetPerformanceAccess", CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!CurrentValid())
        return false;
    TabDef& t = Current();
    const CallCodeRec ctx = Ctx(code, tables::kCC_UsePerf);
    bool ok;
    if (withProtocol && ProtocolValid(t)) {
        BDatei* friends[1] = {&Tab(t.protocolTable).file};
        const uint8_t* keys[1] = {static_cast<const uint8_t*>(Tab(t.protocolTable).recordBuffer)};
        ok = SetPerformanceZugriffWithFriends(t.file, KeyData(t), ctx, 1, friends, keys, serverOption != 0);
    } else {
        // The server option keeps the server client from granting the access
        // from its local shortcut.
        ok = SetPerformanceZugriff(t.file, KeyData(t), ctx, serverOption != 0);
    }
    if (!ok) {
        const std::string text = "Funktion 'DB_SetPerformanceAccess', Tabelle: " + PoolText(t.name) +
                                 ", Nr: " + std::to_string(storage::Dict().DBI_AktTabelle);
        Server_Protokolleintrag(text.c_str(), ctx);
    }
    return ok;
}

bool DB_SetPerformanceAccessWithFriends(uint16_t count, const uint16_t* friends, uint64_t code)
{
    tables::CallFrame frame("DB_SetPerformanceAccessWithFriends", CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!CurrentValid())
        return false;
    TabDef& t = Current();
    // The performance form with friends never adds the protocol tables, whatever the table's
    // settings.
    FriendFiles ff(count, friends, false);
    return SetPerformanceZugriffWithFriends(t.file, KeyData(t), Ctx(code, tables::kCC_UsePerfFriends), ff.count,
                                            ff.files, ff.keys);
}

bool DB_SetWriteAccess(uint8_t serverAccessKind, uint8_t serverOption, bool withProtocol, uint64_t code)
{
    tables::CallFrame frame("DB_SetWriteAccess", CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!CurrentValid())
        return false;
    TabDef& t = Current();
    const CallCodeRec ctx = Ctx(code, tables::kCC_UseWrite);
    if (withProtocol && ProtocolValid(t)) {
        BDatei* friends[1] = {&Tab(t.protocolTable).file};
        const uint8_t* keys[1] = {static_cast<const uint8_t*>(Tab(t.protocolTable).recordBuffer)};
        storage::WriteFriendsArgs args;
        args.serverAccessMode = serverAccessKind;
        args.option = serverOption;
        args.friendCount = 1;
        args.friends = friends;
        args.friendKeyData = keys;
        return SetWriteZugriffWithFriends(t.file, KeyData(t), args, ctx);
    }
    // Only a result of exactly 1 from SetWriteZugriff counts as success.
    return SetWriteZugriff(t.file, KeyData(t), serverAccessKind, serverOption, ctx) == 1;
}

bool DB_SetWriteAccessWithFriends(uint8_t serverAccessKind, uint8_t serverOption, uint16_t count,
                                  const uint16_t* friends, bool withProtocol, uint64_t code, SperrInhaber* holder)
{
    tables::CallFrame frame("DB_SetWriteAccessWithFriends", CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!CurrentValid())
        return false;
    TabDef& t = Current();
    FriendFiles ff(count, friends, withProtocol);
    storage::WriteFriendsArgs args;
    args.serverAccessMode = serverAccessKind;
    args.option = serverOption;
    args.friendCount = ff.count;
    args.friends = ff.files;
    args.friendKeyData = ff.keys;
    CallCodeRec ctx = Ctx(code, tables::kCC_UseWriteFriends);
    // The lock holder travels to the storage layer inside the call record.
    ctx.lockInfo = holder;
    return SetWriteZugriffWithFriends(t.file, KeyData(t), args, ctx);
}

void DB_Release(bool withProtocol, uint64_t code)
{
    tables::CallFrame frame("DB_Release", CallCodeRec::CallCodeRec_CodeOnly(code));
    // Only the table count is checked here, not CurrentValid, before the current table's access is
    // given up.
    if (storage::Dict().DBI_AktTabelle >= storage::Dict().DBI_AnzahlTabellen)
        return;
    TabDef& t = Current();
    const CallCodeRec ctx = Ctx(code, tables::kCC_UseRelease);
    if (withProtocol && ProtocolValid(t)) {
        BDatei* friends[1] = {&Tab(t.protocolTable).file};
        ZugriffFreigabeWithFriends(ctx, t.file, 1, friends);
    } else {
        ZugriffFreigabe(ctx, t.file);
    }
}

void DB_ReleaseWithFriends(uint16_t count, const uint16_t* friends, bool withProtocol, uint64_t code)
{
    tables::CallFrame frame("DB_ReleaseWithFriends", CallCodeRec::CallCodeRec_CodeOnly(code));
    if (!CurrentValid())
        return;
    FriendFiles ff(count, friends, withProtocol);
    ZugriffFreigabeWithFriends(CallCodeRec::CallCodeRec_CodeOnly(code), Current().file, ff.count, ff.files);
}

// ---- DB_UseObj ----

DB_UseObj::DB_UseObj(uint64_t code, uint8_t flag, int32_t passAlong, int32_t slot)
    : code_(code), flag_(flag), passAlong_(passAlong), slot_(slot), uncaughtAtStart_(std::uncaught_exceptions())
{
    // The constructor takes the current table and index as the ones to restore. The factories
    // overwrite them, because they have already switched tables before constructing.
    previousTable_ = storage::Dict().DBI_AktTabelle;
    previousIndex_ = storage::Dict().currentIndex;
    Snapshot();
}

DB_UseObj DB_UseObj::DB_UseObj_Name(const char* table, const char* index, const CallCodeRec& ctx)
{
    // Read before DB_Use changes them; the object built afterwards snapshots the new table.
    const uint16_t prevTable = storage::Dict().DBI_AktTabelle;
    const uint8_t prevIndex = storage::Dict().currentIndex;
    DB_Use(table, index, ctx);
    DB_UseObj o(ctx.code, ctx.flag, ctx.passAlong, ctx.slot);
    o.previousTable_ = prevTable;
    o.previousIndex_ = prevIndex;
    return o;
}

DB_UseObj DB_UseObj::DB_UseObj_Nr(uint16_t table, uint64_t code)
{
    const uint16_t prevTable = storage::Dict().DBI_AktTabelle;
    const uint8_t prevIndex = storage::Dict().currentIndex;
    DB_UseNr(table, 0, code);
    DB_UseObj o(code);
    o.previousTable_ = prevTable;
    o.previousIndex_ = prevIndex;
    return o;
}

// A default object snapshots whatever is current, and its remembered previous table and index are
// that same table and index.
DB_UseObj DB_UseObj::DB_UseObj_Default() { return DB_UseObj(tables::kCC_UseObjDefault); }

// The source is marked moved_, so only the new object releases access and restores the previous
// table and index; the source's destructor returns at once.
DB_UseObj::DB_UseObj(DB_UseObj&& o) noexcept
{
    table_ = o.table_;
    previousTable_ = o.previousTable_;
    index_ = o.index_;
    previousIndex_ = o.previousIndex_;
    levelAtStart_ = o.levelAtStart_;
    levelReached_ = o.levelReached_;
    transactionBegun_ = o.transactionBegun_;
    transactionAtStart_ = o.transactionAtStart_;
    transactionEnd_ = o.transactionEnd_;
    uncaughtAtStart_ = o.uncaughtAtStart_;
    friendCount_ = o.friendCount_;
    for (uint32_t i = 0; i < tables::kMaxUseFriends; ++i) {
        friendTables_[i] = o.friendTables_[i];
        friends_[i] = o.friends_[i];
    }
    groupMember_ = o.groupMember_;
    friendsOneByOne_ = o.friendsOneByOne_;
    writeOption_ = o.writeOption_;
    code_ = o.code_;
    flag_ = o.flag_;
    passAlong_ = o.passAlong_;
    slot_ = o.slot_;
    o.moved_ = true;
}

void DB_UseObj::Snapshot()
{
    table_ = storage::Dict().DBI_AktTabelle;
    index_ = storage::Dict().currentIndex;
    // Both levels start at the table's present access level, so RaisedLevel is false until this
    // object obtains access itself.
    levelAtStart_ = levelReached_ = table_ < base::kNoTable && Valid() ? Tab(table_).file.accessLevel : 0;
    friendCount_ = 0;
    // A transaction already running at the snapshot keeps TransaktionsAnfang from beginning a
    // nested one.
    transactionAtStart_ = table_ < base::kNoTable && Valid() ? Tab(table_).file.file.deferredWrite : 0;
    groupMember_ = friendsOneByOne_ = writeOption_ = transactionBegun_ = 0;
    TakePosition();
    LUOCC = code_;
}

void DB_UseObj::TakePosition()
{
    // Keeps a copy of the current index's cursor, or none when the table or index number is out of
    // range.
    position_.reset();
    if (table_ >= base::kNoTable || !Valid() || index_ >= storage::kMaxIndexes)
        return;
    position_.emplace(Tab(table_).file.indexes[index_]);
}

// A cursor that moved meanwhile is set back to where it stood, its place to be
// found again by the next step (the tree may have changed); one that did not
// move is left alone.
void DB_UseObj::PutPositionBack()
{
    // A cursor saved with record 0 has no place to return to and is skipped.
    if (!position_ || position_->record() == 0 || !Valid() || index_ >= storage::kMaxIndexes)
        return;
    IndexDeskriptor& x = Tab(table_).file.indexes[index_];
    if (position_->Unmoved(x))
        return;
    position_->Restore(x);
    storage::CursorLoosen(x);
    x.currentOrdinal = 0;
}

bool DB_UseObj::Valid() const { return table_ < storage::Dict().DBI_AnzahlTabellen; }
int32_t DB_UseObj::TableLevel() const { return Valid() ? Tab(table_).file.accessLevel : 0; }

// True when this object took access from none, or raised it to write from a level of at least 1
// but below write. Examples: start 0 and reached any level above 0 gives true; start 1 and reached
// kLevelWrite gives true; start kLevelWrite gives false.
bool DB_UseObj::RaisedLevel() const
{
    return (levelAtStart_ == 0 && levelReached_ > 0) ||
           (levelReached_ == storage::kLevelWrite && levelAtStart_ >= 1 && levelAtStart_ < storage::kLevelWrite);
}

// Rebuilds the call record from the object's code, slot, passAlong and flag, so calls made later
// carry the context given at construction.
CallCodeRec DB_UseObj::Ctx() const
{
    CallCodeRec rec = CallCodeRec::CallCodeRec_Code(code_, slot_, passAlong_);
    rec.flag = flag_;
    return rec;
}

void DB_UseObj::UseNr(uint16_t table)
{
    DB_UseNr(table, 0, code_);
    Snapshot();
}

// UseNr's Snapshot sets LUOCC to the old code, so the new code is stored afterwards.
void DB_UseObj::SetTable(uint16_t table, uint64_t code)
{
    UseNr(table);
    code_ = code;
    LUOCC = code;
}

void DB_UseObj::Activate() { DBI_Use(table_, Ctx(), index_); }

bool DB_UseObj::TransaktionsAnfang()
{
    Activate();
    if (!Valid())
        return false;
    // Returns whether the file now defers writes, which is also true inside a transaction begun by
    // someone else.
    if (!transactionAtStart_ && !transactionBegun_)
        transactionBegun_ =
            Index_TransaktionsAnfang(Tab(table_).file, tables::Ctx(code_, tables::kCC_UseObjTransactionBegin)) ? 1 : 0;
    return Tab(table_).file.file.deferredWrite != 0;
}

// Ends the transaction this object began, on its table, under DB_Aktiv and the
// call level.
bool DB_UseObj::EndTransaction(bool commit)
{
    // Only a transaction this object began is ended. The flag is cleared before the end call, so
    // later calls from Release or the destructor do nothing.
    if (!transactionBegun_ || !Valid())
        return false;
    transactionBegun_ = 0;
    tables::CallFrame frame("Transaktionsende", CallCodeRec::CallCodeRec_CodeOnly(code_));
    const bool ended =
        Index_Transaktionsende(Tab(table_).file, commit, tables::Ctx(code_, tables::kCC_UseObjTransactionEnd));
    // A rollback is recorded as rolled back whatever Index_Transaktionsende returns. A commit is
    // recorded as committed or failed by that result.
    transactionEnd_ = !commit ? TransactionEnd::kRolledBack
                      : ended ? TransactionEnd::kCommitted
                              : TransactionEnd::kCommitFailed;
    return commit && ended;
}

bool DB_UseObj::TransaktionsEnde()
{
    Activate();
    return EndTransaction(true);
}

bool DB_UseObj::TransaktionsAbbruch()
{
    Activate();
    // The result says whether there was a transaction to roll back, not whether the rollback
    // succeeded.
    if (!transactionBegun_)
        return false;
    EndTransaction(false);
    return true;
}

bool DB_UseObj::PerformanceLock(int serverOption, bool withProtocol)
{
    Activate();
    // Any level above 0 already suffices. levelReached_ changes only when this call obtains the
    // access, so Release gives up only what was obtained here.
    if (TableLevel() > 0)
        return true;
    if (!DB_SetPerformanceAccess(serverOption, withProtocol, code_))
        return false;
    levelReached_ = storage::kLevelPerformance;
    return true;
}

bool DB_UseObj::WLock(uint8_t serverAccessMode, uint8_t secondMode, uint8_t option)
{
    Activate();
    if (TableLevel() == storage::kLevelWrite)
        return true;
    (void)secondMode;
    if (!DB_SetWriteAccess(serverAccessMode, option, false, code_))
        return false;
    // writeOption_ is what Release later passes to DB_Release as its protocol choice.
    writeOption_ = option;
    levelReached_ = storage::kLevelWrite;
    return true;
}

// The friend forms. form: 3 (three friends) or 55; fallBackAlone: after a
// refused group request take the own table alone (the result then says only
// that the own table is locked; no friend is a group member).
bool DB_UseObj::LockFriends(DB_UseObj* const* given, uint32_t count, bool write, bool fallBackAlone, int form)
{
    Activate();
    // A friend is taken only when it lacks the access: for write, a level below kLevelWrite; for
    // performance, level 0. Null entries are skipped, and at most kMaxUseFriends are taken.
    const int32_t needBelow = write ? storage::kLevelWrite : 1;
    friendCount_ = 0;
    for (uint32_t i = 0; i < count && i < tables::kMaxUseFriends; ++i) {
        DB_UseObj* f = given[i];
        if (f && f->TableLevel() < needBelow) {
            friends_[friendCount_] = f;
            friendTables_[friendCount_] = f->table_;
            ++friendCount_;
        }
    }
    const bool ownHasIt = write ? TableLevel() == storage::kLevelWrite : TableLevel() > 0;
    if (!ownHasIt) {
        // When no friend needs the access, the own table locks alone, a write lock in
        // kLongWriteMode with option 1.
        if (friendCount_ == 0)
            return write ? WLock(kLongWriteMode, kLongWriteMode, 1) : PerformanceLock();
        const char* where = write ? (form == 3 ? "WLockWithFriends (1)" : "WLockWithFriends (2)")
                                  : (form == 3 ? "PerformanceLockWithFriends (1)" : "PerformanceLockWithFriends (2)");
        for (uint32_t i = 0; i < friendCount_; ++i)
            LogNameless(where, friendTables_[i], code_);
        const bool ok = write ? DB_SetWriteAccessWithFriends(kLongWriteMode, 1, uint16_t(friendCount_), friendTables_,
                                                             false, code_, nullptr)
                              : DB_SetPerformanceAccessWithFriends(uint16_t(friendCount_), friendTables_, code_);
        if (!ok) {
            // After a refused request no friend is kept, so Release and the destructor give up
            // nothing on the friends' behalf.
            friendCount_ = 0;
            if (fallBackAlone && !write)
                return PerformanceLock();
            return false;
        }
        writeOption_ = write ? 1 : 0;
        levelReached_ = TableLevel();
        for (uint32_t i = 0; i < friendCount_; ++i) {
            friends_[i]->levelReached_ = friends_[i]->TableLevel();
            // Group members skip Release in their destructors; the owner gives up the whole group
            // in one call.
            friends_[i]->groupMember_ = 1;
        }
        return true;
    }
    // The own table holds the access already: each friend takes its own.
    bool ok = true;
    for (uint32_t i = 0; i < friendCount_ && ok; ++i)
        ok = write ? friends_[i]->WLock(kLongWriteMode, kLongWriteMode, 1) : friends_[i]->PerformanceLock();
    // The friends' locks made their tables current, so the own table is made current again before
    // returning.
    Activate();
    friendsOneByOne_ = 1;
    return ok;
}

bool DB_UseObj::PerformanceLockWithFriends(DB_UseObj* f1, DB_UseObj* f2, DB_UseObj* f3)
{
    DB_UseObj* const list[3] = {f1, f2, f3};
    return LockFriends(list, 3, false, false, 3);
}

bool DB_UseObj::PerformanceLockWithFriends29(DB_UseObj* const* friends, uint32_t count)
{
    // At most 29 friends are passed on; the rest is the same as PerformanceLockWithFriends55.
    return PerformanceLockWithFriends55(friends, count < 29 ? count : 29);
}

bool DB_UseObj::PerformanceLockWithFriends55(DB_UseObj* const* friends, uint32_t count)
{
    return LockFriends(friends, count, false, true, 55);
}

bool DB_UseObj::WLockWithFriends(DB_UseObj* f1, DB_UseObj* f2, DB_UseObj* f3)
{
    DB_UseObj* const list[3] = {f1, f2, f3};
    return LockFriends(list, 3, true, false, 3);
}

bool DB_UseObj::WLockWithFriends55(DB_UseObj* const* friends, uint32_t count)
{
    return LockFriends(friends, count, true, false, 55);
}

int32_t DB_UseObj::Release(uint64_t code)
{
    Activate();
    // Friends locked one by one are each made current, have their transaction committed, are
    // released only if they raised their level, and get their cursor put back. Their start level
    // is reset, so a second Release does not give it up again.
    if (friendsOneByOne_) {
        for (uint32_t i = 0; i < friendCount_; ++i) {
            DB_UseObj* f = friends_[i];
            DBI_Use(f->table_, f->Ctx(), f->index_);
            f->EndTransaction(true);
            if (f->RaisedLevel())
                DB_Release(f->writeOption_ != 0, code);
            f->levelReached_ = f->TableLevel();
            f->levelAtStart_ = f->levelReached_;
            f->PutPositionBack();
        }
        Activate();
    }
    EndTransaction(true);
    if (RaisedLevel()) {
        // For a group, the friends' transactions are committed before the single group release,
        // under the call code kCC_UseObjGroupRelease.
        if (friendCount_ > 0 && !friendsOneByOne_) {
            for (uint32_t i = 0; i < friendCount_; ++i)
                friends_[i]->EndTransaction(true);
            DB_ReleaseWithFriends(
                uint16_t(friendCount_), friendTables_, false,
                CallCodeRec::CallCodeRec_Push(CallCodeRec::CallCodeRec_CodeOnly(code), tables::kCC_UseObjGroupRelease)
                    .code);
            for (uint32_t i = 0; i < friendCount_; ++i)
                friends_[i]->levelReached_ = friends_[i]->TableLevel();
        } else {
            DB_Release(writeOption_ != 0, code);
        }
    }
    PutPositionBack();
    levelReached_ = TableLevel();
    friendsOneByOne_ = 0;
    // Returns the table's access level after the release.
    return levelReached_;
}

DB_UseObj::~DB_UseObj()
{
    if (moved_)
        return;
    Activate();
    PutPositionBack();
    // A scope left by an exception keeps none of the work of its transaction,
    // nor of the transactions of the friends whose access it gives up.
    if (std::uncaught_exceptions() > uncaughtAtStart_) {
        EndTransaction(false);
        for (uint32_t i = 0; i < friendCount_; ++i)
            if (friends_[i] && (RaisedLevel() || friendsOneByOne_)) {
                DBI_Use(friends_[i]->table_, friends_[i]->Ctx(), friends_[i]->index_);
                friends_[i]->EndTransaction(false);
            }
        Activate();
    }
    // A group member leaves its release to the owner of its group.
    if (Valid() && !groupMember_) {
        Release(code_);
        friendCount_ = 0;
    }
    storage::Dict().DBI_AktTabelle = previousTable_;
    storage::Dict().currentIndex = previousIndex_;
    // For a group member, which skipped Release, this commits a transaction it still holds.
    // Otherwise transactionBegun_ is already cleared and the call returns at once.
    EndTransaction(true);
}
