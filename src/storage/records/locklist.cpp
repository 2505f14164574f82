/*
 * Keeps each table's list of locked record numbers and decides each lock request in one of three
 * ways: through the database server, from the server's lock list held in the table, or by a
 * one-byte region lock on the local file. FileSub_SperreSatz appends a number only when the lock
 * is granted, and marks whether it was decided locally. The release functions use that mark to
 * skip the server call for such entries, and they give a region lock back only when no other entry
 * of the same number is left.
 */
#include "storage/records/locklist.h"

#include <cstring>

#include "base/services/serverservices.h"
#include "storage/blockfile/errors.h"
#include "storage/locks/regionlock.h"
#include "storage/records/callcodes_records.h"
#include "storage/records/sperrinhaber.h"
#include "storage/services/serverclient.h"

namespace {

// The server's access of level 3 or more with a mode byte from 4 to 8: locks are
// decided from the server's lock list.
bool DecidedFromServerList(const BDatei& t)
{
    return t.accessLevel >= storage::kLevelReadForWrite && t.serverAccessMode >= 4 && t.serverAccessMode <= 8;
}

uint16_t DecideLocally(BDatei& t, uint32_t n, SperrInhaber* holder, const CallCodeRec& ctx)
{
    storage::StorageServerServices& server = storage::StorageServer();
    // The caller's own entries are recognised by the computer number modulo 1000 and the session;
    // for example computer 12345 matches an entry holding 345 or 1345.
    const uint16_t me = uint16_t(server.ComputerNumber() % 1000);
    uint8_t session = server.SessionNumber();
    // A session below 1 is counted as 1, so an entry with session 1 counts as the caller's own
    // when the server reports 0.
    if (session < 1)
        session = 1;
    for (const storage::ServerLockEntry& e : t.serverLocks) {
        // A zero record number ends the used part of the list, and entries after it are not looked
        // at.
        if (e.recordNumber == 0)
            break;
        if (e.recordNumber != n)
            continue;
        if (e.computerNumber % 1000 == me && e.sessionNumber == session)
            continue;
        // When askServer is set, the first foreign entry for the number hands the decision to the
        // server instead of refusing here.
        if (t.askServer)
            return uint16_t(server.Server_SatzSperre(t.tableNumber, n, holder, ctx));
        if (holder) {
            *holder = SperrInhaber{};
            holder->tableNumber = t.tableNumber;
            holder->computerNumber = e.computerNumber;
            holder->secondNumber = e.sessionNumber;
            std::memcpy(holder->name1, e.holderName, strnlen(e.holderName, SperrInhaber::kNameLen));
            std::memcpy(holder->name2, e.userName, strnlen(e.userName, SperrInhaber::kNameLen));
        }
        return storage::kLockHeld;
    }
    return storage::kLockGranted;
}

}  // namespace

bool storage::TableInServerMode(const BDatei& table) { return table.multiUser && Server_IstAktiv(); }

uint16_t FileSub_SperreSatz(BDatei& t, uint32_t n, SperrInhaber* holder, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_SperreSatz);
    if (n == 0)
        return storage::kLockNumberZero;
    // A full list is refused before the server or the file is asked, so no lock is taken that
    // could not be recorded.
    if (t.lockCount >= storage::kMaxRecordLocks) {
        storage::BlockFileError(storage::kLockListFull, false, rc, {storage::PoolText(t.bareName)});
        return storage::kLockListFull;
    }
    uint16_t result;
    bool local = false;
    if (storage::TableInServerMode(t)) {
        if (DecidedFromServerList(t)) {
            result = DecideLocally(t, n, holder, rc);
            local = true;
        } else {
            result = uint16_t(storage::StorageServer().Server_SatzSperre(t.tableNumber, n, holder, rc));
        }
    } else if (t.multiUser) {
        result = uint16_t(FileSub_SperreSatzLokal(t.file.handle, n));
    } else {
        result = storage::kLockGranted;
    }
    // Only a granted lock enters the list; a refused or failed one leaves the list unchanged.
    if (result != storage::kLockGranted)
        return result;
    t.lockNumbers[t.lockCount] = n;
    // The mark lets both release functions skip the server call for locks that were decided from
    // the table's own copy of the list.
    t.lockDecidedLocally[t.lockCount] = local ? 1 : 0;
    ++t.lockCount;
    return storage::kLockGranted;
}

void FileSub_FreigabeSatz(BDatei& t, uint32_t n, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_FreigabeSatz);
    if (t.lockCount == 0) {
        storage::BlockFileError(522, false, rc,
                                {storage::PoolText(t.file.fileName), storage::Dec(t.tableNumber), rc.Text()});
        return;
    }
    if (storage::TableInServerMode(t)) {
        if (!DecidedFromServerList(t))
            storage::StorageServer().Server_SatzFreigabe(t.tableNumber, n, rc);
        // Only the number's first entry in the held server list is removed: later entries move up
        // and the last slot is cleared, so the zero-number end of the list stays in place.
        for (size_t i = 0; i < storage::kServerLockEntries; ++i) {
            if (t.serverLocks[i].recordNumber == n) {
                for (size_t j = i; j + 1 < storage::kServerLockEntries; ++j)
                    t.serverLocks[j] = t.serverLocks[j + 1];
                t.serverLocks[storage::kServerLockEntries - 1] = storage::ServerLockEntry{};
                break;
            }
        }
    }
    // The last entry of the number goes (a single-user table may hold it twice).
    for (int i = int(t.lockCount) - 1; i >= 0; --i) {
        if (t.lockNumbers[i] != n)
            continue;
        for (int j = i; j + 1 < int(t.lockCount); ++j) {
            t.lockNumbers[j] = t.lockNumbers[j + 1];
            t.lockDecidedLocally[j] = t.lockDecidedLocally[j + 1];
        }
        --t.lockCount;
        t.lockNumbers[t.lockCount] = 0;
        t.lockDecidedLocally[t.lockCount] = 0;
        // The region lock goes back only after this entry is removed and no other entry of the
        // number remains, so a number locked twice keeps its region lock until both entries are
        // released.
        if (t.multiUser && !storage::TableInServerMode(t) && !FileSub_IstSatzGesperrt(t, n))
            FileSub_FreigabeSatzLokal(t.file.handle, n);
        return;
    }
}

void FileSub_FreigabeAlleSaetze(BDatei& t, const CallCodeRec& ctx)
{
    const CallCodeRec rc = CallCodeRec::CallCodeRec_Push(ctx, storage::kCC_FreigabeAlleSaetze);
    const bool server = storage::TableInServerMode(t);
    // Entries are removed from the end, and lockCount is lowered before the check, so
    // FileSub_IstSatzGesperrt sees only earlier entries and a region lock is released together
    // with the last entry of its number.
    while (t.lockCount > 0) {
        const uint8_t i = uint8_t(t.lockCount - 1);
        const uint32_t n = t.lockNumbers[i];
        if (server && !t.lockDecidedLocally[i])
            storage::StorageServer().Server_SatzFreigabe(t.tableNumber, n, rc);
        t.lockNumbers[i] = 0;
        t.lockDecidedLocally[i] = 0;
        t.lockCount = i;
        if (t.multiUser && !server && !FileSub_IstSatzGesperrt(t, n))
            FileSub_FreigabeSatzLokal(t.file.handle, n);
    }
}

bool FileSub_IstSatzGesperrt(const BDatei& t, uint32_t n)
{
    for (uint8_t i = 0; i < t.lockCount; ++i)
        if (t.lockNumbers[i] == n)
            return true;
    return false;
}
