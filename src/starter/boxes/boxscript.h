// Message boxes answered from a file, for runs of the launcher without a person
// in front of it (the end-to-end tests and the demo).
//
// Setting "BOX_SCRIPT" (environment KV_BOX_SCRIPT) names a script file (a host
// path): one line per expected box, "<answer><TAB><part of the box text>", the
// answer as OK, CANCEL, YES, NO, RETRY, ABORT, IGNORE or a number 1..7; other
// lines are skipped. The lines are the window layer's scripted boxes
// (ui::ScriptedBoxBackend), expected in their order: a box that contains the part
// of the next unused line takes its answer, any other box gets its default button
// and leaves the line for a later box. A script that cannot be read expects
// nothing. Setting "BOX_LOG" (KV_BOX_LOG) names a file (a host path) that
// receives one line per box: the answer, a TAB and the text with line breaks
// written as "\n" (then, for a box with a caption of its own, a TAB and the
// caption written the same way); a log that cannot be written loses its lines, the boxes are
// answered all the same. The same log receives the texts the dialogs show (the
// window layer's dialog text recorder): "CAPTION" or "TEXT", a TAB and the text,
// written the same way.
#pragma once

#include <memory>
#include <string>

#include "ui/boxes/message_box.h"
#include "ui/boxes/scripted_box_backend.h"

namespace starter {

class FileScriptedBoxes : public ui::MessageBoxBackend {
public:
    FileScriptedBoxes(const std::string& scriptHostPath, const std::string& logHostPath);
    // Stops the recording of dialog texts into the log.
    ~FileScriptedBoxes() override;
    FileScriptedBoxes(const FileScriptedBoxes&) = delete;
    FileScriptedBoxes& operator=(const FileScriptedBoxes&) = delete;
    int Show(const ui::BoxRequest& request) override;

    // One script line's answer word, or 0 for a word that is none.
    static int ParseAnswer(const std::string& word);

    // The boxes shown so far and the script's lines.
    const ui::ScriptedBoxBackend& Script() const { return script_; }

private:
    ui::ScriptedBoxBackend script_;
    std::string log_;  // CP1252 form of the log's host path; empty: no log
};

// Installs the back-end when "BOX_SCRIPT" is set; the result keeps it alive and
// must stay until the last box (null when the setting is not there).
std::unique_ptr<FileScriptedBoxes> InstallScriptedBoxesFromSettings();

}  // namespace starter
