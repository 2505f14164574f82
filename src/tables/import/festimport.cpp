#include "tables/import/festimport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/callcode/callcode.h"
#include "base/format/date.h"
#include "base/strings/cp850.h"
#include "platform/error.h"
#include "platform/files/mapping.h"
#include "tables/definition/feld.h"
#include "tables/definition/tabelle.h"
#include "tables/import/callcodes_import.h"
#include "tables/open/open.h"

const char* const kMemVar2Felder[] = {
    "DateiLaenge U",
    "Dos_Zeichensatz B",
    "Header U",
    "RecLen U",
    "Tail U",
    "FeldZahl U",
    "SatzZahl U",
    "Quote U",
    "Nummer U",
    "Feldname S 20",
    "Offset U",
    "FeldTyp Y PROP_String|Numerischer_String|String_mit_Längenbyte|Boolescher_Wert|Bool_negiert|Zahl_(Binär)|"
    "Datum_TMJ_(Binär)|Datum_JMT_(Binär)|Gelöscht-Kennzeichen|Unbekannt",
    "Dummy Y",
    "Dummy2 W",
    "ByteLen U",
    "Inhalt A 200",
    "Punkte B",
    "SatzNummer U",
    "ImpDatei S 60",
};
const int kMemVar2FeldAnzahl = static_cast<int>(sizeof(kMemVar2Felder) / sizeof(kMemVar2Felder[0]));

FestImport* g_FestImport = nullptr;
uint8_t g_ImportOem = 0;
uint16_t g_ImportHeader = 0;
uint16_t g_ImportSatzLaenge = 0;
uint16_t g_ImportTail = 0;

namespace {

void StatistikFreigeben(FestImport& s)
{
    delete[] s.Spalten;
    s.Spalten = nullptr;
    s.SpaltenZahl = 0;
}

bool HatFelder(FestImport& s)
{
    // Zeroed pages from the system: the block is large, and most descriptors are
    // never touched.
    if (!s.Felder) {
        s.Felder = static_cast<FeldInfo*>(std::calloc(kMaxFelder, sizeof(FeldInfo)));
        s.felderBenutzt_ = 0;
    }
    return s.Felder != nullptr;
}

// The bytes of a field in record r, clipped to the record and the file.
struct FeldBytes {
    const uint8_t* p = nullptr;
    uint32_t n = 0;
    uint8_t at(uint32_t i) const { return i < n ? p[i] : 0; }
};

FeldBytes BytesDesFeldes(const FestImport& s, const FeldInfo& f, uint32_t r)
{
    FeldBytes fb;
    const uint32_t L = s.Satz.RecLen;
    if (!s.Daten || L == 0 || r == 0 || f.Offset >= L)
        return fb;
    const uint64_t start = uint64_t(s.Satz.Header) + uint64_t(r - 1) * L + f.Offset;
    if (start >= s.Satz.DateiLaenge)
        return fb;
    uint64_t n = std::min<uint64_t>(f.ByteLen, L - f.Offset);
    n = std::min<uint64_t>(n, s.Satz.DateiLaenge - start);
    fb.p = s.Daten + start;
    fb.n = static_cast<uint32_t>(n);
    return fb;
}

std::string AusOem(std::string t, bool oem)
{
    if (oem)
        base::Cp850ToWindowsInPlace(reinterpret_cast<uint8_t*>(t.data()), static_cast<uint32_t>(t.size()));
    return t;
}

std::string DatumText(int day, int month, int year)
{
    PackedDate d(static_cast<uint8_t>(day), static_cast<uint8_t>(month), static_cast<int16_t>(year));
    return PackedDate::ToText(3, d);
}

bool IstFalsch(uint8_t b) { return b == 0 || b == '0' || b == 'n' || b == 'N'; }

}  // namespace

FestImport::FestImport() = default;

FestImport::~FestImport() { FestImportSchliessen(*this); }

double FestKandidaten::Prozent(uint32_t i) const { return Laenge[i] == 0 ? 0.0 : Quote[i] * 100.0 / (2.0 * Laenge[i]); }

