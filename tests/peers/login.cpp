// The login, the logoff and the log entries.

#include "server.h"

namespace kvpeer::serve {

// Answers the login, logoff and log-entry requests. A login request is descrambled on a copy,
// checked against the options by CheckLogin, and answered with a code picked from the check result
// and the login knobs; FillLoginAnswer, WriteFileList and a freshly scrambled header make the
// answer, which --login-length may cut short. A passing login stores its computer number and names
// on the current session, and codes 0 and 12 also store its login identifier. g_logins counts
// every login request of the run, refused and malformed ones too, and both that identifier and the
// --login-code limit rest on it.
uint64_t g_logins = 0;
// Counts the logins without a computer number while tables are served, so each gets its own: with
// --computer-number 1 the first such login gets 1, the next 2.
uint16_t g_tableLogins = 0;

namespace {

// The company short names compared without case, in code page 1252.
bool SameCompany(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper1252(uint8_t(a[i])) != Upper1252(uint8_t(b[i])))
            return false;
    return true;
}

// Why a login request fails the checks, or empty when it passes.
std::string CheckLogin(const uint8_t* p)
{
    // The request's fixed fields must hold exactly these values; any other form is refused before
    // its texts are read.
    if (LoadLE32(p + 28) != 200 || LoadLE32(p + 38) != 1 || LoadLE32(p + 603) != 607)
        return "form";
    const std::string rechner = FieldText(p + 43, 50);
    const std::string user = FieldText(p + 93, 30);
    // Both names empty is refused even when neither --workstation nor --user is given.
    if (rechner.empty() && user.empty())
        return "workstation";
    if (g_opt.workstation && rechner != *g_opt.workstation)
        return "workstation";
    if (g_opt.user && user != *g_opt.user)
        return "user";
    const bool cloud = p[156] == 1;
    if ((g_opt.customer || g_opt.password) && !cloud)
        return "cloud";
    if (g_opt.customer && LoadLE32(p + 157) != *g_opt.customer)
        return "customer";
    if (g_opt.password && FieldText(p + 244, 80) != *g_opt.password)
        return "password";
    if (g_opt.company && !SameCompany(FieldText(p + 161, 80), *g_opt.company))
        return "company";
    return {};
}

// The login identifier of the current login: one of its own per login, so that
// a reconnect can be told from one of another session.
uint64_t LoginKennung() { return g_opt.kennung ^ 0xFFFF0000ull ^ (g_logins << 32); }

// The answer body of each code: the fields that the code's handling reads.
void FillLoginAnswer(uint8_t* a, uint8_t code, uint32_t customer, uint16_t rechnerNr)
{
    StoreLE32(a + 193, 0);  // no start-up progress
    if (code == 2) {
        StoreLE16(a + 198, uint16_t(g_opt.computerNumber + 1));  // first free number
        StoreLE16(a + 200, 1);
        StoreLE16(a + 202, 7);
        PutText(a + 358, 20, "KASSE-2");
        PutText(a + 378, 20, "kasse");
        PutText(a + 398, 20, "Rezeption");
    } else if (code == 11) {
        StoreLE16(a + 198, g_opt.computerNumber);
    } else if (code == 7) {
        a[197] = 2;
        StoreLE16(a + 198, 3);
        StoreLE16(a + 200, 4);
        PutText(a + 358, 20, "BUERO-1");
        PutText(a + 378, 20, "BUERO-2");
        a[1958] = 1;
        a[1959] = 2;
        a[2038] = 1;
        a[2039] = 1;
    } else {
        PutText(a + 358, 40, "Korvandi Testserver");
        PutText(a + 398, 80, "Testbenutzer");
        PutText(a + 478, 20, "Test");
        a[2038] = 1;  // the channel's login value
    }
    StoreLE64(a + 2118, g_opt.kennung);
    StoreLE64(a + 2126, LoginKennung());
    StoreLE32(a + 2190, g_opt.serverDate);
    StoreLE32(a + 2195, customer);
    StoreLE16(a + 2199, rechnerNr);
}

// Files of the list: the folder's, then the extra names. Built once: the folder is
// read at start-up and the knobs do not change.
std::vector<ServedFile> BuildListedFiles()
{
    // The extra names get the fixed content and its identity; the damage knobs then flip one byte
    // of an identity after it is computed, so an extra name can carry a damaged identity too.
    std::vector<ServedFile> files = g_files;
    for (const std::string& n : g_opt.listExtra) {
        ServedFile f;
        f.name = n;
        f.data.assign(kPlanted.begin(), kPlanted.end());
        f.ident = MakeIdent(f.data.data(), f.data.size(), 0, 0, 0);
        files.push_back(std::move(f));
    }
    for (ServedFile& f : files)
        if (Listed(g_opt.badIdent, f.name))
            f.ident[kIdCrc64_1] ^= 0xFF;
    for (ServedFile& f : files)
        if (Listed(g_opt.badIdentSum, f.name))
            f.ident[kIdByteSumme] ^= 0xFF;
    return files;
}

}  // namespace

void HandleLogoff(Connection& c, const Request& r)
{
    Record("LOGOFF block=" + std::to_string(r.Block()));
    SendPacket(c, 24, 1, 0, r.Block(), nullptr, 0, true);
    // The session is over: a later reconnect finds it closed; its record
    // locks go.
    Sess().known = false;
    // ReleaseLocksOf also drops the session's waiting access and held tables, which may grant
    // other sessions' waiting accesses and send on their connections; GrantWaiting puts g_cur back
    // afterwards.
    ReleaseLocksOf(g_cur);
}

