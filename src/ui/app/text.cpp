/*
 * Converts between CP1252 bytes and QString by passing through UTF-16 with the platform code-page
 * helpers; characters without a CP1252 form become the replacement byte.
 */
#include "ui/app/text.h"

#include "platform/text/cp1252.h"

namespace ui {

QString ToQString(std::string_view cp1252)
{
    std::u16string u = platform::Cp1252ToUtf16(cp1252);
    return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

std::string FromQString(const QString& text, char replacement)
{
    std::u16string_view u(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
    return platform::Utf16ToCp1252(u, replacement);
}

}  // namespace ui