bool FestKandidaten::KandidatBesser(uint32_t i, uint32_t j) const
{
    const double qi = Prozent(i);
    const double qj = Prozent(j);
    const double d = qi - qj;
    if (d < 1.0 && d > -1.0)
        return Laenge[i] < Laenge[j];
    return qi > qj;
}

void FestKandidaten::KandidatenSortieren()
{
    for (uint32_t p = 0; p + 1 < Zahl; ++p) {
        uint32_t best = p;
        for (uint32_t c = p + 1; c < Zahl; ++c)
            if (KandidatBesser(c, best))
                best = c;
        std::swap(Laenge[p], Laenge[best]);
        std::swap(Quote[p], Quote[best]);
        std::swap(FeldZahl[p], FeldZahl[best]);
    }
}

uint32_t FestDatenLaenge(const FestImport& s)
{
    const uint64_t rand = uint64_t(s.Satz.Header) + s.Satz.Tail;
    return rand > s.Satz.DateiLaenge ? 0 : static_cast<uint32_t>(s.Satz.DateiLaenge - rand);
}

namespace {

// What the records show at each position of a record length M, kept so that the
// statistics of every length L that divides M follow from it without reading the
// file again: a record of M is M / L records of L, so counts add up, flags and
// highest bytes combine, and the text runs are kept as the longest run from the
// position and the shortest one that stops at a byte 1-31, to which the nearer
// record end of L is applied when folding. One array per value so that the loops
// over the positions of a record run on whole vectors of positions.
struct Roh {
    explicit Roh(uint32_t M)
        : M(M),
          nullen(M),
          steuer(M),
          hoch(M),
          maxLauf(M),
          minSteuerLauf(M, UINT32_MAX),
          hoechstes(M),
          laengeOk(M, 1),
          alle(M, kAlleStart),
          ein(M)
    {
    }
    // The value sets: a bit of `alle` stays set while only bytes of its set were
    // seen, a bit of `ein` is set once a byte of its set was.
    static constexpr uint8_t kZiffer = 1, kLeer = 2, kZifferOderLeer = 4, kNullOderSieben = 8, kBool = 16, kLoesch = 32,
                             kAlleStart = 63;
    static constexpr uint8_t kWahr = 1, kFalsch = 2, kMarkiert = 4, kUnmarkiert = 8;

