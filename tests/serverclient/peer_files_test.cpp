// The test server's login, file list, file blocks and archive documents against
// a client that frames its requests by hand. Only the login scrambling is taken
// from the server client, so that the two sides are held to each other.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/checksum/checksum.h"
#include "peer_handframe.h"
#include "peers/known_vectors.h"
#include "serverclient/accessdata/zugangsdaten.h"
#include "support/tempdir.h"

namespace {

using namespace peertest;

// Writes the bytes, replacing any earlier file, and sets times only when mtime is nonzero, so a
// zero mtime leaves the times the write gave. A failed ASSERT here leaves this helper but not the
// calling test.
void WritePeerFile(const std::string& path, const Bytes& data, int64_t mtime = 0, int64_t atime = 0)
{
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // whole before utimensat sets its times; otherwise a later flush could move the modification
    // time again.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (mtime) {
        // utimensat takes the access time first and the modification time second, both with zero
        // nanoseconds.
        const timespec ts[2] = {{atime, 0}, {mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, 0), 0);
    }
}

// Bytes that compress somewhat but not to nothing.
Bytes FilePattern(size_t n, uint32_t start)
{
    // Each step advances a linear congruential state and keeps bits 16 and up, mod 23. That yields
    // 'a' to 'w': 23 symbols that zlib can shrink, in an order that keeps it from shrinking them
    // to almost nothing.
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        start = start * 1103515245u + 12345u;
        b[i] = uint8_t((start >> 16) % 23 + 'a');
    }
    return b;
}

// Reads one whole packet with its filler; empty when it does not come.
Bytes ReadPacket(Client& c)
{
    // The 32-byte header comes first, because the packet's length is read from it.
    Bytes got = c.Read(32);
    // A short read means the peer closed or did not answer. The partial bytes are returned so that
    // Parse reports them as unsound.
    if (got.size() < 32)
        return got;
    // The length is the 32-bit size at 12 plus the 16-bit filler count at 20. For example, size
    // 625 with filler 3 reads 596 more bytes after the header.
    const size_t total = platform::LoadLE32(&got[12]) + platform::LoadLE16(&got[20]);
    if (got.size() < total) {
        Bytes more = c.Read(total - got.size());
        got.insert(got.end(), more.begin(), more.end());
    }
    return got;
}

// The defaults match the credentials most Peer instances below are started with, so a
// default-built request is accepted.
struct LoginFields {
    uint32_t liz = 4711;
    std::string password = "geheim";
    std::string company = "Camping Nord";
    std::string rechner = "PC-7";
    std::string user = "anna";
    uint16_t nr = 234;
    uint8_t cloud = 1;
    uint8_t forced = 0;
};

// Builds a 625-byte login request, command 21. The payload is 593 bytes behind the 32-byte frame
// header.
Bytes LoginRequestFrame(uint32_t block, const LoginFields& f, bool spoilScramble = false)
{
    Bytes payload(625 - 32, 0);
    uint8_t* p = payload.data() - 32;  // offsets from the packet's start
    platform::StoreLE32(p + 38, 1);
    // Strings are copied without their terminator; the zero-filled payload supplies it. Each
    // string must fit before the next field's offset.
    std::memcpy(p + 43, f.rechner.data(), f.rechner.size());
    p[43 + f.rechner.size() + 1] = 0xA5;  // random bytes behind the terminator
    std::memcpy(p + 93, f.user.data(), f.user.size());
    p[143] = 1;
    p[145] = 1;
    platform::StoreLE32(p + 146, 3000003);
    platform::StoreLE32(p + 150, 0x01040000);
    p[154] = 1;
    p[155] = 1;
    p[156] = f.cloud;
    platform::StoreLE32(p + 157, f.liz);
    std::memcpy(p + 161, f.company.data(), f.company.size());
    p[242] = 1;
    std::memcpy(p + 244, f.password.data(), f.password.size());
    p[244 + f.password.size() + 1] = 0x5C;
    platform::StoreLE16(p + 341, f.nr);
    platform::StoreLE32(p + 603, 607);
    // Scrambling uses the server client's own routine and must come after every field is written,
    // because it changes the bytes in place.
    Server_AnmeldungVerwuerfeln(p + 32, p + 38);
    // The bit is flipped after scrambling but before the checksums are taken, so the frame still
    // checks out and only the unscramble step can reject it.
    if (spoilScramble)
        p[36] ^= 0x01;  // the length in the scramble header
    // Byte 23 and the word at 28 are set after Frame, so both checksums over bytes 8 to 624 are
    // recomputed last. Any header change must go before these two stores.
    Bytes r = Frame(21, block, payload);
    r[23] = f.forced;
    platform::StoreLE32(&r[28], 200);
    platform::StoreLE32(&r[0], ByteSum(r.data() + 8, 625 - 8));
    platform::StoreLE32(&r[4], BitCrc(r.data() + 8, 625 - 8));
    return r;
}

