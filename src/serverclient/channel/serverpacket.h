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
#include <optional>
#include <string>

#include "platform/wirefield.h"

namespace serverclient {

// The largest packet, header included; every buffer of the client holds one.
inline constexpr uint32_t kMaxPacketSize = 590'272;
// The TCP port when the access data give none.
inline constexpr uint32_t kDefaultPort = 705;

}  // namespace serverclient

// The header at the start of every packet (32 bytes).
struct ServerPaketKopf {
    using WireField = platform::WireField;
    static constexpr platform::WireField kSUM{0, 4};  // byte sum of bytes 8 .. SizeInhalt-1
    static constexpr platform::WireField kCRC{4, 4};  // CRC-32 of the same bytes (all ones start, no final inversion)
    static constexpr platform::WireField kBlocknummer{8, 4};   // running number on its channel and in its direction
    static constexpr platform::WireField kSizeInhalt{12, 4};   // packet length with header, without filler
    static constexpr platform::WireField kSizeUnkompr{16, 4};  // compressed answers: the length once expanded
    static constexpr platform::WireField kSizeWennAdd{20, 2};  // filler bytes behind the packet on the wire
    static constexpr platform::WireField kBefehl{22, 1};       // command of a request, type of an answer or notice
    static constexpr platform::WireField kCode{23, 1};         // status byte
    static constexpr platform::WireField kPaketnummer{24, 4};  // the request's Blocknummer this packet belongs to
    static constexpr platform::WireField kFehlercode{28, 4};   // the server's Windows error or reason code
    static constexpr uint32_t kSize = 32;
    // Both checksums cover the packet from here to its end.
    static constexpr uint32_t kChecksummedFrom = kBlocknummer.offset;

    uint8_t bytes[kSize] = {};

    // The header of the packet that starts at `packet` (its first 32 bytes, in place).
    static ServerPaketKopf& At(uint8_t* packet) { return *reinterpret_cast<ServerPaketKopf*>(packet); }
    static const ServerPaketKopf& At(const uint8_t* packet)
    {
        return *reinterpret_cast<const ServerPaketKopf*>(packet);
    }

    uint32_t SUM() const { return uint32_t(kSUM.Load(bytes)); }
    uint32_t CRC() const { return uint32_t(kCRC.Load(bytes)); }
    uint32_t Blocknummer() const { return uint32_t(kBlocknummer.Load(bytes)); }
    uint32_t SizeInhalt() const { return uint32_t(kSizeInhalt.Load(bytes)); }
    uint32_t SizeUnkompr() const { return uint32_t(kSizeUnkompr.Load(bytes)); }
    uint16_t SizeWennAdd() const { return uint16_t(kSizeWennAdd.Load(bytes)); }
    uint8_t Befehl() const { return bytes[kBefehl.offset]; }
    uint8_t Code() const { return bytes[kCode.offset]; }
    uint32_t Paketnummer() const { return uint32_t(kPaketnummer.Load(bytes)); }
    uint32_t Fehlercode() const { return uint32_t(kFehlercode.Load(bytes)); }

    void SetSUM(uint32_t v) { kSUM.Store(bytes, v); }
    void SetCRC(uint32_t v) { kCRC.Store(bytes, v); }
    void SetBlocknummer(uint32_t v) { kBlocknummer.Store(bytes, v); }
    void SetSizeInhalt(uint32_t v) { kSizeInhalt.Store(bytes, v); }
    void SetSizeUnkompr(uint32_t v) { kSizeUnkompr.Store(bytes, v); }
    void SetSizeWennAdd(uint16_t v) { kSizeWennAdd.Store(bytes, v); }
    void SetBefehl(uint8_t v) { bytes[kBefehl.offset] = v; }
    void SetCode(uint8_t v) { bytes[kCode.offset] = v; }
    void SetPaketnummer(uint32_t v) { kPaketnummer.Store(bytes, v); }
    void SetFehlercode(uint32_t v) { kFehlercode.Store(bytes, v); }
};
static_assert(sizeof(ServerPaketKopf) == ServerPaketKopf::kSize, "the packet header has 32 bytes");
static_assert(alignof(ServerPaketKopf) == 1, "the header lies anywhere in a byte buffer");
static_assert(platform::FieldsInLayoutOrder({ServerPaketKopf::kSUM, ServerPaketKopf::kCRC,
                                             ServerPaketKopf::kBlocknummer, ServerPaketKopf::kSizeInhalt,
                                             ServerPaketKopf::kSizeUnkompr, ServerPaketKopf::kSizeWennAdd,
                                             ServerPaketKopf::kBefehl, ServerPaketKopf::kCode,
                                             ServerPaketKopf::kPaketnummer, ServerPaketKopf::kFehlercode},
                                            0, ServerPaketKopf::kSize));