    uint32_t M;
    // The class counts; the longest run of bytes of 32 or more from the position
    // (to a byte below 32 or the record end); the shortest such run that stops at
    // a byte 1-31 (UINT32_MAX: none did).
    std::vector<uint32_t> nullen, steuer, hoch, maxLauf, minSteuerLauf;
    // The highest byte b seen; whether every b was followed by a run of b or more.
    std::vector<uint8_t> hoechstes, laengeOk;
    std::vector<uint8_t> alle, ein;
};

// One record of M bytes into the classes, the highest byte and the value sets,
// element by element (the arrays as parameters, so that the compiler takes them as
// not overlapping and runs the loop on vectors).
[[gnu::noinline]] void SatzSammeln(const uint8_t* __restrict satz, uint32_t M, uint32_t* __restrict nullen,
                                   uint32_t* __restrict steuer, uint32_t* __restrict hoch,
                                   uint8_t* __restrict hoechstes, uint8_t* __restrict alle, uint8_t* __restrict ein)
{
    for (uint32_t p = 0; p < M; ++p) {
        const uint8_t b = satz[p];
        const uint8_t istNull = b == 0, istEins = b == 1, istZiffer = uint8_t(b - '0') < 10, istLeer = b == ' ';
        const uint8_t z0 = b == '0', z1 = b == '1';
        const uint8_t ja = b == 'j' || b == 'y' || b == 'J' || b == 'Y';
        const uint8_t nein = b == 'n' || b == 'N';
        nullen[p] += istNull;
        steuer[p] += uint8_t(b - 1) < 31;
        hoch[p] += b >> 7;
        hoechstes[p] = b > hoechstes[p] ? b : hoechstes[p];
        const uint8_t nurIn = uint8_t(istZiffer | istLeer << 1 | (istZiffer | istLeer) << 2 |
                                      (istNull | (b == 7)) << 3 | (istNull | istEins | z0 | z1 | ja | nein) << 4 |
                                      (istNull | istEins | z0 | z1 | istLeer | (b == '*')) << 5);
        const uint8_t gesehen = uint8_t((istEins | z1 | ja) | (istNull | z0 | nein) << 1 |
                                        (istEins | z1 | (b == '*')) << 2 | (istNull | z0 | istLeer) << 3);
        alle[p] &= nurIn;
        ein[p] |= gesehen;
    }
}

void SatzSammeln(Roh& a, const uint8_t* satz)
{
    SatzSammeln(satz, a.M, a.nullen.data(), a.steuer.data(), a.hoch.data(), a.hoechstes.data(), a.alle.data(),
                a.ein.data());
}

// The text runs and length bytes of two records (the same record twice when there
// is only one), from the back: l is the run of bytes of 32 or more that starts at
// the position, e whether it stops at a byte 1-31. Two records at once keep two
// independent chains in flight.
[[gnu::noinline]] void LaeufeSammeln(Roh& a, const uint8_t* __restrict s1, const uint8_t* __restrict s2)
{
    uint32_t* __restrict maxLauf = a.maxLauf.data();
    uint32_t* __restrict minSteuerLauf = a.minSteuerLauf.data();
    uint8_t* __restrict laengeOk = a.laengeOk.data();
    uint32_t l1 = 0, l2 = 0;
    bool e1 = false, e2 = false;
    for (uint32_t p = a.M; p-- > 0;) {
        const uint32_t b1 = s1[p], b2 = s2[p];
        // The length byte needs the run behind the position: l before the step.
        const bool ok = l1 >= b1 && l2 >= b2;
        const bool t1 = b1 >= 32, t2 = b2 >= 32;
        l1 = t1 ? l1 + 1 : 0;
        l2 = t2 ? l2 + 1 : 0;
        e1 = t1 ? e1 : b1 != 0;
        e2 = t2 ? e2 : b2 != 0;
        const uint32_t m = l1 > l2 ? l1 : l2;
        maxLauf[p] = m > maxLauf[p] ? m : maxLauf[p];
        const uint32_t c1 = e1 ? l1 : UINT32_MAX, c2 = e2 ? l2 : UINT32_MAX;
        const uint32_t c = c1 < c2 ? c1 : c2;
        minSteuerLauf[p] = c < minSteuerLauf[p] ? c : minSteuerLauf[p];
        laengeOk[p] &= uint8_t(ok);
    }
}

// Reads the N records of length M from `satz` (N may be 0).
void RohSammeln(Roh& a, const uint8_t* satz, uint32_t N)
{
    const uint32_t M = a.M;
    for (uint32_t r = 0; r < N; r += 2) {
        const uint8_t* s1 = satz + size_t(r) * M;
        const uint8_t* s2 = r + 1 < N ? s1 + M : s1;
        SatzSammeln(a, s1);
        if (s2 != s1)
            SatzSammeln(a, s2);
        LaeufeSammeln(a, s1, s2);
    }
}

// The statistics of length L (a divisor of a.M) for N records of L into the state,
// with the score.
void Falten(FestImport& s, const Roh& a, uint32_t L, uint32_t N)
{
    if (s.SpaltenZahl != L) {
        StatistikFreigeben(s);
        s.Spalten = new SpaltenInfo[L];
        s.SpaltenZahl = L;
    }
    s.Satz.SatzZahl = N;
    const uint32_t T = N - N / 10;
    uint32_t quote = 0;
    for (uint32_t p = 0; p < L; ++p) {
        SpaltenInfo& c = s.Spalten[p];
        uint32_t nullen = 0, steuer = 0, hoch = 0;
        uint8_t hoechstes = 0;
        uint8_t alle = Roh::kAlleStart, ein = 0;
        // The record of L ends B bytes behind p: a run is cut there, and a run that
        // stops at a byte 1-31 before it ends the text run of the position.
        const uint32_t B = L - p;
        bool laufStop = false, laengeStop = false;
        uint32_t lauf = 1;
        for (uint32_t q = p; q < a.M; q += L) {
            nullen += a.nullen[q];
            steuer += a.steuer[q];
            hoch += a.hoch[q];
            hoechstes = std::max(hoechstes, a.hoechstes[q]);
            alle &= a.alle[q];
            ein |= a.ein[q];
            laufStop = laufStop || a.minSteuerLauf[q] < B;
            lauf = std::max(lauf, std::min(a.maxLauf[q], B));
            laengeStop = laengeStop || !a.laengeOk[q] || a.hoechstes[q] >= B;
        }
        c.Nullen = nullen;
        c.Steuer = steuer;
        c.Hoch = hoch;
        c.Normal = N - nullen - steuer - hoch;
        c.ZiffernOderLeer = (alle & Roh::kZifferOderLeer) != 0;
        c.NurLeer = (alle & Roh::kLeer) != 0;
        c.NurZiffern = (alle & Roh::kZiffer) != 0;
        c.Hoechstes = hoechstes;
        c.TextLauf = laufStop ? 0 : lauf;
        c.LaengenByte = laengeStop ? 0 : std::max<uint8_t>(hoechstes, 1);
        c.NullOderSieben = (alle & Roh::kNullOderSieben) != 0;
        c.NurBool = (alle & Roh::kBool) != 0;
        c.WahrGesehen = (ein & Roh::kWahr) != 0;
        c.FalschGesehen = (ein & Roh::kFalsch) != 0;
        c.NurLoeschMarke = (p == 0 || p == L - 1) && (alle & Roh::kLoesch) != 0;
        c.MarkeGesehen = (ein & Roh::kMarkiert) != 0;
        c.OhneMarkeGesehen = (ein & Roh::kUnmarkiert) != 0;
        const uint32_t k[4] = {c.Nullen, c.Steuer, c.Normal, c.Hoch};
        bool null = false, voll = false;
        for (uint32_t v : k) {
            null = null || v == 0;
            voll = voll || v >= T;
        }
        quote += uint32_t(null) + uint32_t(voll);
    }
    s.Satz.Quote = quote;
}

const uint8_t* ErsterSatz(const FestImport& s) { return s.Daten ? s.Daten + s.Satz.Header : nullptr; }

}  // namespace

