// Served tables through the table layer: DB_Open of a table of about 20 MB (its
// records and its index) from the test server (kv_testserver --tables) over
// loopback, by a client that holds nothing (a new login before each open,
// outside the timing), as whole plain images (--whole) and as packed images
// (--whole --packed), beside zlib's inflate of the same packed images on one
// core; the access that brings 96 records another client changed (changed
// ranges, the rest of the 20 MB stays); a small write through the table layer
// (DB_Read with lock, DB_Write) beside one access the server answers (a read
// with lock, the lock given up); and a
// read-mostly loop (1,000 keyed reads, a write after every 100) whose accesses
// are counted in the client: granted from the local shortcut or asked of the
// server. The counters are per iteration: "asked" accesses sent to the server,
// "local" accesses granted locally, "stores" data-storing transfers, "locks"
// record-lock requests and releases, "packets" every packet the client sent.
//
// Run by hand on a Release build with the tests (the test server lies in the
// build folder's tests/helpers, or KV_TESTSERVER names it), interleaved and
// repeated for medians:
//
//     ./bench/bench_tables_served_open --benchmark_repetitions=7
//         --benchmark_enable_random_interleaving=true
//
// (one command line). The tables are made once per run (each server gets its
// own, written by this program through the table layer in one held write
// access); the second client of the ranges run is this program run again for
// TouchChild alone (it does nothing in a normal run).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/startup/startup.h"
#include "helpers/stderr_boxes.h"
#include "platform/settings.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/login/login.h"
#include "serverclient/tables/storageservices.h"
#include "serverclient/tableserver/loopback_login.h"
#include "storage/blockfile/fileimage.h"
#include "storage/dictionary/catalogue.h"
#include "storage/services/serverclient.h"
#include "support/child.h"
#include "support/scoped_env.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"
#include "tables/write/write.h"
#include "ui/boxes/message_box.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRecordSize = 10 + 200 + 40 + 4;
constexpr uint32_t kTableBytes = 20u << 20;
constexpr uint32_t kTouched = 96;

// ---- The process: memory manager, boxes, settings, the storage services ----

// Made anew at each call: the folder is removed by a static destructor.
fs::path Work() { return fs::temp_directory_path() / ("kv_served_open_bench_" + std::to_string(::getpid())); }

struct RemoveWork {
    ~RemoveWork()
    {
        std::error_code ec;
        fs::remove_all(Work(), ec);
    }
} g_removeWork;

std::string TestServerProgram()
{
    if (const char* p = std::getenv("KV_TESTSERVER"))
        return p;
    return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "tests/helpers/kv_testserver").string();
}

bool AllTables(uint16_t) { return true; }

// Counts what the storage layer asks of the server client, in the client.
class Counting : public storage::StorageServerServices {
public:
    explicit Counting(storage::StorageServerServices& inner) : inner_(inner) {}
    struct Counts {
        uint64_t asked = 0, local = 0, stores = 0, locks = 0, packets = 0;
    };
    Counts Now() const
    {
        Counts c = counts_;
        c.packets = serverclient::ServerClient().channels[0].NaechsterSendeBlock;
        return c;
    }

