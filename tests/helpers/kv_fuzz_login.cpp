// Fuzz driver for the login answer's file list: the list read from an answer
// before and after its unscrambling (serverclient/login/login.h, ReadFileList), as the
// launcher reads it. Properties on every input:
//   - nothing is read outside the answer (the sanitizers);
//   - a damaged list gives an empty result; a read one holds exactly the count's
//     names, every kept name is allowed below the local folder and every refused
//     one is not.
//
// Input: byte 0 picks the answer's length (the whole 66,588 bytes, cut inside
// the name block, or cut just before or inside the list's own fields); the next
// 2,201 bytes are the answer from offset 32 (scramble header, scrambled part with
// the list's count and offsets); the rest is the name block at its standard
// offset. See fuzz_driver.h for the program's modes.
#include <cstdlib>
#include <cstring>

#include "fuzz_driver.h"
#include "serverclient/accessdata/zugangsdaten.h"
#include "serverclient/login/login.h"
#include "serverclient/login/loginrecords.h"

namespace {

using serverclient::LoginAnswer;
using Bytes = fuzz_driver::Bytes;

constexpr uint32_t kHeadFrom = 32;
constexpr uint32_t kHeadBytes = LoginAnswer::kReadableFrom - kHeadFrom;  // 2,201

void CheckList(const uint8_t* answer, uint32_t length)
{
    serverclient::ServerFileList list;
    if (!serverclient::ReadFileList(answer, length, list)) {
        KV_DRIVER_CHECK(list.files.empty() && list.refused.empty());
        return;
    }
    const uint32_t count = uint32_t(answer[2215]) | uint32_t(answer[2216]) << 8;
    KV_DRIVER_CHECK(list.files.size() + list.refused.size() == count);
    for (const serverclient::ServerFile& f : list.files) {
        KV_DRIVER_CHECK(serverclient::FileNameAllowed(f.name));
        KV_DRIVER_CHECK(f.name.find('\0') == std::string::npos);
    }
    for (const std::string& n : list.refused)
        KV_DRIVER_CHECK(!serverclient::FileNameAllowed(n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static Bytes answer(LoginAnswer::kSize);
    std::fill(answer.begin(), answer.end(), uint8_t(0));
    const size_t head = std::min<size_t>(size - 1, kHeadBytes);
    std::memcpy(answer.data() + kHeadFrom, data + 1, head);
    const size_t tail = std::min<size_t>(size - 1 - head, LoginAnswer::kSize - LoginAnswer::kStandardNamesOffset);
    std::memcpy(answer.data() + LoginAnswer::kStandardNamesOffset, data + 1 + head, tail);
    uint32_t length = LoginAnswer::kSize;
    switch (data[0] % 4) {
        case 1:
            length = LoginAnswer::kStandardNamesOffset + uint32_t(tail / 2);
            break;
        case 2:
            length = 2229;  // the list's fields and nothing behind them
            break;
        case 3:
            length = 2228;  // one byte short of them
            break;
        default:
            break;
    }
    // As it arrives, then as the login reads it.
    Bytes copy = answer;
    CheckList(copy.data(), length);
    Server_Verwuerfeln(answer.data() + LoginAnswer::kScrambledFrom, answer.data() + kHeadFrom, kAnmeldeAntwortLaenge,
                       kSelektorAnmeldeAntwort);
    CheckList(answer.data(), length);
    return 0;
}

namespace fuzz_driver {

// Answers as the server makes them: scrambled, with lists of kept and refused
// names at the standard offsets and at offsets of their own.
std::vector<Bytes> StartInputs()
{
    std::vector<Bytes> out;
    const char names[] = "Korvandi.exe\0Sub\\Bild.png\0..\\Boese.dll\0C:\\x\0KorvSRes.ida";
    for (int variant = 0; variant < 3; ++variant) {
        Bytes a(LoginAnswer::kSize, 0);
        a[2215] = variant == 2 ? 0 : 5;
        if (variant == 1) {
            a[2221] = 0xFC;  // the identities at 2,300, behind the scrambled part
            a[2222] = 0x08;
            a[2225] = 0x0C;  // the names at the standard offset 56,588, given explicitly
            a[2226] = 0xDD;
        }
        for (int i = 0; i < 5 * 49; ++i)
            a[(variant == 1 ? 2300 : LoginAnswer::kStandardIdentOffset) + size_t(i)] = uint8_t(i * 7);
        std::memcpy(a.data() + LoginAnswer::kStandardNamesOffset, names, sizeof names);
        Server_ScrambleKopf(a.data() + kHeadFrom, kAnmeldeAntwortLaenge);
        Server_Verwuerfeln(a.data() + LoginAnswer::kScrambledFrom, a.data() + kHeadFrom, kAnmeldeAntwortLaenge,
                           kSelektorAnmeldeAntwort);
        for (uint8_t lengthChoice : {0, 1}) {
            Bytes in = {lengthChoice};
            in.insert(in.end(), a.begin() + kHeadFrom, a.begin() + LoginAnswer::kReadableFrom);
            in.insert(in.end(), a.begin() + LoginAnswer::kStandardNamesOffset,
                      a.begin() + LoginAnswer::kStandardNamesOffset + sizeof names);
            out.push_back(std::move(in));
        }
    }
    return out;
}

}  // namespace fuzz_driver
