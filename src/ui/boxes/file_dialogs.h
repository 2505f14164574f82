// The folder and file choosers of the window layer. Texts are code page 1252; folders are
// host paths, as the file layer takes them (a path that begins with '/').
//
// The chooser is shown by one process-wide back-end: a Qt file dialog by default
// (nothing is chosen without an application object); tests install a scripted one
// that answers from a queue.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class Dialog;

struct FolderRequest {
    std::string_view title;         // CP1252
    std::string_view startFolder;   // host path, CP1252; empty: the dialog's default
    const Dialog* owner = nullptr;  // the owning window; null or closed: the active window
};

// A file to open. The filter is written as pairs of description and patterns,
// each part ended by '|' and the list by "||" ("Bilder (*.BMP)|*.BMP;*.PNG|Alle
// Dateien (*.*)|*.*||"); patterns match names in any case.
struct OpenFileRequest {
    std::string_view title;         // CP1252
    std::string_view initialFile;   // host path, CP1252; empty: none
    std::string_view filter;        // CP1252; empty: every file
    const Dialog* owner = nullptr;  // the owning window; null or closed: the active window
    bool mustExist = true;          // only an existing file can be chosen
    // The old style of file dialog: a plain list of names without the side bar of
    // places, at one size. Otherwise the new style: names with their details, the
    // places beside them, and the user may size the dialog.
    bool classic = false;
};

class FileDialogBackend {
public:
    virtual ~FileDialogBackend() = default;
    // The chosen file (host path, CP1252), or nothing when the user cancelled
    // (or chose a file whose name code page 1252 cannot spell).
    virtual std::optional<std::string> ChooseOpenFile(const OpenFileRequest&) { return std::nullopt; }
    // The chosen folder (host path, CP1252), or nothing when the user cancelled
    // (or chose a folder whose name code page 1252 cannot spell).
    virtual std::optional<std::string> ChooseFolder(const FolderRequest& request) = 0;
};

// QFileDialog in folder mode, owned by the application's active window; for a
// file the toolkit's own dialog (the same on every desktop).
class QtFileDialogBackend : public FileDialogBackend {
public:
    std::optional<std::string> ChooseFolder(const FolderRequest& request) override;
    std::optional<std::string> ChooseOpenFile(const OpenFileRequest& request) override;
};

// Answers from a queue; an empty queue answers "cancelled". Every request is
// recorded.
class ScriptedFileDialogBackend : public FileDialogBackend {
public:
    struct Seen {
        std::string title;
        std::string startFolder;
        const Dialog* owner = nullptr;
    };

    void Answer(std::string folder) { answers_.emplace_back(std::move(folder)); }
    void Cancel() { answers_.emplace_back(std::nullopt); }

    std::optional<std::string> ChooseFolder(const FolderRequest& request) override;
    // The file chooser takes its answers from the same queue; the request's
    // initial file is recorded as its start folder.
    std::optional<std::string> ChooseOpenFile(const OpenFileRequest& request) override;

    const std::vector<Seen>& seen() const { return seen_; }
    size_t pending() const { return answers_.size(); }

private:
    std::deque<std::optional<std::string>> answers_;
    std::vector<Seen> seen_;
};

// Installs a back-end for the whole process (nullptr: the Qt one) and returns the
// one installed before (nullptr for the Qt one). The caller keeps ownership.
FileDialogBackend* SetFileDialogBackend(FileDialogBackend* backend);

// Shows the folder chooser through the active back-end.
std::optional<std::string> ChooseFolder(std::string_view title, std::string_view startFolder = {},
                                        const Dialog* owner = nullptr);

// Shows the file chooser through the active back-end.
std::optional<std::string> ChooseOpenFile(const OpenFileRequest& request);

// The toolkit's name filters of a filter list written with '|' (see
// OpenFileRequest): "Description (patterns)" each, patterns separated by blanks.
std::vector<std::string> SplitFileFilter(std::string_view filter);

}  // namespace ui
