// Inside the serial ports (platform/devices/serial.h), open to the platform tests: the
// decoding of the device's marked input.
//
// The device is read with parity marking on: a byte 0xFF arrives as FF FF, a break
// as FF 00 00, and a byte X received with a framing or parity error as FF 00 X. The
// decoder undoes the marks, keeping its state across reads, so that a mark split
// between two reads is still seen.
#pragma once

#include <cstdint>

namespace platform::serial_detail {

class MarkDecoder {
public:
    // What one input byte gives: nothing (the byte began or continued a mark), data
    // bytes (one, or two after a lone FF that began no mark), a data byte received
    // with an error, or a break.
    enum class Kind : uint8_t { kNothing, kBytes, kErrorByte, kBreak };
    struct Output {
        Kind kind = Kind::kNothing;
        uint8_t count = 0;
        uint8_t bytes[2] = {0, 0};
    };

    Output Put(uint8_t in);
    void Reset() { state_ = State::kPlain; }

private:
    enum class State : uint8_t { kPlain, kAfterFF, kAfterFF00 };
    State state_ = State::kPlain;
};

}  // namespace platform::serial_detail
