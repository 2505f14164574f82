// Smart-card readers through the host's PC/SC service (pcscd, reached through
// libpcsclite): contexts, the readers' states, card connections and APDU exchange,
// with the Windows smart-card result codes (0 success, 0x801000xx errors and
// warnings; the host's service answers with the same values).
//
// All calls go through one SmartCardApi. The host's is used unless a test installs
// its own with SetSmartCardApi or, for a scope, ScopedSmartCardApi:
//
//     FakeCards fake;                           // a SmartCardApi of the test
//     platform::ScopedSmartCardApi use(&fake);  // the driver now talks to the fake
//
// A context may be used from several threads: Cancel, called from any thread, ends
// a GetStatusChange that waits on the same context with kScardECancelled. Without a
// running service EstablishContext answers kScardENoService.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using ScardContext = int64_t;
using ScardHandle = int64_t;

// Results.
inline constexpr uint32_t kScardSuccess = 0;
inline constexpr uint32_t kScardFInternalError = 0x80100001;
inline constexpr uint32_t kScardECancelled = 0x80100002;
inline constexpr uint32_t kScardEInvalidHandle = 0x80100003;
inline constexpr uint32_t kScardEInvalidParameter = 0x80100004;
inline constexpr uint32_t kScardEInsufficientBuffer = 0x80100008;
inline constexpr uint32_t kScardEUnknownReader = 0x80100009;
inline constexpr uint32_t kScardETimeout = 0x8010000A;
inline constexpr uint32_t kScardESharingViolation = 0x8010000B;
inline constexpr uint32_t kScardENoSmartcard = 0x8010000C;
inline constexpr uint32_t kScardEProtoMismatch = 0x8010000F;
inline constexpr uint32_t kScardFCommError = 0x80100013;
inline constexpr uint32_t kScardEReaderUnavailable = 0x80100017;
inline constexpr uint32_t kScardENoService = 0x8010001D;
inline constexpr uint32_t kScardEServiceStopped = 0x8010001E;
inline constexpr uint32_t kScardENoReadersAvailable = 0x8010002E;
inline constexpr uint32_t kScardWUnresponsiveCard = 0x80100066;
inline constexpr uint32_t kScardWRemovedCard = 0x80100069;

// Scopes of a context.
inline constexpr uint32_t kScardScopeUser = 0;
inline constexpr uint32_t kScardScopeSystem = 2;

// Share modes, protocols and dispositions.
inline constexpr uint32_t kScardShareExclusive = 1;
inline constexpr uint32_t kScardShareShared = 2;
inline constexpr uint32_t kScardShareDirect = 3;
inline constexpr uint32_t kScardProtocolT0 = 1;
inline constexpr uint32_t kScardProtocolT1 = 2;
inline constexpr uint32_t kScardLeaveCard = 0;
inline constexpr uint32_t kScardResetCard = 1;
inline constexpr uint32_t kScardUnpowerCard = 2;

// Reader states (bits).
inline constexpr uint32_t kScardStateUnaware = 0x0000;
inline constexpr uint32_t kScardStateIgnore = 0x0001;
inline constexpr uint32_t kScardStateChanged = 0x0002;
inline constexpr uint32_t kScardStateUnknown = 0x0004;
inline constexpr uint32_t kScardStateUnavailable = 0x0008;
inline constexpr uint32_t kScardStateEmpty = 0x0010;
inline constexpr uint32_t kScardStatePresent = 0x0020;
inline constexpr uint32_t kScardStateExclusive = 0x0080;
inline constexpr uint32_t kScardStateInUse = 0x0100;
inline constexpr uint32_t kScardStateMute = 0x0200;

// Time-out without limit.
inline constexpr uint32_t kScardInfinite = 0xFFFFFFFFu;

// One reader watched by GetStatusChange: the caller gives the name and the state
// it knows; the call fills the state it found (with kScardStateChanged when that
// differs).
struct ScardReaderState {
    std::string reader;
    uint32_t currentState = kScardStateUnaware;
    uint32_t eventState = 0;
};

class SmartCardApi {
public:
    virtual ~SmartCardApi() = default;

    virtual uint32_t EstablishContext(uint32_t scope, ScardContext* context) = 0;
    virtual uint32_t ReleaseContext(ScardContext context) = 0;
    // The names of the readers attached now; kScardENoReadersAvailable when none.
    virtual uint32_t ListReaders(ScardContext context, std::vector<std::string>* readers) = 0;
    // Waits until a reader's state differs from the one given, or the time-out
    // (milliseconds, kScardInfinite) passes: kScardETimeout. Cancel ends it with
    // kScardECancelled.
    virtual uint32_t GetStatusChange(ScardContext context, uint32_t timeoutMs, ScardReaderState* states,
                                     size_t count) = 0;
    virtual uint32_t Cancel(ScardContext context) = 0;
    virtual uint32_t Connect(ScardContext context, std::string_view reader, uint32_t shareMode, uint32_t protocols,
                             ScardHandle* card, uint32_t* activeProtocol) = 0;
    virtual uint32_t Disconnect(ScardHandle card, uint32_t disposition) = 0;
    // Sends an APDU with the protocol's header; *receiveLength is the room on entry
    // and the length of the answer (data and status word) on return.
    virtual uint32_t Transmit(ScardHandle card, uint32_t protocol, const uint8_t* send, uint32_t sendLength,
                              uint8_t* receive, uint32_t* receiveLength) = 0;
};

// The host's service.
SmartCardApi& HostSmartCardApi();

// The one in use: the installed one, else the host's.
SmartCardApi& SmartCards();

// Installs an API for the whole process (nullptr: the host's) and returns the one
// installed before (nullptr for the host's). The caller keeps ownership. Installed
// while no reader thread runs.
SmartCardApi* SetSmartCardApi(SmartCardApi* api);

class ScopedSmartCardApi {
public:
    explicit ScopedSmartCardApi(SmartCardApi* api) : previous_(SetSmartCardApi(api)) {}
    ~ScopedSmartCardApi() { SetSmartCardApi(previous_); }
    ScopedSmartCardApi(const ScopedSmartCardApi&) = delete;
    ScopedSmartCardApi& operator=(const ScopedSmartCardApi&) = delete;

private:
    SmartCardApi* previous_;
};

}  // namespace platform
