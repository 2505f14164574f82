// Keys as the dialogs see them: Windows virtual-key codes, and typed characters
// as CP1252 bytes.
//
// Qt names a key by the character it produces, Windows by the key itself. The
// mapping takes the German keyboard layout: a character typed with Shift or AltGr
// maps to the key that carries it there ('/' is Shift+7 and gives '7', '@' is
// AltGr+Q and gives 'Q'); the modifier state travels beside the code.
#pragma once

#include <cstdint>

namespace ui {

inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;  // Alt
inline constexpr int VK_PAUSE = 0x13;
inline constexpr int VK_CAPITAL = 0x14;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;  // Page Up
inline constexpr int VK_NEXT = 0x22;   // Page Down
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_SNAPSHOT = 0x2C;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_HELP = 0x2F;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' 0x41..0x5A.
inline constexpr int VK_LWIN = 0x5B;
inline constexpr int VK_APPS = 0x5D;
inline constexpr int VK_NUMPAD0 = 0x60;  // .. VK_NUMPAD9 0x69
inline constexpr int VK_MULTIPLY = 0x6A;
inline constexpr int VK_ADD = 0x6B;
inline constexpr int VK_SUBTRACT = 0x6D;
inline constexpr int VK_DECIMAL = 0x6E;
inline constexpr int VK_DIVIDE = 0x6F;
inline constexpr int VK_F1 = 0x70;  // .. VK_F24 0x87
inline constexpr int VK_F2 = 0x71;
inline constexpr int VK_F3 = 0x72;
inline constexpr int VK_F4 = 0x73;
inline constexpr int VK_F5 = 0x74;
inline constexpr int VK_F6 = 0x75;
inline constexpr int VK_F7 = 0x76;
inline constexpr int VK_F8 = 0x77;
inline constexpr int VK_F9 = 0x78;
inline constexpr int VK_F10 = 0x79;
inline constexpr int VK_F11 = 0x7A;
inline constexpr int VK_F12 = 0x7B;
inline constexpr int VK_NUMLOCK = 0x90;
inline constexpr int VK_SCROLL = 0x91;
// Keys of the German layout (named by their US-layout meaning).
inline constexpr int VK_OEM_1 = 0xBA;       // Ü
inline constexpr int VK_OEM_PLUS = 0xBB;    // + * ~
inline constexpr int VK_OEM_COMMA = 0xBC;   // , ;
inline constexpr int VK_OEM_MINUS = 0xBD;   // - _
inline constexpr int VK_OEM_PERIOD = 0xBE;  // . :
inline constexpr int VK_OEM_2 = 0xBF;       // # '
inline constexpr int VK_OEM_3 = 0xC0;       // Ö
inline constexpr int VK_OEM_4 = 0xDB;       // ß ? backslash
inline constexpr int VK_OEM_5 = 0xDC;       // ^ °
inline constexpr int VK_OEM_6 = 0xDD;       // ´ `
inline constexpr int VK_OEM_7 = 0xDE;       // Ä
inline constexpr int VK_OEM_102 = 0xE2;     // < > |

// The virtual-key code of a Qt key (a Qt::Key value); `keypad` tells that the key
// came from the numeric keypad (Qt::KeypadModifier). 0 for a key without code.
int VirtualKeyFromQtKey(int qtKey, bool keypad);

// The CP1252 byte of a typed character; '?' for a character the code page lacks
// (as a single-byte window receives it).
unsigned char CharToCp1252(char32_t ch);

}  // namespace ui
