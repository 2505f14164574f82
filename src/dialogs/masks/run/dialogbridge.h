// What the commands ask of the mask dialog's set-up and data exchange: whether
// the dialog finished its initialisation, the procedure command remembered
// before that, whether it has an OK button, the lookup suppression of the load
// pass, the edit state, the load and save passes and the controls' end. One
// place, so that the commands follow when the set-up changes.
#pragma once

#include <cstdint>

class CMaskDialog;

namespace dialogs::bridge {

bool Initialised(const CMaskDialog& d);
// Remembers a procedure command that came before the end of the initialisation
// (a later one replaces it); the end of the initialisation posts it.
void RememberDeferred(CMaskDialog& d, int id, intptr_t param);
bool OpenedByOk(const CMaskDialog& d);
void SetSuppressLookups(CMaskDialog& d, uint8_t on);
void SetEditState(CMaskDialog& d, int state);
// The save pass (from the controls into the record) and the load pass: 1 done.
int Save(CMaskDialog& d);
int Load(CMaskDialog& d);
void DestroyControls(CMaskDialog& d);
// The tab-page number of the current tab of the dialog's page, 0 without one.
uint16_t CurrentTabPage(const CMaskDialog& d);

}  // namespace dialogs::bridge
