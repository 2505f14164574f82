/*
 * Runs the launcher's framework start-up in a fixed order: the services, collect sink, hooks,
 * computer-number dialog and starter dialog templates are installed or registered first, and
 * InitFrameworkGlobals and the later steps run only after them.
 */
#include "starter/frameworkstart.h"

#include "base/output/exportbuffer.h"
#include "base/startup/startup.h"
#include "dialogs/install/frameworkservices.h"
#include "starter/apphooks.h"
#include "starter/rechnernrmaske.h"
#include "starter/starterdialogs.h"
#include "starter/startroad.h"
#include "tables/structure/anker.h"

void starter::FrameworkStartUp()
{
    dialogs::InstallFrameworkServices();
    base::InstallExportCollectSink();
    InstallStarterAppHooks();
    InstallComputerNumberDialog();
    RegisterStarterDialogTemplates();
    InitFrameworkGlobals();
    AllocDBIBuffers();
    tables::InstallStructureCheck();  // every table the launcher opens has its structure checked
    LoadLanguageTexts(3000, nullptr, nullptr);
    CheckProgramFolderWritableNamed();
}
