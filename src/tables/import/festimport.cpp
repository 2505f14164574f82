#include "tables/import/festimport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// The accumulators of the statistics, one array per value so that the loops over
// the positions of a record run on whole vectors of positions.
struct Sammler {
    explicit Sammler(uint32_t L)
        : nullen(L),
          steuer(L),
          hoch(L),
          textLauf(L, 1),
          hoechstes(L),
          laengenByte(L, 1),
          alleZiffer(L, 1),
          alleLeer(L, 1),
          alleZifferOderLeer(L, 1),
          alleNullOderSieben(L, 1),
          alleBool(L, 1),
          einWahr(L),
          einFalsch(L),
          alleLoesch(L, 1),
          einMarkiert(L),
          einUnmarkiert(L)
    {
    }
    std::vector<uint32_t> nullen, steuer, hoch, textLauf;
    std::vector<uint8_t> hoechstes, laengenByte;
    std::vector<uint8_t> alleZiffer, alleLeer, alleZifferOderLeer, alleNullOderSieben, alleBool, einWahr, einFalsch,
        alleLoesch, einMarkiert, einUnmarkiert;
};

// One record into the accumulators.
void SatzSammeln(Sammler& a, const uint8_t* __restrict satz, uint32_t L)
{
    // The classes, the highest byte and the value sets: element by element.
    {
        uint32_t* __restrict nullen = a.nullen.data();
        uint32_t* __restrict steuer = a.steuer.data();
        uint32_t* __restrict hoch = a.hoch.data();
        uint8_t* __restrict hoechstes = a.hoechstes.data();
        uint8_t* __restrict ziffer = a.alleZiffer.data();
        uint8_t* __restrict leer = a.alleLeer.data();
        uint8_t* __restrict zol = a.alleZifferOderLeer.data();
        uint8_t* __restrict nos = a.alleNullOderSieben.data();
        uint8_t* __restrict boolesch = a.alleBool.data();
        uint8_t* __restrict wahr = a.einWahr.data();
        uint8_t* __restrict falsch = a.einFalsch.data();
        uint8_t* __restrict loesch = a.alleLoesch.data();
        uint8_t* __restrict markiert = a.einMarkiert.data();
        uint8_t* __restrict unmarkiert = a.einUnmarkiert.data();
        for (uint32_t p = 0; p < L; ++p) {
            const uint8_t b = satz[p];
            const uint8_t istNull = b == 0, istEins = b == 1, istZiffer = uint8_t(b - '0') < 10, istLeer = b == ' ';
            const uint8_t z0 = b == '0', z1 = b == '1';
            const uint8_t ja = b == 'j' || b == 'y' || b == 'J' || b == 'Y';
            const uint8_t nein = b == 'n' || b == 'N';
            nullen[p] += istNull;
            steuer[p] += uint8_t(b - 1) < 31;
            hoch[p] += b >> 7;
            hoechstes[p] = b > hoechstes[p] ? b : hoechstes[p];
            ziffer[p] &= istZiffer;
            leer[p] &= istLeer;
            zol[p] &= istZiffer | istLeer;
            nos[p] &= istNull | (b == 7);
            boolesch[p] &= istNull | istEins | z0 | z1 | ja | nein;
            wahr[p] |= istEins | z1 | ja;
            falsch[p] |= istNull | z0 | nein;
            loesch[p] &= istNull | istEins | z0 | z1 | istLeer | (b == '*');
            markiert[p] |= istEins | z1 | (b == '*');
            unmarkiert[p] |= istNull | z0 | istLeer;
        }
    }
}

// The text runs and length bytes of two records (the same record twice when there
// is only one), from the back: l is the run of bytes of 32 or more that starts at
// the position, e whether it ends at a byte 1-31. Two records at once keep two
// independent chains in flight.
void LaeufeSammeln(Sammler& a, const uint8_t* __restrict s1, const uint8_t* __restrict s2, uint32_t L)
{
    uint32_t* __restrict textLauf = a.textLauf.data();
    uint8_t* __restrict laengenByte = a.laengenByte.data();
    uint32_t l1 = 0, l2 = 0;
    bool e1 = false, e2 = false;
    for (uint32_t p = L; p-- > 0;) {
        const uint32_t b1 = s1[p], b2 = s2[p];
        // The length byte needs the run behind the position: l before the step.
        const bool passt1 = b1 < L - p && l1 >= b1;
        const bool passt2 = b2 < L - p && l2 >= b2;
        const bool t1 = b1 >= 32, t2 = b2 >= 32;
        l1 = t1 ? l1 + 1 : 0;
        l2 = t2 ? l2 + 1 : 0;
        e1 = t1 ? e1 : b1 != 0;
        e2 = t2 ? e2 : b2 != 0;
        const uint32_t t = textLauf[p];
        const uint32_t m = l1 > l2 ? l1 : l2;
        textLauf[p] = (t == 0 || e1 || e2) ? 0 : (m > t ? m : t);
        const uint8_t v = laengenByte[p];
        const uint32_t mb = b1 > b2 ? b1 : b2;
        laengenByte[p] = (v == 0 || !passt1 || !passt2) ? 0 : (mb > v ? uint8_t(mb) : v);
    }
}

}  // namespace

