/*
 * Tests HttpsGet and HttpsGetUrl against a local TLS file server started per test over a temporary
 * site folder, with certificates made once for the whole suite. Settings carry the CA file and the
 * base address that HttpsGet puts in front of its path; they are reset around each test. The cases
 * cover the answer size limit, certificate and host name checks, status codes other than 200, a
 * server that never answers, address and connection errors, the environment proxy and the way base
 * and path join. Each failure is checked through the last error.
 */
#include "platform/network/https.h"

#include "platform/error.h"
#include "platform/network/socket.h"
#include "platform/settings.h"
#include "support/child.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace platform;
using namespace std::chrono_literals;

namespace {

using kvtest::TlsFileServer;

using kvtest::ScopedEnv;

// Cycles through 26 characters starting at first: Bytes(28, 'A') gives "A" to "Z" followed by
// "AB".
std::string Bytes(size_t n, char first)
{
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(first + i % 26);
    return s;
}

class Https : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        certs_ = new kvtest::TempDir;
        // certsMade_ carries the outcome to each test's SetUp, which stops that test with a
        // message when the certificates could not be made.
        certsMade_ =
            kvtest::MakeTestCertificate(certs_->str(), "good") && kvtest::MakeTestCertificate(certs_->str(), "other");
    }
    static void TearDownTestSuite()
    {
        delete certs_;
        certs_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(certsMade_) << "openssl could not make the test certificates";
        // Resetting before and after each test keeps one test's base address or CA file out of the
        // next.
        ResetSettings();
        SetSetting(kSettingCaFile, certs_->str() + "/good.crt");
        options_.agent = "Korvandi";
        // These are the defaults the cases change: a 1000-byte maximum and a 10-second limit.
        options_.maxBytes = 1000;
        options_.timeLimit = 10s;
    }
    void TearDown() override { ResetSettings(); }

    // Starts a server over the test's folder and points the base address at it.
    void Serve(const std::string& mode = "-WWW")
    {
        // A port of 0 means the server did not start. The base setting then points every HttpsGet
        // at this server.
        server_ = std::make_unique<TlsFileServer>(site_.str(), certs_->str() + "/good", mode);
        ASSERT_NE(server_->port(), 0) << "the TLS server did not start";
        SetSetting(kSettingHttpsBase, server_->base());
    }

    static kvtest::TempDir* certs_;
    static bool certsMade_;
    kvtest::TempDir site_;
    std::unique_ptr<TlsFileServer> server_;
    HttpsGetOptions options_;
    HttpsAnswer answer_;
};

kvtest::TempDir* Https::certs_ = nullptr;
bool Https::certsMade_ = false;

}  // namespace

TEST_F(Https, GetsASmallFileWithTheCaFile)
{
    // More than fifty bytes, with bytes above 0x7F, which must come back unchanged.
    const std::string text = "K1;Answer line of the lookup; with bytes \xFC\x80 and more text to pass fifty.";
    kvtest::WriteFile(site_ / "login00042.ida", text);
    Serve();
    SetLastError(0);
    ASSERT_TRUE(HttpsGet("/login00042.ida", options_, answer_)) << GetLastError();
    EXPECT_EQ(answer_.status, 200);
    EXPECT_EQ(answer_.body, text);
    EXPECT_FALSE(answer_.tooLong);
}

TEST_F(Https, AnswerLengthAgainstTheMaximum)
{
    struct Case {
        size_t fileSize;
        size_t maxBytes;
        bool ok;
    };
    // One byte over the maximum already fails. Seventy thousand bytes arrive in several reads and
    // must also be caught.
    const Case cases[] = {
        {1000, 1000, true},    // exactly the maximum is taken
        {1001, 1000, false},   // one more is too long, not cut silently
        {70000, 1000, false},  // far more arrives in several pieces
        {49, 1000, true},      // short answers are the caller's to judge
    };
    Serve();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fileSize) + " bytes, maximum " + std::to_string(c.maxBytes));
        const std::string name = "f" + std::to_string(c.fileSize) + ".ida";
        const std::string text = Bytes(c.fileSize, 'A');
        kvtest::WriteFile(site_ / name, text);
        options_.maxBytes = c.maxBytes;
        SetLastError(0);
        EXPECT_EQ(HttpsGet("/" + name, options_, answer_), c.ok);
        EXPECT_EQ(answer_.tooLong, !c.ok);
        if (c.ok) {
            EXPECT_EQ(answer_.body, text);
        } else {
            EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kErrInsufficientBuffer));
            // On overflow the call fails with kErrInsufficientBuffer and tooLong set, and the body
            // keeps exactly the first maxBytes bytes: 1000 of 1001 or of 70000.
            EXPECT_EQ(answer_.body, text.substr(0, c.maxBytes));
        }
    }
}

