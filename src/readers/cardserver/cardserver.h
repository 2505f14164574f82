// CCardServer: the window that receives the notifications of a card-server
// library as WM_APP messages (the code in wParam, a value in the high word of
// lParam) and turns each kind into a virtual call that a subclass fills; this class
// itself reacts to nothing.
//
// The library is a program of its own outside the system. Loading it, finding its
// entry point and registering the window with it happen outside this class, which
// is told the entry point (SetCardDllEntry) and the registration (SetRegistered).
// No library is loaded here: without an entry point CallCardDll answers -1. When
// the window goes and is registered, it deregisters itself with the command
// "System,DelHWnd," and its handle in decimal.
//
// User-interface thread only; the library's notifications reach the window as
// posted messages (ui/app/message_window.h).
#pragma once

#include <cstdint>
#include <functional>

#include "ui/app/message_window.h"

class CCardServer : public ui::MessageWindow {
public:
    // The library's entry point: a command text, two values and a buffer.
    using CardDllEntry =
        std::function<int32_t(const char* command, int32_t value1, int32_t value2, char* buffer, uint32_t bufferSize)>;

    static constexpr uintptr_t kNotifyCard = 200;
    static constexpr uintptr_t kNotify300 = 300;
    static constexpr uintptr_t kNotify301 = 301;
    static constexpr uintptr_t kNotify310 = 310;
    static constexpr uintptr_t kNotify320 = 320;

    CCardServer();
    // Deregisters from the library when registered, then destroys the window.
    ~CCardServer() override;

    // Calls the library with the command and the values; the buffer (when given) is
    // cleared first. -1 when there is no entry point.
    int32_t CallCardDll(const char* command, int32_t value1 = 0, int32_t value2 = 0, char* buffer = nullptr,
                        uint32_t bufferSize = 0);

    void SetCardDllEntry(CardDllEntry entry) { entry_ = std::move(entry); }
    // Not 0 while the window is registered with the library.
    void SetRegistered(uint32_t mark) { registered_ = mark; }
    uint32_t Registered() const { return registered_; }
    // The last notification code that has no hook of its own.
    uint32_t LastOtherCode() const { return lastOtherCode_; }

    // One notification: code 200 and 301 with the value, 300, 310 and 320 without,
    // any other is kept as the last other code and reaches OnCardServerOther.
    // Answers 0.
    intptr_t OnCardServerMessage(uintptr_t wParam, intptr_t lParam);

protected:
    virtual void OnCardServer200(uint16_t /*value*/) {}
    virtual void OnCardServer300() {}
    virtual void OnCardServer301(uint16_t /*value*/) {}
    virtual void OnCardServer310() {}
    virtual void OnCardServer320() {}
    virtual void OnCardServerOther() {}

    // WM_APP goes to OnCardServerMessage.
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

private:
    CardDllEntry entry_;
    uint32_t lastOtherCode_ = 0;
    uint32_t registered_ = 0;
};
