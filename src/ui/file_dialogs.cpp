/*
 * Lets the user choose a folder through a replaceable backend: ChooseFolder uses the installed
 * backend when one is set, else the toolkit's directory chooser. The toolkit backend runs only
 * with an application on its thread, parents the chooser to the owner dialog's widget or the
 * active window, and answers nothing on cancel. The scripted backend records each request and
 * hands out its queued answers in order, nothing once they run out.
 */
#include "ui/file_dialogs.h"

#include <QApplication>
#include <QFileDialog>

#include "platform/text/cp1252.h"
#include "ui/application.h"
#include "ui/dialog.h"
#include "ui/dialog/dialog_internal.h"
#include "ui/text.h"

namespace ui {

namespace {

// Not owned here; null means the built-in toolkit backend is used.
FileDialogBackend* g_installed = nullptr;

}  // namespace

std::optional<std::string> QtFileDialogBackend::ChooseFolder(const FolderRequest& request)
{
    if (!HasApplication() || !OnApplicationThread())
        return std::nullopt;
    // A null or closed owner falls back to the active window.
    QWidget* owner = request.owner && request.owner->IsWindow() ? DialogDispatch::WidgetOf(request.owner)
                                                                : QApplication::activeWindow();
    const QString chosen = QFileDialog::getExistingDirectory(owner, ToQString(request.title),
                                                             ToQString(request.startFolder), QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return std::nullopt;
    // A folder whose name the code page cannot spell would come back as the name
    // of another folder: it counts as not chosen.
    for (char32_t ch : chosen.toUcs4())
        if (platform::UnicodeToCp1252(ch) < 0)
            return std::nullopt;
    return FromQString(chosen);
}

std::optional<std::string> ScriptedFileDialogBackend::ChooseFolder(const FolderRequest& request)
{
    seen_.push_back(Seen{std::string(request.title), std::string(request.startFolder), request.owner});
    if (answers_.empty())
        return std::nullopt;
    // A queued answer may itself be empty, which reads as a cancel.
    std::optional<std::string> answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

FileDialogBackend* SetFileDialogBackend(FileDialogBackend* backend)
{
    // The previous backend is returned so that a caller can put it back afterwards.
    FileDialogBackend* before = g_installed;
    g_installed = backend;
    return before;
}

std::optional<std::string> ChooseFolder(std::string_view title, std::string_view startFolder, const Dialog* owner)
{
    // Built on first use and used whenever no backend is installed.
    static QtFileDialogBackend qt;
    FileDialogBackend& backend = g_installed ? *g_installed : qt;
    return backend.ChooseFolder(FolderRequest{title, startFolder, owner});
}

}  // namespace ui
