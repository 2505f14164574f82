// The per-table flag "changed on the server" (AufServerGeaendert in the client
// state, serverclient/channel/clientsocket.h): set when the server announces that
// another computer changed a table, cleared when the client has fetched the
// table's current state. The local shortcut of a table access and the record
// lists ask it.
//
// Every writer of the flags (change notices, reconnect, answers, out-of-band
// data, login) goes through Server_SetzeTabelleGeaendert. Only tables whose
// descriptor is in use (the client's tableOpen hook) carry the flag; numbers of
// other tables, and of 260 or more, are ignored.
#pragma once

#include <cstdint>

// Sets or clears the table's flag.
void Server_SetzeTabelleGeaendert(uint16_t table, bool flag);

// The table's flag; false for tables that the setter ignores.
bool Server_IstTabelleGeaendert(uint16_t table);

// Applies the change notice (packet type 151) at the start of the receive
// record: the table numbers of 2 bytes each from offset 32, at most 260 and not
// beyond the packet's SizeInhalt, ended by a number of 260 or more.
void Server_MarkiereGeaenderteTabellen();

namespace serverclient {

// The same for the notice at `packet`, of which `size` bytes are readable.
void MarkChangedTables(const uint8_t* packet, uint32_t size);

// The table catalogue's answer to "is this table's descriptor in use": the
// table is defined and not closed. The start-up installs it as the client's
// tableOpen hook (dialogs/install/frameworkservices.h).
bool TableInUse(uint16_t table);

}  // namespace serverclient
