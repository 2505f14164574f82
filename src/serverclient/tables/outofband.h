// Out-of-band data: the changes of a table that the server pushes while the
// client waits for something else (packet type 160). Each packet is read
// into an access record of its own, evaluated like an access answer and
// applied to the table's images by the storage layer; the table's flags say
// whether the data are complete.
//
// A packet that arrives while a copy between an image and the wire waits (a
// data stream not yet read to its end, or a data-storing transfer waiting for
// the answer to its previous part) is kept, so that no image moves under the
// copy and no older stream overwrites it, and applied in its order when the
// stream was read to its end (Server_PruefeDatenEnde) or the transfer ended
// (Server_Zugriffsende). The pending marker keeps the local shortcut off
// meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

// Handles the out-of-band packet at the start of channel 0's receive record:
//  1. clears the storage layer's two out-of-band markers;
//  2. reads its description into an access record of its own; an invalid one
//     (or one without a table, or a table number that no defined table has)
//     ends the process: Verbindungsstatus 2, the plain error box "... (2)"
//     with the reason, log-off, a non-zero exit code;
//  3. a result other than 1 ends the handling; a table within an access is
//     reported through the test message (call code 52140);
//  4. evaluates it like an access answer; its data must be the whole stream
//     (no further part) and are read to their end, else the invalid-data end;
//  5. clears the table's reload flag and applies the changes to its images
//     (Idx_Server_Auswertung_OutOfBand, whose checks end the process for
//     blocks out of bounds); data left unread end it as well;
//  6. Code bit 0x10 sets the table's complete flag and clears its changed flag,
//     else the complete flag is cleared and the changed flag set.
// The stream state of the exchange in progress and the compression buffer are
// left as they were. A table that is not in use is left alone.
void Server_OutOfBandData();

namespace serverclient {

// The receive routine's hook for a type-160 packet: handled now (after the
// packets kept before it), or kept (see above).
void OutOfBandHook(const uint8_t* packet, uint32_t size);

// Keeps arriving packets for its lifetime (a transfer waiting with a copy in
// progress).
class HoldOutOfBandData {
public:
    HoldOutOfBandData();
    ~HoldOutOfBandData();
    HoldOutOfBandData(const HoldOutOfBandData&) = delete;
    HoldOutOfBandData& operator=(const HoldOutOfBandData&) = delete;
};

// Applies the packets kept, in their order, unless a copy still waits.
void ApplyKeptOutOfBandData();
// The number of packets kept (tests).
size_t KeptOutOfBandPackets();
// Forgets kept packets (tests).
void ResetOutOfBandData();

}  // namespace serverclient
