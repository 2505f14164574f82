// A fake of the server client's services for tests. While it lives it is the
// installed ServerServices: it records every log entry (text and call-code
// chain) and every log-off and answers the active test as told.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/services/serverservices.h"

namespace kvtest {

class FakeServerLog : public base::ServerServices {
public:
    struct Entry {
        std::string text;
        uint64_t chain = 0;
    };

    FakeServerLog();
    ~FakeServerLog() override;
    FakeServerLog(const FakeServerLog&) = delete;
    FakeServerLog& operator=(const FakeServerLog&) = delete;

    void Protokolleintrag(const char* text, const CallCodeRec& rec) override;
    void Abmelden() override;
    bool IstAktiv() override { return active; }

    // The texts of the entries, in order.
    std::vector<std::string> Texts() const;

    std::vector<Entry> entries;
    int logoffs = 0;
    bool active = true;

private:
    base::ServerServices* previous_;
};

}  // namespace kvtest
