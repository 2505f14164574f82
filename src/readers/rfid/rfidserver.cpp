#include "readers/rfid/rfidserver.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/messages/message.h"
#include "platform/byteorder.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "readers/callcodes_readers.h"
#include "ui/dialog.h"

namespace {

std::atomic<ui::WindowHandle> g_debugDialog{0};

// "Funktion '...' nicht implementiert für ..." boxes.
constexpr const char* kPollingIdentive = "Funktion 'Polling' nicht implementiert für Identive";
constexpr const char* kAckMicore = "Funktion 'ACK' nicht implementiert für Micore";
constexpr const char* kAckVava = "Funktion 'ACK' nicht implementiert für VAVA";
constexpr const char* kAckIdentive = "Funktion 'ACK' nicht implementiert für Identive";
constexpr const char* kNackMicore = "Funktion 'NACK' nicht implementiert für Micore";
constexpr const char* kNackVava = "Funktion 'NACK' nicht implementiert für VAVA";
constexpr const char* kNackIdentive = "Funktion 'NACK' nicht implementiert für Identive";

constexpr uint8_t kUserInterfaceBus[] = {0x55, 0x40, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01};
constexpr char kUserInterfaceMicore[] = "led 3S5C6C";
constexpr char kPollBus[] = "N";
constexpr char kPollMicore[] = "catr 0";
constexpr char kReadDoubleId[] = "cread 0";
constexpr uint8_t kGetCardId[] = {0xFF, 0xCA, 0x00, 0x00, 0x00};
constexpr uint32_t kCardAnswerRoom = 200;

void AppendHexBytes(std::string& s, const uint8_t* bytes, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 15]);
    }
}

// One hexadecimal pair of a text answer; false for other characters.
bool HexPair(const uint8_t* p, uint8_t* out)
{
    auto value = [](uint8_t c, int* v) {
        if (c >= '0' && c <= '9')
            *v = c - '0';
        else if (c >= 'A' && c <= 'F')
            *v = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            *v = c - 'a' + 10;
        else
            return false;
        return true;
    };
    int hi = 0, lo = 0;
    if (!value(p[0], &hi) || !value(p[1], &lo))
        return false;
    *out = uint8_t(hi << 4 | lo);
    return true;
}

// Shows a card in the window's controls, when it has them (window's thread).
void ShowCard(ui::MessageWindow& window, const CardRecord& card)
{
    ui::Dialog* dlg = window.ControlsDialog();
    if (dlg == nullptr || dlg->Item(CRFIDServer::kItemAnswer) == nullptr)
        return;
    dlg->SetItemText(CRFIDServer::kItemAnswer, "Karte gelesen");
    dlg->ShowItem(CRFIDServer::kItemAnswer, true);
    dlg->ShowItem(CRFIDServer::kItemHint, false);
    std::string id, id2;
    AppendHexBytes(id, card.Id(), CardRecord::kLenId);
    AppendHexBytes(id2, card.Id2(), CardRecord::kLenId2);
    AppendHexBytes(id2, card.Id3(), CardRecord::kLenId3);
    dlg->SetItemText(CRFIDServer::kItemId, id);
    dlg->SetItemText(CRFIDServer::kItemId2, id2);
}

}  // namespace

CRFIDServer::CRFIDServer() { m_threadWait.event = &m_threadEvent; }

CRFIDServer::~CRFIDServer()
{
    StopReaderThread();
    platform::SmartCardApi& cards = platform::SmartCards();
    if (m_cardConnected) {
        cards.Disconnect(m_hCard, platform::kScardLeaveCard);
        m_cardConnected = false;
    }
    if (m_contextEstablished) {
        cards.ReleaseContext(m_hContext);
        m_contextEstablished = false;
    }
}

uint32_t CRFIDServer::Close()
{
    StopReaderThread();
    m_threadEvent.Reset();
    return CSerial::Close();
}

ui::WindowHandle CRFIDServer::SetDebugDialog(ui::WindowHandle window) { return g_debugDialog.exchange(window); }

void CRFIDServer::AppendTraceLine(std::string& trace, const std::string& line)
{
    if (!trace.empty())
        trace += "\r\n";
    trace += line;
    while (trace.size() >= kDebugTraceLimit) {
        const size_t end = trace.find("\r\n");
        if (end == std::string::npos) {
            trace.erase(0, trace.size() - (kDebugTraceLimit - 1));
            break;
        }
        trace.erase(0, end + 2);
    }
}

