// The served tables: the open, accesses with their stream, storing transfers and change notices.

#include "server.h"

namespace kvpeer::serve {

TableStore g_tables;
bool g_serving = false;
uint64_t g_accessAnswers = 0;
uint64_t g_streamParts = 0;

namespace {

// Sends the next part of the session's stream (type 49), packed when asked and
// shorter.
void SendStreamPart(Connection& c, uint32_t request)
{
    SessionState& s = *g_cur;
    const size_t n = std::min<size_t>(kPartData, s.stream.size() - s.streamSent);
    const uint8_t* data = s.stream.data() + s.streamSent;
    std::vector<uint8_t> z;
    Out o;
    o.befehl = 49;
    o.code = kCodeGranted;
    o.paketnummer = request;
    o.payload = data;
    o.payloadLen = n;
    o.genericCompress = false;
    o.unkompr = uint32_t(kHeader + n);
    if (g_opt.packParts && n > 0) {
        uLongf zl = compressBound(uLong(n));
        z.resize(zl);
        if (compress2(z.data(), &zl, data, uLong(n), 6) == Z_OK && zl < n) {
            o.payload = z.data();
            o.payloadLen = zl;
            o.code |= kCodePackedPart;
        }
    }
    s.streamSent += n;
    if (g_opt.dropStream && ++g_streamParts == g_opt.dropStream) {
        Record("DROP stream part=" + std::to_string(g_streamParts));
        o.dropHalf = true;
    }
    SendPacket(c, o);
}

// Breaks the description as a fault knob asks.
void BreakDescription(std::vector<uint8_t>& d, const std::vector<uint16_t>& tables)
{
    if (g_opt.badTag && g_accessAnswers == g_opt.badTag) {
        Record("FAULT bad tag");
        d.push_back(250);
        d.push_back(0);
    }
    if (g_opt.oversized == "locks") {
        d.push_back(2);
        d.push_back(13);
        for (uint32_t i = 0; i < 13; ++i) {
            std::vector<uint8_t> e(70, 0);
            StoreLE32(e.data(), i + 1);
            d.insert(d.end(), e.begin(), e.end());
        }
    } else if (g_opt.oversized == "tables") {
        for (uint32_t i = uint32_t(tables.size()); i <= kMaxTablesInGroup; ++i) {
            d.push_back(16);
            d.push_back(uint8_t(i));
            d.push_back(0);
        }
    } else if (g_opt.oversized == "indexes") {
        d.insert(d.end(), kMaxIndexes + 1, 32);
    } else if (g_opt.oversized == "changed") {
        d.push_back(0);
        d.push_back(kMaxChanged + 1);
        for (uint32_t i = 0; i <= kMaxChanged; ++i) {
            d.push_back(uint8_t(i + 1));
            d.push_back(0);
        }
    }
}

// The change of a table pushed to the current session, which holds an older
// state of it under its number `number` (type 160): the description of what it
// lacks and the data, marked complete (Code bit 0x10) when they fit into the
// packet; else the table's entry alone, without the bit. The session then
// counts as holding the current state when the data went with it. A number
// that stands for no table gets nothing.
void SendOutOfBand(Connection& c, uint16_t number)
{
    SessionState& s = *g_cur;
    auto bound = s.tables.find(number);
    if (bound == s.tables.end())
        return;
    SessionState::Bound& b = bound->second;
    std::vector<uint8_t> data, d;
    TablePlan plan = g_tables.Plan(b.table, number, b.known, WholeForm::Plain, false, data);
    PutTableEntry(d, plan);
    uint8_t code = kCodeGranted | 0x10;
    if (kDescriptionStart + d.size() + data.size() > kMaxPacket) {
        TablePlan bare;
        bare.number = number;
        d.clear();
        PutTableEntry(d, bare);
        data.clear();
        code = kCodeGranted;
    } else {
        b.known = g_tables.Version(b.table);
    }
    std::vector<uint8_t> payload(kDescriptionStart - kHeader);
    StoreLE32(&payload[0], uint32_t(data.size()));
    StoreLE32(&payload[4], uint32_t(kDescriptionStart + d.size()));
    payload.insert(payload.end(), d.begin(), d.end());
    payload.insert(payload.end(), data.begin(), data.end());
    Record("OUTOFBAND to=" + s.computerName + " table=" + std::to_string(number) + " code=" + std::to_string(code) +
           " bytes=" + std::to_string(data.size()));
    Out o;
    o.befehl = 160;
    o.code = code;
    o.payload = payload.data();
    o.payloadLen = payload.size();
    o.genericCompress = false;
    o.unkompr = uint32_t(kHeader + payload.size());
    SendPacket(c, o);
}

// Tells every other client that holds one of these tables open that it
// changed, under that client's numbers for it: a change notice, or with
// --out-of-band the change itself for each number whose copy holds the table.
void NotifyOthers(const std::vector<TableId>& tables)
{
    SessionState* self = g_cur;
    for (auto& s : g_sessions) {
        if (s.get() == self || !s->conn || !s->session.known)
            continue;
        // Its numbers for them, and those of them whose copy holds the table.
        std::vector<uint16_t> numbers, holding;
        for (const auto& [number, b] : s->tables)
            if (std::find(tables.begin(), tables.end(), b.table) != tables.end()) {
                numbers.push_back(number);
                if (b.known != 0)
                    holding.push_back(number);
            }
        if (numbers.empty())
            continue;
        g_cur = s.get();
        if (g_opt.outOfBand) {
            for (uint16_t number : holding)
                SendOutOfBand(*s->conn, number);
            continue;
        }
        std::vector<uint8_t> payload;
        std::string line = "NOTICE to=" + s->computerName + " tables=" + std::to_string(numbers.size());
        for (uint16_t number : numbers) {
            payload.push_back(uint8_t(number));
            payload.push_back(uint8_t(number >> 8));
            line += " table=" + std::to_string(number);
        }
        payload.push_back(0xFF);
        payload.push_back(0xFF);
        Record(line);
        SendPacket(*s->conn, 151, 0, 0, 0, payload.data(), payload.size(), true);
    }
    g_cur = self;
}

// Writes a complete storing transfer into the images: every range is checked
// first; a transfer with one outside its image is refused whole.
void ApplyStoring()
{
    SessionState::Storing& st = g_cur->storing;
    // Kind 5 (an index to be checked) brings its size and words alone.
    auto fits = [](const StoredImage& i, bool index) {
        if (index && i.kind == 5 && i.size <= kMaxImage)
            return i.ranges.empty();
        if (i.kind > 2 || i.size > kMaxImage)
            return i.kind == 0;
        for (const Range& r : i.ranges)
            if (r.from >= r.to || r.to > i.size)
                return false;
        return true;
    };
    for (const StoredTable& t : st.tables) {
        bool ok = t.number < kTableNumberLimit && fits(t.data, false);
        for (const StoredImage& i : t.indexes)
            ok = ok && fits(i, true);
        if (!ok) {
            Record("FAULT storing refused table=" + std::to_string(t.number));
            return;
        }
    }
    size_t at = 0;
    std::vector<TableId> changed;
    for (size_t e = 0; e < st.tables.size(); ++e) {
        const StoredTable& t = st.tables[e];
        const TableId table = st.ids[e];
        bool any = false;
        auto apply = [&](const StoredImage& i, uint32_t image) {
            if (i.kind == 0)
                return;
            any = true;
            uint32_t bytes = 0;
            for (const Range& r : i.ranges)
                bytes += r.to - r.from;
            Record("STORING table=" + std::to_string(t.number) + " image=" + std::to_string(image) +
                   " kind=" + std::to_string(i.kind) + " ranges=" + std::to_string(i.ranges.size()) +
                   " bytes=" + std::to_string(bytes));
            g_tables.SetSize(table, image, i.size);
            g_tables.SetWords(table, image, i.words, i.kind == 5);
            for (const Range& r : i.ranges) {
                g_tables.Write(table, image, r.from, st.data.data() + at, r.to - r.from);
                at += r.to - r.from;
            }
        };
        apply(t.data, 0);
        for (size_t k = 0; k < t.indexes.size(); ++k)
            apply(t.indexes[k], uint32_t(k + 1));
        if (!any)
            continue;
        // The client's copy under the number it stored by holds the change
        // when it held the version before it (and the number still stands
        // for the table).
        auto bound = g_cur->tables.find(t.number);
        const bool current = bound != g_cur->tables.end() && bound->second.table == table &&
                             bound->second.known == g_tables.Version(table);
        g_tables.Commit(table);
        if (current)
            bound->second.known = g_tables.Version(table);
        if (std::find(changed.begin(), changed.end(), table) == changed.end())
            changed.push_back(table);
    }
    Record("STORED tables=" + std::to_string(changed.size()) + " bytes=" + std::to_string(at));
    if (!changed.empty())
        NotifyOthers(changed);
}

}  // namespace

// ---- Tables -------------------------------------------------------------------------------
//
// Without --tables the open and the record locks are scripted (--open-code,
// --lock-code) and nothing else of the tables is answered. With --tables the
// folder's tables are served by their names: the open (17) ties the client's
// number to the table its short name names, access requests (modes 0 .. 9)
// get what changed since the version the client's copy holds, the stream in
// parts of type 49, storing transfers (11, 18) are written into the images and
// announced to the other clients that hold the table by a change notice (type
// 151), record locks are kept per client. A request that names a number no
// open of the client gave a table is refused as one naming an unknown table.
// A request is taken for the tables its numbers stood for when it came: a
// later part of a storing transfer, or the grant of a waiting access, whose
// number an open has since tied to another table or to none is refused the
// same way (the late answer of a cancelled wait is left out), never carried
// over to what the number stands for now.

std::optional<TableId> BoundTable(const SessionState& s, uint16_t number)
{
    auto it = s.tables.find(number);
    if (it == s.tables.end())
        return std::nullopt;
    return it->second.table;
}

std::string NumberText(const SessionState& s, TableId table)
{
    for (const auto& [number, b] : s.tables)
        if (b.table == table)
            return std::to_string(number);
    return "-";
}

std::optional<uint16_t> MovedNumber(const SessionState& s, const std::vector<uint16_t>& numbers,
                                    const std::vector<TableId>& ids)
{
    for (size_t i = 0; i < numbers.size(); ++i)
        if (i >= ids.size() || BoundTable(s, numbers[i]) != ids[i])
            return numbers[i];
    return std::nullopt;
}

namespace {

// Windows' "the file name is not valid": the answer to an open whose name
// cannot name the table's files.
constexpr uint32_t kErrorInvalidName = 123;
constexpr uint32_t kOpenRecordSize = 163;
constexpr uint32_t kShortNameAt = 3, kShortNameLength = 9;

// A name as the log shows it: printable ASCII as it is, every other byte (and
// the backslash) as \xHH.
std::string Printable(std::string_view name)
{
    std::string out;
    for (const char ch : name) {
        const uint8_t c = uint8_t(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += ch;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// What the session held of a table that none of its numbers stands for any
// more: its record locks on it go, as the client can no longer name them.
void ForgetTable(SessionState& s, TableId table)
{
    for (const auto& [number, b] : s.tables)
        if (b.table == table)
            return;
    s.listLocks.erase(table);
    for (auto it = g_locks.begin(); it != g_locks.end();)
        it = it->first.first == table && it->second == &s ? g_locks.erase(it) : std::next(it);
}

}  // namespace

// The open of a table ties the client's number to the table its short name
// names (a number used before for another table now stands for this one) and
// starts the client's copy anew: whatever it held under the number before (an
// earlier open in the same session, since closed), its next access is
// answered with the whole table. The session's other numbers keep what they
// hold. A name that cannot name the table's files is refused as the file
// system refuses such a name (Code 5, error 123), before any path is made,
// and leaves the number without a table: every later request that names it
// is refused as one naming a number the client did not open. Neither open
// carries the client's requests in progress that named the number over to
// what it stands for now (HandleStore, GrantWaiting, HandleCancel).
void HandleOpenTable(Connection& c, const Request& r)
{
    const uint8_t payload[4] = {0x5C, 0, 0, 0};
    if (!g_serving || g_opt.openCode != kCodeGranted) {
        Record("OPEN code=" + std::to_string(g_opt.openCode));
        SendPacket(c, 17, g_opt.openCode, 0x2A, r.Block(), payload, sizeof payload, true);
        return;
    }
    if (r.Size() < kHeader + kOpenRecordSize)
        return SendServerError(c, 243, 17, 43, "table open of " + std::to_string(r.Size()) + " bytes");
    const uint16_t number = LoadLE16(&r.bytes[kHeader]);
    if (number >= kTableNumberLimit)
        return SendServerError(c, 243, 17, 43, "table number " + std::to_string(number));
    const std::string name = FieldText(&r.bytes[kHeader + kShortNameAt], kShortNameLength);
    std::string why;
    const std::string key = TableKey(name, why);
    SessionState& s = *g_cur;
    const std::optional<TableId> before = BoundTable(s, number);
    if (key.empty()) {
        // The number stands for no table after a refused open.
        s.tables.erase(number);
        if (before)
            ForgetTable(s, *before);
        Record("OPEN code=5 table=" + std::to_string(number) + " refused name=" + Printable(name) + ": " + why);
        SendPacket(c, 17, 5, kErrorInvalidName, r.Block(), payload, sizeof payload, true);
        return;
    }
    const TableId table = g_tables.Open(key);
    s.tables[number] = SessionState::Bound{table, 0};
    if (before && *before != table)
        ForgetTable(s, *before);
    Record("OPEN code=1 table=" + std::to_string(number) + " name=" + g_tables.FileName(table));
    SendPacket(c, 17, kCodeGranted, 0x2A, r.Block(), payload, sizeof payload, true);
}

// The granted answer to an access on `tables`: the description of what the
// client lacks, the stream's first part behind it, the rest on request.
void SendAccessAnswer(Connection& c, uint8_t mode, uint32_t request, const std::vector<uint16_t>& tables)
{
    SessionState& s = *g_cur;
    // The callers pass numbers that stand for the tables asked for; one that
    // stands for none is refused before anything of the answer is made.
    std::vector<SessionState::Bound*> bound;
    for (uint16_t t : tables) {
        auto it = s.tables.find(t);
        if (it == s.tables.end())
            return SendServerError(c, 243, mode, 43, "table number " + std::to_string(t) + " not opened");
        bound.push_back(&it->second);
    }
    ++g_accessAnswers;
    s.stream.clear();
    s.streamSent = 0;
    std::vector<uint8_t> d;
    std::string line = "ACCESS mode=" + std::to_string(mode);
    for (size_t i = 0; i < tables.size(); ++i) {
        const uint16_t t = tables[i];
        const size_t before = s.stream.size();
        SessionState::Bound& b = *bound[i];
        // A transaction abort (9) voids what the client holds: its images
        // come whole again.
        const uint64_t known = mode == 9 ? 0 : b.known;
        TablePlan plan = g_tables.Plan(b.table, t, known, g_opt.packed ? WholeForm::Packed : WholeForm::Plain,
                                       g_opt.wholeOnly, s.stream);
        if (g_opt.rangePast && g_accessAnswers == g_opt.rangePast && (plan.data.kind == 2 || plan.data.kind == 3)) {
            // The data image's part runs 4,096 bytes past its size: the last
            // range, or the whole image, and the stream with it.
            Record("FAULT range past the image table=" + std::to_string(t));
            // A whole image goes as one range over it.
            uint32_t extra = 4096;
            if (plan.data.kind == 3) {
                plan.data.kind = 2;
                plan.data.ranges = {{0, plan.data.size}};
            }
            extra = plan.data.size + 4096 - plan.data.ranges.back().to;
            plan.data.ranges.back().to = plan.data.size + 4096;
            s.stream.insert(s.stream.begin() + long(before + plan.data.streamBytes), extra, 0);
            plan.data.streamBytes += extra;
        }
        PutTableEntry(d, plan);
        const std::vector<LockEntry> locks = OthersLocks(b.table, &s);
        PutLockList(d, locks);
        if (!locks.empty())
            Record("LOCKLIST table=" + std::to_string(t) + " entries=" + std::to_string(locks.size()) +
                   " first=" + std::to_string(locks[0].record) + " holder=" + locks[0].computerName);
        b.known = g_tables.Version(b.table);
        line += " table=" + std::to_string(t) + " kind=" + std::to_string(plan.data.kind) +
                " ranges=" + std::to_string(plan.data.ranges.size()) +
                " bytes=" + std::to_string(s.stream.size() - before);
    }
    // The numbers under which the client holds a table in an older state
    // than the server's.
    std::vector<uint16_t> changed;
    for (const auto& [t, b] : s.tables)
        if (b.known != 0 && b.known < g_tables.Version(b.table) &&
            std::find(tables.begin(), tables.end(), t) == tables.end() && changed.size() < kMaxChanged)
            changed.push_back(t);
    PutChangedList(d, changed);
    BreakDescription(d, tables);
    Record(line);
    const uint32_t end = uint32_t(kDescriptionStart + d.size());
    if (end > kMaxPacket - 1)
        return SendServerError(c, 243, mode, 0, "description of " + std::to_string(end) + " bytes");
    const size_t first = std::min<size_t>(s.stream.size(), kMaxPacket - end);
    std::vector<uint8_t> payload(kDescriptionStart - kHeader);
    StoreLE32(&payload[0], uint32_t(s.stream.size()));
    StoreLE32(&payload[4], end);
    payload.insert(payload.end(), d.begin(), d.end());
    uint8_t code = kCodeGranted;
    bool packedPart = false;
    if (g_opt.packParts && first > 0) {
        uLongf zl = compressBound(uLong(first));
        std::vector<uint8_t> z(zl);
        if (compress2(z.data(), &zl, s.stream.data(), uLong(first), 6) == Z_OK && zl < first) {
            payload.insert(payload.end(), z.begin(), z.begin() + long(zl));
            code |= kCodePackedPart;
            packedPart = true;
        }
    }
    if (!packedPart)
        payload.insert(payload.end(), s.stream.begin(), s.stream.begin() + long(first));
    s.streamSent = first;
    Out o;
    o.befehl = mode;
    o.code = code;
    o.paketnummer = request;
    o.payload = payload.data();
    o.payloadLen = payload.size();
    o.genericCompress = false;
    o.unkompr = uint32_t(end + first);
    SendPacket(c, o);
}

void HandleAccess(Connection& c, const Request& r)
{
    if (!g_serving)
        return SendServerError(c, 239, r.Befehl(), 0, "unknown command " + std::to_string(r.Befehl()));
    if (r.Size() != 244 || r.bytes[41] > kMaxTablesInGroup)
        return SendServerError(c, 243, r.Befehl(), 43, "access request of " + std::to_string(r.Size()) + " bytes");
    std::vector<uint16_t> tables;
    std::vector<TableId> ids;  // what they stand for now
    for (uint32_t i = 0; i < r.bytes[41]; ++i) {
        const uint16_t t = LoadLE16(&r.bytes[42 + 2 * i]);
        const std::optional<TableId> id = t < kTableNumberLimit ? BoundTable(*g_cur, t) : std::nullopt;
        if (!id)
            return SendServerError(c, 243, r.Befehl(), 43,
                                   "table number " + std::to_string(t) + (t < kTableNumberLimit ? " not opened" : ""));
        tables.push_back(t);
        ids.push_back(*id);
    }
    g_cur->storing = SessionState::Storing{};
    if (g_opt.inUseTable >= 0 && std::find(tables.begin(), tables.end(), uint16_t(g_opt.inUseTable)) != tables.end() &&
        (g_opt.inUseMode < 0 || g_opt.inUseMode == r.Befehl())) {
        // In use elsewhere: the answer names the holder; the request stays open
        // until the client cancels (a write test is not waited for).
        Record("INUSE table=" + std::to_string(g_opt.inUseTable) + " code=" + std::to_string(g_opt.inUseCode));
        if (r.Befehl() != 8)
            g_cur->pending = {true, r.Befehl(), r.Block(), tables, false, ids};
        uint8_t inUse[80] = {};
        StoreLE32(inUse, 6);
        StoreLE16(inUse + 12, uint16_t(g_opt.inUseTable));
        StoreLE16(inUse + 14, 9);
        PutText(inUse + 16, 30, "PC 9");
        StoreLE16(inUse + 48, 4);
        PutText(inUse + 50, 30, "Bernd");
        SendInUse(c, r.Befehl(), g_opt.inUseCode, r.Block(), inUse);
        return;
    }
    uint16_t table = 0;
    if (const SessionState* holder = HeldByOther(tables, g_cur, &table)) {
        // Held in another client's lock or write access: in use (7), naming
        // the holder; the request is answered once the holder's access ended
        // (a write test, which the client does not wait for, is not kept).
        Record("HELD table=" + std::to_string(table) + " mode=" + std::to_string(r.Befehl()) +
               " by=" + holder->computerName);
        if (r.Befehl() != 8)
            g_cur->pending = {true, r.Befehl(), r.Block(), tables, true, ids};
        uint8_t inUse[80] = {};
        FillHolder(inUse, *holder, table);
        SendInUse(c, r.Befehl(), 7, r.Block(), inUse);
        return;
    }
    GrantAccess(c, r.Befehl(), r.Block(), tables);
}

// The cancel of a lock wait: confirmed (type 10); with --late-answer the grant
// of the waiting access goes out first, as if it crossed the cancel, unless
// one of its numbers no longer stands for the table it was asked for (the
// access could not have been granted; the cancel ends it).
void HandleCancel(Connection& c, const Request& r)
{
    if (!g_serving)
        return SendServerError(c, 239, r.Befehl(), 0, "unknown command " + std::to_string(r.Befehl()));
    SessionState::PendingAccess p = g_cur->pending;
    g_cur->pending = {};
    Record("CANCEL kind=" + std::to_string(r.Code()) + (p.active ? " pending" : ""));
    if (p.active && !p.held && g_opt.lateAnswer) {
        if (const std::optional<uint16_t> moved = MovedNumber(*g_cur, p.tables, p.ids)) {
            Record("LATE answer left out: table number " + std::to_string(*moved) + " opened anew");
        } else {
            Record("LATE answer mode=" + std::to_string(p.mode));
            SendAccessAnswer(c, p.mode, p.block, p.tables);
        }
    }
    SendPacket(c, 10, kCodeGranted, 0, r.Block(), nullptr, 0, true);
}

void HandleNextPart(Connection& c, const Request& r)
{
    SessionState& s = *g_cur;
    if (!g_serving)
        return SendServerError(c, 239, r.Befehl(), 0, "unknown command " + std::to_string(r.Befehl()));
    if (s.streamSent >= s.stream.size()) {
        Record("PART without data");
        SendPacket(c, 49, 2, 0, r.Block(), nullptr, 0, true);
        return;
    }
    SendStreamPart(c, r.Block());
}

// A part of a storing transfer: 11 opens it with the description, 18 goes on.
// Each part but the last is answered (the client waits for that before it
// sends the next); the last completes the announced bytes and is not. The
// transfer goes into the tables its numbers stood for at its first part: a
// later part after an open that tied one of them to another table or to none
// is refused (243), the transfer with it, and the access ends as with any
// transfer that ended.
void HandleStore(Connection& c, const Request& r)
{
    if (!g_serving)
        return SendServerError(c, 239, r.Befehl(), 0, "unknown command " + std::to_string(r.Befehl()));
    std::vector<uint8_t> plain;
    const std::vector<uint8_t>* packet = &r.bytes;
    if (r.Code() & 0x80) {
        const uint32_t unkompr = LoadLE32(&r.bytes[kOffUnkompr]);
        if (unkompr < kHeader || unkompr > kMaxPacket)
            return SendServerError(c, 243, r.Befehl(), 43, "packed part of " + std::to_string(unkompr));
        plain.assign(r.bytes.begin(), r.bytes.begin() + kHeader);
        plain.resize(unkompr);
        uLongf zl = unkompr - kHeader;
        if (uncompress(plain.data() + kHeader, &zl, r.bytes.data() + kHeader, uLong(r.Size() - kHeader)) != Z_OK ||
            zl != unkompr - kHeader)
            return SendServerError(c, 243, r.Befehl(), 43, "packed part does not expand");
        packet = &plain;
    }
    const std::vector<uint8_t>& p = *packet;
    SessionState::Storing& st = g_cur->storing;
    uint32_t dataFrom = kHeader;
    if (r.Befehl() == 11) {
        st = SessionState::Storing{};
        const uint32_t end = p.size() >= kDescriptionStart ? LoadLE32(&p[36]) : 0;
        std::string err;
        std::optional<std::vector<StoredTable>> tables;
        if (end >= kDescriptionStart && end <= p.size())
            tables = ParseStoring(p.data() + kDescriptionStart, end - kDescriptionStart, err);
        else
            err = "end offset " + std::to_string(end);
        if (!tables)
            return SendServerError(c, 243, 11, 43, "storing description: " + err);
        for (const StoredTable& t : *tables) {
            const std::optional<TableId> table = BoundTable(*g_cur, t.number);
            if (!table)
                return SendServerError(c, 243, 11, 43,
                                       "storing names table number " + std::to_string(t.number) +
                                           (t.number < kTableNumberLimit ? " not opened" : ""));
            st.ids.push_back(*table);
        }
        st.active = true;
        st.tables = std::move(*tables);
        // The lock lists name every record the client now holds locked on
        // each table of the transfer.
        for (size_t e = 0; e < st.tables.size(); ++e) {
            const StoredTable& t = st.tables[e];
            g_cur->listLocks[st.ids[e]] = t.locks;
            std::string line = "LOCKS table=" + std::to_string(t.number) + " records=";
            for (uint32_t n : t.locks)
                line += std::to_string(n) + ",";
            Record(line);
        }
        for (const StoredTable& t : st.tables) {
            for (const Range& x : t.data.ranges)
                st.expected += x.to > x.from ? x.to - x.from : 0;
            for (const StoredImage& i : t.indexes)
                for (const Range& x : i.ranges)
                    st.expected += x.to > x.from ? x.to - x.from : 0;
        }
        dataFrom = end;
    } else if (!st.active) {
        Record("STORE part without a transfer");
        return SendServerError(c, 243, 18, 43, "storing part without its start");
    } else {
        std::vector<uint16_t> numbers;
        for (const StoredTable& t : st.tables)
            numbers.push_back(t.number);
        if (const std::optional<uint16_t> moved = MovedNumber(*g_cur, numbers, st.ids)) {
            st = SessionState::Storing{};
            SendServerError(c, 243, 18, 43, "storing names table number " + std::to_string(*moved) + " opened anew");
            ReleaseHoldsOf(g_cur);
            return;
        }
    }
    st.data.insert(st.data.end(), p.begin() + dataFrom, p.end());
    Record("STORE part=" + std::to_string(r.Befehl()) + " bytes=" + std::to_string(p.size() - dataFrom) +
           (r.Code() & 0x80 ? " packed" : ""));
    if (st.data.size() < st.expected) {
        SendPacket(c, 11, kCodeGranted, 0, r.Block(), nullptr, 0, true);
        return;
    }
    if (st.data.size() > st.expected)
        Record("FAULT storing brought " + std::to_string(st.data.size() - st.expected) + " bytes too many");
    else
        ApplyStoring();
    st = SessionState::Storing{};
    // The access ends with its storing transfer.
    ReleaseHoldsOf(g_cur);
}

}  // namespace kvpeer::serve