void SpaltenStatistik(FestImport& s, uint32_t L)
{
    if (L == 0)
        return;
    // One pass over the records; the text runs and length bytes come from one
    // backward scan per record, not from a scan from every position.
    const uint32_t N = s.Daten ? FestDatenLaenge(s) / L : 0;
    Roh a(L);
    RohSammeln(a, ErsterSatz(s), N);
    Falten(s, a, L, N);
}

uint32_t FelderErkennen(FestImport& s, bool ohneText)
{
    if (!HatFelder(s)) {
        s.Satz.FeldZahl = 0;
        return 0;
    }
    FelderBenutzt(s);
    std::memset(s.Felder, 0, size_t(s.felderBenutzt_) * sizeof(FeldInfo));
    s.felderBenutzt_ = 0;
    s.Satz.FeldZahl = 0;
    const uint32_t L = s.Satz.RecLen;
    if (L == 0 || !s.Spalten || s.SpaltenZahl != L)
        return 0;
    const SpaltenInfo* c = s.Spalten;
    const uint32_t N = s.Satz.SatzZahl;
    uint32_t F = 0;
    uint32_t laengenFelder = 0;
    bool loeschFeld = false;

    auto neu = [&](uint32_t a, uint32_t typ, uint32_t len) {
        FeldInfo& f = s.Felder[F++];
        f.Offset = a;
        f.Typ = typ;
        f.ByteLen = len;
    };

    uint32_t a = 0;
    while (a < L && F < kMaxFelder) {
        // Numeric text: blanks, then digits.
        if (c[a].NurLeer) {
            uint32_t i = a;
            while (i < L && c[i].ZiffernOderLeer && !c[i].NurZiffern)
                ++i;
            if (i < L && c[i].ZiffernOderLeer && c[i].NurZiffern) {
                while (i + 1 < L && c[i + 1].NurZiffern)
                    ++i;
                neu(a, kFeldNumerischerString, i - a + 1);
                a = i + 1;
                continue;
            }
        }
        if (c[a].Nullen == N) {
            ++a;
            continue;
        }
        if (a + 3 < L) {
            if (c[a].Steuer && c[a].Hoechstes <= 31 && c[a + 1].Steuer && c[a + 1].Hoechstes <= 12 && c[a + 3].Steuer &&
                c[a + 3].NullOderSieben) {
                neu(a, kFeldDatumTMJ, 4);
                a += 4;
                continue;
            }
            if (c[a + 3].Steuer && c[a + 3].Hoechstes <= 31 && c[a + 2].Steuer && c[a + 2].Hoechstes <= 12 &&
                c[a + 1].Steuer && c[a + 1].NullOderSieben) {
                neu(a, kFeldDatumJMT, 4);
                a += 4;
                continue;
            }
        }
        if (c[a].NurLoeschMarke && c[a].MarkeGesehen && c[a].OhneMarkeGesehen && !loeschFeld) {
            loeschFeld = true;
            neu(a, kFeldGeloeschtKennzeichen, 1);
            ++a;
            continue;
        }
        if (c[a].NurBool && c[a].WahrGesehen && c[a].FalschGesehen) {
            neu(a, kFeldBoolescherWert, 1);
            ++a;
            continue;
        }
        if (c[a].LaengenByte != 0 && c[a].Steuer) {
            const uint32_t len = uint32_t(c[a].LaengenByte) + 1;
            neu(a, kFeldStringMitLaengenbyte, len);
            ++laengenFelder;
            a += len;
            continue;
        }
        if (!ohneText && c[a].TextLauf != 0) {
            uint32_t len = c[a].TextLauf;
            for (uint32_t i = a; i + 2 <= a + len && i + 1 < L; ++i)
                if (c[i].Nullen > c[i + 1].Nullen && c[i + 1].TextLauf != 0) {
                    len = i - a + 1;
                    break;
                }
            neu(a, kFeldString, len);
            a += len;
            continue;
        }
        if (F > 0 && s.Felder[F - 1].Typ == kFeldUnbekannt)
            ++s.Felder[F - 1].ByteLen;
        else
            neu(a, kFeldUnbekannt, 1);
        ++a;
    }
    s.Satz.FeldZahl = F;
    s.felderBenutzt_ = F;
    return laengenFelder;
}

