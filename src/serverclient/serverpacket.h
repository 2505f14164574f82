// Packets between the server client and the database server: the 32-byte
// header, its two checksums, the filler table, the command names, the packet
// types, compressed payloads and the texts of the server's errors.
//
// Every packet is a header followed by its payload, little-endian. Both
// checksums cover bytes 8 .. SizeInhalt-1, so everything behind SUM and CRC is
// protected; the filler that may follow a packet on the wire is not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// The largest packet, header included; every buffer of the client holds one.
inline constexpr uint32_t kServerMaxPaket = 590'272;
inline constexpr uint32_t kServerKopfSize = 32;
// The TCP port when the access data give none.
inline constexpr uint32_t kServerStandardPort = 705;

#pragma pack(push, 1)
struct ServerPaketKopf {
    uint32_t SUM;          // byte sum of bytes 8 .. SizeInhalt-1
    uint32_t CRC;          // CRC-32 of the same bytes (all ones start, no final inversion)
    uint32_t Blocknummer;  // running number on its channel and in its direction
    uint32_t SizeInhalt;   // packet length with header, without filler
    uint32_t SizeUnkompr;  // compressed answers: the length once expanded
    uint16_t SizeWennAdd;  // filler bytes behind the packet on the wire
    uint8_t Befehl;        // command of a request, type of an answer or notice
    uint8_t Code;          // status byte
    uint32_t Paketnummer;  // the request's Blocknummer this packet belongs to
    uint32_t Fehlercode;   // the server's Windows error or reason code
};
#pragma pack(pop)
static_assert(sizeof(ServerPaketKopf) == kServerKopfSize, "the packet header has 32 bytes");

// Header copies in and out of a byte buffer (no references into packed bytes).
inline ServerPaketKopf LeseKopf(const void* packet)
{
    ServerPaketKopf k;
    std::memcpy(&k, packet, sizeof k);
    return k;
}
inline void SchreibeKopf(void* packet, const ServerPaketKopf& k) { std::memcpy(packet, &k, sizeof k); }

// Little-endian fields of a payload.
inline uint16_t LeseU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t LeseU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void SchreibeU16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void SchreibeU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline void SchreibeU64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The checksums over `length` bytes: crc starts at all ones, the sum at 0.
void Server_Pruefsummen(const void* data, size_t length, uint32_t& crc, uint32_t& sum);
// Computes SUM and CRC over bytes 8 .. SizeInhalt-1 and stores them in the
// header. The packet must hold SizeInhalt bytes (32 .. kServerMaxPaket).
void Server_SetzePruefsummen(uint8_t* packet);
// Which of the packet's checksums fail: 0 both good, 1 SUM wrong, 2 CRC wrong.
int Server_PruefePruefsummen(const uint8_t* packet);

// The length a request of SizeInhalt bytes has on the wire (filler table).
uint32_t Server_FuellLaenge(uint32_t sizeInhalt);
// The largest padded length (the size of a channel's filler copy).
inline constexpr uint32_t kServerFuellMax = 8'141;

// The name of a command shown in the wait dialog; null for a command without one.
const char* Server_BefehlName(uint8_t befehl);

// Packet types of received packets.
inline constexpr uint8_t kTypWartehinweis = 149;
inline constexpr uint8_t kTypHinweis = 150;
inline constexpr uint8_t kTypAenderung = 151;
inline constexpr uint8_t kTypOutOfBand = 160;
inline constexpr uint8_t kTypServerFehler = 200;

// Commands of this part of the client.
inline constexpr uint8_t kBefehlAbbruchWarten = 10;
inline constexpr uint8_t kBefehlAnmeldung = 21;
inline constexpr uint8_t kBefehlPing = 23;
inline constexpr uint8_t kBefehlAbmeldung = 24;
inline constexpr uint8_t kBefehlProtokoll = 30;
inline constexpr uint8_t kBefehlWiederaufbau = 46;
inline constexpr uint8_t kBefehlDatenstrom = 49;
inline constexpr uint8_t kBefehlWarteAufDaten = 100;

// Whether a request with this command moves the channel's resume mark.
inline bool Server_RuecktMarke(uint8_t befehl)
{
    return befehl != 0 && befehl != kBefehlPing && befehl != kBefehlProtokoll;
}

// "Korvandi-Datenbankserver-Dienst" with "der " (kind 1) or "den " (kind 2) in
// front; one static buffer.
const char* Server_DienstName(int kind);

// --- Compressed payloads ----------------------------------------------------

// Compresses the payload of a packet (SizeInhalt bytes at `packet`) into `out`
// (capacity outCap): the header is copied, SizeUnkompr set to the old
// SizeInhalt, SizeInhalt to 32 plus the compressed length, and `flagBit` set in
// Code. Returns the new SizeInhalt, or 0 when compressing does not shrink the
// packet or fails (the caller then sends it as it is). Checksums are not set.
uint32_t Server_KomprimierePaket(const uint8_t* packet, uint8_t* out, uint32_t outCap, uint8_t flagBit);

// Expands a packet whose Code carries `flagBit` into `out`: header copied,
// flag cleared, SizeInhalt = SizeUnkompr. Returns the expanded SizeInhalt, or 0
// when SizeUnkompr is outside 32 .. min(outCap, kServerMaxPaket) or the data do
// not expand to exactly that length.
uint32_t Server_EntpackePaket(const uint8_t* packet, uint8_t* out, uint32_t outCap, uint8_t flagBit);

// --- Texts of the server's refusals and errors --------------------------------

// The text of a reason code of a cut connection, appended to `text`.
void Server_KappGrundText(std::string& text, uint8_t grund);
// The text of a refusal status of the reconnect answer (status 3 adds the reason
// from the low byte of fehlercode).
std::string Server_StatusText(uint8_t status, uint32_t fehlercode);
// The text of a server error packet (type 200 .. 255).
std::string Server_FehlerText(uint8_t typ, uint8_t code, uint32_t fehlercode);
