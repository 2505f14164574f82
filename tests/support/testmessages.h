// Watches the framework's internal test messages during a test. While a watch
// lives, every test message is counted and its text kept; at the end of its
// scope the watch fails the test when the number of messages differs from the
// number expected (none unless Expect says otherwise).
#pragma once

#include <string>
#include <vector>

#include "base/callcode/callcode.h"

namespace kvtest {

class TestMessageWatch {
public:
    TestMessageWatch();
    ~TestMessageWatch();
    TestMessageWatch(const TestMessageWatch&) = delete;
    TestMessageWatch& operator=(const TestMessageWatch&) = delete;

    // The number of messages this test expects in all.
    void Expect(int count) { expected_ = count; }

    int count() const { return static_cast<int>(texts_.size()); }
    const std::vector<std::string>& texts() const { return texts_; }
    // How many of them had a line chain on the suppression list.
    int suppressedCount() const { return suppressed_; }

private:
    static void Receive(void* context, const char* text, bool suppressed);

    base::TestMessageSink previous_;
    std::vector<std::string> texts_;
    int suppressed_ = 0;
    int expected_ = 0;
};

}  // namespace kvtest
