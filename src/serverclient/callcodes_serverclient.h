// Call codes of the server client (src/serverclient), in the form of
// src/base/callcode/callcodes_base.h; listed in tests/base/callcode/callcodes_test.cpp.
#pragma once

#include <array>
#include <cstdint>

// Buffers returned to the memory manager: compression buffer, send buffers 1 and 2.
inline constexpr uint16_t kCC_FreeKompression = 52098;
inline constexpr uint16_t kCC_FreeSende1 = 52099;
inline constexpr uint16_t kCC_FreeSende2 = 52100;
// The wait for the answer to a logoff.
inline constexpr uint16_t kCC_AbmeldungWarten = 52147;
// Reconnects: after a broken write, after another write failure, after a read failure.
inline constexpr uint16_t kCC_WiederaufbauSenden = 52956;
inline constexpr uint16_t kCC_WiederaufbauSendeFehler = 52957;
inline constexpr uint16_t kCC_WiederaufbauEmpfang = 52973;
// Buffers taken from the memory manager.
inline constexpr uint16_t kCC_AllocSende1 = 31001;
inline constexpr uint16_t kCC_AllocSende2 = 31002;
inline constexpr uint16_t kCC_AllocKompression = 31003;
// Messages and log entries of the channels.
inline constexpr uint16_t kCC_FremdeAntwort = 31004;
inline constexpr uint16_t kCC_WarteProtokoll = 31005;
inline constexpr uint16_t kCC_EmpfangFehler = 31006;
inline constexpr uint16_t kCC_WiederaufbauMeldung = 31007;

inline constexpr std::array<uint16_t, 14> kCallCodesServerClient{
    kCC_FreeKompression,     kCC_FreeSende1,          kCC_FreeSende2,
    kCC_AbmeldungWarten,     kCC_WiederaufbauSenden,  kCC_WiederaufbauSendeFehler,
    kCC_WiederaufbauEmpfang, kCC_AllocSende1,         kCC_AllocSende2,
    kCC_AllocKompression,    kCC_FremdeAntwort,       kCC_WarteProtokoll,
    kCC_EmpfangFehler,       kCC_WiederaufbauMeldung,
};