// The checksums over `length` bytes: crc starts at all ones, the sum at 0.
void Server_Pruefsummen(const void* data, size_t length, uint32_t& crc, uint32_t& sum);

// "Korvandi-Datenbankserver-Dienst" with "der " (kind 1) or "den " (kind 2) in
// front; one static buffer.
const char* Server_DienstName(int kind);

// ---- Texts of the server's refusals and errors ------------------------------------

// Appends the text of a reason code of a cut connection.
void Server_KappGrundText(std::string& text, uint8_t grund);
// The whole message of a refused reconnect: the Windows error `fehler` that broke
// the connection with its system text, then the refusal status of the reconnect
// answer (status 3 adds the reason from the low byte of its Fehlercode).
void Server_SendeStatusText(std::string& text, const ServerPaketKopf& antwort, uint32_t fehler);
// The text of a server error packet (type 200 .. 255) with its Code and
// Fehlercode. Showing it and ending the process are the receiver's.
void Server_FehlerBeenden(std::string& text, uint8_t typ, uint8_t code, uint32_t fehlercode);

namespace serverclient {

// ---- Checksums and filler ---------------------------------------------------------

// Computes SUM and CRC over bytes 8 .. SizeInhalt-1 and stores them in the
// header. The packet must hold SizeInhalt bytes (32 .. kMaxPacketSize).
void SealPacket(uint8_t* packet);

// Which of a received packet's checksums fail (SUM is checked first).
enum class PacketSums { kGood, kSumWrong, kCrcWrong };
PacketSums CheckPacketSums(const uint8_t* packet);

// The length a request of SizeInhalt bytes has on the wire (filler table).
uint32_t PaddedLength(uint32_t sizeInhalt);
// The largest padded length (the size of a channel's filler copy).
inline constexpr uint32_t kMaxPaddedLength = 8'141;

// ---- Commands and packet types ------------------------------------------------------

// The name of a command shown in the wait dialog; null for a command without one.
const char* CommandName(uint8_t befehl);

// Commands of this part of the client (Befehl of a request).
inline constexpr uint8_t kCmdCancelWait = 10;
inline constexpr uint8_t kCmdLogin = 21;
inline constexpr uint8_t kCmdPing = 23;
inline constexpr uint8_t kCmdLogoff = 24;
inline constexpr uint8_t kCmdLogEntry = 30;
inline constexpr uint8_t kCmdReconnect = 46;
inline constexpr uint8_t kCmdDataStream = 49;
// Not sent: the wait dialog's label of the wait for the next part of a data stream.
inline constexpr uint8_t kCmdWaitForData = 100;

// Packet types of received packets (Befehl of what the server sends): below
// kTypeWaitNotice an answer; from kTypeNotice on notices; from kTypeServerError
// on the server's fatal errors.
inline constexpr uint8_t kTypeWaitNotice = 149;
inline constexpr uint8_t kTypeNotice = 150;
inline constexpr uint8_t kTypeChangeNotice = 151;
inline constexpr uint8_t kTypeOutOfBand = 160;
inline constexpr uint8_t kTypeServerError = 200;

// Whether a request with this command moves the channel's resume mark.
inline bool MovesResumeMark(uint8_t befehl) { return befehl != 0 && befehl != kCmdPing && befehl != kCmdLogEntry; }

// ---- Compressed payloads ------------------------------------------------------------

// Compresses the payload of a packet (SizeInhalt bytes at `packet`) into `out`
// (capacity outCap): the header is copied, SizeUnkompr set to the old
// SizeInhalt, SizeInhalt to 32 plus the compressed length, and `flagBit` set in
// Code. Returns the new SizeInhalt; nothing when compressing does not shrink the
// packet or fails (the caller then sends it as it is). Checksums are not set.
std::optional<uint32_t> CompressPacket(const uint8_t* packet, uint8_t* out, uint32_t outCap, uint8_t flagBit);

// Expands a packet whose Code carries `flagBit` into `out`: header copied,
// flag cleared, SizeInhalt = SizeUnkompr. Returns the expanded SizeInhalt;
// nothing when SizeUnkompr is outside 32 .. min(outCap, kMaxPacketSize) or the
// data do not expand to exactly that length.
std::optional<uint32_t> ExpandPacket(const uint8_t* packet, uint8_t* out, uint32_t outCap, uint8_t flagBit);

}  // namespace serverclient
