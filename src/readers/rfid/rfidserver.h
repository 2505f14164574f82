// CRFIDServer: the RFID reader driver. It reads the identifiers of RFID cards and
// tags from readers of four families and reports each new card to a window: it
// keeps a ring of the last 20 events, shows "Karte gelesen" and the identifier in
// the window's controls when it has them, and posts the command 40442 with the
// ring position to the window.
//
// Families: 0 `VAVA` (serial, DLE framing with CRC-16; its answers are not read),
// 1 the bus reader (serial, DLE framing with address and XOR check), 2 `Micore`
// (serial, ASCII lines), 3 `Identive` (a PC/SC smart-card reader, through
// platform/devices/smartcard.h). The frames are in readers/rfid/framing.h.
//
// Use. Set the family (and the bus address, the window, the reader name, the poll
// interval as needed), open the port for a serial family (overlapped: Open(n, 0, 0,
// true)), start the reader thread, and send Polling once to start the
// conversation with a serial reader; the thread keeps polling from then on. Stop
// the thread (or Close) before changing the set-up.
//
// Threads. The reader thread reads, parses, answers the reader and polls; the
// thread that sends commands does so as a foreground operation of CSerial, so that
// polling pauses while it runs. The reader thread never touches a window: it posts
// the command and queues the display of a card to the window's thread
// (ui/app/message_window.h). The ring is read through GetRingEntry, from any thread.
//
// Results of the commands are CSerial's Windows error codes; a command that the
// family does not have shows an information box (user-interface thread), sends
// nothing and answers 50 (not supported).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "base/strings/cstr.h"
#include "platform/devices/smartcard.h"
#include "readers/rfid/cardrecord.h"
#include "readers/rfid/framing.h"
#include "readers/serial/cserial.h"
#include "ui/app/message_window.h"

class CRFIDServer : public CSerial {
public:
    // Reader families.
    enum ReaderFamily : uint32_t { VAVA = 0, kBusReader = 1, Micore = 2, Identive = 3 };

    // Answer states.
    static constexpr uint8_t kAnswerWaiting = 0;
    static constexpr uint8_t kAnswered = 1;
    static constexpr uint8_t kRefused = 2;
    static constexpr uint8_t kPolled = 4;
    static constexpr uint8_t kRepolled = 5;

    // The event ring: positions 1 to 20, and the kinds of its entries.
    static constexpr uint32_t kRingSize = 20;
    static constexpr uint8_t kEventCard = 1;
    static constexpr uint8_t kEventStatusWritten = 2;     // status "C"
    static constexpr uint8_t kEventStatusWriteError = 3;  // status "B"

    // The window's command and notification, and the controls it may have.
    static constexpr uint16_t kCardCommandId = 40442;
    static constexpr uintptr_t kDebugNotification = 500;
    static constexpr int kItemAnswer = 40800;
    static constexpr int kItemHint = 40644;
    static constexpr int kItemId = 40645;
    static constexpr int kItemId2 = 40653;
    static constexpr int kItemDebugTrace = 300;
    // The debug trace keeps fewer characters than this, dropping its oldest lines.
    static constexpr size_t kDebugTraceLimit = 2000;

    // Receive buffer, command kinds, waits.
    static constexpr uint32_t kReceiveSize = 1024;
    static constexpr uint32_t kCommandPlain = 0;
    static constexpr uint32_t kCommandReadDoubleId = 1;
    static constexpr uint32_t kWaitWithWindowMs = 150;
    static constexpr uint32_t kWaitWithoutWindowMs = 2000;
    static constexpr uint32_t kSettleMs = 30;
    static constexpr uint32_t kDefaultCardSettleMs = 500;
    static constexpr uint32_t kReaderRetryMs = 1000;

    CRFIDServer();
    // Stops the reader thread, lets go of a card, releases the smart-card context,
    // then closes the port.
    ~CRFIDServer() override;
    // Stops the reader thread, then closes the port.
    uint32_t Close() override;

    // Set-up; while no reader thread runs.
    void SetFamily(uint32_t family) { family_ = family; }
    uint32_t Family() const { return family_; }
    void SetBusAddress(uint8_t address) { busAddress_ = address; }
    void SetWindow(ui::WindowHandle window) { hWnd_.store(window); }
    // A flag that every card event sets to 1 (null: none).
    void SetCardReadFlag(std::atomic<uint8_t>* flag) { cardReadFlag_.store(flag); }
    // PC/SC: the reader to watch; empty: the first one attached.
    void SetReaderName(const char* name) { readerName_.Assign(name); }
    const char* ReaderName() const { return readerName_.GetText(); }
    // PC/SC: how long a card must lie still on the reader before it is read.
    void SetCardSettleTime(uint32_t ms) { cardSettleMs_ = ms; }

    // The answer-handshake flag: while it is not 0 the reader thread acknowledges
    // every answer, sets it to 2 (3 after a status answer "no change") and does
    // not poll.
    void SetAnswerHandshake(uint8_t value) { answerHandshake_.store(value); }
    uint8_t AnswerHandshake() const { return answerHandshake_.load(); }
    uint8_t AnswerState() const { return answerState_.load(); }
    bool CardPresent() const { return cardPresent_.load() != 0; }

