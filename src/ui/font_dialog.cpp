/*
 * Runs the toolkit's font chooser modally, seeded from a rich-text character format, and copies
 * the choice onto a copy of that format, so fields the chooser does not cover keep their values.
 * Nothing is answered without an application on its thread or when the user cancels.
 */
#include "ui/font_dialog.h"

#include <QApplication>
#include <QFontDialog>

#include <cmath>

#include "ui/application.h"
#include "ui/dialog.h"
#include "ui/dialog/dialog_internal.h"
#include "ui/text.h"

namespace ui {

std::optional<richtext::CharFormat> ChooseCharFormat(const richtext::CharFormat& initial, const Dialog* owner)
{
    if (!HasApplication() || !OnApplicationThread())
        return std::nullopt;
    QWidget* parent = owner && owner->IsWindow() ? DialogDispatch::WidgetOf(owner) : QApplication::activeWindow();
    QFont seed = QApplication::font();
    if (!initial.face.empty())
        seed.setFamily(ToQString(initial.face));
    // Half-points become points: 24 half-points seed 12.0, and a size of 0 or less seeds 12.
    seed.setPointSizeF(initial.halfPoints > 0 ? initial.halfPoints / 2.0 : 12.0);
    seed.setBold(initial.bold);
    seed.setItalic(initial.italic);
    seed.setUnderline(initial.underline);
    seed.setStrikeOut(initial.strike);

    QFontDialog dialog(seed, parent);
    dialog.setWindowTitle(QStringLiteral("Schriftart"));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QFont chosen = dialog.selectedFont();

    richtext::CharFormat result = initial;
    // A face the code page cannot spell would be stored as another one: the
    // face stays as it was.
    // The default face stays the default while the user keeps it.
    const std::string face = FromQString(chosen.family());
    // The round trip through the code page must give the family back unchanged; a face the user
    // left at the application's default is not written into a format that had none.
    if (ToQString(face) == chosen.family() && !(initial.face.empty() && chosen.family() == seed.family()))
        result.face = face;
    if (chosen.pointSizeF() > 0)
        result.halfPoints = static_cast<int32_t>(std::lround(chosen.pointSizeF() * 2));
    result.bold = chosen.bold();
    result.italic = chosen.italic();
    result.underline = chosen.underline();
    result.strike = chosen.strikeOut();
    return result;
}

}  // namespace ui
