// Message boxes answered from a file, for runs of the launcher without a person
// in front of it (the end-to-end tests and the demo).
//
// Setting "BOX_SCRIPT" (environment KV_BOX_SCRIPT) names a script file: one line
// per expected box, "<answer><TAB><part of the box text>", the answer as OK,
// CANCEL, YES, NO, RETRY, ABORT, IGNORE or a number. A box takes the answer of the
// first unused line whose part it contains; a box that matches no line gets its
// default button. Setting "BOX_LOG" (KV_BOX_LOG) names a file that receives one
// line per box: the answer, a TAB and the text with line breaks written as "\n".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/message_box.h"

namespace starter {

class FileScriptedBoxes : public ui::MessageBoxBackend {
public:
    FileScriptedBoxes(const std::string& scriptHostPath, const std::string& logHostPath);
    int Show(const ui::BoxRequest& request) override;

    // One script line parsed: the answer, or 0 for a line that is not one.
    static int ParseAnswer(const std::string& word);

private:
    struct Line {
        int answer;
        std::string part;
        bool used = false;
    };
    std::vector<Line> lines_;
    std::string log_;
};

// Installs the back-end when "BOX_SCRIPT" is set; the result keeps it alive and
// must stay until the last box (null when the setting is not there).
std::unique_ptr<FileScriptedBoxes> InstallScriptedBoxesFromSettings();

}  // namespace starter
