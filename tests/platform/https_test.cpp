#include "platform/https.h"

#include "platform/error.h"
#include "platform/settings.h"
#include "platform/socket.h"
#include "support/tempdir.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

using namespace platform;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Starts a program (never through a shell) in `dir`, its output into `outFile`.
pid_t Spawn(const std::vector<std::string>& args, const std::string& dir, const std::string& outFile)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Waits at most `limit` for the child; kills it when it takes longer. Its exit code, or -1.
int WaitFor(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0)
            return -1;
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(10ms);
    }
}

// Makes a self-signed certificate for 127.0.0.1 (name and address) with its key.
bool MakeCertificate(const std::string& dir, const std::string& stem)
{
    pid_t pid = Spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", stem + ".key", "-out",
                       stem + ".crt", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=IP:127.0.0.1"},
                      dir, dir + "/" + stem + ".log");
    return pid > 0 && WaitFor(pid, 30s) == 0;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A TLS server on 127.0.0.1 serving the files of its folder, stopped at the end.
// Mode "-WWW" answers every GET with status 200 and the file; mode "-HTTP" sends
// the file as the whole answer, status line included.
class TlsServer {
public:
    TlsServer(const std::string& dir, const std::string& certDir, const std::string& mode)
    {
        const std::string log = dir + "/server.log";
        pid_ = Spawn({"openssl", "s_server", mode, "-accept", "127.0.0.1:0", "-cert",
                      certDir + "/good.crt", "-key", certDir + "/good.key"},
                     dir, log);
        if (pid_ <= 0)
            return;
        // The server names its port in its first lines: "ACCEPT 127.0.0.1:<port>".
        const auto deadline = Clock::now() + 10s;
        while (port_ == 0 && Clock::now() < deadline) {
            std::string text = ReadText(log);
            size_t at = text.find("ACCEPT 127.0.0.1:");
            size_t end = at == std::string::npos ? at : text.find('\n', at);
            if (end != std::string::npos)
                port_ = static_cast<uint16_t>(std::stoi(text.substr(at + 17, end - at - 17)));
            else
                std::this_thread::sleep_for(20ms);
        }
        // Wait until the port takes connections.
        bool up = false;
        while (port_ != 0 && !up && Clock::now() < deadline) {
            Socket s = SocketCreate();
            up = SocketConnectByName(s, "127.0.0.1", port_, 1s);
            SocketClose(s);
            if (!up)
                std::this_thread::sleep_for(20ms);
        }
        if (!up)
            port_ = 0;
    }
    ~TlsServer()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            WaitFor(pid_, 5s);
        }
    }
    uint16_t port() const { return port_; }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }

private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

// Environment variable set for one scope, restored afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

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
        certsMade_ = MakeCertificate(certs_->str(), "good") && MakeCertificate(certs_->str(), "other");
    }
    static void TearDownTestSuite()
    {
        delete certs_;
        certs_ = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(certsMade_) << "openssl could not make the test certificates";
        ResetSettings();
        SetSetting(kSettingCaFile, certs_->str() + "/good.crt");
        options_.agent = "Korvandi";
        options_.maxBytes = 1000;
        options_.timeLimit = 10s;
    }
    void TearDown() override { ResetSettings(); }

    // Starts a server over the test's folder and points the base address at it.
    void Serve(const std::string& mode = "-WWW")
    {
        server_ = std::make_unique<TlsServer>(site_.str(), certs_->str(), mode);
        ASSERT_NE(server_->port(), 0) << "the TLS server did not start";
        SetSetting(kSettingHttpsBase, server_->base());
    }

    static kvtest::TempDir* certs_;
    static bool certsMade_;
    kvtest::TempDir site_;
    std::unique_ptr<TlsServer> server_;
    HttpsGetOptions options_;
    HttpsAnswer answer_;
};

kvtest::TempDir* Https::certs_ = nullptr;
bool Https::certsMade_ = false;

}  // namespace

TEST_F(Https, GetsASmallFileWithTheCaFile)
{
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
    const Case cases[] = {
        {1000, 1000, true},   // exactly the maximum is taken
        {1001, 1000, false},  // one more is too long, not cut silently
        {70000, 1000, false}, // far more arrives in several pieces
        {49, 1000, true},     // short answers are the caller's to judge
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
    const Case cases[] = {
        {"system store", std::nullopt, "https://127.0.0.1:" + port + "/a.ida"},
        {"empty setting means system store", std::string(), "https://127.0.0.1:" + port + "/a.ida"},
        {"another CA", certs_->str() + "/other.crt", "https://127.0.0.1:" + port + "/a.ida"},
        {"missing CA file", certs_->str() + "/none.crt", "https://127.0.0.1:" + port + "/a.ida"},
        // The certificate names 127.0.0.1 only.
        {"other host name", certs_->str() + "/good.crt", "https://localhost:" + port + "/a.ida"},
    };
    ScopedEnv noCaEnv("KV_CA_FILE", nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.caFile)
            SetSetting(kSettingCaFile, *c.caFile);
        else
            UnsetSetting(kSettingCaFile);
        SetLastError(0);
        EXPECT_FALSE(HttpsGetUrl(c.url, options_, answer_));
        EXPECT_EQ(GetLastError(), static_cast<uint32_t>(kErrInternetSecurityFailure))
            << ErrorSymbol(GetLastError());
        EXPECT_TRUE(answer_.body.empty());
    }
}

TEST_F(Https, StatusOtherThan200IsAFailure)
{
    kvtest::WriteFile(site_ / "missing.ida", "HTTP/1.0 404 Not Found\r\nContent-type: text/plain\r\n\r\n"
                                             "no such customer, with enough text to look like an answer\r\n");
    kvtest::WriteFile(site_ / "moved.ida", "HTTP/1.0 301 Moved Permanently\r\nLocation: /a.ida\r\n\r\n");
    kvtest::WriteFile(site_ / "a.ida", "HTTP/1.0 200 ok\r\n\r\n" + Bytes(60, 'a'));
    Serve("-HTTP");
    struct Case {
        const char* path;
        long status;
    };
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
    Socket l = SocketListen("127.0.0.1", 0, 1);
    const std::string freePort = std::to_string(SocketLocalPort(l));
    SocketClose(l);
    struct Case {
        const char* name;
        std::optional<std::string> base;
        uint32_t error;
    };
    const Case cases[] = {
        {"no base address", std::nullopt, kErrInternetInvalidUrl},
        {"empty base address", std::string(), kErrInternetInvalidUrl},
        {"plain http", "http://127.0.0.1:" + freePort, kErrInternetInvalidUrl},
        {"other scheme", "file:///etc", kErrInternetInvalidUrl},
        {"refused port", "https://127.0.0.1:" + freePort, kErrInternetCannotConnect},
        {"unknown host", "https://no-such-host.invalid", kErrInternetNameNotResolved},
    };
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
    const Case cases[] = {
        {"https://127.0.0.1:4433", "/login00042.ida", "https://127.0.0.1:4433/login00042.ida"},
        {"https://127.0.0.1:4433/", "/login00042.ida", "https://127.0.0.1:4433/login00042.ida"},
        {"https://127.0.0.1:4433/kv", "/login123456.ida", "https://127.0.0.1:4433/kv/login123456.ida"},
    };
    for (const Case& c : cases) {
        SetSetting(kSettingHttpsBase, c.base);
        EXPECT_EQ(HttpsUrl(c.path), c.url);
    }
    ResetSettings();
}