namespace {

// The fields of the statistics in the state, with the second pass without text
// fields when more than 5 length-byte strings were found.
void FelderDesVersuchs(FestImport& s)
{
    if (FelderErkennen(s, false) > 5)
        FelderErkennen(s, true);
}

}  // namespace

void ErkennenVersuch(FestImport& s, uint32_t L)
{
    s.Satz.Quote = 0;
    s.Satz.RecLen = L;
    SpaltenStatistik(s, L);
    FelderDesVersuchs(s);
}

ErkennenFehler KandidatenErmitteln(FestImport& s, bool mitLaenge, FestKandidaten& k, VersuchBeobachter beobachter,
                                   void* kontext)
{
    k.Zahl = 0;
    const uint32_t D = FestDatenLaenge(s);
    if (D < 200)
        return ErkennenFehler::kZuWenigDaten;
    std::vector<uint32_t> laengen;
    if (mitLaenge) {
        const uint32_t L = s.Satz.RecLen;
        if (L == 0)
            return ErkennenFehler::kKeineLaenge;
        if (D % L == 0)
            laengen.push_back(L);
    } else {
        for (uint32_t L = std::min<uint32_t>(D, 10000); L >= 50 && laengen.size() < kMaxKandidaten; --L)
            if (D % L == 0)
                laengen.push_back(L);
    }
    // Every length divides the data, and they come from the largest down: a
    // length that divides one read already is folded from its statistics, the
    // others are read. (For 10 MB, 4 of the 27 lengths are read.)
    std::vector<std::unique_ptr<Roh>> gelesen;
    for (const uint32_t L : laengen) {
        const Roh* quelle = nullptr;
        for (const auto& r : gelesen)
            if (r->M % L == 0 && (!quelle || r->M < quelle->M))
                quelle = r.get();
        if (!quelle) {
            gelesen.push_back(std::make_unique<Roh>(L));
            RohSammeln(*gelesen.back(), ErsterSatz(s), D / L);
            quelle = gelesen.back().get();
        }
        s.Satz.Quote = 0;
        s.Satz.RecLen = L;
        Falten(s, *quelle, L, D / L);
        FelderDesVersuchs(s);
        if (beobachter)
            beobachter(s, kontext);
        k.Laenge[k.Zahl] = L;
        k.Quote[k.Zahl] = s.Satz.Quote;
        k.FeldZahl[k.Zahl] = s.Satz.FeldZahl;
        ++k.Zahl;
    }
    return ErkennenFehler::kKeiner;
}

