#include "starter/framework/frameworkstart.h"

#include "base/messages/controlmessages.h"
#include "base/output/exportbuffer.h"
#include "base/startup/startup.h"
#include "dialogs/install/frameworkservices.h"
#include "starter/dialogs/rechnernrmaske.h"
#include "starter/dialogs/starterdialogs.h"
#include "starter/framework/apphooks.h"
#include "starter/roads/startroad.h"
#include "tables/structure/anker.h"

void starter::FrameworkStartUp()
{
    dialogs::InstallFrameworkServices();
    base::InstallExportCollectSink();
    base::InstallControlMessages();  // a field's refusal boxes go the way of every message
    InstallStarterAppHooks();
    InstallComputerNumberDialog();
    RegisterStarterDialogTemplates();
    InitFrameworkGlobals();
    AllocDBIBuffers();
    tables::InstallStructureCheck();  // every table the launcher opens has its structure checked
    LoadLanguageTexts(3000, nullptr, nullptr);
    CheckProgramFolderWritableNamed();
}
