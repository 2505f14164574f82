// The launcher's boxes show host paths with one kind of separator. The roads
// build paths from the folders they found, and a local folder that is a host path
// ("/home/a/.local/share/KVLokal30") gets Windows separators appended to it; the
// boxes show such a path with '/' only.
#pragma once

#include <string>
#include <string_view>

#include "ui/boxes/message_box.h"

namespace starter {

// The text with every host path in it written with '/' only: a host path is a
// part of a line that begins with '/' at the line's start or after a quote ('
// or ") and runs to the next quote or the line's end (such a part that is a
// Windows path written with '/' gets '\' instead, see ShownPath). Everything
// else stays.
std::string WithShownHostPaths(std::string_view text);

// A back-end that hands every box on to another one with WithShownHostPaths
// applied to its text.
class HostPathBoxes : public ui::MessageBoxBackend {
public:
    explicit HostPathBoxes(ui::MessageBoxBackend& inner) : inner_(inner) {}
    int Show(const ui::BoxRequest& request) override;
    void ShowNotice(const ui::BoxRequest& request) override;

private:
    ui::MessageBoxBackend& inner_;
};

}  // namespace starter