void HandleLogEntry(Connection& c, const Request& r)
{
    if (r.Size() != 1051) {
        SendServerError(c, 243, 0, 43, "log entry of " + std::to_string(r.Size()) + " bytes");
        return;
    }
    const uint8_t* p = r.bytes.data();
    char chain[17];
    std::snprintf(chain, sizeof chain, "%016llx", static_cast<unsigned long long>(LoadLE64(p + 34)));
    size_t len = 0;
    // The text starts at 51 and may run up to 1000 bytes; 51 + 1000 is the 1051 checked above, so
    // the scan never reads past the request, and a text with no zero inside it is refused.
    while (len < 1000 && p[51 + len] != 0)
        ++len;
    if (len == 1000) {
        SendServerError(c, 248, 0, 48, "log entry without its end");
        return;
    }
    Record("LOG " + std::string(chain) + " " + std::to_string(LoadLE16(p + 42)) + " " +
           std::string(reinterpret_cast<const char*>(p + 51), len));
}

const std::vector<ServedFile>& ListedFiles()
{
    static const std::vector<ServedFile> files = BuildListedFiles();
    return files;
}

void HandleLogin(Connection& c, const Request& r)
{
    // Counted before the size check, so even a malformed login advances the count, the next
    // login's identifier and the --login-code limit.
    ++g_logins;
    Xfer() = Transfer{};
    if (r.Size() != 625) {
        SendServerError(c, 243, 0, 43, "login of " + std::to_string(r.Size()) + " bytes");
        return;
    }
    std::vector<uint8_t> q = r.bytes;
    uint8_t* p = q.data();
    std::string why;
    if (!Scramble(p + 38, 569, p + 32, kSelectorLoginRequest))
        why = "scramble";
    else
        why = CheckLogin(p);
    uint16_t nr = uint16_t(why.empty() ? LoadLE16(p + 341) : 0);
    const bool numberMissing = why.empty() && nr == 0;
    // A missing number is handed out: while serving tables each such login gets the next one
    // (--computer-number, then one above it, and so on); otherwise every one gets
    // --computer-number.
    if (nr == 0)
        nr = g_serving ? uint16_t(g_opt.computerNumber + g_tableLogins++) : g_opt.computerNumber;
    if (why.empty()) {
        g_cur->computerNr = nr;
        g_cur->computerName = FieldText(p + 43, 50);
        g_cur->userName = FieldText(p + 93, 30);
    }
    const uint32_t customer = why.empty() ? LoadLE32(p + 157) : 0;
    uint8_t code = 0;
    uint32_t f = 0;
    // A failed check gets --refuse-code; a passing login without a number gets 11 under
    // --ask-number; --login-code applies to the first N login requests of the run (all when N is
    // 0); otherwise the code is 0. With --login-code=7:2 the first two requests, if they pass, get
    // 7 with F 2990005 and the third gets 0.
    if (!why.empty()) {
        code = g_opt.refuseCode;
    } else if (g_opt.askNumber && numberMissing) {
        code = 11;
    } else if (g_opt.loginCode && (g_opt.loginCodeCount == 0 || g_logins <= g_opt.loginCodeCount)) {
        code = *g_opt.loginCode;
        f = g_opt.loginF.value_or(code == 7 ? 2990005u : code == 10 ? 10060u : 0u);
    }
    if (why.empty())
        Record("LOGIN rechner=" + FieldText(p + 43, 50) + " user=" + FieldText(p + 93, 30) +
               " nr=" + std::to_string(LoadLE16(p + 341)) + " liz=" + std::to_string(customer) +
               " cloud=" + std::to_string(p[156]) + " forced=" + std::to_string(p[23]) +
               " remote=" + std::to_string(p[42]) + " code=" + std::to_string(code));
    else
        Record("LOGIN REFUSED why=" + why + " code=" + std::to_string(code));

    std::vector<uint8_t> a(kLoginAnswerSize, 0);
    // Asking for a number, the server names none as this workstation's.
    FillLoginAnswer(a.data(), code, customer, g_opt.askNumber && numberMissing ? uint16_t(0) : nr);
    WriteFileList(a.data(), ListedFiles(), g_opt.list);
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // The header's varying bytes come from the clock, so successive answers are scrambled
    // differently.
    const uint32_t t = uint32_t(ts.tv_nsec) ^ uint32_t(ts.tv_sec);
    MakeScrambleHeader(&a[32], 2195, uint8_t(t >> 3), uint8_t(t >> 11), uint16_t(t >> 7), uint8_t(t >> 19));
    Scramble(&a[38], 2195, &a[32], kSelectorLoginAnswer);
    // Flipped after scrambling, so the body is scrambled right but the header's marker is not.
    if (g_opt.loginBadScramble)
        a[32] ^= 0x01;
    if (code == 0 || code == 12)
        Sess().loginKennung = LoginKennung();
    Out o;
    o.befehl = 21;
    o.code = code;
    o.fehlercode = f;
    o.paketnummer = r.Block();
    o.payload = a.data() + kHeader;
    // The payload starts after the header; --login-length cuts the answer to its first N bytes,
    // header included.
    o.payloadLen = g_opt.loginLength - kHeader;
    o.genericCompress = false;
    SendPacket(c, o);
}

}  // namespace kvpeer::serve
