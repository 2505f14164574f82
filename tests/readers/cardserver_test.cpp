// The card-server window: which notification reaches which hook, with which value;
// the library call without an entry point; the deregistration when the window goes.
#include "readers/cardserver/cardserver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader_fixture.h"

namespace {

// Each hook appends a string naming its code. Codes 200 and 301 add their value, and the catch-all
// adds LastOtherCode.
class RecordingCardServer : public CCardServer {
public:
    std::vector<std::string> calls;

protected:
    void OnCardServer200(uint16_t value) override { calls.push_back("200 " + std::to_string(value)); }
    void OnCardServer300() override { calls.push_back("300"); }
    void OnCardServer301(uint16_t value) override { calls.push_back("301 " + std::to_string(value)); }
    void OnCardServer310() override { calls.push_back("310"); }
    void OnCardServer320() override { calls.push_back("320"); }
    void OnCardServerOther() override { calls.push_back("other " + std::to_string(LastOtherCode())); }
};

TEST(CardServer, NotificationsReachTheirHooks)
{
    struct Case {
        uintptr_t code;
        intptr_t lParam;
        const char* call;
        uint32_t lastOther;
        const char* why;
    };
    // The value is the high word of lParam, so 0x0007FFFF still gives 7 and 0xFFFF0000 gives
    // 65535. Codes 300, 310 and 320 take no value even when lParam has one. Codes 0, 201 and 500
    // fall to the catch-all hook.
    const Case cases[] = {
        {200, 0x00070000, "200 7", 0, "card notification with the high word as value"},
        {200, 0x0007FFFF, "200 7", 0, "the low word is not the value"},
        {301, intptr_t(0xFFFF0000), "301 65535", 0, "value up to 65535"},
        {300, 0x00050000, "300", 0, "no value"},
        {310, 0, "310", 0, "no value"},
        {320, 0, "320", 0, "no value"},
        {500, 0x00010000, "other 500", 500, "a code without a hook of its own"},
        {0, 0, "other 0", 0, "code 0"},
        {201, 0, "other 201", 201, "next to a hooked code"},
    };
    for (const Case& c : cases) {
        // A fresh server for each case, so calls and LastOtherCode start empty.
        RecordingCardServer server;
        ASSERT_TRUE(server.CreateMessageWindow());
        EXPECT_EQ(ui::SendMessage(server.Handle(), ui::WM_APP, c.code, c.lParam), 0) << c.why;
        EXPECT_EQ(server.calls, std::vector<std::string>{c.call}) << c.why;
        EXPECT_EQ(server.LastOtherCode(), c.lastOther) << c.why;
    }
}

TEST(CardServer, PostedNotificationsArriveAndOtherMessagesAreIgnored)
{
    RecordingCardServer server;
    ASSERT_TRUE(server.CreateMessageWindow());
    // Posted from another thread. Only WM_APP reaches the hooks; WM_APP + 1 and WM_COMMAND with
    // the same code must not.
    std::thread library([h = server.Handle()] {
        ui::PostMessage(h, ui::WM_APP, 200, 0x00020000);
        ui::PostMessage(h, ui::WM_APP + 1, 200, 0);  // not the card server's message
        ui::PostMessage(h, ui::WM_COMMAND, 200, 0);
        ui::PostMessage(h, ui::WM_APP, 320, 0);
    });
    library.join();
    // Pump until the two expected calls arrive, then 20 ms more, so a wrongly routed extra message
    // would still show up.
    ASSERT_TRUE(reader_test::PumpUntil([&] { return server.calls.size() == 2; }));
    reader_test::PumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(server.calls, (std::vector<std::string>{"200 2", "320"}));
}

TEST(CardServer, WithoutAnEntryPointTheLibraryCallAnswersMinusOne)
{
    CCardServer server;
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // With no entry point set, the call answers -1.
    EXPECT_EQ(server.CallCardDll("System,Info,", 1, 2, buffer, sizeof buffer), -1);

    std::vector<std::string> seen;
    // The entry receives the command and both numbers unchanged. The buffer is zeroed before the
    // entry sees it.
    server.SetCardDllEntry([&](const char* command, int32_t a, int32_t b, char* buf, uint32_t size) {
        seen.push_back(std::string(command) + " " + std::to_string(a) + " " + std::to_string(b));
        EXPECT_EQ(std::string(buf, size), std::string(size, '\0'));  // cleared first
        return 42;
    });
    EXPECT_EQ(server.CallCardDll("System,Info,", 1, 2, buffer, sizeof buffer), 42);
    EXPECT_EQ(seen, std::vector<std::string>{"System,Info, 1 2"});
}

TEST(CardServer, ARegisteredWindowDeregistersWhenItGoesAnUnregisteredOneCallsNothing)
{
    std::vector<std::string> seen;
    auto entry = [&](const char* command, int32_t, int32_t, char*, uint32_t) {
        seen.emplace_back(command);
        return 0;
    };
    ui::WindowHandle handle = 0;
    {
        CCardServer server;
        ASSERT_TRUE(server.CreateMessageWindow());
        handle = server.Handle();
        server.SetCardDllEntry(entry);
        // A registered server, when destroyed, calls the entry once with System,DelHWnd, and the
        // window handle in decimal. Its window is gone afterwards, so a message sent to it answers
        // 0.
        server.SetRegistered(1);
    }
    EXPECT_EQ(seen, std::vector<std::string>{"System,DelHWnd," + std::to_string(handle)});
    EXPECT_EQ(ui::SendMessage(handle, ui::WM_APP, 200, 0), 0);  // the window is gone

    seen.clear();
    {
        // Without SetRegistered, destruction makes no entry call.
        CCardServer server;
        ASSERT_TRUE(server.CreateMessageWindow());
        server.SetCardDllEntry(entry);
    }
    EXPECT_TRUE(seen.empty());
}

}  // namespace
