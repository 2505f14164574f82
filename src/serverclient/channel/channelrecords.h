// The packets that the channels make themselves: the reconnect request and its
// answer, and the log entry. (The logoff is a bare header with Befehl 24.)
#pragma once

#include <cstdint>

#include "platform/wirefield.h"
#include "serverclient/channel/serverpacket.h"

namespace serverclient {

// The reconnect request (command 46; 104 bytes, sent without filler and without
// the send routine). Its header's Paketnummer is the channel's resume mark and
// its Fehlercode the Windows error that broke the connection.
struct ReconnectRequest {
    static constexpr platform::WireField kRechnerNr{32, 2};      // the computer number modulo 1000
    static constexpr platform::WireField kSessionNr{34, 1};      // the session number, 1 for sessions 0 and 1
    static constexpr platform::WireField kLoginWert{35, 1};      // the channel's LoginWert
    static constexpr platform::WireField kLoginKennung{36, 8};   // the channel's LoginKennung
    static constexpr platform::WireField kServerKennung{44, 8};  // the channel's ServerKennung
    static constexpr platform::WireField kReserved52{52, 4};     // zero
    static constexpr platform::WireField kLastReceived{56, 4};   // the last block received whole (see SetLastReceived)
    static constexpr platform::WireField kEmpfangsRest{60, 4};   // bytes of a packet received in part, else 0
    static constexpr platform::WireField kReserved64{64, 40};    // zero
    static constexpr uint32_t kSize = 104;

    uint8_t bytes[kSize] = {};

    ServerPaketKopf& Kopf() { return ServerPaketKopf::At(bytes); }

    void SetRechnerNr(uint16_t v) { kRechnerNr.Store(bytes, v); }
    void SetSessionNr(uint8_t v) { kSessionNr.Store(bytes, v); }
    void SetLoginWert(uint8_t v) { kLoginWert.Store(bytes, v); }
    void SetLoginKennung(uint64_t v) { kLoginKennung.Store(bytes, v); }
    void SetServerKennung(uint64_t v) { kServerKennung.Store(bytes, v); }
    // ErwarteterBlock - 1 when nothing of a later packet had arrived
    // (EmpfangsRest 0), else ErwarteterBlock itself.
    void SetLastReceived(uint32_t v) { kLastReceived.Store(bytes, v); }
    void SetEmpfangsRest(uint32_t v) { kEmpfangsRest.Store(bytes, v); }
};
static_assert(sizeof(ReconnectRequest) == ReconnectRequest::kSize);
static_assert(platform::FieldsInLayoutOrder({ReconnectRequest::kRechnerNr, ReconnectRequest::kSessionNr,
                                             ReconnectRequest::kLoginWert, ReconnectRequest::kLoginKennung,
                                             ReconnectRequest::kServerKennung, ReconnectRequest::kReserved52,
                                             ReconnectRequest::kLastReceived, ReconnectRequest::kEmpfangsRest,
                                             ReconnectRequest::kReserved64},
                                            ServerPaketKopf::kSize, ReconnectRequest::kSize));

// The reconnect answer: 2,120 bytes of which only the header is read (Code 0
// accepted, else the refusal status; Blocknummer the answer's place in the
// server's numbering).
inline constexpr uint32_t kReconnectAnswerSize = 2'120;

// A log entry (command 30; 1,051 bytes, sent without filler).
struct LogEntryPacket {
    static constexpr platform::WireField kReserved32{32, 2};  // zero
    static constexpr platform::WireField kChain{34, 8};       // the call-code chain of the caller
    static constexpr platform::WireField kRechnerNr{42, 2};   // the computer number modulo 1000
    static constexpr platform::WireField kReserved44{44, 7};  // zero
    static constexpr platform::WireField kText{51, 1000};     // at most 999 characters, zero-filled
    static constexpr uint32_t kSize = 1'051;

    uint8_t bytes[kSize] = {};

    ServerPaketKopf& Kopf() { return ServerPaketKopf::At(bytes); }

    void SetChain(uint64_t v) { kChain.Store(bytes, v); }
    void SetRechnerNr(uint16_t v) { kRechnerNr.Store(bytes, v); }
    uint8_t* Text() { return bytes + kText.offset; }
};
static_assert(sizeof(LogEntryPacket) == LogEntryPacket::kSize);
static_assert(platform::FieldsInLayoutOrder({LogEntryPacket::kReserved32, LogEntryPacket::kChain,
                                             LogEntryPacket::kRechnerNr, LogEntryPacket::kReserved44,
                                             LogEntryPacket::kText},
                                            ServerPaketKopf::kSize, LogEntryPacket::kSize));

}  // namespace serverclient
