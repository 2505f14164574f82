// The clipboard as plain text. Needs the application object: without one every
// call fails (false, or no text) and nothing else happens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ui {

// How the bytes handed to SetClipboardBytes are encoded.
enum class ClipboardEncoding { Cp1252, Utf8, Utf16LE, Utf16BE };

// Whether a clipboard can be reached (an application object on this thread).
bool ClipboardAvailable();
// Puts the text on the clipboard, replacing what was there. An odd trailing
// byte of UTF-16 is ignored; bytes that are not valid UTF-8 become U+FFFD.
bool SetClipboardBytes(std::string_view bytes, ClipboardEncoding encoding);
bool SetClipboardText(std::string_view cp1252);
// The clipboard's text as CP1252 (characters without a CP1252 form become '?');
// none without a clipboard.
std::optional<std::string> ClipboardText();

}  // namespace ui
