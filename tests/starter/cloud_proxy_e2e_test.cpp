// The built launcher on the cloud road through a proxy that breaks its
// connections (kv_cutproxy: cuts after a random number of bytes, flipped bytes,
// stalls) to the database server stand-in. Each run downloads a set of changed
// files; afterwards every file is either the server's (contents and time) or
// still the old one with a box shown in that run, never anything else; a run
// that fails shows its box; no run hangs.
//
// The suite runs a small campaign (6 runs of 40 downloads); more by hand, with
// the boxes of each failed run listed when KV_CUTPROXY_SHOW is set:
//     KV_CUTPROXY_RUNS=150 KV_CUTPROXY_VARIANT=7 ./tests/test_starter --gtest_filter='CloudThroughCuttingProxy.*'
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "launcher_programs.h"
#include "platform/files/filetime.h"
#include "serverclient/accessdata/zugangsdaten.h"
#include "starter_fixture.h"
#include "support/child.h"
#include "support/scoped_env.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

using startertest::FileTimeOf;
using startertest::Helper;

uint32_t Setting(const char* name, uint32_t fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? uint32_t(std::strtoul(v, nullptr, 10)) : fallback;
}

size_t CountLines(const std::string& file, const std::string& part)
{
    std::istringstream in(fs::exists(file) ? kvtest::ReadFile(file) : "");
    size_t n = 0;
    std::string line;
    while (std::getline(in, line))
        n += line.find(part) != std::string::npos;
    return n;
}

constexpr int kFiles = 40;
constexpr auto kHangLimit = std::chrono::seconds(60);

