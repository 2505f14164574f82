// The one installer of the services that the lower layers of the framework
// declare and the layers above implement: the launcher's start-up calls it
// before InitFrameworkGlobals, and tests that start the framework as the
// launcher does call it too.
//
// Installed (lower layer's service -> implementation):
// - base: server services -> the server client's channel services; the wait
//   dialog's redraw after a box -> the wait dialogs; the output window's about
//   box -> CAboutOutputDlg; the folder chooser's owner -> the current mask
//   dialog (the main window while none is current);
// - storage: wait dialogs and wait cursor -> StorageWaitDialogs (32166-32168 with
//   Cancel, 32171, 32179, 32180); server routing -> the server client's
//   StorageServices with its out-of-band hook; the installation identifier of
//   selection files -> the access data's;
// - tables: conversion question and progress -> ConversionDialogs (32181);
//   dependency-check window and wait cursor -> SpecialWaitDialogs (32015);
// - server client: its wait dialog -> ServerWarteDialog (32169); the "table in
//   use" filter of the change flags -> the table catalogue.
//
// The objects live up to the process's end. Installing again puts the same
// objects back. User-interface thread only.
#pragma once

#include "dialogs/enginedialogs.h"

namespace dialogs {

struct FrameworkServices {
    StorageWaitDialogs storageWait;
    ConversionDialogs conversion;
    SpecialWaitDialogs specialWait;
};

// Installs every service above; returns the process's objects.
FrameworkServices& InstallFrameworkServices();

}  // namespace dialogs