std::string FeldInhalt(const FestImport& s, const FeldInfo& f, uint32_t r)
{
    const FeldBytes b = BytesDesFeldes(s, f, r);
    const bool oem = s.Satz.Dos_Zeichensatz != 0;
    // A number, date or flag whose bytes do not all lie in the record and the
    // file shows nothing.
    uint32_t noetig = 1;
    if (f.Typ == kFeldZahlBinaer)
        noetig = std::min<uint32_t>(uint32_t(f.ByteLen), 4);
    else if (f.Typ == kFeldDatumTMJ || f.Typ == kFeldDatumJMT)
        noetig = f.ByteLen == 3 ? 3 : 4;
    if (b.n < noetig || noetig == 0)
        return {};
    switch (f.Typ) {
        case kFeldString:
        case kFeldNumerischerString: {
            uint32_t n = 0;
            while (n < b.n && b.p[n] != 0)
                ++n;
            return AusOem(std::string(reinterpret_cast<const char*>(b.p), n), oem);
        }
        case kFeldStringMitLaengenbyte: {
            if (b.n == 0)
                return {};
            const uint32_t n = std::min<uint32_t>(b.p[0], b.n - 1);
            return AusOem(std::string(reinterpret_cast<const char*>(b.p + 1), n), oem);
        }
        case kFeldBoolescherWert:
            return IstFalsch(b.at(0)) ? "Nein" : "Ja";
        case kFeldBoolNegiert:
            return IstFalsch(b.at(0)) ? "Ja" : "Nein";
        case kFeldZahlBinaer: {
            // 1, 2 or 4 bytes; another byte length shows the number of its first
            // bytes up to 4 (3: a 24-bit number).
            const uint32_t n = noetig;
            uint32_t v = 0;
            for (uint32_t i = n; i-- > 0;)
                v = v << 8 | b.at(i);
            return std::to_string(v);
        }
        case kFeldDatumTMJ: {
            const int jahr = f.ByteLen == 3 ? b.at(2) + 1900 : b.at(2) | b.at(3) << 8;
            return DatumText(b.at(0), b.at(1), jahr);
        }
        case kFeldDatumJMT:
            if (f.ByteLen == 3)
                return DatumText(b.at(2), b.at(1), b.at(0) + 1900);
            return DatumText(b.at(3), b.at(2), b.at(0) | b.at(1) << 8);
        case kFeldGeloeschtKennzeichen: {
            const uint8_t c = b.at(0);
            return c == 0 || c == ' ' || c == '0' ? "Gelöscht" : "Nicht gelöscht";
        }
        case kFeldUnbekannt: {
            // "0xHH " per byte, a blank and the bytes as characters between
            // apostrophes; the descriptor keeps the first 9,999 characters of
            // that text, so only as much of it is built (the text of a field of
            // more than 1,666 bytes is cut; from 2,000 bytes on inside its
            // hexadecimal part).
            constexpr size_t kPlatz = kFeldInhaltGroesse - 1;
            static const char kHex[] = "0123456789ABCDEF";
            std::string t;
            const uint32_t hex = std::min<uint32_t>(b.n, kPlatz / 5 + 1);
            t.reserve(std::min<size_t>(size_t(b.n) * 6 + 3, kPlatz + 5));
            for (uint32_t i = 0; i < hex; ++i) {
                t += "0x";
                t += kHex[b.p[i] >> 4];
                t += kHex[b.p[i] & 15];
                t += ' ';
            }
            if (t.size() >= kPlatz) {
                t.resize(kPlatz);
                return t;
            }
            const uint32_t n = std::min<uint32_t>(b.n, uint32_t(kPlatz - t.size()));
            std::string zeichen;
            zeichen.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                uint8_t c = b.p[i];
                if (c == 0)
                    c = oem ? 250 : 183;
                else if (c < 32 || (oem ? (c >= 176 && c <= 223) : (c >= 128 && c <= 191)))
                    c = 127;
                zeichen += static_cast<char>(c);
            }
            t += " '";
            t += AusOem(std::move(zeichen), oem);
            t += '\'';
            if (t.size() > kPlatz)
                t.resize(kPlatz);
            return t;
        }
        default:
            return {};
    }
}

