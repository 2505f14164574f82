#include "serverclient/tables/outofband.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/callcode/callcode.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/startup/globals.h"
#include "base/strings/subst.h"
#include "platform/error.h"
#include "serverclient/channel/channel_support.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/channel/serverpacket.h"
#include "serverclient/tables/answer.h"
#include "serverclient/tables/callcodes_servertables.h"
#include "serverclient/tables/changeflags.h"
#include "serverclient/tables/description.h"
#include "serverclient/tables/storageservices.h"
#include "storage/dictionary/catalogue.h"
#include "storage/server/blockfileserver.h"
#include "storage/server/tableaccess.h"

namespace {

using serverclient::ClientState;
using serverclient::kMaxPacketSize;

using serverclient::kCodeCompressed;
using serverclient::kGranted;
using serverclient::kResultMask;
using serverclient::kTableLimit;
constexpr uint8_t kCodeComplete = 0x10;
// Packets kept during one stream or transfer; more than this many mean a
// server that pushes without end, which the client cannot follow.
constexpr size_t kMaxKept = 64;

std::deque<std::vector<uint8_t>> g_kept;
int g_holds = 0;

// The record and the expansion buffer of a packet. The record comes from the
// process's pool of access records, which clears only the places a record
// used; the buffer is made once and reused (it is written before it is read).
// A packet handled while another one is (a box's message loop) gets a buffer
// of its own.
struct PacketWork {
    std::unique_ptr<uint8_t[]> expansion;
    int depth = 0;
};
PacketWork g_work;

class UsePacketWork {
public:
    UsePacketWork() : nested_(g_work.depth++ > 0), record_(storage::NewServerAccessRecord()) {}
    ~UsePacketWork() { --g_work.depth; }
    UsePacketWork(const UsePacketWork&) = delete;
    UsePacketWork& operator=(const UsePacketWork&) = delete;

    storage::ServerAccessRecord& Record() { return *record_; }
    // The buffer a compressed data part expands into (not cleared).
    uint8_t* Expansion()
    {
        if (nested_) {
            ownExpansion_ = std::make_unique_for_overwrite<uint8_t[]>(kMaxPacketSize);
            return ownExpansion_.get();
        }
        if (!g_work.expansion)
            g_work.expansion = std::make_unique_for_overwrite<uint8_t[]>(kMaxPacketSize);
        return g_work.expansion.get();
    }

private:
    bool nested_;
    storage::ServerAccessRecordPtr record_;
    std::unique_ptr<uint8_t[]> ownExpansion_;
};

using serverclient::channel_support::Rec;

[[noreturn]] void EndInvalidPacket(const std::string& reason)
{
    serverclient::EndOnInvalidData(reason, serverclient::kCC_OutOfBandInvalid);
}

// A served table of this process whose images are held.
bool TableOpenHere(uint16_t table)
{
    if (!storage::IsDefinedTable(table))
        return false;
    const storage::FilePart& f = Tab(table).file.file;
    return f.image.HasBlock() || f.image.IsFlushed();
}

// The stream state of the exchange in progress and the compression buffer stay
// as they were while a packet of its own is evaluated and read.
class KeepStreamState {
public:
    KeepStreamState()
        : st_(serverclient::ServerClient()),
          entpackt_(st_.Entpackt),
          offset_(st_.DatenOffset),
          received_(st_.DatenEmpfangen),
          total_(st_.DatenGesamt),
          compression_(st_.compressionData)
    {
    }
    ~KeepStreamState()
    {
        st_.Entpackt = entpackt_;
        st_.DatenOffset = offset_;
        st_.DatenEmpfangen = received_;
        st_.DatenGesamt = total_;
        st_.compressionData = compression_;
    }
    // A compressed packet expands into a buffer of its own.
    void OwnCompressionBuffer(uint8_t* buffer) { st_.compressionData = buffer; }
    KeepStreamState(const KeepStreamState&) = delete;
    KeepStreamState& operator=(const KeepStreamState&) = delete;

private:
    ClientState& st_;
    uint8_t entpackt_;
    uint32_t offset_, received_, total_;
    uint8_t* compression_;
};

// Whether a packet must wait: a data stream is not yet read to its end, or a
// transfer waits with a copy in progress.
bool MustWait()
{
    const ClientState& st = serverclient::ServerClient();
    return g_holds > 0 || st.DatenEmpfangen < st.DatenGesamt;
}

// Handles a kept packet as if it lay at the start of the receive record; no
// receive runs meanwhile.
void HandleKept(std::vector<uint8_t>& packet)
{
    CClientSocket& ch = serverclient::ServerClient().channels[0];
    uint8_t* const record = ch.EmpfangsPuffer;
    const uint8_t busy = ch.EmpfangBesetzt;
    packet.resize(kMaxPacketSize);
    ch.EmpfangsPuffer = packet.data();
    ch.EmpfangBesetzt = 1;
    struct Restore {
        CClientSocket& ch;
        uint8_t* record;
        uint8_t busy;
        ~Restore()
        {
            ch.EmpfangsPuffer = record;
            ch.EmpfangBesetzt = busy;
        }
    } restore{ch, record, busy};
    Server_OutOfBandData();
}

}  // namespace

