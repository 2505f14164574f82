// The framework's start-up as the launcher runs it (CKVStarter::frameworkStartUp):
// the services of the lower layers (dialogs/install/frameworkservices.h), the collect
// buffer of the messages, the launcher's application hooks and its
// computer-number dialog as the login's prompt (starter/dialogs/rechnernrmaske.h) are
// installed first, then the start-up steps run: InitFrameworkGlobals,
// AllocDBIBuffers, the structure check of every table opened, LoadLanguageTexts
// with 3000 extra texts and CheckProgramFolderWritable.
#pragma once

namespace starter {

void FrameworkStartUp();

}  // namespace starter
