// Download speed of the cloud road: the built launcher downloads 200 MB of program
// files (20 files of 10 MB) from the test server over loopback, side by side with
// zlib's inflate of the same data in the server's 64 KiB blocks on one core. Run
// by hand on a Release build from the build folder's bench/ (it finds the
// launcher and the test server beside it), repeated for medians:
//
//     ./bench/bench_cloud_download --benchmark_repetitions=7
//
// Each iteration times, one after the other: a start that downloads every file,
// a start with nothing to download (the launcher's fixed cost: start, login,
// logoff, launch), and the one-core inflate of all blocks. The time shown is the
// download; the counters give the inflate's time, the fixed cost, and the ratios
// download / inflate and (download - fixed) / inflate, and the launcher's
// processor time for the download (cpu_ms, cpu_ratio against the inflate). Pinned
// beside its server: `taskset -c 0,1 ./bench/bench_cloud_download`. See the end of the file
// for comparing another build's launcher.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "serverclient/accessdata/zugangsdaten.h"
#include "support/child.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kFileSize = 10 * 1024 * 1024;
constexpr int kFiles = 20;

fs::path BuildFolder() { return fs::canonical("/proc/self/exe").parent_path().parent_path(); }

// Program-like data: the built programs' own bytes, repeated.
std::vector<std::string> MakeFiles()
{
    const std::string programBytes = kvtest::ReadWholeFile(BuildFolder() / "apps/launcher/KorvandiStarter");
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) {
        std::string data;
        while (data.size() < kFileSize)
            data += programBytes.empty() ? std::string(4096, char('a' + i)) : programBytes;
        data.resize(kFileSize);
        data.replace(0, 8, std::to_string(10000000 + i));
        files.push_back(std::move(data));
    }
    return files;
}

// The files in the server's blocks, each compressed as the test server does.
std::vector<std::vector<Bytef>> CompressedBlocks(const std::vector<std::string>& files)
{
    std::vector<std::vector<Bytef>> blocks;
    for (const std::string& f : files) {
        for (size_t at = 0; at < f.size(); at += 65536) {
            const uLong n = uLong(std::min<size_t>(65536, f.size() - at));
            uLongf len = compressBound(n);
            std::vector<Bytef> b(len);
            compress2(b.data(), &len, reinterpret_cast<const Bytef*>(f.data() + at), n, 6);
            b.resize(len);
            blocks.push_back(std::move(b));
        }
    }
    return blocks;
}

// One-core inflate of every block.
void InflateAll(const std::vector<std::vector<Bytef>>& blocks)
{
    static std::vector<Bytef> out(65536);
    for (const auto& b : blocks) {
        uLongf len = out.size();
        uncompress(out.data(), &len, b.data(), uLong(b.size()));
        benchmark::DoNotOptimize(out.data());
    }
}

