#include "dialogs/frameworkservices.h"

#include "base/folders/folders.h"
#include "dialogs/aboutoutput.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/services/maskglobals.h"
#include "dialogs/mydialog.h"
#include "dialogs/serverwait.h"
#include "dialogs/wartendlg.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/tables/changeflags.h"
#include "serverclient/tables/storageservices.h"

namespace {

// The owner of the folder chooser: the current mask dialog's window, else the
// main window.
const ui::Dialog* FolderChooserOwner()
{
    if (const CMaskDialog* mask = CMaskDialog::Current(); mask != nullptr && mask->IsWindow())
        return mask;
    return dialogs::GetMainWindow();
}

}  // namespace

dialogs::FrameworkServices& dialogs::InstallFrameworkServices()
{
    // Never destroyed: the services stay installed up to the process's end.
    static FrameworkServices* services = new FrameworkServices();

    RegisterWaitDialogTemplates();
    RegisterSpecialWaitTemplate();

    // Framework base.
    serverclient::InstallServerClientChannelServices();
    InstallWaitDialogHook();
    InstallOutputAboutHook();
    base::SetFolderChooserOwner(&FolderChooserOwner);

    // Storage.
    storage::SetStorageDialogServices(&services->storageWait);
    serverclient::InstallStorageServerServices();
    serverclient::InstallSelectionInstallationId();

    // Tables.
    tables::SetConversionServices(&services->conversion);
    tables::SetSpecialWaitServices(&services->specialWait);

    // Server client.
    InstallServerWaitDialog();
    serverclient::ServerClient().hooks.tableOpen = &serverclient::TableInUse;
    return *services;
}