    void AddBereichsDaten(storage::ChangedRanges& list, uint32_t start, uint32_t end, uint32_t knownSize,
                          const CallCodeRec& ctx) override
    {
        inner_.AddBereichsDaten(list, start, end, knownSize, ctx);
    }
    int Oeffne_Server(BDatei& table, int request, int mode, const CallCodeRec& ctx) override
    {
        return inner_.Oeffne_Server(table, request, mode, ctx);
    }
    void BDatei_Server_Freigabe(BDatei& table, const CallCodeRec& ctx) override
    {
        inner_.BDatei_Server_Freigabe(table, ctx);
    }
    uint16_t Idx_Server_Oeffne(BDatei& table, uint8_t mode, uint8_t reload, uint16_t friendCount,
                               BDatei* const* friends, SperrInhaber* holder, const CallCodeRec& ctx,
                               const uint8_t* keyData, bool keyDataFlag) override
    {
        return inner_.Idx_Server_Oeffne(table, mode, reload, friendCount, friends, holder, ctx, keyData, keyDataFlag);
    }
    void Server_Freigabe(BDatei& table, uint16_t friendCount, BDatei* const* friends, const CallCodeRec& ctx) override
    {
        inner_.Server_Freigabe(table, friendCount, friends, ctx);
    }
    storage::ServerAccessResult Server_TabellenZugriff(uint8_t mode, uint8_t kind, bool localAllowed, uint8_t flagByte,
                                                       storage::ServerAccessRecord& access, uint64_t chain) override
    {
        const storage::ServerAccessResult r =
            inner_.Server_TabellenZugriff(mode, kind, localAllowed, flagByte, access, chain);
        if (r.outcome == storage::ServerAccessOutcome::kGrantedLocally)
            ++counts_.local;
        else
            ++counts_.asked;
        return r;
    }
    int Server_GetDB(PtrRec& dest, uint32_t offset, uint32_t count, bool startupProgress, uint32_t progressTotal,
                     storage::ServerProgress* progress, uint64_t chain) override
    {
        return inner_.Server_GetDB(dest, offset, count, startupProgress, progressTotal, progress, chain);
    }
    void Server_PruefeDatenEnde() override { inner_.Server_PruefeDatenEnde(); }
    int Server_DatenSpeichernStart(const storage::ServerAccessRecord& access) override
    {
        const int r = inner_.Server_DatenSpeichernStart(access);
        if (r == 1)
            ++counts_.stores;
        return r;
    }
    int Server_PutBlockFileData(const PtrRec& source, uint32_t offset, uint32_t count,
                                storage::ServerProgress* progress, uint64_t chain) override
    {
        return inner_.Server_PutBlockFileData(source, offset, count, progress, chain);
    }
    int Server_Zugriffsende(uint64_t chain) override { return inner_.Server_Zugriffsende(chain); }
    bool QuietSwitch() override { return inner_.QuietSwitch(); }
    int Server_SatzSperre(uint16_t tableNumber, uint32_t n, SperrInhaber* holder, const CallCodeRec& ctx) override
    {
        ++counts_.locks;
        return inner_.Server_SatzSperre(tableNumber, n, holder, ctx);
    }
    void Server_SatzFreigabe(uint16_t tableNumber, uint32_t n, const CallCodeRec& ctx) override
    {
        ++counts_.locks;
        inner_.Server_SatzFreigabe(tableNumber, n, ctx);
    }
    int Server_OeffneTabelle(const uint8_t* request, uint32_t length, const CallCodeRec& ctx) override
    {
        return inner_.Server_OeffneTabelle(request, length, ctx);
    }
    uint16_t ComputerNumber() override { return inner_.ComputerNumber(); }
    uint8_t SessionNumber() override { return inner_.SessionNumber(); }

private:
    storage::StorageServerServices& inner_;
    Counts counts_;
};

Counting* g_counting = nullptr;
std::vector<uint8_t> g_record(kRecordSize, 0);

// Once per process: the memory manager (never torn down: the string pool's
// blocks live in it until the end), quiet boxes, settings.
void SetUpProcess()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    base::MemLimits limits;
    limits.reserved = limits.defaultFirstCommit = limits.minSize = 1u << 30;
    limits.reserveStep = limits.commitStep = 1u << 20;
    auto* mm = new base::ScopedMemManager(limits);
    fs::create_directories(Work() / "drive_c");
    (*mm)->SetPageFileFolder((Work() / "drive_c").string().append("/").c_str());
    static kvhelper::StderrBoxes boxes(ui::IDOK);
    ui::SetMessageBoxBackend(&boxes);
    platform::SetSetting("DRIVE_C", (Work() / "drive_c").string());
    platform::SetSetting(tables::kSettingMultiUser, "1");
    AllocDBIBuffers();
    tables::SetWritePump([] {});
}

// Logs in as `name` (after logging off a session before it).
bool LogIn(uint16_t port, const char* name)
{
    static bool installed = false;
    if (serverclient::ServerClient().ServerModus)
        Server_AbmeldenClient();
    if (!tabletest::LogInOnLoopback(port, name, &AllTables))
        return false;
    if (!installed) {
        installed = true;
        serverclient::InstallStorageServerServices();
        g_counting = new Counting(storage::StorageServer());
        storage::SetStorageServerServices(g_counting);
    }
    return true;
}

