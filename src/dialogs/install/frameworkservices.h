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
//   use" filter of the change flags -> the table catalogue; the document cache's
//   reader of the file pool -> InstallDateipoolReader;
// - the running masks: the date fields' picker -> CDatePickerMaske.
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

// The document cache of the server client reads its records through the
// table layer: the table is the framework setting base::DateipoolTabelle, the
// key its first main-key field (the document number), and the fields by name
// "CRC64_1", "CRC64_2" (H), "ByteSumme", "Size" (U), "Datum" (D), "Zeit" (Z),
// "Zaehler" (W), "LaengeKompr" (U), "ArchivCRC1", "ArchivCRC2" (H), "ArchivFlag"
// (Y), "Extension" (A 10) and "Dateiname" (A 200); numbers are read by their
// storage length, texts without their padding. No record of the number: not
// found. A pool table that is not defined, or lacks one of the fields, is
// reported by the table layer (wrong table, DB message 548) and gives not found.
void InstallDateipoolReader();

// Installs every service above; returns the process's objects.
FrameworkServices& InstallFrameworkServices();

}  // namespace dialogs
