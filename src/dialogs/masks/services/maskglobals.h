// The process-wide state of the masks and record lists: one context, reset as a
// whole by tests.
//
// It holds the current mask dialog and its page (the dialog whose hook or control
// runs), the running mask and its edit kind (the innermost mask whose modal
// dialog is up; a mask run saves and restores them around itself), the set of
// allowed input characters, the full-text filter terms of the record lists, and the
// framework switches that the application sets and masks read (see the members).
//
// User-interface thread only.
#pragma once

#include <cstdint>

#include "dialogs/lists/suchbegriff.h"
#include "dialogs/masks/services/okset.h"

class CMaskDialog;
class CMaske;

namespace dialogs {

inline constexpr int kFilterTerms = 10;

struct MaskGlobals {
    CMaskDialog* currentMaskDialog = nullptr;
    uint8_t currentPage = 0;
    CMaske* runningMask = nullptr;
    int32_t runningEditKind = 0;
    // The application's switches for the masks.
    const uint8_t* editPermission = nullptr;    // the edit-permission byte; null: none
    int32_t (*dataProcPermission)() = nullptr;  // may data procedures run; null: yes
    uint8_t developerUser = 0;                  // the user is a developer
    uint8_t firstFieldSwitch = 0;               // a page focuses its first field once
    uint8_t moneyRounding = 0;                  // 0: money of type X rounds to whole cents
    uint8_t languageButtons = 0;                // shows controls 40439 and 40849
    uint8_t classicFileDialogs = 0;             // file dialogs in the old style
    uint16_t userNumber = 0;                    // the user of the change log lines (USER=)
    // Switches of the mask dialogs that the framework itself never sets.
    uint8_t enterAsTab = 0;          // Enter moves to the next field like Tab
    uint8_t cashSwitch[2] = {};      // the cash-register shortcuts of empty fields
    uint8_t alternativeButtons = 0;  // 1: controls 41100..41119 swap for id + 40; 2 and up: id + 300
    uint8_t showControl40490 = 0;
    int32_t currentField = 0;  // field number + 1 while its linked record is read    // control 40490 is shown
    OkSet okSet;
    VL_Suchbegriff filterTerms[kFilterTerms];
};

MaskGlobals& Masks();
// Everything back to its start: no dialog, no mask, a fresh OkSet, empty terms.
void ResetMaskGlobals();

}  // namespace dialogs
