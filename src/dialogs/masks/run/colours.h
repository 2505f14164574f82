// What the colour question of a mask dialog answers (CMaskDialog::OnCtlColor):
// the colours a control is drawn with, as Windows colour values (0x00BBGGRR).
#pragma once

#include <cstdint>

#include "ui/controls/control.h"

namespace dialogs {

// The kinds of the colour question are the window layer's (CTLCOLOR_EDIT,
// CTLCOLOR_LISTBOX, CTLCOLOR_BTN, CTLCOLOR_DLG, CTLCOLOR_STATIC).
using ui::CTLCOLOR_BTN;
using ui::CTLCOLOR_DLG;
using ui::CTLCOLOR_EDIT;
using ui::CTLCOLOR_LISTBOX;
using ui::CTLCOLOR_STATIC;

// The colours set for a control; unset ones stay the toolkit's.
struct CtlColorDC {
    bool hasText = false;
    uint32_t text = 0;
    bool hasBackground = false;
    uint32_t background = 0;
};

// A brush by its colour; not valid: none (the toolkit paints as it does).
struct MaskBrush {
    bool valid = false;
    uint32_t colour = 0;
    bool operator==(const MaskBrush&) const = default;
};

inline constexpr uint32_t kColourGrey = 0x5A5A5A;
inline constexpr uint32_t kColourDarkBlue = 0x800000;
inline constexpr uint32_t kColourRed = 0x0000FF;
inline constexpr uint32_t kColourWindow = 0xFFFFFF;  // the system colour of window faces

}  // namespace dialogs
