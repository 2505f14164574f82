// A program on the framework that takes a console event's fatal road while a
// second event comes: its box back-end notes each box on standard output, and
// the first box raises SIGINT and pumps before it is answered.
//   kv_console_road    prints "box" per box and "answered" when the first box
//                      comes back; ends through the fatal road (code 1)
#include <csignal>
#include <cstdio>

#include "base/startup/startup.h"
#include "ui/application.h"
#include "ui/message_box.h"
#include "ui/message_pump.h"

namespace {

class SecondEventBoxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest&) override
    {
        std::puts("box");
        std::fflush(stdout);
        if (++shown_ == 1) {
            std::raise(SIGINT);
            for (int i = 0; i < 5; ++i)
                ui::PumpMessages();
            std::puts("answered");
            std::fflush(stdout);
        }
        return ui::IDOK;
    }

private:
    int shown_ = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    ui::Application app(argc, argv);
    SecondEventBoxes boxes;
    ui::SetMessageBoxBackend(&boxes);
    InitFrameworkGlobals();
    std::raise(SIGTERM);
    for (int i = 0; i < 5; ++i)
        ui::PumpMessages();
    return 4;  // not reached: the fatal road ends the process
}
