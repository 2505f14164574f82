// Shared set-up of the message, error-text, language and read-only tests: a clean
// language pool and message state, a fake server log, scripted boxes and an exit
// hook that throws instead of ending the test program.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "base/language/language.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "platform/clock.h"
#include "support/exit_trap.h"
#include "support/scripted_boxes.h"
#include "support/serverlog.h"
#include "ui/boxes/message_box.h"

namespace kvtest {

// What the exit hook throws.
using kvtest::ExitCalled;

// Scripted boxes that also run a callback while a box is up (for messages raised
// from inside an open box). Installed by hand over the fixture's boxes.
class CallbackBoxes : public ui::ScriptedBoxBackend {
public:
    std::function<void(const ui::BoxRequest&)> onShow;
    int Show(const ui::BoxRequest& request) override
    {
        const int answer = ScriptedBoxBackend::Show(request);
        if (onShow)
            onShow(request);
        return answer;
    }
};

// The type word every box of ShowMessageBox carries beside buttons and icon.
inline constexpr uint32_t kBoxFlags = ui::MB_TASKMODAL | ui::MB_SETFOREGROUND;

class MessageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAll();
        platform::SetSystemHooks(kvtest::TrapExit());
    }
    void TearDown() override
    {
        platform::ResetSystemHooks();
        ResetAll();
    }
    static void ResetAll()
    {
        base::LanguagePool_Reset();
        base::ResetMessageGlobals();
        base::ResetInternalErrorCount();
        base::SetMessageCollectSink(nullptr);
        base::DefaultCollectSink() = base::MemoryCollectSink{};
        base::SetInternetLastResponse("");
    }

    ScriptedBoxes boxes;
    FakeServerLog log;
};

}  // namespace kvtest
