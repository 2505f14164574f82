/*
 * Shows the folder and open-file choosers through one process-wide back-end pointer, and falls
 * back to a function-local Qt back-end while none is installed. The Qt back-end runs only on the
 * application thread with an application object, owns its dialog by the request's window or else
 * the active window, and answers nothing when the chosen path has a character code page 1252
 * lacks. SplitFileFilter turns the '|'-separated filter list into the toolkit's name filters for
 * the file chooser. The scripted back-end records each request and pops its answers from one queue
 * shared by both choosers.
 */
#include "ui/boxes/file_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include "platform/text/cp1252.h"
#include "ui/app/application.h"
#include "ui/app/text.h"
#include "ui/dialog/dialog.h"
#include "ui/dialog/dialog_internal.h"

namespace ui {

namespace {

// Null stands for the Qt back-end; whoever installs one keeps ownership of it.
FileDialogBackend* g_fileDialogs = nullptr;

}  // namespace

std::optional<std::string> QtFileDialogBackend::ChooseFolder(const FolderRequest& request)
{
    if (!HasApplication() || !OnApplicationThread())
        return std::nullopt;
    // A null owner, or one that is no longer a window, gives way to the active window, which may
    // itself be null.
    QWidget* owner = request.owner && request.owner->IsWindow() ? DialogDispatch::WidgetOf(request.owner)
                                                                : QApplication::activeWindow();
    const QString chosen = QFileDialog::getExistingDirectory(owner, ToQString(request.title),
                                                             ToQString(request.startFolder), QFileDialog::ShowDirsOnly);
    // QFileDialog::getExistingDirectory answers an empty string when the user cancels.
    if (chosen.isEmpty())
        return std::nullopt;
    // A folder whose name the code page cannot spell would come back as the name
    // of another folder: it counts as not chosen.
    for (char32_t ch : chosen.toUcs4())
        if (platform::UnicodeToCp1252(ch) < 0)
            return std::nullopt;
    return FromQString(chosen);
}

// Traced: "Bilder (*.BMP)|*.BMP;*.PNG|Alle Dateien (*.*)|*.*||" splits into four parts, stopping
// at the second '|' of "||", and gives "Bilder (*.BMP *.PNG)" and "Alle Dateien (*.*)".
std::vector<std::string> SplitFileFilter(std::string_view filter)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : filter) {
        if (c == '|') {
            if (part.empty())
                break;  // "||" ends the list
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // A last part without a closing '|' is still kept.
    if (!part.empty())
        parts.push_back(part);
    std::vector<std::string> out;
    // Parts are taken in pairs, so an odd last part, a description without patterns, is dropped.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string description = parts[i];
        // The toolkit reads the patterns from the last parentheses: the ones the
        // description shows are replaced by the ones that apply.
        const size_t open = description.rfind('(');
        // The description is never empty here, because an empty part ends the splitting; "Bilder
        // (*.BMP)" becomes "Bilder " and then "Bilder".
        if (open != std::string::npos && description.back() == ')')
            description.erase(open);
        while (!description.empty() && description.back() == ' ')
            description.pop_back();
        std::string patterns = parts[i + 1];
        // "*.BMP;*.PNG" becomes "*.BMP *.PNG", the blank-separated form the toolkit reads.
        for (char& c : patterns)
            if (c == ';')
                c = ' ';
        out.push_back(description + " (" + patterns + ")");
    }
    return out;
}

std::optional<std::string> QtFileDialogBackend::ChooseOpenFile(const OpenFileRequest& request)
{
    if (!HasApplication() || !OnApplicationThread())
        return std::nullopt;
    QWidget* owner = request.owner && request.owner->IsWindow() ? DialogDispatch::WidgetOf(request.owner)
                                                                : QApplication::activeWindow();
    QFileDialog dialog(owner, ToQString(request.title));
    // The toolkit's own dialog, so that the classic branch can find its "sidebar" child and set
    // its view mode.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // With mustExist false a name that does not exist yet can be accepted.
    dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Patterns match names in any case, as the user expects "*.BMP" to show
    // "logo.bmp".
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    QStringList filters;
    for (const std::string& f : SplitFileFilter(request.filter))
        filters << ToQString(f);
    // Without filters the dialog keeps its default and lists every file.
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    if (!request.initialFile.empty()) {
        const QFileInfo initial(ToQString(request.initialFile));
        // A folder opens the dialog in it; for a file, its folder is used only when it exists, but
        // the file name is preselected either way.
        if (initial.isDir()) {
            dialog.setDirectory(initial.absoluteFilePath());
        } else {
            if (initial.dir().exists())
                dialog.setDirectory(initial.absolutePath());
            dialog.selectFile(initial.fileName());
        }
    }
    if (request.classic) {
        dialog.setViewMode(QFileDialog::List);
        if (QWidget* places = dialog.findChild<QWidget*>("sidebar"))
            places->hide();
        dialog.setSizeGripEnabled(false);
        // Fixing the size to the size hint keeps the classic dialog at one size.
        dialog.setFixedSize(dialog.sizeHint());
    } else {
        dialog.setViewMode(QFileDialog::Detail);
        dialog.setSizeGripEnabled(true);
    }
    // Cancel, or an accept with nothing selected, answers nothing; only the first selected file is
    // used.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().first();
    for (char32_t ch : chosen.toUcs4())
        if (platform::UnicodeToCp1252(ch) < 0)
            return std::nullopt;
    return FromQString(chosen);
}

std::optional<std::string> ScriptedFileDialogBackend::ChooseOpenFile(const OpenFileRequest& request)
{
    // The initial file is recorded in the startFolder field; answers come first in, first out.
    seen_.push_back(Seen{std::string(request.title), std::string(request.initialFile), request.owner});
    // An empty queue counts as cancelled, just as a queued Cancel does.
    if (answers_.empty())
        return std::nullopt;
    std::optional<std::string> answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

std::optional<std::string> ScriptedFileDialogBackend::ChooseFolder(const FolderRequest& request)
{
    seen_.push_back(Seen{std::string(request.title), std::string(request.startFolder), request.owner});
    if (answers_.empty())
        return std::nullopt;
    std::optional<std::string> answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

FileDialogBackend* SetFileDialogBackend(FileDialogBackend* backend)
{
    // The previous back-end is returned so the caller can put it back.
    FileDialogBackend* before = g_fileDialogs;
    g_fileDialogs = backend;
    return before;
}

std::optional<std::string> ChooseFolder(std::string_view title, std::string_view startFolder, const Dialog* owner)
{
    // Built on first use; each chooser function has its own Qt back-end, which carries no state.
    static QtFileDialogBackend qt;
    FileDialogBackend& backend = g_fileDialogs ? *g_fileDialogs : qt;
    return backend.ChooseFolder(FolderRequest{title, startFolder, owner});
}

std::optional<std::string> ChooseOpenFile(const OpenFileRequest& request)
{
    static QtFileDialogBackend qt;
    FileDialogBackend& backend = g_fileDialogs ? *g_fileDialogs : qt;
    return backend.ChooseOpenFile(request);
}

}  // namespace ui
