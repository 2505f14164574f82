// The smart-card layer: the host's service answers through the layer (with or
// without a running service), and a test's API replaces it for a scope.
#include "platform/devices/smartcard.h"

#include <gtest/gtest.h>

namespace {

class CountingApi : public platform::SmartCardApi {
public:
    uint32_t EstablishContext(uint32_t, platform::ScardContext* c) override
    {
        ++calls;
        *c = 42;
        return platform::kScardSuccess;
    }
    uint32_t ReleaseContext(platform::ScardContext) override { return ++calls, platform::kScardSuccess; }
    uint32_t ListReaders(platform::ScardContext, std::vector<std::string>* r) override
    {
        r->assign({"Test Reader 0"});
        return platform::kScardSuccess;
    }
    uint32_t GetStatusChange(platform::ScardContext, uint32_t, platform::ScardReaderState*, size_t) override
    {
        return platform::kScardETimeout;
    }
    uint32_t Cancel(platform::ScardContext) override { return platform::kScardSuccess; }
    uint32_t Connect(platform::ScardContext, std::string_view, uint32_t, uint32_t, platform::ScardHandle*,
                     uint32_t*) override
    {
        return platform::kScardENoSmartcard;
    }
    uint32_t Disconnect(platform::ScardHandle, uint32_t) override { return platform::kScardSuccess; }
    uint32_t Transmit(platform::ScardHandle, uint32_t, const uint8_t*, uint32_t, uint8_t*, uint32_t*) override
    {
        return platform::kScardENoSmartcard;
    }
    int calls = 0;
};

TEST(SmartCards, TheHostServiceAnswersWithWindowsCodes)
{
    platform::SmartCardApi& host = platform::HostSmartCardApi();
    // -1 shows whether a failed EstablishContext resets the context; the test expects 0.
    platform::ScardContext context = -1;
    const uint32_t r = host.EstablishContext(platform::kScardScopeSystem, &context);
    if (r != platform::kScardSuccess) {
        // No service on this machine: the layer says so, and leaves no context.
        EXPECT_TRUE(r == platform::kScardENoService || r == platform::kScardEServiceStopped) << std::hex << r;
        EXPECT_EQ(context, 0);
        return;
    }
    // The stale entry shows whether ListReaders clears the list when it finds no readers.
    std::vector<std::string> readers = {"stale"};
    const uint32_t l = host.ListReaders(context, &readers);
    EXPECT_TRUE(l == platform::kScardSuccess || l == platform::kScardENoReadersAvailable) << std::hex << l;
    if (l != platform::kScardSuccess) {
        EXPECT_TRUE(readers.empty());
    }
    platform::ScardReaderState state;
    state.reader = "no such reader here";
    // A status change for a reader that does not exist, with a time-out of 0, must not succeed.
    EXPECT_NE(host.GetStatusChange(context, 0, &state, 1), platform::kScardSuccess);
    EXPECT_EQ(host.ReleaseContext(context), platform::kScardSuccess);
}

TEST(SmartCards, ATestApiReplacesTheHostsForItsScope)
{
    EXPECT_EQ(&platform::SmartCards(), &platform::HostSmartCardApi());
    CountingApi fake;
    {
        // The fake replaces the host's API until `use` goes out of scope.
        platform::ScopedSmartCardApi use(&fake);
        platform::ScardContext c = 0;
        EXPECT_EQ(platform::SmartCards().EstablishContext(platform::kScardScopeUser, &c), platform::kScardSuccess);
        EXPECT_EQ(c, 42);
        CountingApi inner;
        // SetSmartCardApi returns the API it replaces, so setting `inner` and then `fake` again
        // hands back each in turn and leaves `fake` current for the scope's end.
        EXPECT_EQ(platform::SetSmartCardApi(&inner), &fake);
        EXPECT_EQ(&platform::SmartCards(), &inner);
        EXPECT_EQ(platform::SetSmartCardApi(&fake), &inner);
    }
    // Only the EstablishContext call went through the fake; ending the scope calls nothing on it
    // and restores the host's API.
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(&platform::SmartCards(), &platform::HostSmartCardApi());
}

}  // namespace
