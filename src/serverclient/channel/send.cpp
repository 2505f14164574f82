#include "serverclient/channel/clientsocket.h"

#include <cstring>
#include <vector>

#include "base/callcode/guards.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "serverclient/callcodes_serverclient.h"
#include "serverclient/channel/channel_support.h"

using namespace serverclient;
using namespace serverclient::channel_support;

// Gives the packet the channel's next block number; true when it moves the
// resume mark.
bool CClientSocket::Number(uint8_t* packet)
{
    ServerPaketKopf& k = ServerPaketKopf::At(packet);
    k.SetBlocknummer(NaechsterSendeBlock);
    ++NaechsterSendeBlock;
    const bool movesMark = MovesResumeMark(k.Befehl());
    if (movesMark)
        WiederaufsetzBlock = NaechsterSendeBlock;
    return movesMark;
}

// Takes back the number of a packet that did not go out whole.
void CClientSocket::UndoNumber(bool movesMark)
{
    --NaechsterSendeBlock;
    ForgetSentFrom(NaechsterSendeBlock);
    if (movesMark || NaechsterSendeBlock < WiederaufsetzBlock)
        WiederaufsetzBlock = NaechsterSendeBlock;
}

void CClientSocket::MarkSent()
{
    ServerClient().LetzterSendezeitpunkt[KanalIndex & 1] = platform::QueryPerformanceCounter();
}

// The state of one packet's write loop.
struct CClientSocket::WriteState {
    WriteState(uint8_t* d, uint32_t n) : data(d), padded(n) {}

    uint8_t* data;    // the packet, with its filler when it has one
    uint32_t padded;  // bytes to write
    uint32_t written = 0;
    uint32_t fehler = 0;  // the error of the last write
    int busyPasses = 0;
    int netnameRetries = 0;
    int64_t lastProgress = NowMs();
    DisplayScope scope;
    SendStatus result = SendStatus::kFailed;

    Step Finish(SendStatus s)
    {
        result = s;
        return Step::kDone;
    }
};

// One write of the rest of the packet: complete at once, left pending, or waited
// for. kNext with the error noted when it did not complete.
CClientSocket::Step CClientSocket::StartWrite(WriteState& w, Pending pending)
{
    const uint32_t before = w.written;
    if (Overlapped.Start(Socket, w.data + w.written, w.padded - w.written)) {
        MarkSent();
        return w.Finish(SendStatus::kSent);
    }
    w.fehler = platform::GetLastError();
    Step s = Step::kNext;
    if (w.fehler == platform::kErrIoPending)
        s = pending == Pending::kMayStayPending ? LeavePending(w) : WaitForWrite(w);
    else
        w.written = uint32_t(w.written + Overlapped.Transferred());
    if (s == Step::kNext && w.written > before)
        w.lastProgress = NowMs();
    return s;
}

// A write that may stay pending: the channel keeps its own copy of the rest
// until the write completes.
CClientSocket::Step CClientSocket::LeavePending(WriteState& w)
{
    const uint32_t already = uint32_t(w.written + Overlapped.Transferred());
    Overlapped.Cancel();
    const ServerPaketKopf& k = ServerPaketKopf::At(w.data);
    PendingPacket.assign(w.data, w.data + w.padded);
    PendingSizeInhalt = k.SizeInhalt();
    PendingLength = w.padded;
    OffenRueckt = MovesResumeMark(k.Befehl());
    if (Overlapped.Start(Socket, PendingPacket.data() + already, w.padded - already)) {
        PendingPacket.clear();
        MarkSent();
        return w.Finish(SendStatus::kSent);
    }
    w.fehler = platform::GetLastError();
    if (w.fehler == platform::kErrIoPending) {
        PendingWritten = already;
        SendeOffen = 1;
        return w.Finish(SendStatus::kSent);
    }
    w.written = uint32_t(already + Overlapped.Transferred());
    PendingPacket.clear();
    return Step::kNext;
}

// Waits for the pending rest, pumping, until it is written, fails or stalls.
CClientSocket::Step CClientSocket::WaitForWrite(WriteState& w)
{
    for (;;) {
        if (Overlapped.Complete(true, std::chrono::milliseconds(1))) {
            w.written = uint32_t(w.written + Overlapped.Transferred());
            MarkSent();
            return w.Finish(SendStatus::kSent);
        }
        w.fehler = platform::GetLastError();
        if (w.fehler != platform::kErrIoIncomplete)
            break;
        if (!Pump())
            return w.Finish(SendStatus::kPumpFailed);
        CheckCancel(w.scope);
        if (NowMs() - w.lastProgress > int64_t(ServerClient().limits.sendStallMs)) {
            w.fehler = platform::kWsaEtimedout;
            break;
        }
    }
    w.written = uint32_t(w.written + Overlapped.Transferred());
    if (Overlapped.Pending())
        Overlapped.Cancel();
    return Step::kNext;
}