// --- Commands -----------------------------------------------------------------

uint32_t CRFIDServer::SendCommand(const void* data, uint32_t length, const char* logText, uint32_t commandKind)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    rfid::Bytes frame;
    switch (m_family) {
        case VAVA:
            frame = rfid::FrameVava(bytes, length);
            break;
        case kBusReader:
            frame = rfid::FrameBus(m_busAddress, bytes, length);
            break;
        case Micore:
            frame = rfid::FrameLine(bytes, length);
            break;
        default:
            return 0;  // the PC/SC family writes nothing
    }
    m_answerState.store(kAnswerWaiting);
    if (Debug()) {
        if (const ui::WindowHandle debug = g_debugDialog.load(); debug != 0) {
            std::string line;
            for (size_t i = 0; i < frame.size(); ++i) {
                if (i > 0)
                    line.push_back(' ');
                AppendHexBytes(line, &frame[i], 1);
            }
            line += "  ";
            line += logText != nullptr ? logText : "";
            ui::PostCall(debug, [line](ui::MessageWindow& w) {
                ui::Dialog* dlg = w.ControlsDialog();
                if (dlg == nullptr || dlg->Item(kItemDebugTrace) == nullptr)
                    return;
                std::string trace = dlg->GetItemText(kItemDebugTrace);
                AppendTraceLine(trace, line);
                dlg->SetItemText(kItemDebugTrace, trace);
            });
        }
    }
    // The reader thread's own writes pass the guard; every other thread's writes
    // are foreground operations, so that they never overlap a poll.
    return Write(OnReaderThread(), frame.data(), uint32_t(frame.size()), logText, commandKind, nullptr, nullptr,
                 platform::kInfinite);
}

uint32_t CRFIDServer::WriteRaw(const uint8_t* data, uint32_t length, const char* logText)
{
    return Write(OnReaderThread(), data, length, logText, kCommandPlain, nullptr, nullptr, platform::kInfinite);
}

uint32_t CRFIDServer::NotSupported(const char* text, uint16_t callCode)
{
    ShowInfoBox(text, CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(callCode)), 0, 0);
    return platform::kErrNotSupported;
}

uint32_t CRFIDServer::Polling()
{
    switch (m_family) {
        case kBusReader:
            return SendCommand(kPollBus, 1, "Polling", kCommandPlain);
        case Micore:
            return SendCommand(kPollMicore, sizeof kPollMicore - 1, "Polling", kCommandPlain);
        case Identive:
            return NotSupported(kPollingIdentive, rfid::kCC_ReadersPollingMissing);
        default:
            return 0;  // `VAVA` polls with nothing
    }
}

uint32_t CRFIDServer::SetUserInterface()
{
    static constexpr const char* kLog = "Set User Interface (LEDs)";
    switch (m_family) {
        case kBusReader:
            return SendCommand(kUserInterfaceBus, sizeof kUserInterfaceBus, kLog, kCommandPlain);
        case Micore:
            return SendCommand(kUserInterfaceMicore, sizeof kUserInterfaceMicore - 1, kLog, kCommandPlain);
        default:
            return 0;
    }
}

uint32_t CRFIDServer::DoAck()
{
    static constexpr uint8_t kAckBytes[] = {rfid::kDle, rfid::kAck};
    switch (m_family) {
        case kBusReader:
            return WriteRaw(kAckBytes, sizeof kAckBytes, "DoAck");
        case Micore:
            return NotSupported(kAckMicore, rfid::kCC_ReadersAckMissing);
        case VAVA:
            return NotSupported(kAckVava, rfid::kCC_ReadersAckMissing);
        default:
            return NotSupported(kAckIdentive, rfid::kCC_ReadersAckMissing);
    }
}

uint32_t CRFIDServer::DoNack()
{
    static constexpr uint8_t kNakBytes[] = {rfid::kDle, rfid::kNak};
    switch (m_family) {
        case kBusReader:
            return WriteRaw(kNakBytes, sizeof kNakBytes, "DoNack");
        case Micore:
            return NotSupported(kNackMicore, rfid::kCC_ReadersNackMissing);
        case VAVA:
            return NotSupported(kNackVava, rfid::kCC_ReadersNackMissing);
        default:
            return NotSupported(kNackIdentive, rfid::kCC_ReadersNackMissing);
    }
}

