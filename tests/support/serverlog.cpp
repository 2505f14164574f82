/*
 * Replaces the installed ServerServices for its lifetime and restores the previous one at its end.
 * Nested fakes must therefore end in reverse order.
 */
#include "support/serverlog.h"

namespace kvtest {

FakeServerLog::FakeServerLog() : previous_(base::SetServerServices(this)) {}

FakeServerLog::~FakeServerLog() { base::SetServerServices(previous_); }

void FakeServerLog::Protokolleintrag(const char* text, const CallCodeRec& rec)
{
    // A null text is kept as an empty string.
    entries.push_back({text ? text : "", rec.code});
}

void FakeServerLog::Abmelden() { ++logoffs; }

std::vector<std::string> FakeServerLog::Texts() const
{
    std::vector<std::string> texts;
    for (const Entry& e : entries)
        texts.push_back(e.text);
    return texts;
}

}  // namespace kvtest
