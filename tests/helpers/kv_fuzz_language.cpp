// Fuzz driver for the language table: each input is a whole "KorvSRes.IDA",
// loaded as the launcher loads it (a private copy opened, every record's text
// put into the text pool, the copy removed), then the texts by number read
// back. A refusal, also a fatal end of the open, is a correct answer; a crash
// or an access outside a buffer (the sanitizers) is a finding.
//
// Properties checked on every input; a broken one aborts:
//   - the load counts no more texts than records, and every text read back is
//     a terminated string within the pool;
//   - a start input (a table the engine wrote) loads every text it holds.
// The starting inputs are tables built from a few texts by the engine. See
// fuzz_driver.h for the program's modes; scripts/fuzz.sh builds it for
// libFuzzer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/language/language.h"
#include "base/memory/memmanager.h"
#include "base/memory/stringpool.h"
#include "base/startup/startup.h"
#include "fuzz_driver.h"
#include "platform/clock.h"
#include "storage/dictionary/catalogue.h"
#include "support/engine_session.h"
#include "support/exit_trap.h"
#include "support/pinned_clock.h"
#include "tables/language/languagesource.h"
#include "tables/language/languagetable.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/use/use.h"
#include "ui/boxes/message_box.h"

namespace {

// Boxes and questions are answered "no" without showing anything.
class QuietBoxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest&) override { return ui::IDNO; }
};

// The engine's environment, made once: a memory manager, the work buffers, a
// process end that returns to the driver, the wall clock pinned (a table's
// header holds the time of its creation: the starting inputs are the same
// bytes in every run), quiet boxes and a folder.
const std::string& Folder()
{
    static const std::string folder = [] {
        // Kept to the end of the process: the framework's global buffers are freed
        // through it after every static object of this program.
        new base::ScopedMemManager(base::MemLimits());
        AllocDBIBuffers();
        platform::SetSystemHooks(kvtest::PinWallClock(kvtest::TrapExit()));
        static QuietBoxes boxes;
        ui::SetMessageBoxBackend(&boxes);
        char t[] = "/tmp/kv_fuzz_languageXXXXXX";
        const char* d = mkdtemp(t);
        return std::string(d ? d : "/tmp") + "/";
    }();
    return folder;
}

// The engine as at the start of the process, between inputs.
void ResetEngine()
{
    kvtest::ResetStorageModules();
    tables::ResetOpenState();
    tables::ResetRecordInterface();
    tables::ResetUseState();
    storage::ResetCatalogue();
    DBI_StringBufferFreeAll();
}

// Loads the table in the folder; the number of records read, -1 when refused.
int Load(const std::string& folder)
{
    base::LanguagePool_Reset();
    tables::LoadedLanguage() = 255;
    base::LanguageLoadResult r;
    bool loaded = false;
    try {
        loaded = tables::LoadLanguageTable(3000, nullptr, nullptr, folder.c_str(), &r,
                                           tables::LanguageTableUse::kPrivateCopy);
    } catch (const kvtest::ExitCalled&) {
        // A fatal end of the open is a refusal.
    }
    ResetEngine();
    if (!loaded)
        return -1;
    KV_DRIVER_CHECK(r.records >= 0 && r.missing >= 0 && r.outOfRange >= 0);
    KV_DRIVER_CHECK(r.missing + r.outOfRange <= r.records);
    return r.records;
}

void OneInput(const uint8_t* data, size_t size)
{
    const std::string folder = Folder() + "in/";
    std::filesystem::create_directories(folder);
    {
        std::ofstream f(folder + tables::kLanguageTableFile, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    if (Load(folder) < 0)
        return;
    // Every text the pool holds is a string within it.
    for (uint32_t n = 0; n < 20000; n += (n < 200 ? 1 : 97)) {
        const char* t = GetLanguageText(n);
        if (t)
            KV_DRIVER_CHECK(std::strlen(t) < (1u << 24));
    }
}

// The texts of the starting tables.
std::vector<std::vector<tables::LanguageSourceEntry>> StartTexts()
{
    return {
        {{10, "Datei nicht gefunden", 0}, {11, "Zugriff verweigert: %1", 0}, {281, "Der Datenträger ist voll.", 0}},
        {{1, "Sprache", 0},
         {5000, "Zusatz", 0},
         {19999, std::string(790, 'x'), 0},
         {20001, "jenseits des Index", 0},
         {42, "  Blanks und\tTab\r\nZeile", 0}},
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OneInput(data, size);
    return 0;
}

namespace fuzz_driver {

std::vector<Bytes> StartInputs()
{
    std::vector<Bytes> out;
    int k = 0;
    for (const auto& texts : StartTexts()) {
        const std::string folder = Folder() + "start" + std::to_string(k++) + "/";
        std::filesystem::create_directories(folder);
        std::filesystem::remove(folder + tables::kLanguageTableFile);
        const bool built = tables::BuildLanguageTable(folder.c_str(), texts);
        ResetEngine();
        KV_DRIVER_CHECK(built);
        // A sound table loads every text it holds.
        KV_DRIVER_CHECK(Load(folder) == int(texts.size()));
        std::ifstream f(folder + tables::kLanguageTableFile, std::ios::binary);
        out.emplace_back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    return out;
}

}  // namespace fuzz_driver
