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
// state of it (type 160): the description of what it lacks and the data, marked
// complete (Code bit 0x10) when they fit into the packet; else the table's
// entry alone, without the bit. The session then counts as holding the
// current state when the data went with it.
void SendOutOfBand(Connection& c, uint16_t t)
{
    SessionState& s = *g_cur;
    std::vector<uint8_t> data, d;
    TablePlan plan = g_tables.Plan(t, s.knownVersion[t], WholeForm::Plain, false, data);
    PutTableEntry(d, plan);
    uint8_t code = kCodeGranted | 0x10;
    if (kDescriptionStart + d.size() + data.size() > kMaxPacket) {
        TablePlan bare;
        bare.number = t;
        d.clear();
        PutTableEntry(d, bare);
        data.clear();
        code = kCodeGranted;
    } else {
        s.knownVersion[t] = g_tables.Version(t);
    }
    std::vector<uint8_t> payload(kDescriptionStart - kHeader);
    StoreLE32(&payload[0], uint32_t(data.size()));
    StoreLE32(&payload[4], uint32_t(kDescriptionStart + d.size()));
    payload.insert(payload.end(), d.begin(), d.end());
    payload.insert(payload.end(), data.begin(), data.end());
    Record("OUTOFBAND to=" + s.computerName + " table=" + std::to_string(t) + " code=" + std::to_string(code) +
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

// Tells every other client that these tables changed: a change notice, or with
// --out-of-band the change itself to those that hold the table.
void NotifyOthers(const std::vector<uint16_t>& tables)
{
    std::vector<uint8_t> payload;
    for (uint16_t t : tables) {
        payload.push_back(uint8_t(t));
        payload.push_back(uint8_t(t >> 8));
    }
    payload.push_back(0xFF);
    payload.push_back(0xFF);
    SessionState* self = g_cur;
    for (auto& s : g_sessions) {
        if (s.get() == self || !s->conn || !s->session.known)
            continue;
        g_cur = s.get();
        if (g_opt.outOfBand) {
            for (uint16_t t : tables)
                if (s->knownVersion[t] != 0)
                    SendOutOfBand(*s->conn, t);
            continue;
        }
        Record("NOTICE to=" + s->computerName + " tables=" + std::to_string(tables.size()));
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
        bool ok = t.number < 260 && fits(t.data, false);
        for (const StoredImage& i : t.indexes)
            ok = ok && fits(i, true);
        if (!ok) {
            Record("FAULT storing refused table=" + std::to_string(t.number));
            return;
        }
    }
    size_t at = 0;
    std::vector<uint16_t> changed;
    for (const StoredTable& t : st.tables) {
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
            g_tables.SetSize(t.number, image, i.size);
            g_tables.SetWords(t.number, image, i.words, i.kind == 5);
            for (const Range& r : i.ranges) {
                g_tables.Write(t.number, image, r.from, st.data.data() + at, r.to - r.from);
                at += r.to - r.from;
            }
        };
        apply(t.data, 0);
        for (size_t k = 0; k < t.indexes.size(); ++k)
            apply(t.indexes[k], uint32_t(k + 1));
        if (!any)
            continue;
        const bool current = g_cur->knownVersion[t.number] == g_tables.Version(t.number);
        g_tables.Commit(t.number);
        if (current)
            g_cur->knownVersion[t.number] = g_tables.Version(t.number);
        changed.push_back(t.number);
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
// folder's tables are served: access requests (modes 0 .. 9) get what changed
// since the client's version, the stream in parts of type 49, storing
// transfers (11, 18) are written into the images and announced to the other
// clients by a change notice (type 151), record locks are kept per client.

// The open of a table starts the client's copy of it anew: whatever it held
// of the table before (an earlier open in the same session, since closed), its
// next access is answered with the whole table. The session's other tables
// keep what it holds of them.
void HandleOpenTable(Connection& c, const Request& r)
{
    Record("OPEN code=" + std::to_string(g_opt.openCode));
    if (r.Size() >= kHeader + 2)
        g_cur->knownVersion.erase(LoadLE16(&r.bytes[kHeader]));
    const uint8_t payload[4] = {0x5C, 0, 0, 0};
    SendPacket(c, 17, g_opt.openCode, 0x2A, r.Block(), payload, sizeof payload, true);
}

// The granted answer to an access on `tables`: the description of what the
// client lacks, the stream's first part behind it, the rest on request.
void SendAccessAnswer(Connection& c, uint8_t mode, uint32_t request, const std::vector<uint16_t>& tables)
{
    SessionState& s = *g_cur;
    ++g_accessAnswers;
    s.stream.clear();
    s.streamSent = 0;
    std::vector<uint8_t> d;
    std::string line = "ACCESS mode=" + std::to_string(mode);
    for (uint16_t t : tables) {
        const size_t before = s.stream.size();
        // A transaction abort (9) voids what the client holds: its images
        // come whole again.
        const uint64_t known = mode == 9 ? 0 : s.knownVersion[t];
        TablePlan plan =
            g_tables.Plan(t, known, g_opt.packed ? WholeForm::Packed : WholeForm::Plain, g_opt.wholeOnly, s.stream);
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
        const std::vector<LockEntry> locks = OthersLocks(t, &s);
        PutLockList(d, locks);
        if (!locks.empty())
            Record("LOCKLIST table=" + std::to_string(t) + " entries=" + std::to_string(locks.size()) +
                   " first=" + std::to_string(locks[0].record) + " holder=" + locks[0].computerName);
        s.knownVersion[t] = g_tables.Version(t);
        line += " table=" + std::to_string(t) + " kind=" + std::to_string(plan.data.kind) +
                " ranges=" + std::to_string(plan.data.ranges.size()) +
                " bytes=" + std::to_string(s.stream.size() - before);
    }
    // Tables the client holds in an older state than the server's.
    std::vector<uint16_t> changed;
    for (const auto& [t, v] : s.knownVersion)
        if (v != 0 && v < g_tables.Version(t) && std::find(tables.begin(), tables.end(), t) == tables.end() &&
            changed.size() < kMaxChanged)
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
    for (uint32_t i = 0; i < r.bytes[41]; ++i) {
        const uint16_t t = LoadLE16(&r.bytes[42 + 2 * i]);
        if (t >= 260)
            return SendServerError(c, 243, r.Befehl(), 43, "table number " + std::to_string(t));
        tables.push_back(t);
    }
    g_cur->storing = SessionState::Storing{};
    if (g_opt.inUseTable >= 0 && std::find(tables.begin(), tables.end(), uint16_t(g_opt.inUseTable)) != tables.end() &&
        (g_opt.inUseMode < 0 || g_opt.inUseMode == r.Befehl())) {
        // In use elsewhere: the answer names the holder; the request stays open
        // until the client cancels (a write test is not waited for).
        Record("INUSE table=" + std::to_string(g_opt.inUseTable) + " code=" + std::to_string(g_opt.inUseCode));
        if (r.Befehl() != 8)
            g_cur->pending = {true, r.Befehl(), r.Block(), tables};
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
    if (const SessionState* holder = HeldByOther(tables, g_cur)) {
        // Held in another client's lock or write access: in use (7), naming
        // the holder; the request is answered once the holder's access ended
        // (a write test, which the client does not wait for, is not kept).
        const uint16_t table = *std::find_if(tables.begin(), tables.end(), [&](uint16_t t) {
            auto h = g_holds.find(t);
            return h != g_holds.end() && h->second == holder;
        });
        Record("HELD table=" + std::to_string(table) + " mode=" + std::to_string(r.Befehl()) +
               " by=" + holder->computerName);
        if (r.Befehl() != 8)
            g_cur->pending = {true, r.Befehl(), r.Block(), tables, true};
        uint8_t inUse[80] = {};
        FillHolder(inUse, *holder, table);
        SendInUse(c, r.Befehl(), 7, r.Block(), inUse);
        return;
    }
    GrantAccess(c, r.Befehl(), r.Block(), tables);
}

// The cancel of a lock wait: confirmed (type 10); with --late-answer the grant
// of the waiting access goes out first, as if it crossed the cancel.
void HandleCancel(Connection& c, const Request& r)
{
    if (!g_serving)
        return SendServerError(c, 239, r.Befehl(), 0, "unknown command " + std::to_string(r.Befehl()));
    SessionState::PendingAccess p = g_cur->pending;
    g_cur->pending = {};
    Record("CANCEL kind=" + std::to_string(r.Code()) + (p.active ? " pending" : ""));
    if (p.active && !p.held && g_opt.lateAnswer) {
        Record("LATE answer mode=" + std::to_string(p.mode));
        SendAccessAnswer(c, p.mode, p.block, p.tables);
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
// sends the next); the last completes the announced bytes and is not.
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
        st.active = true;
        st.tables = std::move(*tables);
        // The lock lists name every record the client now holds locked on
        // each table of the transfer.
        for (const StoredTable& t : st.tables) {
            g_cur->listLocks[t.number] = t.locks;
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
