// Server mode of a block file: a multi-user table in server mode has no local
// file; its image is filled from the database server's answers and its changes
// go back as changed byte ranges. This is the storage layer's side of that
// exchange for one data file: registering the table, taking an access, loading
// what the server sends and handing the changes over at the end of an access.
// The server client is reached only through storage/services/serverclient.h.
//
// One server access runs at a time for the whole process: a busy byte refuses
// a nested access (with a message naming both) instead of waiting.
//
// Everything the server sends is checked before it touches the image: the
// table count and number, the block kind, the sizes (below 2 GiB), the range
// count (at most 96) and every range (within the new size), and the sum of the
// announced bytes against the stream length. A violation takes the path for
// invalid data: an error box "Es wurden ungültige Daten empfangen. Aus
// Sicherheitsgründen wird das Programm beendet. (n)\n\nP1=..., P2=...", the
// log-off from the server and the process end (base::kErrorExitCode); the
// image is never worked on with data it cannot trust.
#pragma once

#include <cstdint>
#include <string>

#include "base/callcode/callcode.h"
#include "storage/blockfile/bdatei.h"
#include "storage/services/serveraccessrecord.h"
#include "storage/services/serverclient.h"

namespace storage {

// The process-wide busy byte and what it remembers of the access in progress.
struct ServerBusyState {
    uint8_t busy = 0;
    uint16_t table = 0;
    std::string name;
    uint64_t chain = 0;
};
ServerBusyState& ServerBusy();
// Clears the busy byte and the out-of-band markers (start-up, tests).
void ResetServerAccessState();

// Sets the busy byte for its lifetime and remembers the access in progress.
class ScopedServerBusy {
public:
    ScopedServerBusy(const BDatei& table, const CallCodeRec& ctx);
    ~ScopedServerBusy();
    ScopedServerBusy(const ScopedServerBusy&) = delete;
    ScopedServerBusy& operator=(const ScopedServerBusy&) = delete;
};

// The two out-of-band markers: while either is set, no access is granted from
// the server client's local shortcut. kPending is set while out-of-band data
// of the server have arrived and are not applied yet; kReload when applied
// data asked for a check that a notice cannot run. The server client clears
// both when it handles out-of-band data.
enum class OutOfBandMarker : uint8_t { kPending = 0, kReload = 1 };
void SetOutOfBandMarker(OutOfBandMarker marker);
void ClearOutOfBandMarkers();
bool OutOfBandMarkerSet();

// The message of a server access started in `function` while another one runs.
std::string ServerNestedText(const char* function, const BDatei& table, const CallCodeRec& ctx);

// Reads a packed image of `packed` bytes from the stream into a work block
// (internal error `workError` when it cannot be had) and unpacks it into the
// image, whose whole room it may use. Returns the unpacked length, equal to
// `unpacked`; otherwise "Eine Datei enthält ungültige Daten. Code=3." (does not
// unpack) or "Code=4." (another length) with `shownName` ("Indexdatei" for an
// index), the log-off and the process end.
uint32_t ServerLoadPacked(FilePart& fp, uint32_t packed, uint32_t unpacked, bool index, const std::string& shownName,
                          int32_t workError, ServerProgress* progress, const CallCodeRec& ctx);

// Bounds of the loops of an access.
inline constexpr int kMaxServerParts = 64;     // answers of one access ("more parts follow")
inline constexpr int kMaxServerChecks = 2;     // checks and repairs asked by the server per access
inline constexpr int kMaxServerHandOvers = 3;  // sendings of one hand-over when it is interrupted

// The numbers of the invalid-data texts of this layer.
inline constexpr int kInvalidSum = 9;      // the announced sizes do not add up to the stream
inline constexpr int kInvalidBlock = 21;   // a table number, kind, size or range out of bounds
inline constexpr int kInvalidRepeat = 22;  // more parts than kMaxServerParts

// Ends the process after invalid data from the server (see above).
[[noreturn]] void ServerInvalidData(int number, int64_t p1, int64_t p2, const CallCodeRec& ctx);

// The bytes that the data block of table place `place` announces for the
// stream (kind 2: the ranges' lengths; kinds 3 to 6: the size), or -1 when the
// block is out of bounds for an image: a kind above 6, a size of 2 GiB or
// more, more than 96 ranges, a range that is reversed or ends beyond the size.
int64_t ServerDataBlockBytes(const ServerAccessRecord& access, uint32_t place);

// Whether a data block contradicts itself: a served data image comes by its
// size alone (kind 1) or by changed ranges (kind 2) only when it holds at
// least its 84-byte header; a size below would make the client write a fresh
// header over the server's copy. A table the server does not hold yet comes
// whole and empty (kind 3, size 0).
bool ServerDataBlockContradicts(const ServerDataBlock& block);

// Checks an answer before anything of it is used: 1 to 100 tables, the first
// being this table, table numbers below 260, at most 16 indexes per table, every
// data and index block within bounds, the first table's data block not
// contradicting itself (text 21), and the blocks' bytes adding up to the
// announced stream (else text 9). A violation ends the process (see above).
void CheckServerAnswer(const BDatei& table, const ServerAccessRecord& access, const CallCodeRec& ctx);

// Whether the server client may grant an access of table `number` from its
// local shortcut, as far as the storage layer knows: a table in use whose
// reload flag is clear and that was not loaded from the server or is complete.
// True for a number without a table in use (the server client's own checks
// still apply).
bool ServerLocalGrantAllowed(uint16_t number);

// Fills `access` with the one table (count, number, index count, names).
void FillServerRequest(ServerAccessRecord& access, const BDatei& table, uint8_t indexCount);

// The two station lines of the server check (32171) from the holder bytes of an
// answer: "Rechner <number>: <name>" and "Benutzer <number>: <name>" (names
// within their 30 characters, control characters masked); a line whose number
// and name are both empty stays "".
struct ServerCheckStations {
    std::string computer;
    std::string user;
};
ServerCheckStations ServerCheckStationsOf(const ServerAccessRecord& access);
// Opens the server check (32171) for the table, its station lines filled from
// the answer, with the wait cursor on.
void OpenServerCheckDialog(const std::string& fileName, const ServerAccessRecord& access);

}  // namespace storage

