#include "serverclient/accessdata/zugangsdaten.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

#include "base/callcode/callcode.h"
#include "base/checksum/checksum.h"
#include "base/format/numtext.h"
#include "base/messages/message.h"
#include "platform/byteorder.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "serverclient/accessdata/callcodes_zugangsdaten.h"
#include "ui/boxes/message_box.h"

// ---- The record ---------------------------------------------------------------------

void ZugangsdatenRec::Clear() { std::memset(bytes, 0, sizeof bytes); }

uint32_t ZugangsdatenRec::Get32(size_t off) const { return platform::LoadLE32(bytes + off); }

uint64_t ZugangsdatenRec::Get64(size_t off) const { return platform::LoadLE64(bytes + off); }

void ZugangsdatenRec::Put32(size_t off, uint32_t v) { platform::StoreLE32(bytes + off, v); }

void ZugangsdatenRec::Put64(size_t off, uint64_t v) { platform::StoreLE64(bytes + off, v); }

std::string_view ZugangsdatenRec::Text(size_t off, int max) const
{
    const char* p = reinterpret_cast<const char*>(bytes + off);
    size_t n = 0;
    while (n < size_t(max) && p[n] != 0)
        ++n;
    return {p, n};
}

void ZugangsdatenRec::SetText(size_t off, int max, std::string_view s)
{
    // The address and company fields have one byte more than 80 for the terminator;
    // the password field has exactly 80 and no terminator when full.
    const size_t field = off == kOffServerPW1 ? size_t(max) : size_t(max) + 1;
    std::memset(bytes + off, 0, field);
    const size_t n = s.size() < size_t(max) ? s.size() : size_t(max);
    std::memcpy(bytes + off, s.data(), n);
}

ZugangsdatenRec& GlobalZugangsdaten()
{
    static ZugangsdatenRec record;
    return record;
}

// ---- Key table ------------------------------------------------------------------------

