// The command line: the usage text and the options it lists.

#include "server.h"

namespace kvpeer::serve {

// Filled by ParseOptions; every member it does not set keeps the default of its declaration in
// Options.
Options g_opt;

// clang-format off
const char kUsage[] = R"(  kv_testserver [options]          (--help prints this list)

  Transport
    --port=N            port on 127.0.0.1 (0: any free one); prints "PORT n"
    --log=FILE          one line per login, file request, log entry, logoff,
                        reconnect, refusal, fault (never a password)
    --delay=MS          wait before each answer
    --split=N           write answers in pieces of N bytes, 2 ms apart
    --bad-sum=K         the K-th answer (counted from 1 over the run) has a wrong SUM
    --bad-crc=K         ... a wrong CRC
    --bad-block=K       ... a block number 7 above the right one
    --short-length=K    ... SizeInhalt 16 (less than a header)
    --long-length=K     ... SizeInhalt 590,273 (only the header is sent)
    --drop-after=N      close a connection once N bytes went out on it
    --drop-mid=K        close the connection halfway through the K-th answer
    --refuse-reconnect=S[:R]  refuse every reconnect with status S, reason R
    --error=C:T[:CODE[:ERR]]  answer command C with a packet of type T (200 and
                        above: a server error; the connection is then closed)
    --compress          compress answer payloads when that makes them shorter
                        (not the login, file and archive answers: they have
                        their own forms)
    --filler            pad answers by the filler table (never the reconnect answer)
    --idle=MS           end after this long without a connection or request
                        (20000; 0: never)
    --end-with-input    end when the standard input ends (the starting test
                        holds the other end of a pipe: when it closes it or
                        dies, the server ends, however long it was idle); a
                        line "advance MS" on it moves the session clock on
    --session-limit=MS  end a session whose connection stays down longer than
                        this on the session clock (120000; 0: never): its
                        holds, record locks and waiting access go, and a later
                        reconnect of it is refused with status 3, reason 33
                        (the session clock runs with the real one; the
                        starting test may move it on, see --end-with-input)
    --checksum-vector   print "SUM=.. CRC=.." of the known 48-byte packet and end
    --scramble-vector   print the known login scramble vector in hex and end
    --ident=FILE        print the 49-byte identity of FILE in hex and end

  Login (command 21)
    --customer=N        the customer number a cloud login must carry
    --password=TEXT     the password a cloud login must carry (shows on the
                        command line: a run that lasts takes one of the two below)
    --password-file=FILE  ... read from FILE (its first line)
                        Without either, the environment's KV_TESTSERVER_PASSWORD
                        is the password when it is set.
    --company=TEXT      the company short name (compared without case, umlauts
                        too)
    The texts are UTF-8 (as any command line, file or environment); the login
    request carries code page 1252. A text that is not UTF-8 is taken as 1252.
    --workstation=NAME  the computer name the request must carry
    --user=NAME         the Windows user name the request must carry
                        (each check only when given; a cloud login is needed
                        when --customer or --password is given)
    --refuse-code=C     answer code of a login that fails a check (3)
    --login-code=C[:N[:F]]  answer code C to the first N logins (all when N is
                        missing or 0), with F at offset 28 (code 7: the
                        connected version, 2990005; code 10: the error, 10060)
    --computer-number=N the number given when the request carries 0 (1)
    --ask-number        a login that carries no computer number is answered with
                        code 11 (asking for one; the first free number is the
                        one of --computer-number); one that carries a number
                        is taken with it
    --kennung=N         the server-given identifier (0x4B56000000000001)
    --server-date=D.M.Y the server's date in the answer (none when missing)
    --login-length=N    send only the first N bytes of the answer (2233..66588)
    --login-bad-scramble  a wrong marker in the answer's scramble header