void SpaltenStatistik(FestImport& s, uint32_t L)
{
    if (L == 0)
        return;
    if (s.SpaltenZahl != L) {
        StatistikFreigeben(s);
        s.Spalten = new SpaltenInfo[L];
        s.SpaltenZahl = L;
    }
    const uint32_t D = FestDatenLaenge(s);
    const uint32_t N = s.Daten ? D / L : 0;
    s.Satz.SatzZahl = N;

    // One pass over the records; the text runs and length bytes come from one
    // backward scan per record, not from a scan from every position.
    Sammler a(L);
    const uint8_t* satz = s.Daten ? s.Daten + s.Satz.Header : nullptr;
    for (uint32_t r = 0; r < N; ++r)
        SatzSammeln(a, satz + size_t(r) * L, L);
    for (uint32_t r = 0; r < N; r += 2)
        LaeufeSammeln(a, satz + size_t(r) * L, satz + size_t(r + 1 < N ? r + 1 : r) * L, L);

    const uint32_t T = N - N / 10;
    uint32_t quote = 0;
    for (uint32_t p = 0; p < L; ++p) {
        SpaltenInfo& c = s.Spalten[p];
        c.Nullen = a.nullen[p];
        c.Steuer = a.steuer[p];
        c.Hoch = a.hoch[p];
        c.Normal = N - c.Nullen - c.Steuer - c.Hoch;
        c.ZiffernOderLeer = a.alleZifferOderLeer[p];
        c.NurLeer = a.alleLeer[p];
        c.NurZiffern = a.alleZiffer[p];
        c.Hoechstes = a.hoechstes[p];
        c.TextLauf = a.textLauf[p];
        c.LaengenByte = a.laengenByte[p];
        c.NullOderSieben = a.alleNullOderSieben[p];
        c.NurBool = a.alleBool[p];
        c.WahrGesehen = a.einWahr[p];
        c.FalschGesehen = a.einFalsch[p];
        c.NurLoeschMarke = (p == 0 || p == L - 1) && a.alleLoesch[p];
        c.MarkeGesehen = a.einMarkiert[p];
        c.OhneMarkeGesehen = a.einUnmarkiert[p];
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

void ErkennenVersuch(FestImport& s, uint32_t L)
{
    s.Satz.Quote = 0;
    s.Satz.RecLen = L;
    SpaltenStatistik(s, L);
    if (FelderErkennen(s, false) > 5)
        FelderErkennen(s, true);
}

ErkennenFehler KandidatenErmitteln(FestImport& s, bool mitLaenge, FestKandidaten& k)
{
    k.Zahl = 0;
    const uint32_t D = FestDatenLaenge(s);
    if (D < 200)
        return ErkennenFehler::kZuWenigDaten;
    auto versuch = [&](uint32_t L) {
        ErkennenVersuch(s, L);
        k.Laenge[k.Zahl] = L;
        k.Quote[k.Zahl] = s.Satz.Quote;
        k.FeldZahl[k.Zahl] = s.Satz.FeldZahl;
        ++k.Zahl;
    };
    if (mitLaenge) {
        const uint32_t L = s.Satz.RecLen;
        if (L == 0)
            return ErkennenFehler::kKeineLaenge;
        if (D % L == 0)
            versuch(L);
    } else {
        for (uint32_t L = std::min<uint32_t>(D, 10000); L >= 50 && k.Zahl < kMaxKandidaten; --L)
            if (D % L == 0)
                versuch(L);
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
            // apostrophes; as many bytes as fit in the descriptor's content.
            const uint32_t platz = (kFeldInhaltGroesse - 1 - 3) / 6;
            const uint32_t n = std::min(b.n, platz);
            static const char kHex[] = "0123456789ABCDEF";
            std::string t;
            t.reserve(n * 6 + 3);
            for (uint32_t i = 0; i < n; ++i) {
                t += "0x";
                t += kHex[b.p[i] >> 4];
                t += kHex[b.p[i] & 15];
                t += ' ';
            }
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
        const size_t n = std::min<size_t>(t.size(), kFeldInhaltGroesse - 1);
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

void CsvZelleAnfuegen(std::string& line, std::string_view text, size_t maximum)
{
    if (!line.empty() && line.back() != '\n')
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
        benannt = true;
        const size_t n = std::min<size_t>(f.Name[0], 20);
        CsvZelleAnfuegen(zeile, std::string_view(reinterpret_cast<const char*>(f.Name + 1), n), 100);
    }
    out += zeile;
    out += "\r\n";
    for (uint32_t r = 1; r <= s.Satz.SatzZahl; ++r) {
        SatzAuslesen(s, r);
        if (s.SatzGeloescht)
            continue;
        zeile.clear();
        for (uint32_t i = 0; i < F; ++i) {
            const FeldInfo& f = s.Felder[i];
            if (f.Name[0] != 0)
                CsvZelleAnfuegen(zeile, std::string_view(f.Inhalt, strnlen(f.Inhalt, kFeldInhaltGroesse)),
                                 kFeldInhaltGroesse);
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
