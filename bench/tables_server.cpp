// Served tables over loopback: the server client loads a 20 MB table image from
// the test server (kv_testserver --tables) as a whole plain image, as a packed
// image (expanded by the client), each by a client that holds nothing (a new
// login before each load, outside the timing), and as changed ranges (96
// ranges over the whole image), beside zlib's inflate of the same packed image on one core; and
// a small write (access, store one range, end) beside an access alone, whose
// time is one round trip; and a served access granted by the local shortcut
// and one answered by the server, each beside the same access with the 1.4 MB
// clear of the client's own record it once made (ServedAccess). Run by hand on a Release build, interleaved and
// repeated for medians:
//
//     KV_TESTSERVER=/path/to/kv_testserver ./bench/bench_tables_server
//         --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
//
// (one command line)
//
// Without KV_TESTSERVER the test server is looked up in the build folder's
// tests/helpers (a build with the tests). The ranges are made before each
// load, outside the timing, by a second client: this program run again for
// TouchChild alone (it does nothing in a normal run).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/startup/globals.h"
#include "platform/settings.h"
#include "serverclient/accessdata/zugangsdaten.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/login/login.h"
#include "serverclient/tableserver/loopback_login.h"
#include "serverclient/tableserver/table_images.h"
#include "storage/dictionary/catalogue.h"
#include "storage/services/serveraccessrecord.h"
#include "support/child.h"
#include "support/scoped_env.h"

namespace fs = std::filesystem;
using tabletest::Bytes;

namespace {

constexpr uint16_t kTable = 5;       // 20 MB
constexpr uint16_t kSmallTable = 7;  // 4 KB
// Their names, which their files in the server's folder carry.
constexpr const char* kTableName = "ARTIKEL";
constexpr const char* kSmallTableName = "NOTIZ";
constexpr size_t kImageSize = 20u << 20;
constexpr uint32_t kRanges = 96;

// The bench's folder goes at the end of the run (the child's _Exit skips this).
struct RemoveWork {
    ~RemoveWork()
    {
        std::error_code ec;
        fs::remove_all(fs::temp_directory_path() / ("kv_tables_bench_" + std::to_string(::getpid())), ec);
    }
} g_removeWork;

fs::path Work()
{
    static const fs::path w = fs::temp_directory_path() / ("kv_tables_bench_" + std::to_string(::getpid()));
    return w;
}

// Table-like data: numbered records of text.
Bytes TableImage(size_t n)
{
    Bytes b;
    b.reserve(n + 100);
    for (int line = 0; b.size() < n; ++line) {
        const std::string s = "Artikel " + std::to_string(line * 7) + ";Menge " + std::to_string((line * 31) % 997) +
                              ";Preis " + std::to_string(line % 113) + ";Lager " + std::to_string(line % 17) + "\n";
        b.insert(b.end(), s.begin(), s.end());
    }
    b.resize(n);
    return b;
}

const Bytes& Image()
{
    static const Bytes image = TableImage(kImageSize);
    return image;
}

std::string TestServerProgram()
{
    if (const char* p = std::getenv("KV_TESTSERVER"))
        return p;
    return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "tests/helpers/kv_testserver").string();
}

// A test server on the bench's tables folder with `knobs`; its port.
class Server {
public:
    explicit Server(const std::string& name, std::vector<std::string> knobs)
    {
        const fs::path dir = Work() / name;
        fs::create_directories(dir);
        std::ofstream(dir / (std::string(kTableName) + ".dat"), std::ios::binary)
            .write(reinterpret_cast<const char*>(Image().data()), std::streamsize(Image().size()));
        std::ofstream(dir / (std::string(kSmallTableName) + ".dat"), std::ios::binary)
            .write(reinterpret_cast<const char*>(Image().data()), 4096);
        knobs.insert(knobs.begin(), {TestServerProgram(), "--port=0", "--idle=600000", "--tables=" + dir.string()});
        const std::string out = (Work() / (name + ".out")).string();
        child_ = std::make_unique<kvtest::ChildProcess>(knobs, "", out);
        const std::string port = kvtest::WaitForLine(out, "PORT ");
        port_ = port.empty() ? 0 : uint16_t(std::stoi(port));
    }
    uint16_t port() const { return port_; }

private:
    std::unique_ptr<kvtest::ChildProcess> child_;
    uint16_t port_ = 0;
};

Server& ServerFor(const std::string& name, const std::vector<std::string>& knobs)
{
    static std::map<std::string, std::unique_ptr<Server>> servers;
    auto& s = servers[name];
    if (!s)
        s = std::make_unique<Server>(name, knobs);
    return *s;
}

