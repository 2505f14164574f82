// A program on the framework that starts it as the launcher does
// (starter::FrameworkStartUp) and lists which implementation each service of
// the lower layers has, one line a service: "<service>\t<implementation>"
// ("default" when none is installed, "other" for an unknown one). Ends with 0.
// Started by the start-up tests from a folder of its own.
#include <cstdio>
#include <string>
#include <typeinfo>

#include "base/folders/folders.h"
#include "base/messages/controlmessages.h"
#include "base/output/outputlines.h"
#include "base/services/apphooks_base.h"
#include "base/services/serverservices.h"
#include "base/services/waitdialoghook.h"
#include "dialogs/aboutoutput.h"
#include "dialogs/enginedialogs.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/run/fieldpicker.h"
#include "dialogs/mydialog.h"
#include "dialogs/serverwait.h"
#include "serverclient/channel/clientsocket.h"
#include "serverclient/tables/changeflags.h"
#include "serverclient/tables/outofband.h"
#include "serverclient/tables/storageservices.h"
#include "starter/framework/apphooks.h"
#include "starter/framework/frameworkstart.h"
#include "storage/selection/counting.h"
#include "storage/services/serverclient.h"
#include "storage/services/storagedialogs.h"
#include "tables/convert/umkopieren.h"
#include "tables/open/open.h"
#include "tables/records/recordinterface.h"
#include "tables/special/special.h"
#include "ui/app/application.h"

// The picker's installer (its header, with the calendar window's, does not go
// with the window headers above).
namespace dialogs {
void InstallDatePicker();
}  // namespace dialogs

namespace {

void Line(const char* service, const char* implementation) { std::printf("%s\t%s\n", service, implementation); }

// Takes the installed object out, names it and puts it back.
template <typename Impl, typename Base>
void Object(const char* service, const char* name, Base* (*set)(Base*))
{
    Base* installed = set(nullptr);
    set(installed);
    Line(service, installed == nullptr ? "default" : dynamic_cast<Impl*>(installed) ? name : "other");
}

template <typename Fn>
void Function(const char* service, const char* name, Fn (*set)(Fn))
{
    Fn installed = set(nullptr);
    set(installed);
    Line(service, installed == nullptr ? "default" : name);
}

}  // namespace

int main(int argc, char** argv)
{
    ui::Application app(argc, argv);
    starter::FrameworkStartUp();

    Object<serverclient::ChannelServices>("base::ServerServices", "serverclient::ChannelServices",
                                          &base::SetServerServices);
    Object<starter::StarterAppHooks>("base::AppHooks", "starter::StarterAppHooks", &base::SetAppHooks);
    Object<base::ControlMessagesToShowMessage>("ui::ControlMessages", "base::ControlMessagesToShowMessage",
                                               &ui::SetControlMessages);
    Function("base::WaitDialogRedraw", "CWartenDlg", &base::SetWaitDialogRedrawHook);
    Function("base::OutputAbout", "CAboutOutputDlg", &base::SetOutputAboutHook);
    Function("base::FolderChooserOwner", "CMaskDialog::Current", &base::SetFolderChooserOwner);
    Object<dialogs::StorageWaitDialogs>("storage::StorageDialogServices", "dialogs::StorageWaitDialogs",
                                        &storage::SetStorageDialogServices);
    Object<serverclient::StorageServices>("storage::StorageServerServices", "serverclient::StorageServices",
                                          &storage::SetStorageServerServices);
    Object<serverclient::SelectionCountAccess>("storage::CountAccess", "serverclient::SelectionCountAccess",
                                               &storage::SetCountAccess);
    Object<dialogs::ConversionDialogs>("tables::ConversionServices", "dialogs::ConversionDialogs",
                                       &tables::SetConversionServices);
    Object<dialogs::SpecialWaitDialogs>("tables::SpecialWaitServices", "dialogs::SpecialWaitDialogs",
                                        &tables::SetSpecialWaitServices);
    Function("tables::StructureCheck", "tables::InstallStructureCheck", &tables::SetStructureCheck);
    Object<ServerWarteDialog>("serverclient::WaitDisplay", "ServerWarteDialog", &serverclient::SetWaitDisplay);
    const serverclient::ClientHooks& hooks = serverclient::ServerClient().hooks;
    Line("serverclient::tableOpen", hooks.tableOpen == &serverclient::TableInUse ? "serverclient::TableInUse"
                                    : hooks.tableOpen                            ? "other"
                                                                                 : "default");
    Line("serverclient::outOfBand", hooks.outOfBand == &serverclient::OutOfBandHook ? "serverclient::OutOfBandHook"
                                    : hooks.outOfBand                               ? "other"
                                                                                    : "default");
    // The date picker of the running masks, compared with the one the picker installs.
    const dialogs::DatePickerDialog picker = dialogs::SetDatePickerDialog(nullptr);
    dialogs::InstallDatePicker();
    const dialogs::DatePickerDialog real = dialogs::SetDatePickerDialog(picker);
    Line("dialogs::DatePickerDialog", picker == real && picker ? "CDatePickerMaske::Run"
                                      : picker                 ? "other"
                                                               : "default");
    // The launcher's own dialog descriptions (access data, computer number).
    const ui::DialogTemplate* access = ui::FindDialogTemplate(134);
    const ui::DialogTemplate* number = ui::FindDialogTemplate(32174);
    Line("ui::DialogTemplate(134, 32174)", access && number ? "starter::StarterDialogTemplates" : "default");
    // The folder chooser's owner with a mask dialog current, and without.
    const base::FolderChooserOwnerFn owner = base::SetFolderChooserOwner(nullptr);
    base::SetFolderChooserOwner(owner);
    if (owner) {
        CMaskDialog mask(dialogs::kDlgSpecialWait, nullptr);
        const bool made = mask.Create();
        CMaskDialog::SetCurrent(&mask);
        const ui::Dialog* withMask = owner();
        CMaskDialog::SetCurrent(nullptr);
        const ui::Dialog* without = owner();
        Line("base::FolderChooserOwner(mask current)", made && withMask == &mask ? "the mask dialog" : "other");
        Line("base::FolderChooserOwner(none current)",
             without == dialogs::GetMainWindow() ? "the main window" : "other");
    }
    std::fflush(stdout);
    return 0;
}