  Files (command 58) and the file list of the login answer
    --files=DIR         the regular files directly in DIR (sorted by name) make
                        the file list and are served by name, case-insensitive;
                        the list's times are the host's (creation = last write)
    --block-size=N      bytes of a file per answer block (65536; 1..500000)
    --plain-blocks      send blocks uncompressed
    --list-count=N      write N as the list's number of files
    --list-ident-offset=N  write N as the identity array's offset (the array is
                        placed there when it fits in the answer)
    --list-name-offset=N   the same for the name block
    --list-extra=NAME   one more list entry NAME (repeatable), for names such as
                        "..\x", "/etc/x", "C:\x"; served with a fixed content
    --bad-ident=NAME    the identity of NAME has a wrong CRC64_1 (list and answers);
                        for an archive document: a wrong checksum in its header
    --bad-ident-sum=NAME  the identity of NAME has a wrong byte sum (list and answers)
    --damage-block=NAME:K  block K (from 1) of NAME carries damaged data
    --drop-download=NAME:K close the connection halfway through block K of NAME
                        (once; the block is sent again after a reconnect)
    --file-code=NAME:K:CODE[:ERR]  answer block K of NAME with this Code byte
                        (and Fehlercode ERR) and no data; the transfer ends,
                        e.g. NAME:3:19 answers "nothing to send" after two blocks

  Archive documents (command 39)
    --archive=DIR       the documents, named as requested ("SRVDAT_00000042.KVDOK"),
                        plain; served stored: compressed, masked, with a header
    --bad-header=NAME   the archive header of NAME fails its own CRC-64

  Tables
    --open-code=N       answer a table open (command 17) with Code N (1), byte 32
                        of the answer 0x5C (with --tables and N 1 the open is
                        served, see there)
    --lock-code=N       answer every record lock (command 12) with Code N (1); the
                        in-use information names computer 2 "PC 2", user 3 "Anna"
    A record release (command 13) is logged and not answered.
    (--damage-block, --drop-download, --file-code and --block-size apply too)
    --tables=DIR        serve the tables of DIR, each known by its name: the
                        short name of a client's open (17), compared without
                        case (code page 1252), in upper case names its files
                        (UTF-8): "<NAME>.dat" the data file's image,
                        "<NAME>.<k>.idx" index k's (k 1-16), "<NAME>.<k>.idx.words"
                        the words of index k that travel beside its image;
                        e.g. "KUNDE.dat" for "Kunde" (a file whose name differs
                        only in case is the table's; two such files of one
                        image are refused). A table the folder lacks is served
                        empty, its files made by the first change stored. A name with '.', '/', '\', ':', '*', '?', '"',
                        '<', '>', '|', a control character, a byte that code
                        page 1252 leaves free, a blank at its start or end, or
                        a device's name ("CON", "NUL", "COM1", ...) is refused
                        (Code 5, error 123) before any path is made of it
                        (tabstore.h has the layout and that of the
                        description's information). The open ties the client's
                        number to the table (a number opened again for another
                        table stands for that one from then on); every request
                        and answer names the table by the client's number, and
                        a request naming a number the client did not open is
                        refused (server error 243). Access requests (modes
                        0-9) get what changed since the client's version (ranges,
                        or whole images; a transaction abort, 9, and the first
                        access after the table's open, 17, the whole
                        images), the stream in parts of type 49 on
                        request; storing transfers (11, 18) are written into the
                        images and files and announced to the other clients
                        that opened the table, under their numbers for it
                        (type 151); record locks are kept per client (unless
                        --lock-code is given) and refused naming the holder:
                        those of the lock command (12, released by 13) and those
                        a storing transfer's lock lists name (each transfer
                        replaces the client's list of the tables it names);
                        every access answer lists the other clients' locks on
                        each table (at most 12); each login without a computer
                        number gets one of its own. A lock or write access
                        (modes 4-9) holds its tables until the client's next
                        complete storing transfer (its access end), its logoff
                        or the end of its session: another client's access to
                        a held table is answered "in use" (7, naming the
                        holder) and granted once the holder's access ended
                        (a write test, mode 8, is not kept)
    --packed            whole images go packed (kind 4) when that is shorter
    --whole             never changed ranges: whole images only
    --pack-parts        the stream's parts go compressed (Code bit 0x20) when
                        that is shorter
    --in-use=T[:R[:M]]  an access on the client's table number T (with mode M
                        only, when given) is answered with result R (7; or 6)
                        naming computer 9
                        "PC 9", user 4 "Bernd"; the request stays open until
                        the client cancels (type 10 confirms), but for mode 8
                        (a write test, which the client does not wait for)
    --late-answer       ... the grant of that access goes out before the cancel's
                        confirmation, as if it crossed the cancel
    --out-of-band       a stored change goes to the other clients that hold the
                        table as out-of-band data (type 160: its description and
                        data, Code 0x11; 0x01 without the data when they do not
                        fit into one packet) instead of a change notice
    Fault knobs of the tables (K counts access answers or stream parts over the run)
    --range-past=K      in the K-th access answer the data image's changed ranges
                        or whole image (sent as one range) run 4,096 bytes past
                        its size (with the stream)
    --bad-tag=K         the K-th access answer's description ends in tag 250
    --oversized=WHAT    every access answer's description carries one entry too
                        many: locks (13 lock entries), tables (101), indexes (17),
                        changed (61 changed tables)
    --drop-stream=K     close the connection halfway through the K-th stream part
                        (type 49; once; sent again after a reconnect)
)";
// clang-format on

