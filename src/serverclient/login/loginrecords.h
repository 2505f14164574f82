// The wire records of the login (command 21): the request that names this
// workstation and, in cloud mode, carries the access data, and the answer with
// the server's decision, state for the client and the launcher's file list.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/wirefield.h"
#include "serverclient/accessdata/zugangsdaten.h"
#include "serverclient/channel/serverpacket.h"

namespace serverclient {

// The login request: 625 bytes. Header: SizeInhalt 625, Befehl 21, Code 1 when
// the login is forced (the user agreed to replace an open connection), and 200
// in the Fehlercode field. Bytes 38 .. 606 go out scrambled under the scramble
// header at 32. Each text field holds its text, a terminating zero unless the
// text fills it, and random bytes after the zero.
struct LoginRequest {
    static constexpr platform::WireField kScrambleHeader{32, 6};
    static constexpr platform::WireField kFixed38{38, 4};          // 1
    static constexpr platform::WireField kRemoteSession{42, 1};    // 1 in a remote session
    static constexpr platform::WireField kComputerName{43, 50};    // text
    static constexpr platform::WireField kUserName{93, 30};        // text: the Windows user
    static constexpr platform::WireField kReserved123{123, 20};    // zero
    static constexpr platform::WireField kSession{143, 1};         // the session number when 2 or more, else 1
    static constexpr platform::WireField kReserved144{144, 1};     // zero
    static constexpr platform::WireField kFixed145{145, 1};        // 1
    static constexpr platform::WireField kProgramVersion{146, 4};  // kProgramVersion
    static constexpr platform::WireField kFixed150{150, 4};        // 0x01040000
    static constexpr platform::WireField kCompression{154, 1};     // the client's compression flag
    static constexpr platform::WireField kFixed155{155, 1};        // 1
    static constexpr platform::WireField kGueltig{156, 1};         // validity flag of the access data (cloud mode)
    static constexpr platform::WireField kServerLIZ{157, 4};       // cloud mode
    static constexpr platform::WireField kFirma{161, 80};          // text, cloud mode
    static constexpr platform::WireField kIPManuell{241, 1};       // cloud mode
    static constexpr platform::WireField kPWAusw{242, 2};          // cloud mode
    static constexpr platform::WireField kServerPW1{244, 80};      // text, cloud mode
    static constexpr platform::WireField kReserved324{324, 1};     // zero
    static constexpr platform::WireField kStarterID{325, 8};       // cloud mode
    static constexpr platform::WireField kServerKennung{333, 8};   // not cloud mode
    static constexpr platform::WireField kRechnerNr{341, 2};       // the computer number modulo 1000
    static constexpr platform::WireField kEmptyText343{343, 80};   // text, empty
    static constexpr platform::WireField kReserved423{423, 9};     // zero
    static constexpr platform::WireField kEmptyText432{432, 80};   // text, empty
    static constexpr platform::WireField kReserved512{512, 3};     // zero
    static constexpr platform::WireField kEmptyText515{515, 80};   // text, empty
    static constexpr platform::WireField kReserved595{595, 8};     // zero
    static constexpr platform::WireField kFixed603{603, 4};        // 607
    static constexpr platform::WireField kReserved607{607, 18};    // zero
    static constexpr uint32_t kSize = 625;

    static constexpr uint32_t kFehlercodeValue = 200;
    static constexpr uint32_t kProgramVersionValue = 3'000'003;
    static constexpr uint32_t kFixed150Value = 0x01040000;
    static constexpr uint32_t kFixed603Value = 607;
    // The scrambled bytes: from behind the scramble header to the end of the
    // field at 603.
    static constexpr uint32_t kScrambledFrom = kFixed38.offset;
    static constexpr uint32_t kScrambledLength = kReserved607.offset - kScrambledFrom;

    uint8_t bytes[kSize] = {};

    ServerPaketKopf& Kopf() { return ServerPaketKopf::At(bytes); }
    const ServerPaketKopf& Kopf() const { return ServerPaketKopf::At(bytes); }

