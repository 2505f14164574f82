// Fuzz driver for INI files: each input is an INI file (its first byte picks a
// buffer size), read through the profile reader in every form (the section
// list, each section's key list, each value, each value as a number) into
// buffers of exactly the size given, then changed through the profile writer
// and through the framework's own writer, and each change read back.
//
// Properties checked on every input; a broken one aborts:
//   - nothing is written outside a buffer (the buffers have the exact size, the
//     sanitizers see the rest) and every result ends inside it: a value with
//     a NUL at its length, a list's names each with its NUL and one more;
//   - a key that a writer reports written reads back with its value.
// See fuzz_driver.h for the program's modes; scripts/fuzz.sh builds it for
// libFuzzer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/ini/ini.h"
#include "fuzz_driver.h"
#include "platform/files/profile.h"
#include "ui/boxes/message_box.h"

namespace {

// Boxes and questions are answered "no" without showing anything.
class QuietBoxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest&) override { return ui::IDNO; }
};

const std::string& Folder()
{
    static const std::string folder = [] {
        static QuietBoxes boxes;
        ui::SetMessageBoxBackend(&boxes);
        char t[] = "/tmp/kv_fuzz_iniXXXXXX";
        const char* d = mkdtemp(t);
        return std::string(d ? d : "/tmp");
    }();
    return folder;
}

// A list read into a buffer of exactly `size` bytes: the names, each ended by
// NUL (the whole list when it fits).
std::vector<std::string> ReadList(const char* section, uint32_t size, const std::string& file)
{
    std::vector<char> buf(size);
    const uint32_t n =
        platform::GetPrivateProfileString(section, nullptr, "", size ? buf.data() : nullptr, size, file.c_str());
    std::vector<std::string> names;
    if (size == 0) {
        KV_DRIVER_CHECK(n == 0);
        return names;
    }
    if (size == 1) {
        KV_DRIVER_CHECK(n == 0 && buf[0] == 0);
        return names;
    }
    KV_DRIVER_CHECK(n <= size - 1);
    // A whole list: its last name's NUL, then one more; a cut one ends with
    // two NULs at the end of the buffer.
    const bool cut = n == size - 2 && buf[n + 1] == 0;
    KV_DRIVER_CHECK(buf[n] == 0 && (n == 0 || buf[n - 1] == 0 || cut));
    for (uint32_t at = 0; at < n;) {
        const std::string name(buf.data() + at);
        names.push_back(name);
        at += uint32_t(name.size()) + 1;
    }
    return names;
}

// A value read into a buffer of exactly `size` bytes.
std::string ReadValue(const char* section, const char* key, uint32_t size, const std::string& file)
{
    std::vector<char> buf(size);
    const uint32_t n =
        platform::GetPrivateProfileString(section, key, "vorgabe", size ? buf.data() : nullptr, size, file.c_str());
    if (size == 0) {
        KV_DRIVER_CHECK(n == 0);
        return {};
    }
    KV_DRIVER_CHECK(n <= size - 1);
    KV_DRIVER_CHECK(buf[n] == 0);
    return std::string(buf.data(), n);
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void OneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return;
    const uint32_t pick = data[0];
    const std::string file = Folder() + "/FUZZ.INI";
    WriteFile(file, data + 1, size - 1);
    std::filesystem::remove(Folder() + "/FUZZ.BAK");

    // Every form of the reader, with small, exact and roomy buffers.
    const uint32_t sizes[] = {0, 1, 2, 3, pick, pick + 2, 65536};
    std::vector<std::string> sections;
    for (uint32_t s : sizes)
        sections = ReadList(nullptr, s, file);
    for (size_t i = 0; i < sections.size() && i < 8; ++i) {
        const char* section = sections[i].c_str();
        std::vector<std::string> keys;
        for (uint32_t s : sizes)
            keys = ReadList(section, s, file);
        for (size_t k = 0; k < keys.size() && k < 8; ++k) {
            for (uint32_t s : {0u, 1u, pick % 40, 256u})
                ReadValue(section, keys[k].c_str(), s, file);
            platform::GetPrivateProfileInt(section, keys[k].c_str(), 7, file.c_str());
        }
    }

    // The profile writer: a key set in the first section (or a new one) reads
    // back.
    const std::string section = sections.empty() ? std::string("Neu") : sections[0];
    if (platform::WritePrivateProfileString(section.c_str(), "FuzzSchluessel", "Wert 1", file.c_str()))
        KV_DRIVER_CHECK(ReadValue(section.c_str(), "FuzzSchluessel", 256, file) == "Wert 1");

    // The framework's writer, on the file as the profile writer left it.
    uint8_t code = 0;
    uint32_t error = 0;
    if (WriteIniValue("FuzzZwei", section.c_str(), "Wert 2", file.c_str(), 0, &code, &error))
        KV_DRIVER_CHECK(ReadValue(section.c_str(), "FuzzZwei", 256, file) == "Wert 2");
    if (WriteIniValue("FuzzZwei", section.c_str(), nullptr, file.c_str(), 0, &code, &error))
        KV_DRIVER_CHECK(ReadValue(section.c_str(), "FuzzZwei", 256, file) == "vorgabe");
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
    const char* texts[] = {
        "\x0e[abcdefghijkl]\r\n[x]\r\n",
        "\x20; Kommentar\r\n[Sprache]\r\nLandA=D\r\nLandB = "
        "'E'\r\nVariante=\"1\"\r\n\r\n[Server]\r\nAdresse=127.0.0.1\r\n"
        "Port= 5100 \r\nName=Haus \xe4\xf6\xfc\r\n",
        "\x05[A]\nk=v\n[a]\nK=w\n[ b ]\n  x  =  y  \n=leer\nkeinwert\n[]\n[offen\n",
        "\x40[Zahlen]\r\nn=-12\r\np=+7x\r\ngross=99999999999\r\nleer=\r\n",
    };
    std::vector<Bytes> out;
    for (const char* t : texts)
        out.emplace_back(reinterpret_cast<const uint8_t*>(t), reinterpret_cast<const uint8_t*>(t) + std::strlen(t));
    return out;
}

}  // namespace fuzz_driver
