// A program on the framework that is sent a console signal while a box is open.
// It runs the framework's start-up, then shows an error box through the toolkit's
// own back-end (a real modal box; the tests run it on the offscreen platform)
// and prints "box" just before the box opens.
//   kv_console_road    ends with 128 + the signal's number when the signal ends it;
//                      "answered" and code 4 should the box ever come back
#include <cstdio>

#include "base/callcode/callcode.h"
#include "base/messages/message.h"
#include "base/startup/startup.h"
#include "ui/app/application.h"
#include "ui/boxes/message_box.h"

namespace {

// Notes each box on standard output, then hands it to the toolkit.
class NotedBoxes : public ui::MessageBoxBackend {
public:
    explicit NotedBoxes(ui::MessageBoxBackend& inner) : inner_(inner) {}
    int Show(const ui::BoxRequest& request) override
    {
        std::puts("box");
        std::fflush(stdout);
        return inner_.Show(request);
    }

private:
    ui::MessageBoxBackend& inner_;
};

}  // namespace

int main(int argc, char** argv)
{
    ui::Application app(argc, argv);
    NotedBoxes boxes(ui::ActiveMessageBoxBackend());
    ui::SetMessageBoxBackend(&boxes);
    InitFrameworkGlobals();
    ShowErrorBox("Eine Meldung, die auf ihre Antwort wartet.", CallCodeRec(), 0, 0);
    std::puts("answered");
    std::fflush(stdout);
    return 4;
}
