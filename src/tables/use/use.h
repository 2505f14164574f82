// Table use: the current table and index, the access operations of the table
// interface, and DB_UseObj, the scoped use object that takes access on its table
// (and friend tables in one request) and gives up exactly what it took.
//
// A use object may begin a transaction on its table (TransaktionsAnfang); the
// object that began it ends it when it gives up its access (Release) or at the
// end of its scope: with a commit, or with a rollback when the scope is left
// by an exception (the work inside did not finish, so none of it is kept; the
// transactions of friends whose access the object gives up roll back with it).
// An object built while a transaction runs on its table leaves that
// transaction to the object that began it.
#pragma once

#include <cstdint>
#include <optional>

#include "base/callcode/callcode.h"
#include "base/startup/globals.h"
#include "storage/index/cursor.h"
#include "storage/limits.h"

struct SperrInhaber;

namespace tables {

inline constexpr uint32_t kMaxUseFriends = 55;

}  // namespace tables

void DB_Use(const char* table, const char* index, const CallCodeRec& ctx);
void DB_UseNr(uint16_t table, uint8_t index, uint64_t code);
void DBI_Use(uint16_t table, const CallCodeRec& ctx, uint8_t index);

// The access operations (each true on success; see the record interface).
bool DB_SetPerformanceAccess(int serverOption, bool withProtocol, uint64_t code);
bool DB_SetPerformanceAccessWithFriends(uint16_t count, const uint16_t* friends, uint64_t code);
bool DB_SetWriteAccess(uint8_t serverAccessKind, uint8_t serverOption, bool withProtocol, uint64_t code);
bool DB_SetWriteAccessWithFriends(uint8_t serverAccessKind, uint8_t serverOption, uint16_t count,
                                  const uint16_t* friends, bool withProtocol, uint64_t code, SperrInhaber* holder);
void DB_Release(bool withProtocol, uint64_t code);
void DB_ReleaseWithFriends(uint16_t count, const uint16_t* friends, bool withProtocol, uint64_t code);

class DB_UseObj {
public:
    DB_UseObj(uint64_t code, uint8_t flag = 0, int32_t passAlong = 0, int32_t slot = 0);
    static DB_UseObj DB_UseObj_Name(const char* table, const char* index, const CallCodeRec& ctx);
    static DB_UseObj DB_UseObj_Nr(uint16_t table, uint64_t code);
    static DB_UseObj DB_UseObj_Default();
    ~DB_UseObj();
    DB_UseObj(DB_UseObj&& other) noexcept;
    DB_UseObj(const DB_UseObj&) = delete;
    DB_UseObj& operator=(const DB_UseObj&) = delete;
    DB_UseObj& operator=(DB_UseObj&&) = delete;

    void UseNr(uint16_t table);
    void SetTable(uint16_t table, uint64_t code);
    void Activate();
    // Begins a transaction on the table unless one was running at construction
    // or this object began one; true when a transaction now runs.
    bool TransaktionsAnfang();
    // Ends the transaction this object began now, with a commit; true when the
    // commit went through. False when it failed (its message was shown) or the
    // object began no transaction.
    bool TransaktionsEnde();
    // Ends the transaction this object began now, with a rollback: the table is
    // as before TransaktionsAnfang. False when the object began no transaction.
    bool TransaktionsAbbruch();
    // How the last transaction this object began ended: kNotEnded while none
    // ended (or none was begun), kCommitted, kCommitFailed or kRolledBack.
    // Asked after Release, or after the end of a scope through a moved-from copy
    // (the destructor commits like Release).
    enum class TransactionEnd : uint8_t { kNotEnded, kCommitted, kCommitFailed, kRolledBack };
    TransactionEnd transactionEnd() const { return transactionEnd_; }

    bool PerformanceLock(int serverOption = 0, bool withProtocol = false);
    bool WLock(uint8_t serverAccessMode, uint8_t secondMode, uint8_t option);
    bool PerformanceLockWithFriends(DB_UseObj* f1, DB_UseObj* f2 = nullptr, DB_UseObj* f3 = nullptr);
    bool PerformanceLockWithFriends29(DB_UseObj* const* friends, uint32_t count);
    bool PerformanceLockWithFriends55(DB_UseObj* const* friends, uint32_t count);
    bool WLockWithFriends(DB_UseObj* f1, DB_UseObj* f2 = nullptr, DB_UseObj* f3 = nullptr);
    bool WLockWithFriends55(DB_UseObj* const* friends, uint32_t count);
    int32_t Release(uint64_t code);

    uint16_t table() const { return table_; }
    bool groupMember() const { return groupMember_ != 0; }
    uint32_t friendCount() const { return friendCount_; }
    int32_t levelReached() const { return levelReached_; }
    bool transactionBegun() const { return transactionBegun_ != 0; }

private:
    void Snapshot();
    bool Valid() const;
    int32_t TableLevel() const;
    bool RaisedLevel() const;
    bool LockFriends(DB_UseObj* const* friends, uint32_t count, bool write, bool fallBackAlone, int form);
    CallCodeRec Ctx() const;
    bool EndTransaction(bool commit);
    void TakePosition();
    void PutPositionBack();

    uint16_t table_ = base::kNoTable;
    uint16_t previousTable_ = base::kNoTable;
    uint8_t index_ = 0;
    uint8_t previousIndex_ = 0;
    int32_t levelAtStart_ = 0;
    int32_t levelReached_ = 0;
    uint8_t transactionBegun_ = 0;
    uint8_t transactionAtStart_ = 0;
    TransactionEnd transactionEnd_ = TransactionEnd::kNotEnded;
    uint32_t friendCount_ = 0;
    uint16_t friendTables_[tables::kMaxUseFriends] = {};
    DB_UseObj* friends_[tables::kMaxUseFriends] = {};
    uint8_t groupMember_ = 0;
    uint8_t friendsOneByOne_ = 0;
    uint8_t writeOption_ = 0;
    uint64_t code_ = 0;
    uint8_t flag_ = 0;
    int32_t passAlong_ = 0;
    int32_t slot_ = 0;
    bool moved_ = false;
    int uncaughtAtStart_ = 0;  // exceptions in flight when the object was built
    // The cursor of the table's current index when the object was made; put
    // back when the object gives its table up, so that a walk over the table
    // outside the object goes on where it stood.
    std::optional<storage::SavedCursor> position_;
};

namespace tables {

void ResetUseState();

}  // namespace tables