// After a write that did not complete: a write on a network name that has gone
// away (ERROR_NETNAME_DELETED) is tried again up to 10 times before it counts as
// a broken connection, a broken connection is rebuilt, a busy socket is waited for.
CClientSocket::Step CClientSocket::AfterWriteError(WriteState& w, int stufe)
{
    platform::Sleep(1);
    if (!Pump())
        return w.Finish(SendStatus::kPumpFailed);
    if (w.fehler == platform::kErrNetnameDeleted && w.netnameRetries < 10) {
        ++w.netnameRetries;
        platform::Sleep(10);
        if (!Pump())
            return w.Finish(SendStatus::kPumpFailed);
        return Step::kAgain;
    }
    bool rebuild = false;
    uint32_t callCode = serverclient::kCC_ReconnectAfterWriteError;
    if (w.fehler == platform::kWsaEconnaborted || w.fehler == platform::kWsaEconnreset) {
        rebuild = true;
        callCode = serverclient::kCC_ReconnectAfterWrite;
    } else if (w.fehler == platform::kErrIoPending || w.fehler == platform::kWsaEwouldblock ||
               (w.fehler == platform::kWsaEnobufs && Verbunden && w.busyPasses <= 1000)) {
        rebuild = false;  // busy
    } else {
        rebuild = Verbunden != 0;
    }
    if (!rebuild && Verbunden && NowMs() - w.lastProgress > int64_t(ServerClient().limits.sendStallMs)) {
        // A write that makes no progress for too long counts as a broken connection.
        rebuild = true;
        w.fehler = platform::kWsaEtimedout;
    }
    return rebuild ? RebuildAfterWrite(w, stufe, callCode) : WaitWhileBusy(w, stufe);
}

// A busy socket: pump (with the wait cursor after ten passes) and write again.
CClientSocket::Step CClientSocket::WaitWhileBusy(WriteState& w, int stufe)
{
    if (!Verbunden)
        return w.Finish(SendStatus::kNotSent);
    if (++w.busyPasses >= 11 && stufe >= 1)
        w.scope.Cursor();
    uint8_t dispatched = 0;
    if (!Pump(&dispatched))
        return w.Finish(SendStatus::kPumpFailed);
    if (!dispatched) {
        platform::Sleep(1);
        if (!Pump())
            return w.Finish(SendStatus::kPumpFailed);
    }
    CheckCancel(w.scope);
    return Step::kAgain;
}

// A broken connection: rebuilt, then the packet counts as sent when all of it
// had gone out, or it is numbered again from the resume mark and written anew.
CClientSocket::Step CClientSocket::RebuildAfterWrite(WriteState& w, int stufe, uint32_t callCode)
{
    ServerPaketKopf& k = ServerPaketKopf::At(w.data);
    const uint32_t size = k.SizeInhalt();
    const bool movesMark = MovesResumeMark(k.Befehl());
    if (w.written < size)
        UndoNumber(movesMark);
    uint32_t block = 0;
    if (!Server_Verbindungswiederaufbau(int(KanalIndex), callCode, stufe, nullptr, w.fehler, block))
        return w.Finish(SendStatus::kFailed);
    ErwarteterBlock = block + 1;
    if (w.written >= size) {
        MarkSent();
        return w.Finish(SendStatus::kSent);
    }
    k.SetBlocknummer(WiederaufsetzBlock);
    NaechsterSendeBlock = WiederaufsetzBlock + 1;
    if (movesMark)
        WiederaufsetzBlock = NaechsterSendeBlock;
    SealPacket(w.data);
    KeepSent(w.data, w.padded);
    w.written = 0;
    w.lastProgress = NowMs();
    return Step::kAgain;
}

// Writes `padded` bytes from `data` (a packet that starts with its header).
SendStatus CClientSocket::SendeSchleife(int stufe, uint8_t* data, uint32_t padded, Pending pending)
{
    WriteState w(data, padded);
    for (;;) {
        Step s = StartWrite(w, pending);
        if (s == Step::kNext)
            s = AfterWriteError(w, stufe);
        if (s == Step::kDone)
            return w.result;
    }
}

