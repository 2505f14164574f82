// Fuzz driver for printer set-up files (".KVP"): each input is a file's bytes,
// parsed, read from a file and loaded by the print manager.
//
// Properties checked on every input; a broken one aborts:
//   - nothing is read outside the input (the sanitizers see it);
//   - a file taken as good holds a device mode whose sizes stay inside its
//     block and device names that all end inside theirs, and writes back to
//     exactly the same bytes;
//   - reading it from a file answers as parsing its bytes does;
//   - the print manager takes a good file's blocks unchanged and refuses a
//     damaged one, falling back to the default printer (none here).
// See fuzz_driver.h for the program's modes; scripts/fuzz.sh builds it for
// libFuzzer.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/folders/folders.h"
#include "fuzz_driver.h"
#include "printing/druck/druck.h"
#include "printing/druck/setupfile.h"
#include "ui/boxes/message_box.h"

namespace {

class QuietBoxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest&) override { return ui::IDOK; }
};

// No printers at all: a refused file leaves the print manager without one.
class NoPrinters : public printing::PrinterAccess {
public:
    std::vector<std::string> Queues() override { return {}; }
    std::string DefaultQueue() override { return {}; }
    std::unique_ptr<ui::PrintDevice> Open(const std::string&, const ui::PageSetup&) override { return nullptr; }
};

const std::string& Folder()
{
    static const std::string folder = [] {
        static QuietBoxes boxes;
        static NoPrinters printers;
        ui::SetMessageBoxBackend(&boxes);
        printing::SetPrinterAccess(&printers);
        char t[] = "/tmp/kv_fuzz_kvpXXXXXX";
        const char* d = mkdtemp(t);
        std::string f = std::string(d ? d : "/tmp") + "/";
        base::SetFolderEntry(base::kFolderWork, 0, f.c_str());
        DruckEinstellungen().setupNumber = 1;
        return f;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Folder();
    const std::vector<uint8_t> in(data, data + size);
    printing::SetupFile parsed;
    const printing::SetupRead result = printing::ParseSetupFile(in, parsed);
    KV_DRIVER_CHECK(result != printing::SetupRead::Missing);
    if (result == printing::SetupRead::Ok) {
        KV_DRIVER_CHECK(printing::IsValidDevMode(parsed.devMode));
        KV_DRIVER_CHECK(printing::ReadDevNames(parsed.devNames).has_value());
        KV_DRIVER_CHECK(printing::SetupFileBytes(parsed) == in);
    }

    const std::string path = printing::SetupFileName(1);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    printing::SetupFile fromFile;
    KV_DRIVER_CHECK(printing::ReadSetupFile(path, fromFile) == result);

    CDruck druck;
    druck.LoadPrinterSetup();
    if (result == printing::SetupRead::Ok) {
        KV_DRIVER_CHECK(druck.devMode && *druck.devMode == parsed.devMode);
        KV_DRIVER_CHECK(druck.devNames && *druck.devNames == parsed.devNames);
    } else {
        KV_DRIVER_CHECK(!druck.devMode && !druck.devNames);
    }
    return 0;
}

namespace fuzz_driver {

std::vector<Bytes> StartInputs()
{
    const printing::Block mode = printing::MakeDevMode("Buero", 2, 3, 600);
    printing::Block withExtra = printing::MakeDevMode("Etiketten");
    withExtra.resize(withExtra.size() + 8, 0xAB);
    withExtra[38] = 8;  // a driver-private part of 8 bytes
    return {
        printing::SetupFileBytes({mode, printing::MakeDevNames("CUPS", "Buero", "cups", 1)}),
        printing::SetupFileBytes({withExtra, printing::MakeDevNames("CUPS", "Etiketten", "cups")}),
        printing::SetupFileBytes(
            {printing::Block(mode.begin(), mode.begin() + 70), printing::MakeDevNames("", "", "")}),
        Bytes{4, 0, 0, 0, 1, 2, 3, 4, 8, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0},
        Bytes{},
    };
}

}  // namespace fuzz_driver