// The login answer, unscrambled; empty when it is not a whole, sound answer.
Bytes ReadLoginAnswer(Client& c)
{
    Bytes a = ReadPacket(c);
    const Answer h = Parse(a);
    // 2233 is 38 + 2195: the answer must hold the whole scrambled region that starts at 38 before
    // it can be unscrambled.
    if (!h.checksumsOk || h.befehl != 21 || a.size() < 2233)
        return {};
    // Unscrambles 2195 bytes from 38 in place, using the header at 32. A false return means the
    // scramble header did not check out.
    if (!Server_Verwuerfeln(&a[38], &a[32], 2195, kSelektorAnmeldeAntwort))
        return {};
    return a;
}

// Builds a 484-byte command-58 request. The name sits at 82 and must fit in the 402 bytes behind
// it, and byte 23 carries the code: 16 starts a named transfer, 0 asks for the next block.
Bytes FileRequest(uint32_t block, uint8_t code, const std::string& name)
{
    Bytes payload(484 - 32, 0);
    std::memcpy(&payload[82 - 32], name.data(), name.size());
    Bytes r = Frame(58, block, payload);
    r[23] = code;
    platform::StoreLE32(&r[0], ByteSum(r.data() + 8, 484 - 8));
    platform::StoreLE32(&r[4], BitCrc(r.data() + 8, 484 - 8));
    return r;
}

// Builds a 474-byte command-39 request. The date byte, the 16-bit value and the text placed here
// come back in the served document's header, at 630, 637 and 639.
Bytes ArchiveRequestFrame(uint32_t block, uint8_t code, const std::string& name, uint32_t dokId)
{
    Bytes payload(474 - 32, 0);
    platform::StoreLE32(&payload[65 - 32], dokId);
    payload[73 - 32] = 4;  // a date
    payload[80 - 32] = 9;  // the 16-bit value
    std::memcpy(&payload[82 - 32], "Vertrag", 7);
    std::memcpy(&payload[112 - 32], name.data(), name.size());
    Bytes r = Frame(39, block, payload);
    r[23] = code;
    platform::StoreLE32(&r[0], ByteSum(r.data() + 8, 474 - 8));
    platform::StoreLE32(&r[4], BitCrc(r.data() + 8, 474 - 8));
    return r;
}

// Expands one zlib stream. Any zlib error gives an empty result, with the code in rc.
Bytes Inflate(const uint8_t* p, size_t n, size_t expect, int* rc = nullptr)
{
    // One byte of slack lets an output longer than expected either fail or show as expect + 1
    // bytes, which the callers' size checks catch.
    Bytes out(expect + 1);
    uLongf len = out.size();
    const int r = uncompress(out.data(), &len, p, uLong(n));
    if (rc)
        *rc = r;
    out.resize(r == Z_OK ? len : 0);
    return out;
}

// The names of the file list, from the name block.
std::vector<std::string> ListNames(const Bytes& a, size_t at, size_t count)
{
    std::vector<std::string> names;
    // Walks the NUL-terminated names. It stops after count names or at the buffer's end, so a
    // short list gives fewer names.
    for (size_t i = 0; i < count && at < a.size(); ++i) {
        const std::string n(reinterpret_cast<const char*>(&a[at]));
        names.push_back(n);
        // Skips the name and its terminator. "Korvandi32.exe" moves the position on by 15.
        at += n.size() + 1;
    }
    return names;
}

// A fixture folder: the identity fixture, a file of three blocks, an empty file.
struct Fixture {
    kvtest::TempDir dir;
    // Members are set up in declaration order, so dir exists before these paths are built from it,
    // and big is ready before the constructor body writes it.
    std::string files = dir / "files";
    std::string log = dir / "peer.log";
    // 150000 bytes spans three blocks at the default 65536: 65536, 65536 and 18928.
    Bytes big = FilePattern(150000, 7);
    Fixture()
    {
        ::mkdir(files.c_str(), 0700);
        // The identity fixture gets its fixed write and access times, because the identity the
        // server builds includes the write time.
        WritePeerFile(files + "/Probe.dat", Bytes(std::begin(kvpeer::kIdentFixture), std::end(kvpeer::kIdentFixture)),
                      kvpeer::kIdentFixtureWrite, kvpeer::kIdentFixtureAccess);
        WritePeerFile(files + "/Korvandi32.exe", big);
        WritePeerFile(files + "/Leer.ini", {});
        ::mkdir((files + "/Unterordner").c_str(), 0700);  // not listed
    }
    // Joins the log lines with newlines, so one find can search the whole log.
    std::string LogText() const
    {
        std::string all;
        for (const auto& l : ReadLines(log))
            all += l + "\n";
        return all;
    }
};

// ---- Known vectors ---------------------------------------------------------------------

TEST(PeerFileKnownVectors, FrameworkChecksumsMatchTheWorkedOutValues)
{
    // Each checksum gets its own zero state, since the functions take their state by reference.
    for (const auto& k : kvpeer::kSumCases) {
        const size_t n = std::strlen(k.text);
        uint64_t s1 = 0, s2 = 0;
        EXPECT_EQ(Crc32x64(k.text, n, s1, true), k.crc32x64) << k.text;
        EXPECT_EQ(Crc64(k.text, n, s2, true), k.crc64) << k.text;
        EXPECT_EQ(ByteSum(reinterpret_cast<const uint8_t*>(k.text), n), k.byteSum) << k.text;
    }
}

