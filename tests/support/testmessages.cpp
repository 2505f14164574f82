/*
 * Installs Receive, with this object as context, in place of the previous sink. At destruction it
 * restores that sink first and then compares the count with the expected one, listing every kept
 * text in the failure.
 */
#include "support/testmessages.h"

#include <gtest/gtest.h>

namespace kvtest {

TestMessageWatch::TestMessageWatch() { previous_ = base::SetTestMessageSink(base::TestMessageSink{&Receive, this}); }

TestMessageWatch::~TestMessageWatch()
{
    base::SetTestMessageSink(previous_);
    if (count() != expected_) {
        std::string all;
        for (const std::string& t : texts_)
            all += "\n---\n" + t;
        ADD_FAILURE() << "expected " << expected_ << " test message(s), got " << count() << all;
    }
}

void TestMessageWatch::Receive(void* context, const char* text, bool suppressed)
{
    // The context is the watch that registered itself in the constructor.
    auto* self = static_cast<TestMessageWatch*>(context);
    self->texts_.emplace_back(text);
    if (suppressed)
        ++self->suppressed_;
}

}  // namespace kvtest
