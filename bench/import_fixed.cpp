// The fixed-length import of a 10 MB file of 100-byte records beside what a user
// would otherwise do with the same data: SQLite's ".import" of it as CSV (the
// sqlite3 program into a database in memory; Python's csv reader where sqlite3 is
// missing). Ours: the file mapped, the record length and fields recognised from
// every divisor of the data, all fields named and every record exported as
// semicolon-separated text. Run interleaved and repeated, and compare the medians:
//
//   ./build/release/bench/bench_import_fixed --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "tables/import/festimport.h"

namespace {

constexpr uint32_t kSatzLaenge = 100;
constexpr uint32_t kSaetze = 100000;  // 10,000,000 bytes

// One record: a number "  12345", a date (day, month, 16-bit year), "J"/"N", a
// deleted mark, a 40-byte zero-padded name, a 30-byte blank-padded town, a 4-byte
// number and 14 bytes of digits.
void Schreiben(const std::string& pfad, const std::string& bytes)
{
    FILE* f = std::fopen(pfad.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", pfad.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

struct Daten {
    std::string dir, fest, csv;
    Daten()
    {
        std::string f, c;
        f.reserve(size_t(kSatzLaenge) * kSaetze);
        c.reserve(size_t(kSatzLaenge) * kSaetze);
        c += "nr,datum,aktiv,name,ort,betrag,code\n";
        for (uint32_t r = 0; r < kSaetze; ++r) {
            std::string s;
            char nr[16];
            std::snprintf(nr, sizeof nr, "%7u", 10000 + r % 90000);
            s += nr;
            const int day = 1 + r % 28, month = 1 + r % 12, year = 1990 + r % 40;
            s += char(day);
            s += char(month);
            s += char(year & 0xFF);
            s += char(year >> 8);
            s += r % 3 ? 'J' : 'N';
            s += r % 17 ? '*' : ' ';
            std::string name = "Kunde " + std::to_string(r) + " GmbH";
            std::string n = name;
            n.resize(40, '\0');
            s += n;
            std::string ort = (r % 2 ? "Bremen " : "Rosenheim ") + std::to_string(r % 500);
            std::string o = ort;
            o.resize(30, ' ');
            s += o;
            const uint32_t betrag = r * 37u;
            for (int i = 0; i < 4; ++i)
                s += char((betrag >> (8 * i)) & 0xFF);
            char code[16];
            std::snprintf(code, sizeof code, "%014u", r * 7u);
            s += code;
            s.resize(kSatzLaenge, ' ');
            f += s;
            char line[200];
            std::snprintf(line, sizeof line, "%u,%02d.%02d.%04d,%s,\"%s\",%s,%u,%014u\n", 10000 + r % 90000, day, month,
                          year, r % 3 ? "Ja" : "Nein", name.c_str(), ort.c_str(), betrag, r * 7u);
            c += line;
        }
        char vorlage[] = "/tmp/kv_bench_importXXXXXX";
        if (!::mkdtemp(vorlage))
            std::exit(1);
        dir = vorlage;
        fest = dir + "/kunden.dat";
        csv = dir + "/kunden.csv";
        Schreiben(fest, f);
        Schreiben(csv, c);
    }
    ~Daten()
    {
        std::remove(fest.c_str());
        std::remove(csv.c_str());
        ::rmdir(dir.c_str());
    }
};

Daten& TheDaten()
{
    static Daten d;
    return d;
}

void BM_FestImport(benchmark::State& state)
{
    Daten& d = TheDaten();
    size_t bytes = 0;
    for (auto _ : state) {
        FestImport s;
        if (!FestImportOeffnen(s, d.fest, 0, 0, false)) {
            state.SkipWithError("open");
            return;
        }
        FestKandidaten k;
        KandidatenErmitteln(s, false, k);
        k.KandidatenSortieren();
        if (k.Zahl == 0 || k.Laenge[0] != kSatzLaenge) {
            state.SkipWithError("record length not recognised");
            return;
        }
        ErkennenVersuch(s, k.Laenge[0]);
        for (uint32_t i = 0; i < s.Satz.FeldZahl; ++i) {
            char n[8];
            const int len = std::snprintf(n, sizeof n, "F%u", i + 1);
            s.Felder[i].Name[0] = uint8_t(len);
            std::memcpy(s.Felder[i].Name + 1, n, size_t(len));
        }
        std::string text;
        FestExportText(s, text);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSatzLaenge * kSaetze);
    state.counters["exported"] = double(bytes) / double(state.iterations());
}

// The two halves of ours on their own: the recognition, and the read-out and
// export of a recognised file.
void BM_FestErkennen(benchmark::State& state)
{
    Daten& d = TheDaten();
    FestImport s;
    if (!FestImportOeffnen(s, d.fest, 0, 0, false)) {
        state.SkipWithError("open");
        return;
    }
    for (auto _ : state) {
        FestKandidaten k;
        KandidatenErmitteln(s, false, k);
        k.KandidatenSortieren();
        benchmark::DoNotOptimize(k.Laenge[0]);
        state.counters["trials"] = k.Zahl;
    }
}

void BM_FestExport(benchmark::State& state)
{
    Daten& d = TheDaten();
    FestImport s;
    if (!FestImportOeffnen(s, d.fest, 0, 0, false)) {
        state.SkipWithError("open");
        return;
    }
    ErkennenVersuch(s, kSatzLaenge);
    for (uint32_t i = 0; i < s.Satz.FeldZahl; ++i) {
        char n[8];
        const int len = std::snprintf(n, sizeof n, "F%u", i + 1);
        s.Felder[i].Name[0] = uint8_t(len);
        std::memcpy(s.Felder[i].Name + 1, n, size_t(len));
    }
    state.counters["fields"] = s.Satz.FeldZahl;
    for (auto _ : state) {
        std::string text;
        FestExportText(s, text);
        benchmark::DoNotOptimize(text.data());
    }
}

bool HaveSqlite() { return std::system("command -v sqlite3 > /dev/null 2>&1") == 0; }

void BM_SqliteImportCsv(benchmark::State& state)
{
    Daten& d = TheDaten();
    const bool sqlite = HaveSqlite();
    const std::string cmd =
        sqlite ? "sqlite3 :memory: -cmd '.mode csv' '.import " + d.csv + " kunden' 'select count(*) from kunden;'"
               : "python3 -c \"import csv,sys; print(sum(1 for _ in csv.reader(open(sys.argv[1], newline=''))))\" " +
                     d.csv;
    state.SetLabel(sqlite ? "sqlite3 .import" : "python csv");
    // The child's processor time, to set beside ours (the machine is shared: the
    // wall times carry the waits of both).
    rusage vorher{};
    ::getrusage(RUSAGE_CHILDREN, &vorher);
    for (auto _ : state) {
        FILE* p = ::popen(cmd.c_str(), "r");
        char out[64] = {};
        if (!p || !std::fgets(out, sizeof out, p)) {
            state.SkipWithError("import failed");
            if (p)
                ::pclose(p);
            return;
        }
        ::pclose(p);
        if (std::atoi(out) != int(kSaetze) + (sqlite ? 0 : 1)) {
            state.SkipWithError("wrong row count");
            return;
        }
    }
    rusage nachher{};
    ::getrusage(RUSAGE_CHILDREN, &nachher);
    auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    state.counters["child_cpu_ms"] =
        (ms(nachher.ru_utime) + ms(nachher.ru_stime) - ms(vorher.ru_utime) - ms(vorher.ru_stime)) /
        double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * kSatzLaenge * kSaetze);
}

}  // namespace

BENCHMARK(BM_FestImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FestErkennen)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FestExport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteImportCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