// Logs in and opens the tables, as a client does before it uses them.
bool LogIn(uint16_t port, const char* name)
{
    fs::create_directories(Work() / "drive_c");
    platform::SetSetting("DRIVE_C", (Work() / "drive_c").string());
    return tabletest::LogInOnLoopback(port, name) && tabletest::OpenOnServer(kTable, kTableName) &&
           tabletest::OpenOnServer(kSmallTable, kSmallTableName);
}

// The client of one benchmark run: logged in, logged off at the end.
class Client {
public:
    explicit Client(uint16_t port) : port_(port), ok_(port != 0 && LogIn(port, "BENCH")) {}
    // A new session: the server takes the client for one that holds nothing.
    bool Again()
    {
        Server_AbmeldenClient();
        ok_ = LogIn(port_, "BENCH");
        return ok_;
    }
    ~Client()
    {
        if (ok_)
            Server_AbmeldenClient();
    }
    bool ok() const { return ok_; }
    uint32_t Load(uint16_t table)
    {
        std::map<uint16_t, tabletest::Loaded> loaded;
        tabletest::Access(3, {table}, *access, copies, &loaded);
        return loaded[table].kind;
    }
    std::unique_ptr<storage::ServerAccessRecord> access = std::make_unique<storage::ServerAccessRecord>();
    std::map<uint16_t, tabletest::TableCopy> copies;

private:
    uint16_t port_;
    bool ok_;
};

void Load(benchmark::State& state, const std::string& name, const std::vector<std::string>& knobs, uint32_t wantKind)
{
    Client c(ServerFor(name, knobs).port());
    if (!c.ok()) {
        state.SkipWithError("no test server (KV_TESTSERVER)");
        return;
    }
    c.Load(kTable);  // the server packs the image once per version
    for (auto _ : state) {
        state.PauseTiming();
        if (!c.Again())
            state.SkipWithError("login failed");
        state.ResumeTiming();
        const uint32_t kind = c.Load(kTable);
        if (kind != wantKind || c.copies[kTable].data.size() != kImageSize)
            state.SkipWithError(("not the expected form: kind " + std::to_string(kind) + ", " +
                                 std::to_string(c.copies[kTable].data.size()) + " bytes")
                                    .c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageSize));
}

void WholePlain(benchmark::State& state) { Load(state, "plain", {"--whole"}, 3); }
void WholePacked(benchmark::State& state) { Load(state, "packed", {"--whole", "--packed"}, 4); }

// The second client: 96 ranges over the whole image stored (each byte of a
// range rewritten), so that the next access of the first brings them.
void TouchChild(benchmark::State& state)
{
    const char* port = std::getenv("KV_TOUCH_PORT");
    for (auto _ : state) {
    }
    if (!port)
        return;
    if (!LogIn(uint16_t(std::atoi(port)), "TOUCH"))
        std::_Exit(3);
    auto access = std::make_unique<storage::ServerAccessRecord>();
    std::map<uint16_t, tabletest::TableCopy> copies;
    tabletest::Access(6, {kTable}, *access, copies);
    Bytes& image = copies[kTable].data;
    std::vector<tabletest::Change> changes;
    const uint32_t step = uint32_t(image.size() / kRanges);
    for (uint32_t i = 0; i < kRanges; ++i) {
        tabletest::Change ch;
        ch.from = i * step;
        ch.bytes.assign(image.begin() + ch.from, image.begin() + ch.from + step - 3);
        for (uint8_t& b : ch.bytes)
            b ^= 0x01;
        changes.push_back(std::move(ch));
    }
    tabletest::Store(kTable, copies[kTable], changes, *access);
    Server_AbmeldenClient();
    std::_Exit(0);
}

void ByRanges(benchmark::State& state)
{
    Server& server = ServerFor("ranges", {});
    Client c(server.port());
    if (!c.ok()) {
        state.SkipWithError("no test server (KV_TESTSERVER)");
        return;
    }
    c.Load(kTable);
    for (auto _ : state) {
        state.PauseTiming();
        {
            const kvtest::ScopedEnv env("KV_TOUCH_PORT", std::to_string(server.port()).c_str());
            const std::string out = (Work() / "touch.out").string();
            const pid_t pid = kvtest::SpawnLogged(
                {fs::canonical("/proc/self/exe").string(), "--benchmark_filter=^TouchChild/"}, "", out);
            if (kvtest::WaitForExit(pid, std::chrono::seconds(120)) != 0)
                state.SkipWithError("the second client failed");
        }
        // The notice of the change is taken by the access's own wait.
        state.ResumeTiming();
        const uint32_t kind = c.Load(kTable);
        if (kind != 2 || c.copies[kTable].data.size() != kImageSize)
            state.SkipWithError(("not changed ranges: kind " + std::to_string(kind)).c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageSize));
}

