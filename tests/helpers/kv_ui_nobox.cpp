// A program without an application object. It shows one message box of the type
// given as its first argument (decimal) and ends with the box's answer as its exit
// code; 100 when it found an application object, 101 when the message pump and
// 102 when the wait cursor did not behave as they must without one.
#include <charconv>
#include <cstdint>
#include <cstring>

#include "ui/app/application.h"
#include "ui/app/message_pump.h"
#include "ui/app/wait_cursor.h"
#include "ui/boxes/message_box.h"

int main(int argc, char** argv)
{
    if (ui::HasApplication())
        return 100;
    uint8_t flag = 0;
    if (!ui::PumpMessages(&flag) || flag != 0)
        return 101;
    ui::ShowWaitCursor();
    if (ui::WaitCursorShown())
        return 102;

    uint32_t type = 0;
    if (argc > 1)
        std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), type);
    if (argc > 2 && std::strcmp(argv[2], "nocaption") == 0)
        return ui::ShowBox("Größe: 5 €\nzweite Zeile", std::nullopt, type);
    return ui::ShowBox("Größe: 5 €\nzweite Zeile", "Korvandi – Hinweis", type);
}
