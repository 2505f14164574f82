// Call codes of the login, the file download and the document cache (src/serverclient
// login.*, getfile.*, archiv.*), in the form of src/base/callcode/callcodes_base.h; listed in
// tests/base/callcode/callcodes_test.cpp.
#pragma once

#include <array>
#include <cstdint>

// File download: the wait for each block's answer.
inline constexpr uint16_t kCC_GetFileWarten = 52958;
// Archive fetch: the wait for each part's answer.
inline constexpr uint16_t kCC_ArchivWarten = 52154;
// Document cache: the document table, its record, the block of confirmed numbers.
inline constexpr uint16_t kCC_DateipoolTabelle = 52476;
inline constexpr uint16_t kCC_DateipoolLesen = 52477;
inline constexpr uint16_t kCC_DateipoolListe = 52478;
inline constexpr uint16_t kCC_DateipoolListeWachsen = 52479;

// Login: buffers, sending, waiting, the boxes of the answer codes.
inline constexpr uint16_t kCC_AnmeldungPuffer = 34000;
inline constexpr uint16_t kCC_AnmeldungSenden = 34001;
inline constexpr uint16_t kCC_AnmeldungWarten = 34002;
inline constexpr uint16_t kCC_AnmeldungMeldung = 34003;
inline constexpr uint16_t kCC_AnmeldungDatum = 34004;
inline constexpr uint16_t kCC_AnmeldungDump = 34005;
inline constexpr uint16_t kCC_AnmeldungDateiname = 34006;
inline constexpr uint16_t kCC_AnmeldungRechnerNr = 34007;
// File download and archive fetch: their boxes.
inline constexpr uint16_t kCC_GetFileMeldung = 34010;
inline constexpr uint16_t kCC_ArchivMeldung = 34011;

inline constexpr std::array<uint16_t, 16> kCallCodesLogin{
    kCC_GetFileWarten,      kCC_ArchivWarten,          kCC_DateipoolTabelle, kCC_DateipoolLesen,
    kCC_DateipoolListe,     kCC_DateipoolListeWachsen, kCC_AnmeldungPuffer,  kCC_AnmeldungSenden,
    kCC_AnmeldungWarten,    kCC_AnmeldungMeldung,      kCC_AnmeldungDatum,   kCC_AnmeldungDump,
    kCC_AnmeldungDateiname, kCC_AnmeldungRechnerNr,    kCC_GetFileMeldung,   kCC_ArchivMeldung,
};