TEST(PeerFileKnownVectors, TheServerBuildsTheKnownIdentity)
{
    Fixture fx;
    // With --ident the helper prints one line: the file's identity as uppercase hex. Setup
    // failures stop the test through the ASSERTs before the line is compared.
    const std::string cmd = std::string(KV_HELPER_DIR) + "/kv_testserver --ident=" + fx.files + "/Probe.dat";
    FILE* f = ::popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    // 200 bytes holds the 49-byte identity as 98 hex digits plus the newline.
    char line[200] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    ::pclose(f);
    std::string expect;
    char hex[3];
    for (uint8_t b : kvpeer::kIdentFixtureIdent) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        expect += hex;
    }
    EXPECT_EQ(std::string(line), expect + "\n");
    // The 8 bytes at 40 of the identity hold the write time, so the time set by WritePeerFile
    // feeds into it.
    EXPECT_EQ(platform::LoadLE64(kvpeer::kIdentFixtureIdent + 40), kvpeer::kIdentFixtureWriteFileTime);
}

TEST(PeerFileKnownVectors, LoginScramblingAgreesWithTheServerClient)
{
    uint8_t data[16];
    std::memcpy(data, kvpeer::kScrambleVectorScrambled, 16);
    // The client side first unscrambles the known vector. Then the server helper must print the
    // same scrambled bytes, which holds both sides to one scheme.
    ASSERT_TRUE(Server_Verwuerfeln(data, kvpeer::kScrambleVectorHeader, 16, kSelektorAnmeldeAntwort));
    EXPECT_EQ(0, std::memcmp(data, kvpeer::kScrambleVectorPlain, 16));

    FILE* f = ::popen((std::string(KV_HELPER_DIR) + "/kv_testserver --scramble-vector").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[64] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    ::pclose(f);
    std::string expect;
    char hex[3];
    for (uint8_t b : kvpeer::kScrambleVectorScrambled) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        expect += hex;
    }
    EXPECT_EQ(std::string(line), expect + "\n");
}

// ---- Login --------------------------------------------------------------------------------

TEST(PeerLogin, AcceptsTheRightRequestWithTheFileList)
{
    Fixture fx;
    // The company knob differs in case from the request's company, and the login is still
    // accepted, so the company check ignores case.
    Peer peer({"--files=" + fx.files, "--log=" + fx.log, "--customer=4711", "--password=geheim", "--workstation=PC-7",
               "--user=anna", "--company=camping nord", "--kennung=0x1122334455667788"});
    Client c(peer.Port());
    c.Send(LoginRequestFrame(0, {}));
    const Bytes a = ReadLoginAnswer(c);
    // 66588 is the full login answer; the file list takes its last part.
    ASSERT_EQ(a.size(), 66588u);
    const Answer h = Parse(a);
    EXPECT_EQ(h.code, 0);
    EXPECT_EQ(h.size, 66588u);
    EXPECT_EQ(h.block, 0u);
    EXPECT_EQ(h.paketnummer, 0u);
    EXPECT_EQ(a[2038], 1);
    // The value from --kennung comes back as a 64-bit field at 2118.
    EXPECT_EQ(platform::LoadLE64(&a[2118]), 0x1122334455667788ull);
    // The customer number and computer number from the request are echoed at 2195 and 2199.
    EXPECT_EQ(platform::LoadLE32(&a[2195]), 4711u);
    EXPECT_EQ(platform::LoadLE16(&a[2199]), 234);
    EXPECT_EQ(a[2190], 0);  // no server date

    // The file list: sorted names, identities at the default places.
    ASSERT_EQ(platform::LoadLE16(&a[2215]), 3);
    // Zero offsets mean the defaults: identities from 46788 and names from 56588. That leaves 9800
    // bytes, 200 identities of 49 bytes, between them.
    EXPECT_EQ(platform::LoadLE32(&a[2221]), 0u);
    EXPECT_EQ(platform::LoadLE32(&a[2225]), 0u);
    // The names come back in byte order: K before L before P.
    EXPECT_EQ(ListNames(a, 56588, 3), (std::vector<std::string>{"Korvandi32.exe", "Leer.ini", "Probe.dat"}));
    // Probe.dat is third in the sorted list, so its identity is the third 49-byte entry.
    EXPECT_EQ(0, std::memcmp(&a[46788 + 2 * 49], kvpeer::kIdentFixtureIdent, 49));
    // The big file's identity against the framework's checksums.
    uint64_t s1 = 0, s2 = 0;
    // An identity holds the Crc32x64 at 0, the Crc64 at 8 and the size at 20.
    EXPECT_EQ(platform::LoadLE64(&a[46788]), Crc32x64(fx.big.data(), fx.big.size(), s1, true));
    EXPECT_EQ(platform::LoadLE64(&a[46788 + 8]), Crc64(fx.big.data(), fx.big.size(), s2, true));
    EXPECT_EQ(platform::LoadLE32(&a[46788 + 20]), 150000u);
    // An empty file: start values, size 0.
    EXPECT_EQ(platform::LoadLE64(&a[46788 + 49]), ~uint64_t(0));
    EXPECT_EQ(platform::LoadLE32(&a[46788 + 49 + 20]), 0u);

    const std::string log = fx.LogText();
    EXPECT_NE(log.find("LOGIN rechner=PC-7 user=anna nr=234 liz=4711 cloud=1 forced=0"), std::string::npos) << log;
    EXPECT_EQ(log.find("geheim"), std::string::npos);  // never the password
}