void Server_OutOfBandData()
{
    ClientState& st = serverclient::ServerClient();
    // 1.
    storage::ClearOutOfBandMarkers();
    uint8_t* packet = st.channels[0].EmpfangsPuffer;
    if (!packet)
        return;
    ServerPaketKopf& k = ServerPaketKopf::At(packet);
    const uint32_t size = std::min(k.SizeInhalt(), kMaxPacketSize);

    // 2. A record of its own: the one of an access in progress stays as it is.
    UsePacketWork work;
    storage::ServerAccessRecord* const notice = &work.Record();
    storage::InUseInfo inUse;
    if (!Server_LeseEmpfangsDaten(packet, size, *notice, inUse))
        EndInvalidPacket(LastErrorText());

    // 3.
    const uint8_t code = k.Code();
    if ((code & kResultMask) != kGranted)
        return;
    if (notice->TableCount() < 1)
        EndInvalidPacket("Keine Tabelle");
    // A number no client can hold is invalid; a table this process does not
    // hold open (never opened, or closed since the server sent the notice)
    // concerns nothing here.
    const uint16_t table = notice->TableNumber(0);
    if (table >= kTableLimit)
        EndInvalidPacket("Tabelle " + std::to_string(table));
    if (!TableOpenHere(table))
        return;
    if (Tab(table).file.accessLevel != storage::kLevelNone)
        Testmeldung_Rec(base::SubstituteArgs("DEBUG: OutOfBandData received in access-mode, LUOCC=%1, LUCC=%2, "
                                             "LZCC=%3.",
                                             {std::to_string(LUOCC), std::to_string(LUCC), std::to_string(LZCC)})
                            .c_str(),
                        Rec(serverclient::kCC_OutOfBandInAccess), 0);

    // 4. Its data are the whole stream: no part may be asked for.
    KeepStreamState keep;
    const uint32_t offset = uint32_t(serverclient::kDescriptionEnd.Load(packet));
    const uint32_t announced = uint32_t(serverclient::kStreamLength.Load(packet));
    const uint64_t expanded = (code & kCodeCompressed) ? uint64_t(k.SizeUnkompr()) : uint64_t(size);
    if (offset < serverclient::kDescriptionStart || offset > size || expanded < offset || expanded > kMaxPacketSize ||
        announced != expanded - offset)
        EndInvalidPacket("Datenbeginn " + std::to_string(offset) + ", Paketlänge " + std::to_string(size) + ", Daten " +
                         std::to_string(announced));
    if (code & kCodeCompressed)
        keep.OwnCompressionBuffer(work.Expansion());
    if ((Server_AuswertungAntwort(packet, size, inUse, *notice) & kResultMask) != kGranted)
        return;

    // 5.
    BDatei& file = Tab(table).file;
    file.serverReload = 0;
    Idx_Server_Auswertung_OutOfBand(file, *notice, Rec(serverclient::kCC_OutOfBandApply));
    if (st.DatenOffset != ServerPaketKopf::At(packet).SizeInhalt())
        EndInvalidPacket("Daten gelesen bis " + std::to_string(st.DatenOffset) + " von " +
                         std::to_string(ServerPaketKopf::At(packet).SizeInhalt()));

    // 6.
    if (code & kCodeComplete) {
        file.serverComplete = 1;
        Server_SetzeTabelleGeaendert(table, false);
    } else {
        file.serverComplete = 0;
        Server_SetzeTabelleGeaendert(table, true);
    }
}

void serverclient::OutOfBandHook(const uint8_t* packet, uint32_t size)
{
    // Table access runs on channel 0 alone.
    ClientState& st = ServerClient();
    if (packet != st.channels[0].EmpfangsPuffer || size < ServerPaketKopf::kSize || size > kMaxPacketSize)
        return;
    if (MustWait()) {
        if (g_kept.size() >= kMaxKept)
            EndInvalidPacket("Mehr als " + std::to_string(kMaxKept) + " Datenpakete während einer Übertragung");
        g_kept.emplace_back(packet, packet + size);
        storage::SetOutOfBandMarker(storage::OutOfBandMarker::kPending);
        return;
    }
    ApplyKeptOutOfBandData();
    Server_OutOfBandData();
}

void serverclient::ApplyKeptOutOfBandData()
{
    while (!g_kept.empty() && !MustWait()) {
        std::vector<uint8_t> packet = std::move(g_kept.front());
        g_kept.pop_front();
        HandleKept(packet);
    }
}

serverclient::HoldOutOfBandData::HoldOutOfBandData() { ++g_holds; }
serverclient::HoldOutOfBandData::~HoldOutOfBandData() { --g_holds; }

size_t serverclient::KeptOutOfBandPackets() { return g_kept.size(); }

void serverclient::ResetOutOfBandData()
{
    g_kept.clear();
    g_holds = 0;
    g_work.expansion.reset();
}
