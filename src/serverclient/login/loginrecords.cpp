/*
 * Builds the fixed-layout login request for channel 0 from the access data and this workstation.
 * ThisWorkstation gathers the computer name, user, session, computer number and compression flag
 * from process-wide state. BuildLoginRequest zeroes the buffer, writes the header and every field,
 * then passes the finished bytes to Server_AnmeldungVerwuerfeln.
 */
#include "serverclient/login/loginrecords.h"

#include <algorithm>
#include <cstring>

#include "base/startup/globals.h"
#include "platform/clock.h"
#include "platform/processes/sysinfo.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/login/login.h"
#include "serverclient/login/remotesession.h"

namespace serverclient {

void LoginRequest::SetText(const platform::WireField& f, std::string_view text)
{
    // Text longer than the field is cut to the field length with no terminator. Shorter text gets
    // a 0, and the rest of the field is filled with random bytes rather than zeros. For example,
    // "ab" in a 5-byte field becomes 'a', 'b', 0 and two random bytes.
    uint8_t* p = bytes + f.offset;
    const size_t len = std::min<size_t>(text.size(), f.length);
    if (len)
        std::memcpy(p, text.data(), len);
    if (len < f.length) {
        p[len] = 0;
        if (len + 1 < f.length)
            platform::RandomBytes(p + len + 1, f.length - len - 1);
    }
}

Workstation ThisWorkstation()
{
    Workstation ws;
    ws.remoteSession = IsRemoteSession();
    CStr200 name;
    GetRechnername(name);
    ws.computerName = name.GetText();
    ws.userName = platform::GetUserName().value_or("");
    ws.session = SessionNr;
    ws.computerNumber = ServerClient().RechnerNr;
    ws.compression = ServerClient().KompressionAktiv;
    return ws;
}

void BuildLoginRequest(LoginRequest& req, const ZugangsdatenRec& zd, const Workstation& ws, bool forced)
{
    using R = LoginRequest;
    std::memset(req.bytes, 0, sizeof req.bytes);
    ServerPaketKopf& k = req.Kopf();
    k.SetSizeInhalt(R::kSize);
    k.SetBefehl(kCmdLogin);
    k.SetCode(forced ? 1 : 0);
    k.SetFehlercode(R::kFehlercodeValue);
    req.Set(R::kFixed38, 1);
    req.Set(R::kRemoteSession, ws.remoteSession ? 1 : 0);
    req.SetText(R::kComputerName, ws.computerName);
    req.SetText(R::kUserName, ws.userName);
    // Session numbers 0 and 1 are both sent as 1; 2 and above are sent unchanged.
    req.Set(R::kSession, ws.session >= 2 ? uint8_t(ws.session) : 1);
    req.Set(R::kFixed145, 1);
    req.Set(R::kProgramVersion, R::kProgramVersionValue);
    req.Set(R::kFixed150, R::kFixed150Value);
    req.Set(R::kCompression, ws.compression);
    req.Set(R::kFixed155, 1);
    req.Set(R::kGueltig, zd.Gueltig());
    // A nonzero Gueltig selects the cloud fields. Otherwise Firma and ServerPW1 are written as
    // empty text, and only ServerKennung is set.
    const bool cloud = zd.Gueltig() != 0;
    req.SetText(R::kFirma, cloud ? zd.Firma() : std::string_view());
    req.SetText(R::kServerPW1, cloud ? zd.ServerPW1() : std::string_view());
    if (cloud) {
        req.Set(R::kServerLIZ, zd.ServerLIZ());
        req.Set(R::kIPManuell, zd.IPManuell());
        req.Set(R::kPWAusw, zd.PWAusw());
        req.Set(R::kStarterID, zd.StarterID());
    } else {
        req.Set(R::kServerKennung, zd.ServerKennung());
    }
    // Only the last three digits are sent, so 1234 goes out as 234.
    req.Set(R::kRechnerNr, ws.computerNumber % 1000);
    req.SetText(R::kEmptyText343, {});
    req.SetText(R::kEmptyText432, {});
    req.SetText(R::kEmptyText515, {});
    req.Set(R::kFixed603, R::kFixed603Value);
    // This must run after every field is written, because it works on the finished bytes.
    Server_AnmeldungVerwuerfeln(req.bytes + R::kScrambleHeader.offset, req.bytes + R::kScrambledFrom);
}

}  // namespace serverclient
