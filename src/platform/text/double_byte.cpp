#include "platform/text/double_byte.h"

#include <iconv.h>

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// Lead bytes run from 0x81 to 0xFE, trail bytes from 0x40 to 0xFE in all four.
constexpr unsigned kFirstLead = 0x81, kLastLead = 0xFE;
constexpr unsigned kFirstTrail = 0x40, kLastTrail = 0xFE;
constexpr size_t kLeads = kLastLead - kFirstLead + 1;
constexpr size_t kTrails = kLastTrail - kFirstTrail + 1;

using PairTable = std::array<char16_t, kLeads * kTrails>;

struct DoubleBytePage {
    int32_t codePage;
    const char* name;  // the C library's name of the character set
};

constexpr DoubleBytePage kDoubleBytePages[] = {
    {932, "CP932"},
    {936, "CP936"},
    {949, "CP949"},
    {950, "CP950"},
};

int DoubleBytePageIndex(int32_t codePage)
{
    for (size_t i = 0; i < std::size(kDoubleBytePages); ++i)
        if (kDoubleBytePages[i].codePage == codePage)
            return static_cast<int>(i);
    return -1;
}

// Every pair of the code page converted one by one; 0 where the conversion
// refuses the pair or gives other than one UTF-16 unit.
std::unique_ptr<PairTable> ReadPairTable(const char* name)
{
    const iconv_t cd = iconv_open("UTF-16LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    auto table = std::make_unique<PairTable>();
    table->fill(0);
    for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
        for (unsigned trail = kFirstTrail; trail <= kLastTrail; ++trail) {
            char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            char out[8] = {};
            char* inPtr = in;
            char* outPtr = out;
            size_t inLeft = sizeof in, outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
            if (done == static_cast<size_t>(-1) || inLeft != 0 || sizeof out - outLeft != 2)
                continue;
            const char16_t c =
                static_cast<char16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8));
            // A surrogate half, or a pair read as a character of one byte, is no
            // character of two bytes.
            if ((c >= 0xD800 && c <= 0xDFFF) || c < 0x80)
                continue;
            (*table)[(lead - kFirstLead) * kTrails + (trail - kFirstTrail)] = c;
        }
    }
    iconv_close(cd);
    return table;
}

const PairTable* PairTableOf(int index)
{
    static std::once_flag once[std::size(kDoubleBytePages)];
    static std::unique_ptr<PairTable> tables[std::size(kDoubleBytePages)];
    std::call_once(once[index], [index] { tables[index] = ReadPairTable(kDoubleBytePages[index].name); });
    return tables[index].get();
}

}  // namespace

bool IsDoubleByteCodePage(int32_t codePage) { return DoubleBytePageIndex(codePage) >= 0; }

char16_t DoubleByteChar(int32_t codePage, unsigned char lead, unsigned char trail)
{
    const int index = DoubleBytePageIndex(codePage);
    if (index < 0 || lead < kFirstLead || lead > kLastLead || trail < kFirstTrail || trail > kLastTrail)
        return 0;
    const PairTable* table = PairTableOf(index);
    return table == nullptr ? 0 : (*table)[(lead - kFirstLead) * kTrails + (trail - kFirstTrail)];
}

}  // namespace platform
