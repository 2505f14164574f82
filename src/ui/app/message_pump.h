// The message pump: waits that must keep the windows alive call it now and then to
// dispatch the window events that are waiting on the application's thread. A call
// is bounded: it stops once it has dispatched `kMaxEvents` events or has run for
// `kMaxMilliseconds`, and the caller calls again on its next pass. The pump only
// dispatches window events; it starts nothing of its own.
//
// The pump is one process-wide object that tests may replace.
#pragma once

#include <cstdint>

namespace ui {

class MessagePump {
public:
    virtual ~MessagePump() = default;
    // Dispatches waiting events. Sets *dispatched (when given) to 1 when at least
    // one event was dispatched and leaves it untouched otherwise. Returns false
    // only when the events could not be fetched.
    virtual bool Pump(uint8_t* dispatched) = 0;
};

// The pump over the Qt event loop. Without an application object it does nothing
// and returns true; called off the application's thread it returns false.
class QtMessagePump : public MessagePump {
public:
    static constexpr int kMaxEvents = 100;
    static constexpr int kMaxMilliseconds = 50;

    QtMessagePump(int maxEvents = kMaxEvents, int maxMilliseconds = kMaxMilliseconds)
        : maxEvents_(maxEvents), maxMilliseconds_(maxMilliseconds)
    {
    }

    bool Pump(uint8_t* dispatched) override;

private:
    int maxEvents_;
    int maxMilliseconds_;
};

// Installs a pump for the whole process (nullptr: the Qt pump) and returns the one
// installed before (nullptr when that was the Qt pump). The caller keeps ownership.
MessagePump* SetMessagePump(MessagePump* pump);

// Pumps through the installed pump.
bool PumpMessages(uint8_t* dispatched = nullptr);

}  // namespace ui