void PutText(uint32_t at, uint32_t length, const std::string& text)
{
    std::memset(g_record.data() + at, 0, length);
    std::memcpy(g_record.data() + at, text.data(), std::min<size_t>(text.size(), length));
}

std::string Key(uint32_t k)
{
    char s[16];
    std::snprintf(s, sizeof s, "%010u", k);
    return s;
}

// Table-like text: numbered articles.
void FillRecord(uint32_t k, uint32_t variant)
{
    PutText(0, 10, Key(k));
    std::string text;
    for (int part = 0; text.size() < 200; ++part)
        text += "Artikel " + std::to_string(k * 7 + part) + ";Menge " + std::to_string((k * 31 + variant) % 997) +
                ";Preis " + std::to_string((k + part) % 113) + ";";
    PutText(10, 200, text);
    PutText(210, 40, "Lager " + std::to_string(k % 17) + " Regal " + std::to_string(k % 251));
    const uint32_t menge = k * 13 + variant;
    std::memcpy(g_record.data() + 250, &menge, 4);
}

// Defines the table and opens it from the server; false when the open failed.
bool OpenTable()
{
    DB_Tabelle("Artikel");
    DB_Feld("Name A 10 HI");
    DB_Feld("Text A 200");
    DB_Feld("Ort A 40");
    DB_Feld("Menge U");
    const std::string folder = (Work() / "drive_c").string() + "/";
    if (DB_Open(g_record.data(), kRecordSize, 0, 0, 0, folder.c_str(), 1, 0, 0, 0, 0, 0, CallCodeRec(0)) !=
        tables::kOpenDone)
        return false;
    storage::Dict().DBI_AktTabelle = uint16_t(storage::Dict().DBI_AnzahlTabellen - 1);
    return true;
}

uint32_t DataBytes() { return uint32_t(storage::KnownSizeOf(storage::LastDefinedTable()->file.file, CallCodeRec(0))); }

// Reads record k by its key (with lock when asked); the read's result.
int ReadKey(uint32_t k, uint8_t lock)
{
    std::memset(g_record.data(), 0, kRecordSize);
    PutText(0, 10, Key(k));
    return DB_Read(lock, 3, 1, 1);
}

// ---- The servers and their tables ----

struct Served {
    std::unique_ptr<kvtest::ChildProcess> child;
    uint16_t port = 0;
    uint32_t records = 0;
};

// Writes the table into a new test server's folder through the table layer:
// records until the data image holds 20 MB, in one held write access.
uint32_t FillTable(uint16_t port)
{
    if (!LogIn(port, "FILL") || !OpenTable())
        return 0;
    uint32_t n = 0;
    if (DB_SetWriteAccess(6, 0, false, 1)) {
        while (DataBytes() < kTableBytes) {
            FillRecord(n, 0);
            if (DB_Create(3, nullptr, 1) != 1)
                break;
            ++n;
        }
        DB_Release(false, 1);
    }
    DB_Close(CallCodeRec(0));
    Server_AbmeldenClient();
    return n;
}

Served& ServerFor(const std::string& name, std::vector<std::string> knobs)
{
    static std::map<std::string, Served> servers;
    Served& s = servers[name];
    if (s.child)
        return s;
    SetUpProcess();
    const fs::path dir = Work() / name;
    fs::create_directories(dir);
    knobs.insert(knobs.begin(), {TestServerProgram(), "--port=0", "--idle=600000", "--tables=" + dir.string()});
    const std::string out = (Work() / (name + ".out")).string();
    s.child = std::make_unique<kvtest::ChildProcess>(knobs, "", out);
    const std::string port = kvtest::WaitForLine(out, "PORT ");
    s.port = port.empty() ? 0 : uint16_t(std::stoi(port));
    if (s.port)
        s.records = FillTable(s.port);
    return s;
}

Served& Plain() { return ServerFor("plain", {"--whole"}); }
Served& Packed() { return ServerFor("packed", {"--whole", "--packed"}); }
Served& Ranges() { return ServerFor("ranges", {}); }

void Report(benchmark::State& state, const Counting::Counts& before)
{
    const Counting::Counts after = g_counting->Now();
    const double n = double(state.iterations());
    state.counters["asked"] = double(after.asked - before.asked) / n;
    state.counters["local"] = double(after.local - before.local) / n;
    state.counters["stores"] = double(after.stores - before.stores) / n;
    state.counters["locks"] = double(after.locks - before.locks) / n;
    state.counters["packets"] = double(after.packets - before.packets) / n;
}