// Each case checks one field. The names in cases must match the "why=" text the server logs.
TEST(PeerLogin, RefusesARequestThatFailsACheck)
{
    struct Case {
        const char* why;
        LoginFields f;
        bool spoil;
    };
    LoginFields wrongPw, wrongLiz, wrongPc, wrongUser, notCloud, wrongCompany, longerPw;
    wrongPw.password = "Geheim";
    // A longer password with the right prefix is refused, so the check compares the whole
    // password, not just a prefix.
    longerPw.password = "geheim2";
    wrongLiz.liz = 4712;
    wrongPc.rechner = "PC-8";
    wrongUser.user = "bert";
    notCloud.cloud = 0;
    wrongCompany.company = "Camping Sued";
    const Case cases[] = {
        {"password", wrongPw, false},     {"password", longerPw, false}, {"customer", wrongLiz, false},
        {"workstation", wrongPc, false},  {"user", wrongUser, false},    {"cloud", notCloud, false},
        {"company", wrongCompany, false}, {"scramble", {}, true},
    };
    for (const Case& k : cases) {
        // Every case gets a fresh folder and server, so one refusal cannot affect the next case.
        Fixture fx;
        Peer peer({"--files=" + fx.files, "--log=" + fx.log, "--customer=4711", "--password=geheim",
                   "--workstation=PC-7", "--user=anna", "--company=Camping Nord", "--refuse-code=9"});
        Client c(peer.Port());
        c.Send(LoginRequestFrame(0, k.f, k.spoil));
        const Bytes a = ReadLoginAnswer(c);
        ASSERT_EQ(a.size(), 66588u) << k.why;
        EXPECT_EQ(Parse(a).code, 9) << k.why;
        // A refused answer leaves the customer field zero, unlike the 4711 an accepted one
        // carries.
        EXPECT_EQ(platform::LoadLE32(&a[2195]), 0u) << k.why;
        EXPECT_NE(fx.LogText().find(std::string("LOGIN REFUSED why=") + k.why), std::string::npos) << k.why;
    }
}

TEST(PeerLogin, AnswerCodeKnobFillsTheFieldsOfThatCode)
{
    struct Case {
        std::string knob;
        uint8_t code;
        uint32_t fehlercode;
    };
    // The knob is code[:count][:fehlercode]. For 10:0:10061 the third part becomes the error code,
    // while code 7 brings 2990005 with no third part.
    const Case cases[] = {
        {"--login-code=1", 1, 0},
        {"--login-code=2", 2, 0},
        {"--login-code=4", 4, 0},
        {"--login-code=7", 7, 2990005},
        {"--login-code=10:0:10061", 10, 10061},
        {"--login-code=11", 11, 0},
        {"--login-code=12", 12, 0},
        {"--login-code=14", 14, 0},
        {"--login-code=77", 77, 0},
    };
    for (const Case& k : cases) {
        Fixture fx;
        Peer peer({"--files=" + fx.files, "--computer-number=5", k.knob});
        Client c(peer.Port());
        LoginFields f;
        // With a zero computer number in the request, the answer gives the --computer-number
        // value, 5.
        f.nr = 0;  // the server gives one
        c.Send(LoginRequestFrame(0, f));
        const Bytes a = ReadLoginAnswer(c);
        ASSERT_EQ(a.size(), 66588u) << k.knob;
        const Answer h = Parse(a);
        EXPECT_EQ(h.code, k.code) << k.knob;
        EXPECT_EQ(h.fehlercode, k.fehlercode) << k.knob;
        EXPECT_EQ(platform::LoadLE16(&a[2199]), 5) << k.knob;
        EXPECT_EQ(platform::LoadLE16(&a[2215]), 3) << k.knob;  // every answer carries the list
        if (k.code == 2) {
            EXPECT_EQ(platform::LoadLE16(&a[198]), 6);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a[358])), "KASSE-2");
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a[378])), "kasse");
        }
        if (k.code == 7) {
            EXPECT_EQ(a[197], 2);
            EXPECT_EQ(platform::LoadLE16(&a[200]), 4);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&a[378])), "BUERO-2");
        }
        if (k.code == 11) {
            EXPECT_EQ(platform::LoadLE16(&a[198]), 5);
        }
    }
}

TEST(PeerLogin, CodeForTheFirstLoginsOnlyThenAccepted)
{
    Fixture fx;
    // 5:1 gives code 5 to the first login only; later logins fall back to acceptance.
    Peer peer({"--files=" + fx.files, "--login-code=5:1"});
    Client c(peer.Port());
    c.Send(LoginRequestFrame(0, {}));
    EXPECT_EQ(Parse(ReadLoginAnswer(c)).code, 5);
    LoginFields forced;
    forced.forced = 1;
    // The second request uses block 1 and sets the forced byte, and the answer echoes block 1.
    c.Send(LoginRequestFrame(1, forced));
    const Bytes a = ReadLoginAnswer(c);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(Parse(a).code, 0);
    EXPECT_EQ(Parse(a).block, 1u);
}