namespace {

// The built-in text of the key table: the value of the setting when it is not set.
// Every program that reads or writes these forms uses the same.
constexpr std::string_view kSchluesselVorgabe = "KV-Zugangsdaten/2048/a7c3-59e1-Starter";

constexpr uint8_t kMarker0 = 0x5;  // low 3 bits of header byte 0
constexpr uint8_t kMarker1 = 0xA;  // low 4 bits of header byte 1
constexpr size_t kTabelle = 2048;

struct KeyTable {
    std::string keyText;
    bool built = false;
    std::array<uint8_t, kTabelle> bytes{};
};

const std::array<uint8_t, kTabelle>& Schluesseltabelle()
{
    static KeyTable table;
    const std::string keyText = platform::GetSettingOr(kSettingSchluessel, kSchluesselVorgabe);
    if (table.built && table.keyText == keyText)
        return table.bytes;
    // FNV-1a of the key text starts a split-mix generator that fills the table.
    uint64_t state = 0xCBF29CE484222325ull;
    for (unsigned char c : keyText) {
        state ^= c;
        state *= 0x100000001B3ull;
    }
    for (size_t i = 0; i < kTabelle; i += 8) {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        for (size_t k = 0; k < 8; ++k)
            table.bytes[i + k] = uint8_t(z >> (8 * k));
    }
    table.keyText = keyText;
    table.built = true;
    return table.bytes;
}

// XOR-combines the data with the key run that the start value and selector choose.
// The step is odd, so the index visits all 2048 entries before it repeats; entries
// of 0 are passed over.
void Kombiniere(uint8_t* daten, size_t n, uint16_t startwert, int selektor)
{
    const auto& table = Schluesseltabelle();
    uint32_t index = (uint32_t(startwert) * 5u + uint32_t(selektor) * 0x2B7u) & 0x7FFu;
    const uint32_t step = ((((uint32_t(startwert) >> 4) ^ (uint32_t(startwert) * 3u)) << 1) | 1u) & 0x7FFu;
    for (size_t i = 0; i < n; ++i) {
        uint8_t key = 0;
        for (size_t tries = 0; tries < kTabelle && key == 0; ++tries) {
            index = (index + step) & 0x7FFu;
            key = table[index];
        }
        daten[i] ^= key;
    }
}

struct FesterKopf {
    bool aktiv = false;
    uint8_t zufall0 = 0, zufall1 = 0, zufall4 = 0;
    uint16_t startwert = 0;
};
FesterKopf g_festerKopf;

uint16_t StartValue(const uint8_t kopf[6]) { return platform::LoadLE16(kopf + 2); }
uint32_t HeaderLength(const uint8_t kopf[6]) { return platform::LoadLE16(kopf + 4) & 0xFFFu; }

// ---- Six bits to a character -------------------------------------------------------------

// The program's own order of the 64 characters: no blank, TAB, quote, '=' or '/',
// so that a coded text stands in an INI value and a command-line argument as it is.
constexpr char kAlphabet[] = "Hq3ZbN7xRk0VeTm5WjPc9GuLs2YfAo8DwKi4XgMr1EtBn6SvJzQh_CdFyUpIlO-a";
static_assert(sizeof kAlphabet == 65);

constexpr std::array<int8_t, 256> MakeReverse()
{
    std::array<int8_t, 256> r{};
    for (auto& v : r)
        v = -1;
    for (int i = 0; i < 64; ++i)
        r[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
    return r;
}
constexpr std::array<int8_t, 256> kReverse = MakeReverse();

// Overwrites a text that held a password or access data before it goes out of scope.
void Wipe(CStr1000& t)
{
    volatile char* p = reinterpret_cast<volatile char*>(&t);
    for (size_t i = 0; i < sizeof t; ++i)
        p[i] = 0;
}

constexpr int kLeseFehlerBox = ui::MB_OK | ui::MB_ICONINFORMATION;

bool Zahl(std::string_view token, uint64_t max, uint64_t& out)
{
    out = 0;
    if (token.empty())
        return true;
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (ec != std::errc() || end != token.data() + token.size() || v > max)
        return false;
    out = v;
    return true;
}

}  // namespace

// ---- Scrambling ------------------------------------------------------------------------------

void Server_ScrambleKopfFest(bool fest, uint8_t zufall0, uint8_t zufall1, uint16_t startwert, uint8_t zufall4)
{
    g_festerKopf = FesterKopf{fest, zufall0, zufall1, zufall4, startwert};
}

void Server_ScrambleKopf(uint8_t kopf[6], uint32_t laenge)
{
    uint8_t r[3];
    uint16_t startwert;
    if (g_festerKopf.aktiv) {
        r[0] = g_festerKopf.zufall0;
        r[1] = g_festerKopf.zufall1;
        r[2] = g_festerKopf.zufall4;
        startwert = g_festerKopf.startwert;
    } else {
        platform::RandomBytes(r, sizeof r);
        const int64_t freq = platform::QueryPerformanceFrequency();
        const int64_t count = platform::QueryPerformanceCounter();
        startwert = uint16_t(freq < 10 ? count : count / (freq / 10));
    }
    kopf[0] = uint8_t((r[0] & 0xF8) | kMarker0);
    kopf[1] = uint8_t((r[1] & 0xF0) | kMarker1);
    platform::StoreLE16(kopf + 2, startwert);
    platform::StoreLE16(kopf + 4, uint16_t((laenge & 0xFFFu) | (uint32_t(r[2] & 0xF) << 12)));
}

bool Server_Verwuerfeln(uint8_t* daten, const uint8_t kopf[6], uint32_t laenge, int selektor)
{
    if ((kopf[0] & 0x7) != kMarker0)
        return false;
    Kombiniere(daten, laenge, StartValue(kopf), selektor);
    return HeaderLength(kopf) == laenge && (kopf[1] & 0xF) == kMarker1;
}

void Server_AnmeldungVerwuerfeln(uint8_t kopf[6], uint8_t* daten)
{
    Server_ScrambleKopf(kopf, kAnmeldungLaenge);
    Server_Verwuerfeln(daten, kopf, kAnmeldungLaenge, kSelektorAnmeldung);
}

// ---- Six bits to a character -------------------------------------------------------------

bool Text6BitKodieren(CStr1000& out, const uint8_t* bytes, size_t count)
{
    out.Clear();
    if (count * 8 / 6 + 1 > size_t(CStr1000::kCapacity))
        return false;
    uint32_t bits = 0;
    int have = 0;
    for (size_t i = 0; i < count; ++i) {
        bits |= uint32_t(bytes[i]) << have;
        have += 8;
        while (have >= 6) {
            out.AppendChar(kAlphabet[bits & 0x3F]);
            bits >>= 6;
            have -= 6;
        }
    }
    out.AppendChar(kAlphabet[bits & 0x3F]);  // the remaining 0..5 bits
    return true;
}

bool Text6BitDekodieren(uint8_t* out, size_t& count, size_t capacity, const char* text)
{
    count = 0;
    uint32_t bits = 0;
    int have = 0;
    size_t chars = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const int v = kReverse[*p];
        if (v < 0)
            continue;
        ++chars;
        bits |= uint32_t(v) << have;
        have += 6;
        if (have >= 8) {
            if (count >= capacity)
                return false;
            out[count++] = uint8_t(bits);
            bits >>= 8;
            have -= 8;
        }
    }
    // Only the coder's own output is taken: its character count for these bytes and
    // nothing set in the bits behind the last byte.
    return chars == count * 8 / 6 + 1 && bits == 0;
}

