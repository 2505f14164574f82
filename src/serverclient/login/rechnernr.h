// What the computer-number dialog (dialog 32174) shows: the previous number, the
// computer and Windows user registered under it, and the first free number. The
// dialog itself is a mask of the launcher (starter/dialogs/rechnernrmaske.h), which the
// launcher installs as the login's prompt (serverclient/login/login.h).
#pragma once

#include <cstdint>
#include <string>

namespace serverclient {

inline constexpr int kComputerNumberDialog = 32174;

struct ComputerNumberQuestion {
    // The previous number is the global computer number at construction; the
    // names are cut at 30 characters.
    ComputerNumberQuestion(const char* rechnername, const char* benutzer, uint16_t ersteFreie);

    // The texts of items 1396 (previous number), 1398 (computer), 1399 (user) and
    // 1397 (first free number): names with control characters as '?', both empty
    // when the previous number is 0.
    struct Texts {
        std::string previousNumber, computer, user, firstFree;
    };
    Texts Shown() const;

    uint16_t previousNumber = 0;
    char computerName[31] = {};
    char userName[31] = {};
    uint16_t firstFree = 0;
};

}  // namespace serverclient