TEST(PeerLogin, LengthAndScrambleKnobsSpoilTheAnswer)
{
    Fixture fx;
    {
        // The answer is cut to 3000 bytes and its size field says 3000. That still passes
        // ReadLoginAnswer's 2233-byte floor.
        Peer peer({"--login-length=3000"});
        Client c(peer.Port());
        c.Send(LoginRequestFrame(0, {}));
        const Bytes a = ReadLoginAnswer(c);
        ASSERT_EQ(a.size(), 3000u);
        EXPECT_EQ(Parse(a).size, 3000u);
    }
    {
        Peer peer({"--login-bad-scramble"});
        Client c(peer.Port());
        c.Send(LoginRequestFrame(0, {}));
        // ReadPacket is used instead of ReadLoginAnswer, which would return nothing when the
        // unscramble fails.
        Bytes a = ReadPacket(c);
        ASSERT_EQ(a.size(), 66588u);
        EXPECT_TRUE(Parse(a).checksumsOk);
        EXPECT_FALSE(Server_Verwuerfeln(&a[38], &a[32], 2195, kSelektorAnmeldeAntwort));
    }
}

TEST(PeerLogin, ListKnobsWriteBadCountsOffsetsAndNames)
{
    Fixture fx;
    {
        // The count is written as given even though only three names exist.
        Peer peer(
            {"--files=" + fx.files, "--list-count=60000", "--list-ident-offset=70000", "--list-name-offset=60000"});
        Client c(peer.Port());
        c.Send(LoginRequestFrame(0, {}));
        const Bytes a = ReadLoginAnswer(c);
        ASSERT_EQ(a.size(), 66588u);
        EXPECT_EQ(platform::LoadLE16(&a[2215]), 60000);
        EXPECT_EQ(platform::LoadLE32(&a[2221]), 70000u);  // beyond the answer: nothing placed
        EXPECT_EQ(platform::LoadLE32(&a[2225]), 60000u);  // fits: the names stand there
        // The 34 name bytes fit at 60000 within 66588, and the default place at 56588 stays zero.
        EXPECT_EQ(ListNames(a, 60000, 3), (std::vector<std::string>{"Korvandi32.exe", "Leer.ini", "Probe.dat"}));
        EXPECT_EQ(a[56588], 0);
    }
    {
        Peer peer({"--files=" + fx.files, "--list-extra=..\\x", "--list-extra=/etc/x", "--list-extra=C:\\x"});
        Client c(peer.Port());
        c.Send(LoginRequestFrame(0, {}));
        const Bytes a = ReadLoginAnswer(c);
        // Extra names follow the sorted real names in knob order, unsorted.
        ASSERT_EQ(platform::LoadLE16(&a[2215]), 6);
        EXPECT_EQ(ListNames(a, 56588, 6),
                  (std::vector<std::string>{"Korvandi32.exe", "Leer.ini", "Probe.dat", "..\\x", "/etc/x", "C:\\x"}));
    }
}

// ---- Files -------------------------------------------------------------------------------------

struct FileBlock {
    Answer h;
    Bytes ident;
    // The payload from byte 138; empty when the answer is shorter than 138 bytes or fails its
    // checksums.
    Bytes data;  // expanded when compressed
    int inflate = Z_OK;
};

// Sends one file request and splits the answer into identity and data. Code bit 0x80 marks
// compressed data, and the unkompr field gives the expanded packet size.
FileBlock GetBlock(Client& c, uint32_t block, uint8_t code, const std::string& name)
{
    c.Send(FileRequest(block, code, name));
    const Bytes a = ReadPacket(c);
    FileBlock b;
    b.h = Parse(a);
    if (!b.h.checksumsOk || b.h.size < 138)
        return b;
    // The identity is the 49 bytes at 39 to 87, the same layout as the login list's entries.
    b.ident.assign(a.begin() + 39, a.begin() + 88);
    if (b.h.code & 0x80)
        b.data = Inflate(&a[138], b.h.size - 138, b.h.unkompr - 138, &b.inflate);
    else
        b.data.assign(a.begin() + 138, a.begin() + b.h.size);
    return b;
}

TEST(PeerFiles, ServesAFileInCompressedBlocks)
{
    Fixture fx;
    Peer peer({"--files=" + fx.files, "--log=" + fx.log});
    Client c(peer.Port());
    c.Send(LoginRequestFrame(0, {}));
    const Bytes list = ReadLoginAnswer(c);
    ASSERT_FALSE(list.empty());
    Bytes whole;
    // A low part of 1 marks a block with more to follow and 0 the last one; 0x80 marks
    // compression.
    const uint8_t codes[] = {0x81, 0x81, 0x80};
    for (uint32_t i = 0; i < 3; ++i) {
        // Blocks start at 1 because the login used block 0. The mixed-case name is still found, so
        // file lookup ignores case.
        FileBlock b = GetBlock(c, 1 + i, i == 0 ? 16 : 0, i == 0 ? "korvandi32.EXE" : "");
        ASSERT_TRUE(b.h.checksumsOk);
        EXPECT_EQ(b.h.befehl, 58);
        EXPECT_EQ(b.h.code, codes[i]);
        EXPECT_EQ(b.h.paketnummer, 1 + i);
        EXPECT_EQ(b.inflate, Z_OK);
        EXPECT_EQ(b.data.size(), b.h.unkompr - 138);
        // Every block carries the same identity the login list gave for this file.
        EXPECT_EQ(b.ident, Bytes(&list[46788], &list[46788 + 49]));
        whole.insert(whole.end(), b.data.begin(), b.data.end());
    }
    EXPECT_EQ(whole, fx.big);
    // The next request has no transfer to continue.
    EXPECT_EQ(GetBlock(c, 4, 0, "").h.code, 21);
}