void CloudDownload(benchmark::State& state, const fs::path& launcherFile)
{
    const fs::path work = fs::temp_directory_path() / ("kv_cloud_bench_" + std::to_string(::getpid()));
    fs::create_directories(work / "served");
    fs::create_directories(work / "app");
    fs::create_directories(work / "locks");
    const std::vector<std::string> files = MakeFiles();
    for (int i = 0; i < kFiles; ++i)
        std::ofstream(work / "served" / ("Programm" + std::to_string(i) + ".dll"), std::ios::binary) << files[i];
    fs::copy_file(launcherFile, work / "app/KorvandiStarter.exe");
    fs::copy_file(BuildFolder() / "tests/helpers/kv_mainprog", work / "app/Korvandi.exe");
    // The language table belongs to an installation: without it the launcher
    // reports it missing in a box, which nobody would answer here.
    if (const fs::path texts = BuildFolder() / "texts/KorvSRes.IDA"; fs::exists(texts))
        fs::copy_file(texts, work / "app/KorvSRes.IDA");
    // A box of the launcher is answered by the empty script (its default answer)
    // and recorded in boxes.log instead of waiting for a user.
    std::ofstream(work / "script", std::ios::binary).flush();

    const pid_t server = kvtest::SpawnLogged({(BuildFolder() / "tests/helpers/kv_testserver").string(), "--port=0",
                                              "--files=" + (work / "served").string(), "--idle=600000"},
                                             "", (work / "server.out").string());
    const std::string port = kvtest::WaitForLine(work / "server.out", "PORT ");
    const kvtest::ScopedEnv envKvDriveL("KV_DRIVE_L", (work / "app").c_str());
    const kvtest::ScopedEnv envKvLocalLockDir("KV_LOCAL_LOCK_DIR", (work / "locks").c_str());
    const kvtest::ScopedEnv envKvGlobalLockDir("KV_GLOBAL_LOCK_DIR", (work / "locks").c_str());
    const kvtest::ScopedEnv envKvWinIni("KV_WIN_INI", (work / "win.ini").c_str());
    const kvtest::ScopedEnv envKvRemoteSession("KV_REMOTE_SESSION", "0");
    const kvtest::ScopedEnv envKvMainprogLog("KV_MAINPROG_LOG", (work / "main.log").c_str());
    const kvtest::ScopedEnv envKvBoxLog("KV_BOX_LOG", (work / "boxes.log").c_str());
    const kvtest::ScopedEnv envKvBoxScript("KV_BOX_SCRIPT", (work / "script").c_str());
    const kvtest::ScopedEnv envQtQpaPlatform("QT_QPA_PLATFORM", "offscreen");

    ZugangsdatenRec rec;
    rec.SetGueltig(1);
    rec.SetServerIP("127.0.0.1");
    rec.SetPortNr(port.empty() ? 1 : uint32_t(std::stoul(port)));
    rec.SetServerLIZ(1);
    rec.SetFirma("Bench");
    rec.SetServerPW1("bench");
    rec.SetPWSpeichern(1);
    rec.SetIPManuell(1);
    CStr1000 coded;
    Server_ZugangsdatenSchreiben(rec, coded, true);

    // Every file missing and the access data in place, before the timed start
    // (removing 200 MB of files is the file system's work, not the launcher's).
    const auto removeAll = [&] {
        for (int i = 0; i < kFiles; ++i)
            fs::remove(work / "app" / ("Programm" + std::to_string(i) + ".dll"));
        std::ofstream(work / "app/KVLokal.Ini", std::ios::binary)
            << "[Korvandi]\r\nServerdaten=" << coded.GetText() << "\r\nAutoLogon=1\r\nStarterID=1\r\n";
    };
    // One start that downloads every file; true when the launcher ended well.
    // The processor time it took (user and system, all its threads) is added to
    // `cpu`.
    double cpu = 0;
    const auto downloadAll = [&] {
        const pid_t launcher =
            kvtest::SpawnLogged({(work / "app/KorvandiStarter.exe").string()}, "", (work / "launcher.out").string());
        int status = 0;
        rusage usage{};
        ::wait4(launcher, &status, 0, &usage);
        cpu += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    // One start with nothing to download: every file is up to date.
    const auto startOnly = [&] {
        const pid_t launcher =
            kvtest::SpawnLogged({(work / "app/KorvandiStarter.exe").string()}, "", (work / "launcher.out").string());
        int status = 0;
        ::waitpid(launcher, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    const std::vector<std::vector<Bytef>> blocks = CompressedBlocks(files);
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };

    // A first, untimed run lets the test server compress its blocks once; the
    // timed runs then measure the launcher's side of the download.
    removeAll();
    if (!downloadAll())
        state.SkipWithError("the launcher failed (see boxes.log)");
    double download = 0, fixed = 0, inflate = 0;
    cpu = 0;
    for (auto _ : state) {
        removeAll();
        const auto t0 = Clock::now();
        const bool ok = downloadAll();
        const auto t1 = Clock::now();
        const bool ok2 = startOnly();
        const auto t2 = Clock::now();
        InflateAll(blocks);
        const auto t3 = Clock::now();
        if (!ok || !ok2) {
            state.SkipWithError("the launcher failed (see boxes.log)");
            break;
        }
        state.SetIterationTime(seconds(t1 - t0));
        download += seconds(t1 - t0);
        fixed += seconds(t2 - t1);
        inflate += seconds(t3 - t2);
    }
    const double n = double(std::max<int64_t>(1, int64_t(state.iterations())));
    state.counters["inflate_ms"] = 1000 * inflate / n;
    state.counters["fixed_ms"] = 1000 * fixed / n;
    state.counters["ratio"] = download / inflate;
    state.counters["ratio_net"] = (download - fixed) / inflate;
    // The launcher's processor time for the download beside the inflate's.
    state.counters["cpu_ms"] = 1000 * cpu / n;
    state.counters["cpu_ratio"] = cpu / inflate;
    state.SetBytesProcessed(int64_t(state.iterations()) * kFiles * int64_t(kFileSize));
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
    fs::remove_all(work);
}
// The launcher of this build; with KV_BENCH_OTHER_LAUNCHER (the path of another
// build's launcher, e.g. an earlier version) that one too, against the same test
// server (add --benchmark_enable_random_interleaving=true to interleave them).
const bool g_registered = [] {
    benchmark::RegisterBenchmark(
        "BM_CloudDownload",
        [](benchmark::State& s) { CloudDownload(s, BuildFolder() / "apps/launcher/KorvandiStarter"); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->UseManualTime();
    if (const char* other = std::getenv("KV_BENCH_OTHER_LAUNCHER"); other && *other)
        benchmark::RegisterBenchmark("BM_CloudDownloadOtherLauncher",
                                     [other](benchmark::State& s) { CloudDownload(s, other); })
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->UseManualTime();
    return true;
}();

void BM_ZlibInflateSameData(benchmark::State& state)
{
    const std::vector<std::vector<Bytef>> blocks = CompressedBlocks(MakeFiles());
    for (auto _ : state)
        InflateAll(blocks);
    state.SetBytesProcessed(int64_t(state.iterations()) * kFiles * int64_t(kFileSize));
}
BENCHMARK(BM_ZlibInflateSameData)->Unit(benchmark::kMillisecond);

}  // namespace