class CloudThroughCuttingProxy : public StarterTest {
protected:
    void SetUp() override
    {
        StarterTest::SetUp();
        app_ = Folder("app");
        served_ = Folder("served");
        Set("DRIVE_L", app_);
        // Every box gets its default button and is listed.
        Set("BOX_SCRIPT", dir_ / "boxes.script");
        kvtest::WriteFile(dir_ / "boxes.script", "");
        Set("BOX_LOG", dir_ / "boxes.log");
        Set("MAINPROG_LOG", dir_ / "main.log");
        // The launcher that answers its dialogs from the key script: a login the
        // proxy breaks brings the access-data dialog, which the empty script cancels.
        fs::copy_file(TypedLauncherBinary(), app_ + "/KorvandiStarter.exe");
        fs::copy_file(Helper("kv_mainprog"), app_ + "/Korvandi.exe");

        // Files of 0 to 200 KB, some of one block and some of many; the old local
        // copies differ in contents and time.
        std::mt19937 random(Setting("KV_CUTPROXY_VARIANT", 1));
        for (int i = 0; i < kFiles; ++i) {
            const size_t size = i % 8 == 0 ? random() % 100 : random() % 200'000;
            std::string data(size, '\0');
            for (size_t k = 0; k < size; ++k)
                data[k] = char(k % 251 < 120 ? 'a' + k % 7 : random());
            news_.push_back(data);
            olds_.push_back("old contents of file " + std::to_string(i));
            kvtest::WriteFile(Served(i), data);
            fs::last_write_time(Served(i), fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
    }

    std::string Name(int i) const { return "Datei" + std::to_string(i) + ".dll"; }
    std::string Served(int i) const { return served_ + "/" + Name(i); }
    std::string Local(int i) const { return app_ + "/" + Name(i); }

    void RestoreOldFiles(uint16_t proxyPort)
    {
        for (int i = 0; i < kFiles; ++i) {
            kvtest::WriteFile(Local(i), olds_[size_t(i)]);
            fs::last_write_time(Local(i), fs::file_time_type::clock::now() - std::chrono::hours(2));
        }
        for (const auto& e : fs::directory_iterator(app_))
            if (e.path().filename().string().find('~') != std::string::npos)
                fs::remove(e.path());
        ZugangsdatenRec rec;
        rec.SetGueltig(1);
        rec.SetServerIP("127.0.0.1");
        rec.SetPortNr(proxyPort);
        rec.SetServerLIZ(4711);
        rec.SetFirma("Camping Mueller");
        rec.SetServerPW1("geheim");
        rec.SetPWSpeichern(1);
        rec.SetIPManuell(1);
        CStr1000 coded;
        ASSERT_TRUE(Server_ZugangsdatenSchreiben(rec, coded, true));
        kvtest::WriteFile(app_ + "/KVLokal.Ini", std::string("[Korvandi]\r\nServerdaten=") + coded.GetText() +
                                                     "\r\nAutoLogon=1\r\nStarterID=1\r\n");
        fs::remove(dir_ / "boxes.log");
    }

    // The last lines of the logs, for a failure's message.
    std::string Tails()
    {
        std::string out;
        for (const std::string f : {"server.log", "proxy.log", "boxes.log", "launcher.out"}) {
            const std::string path = dir_ / f;
            const std::string text = fs::exists(path) ? kvtest::ReadFile(path) : "";
            out += "---- " + f + "\n" + text.substr(text.size() > 3000 ? text.size() - 3000 : 0) + "\n";
        }
        return out;
    }

    std::string app_, served_;
    std::vector<std::string> news_, olds_;
};

TEST_F(CloudThroughCuttingProxy, EveryFileIsWholeOrKeptWithABoxAndNoRunHangs)
{
    const uint32_t runs = Setting("KV_CUTPROXY_RUNS", 6);
    const uint32_t variant = Setting("KV_CUTPROXY_VARIANT", 1);
    kvtest::ChildProcess server({Helper("kv_testserver"), "--port=0", "--log=" + (dir_ / "server.log"),
                                 "--files=" + served_, "--block-size=16384", "--idle=120000"},
                                dir_.str(), dir_ / "server.out");
    ASSERT_TRUE(server.ok());
    const std::string serverPort = kvtest::WaitForLine(dir_ / "server.out", "PORT ");
    ASSERT_FALSE(serverPort.empty());
    kvtest::ChildProcess proxy(
        {Helper("kv_cutproxy"), "--target=" + serverPort, "--variant=" + std::to_string(variant), "--fault-percent=70",
         "--span=400000", "--log=" + (dir_ / "proxy.log"), "--idle=120000"},
        dir_.str(), dir_ / "proxy.out");
    ASSERT_TRUE(proxy.ok());
    const std::string proxyPort = kvtest::WaitForLine(dir_ / "proxy.out", "PORT ");
    ASSERT_FALSE(proxyPort.empty());

    size_t whole = 0, kept = 0, failedRuns = 0, downloads = 0;
    for (uint32_t run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + " of variant " + std::to_string(variant));
        RestoreOldFiles(uint16_t(std::stoi(proxyPort)));
        const auto started = std::chrono::steady_clock::now();
        const pid_t launcher = kvtest::SpawnLogged({app_ + "/KorvandiStarter.exe"}, dir_.str(), dir_ / "launcher.out");
        ASSERT_GT(launcher, 0);
        const int exitCode = kvtest::WaitForExit(launcher, kHangLimit);
        ASSERT_LT(std::chrono::steady_clock::now() - started, kHangLimit) << "the launcher hung\n" << Tails();
        const std::string boxes = Boxes();
        if (exitCode != 0) {
            ++failedRuns;
            EXPECT_NE(boxes, "") << "a run failed without a box (exit code " << exitCode << ")";
            if (std::getenv("KV_CUTPROXY_SHOW"))
                std::printf("run %u failed: %s\n", run, boxes.substr(0, 900).c_str());
        }
        downloads += kFiles;
        for (int i = 0; i < kFiles; ++i) {
            const std::string now = kvtest::ReadFile(Local(i));
            if (now == news_[size_t(i)]) {
                ++whole;
                EXPECT_EQ(FileTimeOf(Local(i)), FileTimeOf(Served(i))) << Name(i);
            } else {
                ++kept;
                EXPECT_EQ(now, olds_[size_t(i)]) << Name(i) << " is neither the old nor the new file";
                EXPECT_NE(boxes, "") << Name(i) << " was kept old without a box";
            }
        }
        // A run that ended well leaves no temporary file.
        if (exitCode == 0) {
            for (const auto& e : fs::directory_iterator(app_))
                EXPECT_EQ(e.path().filename().string().find('~'), std::string::npos) << e.path();
        }
        if (HasFatalFailure() || HasFailure())
            break;
    }
    const std::string proxyLog = dir_ / "proxy.log", serverLog = dir_ / "server.log";
    std::printf(
        "cutting proxy, variant %u: %u runs, %zu downloads, %zu whole, %zu kept old, %zu runs failed; "
        "%zu cuts, %zu flips, %zu stalls, %zu reconnects, %zu answers sent again\n",
        variant, runs, downloads, whole, kept, failedRuns, CountLines(proxyLog, " CUT "),
        CountLines(proxyLog, " FLIP "), CountLines(proxyLog, " STALL "), CountLines(serverLog, "RECONNECT"),
        CountLines(serverLog, "RESEND"));
    // The campaign met the faults it is about, and most downloads went through.
    EXPECT_GE(downloads, 200u);
    EXPECT_GT(CountLines(proxyLog, " CUT "), 0u);
    EXPECT_GT(CountLines(proxyLog, " STALL "), 0u);
    EXPECT_GT(CountLines(serverLog, "RECONNECT"), 0u);
    EXPECT_GT(whole, 0u);
}

}  // namespace