TEST(PeerFiles, SingleBlocksPlainBlocksAndNamesNotListed)
{
    Fixture fx;
    // No login is sent: the server serves files without one. Plain blocks of 100000 split the big
    // file into 100000 and 50000 bytes.
    Peer peer({"--files=" + fx.files, "--plain-blocks", "--block-size=100000", "--list-extra=..\\x"});
    Client c(peer.Port());
    FileBlock probe = GetBlock(c, 0, 16, "Probe.dat");
    EXPECT_EQ(probe.h.code, 0);
    EXPECT_EQ(probe.data, Bytes(std::begin(kvpeer::kIdentFixture), std::end(kvpeer::kIdentFixture)));
    EXPECT_EQ(0, std::memcmp(probe.ident.data(), kvpeer::kIdentFixtureIdent, 49));

    FileBlock empty = GetBlock(c, 1, 16, "Leer.ini");
    EXPECT_EQ(empty.h.code, 0);
    // An empty file is answered with the 138-byte header alone.
    EXPECT_EQ(empty.h.size, 138u);

    FileBlock first = GetBlock(c, 2, 16, "Korvandi32.exe");
    EXPECT_EQ(first.h.code, 1);
    EXPECT_EQ(first.data, Bytes(fx.big.begin(), fx.big.begin() + 100000));

    // A listed traversal name is served its fixed content; a path that is not in
    // the list is never opened.
    FileBlock planted = GetBlock(c, 3, 16, "..\\x");
    EXPECT_EQ(planted.h.code, 0);
    EXPECT_EQ(std::string(planted.data.begin(), planted.data.end()), "planted by the test server\r\n");
    uint32_t block = 4;
    // A relative path reaching a real file, a folder, an absolute path and an absent file all get
    // code 2 with error code 2.
    for (const char* name : {"../files/Probe.dat", "Unterordner", "/etc/passwd", "Fehlt.dll"}) {
        FileBlock missing = GetBlock(c, block++, 16, name);
        EXPECT_EQ(missing.h.code, 2) << name;
        EXPECT_EQ(missing.h.fehlercode, 2u) << name;
    }
}

TEST(PeerFiles, KnobsSpoilTheNamedBlock)
{
    struct Case {
        std::string knob;
        uint32_t spoiled;  // 1-based block that differs, 0 none
        uint8_t code;      // its Code byte when it is answered without data
        uint32_t fehlercode;
    };
    // The knobs are name:block to damage, the name for a bad identity, or
    // name:block:code[:fehlercode] to answer that block with a code and no data.
    const Case cases[] = {
        {"--damage-block=Korvandi32.exe:2", 2, 0, 0},  {"--bad-ident=korvandi32.exe", 0, 0, 0},
        {"--file-code=Korvandi32.exe:3:19", 3, 19, 0}, {"--file-code=Korvandi32.exe:1:2:5", 1, 2, 5},
        {"--file-code=Korvandi32.exe:2:20", 2, 20, 0},
    };
    for (const Case& k : cases) {
        Fixture fx;
        Peer peer({"--files=" + fx.files, k.knob});
        Client c(peer.Port());
        for (uint32_t i = 1; i <= 3; ++i) {
            // Blocks count from 0 here, so the name stays the same and only the first request uses
            // code 16.
            FileBlock b = GetBlock(c, i - 1, i == 1 ? 16 : 0, "Korvandi32.exe");
            ASSERT_TRUE(b.h.checksumsOk) << k.knob;
            if (k.knob.find("bad-ident") != std::string::npos) {
                uint64_t s1 = 0;
                EXPECT_NE(platform::LoadLE64(b.ident.data()), Crc32x64(fx.big.data(), fx.big.size(), s1, true))
                    << k.knob;
                EXPECT_EQ(b.inflate, Z_OK);
            } else if (i != k.spoiled) {
                EXPECT_EQ(b.inflate, Z_OK) << k.knob << " block " << i;
                // The last block holds 150000 - 131072 = 18928 bytes.
                EXPECT_EQ(b.data.size(), i == 3 ? 150000u - 2 * 65536u : 65536u) << k.knob;
            } else if (k.knob.find("damage") != std::string::npos) {
                // A damaged block keeps its normal code, and only the inflate fails.
                EXPECT_NE(b.inflate, Z_OK) << k.knob;
                EXPECT_EQ(b.h.code, 0x81) << k.knob;
            } else {
                EXPECT_EQ(b.h.code, k.code) << k.knob;
                EXPECT_EQ(b.h.fehlercode, k.fehlercode) << k.knob;
                EXPECT_EQ(b.h.size, 138u) << k.knob;
                break;  // the transfer has ended
            }
        }
    }
}

