/*
 * Drives an RFID reader of one of several families. The bus, line and CRC families go through the
 * serial port of CSerial, and a PC/SC family goes through the smart-card API. StartReaderThread
 * starts a reader thread, which StopReaderThread, Close or the destructor stop. For serial
 * families the thread waits for port events, feeds received bytes through HandleReceived into
 * HandleFrame and sends a poll when one is due; for the PC/SC family it waits for card status
 * changes and reads the identifier. Answers update answerState_, bus payload frames are
 * acknowledged, and card answers end in CardEvent. CardEvent stores the card in a mutex-guarded
 * ring whose position is posted to the window, and all screen updates are posted to the window's
 * thread.
 */
#include "readers/rfid/rfidserver.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/messages/message.h"
#include "platform/byteorder.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "readers/callcodes_readers.h"
#include "ui/dialog/dialog.h"

using readers::CardRecord;

namespace {

// The debug dialog is shared by every instance. SetDebugDialog exchanges it atomically and returns
// the previous handle, and SendCommand may read it on any thread.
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
    // Writes upper-case hex pairs with no separator, so the bytes 0A FF give 0AFF.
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
    // Both characters must be hex digits in either case; "3f" gives 0x3F.
    if (!value(p[0], &hi) || !value(p[1], &lo))
        return false;
    *out = uint8_t(hi << 4 | lo);
    return true;
}

// Shows a card in the window's controls, when it has them (window's thread).
void ShowCard(ui::MessageWindow& window, const CardRecord& card)
{
    // A window without a dialog, or whose dialog lacks the answer item, is left as it is.
    ui::Dialog* dlg = window.ControlsDialog();
    if (dlg == nullptr || dlg->Item(CRFIDServer::kItemAnswer) == nullptr)
        return;
    dlg->SetItemText(CRFIDServer::kItemAnswer, "Karte gelesen");
    dlg->ShowItem(CRFIDServer::kItemAnswer, true);
    dlg->ShowItem(CRFIDServer::kItemHint, false);
    std::string id, id2;
    AppendHexBytes(id, card.Id(), CardRecord::kLenId);
    AppendHexBytes(id2, card.Id2(), CardRecord::kLenId2);
    // The second identifier field shows the four bytes of Id2 followed by the three of Id3, 14 hex
    // digits in all.
    AppendHexBytes(id2, card.Id3(), CardRecord::kLenId3);
    dlg->SetItemText(CRFIDServer::kItemId, id);
    dlg->SetItemText(CRFIDServer::kItemId2, id2);
}

}  // namespace

// Links the overlapped wait structure to threadEvent_, which SerialThread waits on after arming
// WaitEvent with threadWait_.
CRFIDServer::CRFIDServer() { threadWait_.event = &threadEvent_; }

CRFIDServer::~CRFIDServer()
{
    // The thread is stopped first, so it no longer uses hCard_ or hContext_ when they are
    // released.
    StopReaderThread();
    platform::SmartCardApi& cards = platform::SmartCards();
    if (cardConnected_) {
        cards.Disconnect(hCard_, platform::kScardLeaveCard);
        cardConnected_ = false;
    }
    if (contextEstablished_) {
        cards.ReleaseContext(hContext_);
        contextEstablished_ = false;
    }
}

uint32_t CRFIDServer::Close()
{
    StopReaderThread();
    // StopReaderThread sets threadEvent_ to wake the thread. The reset keeps a later start from
    // waking at once on that old signal.
    threadEvent_.Reset();
    return CSerial::Close();
}

ui::WindowHandle CRFIDServer::SetDebugDialog(ui::WindowHandle window) { return g_debugDialog.exchange(window); }

