// The fixed-length import's logic: column statistics, field recognition, the
// candidate lengths and their order, the read-out of a record per field type and
// the export text.
#include "tables/import/festimport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/error.h"
#include "support/tempdir.h"
#include "tables/import/festimport_samples.h"

namespace {

using ImportBytes = std::vector<uint8_t>;

// A state over bytes the test keeps.
struct Import {
    ImportBytes daten;
    FestImport s;
    explicit Import(ImportBytes d, uint32_t header = 0, uint32_t tail = 0, bool oem = false) : daten(std::move(d))
    {
        FestImportDaten(s, daten.data(), uint32_t(daten.size()), header, tail, oem);
    }
    void Erkennen(uint32_t L)
    {
        s.Satz.RecLen = L;
        SpaltenStatistik(s, L);
        FelderErkennen(s, false);
    }
    std::vector<std::vector<uint32_t>> Felder() const
    {
        std::vector<std::vector<uint32_t>> v;
        for (uint32_t i = 0; i < s.Satz.FeldZahl; ++i)
            v.push_back({s.Felder[i].Offset, s.Felder[i].Typ, s.Felder[i].ByteLen});
        return v;
    }
    FeldInfo& Feld(uint32_t i) { return s.Felder[i]; }
    void Name(uint32_t i, const char* n)
    {
        s.Felder[i].Name[0] = uint8_t(std::strlen(n));
        std::memcpy(s.Felder[i].Name + 1, n, std::strlen(n));
    }
    // Sets the fields by hand: {offset, type, byte length} each.
    void Setze(uint32_t L, const std::vector<std::vector<uint32_t>>& felder)
    {
        s.Satz.RecLen = L;
        s.Satz.SatzZahl = FestDatenLaenge(s) / L;
        FelderErkennen(s, false);  // allocates and clears the descriptors
        for (uint32_t i = 0; i < felder.size(); ++i) {
            s.Felder[i].Offset = felder[i][0];
            s.Felder[i].Typ = felder[i][1];
            s.Felder[i].ByteLen = felder[i][2];
        }
        s.Satz.FeldZahl = uint32_t(felder.size());
    }
};

TEST(FestImportErkennen, SampleRecordGivesNumberDateAndBoolean)
{
    Import im(festimport::BeispielDatei(30, 10));
    im.Erkennen(10);
    EXPECT_EQ(uint32_t(im.s.Satz.SatzZahl), 30u);
    const std::vector<std::vector<uint32_t>> erwartet = {
        {0, kFeldNumerischerString, 5}, {5, kFeldDatumTMJ, 4}, {9, kFeldBoolescherWert, 1}};
    EXPECT_EQ(im.Felder(), erwartet);
}

TEST(FestImportErkennen, YearFirstDateIsRecognisedAsYearMonthDay)
{
    ImportBytes d;
    for (int r = 0; r < 20; ++r) {
        const uint16_t jahr = uint16_t(1990 + r);
        for (uint8_t b : {uint8_t(jahr & 0xFF), uint8_t(jahr >> 8), uint8_t(1 + r % 12), uint8_t(1 + r)})
            d.push_back(b);
        for (char c : std::string("Text"))
            d.push_back(uint8_t(c));
    }
    Import im(d);
    im.Erkennen(8);
    ASSERT_GE(uint32_t(im.s.Satz.FeldZahl), 1u);
    EXPECT_EQ(im.Felder()[0], (std::vector<uint32_t>{0, kFeldDatumJMT, 4}));
}

// Records of 8 bytes: a mark byte, 6 letters, a last byte; the deleted mark is
// taken at the first position only, never in the middle or at the end.
TEST(FestImportErkennen, DeletedMarkOnlyAtTheFirstPosition)
{
    struct Fall {
        const char* name;
        char erst[2];  // the two values of the first byte
        char letzt[2];
        uint32_t typErst;
    };
    const Fall faelle[] = {
        {"star or blank first", {'*', ' '}, {'x', 'y'}, kFeldGeloeschtKennzeichen},
        {"star or blank first and last", {'*', ' '}, {'*', ' '}, kFeldGeloeschtKennzeichen},
        {"only blanks first", {' ', ' '}, {'*', ' '}, kFeldString},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        ImportBytes d;
        for (int r = 0; r < 20; ++r) {
            d.push_back(uint8_t(f.erst[r % 2]));
            for (char c : std::string("ABCDEF"))
                d.push_back(uint8_t(c));
            d.push_back(uint8_t(f.letzt[(r / 2) % 2]));
        }
        Import im(d);
        im.Erkennen(8);
        ASSERT_GE(uint32_t(im.s.Satz.FeldZahl), 1u);
        EXPECT_EQ(uint32_t(im.Feld(0).Typ), f.typErst);
        for (uint32_t i = 1; i < im.s.Satz.FeldZahl; ++i)
            EXPECT_NE(uint32_t(im.Feld(i).Typ), uint32_t(kFeldGeloeschtKennzeichen)) << "field " << i;
    }
    // A "*"/blank column in the middle of the record is no deleted mark either.
    ImportBytes d;
    for (int r = 0; r < 20; ++r)
        for (char c : std::string(r % 2 ? "AB*CD" : "AB CD"))
            d.push_back(uint8_t(c));
    Import im(d);
    im.Erkennen(5);
    for (uint32_t i = 0; i < im.s.Satz.FeldZahl; ++i)
        EXPECT_NE(uint32_t(im.Feld(i).Typ), uint32_t(kFeldGeloeschtKennzeichen));
}

TEST(FestImportErkennen, LengthByteStringAndZeroPaddedText)
{
    ImportBytes d;
    const char* namen[] = {"Anna", "Bernd", "Co", "Dietmar!"};
    for (int r = 0; r < 24; ++r) {
        const std::string n = namen[r % 4];
        d.push_back(uint8_t(n.size()));  // length byte, then 8 characters
        for (size_t i = 0; i < 8; ++i)
            d.push_back(uint8_t(i < n.size() ? n[i] : '-'));
        for (size_t i = 0; i < 10; ++i)  // zero-padded text
            d.push_back(uint8_t(i < n.size() ? n[i] : 0));
    }
    Import im(d);
    im.Erkennen(19);
    // The positions that are zero in every record are no field.
    const std::vector<std::vector<uint32_t>> erwartet = {{0, kFeldStringMitLaengenbyte, 9}, {9, kFeldString, 8}};
    EXPECT_EQ(im.Felder(), erwartet);
}

// The statistics' text runs and length bytes against the rule as written (a
// forward scan from every position of every record), on random records with zero
// and control bytes.
TEST(FestImportStatistik, RunsAndLengthBytesMatchTheForwardScan)
{
    std::mt19937 rng(59);
    for (int runde = 0; runde < 40; ++runde) {
        const uint32_t L = 1 + rng() % 40;
        const uint32_t N = 1 + rng() % 12;
        ImportBytes d(size_t(L) * N);
        for (uint8_t& b : d) {
            const uint32_t w = rng() % 20;
            b = w == 0 ? 0 : w == 1 ? uint8_t(1 + rng() % 31) : w < 4 ? uint8_t(rng() % 12) : uint8_t(32 + rng() % 224);
        }
        Import im(d);
        SpaltenStatistik(im.s, L);
        for (uint32_t p = 0; p < L; ++p) {
            uint32_t lauf = 1;
            uint8_t lb = 1;
            for (uint32_t r = 0; r < N; ++r) {
                const uint8_t* satz = d.data() + size_t(r) * L;
                if (lauf != 0) {
                    uint32_t n = 0;
                    uint32_t i = p;
                    while (i < L && satz[i] >= 32)
                        ++n, ++i;
                    if (i < L && satz[i] != 0)
                        lauf = 0;
                    else if (n > lauf)
                        lauf = n;
                }
                if (lb != 0) {
                    const uint32_t b = satz[p];
                    bool ok = p + b < L;
                    for (uint32_t i = 1; ok && i <= b; ++i)
                        ok = satz[p + i] >= 32;
                    if (!ok)
                        lb = 0;
                    else if (b > lb)
                        lb = uint8_t(b);
                }
            }
            ASSERT_EQ(uint32_t(im.s.Spalten[p].TextLauf), lauf) << "round " << runde << " position " << p;
            ASSERT_EQ(uint32_t(im.s.Spalten[p].LaengenByte), lb) << "round " << runde << " position " << p;
        }
    }
}

TEST(FestImportStatistik, ScoreCountsEmptyAndDominantClasses)
{
    // 10 records of 4 bytes: "AB" fixed letters, a control byte, a high byte in 9
    // of 10 records.
    ImportBytes d;
    for (int r = 0; r < 10; ++r)
        for (uint8_t b : {uint8_t('A'), uint8_t('B'), uint8_t(3), uint8_t(r == 0 ? 'z' : 200)})
            d.push_back(b);
    Import im(d);
    SpaltenStatistik(im.s, 4);
    // T = 10 - 1 = 9: every position has an empty class and one with 9 or more.
    EXPECT_EQ(uint32_t(im.s.Satz.Quote), 8u);
    EXPECT_EQ(uint32_t(im.s.Spalten[3].Hoch), 9u);
    EXPECT_EQ(uint32_t(im.s.Spalten[3].Normal), 1u);
    EXPECT_EQ(uint32_t(im.s.Spalten[3].Hoechstes), 200u);
}

TEST(FestImportStatistik, HeaderAndTailBeyondTheFileGiveNoRecords)
{
    Import im(ImportBytes(100, 'a'), 80, 40);
    SpaltenStatistik(im.s, 10);
    EXPECT_EQ(uint32_t(im.s.Satz.SatzZahl), 0u);
    FestKandidaten k;
    EXPECT_EQ(KandidatenErmitteln(im.s, false, k), ErkennenFehler::kZuWenigDaten);
}

TEST(FestImportKandidaten, DivisorsAreTriedFromTheLargestDown)
{
    struct Fall {
        uint32_t D;
        ErkennenFehler fehler;
        std::vector<uint32_t> laengen;
    };
    const Fall faelle[] = {
        {1000, ErkennenFehler::kKeiner, {1000, 500, 250, 200, 125, 100, 50}},
        {199, ErkennenFehler::kZuWenigDaten, {}},
        {200, ErkennenFehler::kKeiner, {200, 100, 50}},
        {20000,
         ErkennenFehler::kKeiner,
         {10000, 5000, 4000, 2500, 2000, 1250, 1000, 800, 625, 500, 400, 250, 200, 160, 125, 100, 80, 50}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.D);
        // Header and tail are not part of the data.
        Import im(ImportBytes(f.D + 7, 'a'), 4, 3);
        FestKandidaten k;
        EXPECT_EQ(KandidatenErmitteln(im.s, false, k), f.fehler);
        EXPECT_EQ(std::vector<uint32_t>(k.Laenge, k.Laenge + k.Zahl), f.laengen);
    }
}

TEST(FestImportKandidaten, GivenLengthIsTriedOnlyWhenItDividesTheData)
{
    Import im(festimport::BeispielDatei(30, 10));
    FestKandidaten k;
    im.s.Satz.RecLen = 0;
    EXPECT_EQ(KandidatenErmitteln(im.s, true, k), ErkennenFehler::kKeineLaenge);
    im.s.Satz.RecLen = 7;
    EXPECT_EQ(KandidatenErmitteln(im.s, true, k), ErkennenFehler::kKeiner);
    EXPECT_EQ(k.Zahl, 0u);
    im.s.Satz.RecLen = 10;
    EXPECT_EQ(KandidatenErmitteln(im.s, true, k), ErkennenFehler::kKeiner);
    ASSERT_EQ(k.Zahl, 1u);
    EXPECT_EQ(k.Laenge[0], 10u);
    EXPECT_EQ(k.FeldZahl[0], 3u);
    EXPECT_EQ(k.Quote[0], uint32_t(im.s.Satz.Quote));
}

TEST(FestImportKandidaten, OrderPrefersShorterLengthsWithinOnePercent)
{
    // Percentages score × 100 / (2 × length).
    struct Fall {
        uint32_t laenge[2];
        uint32_t quote[2];
        uint32_t ersteLaenge;
    };
    const Fall faelle[] = {
        {{1000, 500}, {1928, 972}, 500},   // 96.4 % and 97.2 %: the shorter first
        {{500, 1000}, {972, 1928}, 500},   // in either order
        {{500, 1000}, {950, 1940}, 1000},  // 95.0 % and 97.0 %: the higher first
        {{1000, 500}, {1940, 950}, 1000},
    };
    for (const Fall& f : faelle) {
        FestKandidaten k;
        k.Zahl = 2;
        for (int i = 0; i < 2; ++i) {
            k.Laenge[i] = f.laenge[i];
            k.Quote[i] = f.quote[i];
            k.FeldZahl[i] = f.laenge[i] / 10;
        }
        k.KandidatenSortieren();
        EXPECT_EQ(k.Laenge[0], f.ersteLaenge);
        EXPECT_EQ(k.FeldZahl[0], f.ersteLaenge / 10);  // the triple moves together
    }
}

TEST(FestImportKandidaten, AutomaticRecognitionFindsTheRecordLength)
{
    Import im(festimport::BeispielDatei(40, 50));
    FestKandidaten k;
    ASSERT_EQ(KandidatenErmitteln(im.s, false, k), ErkennenFehler::kKeiner);
    k.KandidatenSortieren();
    ASSERT_GT(k.Zahl, 0u);
    EXPECT_EQ(k.Laenge[0], 50u);
}

// The recognition reads each length that divides no length read before and folds
// the others from it; every trial must equal the trial of that length on its own
// (statistics, score, fields). Random sources: records of a random period (so that
// some lengths fit the data's structure and others cut through it) built from
// numbers, dates, flags, texts, length-byte strings and noise, with header and tail.
TEST(FestImportKandidaten, FoldedTrialsEqualTheTrialOfEachLength)
{
    struct Versuch {
        uint32_t L, N, quote, F;
        std::vector<uint8_t> spalten;
        std::vector<std::vector<uint32_t>> felder;
    };
    auto festhalten = [](const FestImport& s) {
        Versuch v{s.Satz.RecLen, s.Satz.SatzZahl, s.Satz.Quote, s.Satz.FeldZahl, {}, {}};
        const auto* p = reinterpret_cast<const uint8_t*>(s.Spalten);
        v.spalten.assign(p, p + size_t(s.SpaltenZahl) * sizeof(SpaltenInfo));
        for (uint32_t i = 0; i < s.Satz.FeldZahl; ++i)
            v.felder.push_back({s.Felder[i].Offset, s.Felder[i].Typ, s.Felder[i].ByteLen});
        return v;
    };
    auto gleich = [](const Versuch& a, const Versuch& b) {
        return a.L == b.L && a.N == b.N && a.quote == b.quote && a.F == b.F && a.spalten == b.spalten &&
               a.felder == b.felder;
    };

    std::mt19937 rng(5924);
    const uint32_t datenLaengen[] = {200, 1000, 1200, 2400, 5040, 7200, 10080, 20000};
    for (int runde = 0; runde < 60; ++runde) {
        const uint32_t D = datenLaengen[rng() % std::size(datenLaengen)];
        // A period among the small divisors of D (or none: pure noise).
        std::vector<uint32_t> teiler;
        for (uint32_t t = 2; t <= 400 && t <= D; ++t)
            if (D % t == 0)
                teiler.push_back(t);
        const uint32_t P = rng() % 8 == 0 ? D : teiler[rng() % teiler.size()];
        std::vector<uint8_t> art(P);
        for (uint8_t& a : art)
            a = uint8_t(rng() % 9);
        const uint32_t header = rng() % 3 == 0 ? rng() % 40 : 0, tail = rng() % 3 == 0 ? rng() % 40 : 0;
        ImportBytes d(size_t(header) + D + tail);
        for (uint8_t& b : d)
            b = uint8_t(rng());
        for (uint32_t i = 0; i < D; ++i) {
            const uint32_t p = i % P;
            uint8_t& b = d[header + i];
            switch (art[p]) {
                case 0:
                    b = uint8_t('0' + rng() % 10);
                    break;
                case 1:
                    b = rng() % 2 ? ' ' : uint8_t('0' + rng() % 10);
                    break;
                case 2:
                    b = uint8_t(1 + rng() % 28);  // day or month
                    break;
                case 3:
                    b = rng() % 2 ? 7 : 0;
                    break;
                case 4:
                    b = "JNjn01 *"[rng() % 8];
                    break;
                case 5:
                    b = uint8_t(32 + rng() % 95);  // text
                    break;
                case 6:
                    b = rng() % 4 ? uint8_t('a' + rng() % 26) : 0;
                    break;
                case 7:
                    b = uint8_t(rng() % 6);  // a small length byte, or a stop
                    break;
                default:  // noise
                    break;
            }
        }
        SCOPED_TRACE(testing::Message() << "round " << runde << " D " << D << " period " << P);

        Import im(d, header, tail);
        FestKandidaten k;
        std::vector<Versuch> gefaltet;
        struct Kontext {
            std::vector<Versuch>* v;
            decltype(festhalten)* f;
        } kontext{&gefaltet, &festhalten};
        ASSERT_EQ(KandidatenErmitteln(
                      im.s, false, k,
                      [](const FestImport& s, void* c) {
                          auto* kx = static_cast<Kontext*>(c);
                          kx->v->push_back((*kx->f)(s));
                      },
                      &kontext),
                  ErkennenFehler::kKeiner);
        ASSERT_EQ(gefaltet.size(), k.Zahl);
        Import einzeln(d, header, tail);
        for (uint32_t i = 0; i < k.Zahl; ++i) {
            ErkennenVersuch(einzeln.s, k.Laenge[i]);
            const Versuch e = festhalten(einzeln.s);
            EXPECT_TRUE(gleich(gefaltet[i], e)) << "length " << k.Laenge[i];
            EXPECT_EQ(k.Quote[i], e.quote);
            EXPECT_EQ(k.FeldZahl[i], e.F);
        }
    }
}

// ---- read-out ----

TEST(FestImportSatz, ContentPerType)
{
    struct Fall {
        const char* name;
        ImportBytes satz;
        uint32_t typ;
        uint32_t len;
        bool oem;
        std::string inhalt;
    };
    auto B = [](std::initializer_list<int> v) {
        ImportBytes b;
        for (int x : v)
            b.push_back(uint8_t(x));
        return b;
    };
    const Fall faelle[] = {
        {"text to its zero", B({'A', 'b', 0, 'c'}), kFeldString, 4, false, "Ab"},
        {"text cut to its length", B({'A', 'b', 'c', 'd'}), kFeldString, 3, false, "Abc"},
        {"numeric text", B({' ', ' ', '1', '2'}), kFeldNumerischerString, 4, false, "  12"},
        {"OEM text", B({'M', 0x81, 'h', 'e'}), kFeldString, 4, true,
         "M\xFC"
         "he"},
        {"length byte", B({3, 'x', 'y', 'z'}), kFeldStringMitLaengenbyte, 4, false, "xyz"},
        {"length byte past the field", B({200, 'x', 'y', 'z'}), kFeldStringMitLaengenbyte, 4, false, "xyz"},
        {"bool N", B({'N'}), kFeldBoolescherWert, 1, false, "Nein"},
        {"bool zero", B({0}), kFeldBoolescherWert, 1, false, "Nein"},
        {"bool J", B({'J'}), kFeldBoolescherWert, 1, false, "Ja"},
        {"negated n", B({'n'}), kFeldBoolNegiert, 1, false, "Ja"},
        {"negated 1", B({'1'}), kFeldBoolNegiert, 1, false, "Nein"},
        {"number 1", B({200}), kFeldZahlBinaer, 1, false, "200"},
        {"number 2", B({0x34, 0x12}), kFeldZahlBinaer, 2, false, "4660"},
        {"number 4", B({0xFF, 0xFF, 0xFF, 0xFF}), kFeldZahlBinaer, 4, false, "4294967295"},
        {"number 3", B({1, 0, 1}), kFeldZahlBinaer, 3, false, "65537"},
        {"date DMY", B({24, 12, 0xE5, 0x07}), kFeldDatumTMJ, 4, false, "24.12.2021"},
        {"date DMY 3", B({1, 2, 99}), kFeldDatumTMJ, 3, false, "01.02.1999"},
        {"date YMD", B({0xE5, 0x07, 3, 9}), kFeldDatumJMT, 4, false, "09.03.2021"},
        {"date YMD 3", B({85, 7, 14}), kFeldDatumJMT, 3, false, "14.07.1985"},
        {"empty date", B({0, 0, 0, 0}), kFeldDatumTMJ, 4, false, ""},
        {"deleted blank", B({' '}), kFeldGeloeschtKennzeichen, 1, false, "Gelöscht"},
        {"deleted zero OEM", B({'0'}), kFeldGeloeschtKennzeichen, 1, true, "Gelöscht"},
        {"not deleted", B({'*'}), kFeldGeloeschtKennzeichen, 1, false, "Nicht gelöscht"},
        {"unknown", B({0, 'A', 5, 0xA0}), kFeldUnbekannt, 4, false,
         "0x00 0x41 0x05 0xA0  '\xB7"
         "A\x7F\x7F'"},
        {"unknown high", B({0xC0, 0xFF}), kFeldUnbekannt, 2, false, "0xC0 0xFF  '\xC0\xFF'"},
        {"unknown OEM", B({0, 0xB0, 0x81}), kFeldUnbekannt, 3, true, "0x00 0xB0 0x81  '\xB7\x7F\xFC'"},
        {"bad type", B({'x'}), 10, 1, false, ""},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        ImportBytes d = f.satz;
        d.resize(8, 'q');
        d.insert(d.end(), d.begin(), d.end());  // two records of 8 bytes
        Import im(d, 0, 0, f.oem);
        im.Setze(8, {{0, f.typ, f.len}});
        SatzAuslesen(im.s, 2);
        EXPECT_EQ(std::string(im.Feld(0).Inhalt), f.inhalt);
        EXPECT_EQ(int(im.s.SatzGeloescht), f.inhalt == "Gelöscht" ? 1 : 0);
    }
}

// Offsets and lengths as a user may type them: nothing is read beyond the record
// or the file (the sanitizer build sees every byte read: the file's bytes are a
// heap block of exactly its length).
TEST(FestImportSatz, ReadsStayInsideTheRecordAndTheFile)
{
    struct Fall {
        const char* name;
        uint32_t offset, typ, len, satz;
        std::string inhalt;
    };
    const Fall faelle[] = {
        {"length past the record", 6, kFeldString, 100000, 1, "GH"},
        {"offset past the record", 8, kFeldString, 4, 1, ""},
        {"offset far past", 0xFFFFFFF0u, kFeldUnbekannt, 0xFFFFFFFFu, 3, ""},
        {"last record, cut by the end of the file", 4, kFeldString, 4, 3, "UV"},
        {"last record, field beyond the end", 6, kFeldBoolescherWert, 1, 3, ""},
        {"date past the record", 6, kFeldDatumTMJ, 4, 1, ""},
        {"date half in the record", 6, kFeldDatumJMT, 4, 2, ""},
        {"number past the file", 4, kFeldZahlBinaer, 4, 3, ""},
        {"number inside", 4, kFeldZahlBinaer, 2, 3, "22101"},
        {"hex past the record", 6, kFeldUnbekannt, 9, 1, "0x47 0x48  'GH'"},
        {"length byte past the record", 7, kFeldStringMitLaengenbyte, 50, 2, ""},
        {"record 0", 0, kFeldString, 4, 0, "keep"},
        {"record past N", 0, kFeldString, 4, 4, "keep"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // Header 2, three records of 8 bytes of which the last is cut by the end
        // of the file's buffer.
        const std::string text = "hhABCDEFGHIJKLMNOPQRSTUV";
        ImportBytes d(text.begin(), text.end());
        Import im(d, 2, 0);
        im.Setze(8, {{f.offset, f.typ, f.len}});
        im.s.Satz.SatzZahl = 3;  // as a stale or typed count would say
        im.s.Satz.DateiLaenge = uint32_t(d.size());
        std::strcpy(im.Feld(0).Inhalt, "keep");
        SatzAuslesen(im.s, f.satz);
        EXPECT_EQ(std::string(im.Feld(0).Inhalt), f.inhalt);
    }
}

// An unrecognised field shows "0xHH " per byte, a blank and the bytes between
// apostrophes; the descriptor keeps the first 9,999 characters of that whole
// text. Up to 1,666 bytes the text is complete; beyond, it is cut, from 2,000
// bytes on inside the hexadecimal part.
TEST(FestImportSatz, UnknownFieldKeepsTheFirst9999CharactersOfItsText)
{
    struct Fall {
        uint32_t bytes;
        const char* warum;
    };
    const Fall faelle[] = {
        {1666, "6 x 1666 + 3 = 9999: the whole text, closing apostrophe included"},
        {1667, "one byte more: cut inside the character part"},
        {1999, "the hexadecimal part alone nearly fills the text"},
        {2000, "cut in the middle of the last byte's \"0xHH \""},
        {30000, "a long field: the first 9,999 characters of its hexadecimal part"},
    };
    for (const Fall& f : faelle) {
        ImportBytes d(f.bytes);
        for (uint32_t i = 0; i < f.bytes; ++i)
            d[i] = uint8_t(i * 7 + 1);  // every byte value, zero included
        Import im(d);
        im.Setze(f.bytes, {{0, kFeldUnbekannt, f.bytes}});
        SatzAuslesen(im.s, 1);
        // The whole text as the type table gives it, then cut.
        static const char kHex[] = "0123456789ABCDEF";
        std::string ganz;
        for (uint8_t b : d)
            ganz += std::string("0x") + kHex[b >> 4] + kHex[b & 15] + ' ';
        ganz += " '";
        for (uint8_t b : d)
            ganz += char(b == 0 ? 183 : b < 32 || (b >= 128 && b <= 191) ? 127 : b);
        ganz += '\'';
        const std::string erwartet = ganz.substr(0, kFeldInhaltGroesse - 1);
        EXPECT_EQ(std::string(im.Feld(0).Inhalt), erwartet) << f.bytes << ": " << f.warum;
        EXPECT_EQ(uint32_t(im.Feld(0).LangerInhalt), 1u) << f.bytes;
    }
}

TEST(FestImportSatz, ShorterContentLeavesNoRestOfTheLongerOne)
{
    std::string text = "Langer Inhalt hier";
    text.resize(22, '\0');
    text += "kurz";
    text.resize(44, '\0');
    ImportBytes d(text.begin(), text.end());
    Import im(d);
    im.Setze(22, {{0, kFeldString, 22}});
    SatzAuslesen(im.s, 1);
    EXPECT_STREQ(im.Feld(0).Inhalt, "Langer Inhalt hier");
    EXPECT_EQ(uint32_t(im.Feld(0).LangerInhalt), 0u);
    SatzAuslesen(im.s, 2);
    EXPECT_STREQ(im.Feld(0).Inhalt, "kurz");
    for (uint32_t i = 4; i < 30; ++i)
        EXPECT_EQ(im.Feld(0).Inhalt[i], 0);
}

// A length-byte string may hold a zero byte: the content is a text and ends there,
// so the long-content flag follows what is shown, and the next record's shorter
// text leaves nothing of it behind.
TEST(FestImportSatz, ZeroInsideALengthByteStringEndsTheContent)
{
    ImportBytes d(2 * 80, 'y');
    d[0] = 70;  // 70 bytes: "ab", a zero, and 67 more
    d[1] = 'a';
    d[2] = 'b';
    d[3] = 0;
    d[80] = 3;
    Import im(d);
    im.Setze(80, {{0, kFeldStringMitLaengenbyte, 71}});
    SatzAuslesen(im.s, 1);
    EXPECT_STREQ(im.Feld(0).Inhalt, "ab");
    EXPECT_EQ(uint32_t(im.Feld(0).LangerInhalt), 0u);
    for (uint32_t i = 2; i < 80; ++i)
        ASSERT_EQ(im.Feld(0).Inhalt[i], 0) << i;
    SatzAuslesen(im.s, 2);
    EXPECT_STREQ(im.Feld(0).Inhalt, "yyy");
}

// ---- export ----

TEST(FestImportExport, CellsRowsAndDeletedRecords)
{
    // Records of 12 bytes: a mark, a 7-byte text, a J/N byte, a 3-byte text. The
    // mark shows "Gelöscht" for a blank: the third record is left out.
    const std::string text =
        std::string("*Max;Mu!Jabc", 12) + std::string("*Eva\r\nA\0Nx\ny", 12) + std::string(" Otto\0\0\0Jzzz", 12);
    ImportBytes d(text.begin(), text.end());
    ASSERT_EQ(d.size(), 36u);
    Import im(d);
    im.Setze(
        12, {{0, kFeldGeloeschtKennzeichen, 1}, {1, kFeldString, 7}, {8, kFeldBoolescherWert, 1}, {9, kFeldString, 3}});
    im.Name(1, "Name");
    im.Name(2, "Akt;iv");
    im.Name(3, "Rest");
    std::string out;
    EXPECT_TRUE(FestExportText(im.s, out));
    // ";" in a name or cell becomes ","; CR and LF in a cell become blanks so that
    // a row stays one line.
    EXPECT_EQ(out,
              "Name;Akt,iv;Rest\r\n"
              "Max,Mu!;Ja;abc\r\n"
              "Eva  A;Nein;x y\r\n");
}

TEST(FestImportExport, WithoutNamedFieldsOnlyEmptyLines)
{
    Import im(festimport::BeispielDatei(3, 10));
    im.Erkennen(10);
    std::string out;
    EXPECT_FALSE(FestExportText(im.s, out));
    EXPECT_EQ(out, "\r\n\r\n\r\n\r\n");
}

TEST(FestImportExport, CellEndsAtZeroAndMaximum)
{
    struct Fall {
        std::string zeile;
        std::string text;
        size_t max;
        bool erste;
        std::string ergebnis;
    };
    const Fall faelle[] = {
        {"", "abc", 100, true, "abc"},
        {"x", "abc", 100, false, "x;abc"},
        // After an empty first cell the line is still empty, and the cell still
        // gets its separator.
        {"", "abc", 100, false, ";abc"},
        {"", "", 100, false, ";"},
        {"", std::string("ab\0cd", 5), 100, true, "ab"},
        {"", "abcdef", 4, true, "abcd"},
        {"", "a;b\rc\nd", 100, true, "a,b c d"},
    };
    for (const Fall& f : faelle) {
        std::string z = f.zeile;
        CsvZelleAnfuegen(z, f.text, f.max, f.erste);
        EXPECT_EQ(z, f.ergebnis) << f.zeile << "|" << f.text;
    }
}

// Every cell of a line but the first is preceded by ";", empty or not, so that
// each cell stays in its column. Records of 61 bytes: three text fields at 0, 28
// and 56 and an unnamed byte at 60 that is listed first and not exported.
TEST(FestImportExport, EmptyCellsKeepTheirColumns)
{
    struct Satz {
        std::string a, b, c;  // the three fields' texts (zero-filled behind)
        std::string zeile;    // the exported line
        const char* warum;
    };
    const Satz saetze[] = {
        {"", "  ", "0   ", ";  ;0   ", "empty first cell"},
        {"Max", "", "7", "Max;;7", "empty middle cell"},
        {"Eva", "Weg", "", "Eva;Weg;", "empty last cell"},
        {"", "", "", ";;", "all cells empty"},
        {"", "", "1", ";;1", "two empty cells first"},
        {"Ab;c", "x", "y", "Ab,c;x;y", "all filled, a \";\" in a cell"},
    };
    std::string daten;
    for (const Satz& r : saetze) {
        std::string satz(61, '\0');
        satz.replace(0, r.a.size(), r.a);
        satz.replace(28, r.b.size(), r.b);
        satz.replace(56, r.c.size(), r.c);
        satz[60] = 'z';
        daten += satz;
    }
    Import im(ImportBytes(daten.begin(), daten.end()));
    im.Setze(61, {{60, kFeldString, 1}, {0, kFeldString, 28}, {28, kFeldString, 28}, {56, kFeldString, 4}});
    im.Name(1, "A");
    im.Name(2, "B");
    im.Name(3, "C");
    std::string out;
    EXPECT_TRUE(FestExportText(im.s, out));
    std::string erwartet = "A;B;C\r\n";
    for (const Satz& r : saetze)
        erwartet += r.zeile + "\r\n";
    EXPECT_EQ(out, erwartet);
    // Line by line, to name the case that moved.
    size_t at = out.find("\r\n") + 2;
    for (const Satz& r : saetze) {
        const size_t ende = out.find("\r\n", at);
        ASSERT_NE(ende, std::string::npos) << r.warum;
        EXPECT_EQ(out.substr(at, ende - at), r.zeile) << r.warum;
        at = ende + 2;
    }
}

TEST(FestImportUebernehmen, SettingsTakeTheLow16BitsAndTheContinuationRuns)
{
    Import im(ImportBytes(10, 0));
    im.s.Satz.Dos_Zeichensatz = 1;
    im.s.Satz.Header = 0x12345;
    im.s.Satz.RecLen = 100;
    im.s.Satz.Tail = 7;
    static FestImport* gerufen = nullptr;
    im.s.Weiter = [](FestImport* s) { gerufen = s; };
    ImportUebernehmenKern(im.s);
    EXPECT_EQ(g_ImportOem, 1);
    EXPECT_EQ(g_ImportHeader, 0x2345);
    EXPECT_EQ(g_ImportSatzLaenge, 100);
    EXPECT_EQ(g_ImportTail, 7);
    EXPECT_EQ(gerufen, &im.s);
}

}  // namespace

namespace {

TEST(FestImportDatei, FileIsMappedReadOnlyAndClosedAgain)
{
    kvtest::TempDir dir;
    const std::vector<uint8_t> beispiel = festimport::BeispielDatei(30, 10);
    kvtest::WriteFile(dir / "imp.dat", "HEAD" + std::string(beispiel.begin(), beispiel.end()) + "T");
    FestImport s;
    ASSERT_TRUE(FestImportOeffnen(s, dir / "imp.dat", 4, 1, false));
    EXPECT_EQ(uint32_t(s.Satz.DateiLaenge), 305u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Satz.ImpDatei + 1), s.Satz.ImpDatei[0]), dir / "imp.dat");
    // No other handle may open the file to change it while it is mapped.
    const platform::FileHandle schreiber =
        platform::CreateFile(dir / "imp.dat", platform::kFileWrite, platform::kShareRead | platform::kShareWrite,
                             platform::kOpenExisting, 0);
    EXPECT_EQ(schreiber, platform::kInvalidFileHandle);
    EXPECT_EQ(platform::GetLastError(), 32u);
    if (schreiber != platform::kInvalidFileHandle)
        platform::CloseFile(schreiber);
    FestKandidaten k;
    s.Satz.RecLen = 10;
    ASSERT_EQ(KandidatenErmitteln(s, true, k), ErkennenFehler::kKeiner);
    ASSERT_EQ(k.Zahl, 1u);
    ErkennenVersuch(s, 10);
    SatzAuslesen(s, 30);
    EXPECT_STREQ(s.Felder[0].Inhalt, "  129");
    EXPECT_STREQ(s.Felder[2].Inhalt, "Ja");
    FestImportSchliessen(s);
    EXPECT_EQ(s.Daten, nullptr);
    const platform::FileHandle h =
        platform::CreateFile(dir / "imp.dat", platform::kFileWrite, 0, platform::kOpenExisting, 0);
    EXPECT_NE(h, platform::kInvalidFileHandle);
    platform::CloseFile(h);
}

TEST(FestImportDatei, MissingFileAndEmptyFile)
{
    kvtest::TempDir dir;
    FestImport s;
    EXPECT_FALSE(FestImportOeffnen(s, dir / "fehlt.dat", 0, 0, false));
    EXPECT_EQ(platform::GetLastError(), 2u);
    kvtest::WriteFile(dir / "leer.dat", "");
    ASSERT_TRUE(FestImportOeffnen(s, dir / "leer.dat", 0, 0, false));
    FestKandidaten k;
    EXPECT_EQ(KandidatenErmitteln(s, false, k), ErkennenFehler::kZuWenigDaten);
}

}  // namespace