// --- Receiving ------------------------------------------------------------------

void CRFIDServer::HandleReceived(const uint8_t* data, uint32_t length)
{
    while (length > 0) {
        const uint32_t take = std::min(length, kReceiveSize - m_rxCount);
        std::memcpy(m_rx + m_rxCount, data, take);
        m_rxCount += take;
        data += take;
        length -= take;
        for (;;) {
            if (m_rxCount == 0)
                break;
            rfid::Frame f;
            if (m_family == kBusReader) {
                f = rfid::FindBusFrame(m_rx, m_rxCount);
            } else if (m_family == Micore) {
                f = rfid::FindLineFrame(m_rx, m_rxCount);
            } else {
                // `VAVA` answers are not read; nothing else sends.
                f.status = rfid::Frame::Status::kGarbage;
                f.length = m_rxCount;
            }
            if (f.status == rfid::Frame::Status::kIncomplete)
                break;
            m_rxFrameLength = f.length;
            std::memmove(m_rx, m_rx + f.length, m_rxCount - f.length);
            m_rxCount -= f.length;
            if (f.status == rfid::Frame::Status::kFrame)
                HandleFrame(f);
        }
        // A buffer that fills without a frame end would never hear again: it starts
        // over (frames are far shorter than the buffer, so only noise gets here).
        if (m_rxCount == kReceiveSize)
            m_rxCount = 0;
    }
}

void CRFIDServer::HandleFrame(const rfid::Frame& f)
{
    ++m_frameCount;
    m_control = f.control;
    m_checkError = f.checkError;
    m_payloadLength = f.payloadLength;
    std::memcpy(m_payload, f.payload, f.payloadLength);

    const bool bus = m_family == kBusReader;
    const bool payloadFrame = !bus || f.control == rfid::kSoh || f.control == rfid::kStx;
    if (bus && f.control == rfid::kNak)
        m_answerState.store(kRefused);
    if (bus && f.control == rfid::kAck)
        m_answerState.store(kAnswered);

    if (m_answerHandshake.load() != 0) {
        if (bus && payloadFrame) {
            if (f.checkError)
                DoNack();
            else
                DoAck();
            const bool noChange = m_payloadLength >= 3 && m_payload[1] == 's' && m_payload[2] == '0';
            m_answerHandshake.store(noChange ? 3 : 2);
        }
        if (!bus)
            m_answerState.store(kAnswered);
        return;
    }
    if (const ui::WindowHandle w = m_hWnd.load(); w != 0 && Debug()) {
        ui::PostMessage(w, ui::WM_APP, kDebugNotification, 0);
        return;
    }
    if (bus) {
        if (f.control == rfid::kDc1) {
            Polling();
            m_answerState.store(kRepolled);
        } else if (f.control == rfid::kDc2) {
            m_answerState.store(kAnswered);
        } else if (payloadFrame) {
            HandleBusPayload(f);
        }
        return;
    }
    m_answerState.store(kAnswered);
    HandleLineAnswer();
}

void CRFIDServer::HandleBusPayload(const rfid::Frame& f)
{
    if (f.checkError) {
        // A damaged answer is refused; the reader sends it again.
        DoNack();
        return;
    }
    DoAck();
    if (m_payloadLength < 2)
        return;
    const uint8_t answer = m_payload[1];
    if (answer == 'a') {
        // From the fourth payload byte: 4 bytes in a 7-byte answer, else up to 36.
        m_card.Clear();
        const uint32_t available = m_payloadLength > 3 ? m_payloadLength - 3 : 0;
        const uint32_t n = m_payloadLength == 7 ? 4 : std::min<uint32_t>(available, kCardBlockSize);
        std::memcpy(m_card.bytes, m_payload + 3, n);
        CardEvent();
        return;
    }
    ShowAnswerText();
    if (answer == 's' && m_payloadLength >= 3) {
        const uint8_t status = m_payload[2];
        if (status == 'B')
            RingEvent(kEventStatusWriteError);
        else if (status == 'C')
            RingEvent(kEventStatusWritten);
        else if (status == '=')
            SetUserInterface();
    }
}