// ---- Coded texts ---------------------------------------------------------------------------

bool Server_ZugangsdatenKodierenMit(CStr1000& out, std::string_view text, int selektor)
{
    out.Clear();
    const size_t l = text.size();
    if (2 * (l + 10) > 1000)
        return false;
    uint8_t buf[500];
    Server_ScrambleKopf(buf, uint32_t(l));
    std::memcpy(buf + 6, text.data(), l);
    Kombiniere(buf + 6, l, StartValue(buf), selektor);
    const uint32_t crc = Crc32(buf, l + 6);
    platform::StoreLE32(buf + l + 6, crc);
    return Text6BitKodieren(out, buf, l + 10);
}

bool Server_ZugangsdatenKodieren(CStr1000& out, std::string_view text)
{
    return Server_ZugangsdatenKodierenMit(out, text, kSelektorZugangsdaten);
}

bool Server_ZugangsdatenDekodieren(CStr1000& out, const char* kodiert, int selektor)
{
    out.Clear();
    uint8_t buf[1000];
    size_t n = 0;
    if (kodiert == nullptr || !Text6BitDekodieren(buf, n, sizeof buf, kodiert) || n < 10)
        return false;
    const uint32_t stored = platform::LoadLE32(buf + n - 4);
    if (Crc32(buf, n - 4) != stored || (buf[0] & 0x7) != kMarker0)
        return false;
    const size_t l = n - 10;
    Kombiniere(buf + 6, l, StartValue(buf), selektor);
    for (size_t i = 0; i < l; ++i)
        if (buf[6 + i] != 0)
            out.AppendChar(char(buf[6 + i]));
    if (HeaderLength(buf) != l || (buf[1] & 0xF) != kMarker1) {
        out.Clear();
        return false;
    }
    return true;
}

// ---- Text forms ------------------------------------------------------------------------------