// zlib's inflate of the packed image, the same work as the client's expansion.
void ZlibInflate(benchmark::State& state)
{
    static const std::vector<Bytef> packed = [] {
        uLongf n = compressBound(uLong(kImageSize));
        std::vector<Bytef> z(n);
        compress2(z.data(), &n, Image().data(), uLong(kImageSize), 6);
        z.resize(n);
        return z;
    }();
    std::vector<Bytef> out(kImageSize);
    for (auto _ : state) {
        uLongf n = uLongf(out.size());
        uncompress(out.data(), &n, packed.data(), uLong(packed.size()));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageSize));
}

// A small write: access (one round trip), one 8-byte range stored with the
// access's end (no answer awaited).
void SmallWrite(benchmark::State& state)
{
    Client c(ServerFor("ranges", {}).port());
    if (!c.ok()) {
        state.SkipWithError("no test server (KV_TESTSERVER)");
        return;
    }
    uint32_t k = 0;
    for (auto _ : state) {
        tabletest::Access(6, {kSmallTable}, *c.access, c.copies);
        tabletest::Change ch{(k++ * 8) % 4000, Bytes(8, uint8_t(k))};
        tabletest::Store(kSmallTable, c.copies[kSmallTable], {ch}, *c.access);
    }
}

// An access alone on a table the client holds: one round trip.
void AccessAlone(benchmark::State& state)
{
    Client c(ServerFor("ranges", {}).port());
    if (!c.ok()) {
        state.SkipWithError("no test server (KV_TESTSERVER)");
        return;
    }
    c.Load(kSmallTable);
    for (auto _ : state)
        c.Load(kSmallTable);
}

// A served access as the storage layer makes it: a record from the pool
// (cleared only where its last use wrote), the group of one table held by the
// client, the access, the end of its stream checked. Granted by the local
// shortcut (the table's data are fresh: nothing is sent) or answered by the
// server (one round trip, nothing changed). Before storage and the server
// client shared the record, the client cleared its own 1.4 MB copy of it whole
// at every access, granted locally or not: the WholeClear runs add that clear
// to the same access. The counter "answered" is the share of accesses the
// server answered (a local run asks again when the freshness period ends).
void ServedAccess(benchmark::State& state, bool local, bool clearWhole)
{
    Client c(ServerFor("access", {}).port());
    if (!c.ok()) {
        state.SkipWithError("no test server (KV_TESTSERVER)");
        return;
    }
    // A defined table: the client keeps the time of its last answer (its
    // freshness) only for those.
    storage::EnsureCatalogue();
    storage::Dict().DBI_AnzahlTabellen = std::max<uint16_t>(storage::Dict().DBI_AnzahlTabellen, kSmallTable + 1);
    Tab(kSmallTable).name = 1;
    c.Load(kSmallTable);
    // The storage layer's flags of the table are not set up here.
    const serverclient::LocalGrantCheck before = serverclient::SetLocalGrantCheck([](uint16_t) { return true; });
    std::unique_ptr<uint8_t[]> clientRecord(clearWhole ? new uint8_t[storage::TableList::kSize] : nullptr);
    int64_t answered = 0;
    for (auto _ : state) {
        storage::ServerAccessRecordPtr a = storage::NewServerAccessRecord();
        if (clientRecord) {
            std::memset(clientRecord.get(), 0, storage::TableList::kSize);
            benchmark::ClobberMemory();
        }
        a->SetTableCount(1);
        a->SetTableNumber(0, kSmallTable);
        const storage::ServerAccessResult r = Server_TabellenZugriff(3, local ? 0 : 1, local, 0, *a, 0);
        if (r.outcome == storage::ServerAccessOutcome::kAnswered) {
            ++answered;
            if ((r.code & storage::ServerAccessResult::kResultMask) != storage::ServerAccessResult::kResultGranted ||
                a->data[0].Kind() != storage::kServerKindNone) {
                state.SkipWithError("the access was not granted without a change");
                break;
            }
        } else if (r.outcome != storage::ServerAccessOutcome::kGrantedLocally) {
            state.SkipWithError("the access failed");
            break;
        }
        Server_PruefeDatenEnde();
    }
    serverclient::SetLocalGrantCheck(before);
    state.counters["answered"] =
        benchmark::Counter(double(answered) / double(std::max<int64_t>(state.iterations(), 1)));
}

void AccessGrantedLocally(benchmark::State& state) { ServedAccess(state, true, false); }
void AccessGrantedLocallyWholeClear(benchmark::State& state) { ServedAccess(state, true, true); }
void AccessAnswered(benchmark::State& state) { ServedAccess(state, false, false); }
void AccessAnsweredWholeClear(benchmark::State& state) { ServedAccess(state, false, true); }

BENCHMARK(WholePlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WholePacked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ByRanges)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZlibInflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SmallWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(AccessAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(AccessGrantedLocally)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(AccessGrantedLocallyWholeClear)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(AccessAnswered)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(AccessAnsweredWholeClear)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(TouchChild)->Iterations(1);

}  // namespace