TEST_F(Https, UntrustedCertificateOrNameFails)
{
    kvtest::WriteFile(site_ / "a.ida", Bytes(100, 'a'));
    Serve();
    struct Case {
        const char* name;
        std::optional<std::string> caFile;  // nothing: the system's store
        std::string url;
    };
    const std::string port = std::to_string(server_->port());
    // Every case must fail with kErrInternetSecurityFailure and an empty body: the server's
    // certificate is trusted only through good.crt and names 127.0.0.1.
    const Case cases[] = {
        {"system store", std::nullopt, "https://127.0.0.1:" + port + "/a.ida"},
        {"empty setting means system store", std::string(), "https://127.0.0.1:" + port + "/a.ida"},
        {"another CA", certs_->str() + "/other.crt", "https://127.0.0.1:" + port + "/a.ida"},
        {"missing CA file", certs_->str() + "/none.crt", "https://127.0.0.1:" + port + "/a.ida"},
        // The certificate names 127.0.0.1 only.
        {"other host name", certs_->str() + "/good.crt", "https://localhost:" + port + "/a.ida"},
    };
    // KV_CA_FILE is removed from the environment, so only the setting, or its absence, picks the
    // CA file.
    ScopedEnv noCaEnv("KV_CA_FILE", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.caFile)
            SetSetting(kSettingCaFile, *c.caFile);
        else
            UnsetSetting(kSettingCaFile);
        SetLastError(0);
        EXPECT_FALSE(HttpsGetUrl(c.url, options_, answer_));
        EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kErrInternetSecurityFailure)) << ErrorSymbol(GetLastError());
        EXPECT_TRUE(answer_.body.empty());
    }
}

TEST_F(Https, StatusOtherThan200IsAFailure)
{
    kvtest::WriteFile(site_ / "missing.ida",
                      "HTTP/1.0 404 Not Found\r\nContent-type: text/plain\r\n\r\n"
                      "no such customer, with enough text to look like an answer\r\n");
    kvtest::WriteFile(site_ / "moved.ida", "HTTP/1.0 301 Moved Permanently\r\nLocation: /a.ida\r\n\r\n");
    kvtest::WriteFile(site_ / "a.ida", "HTTP/1.0 200 ok\r\n\r\n" + Bytes(60, 'a'));
    // The file contents already hold a status line and headers, so each file chooses the status of
    // its answer.
    Serve("-HTTP");
    struct Case {
        const char* path;
        long status;
    };
    // 404 and 301 both fail with kErrHttpInvalidServerResponse, with the status kept and the body
    // empty. The 301 is not followed to /a.ida, which would have succeeded.
    for (const Case& c : {Case{"/missing.ida", 404}, Case{"/moved.ida", 301}}) {
        SCOPED_TRACE(c.path);
        SetLastError(0);
        EXPECT_FALSE(HttpsGet(c.path, options_, answer_));
        EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kErrHttpInvalidServerResponse));
        EXPECT_EQ(answer_.status, c.status);
        EXPECT_TRUE(answer_.body.empty());
    }
    ASSERT_TRUE(HttpsGet("/a.ida", options_, answer_)) << GetLastError();
    EXPECT_EQ(answer_.body, Bytes(60, 'a'));
}

TEST_F(Https, ServerThatNeverAnswersEndsAtTheTimeLimit)
{
    // The connection is taken into the backlog, but no TLS answer ever comes.
    Socket l = SocketListen("127.0.0.1", 0, 4);
    // The listener never accepts, but the kernel completes the TCP connect into its backlog of 4.
    // The client then waits in the TLS handshake until the 300 ms limit ends it.
    ASSERT_NE(l, kInvalidSocket);
    SetSetting(kSettingHttpsBase, "https://127.0.0.1:" + std::to_string(SocketLocalPort(l)));
    options_.timeLimit = 300ms;
    SetLastError(0);
    EXPECT_FALSE(HttpsGet("/login00001.ida", options_, answer_));
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kErrInternetTimeout)) << ErrorSymbol(GetLastError());
    SocketClose(l);
}