bool Server_ZugangsdatenText(const ZugangsdatenRec& rec, CStr1000& out, bool speicherform)
{
    out.Clear();
    const std::string_view ip = rec.ServerIP();
    const std::string_view pw = speicherform && !rec.PWSpeichern() ? std::string_view() : rec.ServerPW1();
    // A longer address would reach the next start cut short; a TAB would shift
    // every field behind it.
    if (ip.size() > size_t(ZugangsdatenRec::kStoredIPMax))
        return false;
    for (std::string_view t : {ip, rec.Firma(), pw})
        if (t.find('\t') != std::string_view::npos)
            return false;

    auto text = [&](std::string_view t) { out.AppendBytes(t.data(), int(t.size())); };
    auto zahl = [&](uint64_t v) { out.AppendUInt64(v); };
    auto tab = [&] { out.AppendChar('\t'); };
    text(ip), tab();
    zahl(rec.PortNr()), tab();
    zahl(rec.ServerLIZ()), tab();
    text(rec.Firma()), tab();
    zahl(rec.IPManuell()), tab();
    zahl(rec.PWAusw()), tab();
    text(pw), tab();
    zahl(rec.PWSpeichern()), tab();
    zahl(rec.AutoLogin()), tab();
    zahl(rec.DialogBestaetigt()), tab();
    if (!speicherform)
        zahl(rec.ServerKennung());
    tab();
    zahl(rec.StarterID());
    return true;
}

void Server_ZugangsdatenAusText(ZugangsdatenRec& rec, const char* text)
{
    rec.Clear();
    const char* cursor = text;
    CStr1000 token;
    auto next = [&]() -> std::string_view {
        NextTabToken(token, cursor);
        return {token.GetText(), size_t(token.Length())};
    };
    auto num = [&](uint64_t max) {
        uint64_t v = 0;
        Zahl(next(), max, v);
        return v;
    };
    // A text field's token cut to the field, without blanks at the cut: the
    // token's own blanks are gone, so the record written as text reads back the
    // same (and the program it is passed to sees the same text).
    auto textField = [&]() {
        std::string_view t = next().substr(0, size_t(ZugangsdatenRec::kTextMax));
        while (!t.empty() && t.back() == ' ')
            t.remove_suffix(1);
        return t;
    };
    constexpr uint64_t k8 = 0xFF, k16 = 0xFFFF, k32 = 0xFFFFFFFF, k64 = std::numeric_limits<uint64_t>::max();
    rec.SetServerIP(textField());
    rec.SetPortNr(uint32_t(num(k32)));
    rec.SetServerLIZ(uint32_t(num(k32)));
    rec.SetFirma(textField());
    rec.SetIPManuell(uint8_t(num(k8)));
    rec.SetPWAusw(uint16_t(num(k16)));
    rec.SetServerPW1(textField());
    rec.SetPWSpeichern(uint8_t(num(k8)));
    rec.SetAutoLogin(uint8_t(num(k8)));
    rec.SetDialogBestaetigt(uint8_t(num(k8)));
    rec.SetServerKennung(num(k64));
    rec.SetStarterID(num(k64));
    rec.SetGueltig(1);
    Wipe(token);
}

bool Server_ZugangsdatenSchreiben(const ZugangsdatenRec& rec, CStr1000& out, bool speicherform)
{
    CStr1000 text;
    const bool ok = Server_ZugangsdatenText(rec, text, speicherform) &&
                    Server_ZugangsdatenKodieren(out, std::string_view(text.GetText(), size_t(text.Length())));
    Wipe(text);
    if (!ok)
        out.Clear();
    return ok;
}

bool Server_ZugangsdatenLesen(ZugangsdatenRec& rec, const char* kodiert)
{
    rec.Clear();
    CStr1000 text;
    if (!Server_ZugangsdatenDekodieren(text, kodiert, kSelektorZugangsdaten)) {
        ShowInfoBox("Die Zugangsdaten für den KorvandiServer konnten nicht gelesen werden (Datenfehler).",
                    CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(serverclient::kCcZugangsdatenLesen)), kLeseFehlerBox,
                    0);
        return false;
    }
    Server_ZugangsdatenAusText(rec, text.GetText());
    Wipe(text);
    return true;
}
