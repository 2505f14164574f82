// The computer-number dialog's data (dialog 32174): the previous number, the
// computer and Windows user registered under it, and the first free number.
// The data-entry mask that shows them is built with the mask framework; until
// then the login's prompt tells the user that the number cannot be entered here.
#pragma once

#include <cstdint>
#include <string>

class CRechnerNrMaske {
public:
    // The previous number is the global computer number at construction.
    CRechnerNrMaske(const char* rechnername, const char* benutzer, uint16_t ersteFreie);

    // The texts of items 1396 (previous number), 1398 (computer), 1399 (user) and
    // 1397 (first free number), as the mask's initialisation shows them: names at
    // most 30 characters, control characters as '?', both empty when the previous
    // number is 0.
    struct Texts {
        std::string previousNumber, computer, user, firstFree;
    };
    Texts InitDialog() const;

    uint16_t previousNumber = 0;
    char computerName[31] = {};
    char userName[31] = {};
    uint16_t firstFree = 0;
};

namespace serverclient {

inline constexpr int kComputerNumberDialog = 32174;
inline constexpr const char* kComputerNumberNotEnterable =
    "Die Rechnernummer kann hier noch nicht eingegeben werden. Die Anmeldung wird abgebrochen.";

}  // namespace serverclient
