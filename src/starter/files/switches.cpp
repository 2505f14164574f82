/*
 * Reads the launcher's switches from the raw command-line text. Flags are found by case-sensitive
 * substring search. The session number counts only among whole arguments, split as the program
 * would split them. The computer name goes straight into the login's field.
 */
#include "starter/files/switches.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/processes/cmdline.h"
#include "serverclient/login/login.h"

namespace {

// Every spelling is listed because matching is case-sensitive, so "/BiT32" is not found.
constexpr std::string_view kBit32[] = {"/bit32",  "/Bit32",  "/BIT32",  "-bit32",  "-Bit32",  "-BIT32",
                                       "/bits32", "/Bits32", "/BITS32", "-bits32", "-Bits32", "-BITS32"};
constexpr std::string_view kBit64[] = {"/bit64",  "/Bit64",  "/BIT64",  "-bit64",  "-Bit64",  "-BIT64",
                                       "/bits64", "/Bits64", "/BITS64", "-bits64", "-Bits64", "-BITS64"};
constexpr std::string_view kComputerName = "/Rechnername=";

template <size_t N>
bool ContainsAny(std::string_view line, const std::string_view (&patterns)[N])
{
    return std::any_of(std::begin(patterns), std::end(patterns),
                       [&](std::string_view p) { return line.find(p) != std::string_view::npos; });
}

int32_t ScanSession(std::string_view commandLine)
{
    // The arguments as the started program sees them; a placeholder stands for the
    // program name, which the command line here does not hold.
    std::vector<std::string> args = platform::SplitCommandLine("x " + std::string(commandLine));
    if (!args.empty())
        args.erase(args.begin());
    auto given = [&](const std::string& pattern) { return std::find(args.begin(), args.end(), pattern) != args.end(); };
    int32_t session = 0;
    // Later matches overwrite earlier ones. Because all '/' forms are tested first, "-3 /2" gives
    // 3. Numbers outside 1..19, such as "/20", leave 0.
    for (char prefix : {'/', '-'})
        for (int n = 1; n <= 19; ++n)
            if (given(prefix + std::to_string(n)))
                session = n;
    return session;
}

void ScanComputerName(std::string_view commandLine)
{
    size_t at = commandLine.find(kComputerName);
    if (at == std::string_view::npos)
        return;
    // Only the first occurrence counts. The value ends after 8 characters or at the first byte up
    // to 32, so "/Rechnername=PC-12 /Proto" gives "PC-12".
    std::string_view value = commandLine.substr(at + kComputerName.size());
    size_t n = 0;
    while (n < value.size() && n < 8 && static_cast<unsigned char>(value[n]) > 32)
        ++n;
    char* field = serverclient::Login().computerName;
    // The whole field is zeroed first, so a shorter name is padded with zeros and never mixes with
    // an older one.
    std::memset(field, 0, sizeof serverclient::Login().computerName);
    std::memcpy(field, value.data(), n);
}

}  // namespace

starter::StarterSwitches starter::ScanSwitches(std::string_view commandLine)
{
    StarterSwitches s;
    s.sessionNumber = ScanSession(commandLine);
    // Plain substrings: "/Prototyp" also sets proto, while "-Handb" does not set handb.
    s.handb = commandLine.find("/Handb") != std::string_view::npos;
    s.proto = commandLine.find("/Proto") != std::string_view::npos;
    s.bit32 = ContainsAny(commandLine, kBit32);
    s.bit64 = ContainsAny(commandLine, kBit64);
    ScanComputerName(commandLine);
    return s;
}