void FelderBenutzt(FestImport& s)
{
    s.felderBenutzt_ = std::min(std::max(s.felderBenutzt_, uint32_t(s.Satz.FeldZahl)), kMaxFelder);
}

void SatzAuslesen(FestImport& s, uint32_t r)
{
    if (r == 0 || r > s.Satz.SatzZahl || !HatFelder(s))
        return;
    FelderBenutzt(s);
    s.SatzGeloescht = 0;
    const uint32_t F = std::min(uint32_t(s.Satz.FeldZahl), kMaxFelder);
    for (uint32_t i = 0; i < F; ++i) {
        FeldInfo& f = s.Felder[i];
        const std::string t = FeldInhalt(s, f, r);
        // The content is a text: a zero byte inside a length-byte string ends it,
        // and the long-content flag follows what is shown.
        const size_t n = std::min<size_t>(strnlen(t.data(), t.size()), kFeldInhaltGroesse - 1);
        // Only the bytes behind the new text that the old one used are cleared.
        const size_t alt = strnlen(f.Inhalt, kFeldInhaltGroesse);
        std::memcpy(f.Inhalt, t.data(), n);
        if (alt > n)
            std::memset(f.Inhalt + n, 0, alt - n);
        f.Inhalt[n] = 0;
        f.LangerInhalt = n > 50;
        if (f.Typ == kFeldGeloeschtKennzeichen && t == "Gelöscht")
            s.SatzGeloescht = 1;
    }
}

void CsvZelleAnfuegen(std::string& line, std::string_view text, size_t maximum, bool ersteZelle)
{
    // The separator goes by the cell's place, not by what the line holds so
    // far: after an empty first cell the next one still needs its ";".
    if (!ersteZelle)
        line += ';';
    const size_t n = std::min(text.size(), maximum);
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == 0)
            break;
        line += c == ';' ? ',' : (c == '\r' || c == '\n') ? ' ' : c;
    }
}

bool FestExportText(FestImport& s, std::string& out)
{
    out.clear();
    if (!HatFelder(s))
        return false;
    const uint32_t F = std::min(uint32_t(s.Satz.FeldZahl), kMaxFelder);
    bool benannt = false;
    std::string zeile;
    for (uint32_t i = 0; i < F; ++i) {
        const FeldInfo& f = s.Felder[i];
        if (f.Name[0] == 0)
            continue;
        const size_t n = std::min<size_t>(f.Name[0], 20);
        CsvZelleAnfuegen(zeile, std::string_view(reinterpret_cast<const char*>(f.Name + 1), n), 100, !benannt);
        benannt = true;
    }
    out += zeile;
    out += "\r\n";
    for (uint32_t r = 1; r <= s.Satz.SatzZahl; ++r) {
        SatzAuslesen(s, r);
        if (s.SatzGeloescht)
            continue;
        zeile.clear();
        bool erste = true;
        for (uint32_t i = 0; i < F; ++i) {
            const FeldInfo& f = s.Felder[i];
            if (f.Name[0] == 0)
                continue;
            CsvZelleAnfuegen(zeile, std::string_view(f.Inhalt, strnlen(f.Inhalt, kFeldInhaltGroesse)),
                             kFeldInhaltGroesse, erste);
            erste = false;
        }
        // The text grows once to about its final size, not in many doublings
        // (each a fresh block to fault in and a copy of everything so far).
        if (out.capacity() < out.size() + (zeile.size() + 2) * size_t(s.Satz.SatzZahl - r + 1))
            out.reserve(out.size() + (zeile.size() + 2) * size_t(s.Satz.SatzZahl - r + 1) * 5 / 4 + 4096);
        out += zeile;
        out += "\r\n";
    }
    return benannt;
}

