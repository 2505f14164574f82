// A wait dialog of the server client that presses Cancel as soon as it is
// offered, and notes its text and how often it was opened and closed.
#pragma once

#include <string>

#include "serverclient/channel/clientsocket.h"

namespace serverclienttest {

class CancellingDisplay : public serverclient::WaitDisplay {
public:
    bool Open(const char* line1, const char*) override
    {
        text = line1;
        ++opened;
        return true;
    }
    void ShowCancel() override { offered = true; }
    bool CancelPressed() override { return offered; }
    void ResetCancel() override { offered = false; }
    void Close() override { ++closed; }
    std::string text;
    int opened = 0, closed = 0;
    bool offered = false;
};

}  // namespace serverclienttest
