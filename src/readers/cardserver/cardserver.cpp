/*
 * Turns a card-server library's notifications into virtual hooks and passes commands to the
 * library's entry point. WindowProc sends WM_APP to OnCardServerMessage, which takes the high word
 * of lParam as the value and picks the hook by wParam. The destructor deregisters the window by
 * its handle before it destroys it.
 */
#include "readers/cardserver/cardserver.h"

#include <cstring>
#include <string>

CCardServer::CCardServer() = default;

CCardServer::~CCardServer()
{
    // Deregistration runs through CallCardDll and must come before DestroyWindow, while Handle()
    // still names the window; a handle of 1234 sends System,DelHWnd,1234.
    if (registered_ != 0) {
        const std::string command = "System,DelHWnd," + std::to_string(Handle());
        CallCardDll(command.c_str());
        registered_ = 0;
    }
    // No library was loaded by this class, so there is none to unload.
    DestroyWindow();
}

int32_t CCardServer::CallCardDll(const char* command, int32_t value1, int32_t value2, char* buffer, uint32_t bufferSize)
{
    if (!entry_)
        return -1;
    if (buffer != nullptr && bufferSize > 0)
        std::memset(buffer, 0, bufferSize);
    return entry_(command, value1, value2, buffer, bufferSize);
}

intptr_t CCardServer::OnCardServerMessage(uintptr_t wParam, intptr_t lParam)
{
    // Only bits 16 to 31 of lParam count, so lParam 0x00070001 gives the value 7.
    const uint16_t value = ui::HighWord(uintptr_t(lParam));
    switch (wParam) {
        case kNotifyCard:
            OnCardServer200(value);
            break;
        case kNotify300:
            OnCardServer300();
            break;
        case kNotify301:
            OnCardServer301(value);
            break;
        case kNotify310:
            OnCardServer310();
            break;
        case kNotify320:
            OnCardServer320();
            break;
        default:
            lastOtherCode_ = uint32_t(wParam);
            OnCardServerOther();
            break;
    }
    return 0;
}

intptr_t CCardServer::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (message == ui::WM_APP)
        return OnCardServerMessage(wParam, lParam);
    return MessageWindow::WindowProc(message, wParam, lParam);
}