// ---- The benchmarks ----

void OpenFrom(benchmark::State& state, Served& s)
{
    if (!s.port || s.records == 0) {
        state.SkipWithError("no test server or no table (KV_TESTSERVER)");
        return;
    }
    // A first open outside the timing: the server packs an image once per
    // version.
    if (LogIn(s.port, "BENCH") && OpenTable())
        DB_Close(CallCodeRec(0));
    uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!LogIn(s.port, "BENCH")) {
            state.SkipWithError("login failed");
            break;
        }
        state.ResumeTiming();
        const bool open = OpenTable();
        state.PauseTiming();
        const uint32_t got = open ? DataBytes() : 0;
        bytes += got;
        if (open)
            DB_Close(CallCodeRec(0));
        if (got < kTableBytes) {
            state.SkipWithError(("the open brought " + std::to_string(got) + " bytes").c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(bytes));
}

void OpenWholePlain(benchmark::State& state) { OpenFrom(state, Plain()); }
void OpenWholePacked(benchmark::State& state) { OpenFrom(state, Packed()); }

// zlib's inflate of the packed images the packed server sends (data and index,
// packed at level 6 as the server does).
void ZlibInflate(benchmark::State& state)
{
    Served& s = Packed();
    struct Packed {
        std::vector<Bytef> z;
        uLong size = 0;
    };
    static std::vector<Packed> images;
    if (images.empty()) {
        for (const char* file : {"ARTIKEL.dat", "ARTIKEL.1.idx"}) {
            std::ifstream in(Work() / "packed" / file, std::ios::binary);
            std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            Packed p;
            p.size = uLong(raw.size());
            uLongf n = compressBound(p.size);
            p.z.resize(n);
            compress2(p.z.data(), &n, reinterpret_cast<const Bytef*>(raw.data()), p.size, 6);
            p.z.resize(n);
            images.push_back(std::move(p));
        }
    }
    if (!s.port || images[0].size < kTableBytes) {
        state.SkipWithError("no table to pack");
        return;
    }
    std::vector<Bytef> out(images[0].size + images[1].size);
    uint64_t bytes = 0;
    for (auto _ : state) {
        for (const Packed& p : images) {
            uLongf n = uLongf(out.size());
            uncompress(out.data(), &n, p.z.data(), uLong(p.z.size()));
            bytes += n;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(bytes));
}

// The second client of the ranges run: changes kTouched records spread over the
// table in one held write access.
void TouchChild(benchmark::State& state)
{
    for (auto _ : state) {
    }
    const char* port = std::getenv("KV_TOUCH_PORT");
    const char* records = std::getenv("KV_TOUCH_RECORDS");
    const char* variant = std::getenv("KV_TOUCH_VARIANT");
    if (!port || !records || !variant)
        return;
    SetUpProcess();
    // The child ends with _Exit (no static destructor): it removes its folder.
    auto end = [](int rc) {
        std::error_code ec;
        fs::remove_all(Work(), ec);
        std::_Exit(rc);
    };
    if (!LogIn(uint16_t(std::atoi(port)), "TOUCH") || !OpenTable())
        end(3);
    const uint32_t n = uint32_t(std::atol(records));
    int rc = 0;
    if (!DB_SetWriteAccess(6, 0, false, 1))
        rc = 4;
    for (uint32_t i = 0; rc == 0 && i < kTouched; ++i) {
        const uint32_t k = uint32_t(uint64_t(i) * n / kTouched);
        if (ReadKey(k, 1) != 1) {
            rc = 5;
            break;
        }
        FillRecord(k, uint32_t(std::atol(variant)));
        if (DB_Write(0, 3, 1) != 1)
            rc = 6;
    }
    DB_Release(false, 1);
    DB_Close(CallCodeRec(0));
    Server_AbmeldenClient();
    std::fflush(stdout);
    end(rc);
}

// Logs in as "BENCH" and opens the served table; null (the benchmark skipped)
// without a test server or a table.
Served* OnServedTable(benchmark::State& state)
{
    Served& s = Ranges();
    if (!s.port || s.records == 0 || !LogIn(s.port, "BENCH") || !OpenTable()) {
        state.SkipWithError("no test server or no table (KV_TESTSERVER)");
        return nullptr;
    }
    return &s;
}

// The access that brings what another client changed: 96 records spread over
// the 20 MB table, as changed ranges of the data and index images.
void AccessByRanges(benchmark::State& state)
{
    Served* served = OnServedTable(state);
    if (!served)
        return;
    Served& s = *served;
    uint32_t variant = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            const kvtest::ScopedEnv a("KV_TOUCH_PORT", std::to_string(s.port).c_str());
            const kvtest::ScopedEnv b("KV_TOUCH_RECORDS", std::to_string(s.records).c_str());
            const kvtest::ScopedEnv c("KV_TOUCH_VARIANT", std::to_string(++variant).c_str());
            const std::string out = (Work() / "touch.out").string();
            const pid_t pid = kvtest::SpawnLogged(
                {fs::canonical("/proc/self/exe").string(), "--benchmark_filter=^TouchChild/"}, "", out);
            const int rc = kvtest::WaitForExit(pid, std::chrono::seconds(120));
            if (rc != 0) {
                std::ifstream in(out);
                const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                state.SkipWithError(("the second client failed (" + std::to_string(rc) + "): " + text).c_str());
                break;
            }
        }
        state.ResumeTiming();
        // A read with lock always asks the server: its answer brings the ranges.
        const int r = ReadKey(s.records / 2, 1);
        state.PauseTiming();
        DB_ReleaseRec(1);
        if (r != 1) {
            state.SkipWithError("the read failed");
            break;
        }
        state.ResumeTiming();
    }
    DB_Close(CallCodeRec(0));
}