TEST(PeerFiles, DroppedDownloadResumesAfterTheReconnect)
{
    Fixture fx;
    // Block 2 of the download is cut off partway, and then the connection closes.
    Peer peer({"--files=" + fx.files, "--log=" + fx.log, "--drop-download=Korvandi32.exe:2"});
    Bytes whole;
    {
        Client c(peer.Port());
        FileBlock b1 = GetBlock(c, 0, 16, "Korvandi32.exe");
        whole = b1.data;
        c.Send(FileRequest(1, 0, ""));
        // Reads until the peer closes. The cut packet is shorter than its own size field says.
        const Bytes cut = c.Read(SIZE_MAX);
        ASSERT_GT(cut.size(), 32u);
        EXPECT_LT(cut.size(), size_t(Parse(cut).size));
        EXPECT_TRUE(c.ClosedByPeer());
    }
    Client c(peer.Port());
    // Sent blocks 0 and 1; answer 1 held in part.
    c.Send(Reconnect(2, 1, 100));
    // The reconnect answer is 2120 bytes. Read may return more, and any bytes past 2120 are the
    // start of the resent block.
    const Bytes ra = c.Read(2120);
    ASSERT_GE(ra.size(), 2120u);
    EXPECT_EQ(Parse(ra).code, 0);
    EXPECT_EQ(Parse(ra).block, 1u);
    Bytes again(ra.begin() + 2120, ra.end());
    // With a whole header already in hand, this reads the rest up to the size field; otherwise it
    // reads 32 bytes for the header first.
    const Bytes more = c.Read(again.size() >= 32 ? platform::LoadLE32(&again[12]) - again.size() : 32);
    again.insert(again.end(), more.begin(), more.end());
    // Covers the case where only the header came in the read above.
    if (again.size() < platform::LoadLE32(&again[12])) {
        const Bytes rest = c.Read(platform::LoadLE32(&again[12]) - again.size());
        again.insert(again.end(), rest.begin(), rest.end());
    }
    const Answer h = Parse(again);
    ASSERT_TRUE(h.checksumsOk);
    EXPECT_EQ(h.block, 2u);
    EXPECT_EQ(h.code, 0x81);
    // The resent block is the second block of the file, so joining it after block 1 continues the
    // content.
    Bytes second = Inflate(&again[138], h.size - 138, h.unkompr - 138);
    whole.insert(whole.end(), second.begin(), second.end());
    // Continuing after the resend gives block 3, the file's last part.
    FileBlock b3 = GetBlock(c, 2, 0, "");
    EXPECT_EQ(b3.h.block, 3u);
    whole.insert(whole.end(), b3.data.begin(), b3.data.end());
    EXPECT_EQ(whole, fx.big);
    EXPECT_NE(fx.LogText().find("RESEND block=2"), std::string::npos);
}

// ---- Archive documents ------------------------------------------------------------------------

struct ArchiveReply {
    // The code of each answer, the 24 info bytes, the header with its own length field, the data
    // parts as sent (still masked), and the joined expanded data.
    std::vector<uint8_t> codes;
    Bytes info, header, stored, plain;
    bool inflateOk = true;
};

// Fetches a document part by part, unmasking and expanding each part's data.
ArchiveReply FetchArchive(Client& c, const std::string& name, uint32_t dokId)
{
    ArchiveReply r;
    for (uint32_t i = 0; i < 20; ++i) {
        // The first request asks with code 0 and the ones after it with 1 to continue.
        c.Send(ArchiveRequestFrame(i, i == 0 ? 0 : 1, name, dokId));
        const Bytes a = ReadPacket(c);
        const Answer h = Parse(a);
        if (!h.checksumsOk)
            break;
        r.codes.push_back(h.code);
        size_t at = 32;
        const uint8_t result = h.code & 0x7F;
        if (result >= 11)
            break;
        if (result == 2 || result == 3) {
            r.info.assign(a.begin() + 32, a.begin() + 56);
            // The header's first 16 bits give its own length, which includes that length field, so
            // the data starts right after it.
            const size_t hl = platform::LoadLE16(&a[56]);
            r.header.assign(a.begin() + 56, a.begin() + long(56 + hl));
            at = 56 + hl;
        }
        Bytes data(a.begin() + long(at), a.begin() + h.size);
        r.stored.insert(r.stored.end(), data.begin(), data.end());
        // Each whole 8-byte group has both of its 32-bit words XORed with the mask, and a trailing
        // group under 8 bytes is left as is. 70003 bytes leave 3 unmasked bytes.
        for (size_t g = 0; g + 8 <= data.size(); g += 8)
            for (size_t w = g; w < g + 8; w += 4)
                platform::StoreLE32(&data[w], platform::LoadLE32(&data[w]) ^ kvpeer::kArchiveMask);
        if (h.code & 0x80) {
            int rc = Z_OK;
            // Each part is its own zlib stream, and a failure in any part leaves inflateOk false
            // for good.
            Bytes plain = Inflate(data.data(), data.size(), 600000, &rc);
            r.inflateOk = r.inflateOk && rc == Z_OK;
            r.plain.insert(r.plain.end(), plain.begin(), plain.end());
        }
        if (result == 0 || result == 2)
            break;
    }
    return r;
}

struct ArchiveFixture {
    kvtest::TempDir dir;
    std::string docs = dir / "archiv";
    // 70003 = 8 × 8750 + 3.
    Bytes doc = FilePattern(70003, 3);  // a trailing part shorter than 8 bytes stays unmasked
    ArchiveFixture()
    {
        ::mkdir(docs.c_str(), 0700);
        WritePeerFile(docs + "/SRVDAT_00000042.KVDOK", doc);
    }
};

