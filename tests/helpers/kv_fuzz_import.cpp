// Fuzz driver for the recognition of fixed-length records and the read-out and
// export of their fields (tables/import/festimport.h). Properties on every input:
//   - nothing is read outside the file's bytes (a heap block of exactly their
//     size; the sanitizers), whatever header, tail, record length and field
//     offsets and lengths the state holds;
//   - every candidate length divides the data, lies in 50..min(D, 10000), and its
//     score is at most twice its length;
//   - the recognised fields follow each other inside the record without overlap,
//     at most 200;
//   - every content is a text ended inside its descriptor;
//   - the export has one line for the names and one per record not marked
//     deleted, each ended by CR LF and holding no other CR or LF.
//
// Input: 6 bytes of settings (header and tail, 16-bit each and cut to 1023; a
// flag byte: bit 0 OEM texts, bit 1 a given record length; a byte that moves the
// first field's offset and length past the record), then the file's bytes. See
// fuzz_driver.h for the modes.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_driver.h"
#include "tables/import/festimport.h"
#include "tables/import/festimport_samples.h"

namespace {

using Bytes = fuzz_driver::Bytes;

void CheckFields(const FestImport& s)
{
    const uint32_t L = s.Satz.RecLen;
    const uint32_t F = s.Satz.FeldZahl;
    KV_DRIVER_CHECK(F <= kMaxFelder);
    uint64_t end = 0;
    for (uint32_t i = 0; i < F; ++i) {
        const FeldInfo& f = s.Felder[i];
        KV_DRIVER_CHECK(f.Offset >= end);
        KV_DRIVER_CHECK(f.ByteLen >= 1);
        end = uint64_t(f.Offset) + f.ByteLen;
        KV_DRIVER_CHECK(end <= L);
        KV_DRIVER_CHECK(f.Typ <= kFeldUnbekannt);
    }
}

void CheckContents(const FestImport& s)
{
    for (uint32_t i = 0; i < s.Satz.FeldZahl; ++i) {
        const size_t n = strnlen(s.Felder[i].Inhalt, kFeldInhaltGroesse);
        KV_DRIVER_CHECK(n < kFeldInhaltGroesse);
        KV_DRIVER_CHECK(s.Felder[i].LangerInhalt == (n > 50 ? 1 : 0));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    const uint32_t header = (data[0] | data[1] << 8) & 1023;
    const uint32_t tail = (data[2] | data[3] << 8) & 1023;
    const uint8_t flags = data[4];
    const uint8_t weit = data[5];
    // The file in a block of its own size, so that a read past it is seen.
    const Bytes datei(data + 6, data + size);
    FestImport s;
    FestImportDaten(s, datei.empty() ? nullptr : datei.data(), uint32_t(datei.size()), header, tail, flags & 1);
    const uint32_t D = FestDatenLaenge(s);

    FestKandidaten k;
    if (flags & 2)
        s.Satz.RecLen = 1 + weit % 97;
    const ErkennenFehler e = KandidatenErmitteln(s, flags & 2, k);
    KV_DRIVER_CHECK((e == ErkennenFehler::kZuWenigDaten) == (D < 200));
    k.KandidatenSortieren();
    for (uint32_t i = 0; i < k.Zahl; ++i) {
        KV_DRIVER_CHECK(k.Laenge[i] != 0 && D % k.Laenge[i] == 0);
        KV_DRIVER_CHECK((flags & 2) || (k.Laenge[i] >= 50 && k.Laenge[i] <= std::min<uint32_t>(D, 10000)));
        KV_DRIVER_CHECK(k.Quote[i] <= 2 * k.Laenge[i]);
    }
    if (k.Zahl == 0)
        return 0;
    ErkennenVersuch(s, k.Laenge[0]);
    CheckFields(s);
    KV_DRIVER_CHECK(s.Satz.SatzZahl == D / k.Laenge[0]);

    // The first field moved past the record as a user may type it.
    if (weit & 0x80 && s.Satz.FeldZahl > 0) {
        s.Felder[0].Offset += weit & 0x7F;
        s.Felder[0].ByteLen += uint32_t(weit) << 4;
        s.Felder[0].Typ = weit % 10;
    }
    // Every field named: all of them are exported.
    for (uint32_t i = 0; i < s.Satz.FeldZahl; ++i) {
        s.Felder[i].Name[0] = 1;
        s.Felder[i].Name[1] = char('A' + i % 26);
    }
    uint32_t behalten = 0;
    for (uint32_t r = 1; r <= s.Satz.SatzZahl; ++r) {
        SatzAuslesen(s, r);
        CheckContents(s);
        behalten += s.SatzGeloescht ? 0 : 1;
    }
    std::string text;
    KV_DRIVER_CHECK(FestExportText(s, text) == (s.Satz.FeldZahl > 0));
    size_t zeilen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            KV_DRIVER_CHECK(i + 1 < text.size() && text[i + 1] == '\n');
            ++zeilen;
            ++i;
        } else {
            KV_DRIVER_CHECK(text[i] != '\n' && text[i] != 0);
        }
    }
    KV_DRIVER_CHECK(zeilen == 1 + behalten);
    return 0;
}

namespace fuzz_driver {

std::vector<Bytes> StartInputs()
{
    std::vector<Bytes> out;
    auto mit = [&](uint32_t header, uint32_t tail, uint8_t flags, uint8_t weit, const Bytes& datei) {
        Bytes in = {uint8_t(header), uint8_t(header >> 8), uint8_t(tail), uint8_t(tail >> 8), flags, weit};
        in.insert(in.end(), datei.begin(), datei.end());
        out.push_back(std::move(in));
    };
    mit(0, 0, 0, 0, festimport::BeispielDatei(8, 50));
    Bytes kopf(3, 'H');
    const Bytes beispiel = festimport::BeispielDatei(5, 60);
    kopf.insert(kopf.end(), beispiel.begin(), beispiel.end());
    kopf.insert(kopf.end(), {'E', 'N'});
    mit(3, 2, 1, 0x85, kopf);
    mit(0, 0, 2, 10 - 1, festimport::BeispielDatei(30, 10));
    // Length-byte strings and deleted marks.
    Bytes d;
    const char* namen[] = {"Anna", "Bernd", "Co", "Dietmar!"};
    for (int r = 0; r < 12; ++r) {
        const std::string n = namen[r % 4];
        d.push_back(r % 3 ? '*' : ' ');
        for (int j = 0; j < 6; ++j) {
            d.push_back(uint8_t(n.size()));
            for (size_t i = 0; i < 8; ++i)
                d.push_back(uint8_t(i < n.size() ? n[i] : ' '));
        }
        d.push_back(0);
    }
    mit(0, 0, 0, 0xFF, d);
    return out;
}

}  // namespace fuzz_driver