void CRFIDServer::HandleLineAnswer()
{
    const uint8_t* p = m_payload;
    const uint32_t n = m_payloadLength;
    if (LastCommandKind() == kCommandReadDoubleId && n >= 44 && p[11] == ',') {
        uint8_t id2[4], id3[3];
        bool ok = true;
        for (int i = 0; i < 4; ++i)
            ok = ok && HexPair(p + 28 + 2 * i, &id2[i]);
        for (int i = 0; i < 3; ++i)
            ok = ok && HexPair(p + 38 + 2 * i, &id3[i]);
        if (ok) {
            std::memcpy(m_card.Id2(), id2, sizeof id2);
            std::memcpy(m_card.Id3(), id3, sizeof id3);
            CardEvent();
        }
        return;
    }
    if (n < 28 || p[19] != ',') {
        m_cardPresent.store(0);
        return;
    }
    if (m_cardPresent.load() != 0)
        return;
    uint8_t id[4];
    for (int i = 0; i < 4; ++i) {
        if (!HexPair(p + 20 + 2 * i, &id[i]))
            return;  // not an identifier: no card is taken from it
    }
    m_cardPresent.store(1);
    m_card.Clear();
    std::memcpy(m_card.Id(), id, sizeof id);
    if (id[3] != 0x88)
        CardEvent();
    else
        SendCommand(kReadDoubleId, sizeof kReadDoubleId - 1, "cread", kCommandReadDoubleId);
}

void CRFIDServer::ShowAnswerText()
{
    const ui::WindowHandle w = m_hWnd.load();
    if (w == 0)
        return;
    CStr200 text;
    DescribeAnswer(text);
    ui::PostCall(w, [t = std::string(text.GetText())](ui::MessageWindow& window) {
        ui::Dialog* dlg = window.ControlsDialog();
        if (dlg != nullptr && dlg->Item(kItemAnswer) != nullptr)
            dlg->SetItemText(kItemAnswer, t);
    });
}

void CRFIDServer::CardEvent()
{
    if (std::atomic<uint8_t>* flag = m_cardReadFlag.load())
        flag->store(1);
    const ui::WindowHandle w = m_hWnd.load();
    if (w != 0)
        ui::PostCall(w, [card = m_card](ui::MessageWindow& window) { ShowCard(window, card); });
    RingEvent(kEventCard);
}

void CRFIDServer::RingEvent(uint8_t kind)
{
    uint32_t position = 0;
    {
        std::lock_guard lock(m_ringMutex);
        m_ringPosition = m_ringPosition >= kRingSize ? 1 : m_ringPosition + 1;
        position = m_ringPosition;
        m_ring[position - 1] = m_card;
        m_ringKind[position - 1] = kind;
    }
    if (const ui::WindowHandle w = m_hWnd.load(); w != 0)
        ui::PostMessage(w, ui::WM_COMMAND, ui::MakeWParam(kCardCommandId, 0), intptr_t(position));
}

uint32_t CRFIDServer::RingPosition() const
{
    std::lock_guard lock(m_ringMutex);
    return m_ringPosition;
}

bool CRFIDServer::GetRingEntry(uint32_t position, CardRecord* card, uint8_t* kind) const
{
    if (position < 1 || position > kRingSize)
        return false;
    std::lock_guard lock(m_ringMutex);
    if (card != nullptr)
        *card = m_ring[position - 1];
    if (kind != nullptr)
        *kind = m_ringKind[position - 1];
    return true;
}

// --- The reader thread ------------------------------------------------------------

uint32_t CRFIDServer::StartReaderThread()
{
    if (m_threadRunning.load())
        return kErrAlreadyInitialized;
    if (m_thread.joinable())
        m_thread.join();  // one that ended by itself
    m_stop.store(false);
    m_threadResult.store(0);
    if (m_family == Identive) {
        platform::SmartCardApi& cards = platform::SmartCards();
        if (!m_contextEstablished) {
            const uint32_t r = cards.EstablishContext(platform::kScardScopeUser, &m_hContext);
            if (r != platform::kScardSuccess)
                return r;
            m_contextEstablished = true;
        }
        if (m_readerName.IsEmpty()) {
            std::vector<std::string> readers;
            const uint32_t r = cards.ListReaders(m_hContext, &readers);
            if (r != platform::kScardSuccess || readers.empty())
                return r != platform::kScardSuccess ? r : platform::kScardENoReadersAvailable;
            m_readerName.Assign(readers.front().c_str());
        }
        m_threadRunning.store(true);
        m_thread = std::thread([this] { PcscThread(); });
        return 0;
    }
    if (!IsOpen())
        return platform::kErrInvalidHandle;
    if (!m_hEvent)
        return platform::kErrInvalidFunction;  // the thread's waits are overlapped
    m_threadRunning.store(true);
    m_thread = std::thread([this] { SerialThread(); });
    return 0;
}

