/*
 * Maps Qt key codes to virtual-key codes, and Unicode characters to CP1252 bytes.
 * VirtualKeyFromQtKey tries the keypad cases first, then the ranges of digits, letters and
 * function keys, then the named keys. Last it tries the character table, which places each
 * German-layout character on the key that carries it.
 */
#include "ui/app/virtual_keys.h"

#include <Qt>

#include "platform/text/cp1252.h"

namespace ui {

namespace {

// One row of a lookup table: a Qt key code and the virtual-key code answered for it.
struct KeyPair {
    int qt;
    int vk;
};

// Keys that are not characters.
constexpr KeyPair kNamedKeys[] = {
    {Qt::Key_Backspace, VK_BACK},  {Qt::Key_Tab, VK_TAB},           {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},   {Qt::Key_Enter, VK_RETURN},      {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},          {Qt::Key_AltGr, VK_MENU},
    {Qt::Key_Pause, VK_PAUSE},     {Qt::Key_CapsLock, VK_CAPITAL},  {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},     {Qt::Key_PageUp, VK_PRIOR},      {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},         {Qt::Key_Home, VK_HOME},         {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},           {Qt::Key_Right, VK_RIGHT},       {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Print, VK_SNAPSHOT},  {Qt::Key_Insert, VK_INSERT},     {Qt::Key_Delete, VK_DELETE},
    {Qt::Key_Help, VK_HELP},       {Qt::Key_Meta, VK_LWIN},         {Qt::Key_Menu, VK_APPS},
    {Qt::Key_NumLock, VK_NUMLOCK}, {Qt::Key_ScrollLock, VK_SCROLL},
};

// Keys of the numeric keypad that differ from the main block.
constexpr KeyPair kKeypadKeys[] = {
    {Qt::Key_Asterisk, VK_MULTIPLY}, {Qt::Key_Plus, VK_ADD},      {Qt::Key_Minus, VK_SUBTRACT},
    {Qt::Key_Period, VK_DECIMAL},    {Qt::Key_Comma, VK_DECIMAL}, {Qt::Key_Slash, VK_DIVIDE},
};

// Characters of the main block, German layout: the key that carries each,
// unshifted, with Shift or with AltGr.
constexpr KeyPair kCharacterKeys[] = {
    // Shift on the digit row.
    {Qt::Key_Exclam, '1'},
    {Qt::Key_QuoteDbl, '2'},
    {Qt::Key_section, '3'},
    {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},
    {Qt::Key_Ampersand, '6'},
    {Qt::Key_Slash, '7'},
    {Qt::Key_ParenLeft, '8'},
    {Qt::Key_ParenRight, '9'},
    {Qt::Key_Equal, '0'},
    // AltGr.
    {Qt::Key_twosuperior, '2'},
    {Qt::Key_threesuperior, '3'},
    {Qt::Key_BraceLeft, '7'},
    {Qt::Key_BracketLeft, '8'},
    {Qt::Key_BracketRight, '9'},
    {Qt::Key_BraceRight, '0'},
    {Qt::Key_At, 'Q'},
    {0x20AC, 'E'} /* euro sign */,
    {Qt::Key_mu, 'M'},
    {Qt::Key_Backslash, VK_OEM_4},
    {Qt::Key_AsciiTilde, VK_OEM_PLUS},
    {Qt::Key_Bar, VK_OEM_102},
    // The keys right of the letters and below them.
    {Qt::Key_Udiaeresis, VK_OEM_1},
    {Qt::Key_Odiaeresis, VK_OEM_3},
    {Qt::Key_Adiaeresis, VK_OEM_7},
    {Qt::Key_ssharp, VK_OEM_4},
    {Qt::Key_Question, VK_OEM_4},
    {Qt::Key_Plus, VK_OEM_PLUS},
    {Qt::Key_Asterisk, VK_OEM_PLUS},
    {Qt::Key_NumberSign, VK_OEM_2},
    {Qt::Key_Apostrophe, VK_OEM_2},
    {Qt::Key_Comma, VK_OEM_COMMA},
    {Qt::Key_Semicolon, VK_OEM_COMMA},
    {Qt::Key_Period, VK_OEM_PERIOD},
    {Qt::Key_Colon, VK_OEM_PERIOD},
    {Qt::Key_Minus, VK_OEM_MINUS},
    {Qt::Key_Underscore, VK_OEM_MINUS},
    {Qt::Key_AsciiCircum, VK_OEM_5},
    {Qt::Key_degree, VK_OEM_5},
    {Qt::Key_Dead_Circumflex, VK_OEM_5},
    {Qt::Key_acute, VK_OEM_6},
    {Qt::Key_QuoteLeft, VK_OEM_6},
    {Qt::Key_Dead_Acute, VK_OEM_6},
    {Qt::Key_Dead_Grave, VK_OEM_6},
    {Qt::Key_Less, VK_OEM_102},
    {Qt::Key_Greater, VK_OEM_102},
};

// Linear search that answers the first row whose Qt code matches. 0 doubles as not found, so
// callers can test the answer directly in an if.
template <size_t N>
int Find(const KeyPair (&table)[N], int qtKey)
{
    for (const KeyPair& pair : table)
        if (pair.qt == qtKey)
            return pair.vk;
    return 0;
}

}  // namespace

int VirtualKeyFromQtKey(int qtKey, bool keypad)
{
    // Keypad keys are decided before the main block because one Qt code can map differently:
    // Key_Plus gives VK_ADD on the keypad but VK_OEM_PLUS elsewhere.
    if (keypad) {
        // Keypad digits count up from VK_NUMPAD0: Key_7 on the keypad gives VK_NUMPAD0 + 7.
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return VK_NUMPAD0 + (qtKey - Qt::Key_0);
        // A keypad key missing from the table, such as Enter, falls through to the general mapping
        // below.
        if (int vk = Find(kKeypadKeys, qtKey))
            return vk;
    }
    // Main-block digits and letters answer their ASCII codes: Key_5 gives '5' and Key_C gives 'C'.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return '0' + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return 'A' + (qtKey - Qt::Key_A);
    // Function keys are counted from F1: Key_F3 gives VK_F1 + 2.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return VK_F1 + (qtKey - Qt::Key_F1);
    if (int vk = Find(kNamedKeys, qtKey))
        return vk;
    // A key found in no table answers 0.
    return Find(kCharacterKeys, qtKey);
}

unsigned char CharToCp1252(char32_t ch)
{
    // A negative answer from the platform table marks a character with no CP1252 byte; that
    // character becomes '?'.
    const int byte = platform::UnicodeToCp1252(ch);
    return byte < 0 ? static_cast<unsigned char>('?') : static_cast<unsigned char>(byte);
}

}  // namespace ui
