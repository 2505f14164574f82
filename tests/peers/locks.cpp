// Record locks and the tables held by an access, and the accesses waiting for them.

#include "server.h"

namespace kvpeer::serve {

std::map<std::pair<TableId, uint32_t>, SessionState*> g_locks;
std::map<TableId, SessionState*> g_holds;

namespace {

// The session other than `self` that holds a record locked, either way; none
// when no other holds it.
const SessionState* OtherHolder(TableId table, uint32_t record, const SessionState* self)
{
    auto it = g_locks.find({table, record});
    if (it != g_locks.end() && it->second != self)
        return it->second;
    for (const auto& s : g_sessions) {
        if (s.get() == self)
            continue;
        auto l = s->listLocks.find(table);
        if (l != s->listLocks.end() && std::find(l->second.begin(), l->second.end(), record) != l->second.end())
            return s.get();
    }
    return nullptr;
}

// Whether a mode holds the tables of its group until the access ends.
bool Holds(uint8_t mode) { return mode >= 4 && mode <= 9; }

}  // namespace

// Grants the accesses that waited for held tables once none of their tables
// is held by another, in the order the sessions came. A waiting access one of
// whose numbers the client has since opened anew (for another table, or
// refused) is refused instead, as a request naming a number the client did
// not open: it was asked for the table the number stood for then, and is
// neither granted on what the number stands for now nor kept.
void GrantWaiting()
{
    SessionState* self = g_cur;
    for (auto& s : g_sessions) {
        SessionState::PendingAccess& p = s->pending;
        if (!p.active || !p.held || !s->conn)
            continue;
        const std::optional<uint16_t> moved = MovedNumber(*s, p.tables, p.ids);
        if (!moved && HeldByOther(p.tables, s.get()))
            continue;
        const SessionState::PendingAccess grant = p;
        p = {};
        g_cur = s.get();
        if (moved) {
            SendServerError(*s->conn, 243, grant.mode, 43,
                            "waiting access names table number " + std::to_string(*moved) + " opened anew");
            continue;
        }
        Record("GRANT waiting mode=" + std::to_string(grant.mode) + " to=" + s->computerName);
        GrantAccess(*s->conn, grant.mode, grant.block, grant.tables);
    }
    g_cur = self;
}

// Ends the accesses a session holds; the accesses that waited for them are
// granted.
void ReleaseHoldsOf(SessionState* s)
{
    bool any = false;
    for (auto it = g_holds.begin(); it != g_holds.end();) {
        if (it->second == s) {
            Record("UNHOLD table=" + NumberText(*s, it->first) + " name=" + g_tables.FileName(it->first));
            it = g_holds.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    if (any)
        GrantWaiting();
}

void ReleaseLocksOf(SessionState* s)
{
    for (auto it = g_locks.begin(); it != g_locks.end();)
        it = it->second == s ? g_locks.erase(it) : std::next(it);
    s->listLocks.clear();
    s->pending = {};
    ReleaseHoldsOf(s);
}

// The record locks that the other sessions hold on a table, as its lock list
// names them: those of the lock command first, then each session's list, in
// the order they were stored; at most 12 (the list holds no more).
std::vector<LockEntry> OthersLocks(TableId table, const SessionState* self)
{
    std::vector<LockEntry> out;
    auto add = [&](const SessionState& s, uint32_t record) {
        for (const LockEntry& e : out)
            if (e.record == record)
                return;
        if (out.size() < kMaxLockEntries)
            out.push_back({record, s.computerNr, 1, s.computerName, 1, s.userName});
    };
    for (const auto& [key, s] : g_locks)
        if (key.first == table && s != self)
            add(*s, key.second);
    for (const auto& s : g_sessions) {
        if (s.get() == self)
            continue;
        auto l = s->listLocks.find(table);
        if (l != s->listLocks.end())
            for (uint32_t record : l->second)
                add(*s, record);
    }
    return out;
}

// The holder information of a session's lock: reason 0, the table (the
// asking client's number), its computer number and name, user number 1 and
// its user name.
void FillHolder(uint8_t* inUse, const SessionState& holder, uint16_t table)
{
    StoreLE16(inUse + 12, table);
    StoreLE16(inUse + 14, holder.computerNr);
    PutText(inUse + 16, 30, holder.computerName);
    StoreLE16(inUse + 48, 1);
    PutText(inUse + 50, 30, holder.userName);
}

void HandleLock(Connection& c, const Request& r)
{
    if (r.Size() != 38)
        return SendServerError(c, 239, 12, 0, "lock request of " + std::to_string(r.Size()) + " bytes");
    const uint16_t table = LoadLE16(&r.bytes[32]);
    const uint32_t record = LoadLE32(&r.bytes[34]);
    uint8_t inUse[80] = {};
    if (!g_serving || g_opt.lockCodeGiven) {
        Record("LOCK table=" + std::to_string(table) + " record=" + std::to_string(record));
        inUse[0] = 6;
        inUse[14] = 2;
        PutText(inUse + 16, 30, "PC 2");
        inUse[48] = 3;
        PutText(inUse + 50, 30, "Anna");
        SendPacket(c, 12, g_opt.lockCode, 0, r.Block(), inUse, sizeof inUse, true);
        return;
    }
    const std::optional<TableId> id = table < kTableNumberLimit ? BoundTable(*g_cur, table) : std::nullopt;
    if (!id)
        return SendServerError(
            c, 243, 12, 43, "table number " + std::to_string(table) + (table < kTableNumberLimit ? " not opened" : ""));
    const SessionState* other = OtherHolder(*id, record, g_cur);
    uint8_t code = kCodeGranted;
    if (other) {
        code = 2;
        FillHolder(inUse, *other, table);
    } else {
        g_locks[{*id, record}] = g_cur;
    }
    Record("LOCK table=" + std::to_string(table) + " record=" + std::to_string(record) +
           (other ? " held by " + other->computerName : " granted"));
    SendPacket(c, 12, code, 0, r.Block(), inUse, sizeof inUse, true);
}

void HandleRelease(Connection&, const Request& r)
{
    if (r.Size() != 38) {
        Record("FAULT release request of " + std::to_string(r.Size()) + " bytes");
        return;
    }
    const uint16_t table = LoadLE16(&r.bytes[32]);
    const uint32_t record = LoadLE32(&r.bytes[34]);
    Record("RELEASE table=" + std::to_string(table) + " record=" + std::to_string(record));
    // A release names a table the client opened; any other is passed over
    // (a release is not answered).
    const std::optional<TableId> id = BoundTable(*g_cur, table);
    if (!id)
        return;
    auto it = g_locks.find({*id, record});
    if (it != g_locks.end() && it->second == g_cur)
        g_locks.erase(it);
    // A lock the client took from a lock list is released the same way.
    auto l = g_cur->listLocks.find(*id);
    if (l != g_cur->listLocks.end())
        l->second.erase(std::remove(l->second.begin(), l->second.end(), record), l->second.end());
}

// The "in use" answer to an access (result 6 or 7): its description holds
// the in-use information alone.
void SendInUse(Connection& c, uint8_t mode, uint8_t code, uint32_t request, const uint8_t inUse[80])
{
    std::vector<uint8_t> payload(kDescriptionStart - kHeader);
    std::vector<uint8_t> d;
    PutInUse(d, inUse);
    StoreLE32(&payload[4], uint32_t(kDescriptionStart + d.size()));
    payload.insert(payload.end(), d.begin(), d.end());
    Out o;
    o.befehl = mode;
    o.code = code;
    o.paketnummer = request;
    o.payload = payload.data();
    o.payloadLen = payload.size();
    o.genericCompress = false;
    o.unkompr = uint32_t(kHeader + payload.size());
    SendPacket(c, o);
}

// The other session that holds one of the tables (the numbers of `self`) in
// its access, or none; `held` is set to the number of the first table it holds.
const SessionState* HeldByOther(const std::vector<uint16_t>& tables, const SessionState* self, uint16_t* held)
{
    for (uint16_t t : tables) {
        const std::optional<TableId> id = BoundTable(*self, t);
        auto h = id ? g_holds.find(*id) : g_holds.end();
        if (h != g_holds.end() && h->second != self) {
            if (held)
                *held = t;
            return h->second;
        }
    }
    return nullptr;
}

// Grants an access: a lock or write access holds its tables. The callers
// pass numbers that stand for the tables asked for; one that stands for none
// is refused before anything is held.
void GrantAccess(Connection& c, uint8_t mode, uint32_t request, const std::vector<uint16_t>& tables)
{
    std::vector<TableId> ids;
    for (uint16_t t : tables) {
        const std::optional<TableId> id = BoundTable(*g_cur, t);
        if (!id)
            return SendServerError(c, 243, mode, 43, "table number " + std::to_string(t) + " not opened");
        ids.push_back(*id);
    }
    if (Holds(mode))
        for (TableId id : ids)
            g_holds[id] = g_cur;
    SendAccessAnswer(c, mode, request, tables);
}

}  // namespace kvpeer::serve