namespace {

// Reads an unsigned number in decimal, or in hex after a 0x or 0X prefix. The whole text must be
// digits of that base, so "12a", "-1", a leading blank, empty text or a value past the 64-bit
// range (from_chars reports it as out of range) all fail; "0x1F" and "31" both give 31.
bool ParseNum(std::string_view s, uint64_t& v)
{
    int base = 10;
    // The prefix counts only when something follows it: "0x" alone stays in base 10 and then fails
    // at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        base = 16;
    }
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // from_chars stops at the first character that is not a digit, so end must reach the last
    // character for the text to count as a number.
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// Splits colon-separated numbers: "7:2:10060" gives {7, 2, 10060}. Any piece that is not a number,
// including the empty piece of a leading, doubled or trailing colon, makes the whole result empty,
// so "7:" and "7::2" give {}; the callers therefore take an empty list as a failed parse.
std::vector<uint64_t> ParseList(std::string_view s)
{
    std::vector<uint64_t> out;
    while (true) {
        // With no colon left, c is npos and substr takes the rest, so the last piece needs no case
        // of its own.
        const size_t c = s.find(':');
        uint64_t v = 0;
        if (!ParseNum(s.substr(0, c), v))
            return {};
        out.push_back(v);
        // The last piece has been taken; the loop ends only here or on a bad piece.
        if (c == std::string_view::npos)
            return out;
        // Drops the piece and its colon, so the next round starts at the following number.
        s.remove_prefix(c + 1);
    }
}

// The first line of a file, without its line end; nothing when it cannot be read.
std::optional<std::string> FirstLine(const std::string& path)
{
    // Binary mode keeps the line end as it is in the file; a CRLF file's carriage return is
    // removed below.
    std::ifstream in(path, std::ios::binary);
    std::string line;
    // A missing or unreadable file, or one with no characters at all, gives nothing, which makes
    // --password-file fail.
    if (!in || !std::getline(in, line))
        return std::nullopt;
    // Only one trailing carriage return is removed, so a file written with CRLF gives the same
    // line as one written with LF.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// NAME:K[:CODE[:ERR]]; the name ends at the first colon.
// "D.M.Y" as the packed date of the login answer.
bool ParseDate(std::string_view s, uint32_t& packed)
{
    // b is searched only after a first dot is found; when either dot is missing, b is npos and the
    // date is refused.
    const size_t a = s.find('.'), b = a == std::string_view::npos ? a : s.find('.', a + 1);
    uint64_t d = 0, m = 0, y = 0;
    // Day 1 to 31, month 1 to 12, year at most 0xFFFF; a third dot leaves "y.z" in the year field,
    // which ParseNum refuses.
    if (b == std::string_view::npos || !ParseNum(s.substr(0, a), d) || !ParseNum(s.substr(a + 1, b - a - 1), m) ||
        !ParseNum(s.substr(b + 1), y) || d < 1 || d > 31 || m < 1 || m > 12 || y > 0xFFFF)
        return false;
    // Day in the top byte, month in the next, year in the low 16 bits: day 1, month 2, year 3 pack
    // to 0x01020003. packed is written only on success, so a refused date leaves the earlier value
    // in place.
    packed = uint32_t(d << 24 | m << 16 | y);
    return true;
}

// Reads NAME:K with up to two more numbers: the name runs to the first colon, so it cannot contain
// one; K is the block, counted from 1, then an optional Code byte and an optional Fehlercode.
// minNums and maxNums bound the numbers after the name: exactly one for --damage-block and
// --drop-download, two or three for --file-code. "A.DAT:3:19" gives block 3 and code 19, the
// Fehlercode keeping BlockKnob's default.
bool ParseBlockKnob(std::string_view s, size_t minNums, size_t maxNums, BlockKnob& k)
{
    const size_t c = s.find(':');
    // A value that starts with a colon (an empty name) or has no colon at all is refused.
    if (c == 0 || c == std::string_view::npos)
        return false;
    k.name = std::string(s.substr(0, c));
    const auto nums = ParseList(s.substr(c + 1));
    // Every caller asks for at least one number, so the empty list of a bad number fails here
    // before nums[0] is read; block 0 is refused since blocks count from 1.
    if (nums.size() < minNums || nums.size() > maxNums || nums[0] == 0)
        return false;
    k.block = nums[0];
    if (nums.size() > 1) {
        // The Code must fit in the answer's one byte.
        if (nums[1] > 255)
            return false;
        k.code = uint8_t(nums[1]);
    }
    if (nums.size() > 2)
        k.fehlercode = uint32_t(nums[2]);
    return true;
}

}  // namespace

// Reads every argument after the program name as --name=value, split at the first '=' so that a
// value may itself hold '='; an argument without '=' has an empty value. The first branch whose
// name matches and whose value check passes applies; an unknown name, or a known one whose value
// fails its check, falls to the last else and returns false, leaving in g_opt what was set so far.
// --server-date has an empty branch because ParseDate writes g_opt.serverDate itself.
bool ParseOptions(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        const size_t eq = a.find('=');
        const std::string_view name = a.substr(0, eq);
        // val is empty both for "--x" and "--x=", so the options that need text refuse both alike.
        const std::string_view val = eq == std::string_view::npos ? std::string_view() : a.substr(eq + 1);
        uint64_t n = 0;
        // Each condition tests the name first, so && runs num only for the matching option and n
        // holds that option's value when its branch is taken.
        auto num = [&] { return ParseNum(val, n); };
        // Filled only by the three block-knob branches, which copy it into their list.
        BlockKnob bk;
        // Port 0 is accepted and lets the system pick a free one; 65536 and above are refused.
        // Switches such as --compress below test only the name, so a value given to them is
        // ignored; scalar options given twice keep the last value, the name lists gain an entry
        // each time.
        if (name == "--port" && num() && n < 65536)
            g_opt.port = int(n);
        else if (name == "--log")
            g_opt.logPath = std::string(val);
        else if (name == "--delay" && num())
            g_opt.delayMs = int(n);
        else if (name == "--split" && num() && n > 0)
            g_opt.split = n;
        else if (name == "--bad-sum" && num())
            g_opt.badSum = n;
        else if (name == "--bad-crc" && num())
            g_opt.badCrc = n;
        else if (name == "--bad-block" && num())
            g_opt.badBlock = n;
        else if (name == "--short-length" && num())
            g_opt.shortLength = n;
        else if (name == "--long-length" && num())
            g_opt.longLength = n;
        else if (name == "--drop-after" && num())
            g_opt.dropAfter = n;
        else if (name == "--drop-mid" && num())
            g_opt.dropMid = n;
        else if (name == "--idle" && num() && n <= 86'400'000)
            g_opt.idleMs = int(n);
        else if (name == "--session-limit" && num() && n <= 86'400'000)
            g_opt.sessionLimitMs = int64_t(n);
        else if (name == "--end-with-input")
            g_opt.endWithInput = true;
        else if (name == "--compress")
            g_opt.compress = true;
        else if (name == "--filler")
            g_opt.filler = true;
        else if (name == "--refuse-reconnect") {
            // S must fit in a byte; R is optional and becomes 0 when missing, so
            // "--refuse-reconnect=3" refuses with status 3, reason 0.
            auto l = ParseList(val);
            if (l.empty() || l.size() > 2 || l[0] > 255)
                return false;
            g_opt.refuseStatus = int(l[0]);
            g_opt.refuseReason = l.size() > 1 ? uint32_t(l[1]) : 0;
        } else if (name == "--error") {
            // Two to four numbers: the command C and the packet type T must each fit in a byte;
            // CODE and ERR are 0 when missing.
            auto l = ParseList(val);
            if (l.size() < 2 || l.size() > 4 || l[0] > 255 || l[1] > 255)
                return false;
            // The fields go in as packet type, Code byte and error number, in that order.
            ErrorAnswer e{uint8_t(l[1]), uint8_t(l.size() > 2 ? l[2] : 0), uint32_t(l.size() > 3 ? l[3] : 0)};
            // Keyed by command, so a second --error for the same command replaces the first.
            g_opt.errors[int(l[0])] = e;
        } else if (name == "--customer" && num() && n <= 0xFFFFFFFFu)
            g_opt.customer = uint32_t(n);
        else if (name == "--password")
            g_opt.password = ToCp1252(val);
        else if (name == "--password-file") {
            // The file is read while parsing; when it cannot be read, the whole command line is
            // refused instead of running without a password.
            const std::optional<std::string> line = FirstLine(std::string(val));
            if (!line)
                return false;
            // Converted like --password; a later --password or --password-file replaces it.
            g_opt.password = ToCp1252(*line);
        } else if (name == "--company")
            g_opt.company = ToCp1252(val);
        else if (name == "--workstation")
            g_opt.workstation = ToCp1252(val);
        else if (name == "--user")
            g_opt.user = ToCp1252(val);
        else if (name == "--refuse-code" && num() && n < 256)
            g_opt.refuseCode = uint8_t(n);
        else if (name == "--login-code") {
            // One to three numbers, of which C must fit in a byte.
            auto l = ParseList(val);
            if (l.empty() || l.size() > 3 || l[0] > 255)
                return false;
            g_opt.loginCode = uint8_t(l[0]);
            // A count of 0, or none given, means every login gets C; HandleLogin compares the
            // count with g_logins, which counts all login requests, refused ones included.
            g_opt.loginCodeCount = l.size() > 1 ? l[1] : 0;
            // F is stored only when given; otherwise HandleLogin takes 2990005 for code 7, 10060
            // for code 10 and 0 for any other.
            if (l.size() > 2)
                g_opt.loginF = uint32_t(l[2]);
        } else if (name == "--computer-number" && num() && n > 0 && n < 65536)
            g_opt.computerNumber = uint16_t(n);
        else if (name == "--kennung" && num())
            g_opt.kennung = n;
        else if (name == "--server-date" && ParseDate(val, g_opt.serverDate)) {
        } else if (name == "--login-length" && num() && n >= 2233 && n <= kLoginAnswerSize)
            g_opt.loginLength = uint32_t(n);
        else if (name == "--login-bad-scramble")
            g_opt.loginBadScramble = true;
        else if (name == "--ask-number")
            g_opt.askNumber = true;
        else if (name == "--files" && !val.empty())
            g_opt.filesDir = std::string(val);
        else if (name == "--archive" && !val.empty())
            g_opt.archiveDir = std::string(val);
        else if (name == "--block-size" && num() && n >= 1 && n <= 500000)
            g_opt.blockSize = n;
        else if (name == "--open-code" && num() && n <= 255)
            g_opt.openCode = uint8_t(n);
        else if (name == "--lock-code" && num() && n <= 255) {
            g_opt.lockCode = uint8_t(n);
            // Kept apart from lockCode because any byte may be given, the default one included;
            // once set, HandleLock answers every lock with this code and its fixed in-use
            // information instead of keeping locks.
            g_opt.lockCodeGiven = true;
        } else if (name == "--tables" && !val.empty())
            g_opt.tablesDir = std::string(val);
        else if (name == "--packed")
            g_opt.packed = true;
        else if (name == "--whole")
            g_opt.wholeOnly = true;
        else if (name == "--pack-parts")
            g_opt.packParts = true;
        else if (name == "--in-use") {
            // T must be below 260, R may only be 6 or 7 and M at most 9; each missing part takes
            // the default set below.
            auto l = ParseList(val);
            if (l.empty() || l.size() > 3 || l[0] >= 260 || (l.size() > 1 && l[1] != 6 && l[1] != 7) ||
                (l.size() > 2 && l[2] > 9))
                return false;
            g_opt.inUseTable = int(l[0]);
            g_opt.inUseCode = l.size() > 1 ? uint8_t(l[1]) : 7;
            // -1 stands for an access of any mode.
            g_opt.inUseMode = l.size() > 2 ? int(l[2]) : -1;
        } else if (name == "--late-answer")
            g_opt.lateAnswer = true;
        else if (name == "--out-of-band")
            g_opt.outOfBand = true;
        else if (name == "--range-past" && num())
            g_opt.rangePast = n;
        else if (name == "--bad-tag" && num())
            g_opt.badTag = n;
        else if (name == "--drop-stream" && num())
            g_opt.dropStream = n;
        else if (name == "--oversized" && (val == "locks" || val == "tables" || val == "indexes" || val == "changed"))
            g_opt.oversized = std::string(val);
        else if (name == "--plain-blocks")
            g_opt.plainBlocks = true;
        else if (name == "--list-count" && num() && n < 65536)
            g_opt.list.count = uint32_t(n);
        else if (name == "--list-ident-offset" && num() && n <= 0xFFFFFFFFu)
            g_opt.list.identOff = uint32_t(n);
        else if (name == "--list-name-offset" && num() && n <= 0xFFFFFFFFu)
            g_opt.list.nameOff = uint32_t(n);
        else if (name == "--list-extra" && !val.empty() && val.size() < 200)
            g_opt.listExtra.emplace_back(val);
        else if (name == "--bad-ident" && !val.empty())
            g_opt.badIdent.emplace_back(val);
        else if (name == "--bad-ident-sum" && !val.empty())
            g_opt.badIdentSum.emplace_back(val);
        else if (name == "--bad-header" && !val.empty())
            g_opt.badHeader.emplace_back(val);
        else if (name == "--damage-block" && ParseBlockKnob(val, 1, 1, bk))
            g_opt.damage.push_back(bk);
        else if (name == "--drop-download" && ParseBlockKnob(val, 1, 1, bk))
            g_opt.dropDownload.push_back(bk);
        else if (name == "--file-code" && ParseBlockKnob(val, 2, 3, bk))
            g_opt.fileCode.push_back(bk);
        else
            return false;
    }
    // Looked up only after every argument is read, so --password or --password-file anywhere on
    // the line wins over KV_TESTSERVER_PASSWORD.
    if (!g_opt.password)
        if (const char* env = std::getenv("KV_TESTSERVER_PASSWORD"))
            g_opt.password = ToCp1252(env);
    // Also true when no argument was given; every option then keeps its default.
    return true;
}

// Whether any name of the list matches by SameName; an empty list matches nothing. The --bad-ident
// and --bad-ident-sum lists are tested this way when the file list is built.
bool Listed(const std::vector<std::string>& names, std::string_view name)
{
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); });
}

// Index of the knob for block k of this name, or -1.
int FindBlockKnob(const std::vector<BlockKnob>& knobs, std::string_view name, uint64_t k)
{
    // The first matching knob wins, so a second knob for the same name and block is never found;
    // the index lets the caller reach the knob in its vector. Block 0 never matches, since
    // ParseBlockKnob refuses it.
    for (size_t i = 0; i < knobs.size(); ++i)
        if (knobs[i].block == k && SameName(knobs[i].name, name))
            return int(i);
    return -1;
}

}  // namespace kvpeer::serve
