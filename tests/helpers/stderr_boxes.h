// The message boxes of a child program: each is written to standard error as
// "box: <text>", counted, and answered with a fixed button (no person watches a
// child).
#pragma once

#include <cstdio>

#include "ui/boxes/message_box.h"

namespace kvhelper {

class StderrBoxes : public ui::MessageBoxBackend {
public:
    explicit StderrBoxes(int answer) : answer_(answer) {}
    int Show(const ui::BoxRequest& request) override
    {
        std::fprintf(stderr, "box: %.*s\n", int(request.text.size()), request.text.data());
        ++shown;
        return answer_;
    }
    int shown = 0;

private:
    int answer_;
};

}  // namespace kvhelper
