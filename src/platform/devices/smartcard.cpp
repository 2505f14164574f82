/*
 * Implements the SmartCardApi over the host's PC/SC functions from winscard.h, and sends every
 * caller either to that implementation or to one installed for the process. On each call, HostApi
 * converts the int64 context and card handles and the uint32 flags to the PC/SC types. It passes
 * the LONG result back unchanged as uint32_t and writes 0 into output handles when a call fails.
 * SmartCards reads the installed pointer from an atomic and falls back to the one static HostApi;
 * SetSmartCardApi swaps that pointer and returns the previous one.
 */
#include "platform/devices/smartcard.h"

#include <winscard.h>

#include <atomic>
#include <memory>

namespace platform {
namespace {

// PC/SC results already carry the shared result codes, so only the type changes; a negative LONG
// keeps its bits, e.g. 0x80100002 stays kScardECancelled.
uint32_t Result(LONG r) { return uint32_t(r); }

class HostApi : public SmartCardApi {
public:
    uint32_t EstablishContext(uint32_t scope, ScardContext* context) override
    {
        SCARDCONTEXT c = 0;
        // Both reserved arguments are null; a failed call leaves 0 in *context rather than
        // whatever c held.
        const LONG r = SCardEstablishContext(DWORD(scope), nullptr, nullptr, &c);
        *context = r == SCARD_S_SUCCESS ? ScardContext(c) : 0;
        return Result(r);
    }

    uint32_t ReleaseContext(ScardContext context) override
    {
        return Result(SCardReleaseContext(SCARDCONTEXT(context)));
    }

    uint32_t ListReaders(ScardContext context, std::vector<std::string>* readers) override
    {
        readers->clear();
        DWORD length = 0;
        // The first call passes a null buffer, so it only reports the needed length in characters.
        LONG r = SCardListReaders(SCARDCONTEXT(context), nullptr, nullptr, &length);
        if (r != SCARD_S_SUCCESS)
            return Result(r);
        // One extra byte past the reported length, and the buffer is value-initialised to zeros,
        // so the parse below always meets a zero inside the buffer.
        std::unique_ptr<char[]> names(new char[length + 1]());
        r = SCardListReaders(SCARDCONTEXT(context), nullptr, names.get(), &length);
        if (r != SCARD_S_SUCCESS)
            return Result(r);
        // A list of terminated names, ended by an empty one.
        for (DWORD at = 0; at < length && names[at] != '\0';) {
            // Each name runs to its own zero, and at then skips the name and that zero; e.g.
            // "A\0BC\0\0" yields "A" at 0 and "BC" at 2, then at is 5, where the empty entry ends
            // the loop.
            std::string name(names.get() + at);
            at += DWORD(name.size()) + 1;
            readers->push_back(std::move(name));
        }
        // A successful call that lists nothing is reported as kScardENoReadersAvailable, as the
        // interface promises.
        return readers->empty() ? kScardENoReadersAvailable : kScardSuccess;
    }

    uint32_t GetStatusChange(ScardContext context, uint32_t timeoutMs, ScardReaderState* states, size_t count) override
    {
        // The PC/SC array borrows each reader string's buffer, so the states must stay unchanged
        // until the call returns; fields not set here stay zero.
        std::unique_ptr<SCARD_READERSTATE[]> s(new SCARD_READERSTATE[count]());
        for (size_t i = 0; i < count; ++i) {
            s[i].szReader = states[i].reader.c_str();
            s[i].dwCurrentState = states[i].currentState;
        }
        const LONG r = SCardGetStatusChange(SCARDCONTEXT(context), timeoutMs, s.get(), DWORD(count));
        // eventState is copied back whatever the result, so after a failure it holds what the
        // service left, zero if untouched.
        for (size_t i = 0; i < count; ++i)
            states[i].eventState = uint32_t(s[i].dwEventState);
        return Result(r);
    }

    uint32_t Cancel(ScardContext context) override { return Result(SCardCancel(SCARDCONTEXT(context))); }

    uint32_t Connect(ScardContext context, std::string_view reader, uint32_t shareMode, uint32_t protocols,
                     ScardHandle* card, uint32_t* activeProtocol) override
    {
        // The view is copied into a std::string because PC/SC needs a zero-terminated name.
        const std::string name(reader);
        SCARDHANDLE h = 0;
        DWORD active = 0;
        const LONG r = SCardConnect(SCARDCONTEXT(context), name.c_str(), shareMode, protocols, &h, &active);
        *card = r == SCARD_S_SUCCESS ? ScardHandle(h) : 0;
        *activeProtocol = uint32_t(active);
        return Result(r);
    }

    uint32_t Disconnect(ScardHandle card, uint32_t disposition) override
    {
        return Result(SCardDisconnect(SCARDHANDLE(card), disposition));
    }

    uint32_t Transmit(ScardHandle card, uint32_t protocol, const uint8_t* send, uint32_t sendLength, uint8_t* receive,
                      uint32_t* receiveLength) override
    {
        // Any protocol other than kScardProtocolT0, including T1 or a combination of bits, gets
        // the T1 send header.
        const SCARD_IO_REQUEST* header = protocol == kScardProtocolT0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
        // The room given on entry becomes the PC/SC in/out length; after a failure the caller sees
        // 0 bytes received.
        DWORD length = *receiveLength;
        const LONG r = SCardTransmit(SCARDHANDLE(card), header, send, sendLength, nullptr, receive, &length);
        *receiveLength = r == SCARD_S_SUCCESS ? uint32_t(length) : 0;
        return Result(r);
    }
};

// Null means no API is installed; acquire and release ordering make the installed object's writes
// visible to a thread that loads the pointer.
std::atomic<SmartCardApi*> g_installed{nullptr};

}  // namespace

SmartCardApi& HostSmartCardApi()
{
    // Constructed once on first use, even with concurrent callers, and kept until program exit.
    static HostApi host;
    return host;
}

SmartCardApi& SmartCards()
{
    SmartCardApi* api = g_installed.load(std::memory_order_acquire);
    return api != nullptr ? *api : HostSmartCardApi();
}

// acq_rel both publishes the new pointer and sees the old one fully; passing nullptr goes back to
// the host's.
SmartCardApi* SetSmartCardApi(SmartCardApi* api) { return g_installed.exchange(api, std::memory_order_acq_rel); }

}  // namespace platform