// One small write through the table layer: the record read with lock, one field
// changed, written (the lock given up with the write).
void SmallWrite(benchmark::State& state)
{
    Served* served = OnServedTable(state);
    if (!served)
        return;
    Served& s = *served;
    uint32_t k = 0;
    const Counting::Counts before = g_counting->Now();
    for (auto _ : state) {
        const uint32_t key = (k++ * 7919) % s.records;
        if (ReadKey(key, 1) != 1) {
            state.SkipWithError("the read failed");
            break;
        }
        FillRecord(key, k);
        if (DB_Write(0, 3, 1) != 1) {
            state.SkipWithError("the write failed");
            break;
        }
    }
    Report(state, before);
    DB_Close(CallCodeRec(0));
}

// One access the server answers: a keyed read with lock (an access that always
// asks, with the record lock in it), the lock given up after it.
void PlainAccess(benchmark::State& state)
{
    Served* served = OnServedTable(state);
    if (!served)
        return;
    Served& s = *served;
    uint32_t k = 0;
    const Counting::Counts before = g_counting->Now();
    for (auto _ : state) {
        if (ReadKey((k++ * 7919) % s.records, 1) != 1) {
            state.SkipWithError("the read failed");
            break;
        }
        DB_ReleaseRec(1);
    }
    Report(state, before);
    DB_Close(CallCodeRec(0));
}

// A read-mostly loop: 1,000 keyed reads, after every 100 a small write; the
// counters tell how many accesses the local shortcut granted.
void ReadMostly(benchmark::State& state)
{
    Served* served = OnServedTable(state);
    if (!served)
        return;
    Served& s = *served;
    const Counting::Counts before = g_counting->Now();
    uint32_t k = 0;
    for (auto _ : state) {
        for (int i = 1; i <= 1000; ++i) {
            const uint32_t key = (k++ * 104729) % s.records;
            if (ReadKey(key, 0) != 1) {
                state.SkipWithError("the read failed");
                break;
            }
            if (i % 100 == 0) {
                if (ReadKey(key, 1) != 1) {
                    state.SkipWithError("the read with lock failed");
                    break;
                }
                FillRecord(key, k);
                DB_Write(0, 3, 1);
            }
        }
    }
    Report(state, before);
    DB_Close(CallCodeRec(0));
}

BENCHMARK(OpenWholePlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OpenWholePacked)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ZlibInflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AccessByRanges)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(SmallWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(PlainAccess)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ReadMostly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(TouchChild)->Iterations(1);

}  // namespace