    void Set(const platform::WireField& f, uint64_t v) { f.Store(bytes, v); }
    uint64_t Get(const platform::WireField& f) const { return f.Load(bytes); }
    // The text, a zero unless it fills the field, random bytes after the zero.
    void SetText(const platform::WireField& f, std::string_view text);
    std::string_view Text(const platform::WireField& f) const { return f.Text(bytes); }
};
static_assert(sizeof(LoginRequest) == LoginRequest::kSize);
static_assert(platform::FieldsInLayoutOrder(
    {LoginRequest::kScrambleHeader, LoginRequest::kFixed38,      LoginRequest::kRemoteSession,
     LoginRequest::kComputerName,   LoginRequest::kUserName,     LoginRequest::kReserved123,
     LoginRequest::kSession,        LoginRequest::kReserved144,  LoginRequest::kFixed145,
     LoginRequest::kProgramVersion, LoginRequest::kFixed150,     LoginRequest::kCompression,
     LoginRequest::kFixed155,       LoginRequest::kGueltig,      LoginRequest::kServerLIZ,
     LoginRequest::kFirma,          LoginRequest::kIPManuell,    LoginRequest::kPWAusw,
     LoginRequest::kServerPW1,      LoginRequest::kReserved324,  LoginRequest::kStarterID,
     LoginRequest::kServerKennung,  LoginRequest::kRechnerNr,    LoginRequest::kEmptyText343,
     LoginRequest::kReserved423,    LoginRequest::kEmptyText432, LoginRequest::kReserved512,
     LoginRequest::kEmptyText515,   LoginRequest::kReserved595,  LoginRequest::kFixed603,
     LoginRequest::kReserved607},
    ServerPaketKopf::kSize, LoginRequest::kSize));
static_assert(LoginRequest::kScrambledLength == kAnmeldungLaenge);

// What the login request tells of this workstation.
struct Workstation {
    bool remoteSession = false;
    std::string computerName;  // the override or the system's computer name
    std::string userName;      // the Windows user
    int32_t session = 0;       // the framework's session number
    uint16_t computerNumber = 0;
    uint8_t compression = 0;  // the client's compression flag
};

// This workstation as the login reports it: the remote-session test, the
// computer name (GetRechnername), the user, the session, and the client's
// computer number and compression flag.
Workstation ThisWorkstation();

// The whole request, scrambled and ready to send (its block number and
// checksums are the send routine's). In cloud mode (Gueltig set) it carries the
// customer number, company, password kind and password and the StarterID; else
// only the access data's ServerKennung.
void BuildLoginRequest(LoginRequest& req, const ZugangsdatenRec& zd, const Workstation& ws, bool forced);

// The login answer: 66,588 bytes. Bytes 38 .. 2232 arrive scrambled under the
// scramble header at 32. Several fields mean different things by answer code
// (code 2: the workstation that holds the number; code 7: the list of connected
// workstations; success: texts kept for the application), so they overlap.
struct LoginAnswer {
    static constexpr platform::WireField kScrambleHeader{32, 6};
    static constexpr platform::WireField kProgress{193, 4};       // start-up progress of table access: 0 off
    static constexpr platform::WireField kListedCount{197, 1};    // code 7: number of listed workstations
    static constexpr platform::WireField kFirstFree{198, 2};      // codes 2, 11; code 7: array of computer numbers
    static constexpr platform::WireField kHolderSession{200, 2};  // code 2
    static constexpr platform::WireField kHolderThread{202, 2};   // code 2
    static constexpr platform::WireField kHolderName{358, 20};  // code 2; code 7: array of names; success: 40-byte text
    static constexpr platform::WireField kHolderUser{378, 20};  // code 2
    static constexpr platform::WireField kHolderProductUser{398, 20};  // code 2; success: 80-byte text
    static constexpr platform::WireField kText40{358, 40};             // success: kept for the application
    static constexpr platform::WireField kText80{398, 80};             // success: kept for the application
    static constexpr platform::WireField kText20{478, 20};             // success: kept for the application
    static constexpr platform::WireField kListedSessions{1958, 80};    // code 7: one byte each
    static constexpr platform::WireField kListedProcesses{2038,
                                                          80};  // code 7: one byte each; success: first is LoginWert
    static constexpr platform::WireField kServerKennung{2118, 8};
    static constexpr platform::WireField kLoginKennung{2126, 8};
    static constexpr platform::WireField kStoreFailed{2134, 1};     // 2 when the server could not store the number
    static constexpr platform::WireField kStoreFailPlace{2135, 1};  // the server's place code of that failure
    static constexpr platform::WireField kStoreFailError{2136, 4};  // its Windows error, 0 if none
    static constexpr platform::WireField kChangedTables{2140, 50};  // a bit per table, table 0 in the lowest bit
    static constexpr platform::WireField kServerDate{2190, 4};      // PackedDate, day 0: none
    static constexpr platform::WireField kCustomer{2195, 4};
    static constexpr platform::WireField kRechnerNr{2199, 2};
    static constexpr platform::WireField kRemoteLikeWorkstation{2202, 1};  // 1: remote sessions named like workstations
    static constexpr platform::WireField kLanguage{2204, 1};
    // The file list of the launcher.
    static constexpr platform::WireField kFileCount{2215, 2};
    static constexpr platform::WireField kIdentOffset{2221, 4};  // 0: kStandardIdentOffset
    static constexpr platform::WireField kNamesOffset{2225, 4};  // 0: kStandardNamesOffset
    static constexpr uint32_t kStandardIdentOffset = 46'788;
    static constexpr uint32_t kStandardNamesOffset = 56'588;
    static constexpr uint32_t kSize = 66'588;

    // The scrambled bytes and the first readable byte behind them.
    static constexpr uint32_t kScrambledFrom = 38;
    static constexpr uint32_t kReadableFrom = kScrambledFrom + kAnmeldeAntwortLaenge;

    // The answer codes (Code of the header).
    enum Code : uint8_t {
        kAccepted = 0,
        kWrongVersion = 1,
        kNumberInUse = 2,
        kMaintenance = 4,
        kOpenConnection = 5,
        kOtherVersion = 7,
        kRestoreRunning = 8,
        kRestartServer = 9,
        kNoContact = 10,
        kNoNumber = 11,
        kAcceptedCompressed = 12,
        kShutdown = 13,
        kTseServer = 14,
    };
    static constexpr uint8_t kStoreFailedValue = 2;
    // The command byte of an accepted answer handed to the caller.
    static constexpr uint8_t kAcceptedMark = 42;

    uint8_t bytes[kSize];

    static LoginAnswer& At(uint8_t* answer) { return *reinterpret_cast<LoginAnswer*>(answer); }
    static const LoginAnswer& At(const uint8_t* answer) { return *reinterpret_cast<const LoginAnswer*>(answer); }

    const ServerPaketKopf& Kopf() const { return ServerPaketKopf::At(bytes); }
    uint64_t Get(const platform::WireField& f) const { return f.Load(bytes); }
    // The n-th element of an array field of elements of `size` bytes.
    uint64_t GetAt(const platform::WireField& f, uint32_t n, uint32_t size) const
    {
        return platform::WireField{f.offset + n * size, size}.Load(bytes);
    }
};
static_assert(sizeof(LoginAnswer) == LoginAnswer::kSize);

}  // namespace serverclient
