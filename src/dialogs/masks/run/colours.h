// What the colour question of a mask dialog answers (CMaskDialog::OnCtlColor):
// the colours a control is drawn with, as Windows colour values (0x00BBGGRR).
#pragma once

#include <cstdint>

namespace dialogs {

// The kinds of the colour question, by the kind of window asked for.
inline constexpr int CTLCOLOR_MSGBOX = 0;
inline constexpr int CTLCOLOR_EDIT = 1;
inline constexpr int CTLCOLOR_LISTBOX = 2;
inline constexpr int CTLCOLOR_BTN = 3;
inline constexpr int CTLCOLOR_DLG = 4;
inline constexpr int CTLCOLOR_SCROLLBAR = 5;
inline constexpr int CTLCOLOR_STATIC = 6;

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
