// Text at the edge to Qt: the system's CP1252 bytes <-> QString (UTF-16).
// QString::fromLatin1 would be wrong for 0x80..0x9F ("€" is 0x80).
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace ui {

QString ToQString(std::string_view cp1252);
std::string FromQString(const QString& text, char replacement = '?');

}  // namespace ui
