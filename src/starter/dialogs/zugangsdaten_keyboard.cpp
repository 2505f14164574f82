#include "starter/dialogs/zugangsdaten_keyboard.h"

#include <string>

#include "base/language/language.h"
#include "dialogs/masks/maskdialog.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/felddef.h"
#include "ui/app/virtual_keys.h"
#include "ui/controls/buttons.h"
#include "ui/controls/edits.h"

namespace starter {

namespace {

// The input class of a mask field that takes every printable character.
constexpr int kEveryCharacterClass = 0;

}  // namespace

int32_t KeyboardMask::InitDialog(uint8_t page, uint16_t tabPage, CMaskDialog* dialog)
{
    if (page == 0 && tabPage == 0)
        dialog_ = dialog;
    return 1;
}

intptr_t KeyboardMask::OnKeyDown(uint32_t vk, uint32_t, uint32_t flags)
{
    if (dialog_ == nullptr || !dialog_->IsWindow())
        return 0;
    const bool shift = (flags & 1) != 0, ctrl = (flags & 2) != 0, alt = (flags & 4) != 0;
    if (ctrl || alt)
        return 0;
    if (vk == ui::VK_TAB)
        return dialog_->NextTabStop(shift) ? 1 : 0;
    const bool back = vk == ui::VK_UP || vk == ui::VK_LEFT;
    if ((back || vk == ui::VK_DOWN || vk == ui::VK_RIGHT) &&
        dynamic_cast<ui::RadioButton*>(dialog_->Item(dialog_->FocusId())) != nullptr)
        return dialog_->StepRadio(back ? -1 : 1) ? 1 : 0;
    return 0;
}

void KeyboardMask::LimitNumber(CMaskDialog* dialog, int id, uint64_t maxValue)
{
    auto* edit = dialog != nullptr ? dialog->Item<ui::Edit>(id) : nullptr;
    if (edit == nullptr)
        return;
    std::string message = GetLanguageTextOr(kTextNumberTooLarge, "Die Zahl ist zu groß: höchstens %1 ist möglich.");
    const std::string highest = std::to_string(maxValue);
    const size_t at = message.find("%1");
    if (at != std::string::npos)
        message.replace(at, 2, highest);
    edit->SetLimitText(static_cast<int>(highest.size()));
    edit->SetNumberRange(maxValue, message);
    // The mask's own filter would drop a letter unheard (and every character
    // code page 1252 lacks, which it sees as '?'): the field's input class lets
    // every character through, so that the edit refuses what is no digit as it
    // refuses a paste. The mask sets up its field controls after this.
    for (uint32_t i = 0; i < fieldCount; ++i)
        if (const Maskenfeld* f = Field(i); f->controlId == id)
            Feld_SetEingabeklasse(Feld(f->field), kEveryCharacterClass);
}

}  // namespace starter