SendStatus CClientSocket::Send(int stufe, uint8_t* packet, Pending pending, Filler filler)
{
    if (SendeBesetzt)
        return SendStatus::kNotSent;
    CByteSetObj busy(&SendeBesetzt, 1);
    CByteSetObj status(&ServerClient().Verbindungsstatus, 1);
    if (Socket == platform::kInvalidSocket)
        return SendStatus::kNotSent;
    if (const SendStatus rest = Server_SendeRest(int(KanalIndex), stufe); rest != SendStatus::kSent)
        return rest;
    if (Socket == platform::kInvalidSocket)
        return SendStatus::kNotSent;
    ServerPaketKopf& k = ServerPaketKopf::At(packet);
    const uint32_t size = k.SizeInhalt();
    if (size < ServerPaketKopf::kSize || size > kMaxPacketSize)
        return SendStatus::kFailed;
    Number(packet);
    const uint32_t padded = filler == Filler::kWithout ? size : PaddedLength(size);
    k.SetSizeWennAdd(uint16_t(padded - size));
    SealPacket(packet);
    uint8_t* data = packet;
    if (padded > size) {
        std::memcpy(FuellPuffer, packet, size);
        std::memset(FuellPuffer + size, 0, padded - size);
        data = FuellPuffer;
    }
    KeepSent(data, padded);
    return SendeSchleife(stufe, data, padded, pending);
}

SendStatus CClientSocket::SendAgain(int stufe, uint8_t* packet)
{
    KeepSent(packet, ServerPaketKopf::At(packet).SizeInhalt());
    return SendeSchleife(stufe, packet, ServerPaketKopf::At(packet).SizeInhalt(), Pending::kWait);
}

SendStatus Server_SendePaket(int channel, int stufe, uint8_t* packet, Pending pending, Filler filler)
{
    CLevelSetObj level;
    return ServerClient().channels[channel & 1].Send(stufe, packet, pending, filler);
}

SendStatus Server_SendeRest(int channel, int stufe)
{
    ClientState& st = ServerClient();
    CClientSocket& ch = st.channels[channel & 1];
    if (!ch.SendeOffen)
        return SendStatus::kSent;
    DisplayScope scope;
    uint32_t fehler = 0;
    bool done = false;
    int64_t lastProgress = NowMs();
    size_t lastTransferred = ch.Overlapped.Transferred();
    for (;;) {
        if (ch.Overlapped.Complete(true, std::chrono::milliseconds(1))) {
            done = true;
            break;
        }
        fehler = platform::GetLastError();
        if (fehler != platform::kErrIoIncomplete)
            break;
        if (!Pump())
            return SendStatus::kPumpFailed;
        if (ch.Overlapped.Transferred() != lastTransferred) {
            lastTransferred = ch.Overlapped.Transferred();
            lastProgress = NowMs();
        } else if (NowMs() - lastProgress > int64_t(st.limits.sendStallMs)) {
            fehler = platform::kWsaEtimedout;
            ch.Overlapped.Cancel();
            break;
        }
    }
    ch.SendeOffen = 0;
    const uint32_t total = uint32_t(ch.PendingWritten + ch.Overlapped.Transferred());
    std::vector<uint8_t> packet;
    packet.swap(ch.PendingPacket);
    if (done) {
        st.LetzterSendezeitpunkt[channel & 1] = platform::QueryPerformanceCounter();
        return SendStatus::kSent;
    }
    if (packet.size() < ServerPaketKopf::kSize)
        return SendStatus::kFailed;
    const uint32_t size = ch.PendingSizeInhalt;
    if (total < size) {
        --ch.NaechsterSendeBlock;
        ch.ForgetSentFrom(ch.NaechsterSendeBlock);
        if (ch.OffenRueckt || ch.NaechsterSendeBlock < ch.WiederaufsetzBlock)
            ch.WiederaufsetzBlock = ch.NaechsterSendeBlock;
    }
    uint32_t block = 0;
    if (!Server_Verbindungswiederaufbau(channel, serverclient::kCC_ReconnectAfterWrite, stufe, nullptr, fehler, block))
        return SendStatus::kFailed;
    ch.ErwarteterBlock = block + 1;
    if (total >= size)
        return SendStatus::kSent;
    // Sent again in full, without filler, before the caller's packet.
    ServerPaketKopf& k = ServerPaketKopf::At(packet.data());
    k.SetBlocknummer(ch.WiederaufsetzBlock);
    ch.NaechsterSendeBlock = ch.WiederaufsetzBlock + 1;
    if (ch.OffenRueckt)
        ch.WiederaufsetzBlock = ch.NaechsterSendeBlock;
    k.SetSizeWennAdd(0);
    SealPacket(packet.data());
    return ch.SendAgain(stufe, packet.data());
}
