// Set-up shared by the engine's benchmarks: a temporary folder of the program's own
// and the engine's memory manager with its work buffers.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/stat.h>

#include "base/memory/memmanager.h"
#include "base/startup/startup.h"
#include "storage/blockfile/state.h"

namespace enginebench {

// A folder of its own ("kv_bench_<name>XXXXXX") below $KV_BENCH_DIR, default /tmp,
// made at the first call and removed with what it holds when the program ends
// (a run at a million records leaves most of a gigabyte otherwise).
inline std::string TempFolder(const std::string& name)
{
    struct Folder {
        std::string path;
        bool made = false;
        ~Folder()
        {
            std::error_code ignored;
            if (made)
                std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder dir = [&] {
        const char* base = std::getenv("KV_BENCH_DIR");
        std::string t = std::string(base ? base : "/tmp") + "/kv_bench_" + name + "XXXXXX";
        const char* d = mkdtemp(t.data());
        return d ? Folder{t, true} : Folder{"/tmp", false};
    }();
    return dir.path;
}

// A count from the environment variable `name`, or `fallback` when it is unset
// or not a positive number.
inline uint32_t CountFromEnvironment(const char* name, uint32_t fallback)
{
    const char* v = std::getenv(name);
    const long n = v ? std::atol(v) : 0;
    return n > 0 ? uint32_t(n) : fallback;
}

// A memory manager of the benchmark's own and the engine's work buffers, made at the
// first call and alive to the end of the process: the engine's global buffers are
// freed at exit through the memory manager.
inline void SetUpEngine()
{
    static const bool done = [] {
        new base::ScopedMemManager(base::MemLimits());
        AllocDBIBuffers();
        return true;
    }();
    (void)done;
}

// The engine with a private runtime folder of its own (inside `folder`, owner
// only), where a count keeps its selection files, and a flush at the end of each
// access (a benchmark is not about a power loss).
inline void SetUpEngineWithRuntime(const std::string& folder)
{
    SetUpEngine();
    const std::string rt = folder + "/runtime";
    std::filesystem::create_directories(rt);
    ::chmod(rt.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", rt.c_str(), 1);
    storage::BlockFiles().durability = storage::Durability::kFlushAtAccessEnd;
}

// About 200 bytes of words chosen by the record number, as the text field of
// the table benchmarks' records.
inline std::string WordText(uint32_t i)
{
    static const char* const kWords[] = {"Lieferung", "Rechnung", "Kunde",   "Artikel", "Menge",  "Preis",
                                         "Strasse",   "Telefon",  "Auftrag", "Datum",   "Notiz",  "Rabatt",
                                         "Versand",   "Lager",    "Konto",   "Betrag",  "Skonto", "Termin"};
    std::string t;
    uint32_t x = i * 2654435761u + 12345u;
    while (t.size() < 190) {
        x = x * 1103515245u + 12345u;
        t += kWords[(x >> 16) % 18];
        t += ' ';
        if ((x >> 8) % 3 == 0)
            t += std::to_string((x >> 4) % 10000) + ' ';
    }
    return t.substr(0, 200);
}

}  // namespace enginebench
