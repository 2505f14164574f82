/*
 * Moves text between the clipboard and byte strings. Writes decode the bytes by their encoding
 * into a QString, and reads convert the clipboard's QString to CP1252 through the text helpers.
 * Each call first checks that a clipboard can be reached and otherwise does nothing.
 */
#include "ui/app/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include "ui/app/application.h"
#include "ui/app/text.h"

namespace ui {

bool ClipboardAvailable()
{
    // qobject_cast fails for a console-only QCoreApplication, so a process without a GUI
    // application object also gets false.
    return OnApplicationThread() && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

bool SetClipboardBytes(std::string_view bytes, ClipboardEncoding encoding)
{
    if (!ClipboardAvailable())
        return false;
    QString text;
    switch (encoding) {
        case ClipboardEncoding::Cp1252:
            text = ToQString(bytes);
            break;
        case ClipboardEncoding::Utf8:
            text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
            break;
        case ClipboardEncoding::Utf16LE:
        case ClipboardEncoding::Utf16BE: {
            const bool le = encoding == ClipboardEncoding::Utf16LE;
            std::u16string units;
            units.reserve(bytes.size() / 2);
            // Each pair of bytes makes one UTF-16 unit. With 5 bytes the loop reads bytes 0-1 and
            // 2-3 and leaves byte 4 out. Little-endian 0x41 0x00 and big-endian 0x00 0x41 both
            // give 0x0041.
            for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
                const auto a = static_cast<unsigned char>(bytes[i]);
                const auto b = static_cast<unsigned char>(bytes[i + 1]);
                units.push_back(static_cast<char16_t>(le ? (a | (b << 8)) : ((a << 8) | b)));
            }
            text = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
            break;
        }
    }
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    return true;
}

bool SetClipboardText(std::string_view cp1252) { return SetClipboardBytes(cp1252, ClipboardEncoding::Cp1252); }

std::optional<std::string> ClipboardText()
{
    if (!ClipboardAvailable())
        return std::nullopt;
    // Each call reads the clipboard again, so two calls can answer different text if another
    // program changed it in between.
    return FromQString(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
}

}  // namespace ui
