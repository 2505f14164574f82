// The launcher's masks (access data, computer number) worked by the keyboard as
// every dialog is: the mask hands Tab and the arrows on a radio button to the
// window layer's dialog manager, so that Tab walks every control of the
// description (OK and "Abbrechen" too) and skips what is read-only, and the
// arrows move the choice within a radio group. Number fields refuse digits
// beyond their type's range as they are typed, with the range message, and a
// character that is no digit as a paste of it is refused: with a beep, and for
// a character code page 1252 lacks with the word on what the field takes.
#pragma once

#include <cstdint>

#include "dialogs/masks/definition/maske.h"

class CMaskDialog;

namespace starter {

// The range message: "Die Zahl ist zu groß: höchstens %1 ist möglich."
inline constexpr int kTextNumberTooLarge = 1096;

class KeyboardMask : public CMaske {
public:
    // Remembers the main page's dialog; subclasses call it from their InitDialog.
    int32_t InitDialog(uint8_t page, uint16_t tabPage, CMaskDialog* dialog) override;
    intptr_t OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override;

protected:
    // The number edit `id` of the dialog takes no value above `maxValue`; every
    // character typed into it reaches the edit, which takes digits only.
    void LimitNumber(CMaskDialog* dialog, int id, uint64_t maxValue);

private:
    CMaskDialog* dialog_ = nullptr;
};

}  // namespace starter
