// The evaluation of an access answer of the database server: the access
// record and the stream state take what the answer says, the tables of the
// group count as fetched now, and the tables the server names as changed
// elsewhere are flagged.
#pragma once

#include <cstdint>
#include <string>

#include "serverclient/tables/accessrecord.h"
#include "storage/services/inuseinfo.h"

// Evaluates the answer at `answer` (`available` bytes there, at most one packet)
// whose description was parsed into `access` and `inUse`; returns its
// Code byte (low nibble 1: granted).
//
//  - The announced stream length and the in-use information go to the record.
//  - Code bit 0x80 (the server's disk nearly full) warns in a box unless a
//    database call is active or a table is within an access.
//  - Not granted: the stream state is cleared.
//  - Granted: DatenOffset = the data offset (at 36), which must lie within the
//    packet and behind the first 40 bytes; a compressed data part (bit 0x20)
//    is expanded into the compression buffer at the same offset (Entpackt 1,
//    SizeInhalt of the answer = offset + expanded length, which must equal
//    SizeUnkompr). DatenEmpfangen = the data part's length, DatenGesamt = the
//    announced length; a longer stream asks for its next part at once. Every
//    table of the group is marked fetched now and not changed; the numbers
//    below 260 of the description's changed-table list are flagged changed.
//  - The answer's Befehl goes to the record.
//
// Fatal ends (after an error box, Verbindungsstatus 2, a non-zero exit code):
// a data offset outside the packet (text "(2)", after logging off), data that
// do not expand ("(1)") or expand to another length ("(4)").
uint8_t Server_AuswertungAntwort(uint8_t* answer, uint32_t available, const storage::InUseInfo& inUse,
                                 storage::ServerAccessRecord& access);

namespace serverclient {

// The end on invalid data from the server: Verbindungsstatus 2, the "(2)" text
// with `reason` in the plain error box (call code `callCode`), the client's
// logoff and a non-zero exit.
[[noreturn]] void EndOnInvalidData(const std::string& reason, uint16_t callCode);

// The performance-counter time of the table's last evaluated server answer,
// kept in its table entry (TabDef::lastServerAnswer; 0: none, or a table that
// is not defined). The local shortcut of a table access compares it with the
// table's freshness period.
int64_t LastServerAnswer(uint16_t table);
// Forgets every time (start of the client, tests).
void ResetLastServerAnswers();

}  // namespace serverclient
