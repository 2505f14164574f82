/*
 * Holds the server client's single, process-wide state and manages its buffers. Server_InitSockets
 * resets both channels and the counters. AllocateBuffers then places the two send blocks, the
 * compression block and the receive record. Server_FreiePuffer frees those blocks again.
 * AnswerData returns a channel's received packet, expanded into the compression block when the
 * packet header's code carries the given flag bit. ChannelServices passes logging, logoff and the
 * active check on to the client functions and is installed as the base's server services.
 */
#include "serverclient/channel/clientsocket.h"

#include <cstring>
#include <new>

#include "platform/clock.h"
#include "serverclient/callcodes_serverclient.h"
#include "serverclient/channel/channel_support.h"

using namespace serverclient;
using namespace serverclient::channel_support;

namespace serverclient {

ClientState& ServerClient()
{
    // A function-local static, so it is built on the first call and lives until the process ends.
    static ClientState state;
    return state;
}

}  // namespace serverclient

void Server_InitSockets()
{
    ClientState& st = ServerClient();
    st.PufferAngelegt = 0;
    platform::SocketStartup(platform::kSocketVersion, nullptr);
    st.DatenOffset = st.DatenEmpfangen = st.DatenGesamt = 0;
    // Both channels get their index and lose their receive record here; AllocateBuffers later
    // gives only channel 0 one.
    for (uint32_t i = 0; i < 2; ++i) {
        CClientSocket& ch = st.channels[i];
        ch.Close();
        ch.KanalIndex = i;
        ch.ClearCounters();
        ch.EmpfangsPuffer = nullptr;
        ch.Verbunden = 0;
        ch.Angemeldet = 0;
    }
    std::memset(st.LokalGewaehrt, 0, sizeof st.LokalGewaehrt);
    std::memset(st.AufServerGeaendert, 0, sizeof st.AufServerGeaendert);
    st.showProgress = 0;
    st.progressPosition = 0;
}

void Server_ExitSockets() { Server_FreiePuffer(); }

namespace serverclient {

bool AllocateBuffers(CallCodeRec ctx)
{
    ClientState& st = ServerClient();
    if (!st.PufferAngelegt) {
        if (!AllocBlock(&st.sendBuffers[0], kMaxPacketSize, 0, DB_GiveCode2(serverclient::kCC_AllocSend1, ctx.code),
                        ctx.slot, ctx.passAlong, "Socket-Send-Buffer 1", base::OwnerVar(&st.sendData[0])) ||
            !AllocBlock(&st.sendBuffers[1], kMaxPacketSize, 0, DB_GiveCode2(serverclient::kCC_AllocSend2, ctx.code),
                        ctx.slot, ctx.passAlong, "Socket-Send-Buffer 2", base::OwnerVar(&st.sendData[1])) ||
            !AllocBlock(&st.compressionBuffer, kMaxPacketSize, 0,
                        DB_GiveCode2(serverclient::kCC_AllocCompression, ctx.code), ctx.slot, ctx.passAlong,
                        "Socket-TCP-CompressExpand-Buffer", base::OwnerVar(&st.compressionData))) {
            // The flag is set before freeing because Server_FreiePuffer returns early when it is
            // 0; set first, it frees whichever blocks were placed before the one that failed.
            st.PufferAngelegt = 1;
            Server_FreiePuffer();
            return false;
        }
        // The client's state lives until the process ends, the blocks only
        // until Server_FreiePuffer: at the end the process's memory goes with
        // it, and the manager that placed them may be gone by then.
        for (PtrRec* r : {&st.sendBuffers[0], &st.sendBuffers[1], &st.compressionBuffer})
            r->flags |= base::kPtrExempt;
        st.PufferAngelegt = 1;
        st.KompressionAktiv = 1;
    }
    // The receive record is allocated once and outlives Server_FreiePuffer; a failed nothrow new
    // leaves it null, and the call returns false.
    if (!st.receiveRecord)
        st.receiveRecord.reset(new (std::nothrow) uint8_t[kMaxPacketSize]);
    if (!st.receiveRecord)
        return false;
    st.channels[0].EmpfangsPuffer = st.receiveRecord.get();
    return true;
}

bool ServerModeOn() { return ServerClient().ServerModus != 0; }

const uint8_t* AnswerData(int channel, uint8_t flagBit)
{
    ClientState& st = ServerClient();
    // channel & 1 maps any value to 0 or 1 (3 gives 1); channel 1 gets no receive record here, so
    // it can yield null.
    const uint8_t* a = st.channels[channel & 1].EmpfangsPuffer;
    if (!a)
        return nullptr;
    // Entpackt tells whether the returned bytes are the expanded copy; a packet whose flag bit is
    // clear is returned in place.
    if ((ServerPaketKopf::At(a).Code() & flagBit) == 0) {
        st.Entpackt = 0;
        return a;
    }
    if (!st.compressionData || !ExpandPacket(a, st.compressionData, kMaxPacketSize, flagBit))
        return nullptr;
    st.Entpackt = 1;
    return st.compressionData;
}

void ChannelServices::Protokolleintrag(const char* text, const CallCodeRec& rec)
{
    Server_ProtokolleintragGeschuetzt(text, rec);
}

void ChannelServices::Abmelden() { Server_AbmeldenClient(); }

bool ChannelServices::IstAktiv() { return ServerModeOn(); }

ChannelServices& InstallServerClientChannelServices()
{
    static ChannelServices services;
    base::SetServerServices(&services);
    return services;
}

}  // namespace serverclient

void Server_FreiePuffer()
{
    ClientState& st = ServerClient();
    if (!st.PufferAngelegt)
        return;
    if (st.compressionBuffer.HasBlock() || st.compressionBuffer.IsFlushed())
        MemFree(&st.compressionBuffer, Rec(serverclient::kCC_FreeCompression));
    if (st.sendBuffers[0].HasBlock() || st.sendBuffers[0].IsFlushed())
        MemFree(&st.sendBuffers[0], Rec(serverclient::kCC_FreeSend1));
    if (st.sendBuffers[1].HasBlock() || st.sendBuffers[1].IsFlushed())
        MemFree(&st.sendBuffers[1], Rec(serverclient::kCC_FreeSend2));
    st.PufferAngelegt = 0;
    st.KompressionAktiv = 0;
}

void Server_SetzeAktiv(int kind)
{
    // Only kind 0 switches server mode on; any other kind leaves ServerModus as it is.
    if (kind == 0)
        ServerClient().ServerModus = 1;
}