    // Starts the reader thread: for a serial family on the open port, for PC/SC
    // after establishing the context and choosing the reader. 0, 1247 when it runs
    // already, 6 without a port, 1 for a port opened without overlapped
    // operations, or the smart-card code.
    uint32_t StartReaderThread();
    // Ends a pending wait (port event or smart-card status) and joins the thread.
    void StopReaderThread();
    bool ReaderThreadRunning() const { return threadRunning_.load(); }
    // The error that ended the reader thread (0 when stopped or running).
    uint32_t ReaderThreadResult() const { return threadResult_.load(); }
    // PC/SC: the last smart-card error of the reader thread.
    uint32_t LastCardError() const { return lastCardError_.load(); }

    // Frames the data for the family and writes it; the answer state becomes 0.
    uint32_t SendCommand(const void* data, uint32_t length, const char* logText, uint32_t commandKind);
    uint32_t Polling();
    uint32_t SetUserInterface();
    uint32_t DoAck();
    uint32_t DoNack();

    // Hands received bytes to the frame recognition and the answer handling (the
    // reader thread does; tests and the fuzz driver may).
    void HandleReceived(const uint8_t* data, uint32_t length);

    // The ring: the current position (0 before the first event), and an entry.
    uint32_t RingPosition() const;
    bool GetRingEntry(uint32_t position, readers::CardRecord* card, uint8_t* kind) const;

    // The text of the current answer: the bus reader's answer and status texts,
    // the printable characters of a `Micore` answer.
    void DescribeAnswer(CStr200& text) const;
    // The texts of a bus reader answer's payload.
    static void DescribeBusAnswer(const uint8_t* payload, uint32_t length, CStr200& text);
    // The name and description of a smart-card result; false (and the texts for an
    // unknown code) when the code has none.
    static bool ScardErrorText(uint32_t code, CStr200& name, CStr1000& description);
    // A 36-byte card data block: 1 the program's own, 2 blank, 3 foreign, 4 empty.
    static uint8_t CheckCardBlock(const uint8_t* block);
    static constexpr uint32_t kCardBlockSize = 36;
    // Reflected CRC-16, polynomial 0x8408, start value 0, no final inversion.
    static uint16_t Crc16(const void* data, uint32_t length);

    // The framework's debug dialog: the window whose control 300 shows the sent
    // bytes while the debug flag is on (0: none). Returns the one set before.
    static ui::WindowHandle SetDebugDialog(ui::WindowHandle window);
    // Appends a line to a debug trace text, dropping its oldest lines so that it
    // stays under kDebugTraceLimit characters.
    static void AppendTraceLine(std::string& trace, const std::string& line);

private:
    void SerialThread();
    void PcscThread();
    // Sleeps, ending early when the thread is to stop; false then.
    bool SleepUnlessStopped(uint32_t ms);
    // Waits up to ms for the reader thread to end; true when it has.
    bool WaitForThreadEnd(uint32_t ms);
    void ThreadEnded(uint32_t result);
    bool OnReaderThread() const { return std::this_thread::get_id() == threadId_.load(); }
    uint32_t WriteRaw(const uint8_t* data, uint32_t length, const char* logText);
    uint32_t NotSupported(const char* text, uint16_t callCode);

    void HandleFrame(const rfid::Frame& frame);
    void HandleBusPayload(const rfid::Frame& frame);
    void HandleLineAnswer();
    void CardEvent();
    void RingEvent(uint8_t kind);
    void ShowAnswerText();
    bool ReadPcscCard();

    // Set-up.
    uint32_t family_ = VAVA;
    std::atomic<std::atomic<uint8_t>*> cardReadFlag_{nullptr};
    uint8_t busAddress_ = 1;
    std::atomic<ui::WindowHandle> hWnd_{0};
    uint32_t cardSettleMs_ = kDefaultCardSettleMs;

    // Receiving (reader thread).
    uint8_t rx_[kReceiveSize] = {};
    uint32_t rxCount_ = 0;
    uint32_t rxFrameLength_ = 0;
    uint32_t events_ = 0;
    uint32_t lineErrors_ = 0;
    std::atomic<uint8_t> answerState_{kAnswerWaiting};
    uint8_t payload_[rfid::kMaxPayload] = {};
    uint32_t payloadLength_ = 0;
    uint8_t control_ = 0;
    bool checkError_ = false;
    uint32_t frameCount_ = 0;
    readers::CardRecord card_;

    // The ring.
    mutable std::mutex ringMutex_;
    readers::CardRecord ring_[kRingSize];
    uint8_t ringKind_[kRingSize] = {};
    uint32_t ringPosition_ = 0;

    // PC/SC.
    uint32_t lastId_[3] = {0, 0, 0};
    bool haveLastId_ = false;
    bool contextEstablished_ = false;
    platform::ScardContext hContext_ = 0;
    bool cardConnected_ = false;
    platform::ScardHandle hCard_ = 0;
    CStr200 readerName_;
    std::atomic<uint32_t> lastCardError_{0};

    // The reader thread.
    std::thread thread_;
    std::atomic<std::thread::id> threadId_{};
    std::atomic<bool> stop_{false};
    std::atomic<bool> threadRunning_{false};
    std::atomic<uint32_t> threadResult_{0};
    std::mutex stopMutex_;
    std::condition_variable stopChanged_;
    platform::SerialEvent threadEvent_;
    platform::SerialOverlapped threadWait_;
};