TEST_F(Https, AddressAndConnectionFailures)
{
    // Listening on port 0 gets a free port, and closing the socket leaves nothing there, so a
    // connect is refused.
    Socket l = SocketListen("127.0.0.1", 0, 1);
    const std::string freePort = std::to_string(SocketLocalPort(l));
    SocketClose(l);
    struct Case {
        const char* name;
        std::optional<std::string> base;
        uint32_t error;
    };
    // A base that is missing, empty, plain http or another scheme fails as an invalid URL before
    // any connect. The closed port is refused, and the reserved .invalid domain never resolves.
    const Case cases[] = {
        {"no base address", std::nullopt, kErrInternetInvalidUrl},
        {"empty base address", std::string(), kErrInternetInvalidUrl},
        {"plain http", "http://127.0.0.1:" + freePort, kErrInternetInvalidUrl},
        {"other scheme", "file:///etc", kErrInternetInvalidUrl},
        {"refused port", "https://127.0.0.1:" + freePort, kErrInternetCannotConnect},
        {"unknown host", "https://no-such-host.invalid", kErrInternetNameNotResolved},
    };
    // KV_HTTPS_BASE is removed so the environment cannot supply a base while the setting is unset.
    ScopedEnv noBaseEnv("KV_HTTPS_BASE", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.base)
            SetSetting(kSettingHttpsBase, *c.base);
        else
            UnsetSetting(kSettingHttpsBase);
        SetLastError(0);
        EXPECT_FALSE(HttpsGet("/login00001.ida", options_, answer_));
        EXPECT_EQ(GetLastError(), c.error) << ErrorSymbol(GetLastError());
    }
}

TEST_F(Https, EnvironmentProxyOnlyWhenAskedFor)
{
    kvtest::WriteFile(site_ / "a.ida", Bytes(80, 'p'));
    Serve();
    // A proxy on loopback where nobody listens.
    Socket l = SocketListen("127.0.0.1", 0, 1);
    // The same free-port trick makes a proxy address that refuses every connection.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(SocketLocalPort(l));
    SocketClose(l);
    ScopedEnv p1("https_proxy", proxy.c_str());
    ScopedEnv p2("HTTPS_PROXY", proxy.c_str());
    ScopedEnv p3("all_proxy", nullptr);
    ScopedEnv p4("ALL_PROXY", nullptr);
    ScopedEnv n1("no_proxy", nullptr);
    ScopedEnv n2("NO_PROXY", nullptr);

    EXPECT_TRUE(HttpsGet("/a.ida", options_, answer_)) << GetLastError();
    EXPECT_EQ(answer_.body, Bytes(80, 'p'));

    // With systemProxy off, the proxy variables are ignored and the direct fetch works. With it
    // on, they are used, so the request fails with kErrInternetCannotConnect at the dead proxy.
    options_.systemProxy = true;
    SetLastError(0);
    EXPECT_FALSE(HttpsGet("/a.ida", options_, answer_));
    EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kErrInternetCannotConnect)) << ErrorSymbol(GetLastError());
}

TEST(HttpsAddress, BaseAndPathJoin)
{
    struct Case {
        const char* base;
        const char* path;
        const char* url;
    };
    // A trailing slash on the base does not double the slash, and a path in the base stays in
    // front of the request path.
    const Case cases[] = {
        {"https://127.0.0.1:4433", "/login00042.ida", "https://127.0.0.1:4433/login00042.ida"},
        {"https://127.0.0.1:4433/", "/login00042.ida", "https://127.0.0.1:4433/login00042.ida"},
        {"https://127.0.0.1:4433/kv", "/login123456.ida", "https://127.0.0.1:4433/kv/login123456.ida"},
    };
    for (const Case& c : cases) {
        SetSetting(kSettingHttpsBase, c.base);
        EXPECT_EQ(HttpsUrl(c.path), c.url);
    }
    // This test runs outside the fixture, so it resets the settings it changed itself.
    ResetSettings();
}