void CRFIDServer::AppendTraceLine(std::string& trace, const std::string& line)
{
    if (!trace.empty())
        trace += "\r\n";
    trace += line;
    // Whole lines are dropped from the front until the text is shorter than kDebugTraceLimit. A
    // single line longer than that keeps only its last kDebugTraceLimit - 1 characters.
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
    switch (family_) {
        case VAVA:
            frame = rfid::FrameVava(bytes, length);
            break;
        case kBusReader:
            frame = rfid::FrameBus(busAddress_, bytes, length);
            break;
        case Micore:
            frame = rfid::FrameLine(bytes, length);
            break;
        default:
            return 0;  // the PC/SC family writes nothing
    }
    // Marks the command as waiting before the write. HandleFrame later moves the state to answered
    // or refused, and the poll timing in SerialThread reads it.
    answerState_.store(kAnswerWaiting);
    if (Debug()) {
        if (const ui::WindowHandle debug = g_debugDialog.load(); debug != 0) {
            std::string line;
            // The debug line lists the framed bytes as spaced hex pairs, such as 10 02 31 4E 10 03
            // and the two check characters for a bus poll at address 1, followed by the log text.
            for (size_t i = 0; i < frame.size(); ++i) {
                if (i > 0)
                    line.push_back(' ');
                AppendHexBytes(line, &frame[i], 1);
            }
            line += "  ";
            line += logText != nullptr ? logText : "";
            // The line is copied into the call, and the trace text is read, trimmed and written
            // back on the dialog's window thread.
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
    // Writes the bytes unframed, as needed for the two-byte bus ACK and NAK.
    return Write(OnReaderThread(), data, length, logText, kCommandPlain, nullptr, nullptr, platform::kInfinite);
}

uint32_t CRFIDServer::NotSupported(const char* text, uint16_t callCode)
{
    // Shows the info box and hands the not-supported error back to the caller.
    ShowInfoBox(text, CallCodeRec::CallCodeRec_CodeOnly(DB_GiveCode(callCode)), 0, 0);
    return platform::kErrNotSupported;
}

uint32_t CRFIDServer::Polling()
{
    switch (family_) {
        case kBusReader:
            return SendCommand(kPollBus, 1, "Polling", kCommandPlain);
        case Micore:
            // The sizeof minus 1 leaves out the string terminator, and FrameLine adds CR LF.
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
    switch (family_) {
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
    switch (family_) {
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
    switch (family_) {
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
        // Copies only what fits after the bytes already in rx_. Anything left of data is taken in
        // the next pass, once frames have been removed.
        const uint32_t take = std::min(length, kReceiveSize - rxCount_);
        std::memcpy(rx_ + rxCount_, data, take);
        rxCount_ += take;
        data += take;
        length -= take;
        for (;;) {
            if (rxCount_ == 0)
                break;
            rfid::Frame f;
            if (family_ == kBusReader) {
                f = rfid::FindBusFrame(rx_, rxCount_);
            } else if (family_ == Micore) {
                f = rfid::FindLineFrame(rx_, rxCount_);
            } else {
                // `VAVA` answers are not read; nothing else sends.
                f.status = rfid::Frame::Status::kGarbage;
                f.length = rxCount_;
            }
            // An incomplete frame stays at the front of rx_ until more bytes arrive.
            if (f.status == rfid::Frame::Status::kIncomplete)
                break;
            rxFrameLength_ = f.length;
            // Frames and garbage alike are removed from the front, and the scan then resumes on
            // the bytes that are left.
            std::memmove(rx_, rx_ + f.length, rxCount_ - f.length);
            rxCount_ -= f.length;
            if (f.status == rfid::Frame::Status::kFrame)
                HandleFrame(f);
        }
        // A buffer that fills without a frame end would never hear again: it starts
        // over (frames are far shorter than the buffer, so only noise gets here).
        if (rxCount_ == kReceiveSize)
            rxCount_ = 0;
    }
}

void CRFIDServer::HandleFrame(const rfid::Frame& f)
{
    // The latest frame's fields are kept in members so that DescribeAnswer, HandleBusPayload and
    // HandleLineAnswer can read them.
    ++frameCount_;
    control_ = f.control;
    checkError_ = f.checkError;
    payloadLength_ = f.payloadLength;
    std::memcpy(payload_, f.payload, f.payloadLength);

    const bool bus = family_ == kBusReader;
    // Only bus frames opened by SOH or STX carry an answer, while every line answer does.
    const bool payloadFrame = !bus || f.control == rfid::kSoh || f.control == rfid::kStx;
    if (bus && f.control == rfid::kNak)
        answerState_.store(kRefused);
    if (bus && f.control == rfid::kAck)
        answerState_.store(kAnswered);

    // During a handshake a bus payload frame is acknowledged or refused. The handshake then moves
    // to 3 for an 's' answer with status '0' and to 2 for any other; the frame is not handled any
    // further.
    if (answerHandshake_.load() != 0) {
        if (bus && payloadFrame) {
            if (f.checkError)
                DoNack();
            else
                DoAck();
            const bool noChange = payloadLength_ >= 3 && payload_[1] == 's' && payload_[2] == '0';
            answerHandshake_.store(noChange ? 3 : 2);
        }
        if (!bus)
            answerState_.store(kAnswered);
        return;
    }
    // In debug mode with a window set, the window only gets a notification and the frame is not
    // handled.
    if (const ui::WindowHandle w = hWnd_.load(); w != 0 && Debug()) {
        ui::PostMessage(w, ui::WM_APP, kDebugNotification, 0);
        return;
    }
    if (bus) {
        // DC1 makes the driver poll at once and marks the state repolled; DC2 counts as an answer.
        if (f.control == rfid::kDc1) {
            Polling();
            answerState_.store(kRepolled);
        } else if (f.control == rfid::kDc2) {
            answerState_.store(kAnswered);
        } else if (payloadFrame) {
            HandleBusPayload(f);
        }
        return;
    }
    answerState_.store(kAnswered);
    HandleLineAnswer();
}

void CRFIDServer::HandleBusPayload(const rfid::Frame& f)
{
    if (f.checkError) {
        // A damaged answer is refused; the reader sends it again.
        DoNack();
        return;
    }
    // Every intact payload frame is acknowledged before it is read, including those too short to
    // hold an answer letter.
    DoAck();
    if (payloadLength_ < 2)
        return;
    const uint8_t answer = payload_[1];
    if (answer == 'a') {
        // From the fourth payload byte: 4 bytes in a 7-byte answer, else up to 36.
        card_.Clear();
        // A 7-byte answer copies its bytes 3 to 6, the identifier. A longer one copies up to
        // kCardBlockSize bytes from offset 3, starting at the identifier and running into the card
        // data.
        const uint32_t available = payloadLength_ > 3 ? payloadLength_ - 3 : 0;
        const uint32_t n = payloadLength_ == 7 ? 4 : std::min<uint32_t>(available, kCardBlockSize);
        std::memcpy(card_.bytes, payload_ + 3, n);
        CardEvent();
        return;
    }
    // Every answer other than a card is shown as text first.
    ShowAnswerText();
    if (answer == 's' && payloadLength_ >= 3) {
        const uint8_t status = payload_[2];
        // Status B and C report the result of a write as ring events. Status '=' sends the
        // user-interface setting again.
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
    const uint8_t* p = payload_;
    const uint32_t n = payloadLength_;
    // This is the answer to the cread sent below. Hex pairs at positions 28 to 35 and 38 to 43
    // give the second and third identifier parts, and the first part already in card_ is kept.
    if (LastCommandKind() == kCommandReadDoubleId && n >= 44 && p[11] == ',') {
        uint8_t id2[4], id3[3];
        bool ok = true;
        for (int i = 0; i < 4; ++i)
            ok = ok && HexPair(p + 28 + 2 * i, &id2[i]);
        for (int i = 0; i < 3; ++i)
            ok = ok && HexPair(p + 38 + 2 * i, &id3[i]);
        if (ok) {
            std::memcpy(card_.Id2(), id2, sizeof id2);
            std::memcpy(card_.Id3(), id3, sizeof id3);
            CardEvent();
        }
        return;
    }
    // An answer with no comma at position 19 counts as "no card", which lets the next card be
    // taken again.
    if (n < 28 || p[19] != ',') {
        cardPresent_.store(0);
        return;
    }
    // A card already taken is not reported again until an answer without one clears cardPresent_.
    if (cardPresent_.load() != 0)
        return;
    uint8_t id[4];
    for (int i = 0; i < 4; ++i) {
        if (!HexPair(p + 20 + 2 * i, &id[i]))
            return;  // not an identifier: no card is taken from it
    }
    cardPresent_.store(1);
    card_.Clear();
    std::memcpy(card_.Id(), id, sizeof id);
    // When the fourth identifier byte is 0x88 the rest of the identifier is read first, and
    // CardEvent then comes from the cread answer.
    if (id[3] != 0x88)
        CardEvent();
    else
        SendCommand(kReadDoubleId, sizeof kReadDoubleId - 1, "cread", kCommandReadDoubleId);
}

void CRFIDServer::ShowAnswerText()
{
    const ui::WindowHandle w = hWnd_.load();
    if (w == 0)
        return;
    CStr200 text;
    DescribeAnswer(text);
    // The text is copied into the call, and the item is set on the window's thread.
    ui::PostCall(w, [t = std::string(text.GetText())](ui::MessageWindow& window) {
        ui::Dialog* dlg = window.ControlsDialog();
        if (dlg != nullptr && dlg->Item(kItemAnswer) != nullptr)
            dlg->SetItemText(kItemAnswer, t);
    });
}

void CRFIDServer::CardEvent()
{
    // A registered flag is raised before the window and the ring hear of the card.
    if (std::atomic<uint8_t>* flag = cardReadFlag_.load())
        flag->store(1);
    const ui::WindowHandle w = hWnd_.load();
    // The call carries its own copy of card_, so the reader thread can overwrite card_ before
    // ShowCard runs.
    if (w != 0)
        ui::PostCall(w, [card = card_](ui::MessageWindow& window) { ShowCard(window, card); });
    RingEvent(kEventCard);
}

void CRFIDServer::RingEvent(uint8_t kind)
{
    uint32_t position = 0;
    {
        std::lock_guard lock(ringMutex_);
        // Positions run from 1 to kRingSize and then wrap to 1, and 0 means nothing has been
        // written yet. Each event overwrites the oldest slot once the ring is full.
        ringPosition_ = ringPosition_ >= kRingSize ? 1 : ringPosition_ + 1;
        position = ringPosition_;
        ring_[position - 1] = card_;
        ringKind_[position - 1] = kind;
    }
    // The window gets only the position and reads the entry through GetRingEntry. If the ring has
    // wrapped in the meantime, that slot may by then hold a newer event.
    if (const ui::WindowHandle w = hWnd_.load(); w != 0)
        ui::PostMessage(w, ui::WM_COMMAND, ui::MakeWParam(kCardCommandId, 0), intptr_t(position));
}

uint32_t CRFIDServer::RingPosition() const
{
    std::lock_guard lock(ringMutex_);
    return ringPosition_;
}

bool CRFIDServer::GetRingEntry(uint32_t position, CardRecord* card, uint8_t* kind) const
{
    if (position < 1 || position > kRingSize)
        return false;
    std::lock_guard lock(ringMutex_);
    if (card != nullptr)
        *card = ring_[position - 1];
    if (kind != nullptr)
        *kind = ringKind_[position - 1];
    return true;
}

// --- The reader thread ------------------------------------------------------------

uint32_t CRFIDServer::StartReaderThread()
{
    if (threadRunning_.load())
        return kErrAlreadyInitialized;
    // A thread that ended by itself is joined first, because assigning to a joinable std::thread
    // terminates the program.
    if (thread_.joinable())
        thread_.join();  // one that ended by itself
    stop_.store(false);
    threadResult_.store(0);
    if (family_ == Identive) {
        platform::SmartCardApi& cards = platform::SmartCards();
        if (!contextEstablished_) {
            const uint32_t r = cards.EstablishContext(platform::kScardScopeUser, &hContext_);
            if (r != platform::kScardSuccess)
                return r;
            contextEstablished_ = true;
        }
        // With no reader name set, the first reader in the list is taken.
        if (readerName_.IsEmpty()) {
            std::vector<std::string> readers;
            const uint32_t r = cards.ListReaders(hContext_, &readers);
            // A successful listing that names no reader becomes the no-readers error.
            if (r != platform::kScardSuccess || readers.empty())
                return r != platform::kScardSuccess ? r : platform::kScardENoReadersAvailable;
            readerName_.Assign(readers.front().c_str());
        }
        threadRunning_.store(true);
        thread_ = std::thread([this] { PcscThread(); });
        return 0;
    }
    if (!IsOpen())
        return platform::kErrInvalidHandle;
    if (!hEvent_)
        return platform::kErrInvalidFunction;  // the thread's waits are overlapped
    // Set before the thread starts, so StopReaderThread and WaitForThreadEnd see it running from
    // the start.
    threadRunning_.store(true);
    thread_ = std::thread([this] { SerialThread(); });
    return 0;
}

void CRFIDServer::StopReaderThread()
{
    // There is nothing to stop when no thread was started or it has already been joined.
    if (!thread_.joinable())
        return;
    {
        // The flag is set under stopMutex_, so a waiter in SleepUnlessStopped can't miss it
        // between its check and its wait.
        std::lock_guard lock(stopMutex_);
        stop_.store(true);
    }
    stopChanged_.notify_all();
    if (family_ == Identive) {
        // A cancel ends a pending status wait; one that comes while the thread is
        // between two waits finds nothing to end, so it is repeated until the
        // thread has seen the stop flag.
        while (!WaitForThreadEnd(50)) {
            if (contextEstablished_)
                platform::SmartCards().Cancel(hContext_);
        }
    } else {
        // Setting the mask again ends the thread's pending event wait.
        if (IsOpen())
            SetEventMask(true, eventMask_.load());
        threadEvent_.Set();
    }
    // stop_ is cleared only after the join, so the thread sees the stop and the next start begins
    // unstopped.
    thread_.join();
    stop_.store(false);
}

bool CRFIDServer::WaitForThreadEnd(uint32_t ms)
{
    std::unique_lock lock(stopMutex_);
    return stopChanged_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !threadRunning_.load(); });
}

void CRFIDServer::ThreadEnded(uint32_t result)
{
    threadId_.store(std::thread::id());
    {
        std::lock_guard lock(stopMutex_);
        // A thread that ended because of a stop reports 0, whatever result it had.
        threadResult_.store(stop_.load() ? 0 : result);
        threadRunning_.store(false);
    }
    stopChanged_.notify_all();
}

bool CRFIDServer::SleepUnlessStopped(uint32_t ms)
{
    std::unique_lock lock(stopMutex_);
    // Returns true when the whole time has passed and false as soon as a stop is requested.
    return !stopChanged_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}

void CRFIDServer::SerialThread()
{
    threadId_.store(std::this_thread::get_id());
    // The fast poll of the family.
    rfid::Bytes fastPoll;
    // The bus fast poll is an unframed 10 05 plus the address character, so address 1 gives 10 05
    // 31.
    if (family_ == kBusReader)
        fastPoll = {rfid::kDle, rfid::kEnq, uint8_t('0' + busAddress_)};
    else if (family_ == Micore)
        fastPoll = rfid::FrameLine(reinterpret_cast<const uint8_t*>(kPollMicore), sizeof kPollMicore - 1);

    // Arms the first overlapped event wait; if this fails, the loop never runs and the thread ends
    // with that error.
    uint32_t result = WaitEvent(true, &threadWait_, 0);
    while (result == 0 && !stop_.load()) {
        const uint32_t waited = threadEvent_.Wait(hWnd_.load() != 0 ? kWaitWithWindowMs : kWaitWithoutWindowMs);
        if (stop_.load())
            break;
        if (waited == platform::kWaitObject0) {
            // Outside a handshake the bytes get kSettleMs to arrive before they are read, and a
            // stop during that time ends the loop.
            if (answerHandshake_.load() == 0 && !SleepUnlessStopped(kSettleMs))
                break;
            if (!platform::GetSerialOverlappedResult(&threadWait_, nullptr, false)) {
                result = platform::GetLastError();
                break;
            }
            events_ = TakeEvents();
            platform::SerialStatus status;
            platform::ClearSerialErrors(PortHandle(), &lineErrors_, &status);
            // The next event wait is armed before the read, so an event that comes while the bytes
            // are handled is not lost.
            result = WaitEvent(true, &threadWait_, 0);
            if (result != 0)
                break;
            if (status.inQueue > 0) {
                uint8_t buffer[kReceiveSize];
                // Reads what is queued, at most one receive buffer's worth.
                const uint32_t want = std::min(status.inQueue, kReceiveSize);
                uint32_t got = 0;
                if (Read(true, buffer, want, &got, nullptr, kWaitWithoutWindowMs) == 0 && got > 0)
                    HandleReceived(buffer, got);
            }
            if (answerHandshake_.load() == 0)
                SleepUnlessStopped(kSettleMs);
            continue;
        }
        // No event: poll when it is due.
        if (answerHandshake_.load() != 0 || PollBusy())
            continue;
        const uint8_t state = answerState_.load();
        const int64_t now = platform::QueryPerformanceCounter();
        const int64_t since = now - LastWriteTime();
        const int64_t interval = PollInterval();
        // After an answer a poll is due once PollInterval has passed since the last write. In
        // states from kRefused up it waits a hundred times as long.
        const bool due = (state == kAnswered && since >= interval) || (state >= kRefused && since >= 100 * interval);
        if (due) {
            // When another operation holds the port the poll is skipped, but lastWriteTime_ still
            // moves on, so the next try waits a full interval.
            if (TryBeginPoll()) {
                if (family_ == VAVA) {
                    Polling();
                } else {
                    Write(true, fastPoll.data(), uint32_t(fastPoll.size()),
                          state == kAnswered ? "Fastpoll" : "Fastpoll nach TIMEOUT", kCommandPlain, nullptr, nullptr,
                          platform::kInfinite);
                    answerState_.store(kPolled);
                }
                EndPoll();
            }
            lastWriteTime_.store(platform::QueryPerformanceCounter());
        }
        SleepUnlessStopped(kSettleMs);
    }
    // The pending event wait is cancelled before ThreadEnded, so no overlapped operation on
    // threadWait_ is still running once the thread is reported as ended.
    if (IsOpen())
        platform::CancelSerialIo(PortHandle(), &threadWait_);
    ThreadEnded(result);
}

bool CRFIDServer::ReadPcscCard()
{
    platform::SmartCardApi& cards = platform::SmartCards();
    uint32_t protocol = 0;
    uint32_t r = cards.Connect(hContext_, readerName_.GetText(), platform::kScardShareShared,
                               platform::kScardProtocolT0 | platform::kScardProtocolT1, &hCard_, &protocol);
    if (r != platform::kScardSuccess) {
        lastCardError_.store(r);
        return false;
    }
    cardConnected_ = true;
    uint8_t answer[kCardAnswerRoom];
    uint32_t length = sizeof answer;
    r = cards.Transmit(hCard_, protocol, kGetCardId, sizeof kGetCardId, answer, &length);
    // Disconnects right after the one exchange and leaves the card in place, whether or not the
    // exchange succeeded.
    cards.Disconnect(hCard_, platform::kScardLeaveCard);
    cardConnected_ = false;
    if (r != platform::kScardSuccess) {
        lastCardError_.store(r);
        return false;
    }
    // The identifier, then the status word 90 00.
    if (length < 2 + 4 || length > sizeof answer || answer[length - 2] != 0x90 || answer[length - 1] != 0x00)
        return false;
    // Reached only when at least 4 identifier bytes come before the status 90 00 and the length
    // fits the buffer.
    card_.Clear();
    uint8_t* id = card_.Id();
    // Identifier bytes are stored in reverse order, so A1 A2 A3 A4 90 00 gives Id A4 A3 A2 A1. A
    // longer answer fills Id2 from bytes 6 down to 3, and Id3 and the first three Id bytes from
    // bytes 2 down to 0, with 0x88 as the fourth Id byte.
    if (length <= 8) {
        for (int i = 0; i < 4; ++i)
            id[i] = answer[3 - i];
    } else {
        uint8_t* id2 = card_.Id2();
        uint8_t* id3 = card_.Id3();
        for (int i = 0; i < 4; ++i)
            id2[i] = answer[6 - i];
        for (int i = 0; i < 3; ++i)
            id3[i] = answer[2 - i];
        for (int i = 0; i < 3; ++i)
            id[i] = answer[2 - i];
        id[3] = 0x88;
    }
    const uint32_t words[3] = {platform::LoadLE32(card_.Id()), platform::LoadLE32(card_.Id2()),
                               platform::LoadLE24(card_.Id3())};
    // The same card read again raises no second event, but it still counts as read.
    if (haveLastId_ && std::equal(words, words + 3, lastId_))
        return true;
    std::copy(words, words + 3, lastId_);
    haveLastId_ = true;
    CardEvent();
    return true;
}

void CRFIDServer::PcscThread()
{
    threadId_.store(std::this_thread::get_id());
    platform::SmartCardApi& cards = platform::SmartCards();
    platform::ScardReaderState state;
    state.reader = readerName_.GetText();
    auto lastChange = std::chrono::steady_clock::now();
    const auto settle = std::chrono::milliseconds(cardSettleMs_);
    while (!stop_.load()) {
        uint32_t timeout = platform::kScardInfinite;
        const bool present = (state.currentState & platform::kScardStatePresent) != 0;
        // A present card not yet read is read once it has lain still for cardSettleMs_. Until then
        // the status wait is bounded by the time left, so a 300 ms settle with 120 ms passed waits
        // 180 ms.
        if (present && !haveLastId_) {
            const auto still = std::chrono::steady_clock::now() - lastChange;
            if (still >= settle) {
                if (!ReadPcscCard()) {
                    // Forget the card and try again once it lay still once more.
                    haveLastId_ = false;
                    lastChange = std::chrono::steady_clock::now();
                }
                // The loop then checks the state again. After a read haveLastId_ is true, so the
                // next status wait is unbounded.
                continue;
            }
            timeout = uint32_t(std::chrono::ceil<std::chrono::milliseconds>(settle - still).count());
        }
        const uint32_t r = cards.GetStatusChange(hContext_, timeout, &state, 1);
        if (stop_.load())
            break;
        // Timeouts come from the settle bound and cancels come from StopReaderThread, and both
        // only lead back to the loop's checks.
        if (r == platform::kScardETimeout || r == platform::kScardECancelled)
            continue;
        if (r != platform::kScardSuccess) {
            // The reader or the service went away: forget the card, and try again
            // after a while rather than at once.
            lastCardError_.store(r);
            haveLastId_ = false;
            // Unaware makes the next status wait report the reader's current state at once.
            state.currentState = platform::kScardStateUnaware;
            if (!SleepUnlessStopped(kReaderRetryMs))
                break;
            continue;
        }
        if (state.eventState & platform::kScardStateChanged) {
            // The changed flag is removed, so the next wait compares against the new state.
            state.currentState = state.eventState & ~platform::kScardStateChanged;
            lastChange = std::chrono::steady_clock::now();
        }
        // A removed card is forgotten, so the same card put back raises a new event.
        if ((state.currentState & platform::kScardStatePresent) == 0)
            haveLastId_ = false;
    }
    ThreadEnded(0);
}