// Registers a multi-user table with the server at its open (DB_Open) and loads
// its data: access mode 7 and kind 2 with `first`, else mode 2 with `second`,
// else 1, with kind 1; the local shortcut allowed, flag byte 1. The answer
// stays in `access` for the indexes. Bit 0x40 of the result becomes the
// ask-server flag. A result other than 1: error 529 (file name) and false.
// Unless the quiet switch is on, above 10,000,000 announced bytes the loading
// dialog 32180 opens (`waitDialog` true; the caller closes it) and above
// 400,000 the wait cursor is on. `moreParts` takes bit 7 of the answer. When the
// server holds no data (size 0) a fresh header is written and counted.
// Returns true at once for a table that is not memory-only.
bool BDatei_Server_Init(BDatei& table, storage::ServerAccessRecord& access, bool& moreParts, bool& waitDialog,
                        bool first, bool second, const CallCodeRec& ctx);

// Takes a server access of the table for the storage layer's accesses:
// `request` is the access mode asked for (1 fast, 3 and 4 read, 6 write, 9
// reload), `mode` the kind (0 local shortcut allowed, 1 always ask, 2 at least
// mode 4; a server request flag turns 0 into 1). Returns the answer's code: 1
// granted; 3 a check the server asked for failed; 4 another server access is
// active (error box naming both, nothing asked); others from the server. More
// parts are asked for while the answer says so (at most kMaxServerParts), the
// record-number table is rebuilt from the lowest changed offset, and when the
// server asks for a check under a granted mode of 7 or more the chain check
// runs, the result is handed over and the access is asked again (at most
// kMaxServerChecks times).
int Oeffne_Server(BDatei& table, int request, int mode, const CallCodeRec& ctx);

// Applies the data block of table place 0 of an answer to the image. Kind 0
// changes nothing. Otherwise the block is checked (see the file comment), the
// header's file size, the known size and the server's figures are taken over,
// the rebuild mark is lowered to the lowest changed offset, the image grows
// (internal error 38 and the process end when it cannot) and the data are read
// from the stream: kind 2 the ranges, kinds 3 and 5 the whole image, kinds 4
// and 6 the packed image into a work block (internal error 50) unpacked into
// the image ("Eine Datei enthält ungültige Daten. Code=3." when it does not
// unpack, "Code=4." for another size; both end the process). Kinds 5 and 6 set
// `checkWanted` when the server's access mode is 7 or 8. Kinds 3 and above with
// a size of 84 or less reset the record-number counts. Returns 1.
int FileSub_LadeVomServer(BDatei& table, const storage::ServerAccessRecord& access, bool& checkWanted, bool firstPart,
                          bool moreParts, storage::ServerProgress* progress, bool waitDialog, const CallCodeRec& ctx);

// Ends a server access of the table by handing its changes over: kind 0 when
// nothing changed since the last hand-over, 1 when only the size changed, 2
// with the changed ranges; the record-number figures and the write mark go
// with it. The write mark, the local copy of the server's lock list and the
// changed ranges are cleared. When the server client starts a transfer, each
// range's bytes are sent and the access ended; an interrupted end sends them
// again (at most kMaxServerHandOvers times, then an error box). A nested call
// while another server access runs ends the process after its message.
void BDatei_Server_Freigabe(BDatei& table, const CallCodeRec& ctx);

// While the write mark is set: the test message "DEBUG:DEBUG Schreibkennzeichen
// ist gesetzt (Datei: <bare name>, Kennzeichen gesetzt: <its call chain>)".
void FileSub_MeldeSchreibkennzeichen(BDatei& table, const CallCodeRec& ctx);
