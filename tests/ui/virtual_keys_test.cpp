/*
 * Checks the two key helpers against fixed tables: VirtualKeyFromQtKey turns a Qt key code plus a
 * keypad flag into a Windows virtual-key code, and CharToCp1252 turns one character into its code
 * page 1252 byte. Each test walks an array of cases and tags any mismatch with its input, so one
 * wrong entry names itself without stopping the others.
 */
#include "ui/app/virtual_keys.h"

#include <gtest/gtest.h>

#include <Qt>

using namespace ui;

// The keypad flag can change the result for the same Qt key: Key_0 gives '0' from the main block
// but 0x60 from the keypad, while Key_Home gives 0x24 either way; keys with no code, such as
// Key_unknown and Key_VolumeUp, must yield 0.
TEST(VirtualKeys, QtKeysMapToWindowsCodes)
{
    struct Case {
        int qt;
        // True when the key came from the numeric keypad.
        bool keypad;
        int vk;
    };
    const Case cases[] = {
        {Qt::Key_Return, false, 0x0D},
        {Qt::Key_Enter, true, 0x0D},
        {Qt::Key_Escape, false, 0x1B},
        {Qt::Key_Tab, false, 0x09},
        {Qt::Key_Backtab, false, 0x09},
        {Qt::Key_Backspace, false, 0x08},
        {Qt::Key_Space, false, 0x20},
        {Qt::Key_F1, false, 0x70},
        {Qt::Key_F4, false, 0x73},
        {Qt::Key_F12, false, 0x7B},
        {Qt::Key_F24, false, 0x87},
        {Qt::Key_Left, false, 0x25},
        {Qt::Key_Up, false, 0x26},
        {Qt::Key_Right, false, 0x27},
        {Qt::Key_Down, false, 0x28},
        {Qt::Key_PageUp, false, 0x21},
        {Qt::Key_PageDown, false, 0x22},
        {Qt::Key_Home, false, 0x24},
        {Qt::Key_End, false, 0x23},
        {Qt::Key_Insert, false, 0x2D},
        {Qt::Key_Delete, false, 0x2E},
        {Qt::Key_Shift, false, 0x10},
        {Qt::Key_Control, false, 0x11},
        {Qt::Key_Alt, false, 0x12},
        {Qt::Key_A, false, 'A'},
        {Qt::Key_Z, false, 'Z'},
        {Qt::Key_0, false, '0'},
        {Qt::Key_9, false, '9'},
        // The numeric keypad.
        {Qt::Key_0, true, 0x60},
        {Qt::Key_7, true, 0x67},
        {Qt::Key_Plus, true, 0x6B},
        {Qt::Key_Minus, true, 0x6D},
        {Qt::Key_Asterisk, true, 0x6A},
        {Qt::Key_Slash, true, 0x6F},
        {Qt::Key_Comma, true, 0x6E},
        {Qt::Key_Home, true, 0x24},
        // German layout: the main block's plus and minus keys, the umlauts, and
        // characters typed with Shift or AltGr by their key.
        {Qt::Key_Plus, false, 0xBB},
        {Qt::Key_Minus, false, 0xBD},
        {Qt::Key_Comma, false, 0xBC},
        {Qt::Key_Period, false, 0xBE},
        {Qt::Key_NumberSign, false, 0xBF},
        {Qt::Key_Less, false, 0xE2},
        {Qt::Key_Adiaeresis, false, 0xDE},
        {Qt::Key_Odiaeresis, false, 0xC0},
        {Qt::Key_Udiaeresis, false, 0xBA},
        {Qt::Key_ssharp, false, 0xDB},
        {Qt::Key_Dollar, false, '4'},
        {Qt::Key_Slash, false, '7'},
        {Qt::Key_Exclam, false, '1'},
        {Qt::Key_Equal, false, '0'},
        {Qt::Key_Question, false, 0xDB},
        {Qt::Key_Underscore, false, 0xBD},
        {Qt::Key_At, false, 'Q'},
        {0x20AC, false, 'E'},
        {Qt::Key_BraceLeft, false, '7'},
        {Qt::Key_Backslash, false, 0xDB},
        // Keys without a code.
        {Qt::Key_unknown, false, 0},
        {Qt::Key_VolumeUp, false, 0},
    };
    // EXPECT_EQ rather than ASSERT_EQ so every case runs; std::hex prints the Qt code of a
    // mismatch in hexadecimal.
    for (const Case& c : cases)
        EXPECT_EQ(VirtualKeyFromQtKey(c.qt, c.keypad), c.vk) << std::hex << c.qt;
}

// Characters outside the code page, including one beyond the 16-bit range, must come back as '?'.
TEST(VirtualKeys, CharactersBecomeCp1252Bytes)
{
    struct Case {
        char32_t ch;
        unsigned char byte;
    };
    const Case cases[] = {
        {U'a', 'a'},       {U'\r', 0x0D},        {U'\b', 0x08},     {U'\u00E4', 0xE4},
        {U'\u00DF', 0xDF}, {U'\u20AC', 0x80},    {U'\u00A7', 0xA7}, {U'\u201E', 0x84},
        {U'\u0141', '?'},  {U'\U0001F600', '?'},  // not in the code page
    };
    // The cast makes a failing char32_t print as a number.
    for (const Case& c : cases)
        EXPECT_EQ(CharToCp1252(c.ch), c.byte) << static_cast<uint32_t>(c.ch);
}