void ImportUebernehmenKern(FestImport& s)
{
    g_ImportOem = s.Satz.Dos_Zeichensatz;
    g_ImportHeader = static_cast<uint16_t>(s.Satz.Header);
    g_ImportSatzLaenge = static_cast<uint16_t>(s.Satz.RecLen);
    g_ImportTail = static_cast<uint16_t>(s.Satz.Tail);
    if (s.Weiter)
        s.Weiter(&s);
}

void FestImportDaten(FestImport& s, const uint8_t* daten, uint32_t laenge, uint32_t header, uint32_t tail, bool oem)
{
    s.Daten = daten;
    s.Satz.DateiLaenge = daten ? laenge : 0;
    s.Satz.Header = header;
    s.Satz.Tail = tail;
    s.Satz.Dos_Zeichensatz = oem ? 1 : 0;
}

bool FestImportOeffnen(FestImport& s, std::string_view pfad, uint32_t header, uint32_t tail, bool oem)
{
    FestImportSchliessen(s);
    const platform::FileHandle h = platform::CreateFile(pfad, platform::kFileRead, platform::kShareNone,
                                                        platform::kOpenExisting, platform::kFlagRegularOnly);
    if (h == platform::kInvalidFileHandle)
        return false;
    const uint8_t* daten = nullptr;
    uint64_t groesse = 0;
    if (!platform::MapFileReadOnly(h, &daten, &groesse)) {
        const uint32_t e = platform::GetLastError();
        platform::CloseFile(h);
        platform::SetLastError(e);
        return false;
    }
    if (groesse > 0xFFFFFFFFu) {
        platform::UnmapFileReadOnly(daten, groesse);
        platform::CloseFile(h);
        platform::SetLastError(8);  // the file's length does not fit in the state
        return false;
    }
    s.Datei = h;
    s.mapping_ = const_cast<uint8_t*>(daten);
    s.mappingSize_ = groesse;
    FestImportDaten(s, daten, static_cast<uint32_t>(groesse), header, tail, oem);
    const size_t n = std::min<size_t>(pfad.size(), 60);
    s.Satz.ImpDatei[0] = static_cast<uint8_t>(n);
    std::memcpy(s.Satz.ImpDatei + 1, pfad.data(), n);
    return true;
}

bool FestImportTabelleOeffnen(FestImport& s)
{
    if (s.tabelleCode_ != 0)
        return true;
    DB_TabelleMemVar2();
    for (int i = 0; i < kMemVar2FeldAnzahl; ++i)
        DB_Feld(kMemVar2Felder[i]);
    const uint64_t code = DB_GiveCode(tables::kCC_FestImportTabelle);
    if (DB_OpenByCode(&s.Satz, sizeof s.Satz, code, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0) != tables::kOpenDone)
        return false;
    s.tabelleCode_ = code;
    return true;
}

void FestImportSchliessen(FestImport& s)
{
    std::free(s.Felder);
    s.Felder = nullptr;
    s.felderBenutzt_ = 0;
    if (s.tabelleCode_ != 0) {
        DB_CloseByCode(0, 0, s.tabelleCode_, 0);
        s.tabelleCode_ = 0;
    }
    StatistikFreigeben(s);
    if (s.mapping_) {
        platform::UnmapFileReadOnly(static_cast<const uint8_t*>(s.mapping_), s.mappingSize_);
        s.mapping_ = nullptr;
        s.mappingSize_ = 0;
    }
    s.Daten = nullptr;
    if (s.Datei != platform::kInvalidFileHandle) {
        platform::CloseFile(s.Datei);
        s.Datei = platform::kInvalidFileHandle;
    }
}
