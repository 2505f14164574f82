#include "dialogs/masks/maskdialog.h"

void CMaskDialog::EvaluateLockFields(uint32_t, uint16_t) {}
void CMaskDialog::ApplyFieldState(Maskenfeld&, bool, bool, bool, bool) {}
void CMaskDialog::SetEditState(int) {}
void CMaskDialog::MarkFilledPages() {}
