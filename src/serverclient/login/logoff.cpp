#include "serverclient/channel/clientsocket.h"

#include <cstring>

#include "base/callcode/guards.h"
#include "platform/clock.h"
#include "serverclient/callcodes_serverclient.h"
#include "serverclient/channel/channel_support.h"
#include "serverclient/channel/channelrecords.h"

using namespace serverclient;
using namespace serverclient::channel_support;

namespace {

// Logs the channel off; true when nothing of it is left for the server to work
// on: it was not logged in, or the server answered the logoff.
bool LogOffChannel(int channel)
{
    CClientSocket& ch = ServerClient().channels[channel & 1];
    if (!ch.Verbunden)
        return true;
    bool answered = true;
    if (ch.Angemeldet) {
        ch.Angemeldet = 0;
        CByteSetObj running(&ch.LogoffRunning, 1);
        // After a failure whose box is shown (Verbindungsstatus 2) the logoff
        // is quiet: the fatal end shows its own box only, and a logoff that
        // fails in turn neither shows another nor ends the process again, nor
        // rebuilds the connection: its packet goes on the connection as it
        // is, or not at all.
        const bool quiet = ServerClient().Verbindungsstatus == 2;
        CByteSetObj quietRunning(&ch.QuietLogoffRunning, quiet ? 1 : 0);
        const int stufe = quiet ? 0 : (channel & 1) == 0 ? 2 : 1;
        ServerPaketKopf logoff;
        logoff.SetSizeInhalt(ServerPaketKopf::kSize);
        logoff.SetBefehl(kCmdLogoff);
        ch.Send(stufe, logoff.bytes, Pending::kWait, Filler::kWith);
        Pump();
        // The server's answer ends the wait at once; without one the wait gives
        // up 1.2 s after the send (the 200 ms the server is given to answer and
        // one second more).
        answered =
            Server_WarteAufAntwort(channel, stufe, kCmdLogoff, DB_GiveCode(serverclient::kCC_LogoffWait)).has_value();
    }
    ch.Close();
    ch.Verbunden = 0;
    return answered;
}

}  // namespace

void Server_KanalAbmelden(int channel) { LogOffChannel(channel); }

void Server_AbmeldenClient()
{
    ClientState& st = ServerClient();
    const bool first = LogOffChannel(0);
    const bool second = LogOffChannel(1);
    st.Verbindungsstatus = 1;
    Pump();
    // A logoff the server has answered is done on its side; one it has not
    // answered is given 200 ms more before the buffers go.
    if (!first || !second)
        platform::Sleep(200);
    Server_FreiePuffer();
}

namespace serverclient {

void LogEntryText(const char* text, uint8_t out[1000])
{
    std::memset(out, 0, 1000);
    int n = 0;
    for (const char* p = text ? text : ""; *p && n < 999; ++p) {
        const uint8_t c = uint8_t(*p);
        if (c == '\n') {
            if (n > 0 && out[n - 1] != ' ')
                out[n++] = ' ';
        } else if (c >= 32) {
            out[n++] = c;
        }
    }
}

}  // namespace serverclient

namespace {

void SendLogEntry(const char* text, const CallCodeRec& rec)
{
    ClientState& st = ServerClient();
    CByteSetObj status(&st.Verbindungsstatus, 1);
    LogEntryPacket entry;
    entry.Kopf().SetSizeInhalt(LogEntryPacket::kSize);
    entry.Kopf().SetBefehl(kCmdLogEntry);
    entry.SetChain(rec.code);
    entry.SetRechnerNr(uint16_t(st.RechnerNr % 1000));
    LogEntryText(text, entry.Text());
    // The channel copies the packet when the write stays pending.
    st.channels[0].Send(2, entry.bytes, Pending::kMayStayPending, Filler::kWithout);
}

}  // namespace

void Server_SendeProtokolleintrag(const char* text, const CallCodeRec& rec)
{
    ClientState& st = ServerClient();
    if (!st.ServerModus || st.Verbindungsstatus == 1 || st.DatenEmpfangen < st.DatenGesamt)
        return;
    SendLogEntry(text, rec);
}

void Server_SendeWarteProtokolleintrag(const char* text, const CallCodeRec& rec)
{
    ClientState& st = ServerClient();
    if (!st.ServerModus || st.DatenEmpfangen < st.DatenGesamt)
        return;
    SendLogEntry(text, rec);
}

void Server_ProtokolleintragGeschuetzt(const char* text, const CallCodeRec& rec)
{
    ClientState& st = ServerClient();
    if (st.Verbindungsstatus == 2) {
        Server_SendeProtokolleintrag(text, rec);
        return;
    }
    CByteSetObj dbAktiv(st.dbAktiv, 1);
    CLevelSetObj level;
    Server_SendeProtokolleintrag(text, rec);
}