TEST(PeerArchive, ServesADocumentWithItsHeaderMaskedAndCompressed)
{
    ArchiveFixture fx;
    // Blocks of 30000 split the document into three parts: 0x83 brings the header with more to
    // follow, 0x81 more, and 0x80 ends it.
    Peer peer({"--archive=" + fx.docs, "--block-size=30000"});
    Client c(peer.Port());
    // The lower-case name finds the upper-case file.
    const ArchiveReply r = FetchArchive(c, "srvdat_00000042.kvdok", 42);
    EXPECT_EQ(r.codes, (std::vector<uint8_t>{0x83, 0x81, 0x80}));
    EXPECT_TRUE(r.inflateOk);
    EXPECT_EQ(r.plain, fx.doc);
    ASSERT_EQ(r.header.size(), 945u);
    const uint8_t* h = r.header.data();
    EXPECT_EQ(platform::LoadLE16(h + 2), 1);
    // The header holds the plain size at 15, the total stored (masked, compressed) size at 19 and
    // the document id at 23.
    EXPECT_EQ(platform::LoadLE32(h + 15), 70003u);
    EXPECT_EQ(platform::LoadLE32(h + 19), uint32_t(r.stored.size()));
    EXPECT_EQ(platform::LoadLE32(h + 23), 42u);
    EXPECT_EQ(platform::LoadLE16(h + 28), 0);
    EXPECT_EQ(platform::LoadLE32(h + 31), 0xA9876534u);
    EXPECT_EQ(platform::LoadLE32(h + 933), 0x4365789Au);
    // The date byte, value and text from the request come back at 630, 637 and 639.
    EXPECT_EQ(h[630], 4);
    EXPECT_EQ(platform::LoadLE16(h + 637), 9);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 639)), "Vertrag");
    uint64_t s1 = 0, s2 = 0, s3 = 0;
    // The stored bytes are checked at 7 and 925, and the first 937 header bytes are checked by the
    // Crc64 at 937.
    EXPECT_EQ(platform::LoadLE64(h + 7), Crc32x64(r.stored.data(), r.stored.size(), s1, true));
    EXPECT_EQ(platform::LoadLE64(h + 925), Crc64(r.stored.data(), r.stored.size(), s2, true));
    EXPECT_EQ(platform::LoadLE64(h + 937), Crc64(h, 937, s3, true));
    EXPECT_EQ(platform::LoadLE64(r.info.data()), 42u);
}

TEST(PeerArchive, KnobsAndMissingDocuments)
{
    ArchiveFixture fx;
    const std::string name = "SRVDAT_00000042.KVDOK";
    {
        Peer peer({"--archive=" + fx.docs, "--bad-header=" + name});
        Client c(peer.Port());
        const ArchiveReply r = FetchArchive(c, name, 42);
        uint64_t s = 0;
        ASSERT_EQ(r.header.size(), 945u);
        // A bad header breaks the Crc64 at 937, the check over the header's own bytes.
        EXPECT_NE(platform::LoadLE64(&r.header[937]), Crc64(r.header.data(), 937, s, true));
    }
    {
        Peer peer({"--archive=" + fx.docs, "--bad-ident=" + name});
        Client c(peer.Port());
        const ArchiveReply r = FetchArchive(c, name, 42);
        uint64_t s1 = 0, s3 = 0;
        ASSERT_EQ(r.header.size(), 945u);
        EXPECT_EQ(platform::LoadLE64(&r.header[937]), Crc64(r.header.data(), 937, s3, true));  // sealed again
        // A bad identity spoils only the checksum at 7; the content still expands to the document.
        EXPECT_NE(platform::LoadLE64(&r.header[7]), Crc32x64(r.stored.data(), r.stored.size(), s1, true));
        EXPECT_EQ(r.plain, fx.doc);
    }
    {
        Peer peer({"--archive=" + fx.docs, "--block-size=30000", "--damage-block=" + name + ":2"});
        Client c(peer.Port());
        EXPECT_FALSE(FetchArchive(c, name, 42).inflateOk);
    }
    {
        Peer peer({"--archive=" + fx.docs, "--block-size=30000", "--file-code=" + name + ":2:14:5"});
        Client c(peer.Port());
        // Code 14 is 11 or more, so the fetch stops after the second part.
        EXPECT_EQ(FetchArchive(c, name, 42).codes, (std::vector<uint8_t>{0x83, 14}));
    }
    {
        Peer peer({"--archive=" + fx.docs});
        Client c(peer.Port());
        uint32_t block = 0;
        // A missing id and a relative path to an existing document both get code 13 and error code
        // 2. The block number keeps counting on one connection.
        for (const char* missing : {"SRVDAT_00000043.KVDOK", "../archiv/SRVDAT_00000042.KVDOK"}) {
            c.Send(ArchiveRequestFrame(block++, 0, missing, 43));
            const Answer h = Parse(ReadPacket(c));
            EXPECT_EQ(h.code, 13) << missing;
            EXPECT_EQ(h.fehlercode, 2u) << missing;
        }
    }
}

}  // namespace