void CRFIDServer::StopReaderThread()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_stopMutex);
        m_stop.store(true);
    }
    m_stopChanged.notify_all();
    if (m_family == Identive) {
        // A cancel ends a pending status wait; one that comes while the thread is
        // between two waits finds nothing to end, so it is repeated until the
        // thread has seen the stop flag.
        while (!WaitForThreadEnd(50)) {
            if (m_contextEstablished)
                platform::SmartCards().Cancel(m_hContext);
        }
    } else {
        // Setting the mask again ends the thread's pending event wait.
        if (IsOpen())
            SetEventMask(true, m_eventMask.load());
        m_threadEvent.Set();
    }
    m_thread.join();
    m_stop.store(false);
}

bool CRFIDServer::WaitForThreadEnd(uint32_t ms)
{
    std::unique_lock lock(m_stopMutex);
    return m_stopChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_threadRunning.load(); });
}

void CRFIDServer::ThreadEnded(uint32_t result)
{
    m_threadId.store(std::thread::id());
    {
        std::lock_guard lock(m_stopMutex);
        m_threadResult.store(m_stop.load() ? 0 : result);
        m_threadRunning.store(false);
    }
    m_stopChanged.notify_all();
}

bool CRFIDServer::SleepUnlessStopped(uint32_t ms)
{
    std::unique_lock lock(m_stopMutex);
    return !m_stopChanged.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

void CRFIDServer::SerialThread()
{
    m_threadId.store(std::this_thread::get_id());
    // The fast poll of the family.
    rfid::Bytes fastPoll;
    if (m_family == kBusReader)
        fastPoll = {rfid::kDle, rfid::kEnq, uint8_t('0' + m_busAddress)};
    else if (m_family == Micore)
        fastPoll = rfid::FrameLine(reinterpret_cast<const uint8_t*>(kPollMicore), sizeof kPollMicore - 1);

    uint32_t result = WaitEvent(true, &m_threadWait, 0);
    while (result == 0 && !m_stop.load()) {
        const uint32_t waited = m_threadEvent.Wait(m_hWnd.load() != 0 ? kWaitWithWindowMs : kWaitWithoutWindowMs);
        if (m_stop.load())
            break;
        if (waited == platform::kWaitObject0) {
            if (m_answerHandshake.load() == 0 && !SleepUnlessStopped(kSettleMs))
                break;
            if (!platform::GetSerialOverlappedResult(&m_threadWait, nullptr, false)) {
                result = platform::GetLastError();
                break;
            }
            m_events = TakeEvents();
            platform::SerialStatus status;
            platform::ClearSerialErrors(PortHandle(), &m_lineErrors, &status);
            result = WaitEvent(true, &m_threadWait, 0);
            if (result != 0)
                break;
            if (status.inQueue > 0) {
                uint8_t buffer[kReceiveSize];
                const uint32_t want = std::min(status.inQueue, kReceiveSize);
                uint32_t got = 0;
                if (Read(true, buffer, want, &got, nullptr, kWaitWithoutWindowMs) == 0 && got > 0)
                    HandleReceived(buffer, got);
            }
            if (m_answerHandshake.load() == 0)
                SleepUnlessStopped(kSettleMs);
            continue;
        }
        // No event: poll when it is due.
        if (m_answerHandshake.load() != 0 || PollBusy())
            continue;
        const uint8_t state = m_answerState.load();
        const int64_t now = platform::QueryPerformanceCounter();
        const int64_t since = now - LastWriteTime();
        const int64_t interval = PollInterval();
        const bool due = (state == kAnswered && since >= interval) || (state >= kRefused && since >= 100 * interval);
        if (due) {
            if (TryBeginPoll()) {
                if (m_family == VAVA) {
                    Polling();
                } else {
                    Write(true, fastPoll.data(), uint32_t(fastPoll.size()),
                          state == kAnswered ? "Fastpoll" : "Fastpoll nach TIMEOUT", kCommandPlain, nullptr, nullptr,
                          platform::kInfinite);
                    m_answerState.store(kPolled);
                }
                EndPoll();
            }
            m_lastWriteTime.store(platform::QueryPerformanceCounter());
        }
        SleepUnlessStopped(kSettleMs);
    }
    if (IsOpen())
        platform::CancelSerialIo(PortHandle(), &m_threadWait);
    ThreadEnded(result);
}

bool CRFIDServer::ReadPcscCard()
{
    platform::SmartCardApi& cards = platform::SmartCards();
    uint32_t protocol = 0;
    uint32_t r = cards.Connect(m_hContext, m_readerName.GetText(), platform::kScardShareShared,
                               platform::kScardProtocolT0 | platform::kScardProtocolT1, &m_hCard, &protocol);
    if (r != platform::kScardSuccess) {
        m_lastCardError.store(r);
        return false;
    }
    m_cardConnected = true;
    uint8_t answer[kCardAnswerRoom];
    uint32_t length = sizeof answer;
    r = cards.Transmit(m_hCard, protocol, kGetCardId, sizeof kGetCardId, answer, &length);
    cards.Disconnect(m_hCard, platform::kScardLeaveCard);
    m_cardConnected = false;
    if (r != platform::kScardSuccess) {
        m_lastCardError.store(r);
        return false;
    }
    // The identifier, then the status word 90 00.
    if (length < 2 + 4 || length > sizeof answer || answer[length - 2] != 0x90 || answer[length - 1] != 0x00)
        return false;
    m_card.Clear();
    uint8_t* id = m_card.Id();
    if (length <= 8) {
        for (int i = 0; i < 4; ++i)
            id[i] = answer[3 - i];
    } else {
        uint8_t* id2 = m_card.Id2();
        uint8_t* id3 = m_card.Id3();
        for (int i = 0; i < 4; ++i)
            id2[i] = answer[6 - i];
        for (int i = 0; i < 3; ++i)
            id3[i] = answer[2 - i];
        for (int i = 0; i < 3; ++i)
            id[i] = answer[2 - i];
        id[3] = 0x88;
    }
    const uint32_t words[3] = {platform::LoadLE32(m_card.Id()), platform::LoadLE32(m_card.Id2()),
                               uint32_t(m_card.Id3()[0] | m_card.Id3()[1] << 8 | m_card.Id3()[2] << 16)};
    if (m_haveLastId && std::equal(words, words + 3, m_lastId))
        return true;
    std::copy(words, words + 3, m_lastId);
    m_haveLastId = true;
    CardEvent();
    return true;
}

void CRFIDServer::PcscThread()
{
    m_threadId.store(std::this_thread::get_id());
    platform::SmartCardApi& cards = platform::SmartCards();
    platform::ScardReaderState state;
    state.reader = m_readerName.GetText();
    auto lastChange = std::chrono::steady_clock::now();
    const auto settle = std::chrono::milliseconds(m_cardSettleMs);
    while (!m_stop.load()) {
        uint32_t timeout = platform::kScardInfinite;
        const bool present = (state.currentState & platform::kScardStatePresent) != 0;
        if (present && !m_haveLastId) {
            const auto still = std::chrono::steady_clock::now() - lastChange;
            if (still >= settle) {
                if (!ReadPcscCard()) {
                    // Forget the card and try again once it lay still once more.
                    m_haveLastId = false;
                    lastChange = std::chrono::steady_clock::now();
                }
                continue;
            }
            timeout = uint32_t(std::chrono::ceil<std::chrono::milliseconds>(settle - still).count());
        }
        const uint32_t r = cards.GetStatusChange(m_hContext, timeout, &state, 1);
        if (m_stop.load())
            break;
        if (r == platform::kScardETimeout || r == platform::kScardECancelled)
            continue;
        if (r != platform::kScardSuccess) {
            // The reader or the service went away: forget the card, and try again
            // after a while rather than at once.
            m_lastCardError.store(r);
            m_haveLastId = false;
            state.currentState = platform::kScardStateUnaware;
            if (!SleepUnlessStopped(kReaderRetryMs))
                break;
            continue;
        }
        if (state.eventState & platform::kScardStateChanged) {
            state.currentState = state.eventState & ~platform::kScardStateChanged;
            lastChange = std::chrono::steady_clock::now();
        }
        if ((state.currentState & platform::kScardStatePresent) == 0)
            m_haveLastId = false;
    }
    ThreadEnded(0);
}
