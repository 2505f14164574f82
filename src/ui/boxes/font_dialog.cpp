/*
 * Two modal font choosers. ChooseCharFormat seeds a QFontDialog from a rich-text character format,
 * sized in half-points, and copies the choice back. ChooseLogFont embeds a button-less QFontDialog
 * in its own dialog with OK and Abbrechen, optionally adds a colour box of sixteen basic colours
 * plus a custom one, and converts pixel heights at kScreenDpi to points and back. Both answer
 * nothing without an application, off its thread or on cancel, and both leave the face unchanged
 * when the chosen family does not survive the trip through code page 1252.
 */
#include "ui/boxes/font_dialog.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ui/app/application.h"
#include "ui/app/text.h"
#include "ui/dialog/dialog.h"
#include "ui/dialog/dialog_internal.h"
#include "ui/paint/draw.h"
#include "ui/paint/toolkit_convert.h"

namespace ui {

std::optional<richtext::CharFormat> ChooseCharFormat(const richtext::CharFormat& initial, const Dialog* owner)
{
    if (!HasApplication() || !OnApplicationThread())
        return std::nullopt;
    // A null owner, or one that is no longer a window, gives way to the active window.
    QWidget* parent = owner && owner->IsWindow() ? DialogDispatch::WidgetOf(owner) : QApplication::activeWindow();
    QFont seed = QApplication::font();
    if (!initial.face.empty())
        seed.setFamily(ToQString(initial.face));
    // 24 half-points seed 12.0 points; zero or a negative size seeds 12 points.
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

    // Starting from the initial format keeps what the dialog does not choose, such as the colour.
    richtext::CharFormat result = initial;
    // A face the code page cannot spell would be stored as another one: the
    // face stays as it was.
    // The default face stays the default while the user keeps it.
    const std::string face = FromQString(chosen.family());
    // The face is also left empty when it was empty and the user kept the application font's
    // family.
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

namespace {

// The basic colours of the chooser (0x00BBGGRR), in the order it lists them.
struct NamedColour {
    // 0x00BBGGRR, so 0x0000FF is red and 0xFF0000 blue.
    uint32_t value;
    const char* name;
};
// Exactly sixteen entries; the loop that fills the colour box counts to 16 and the custom entry
// takes index 16.
constexpr NamedColour kBasicColours[16] = {
    {0x000000, "Schwarz"},    {0x000080, "Dunkelrot"}, {0x008000, "Grün"},      {0x008080, "Oliv"},
    {0x800000, "Marineblau"}, {0x800080, "Violett"},   {0x808000, "Blaugrün"},  {0x808080, "Grau"},
    {0xC0C0C0, "Silber"},     {0x0000FF, "Rot"},       {0x00FF00, "Hellgrün"},  {0x00FFFF, "Gelb"},
    {0xFF0000, "Blau"},       {0xFF00FF, "Fuchsia"},   {0xFFFF00, "Aquamarin"}, {0xFFFFFF, "Weiß"},
};

// A 16x12 pixmap filled with the colour, shown as the icon of its entry.
QIcon Swatch(uint32_t ref)
{
    QPixmap p(16, 12);
    p.fill(ToQColor(ref));
    return QIcon(p);
}

}  // namespace

std::optional<FontChoice> ChooseLogFont(const Font& initial, std::optional<uint32_t> colour, const Dialog* owner)
{
    if (!HasApplication() || !OnApplicationThread())
        return std::nullopt;
    QWidget* parent = owner && owner->IsWindow() ? DialogDispatch::WidgetOf(owner) : QApplication::activeWindow();
    QFont seed = QApplication::font();
    if (!initial.face.empty())
        seed.setFamily(ToQString(MapFontFace(initial.face)));
    // Pixels at 96 per inch to points; a height of 0 keeps the default size.
    if (initial.height != 0)
        seed.setPointSizeF(std::abs(initial.height) * 72.0 / kScreenDpi);
    // Weights are clamped to 100..900 (1000 becomes 900); zero or a negative weight seeds the
    // normal weight.
    seed.setWeight(initial.weight > 0 ? QFont::Weight(std::clamp(initial.weight, 100, 900)) : QFont::Normal);
    seed.setItalic(initial.italic);
    seed.setUnderline(initial.underline);
    seed.setStrikeOut(initial.strikeOut);

    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Schriftart"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* fonts = new QFontDialog(&dialog);
    // The Qt::Widget flag makes the chooser a child widget of the dialog instead of a window of
    // its own.
    fonts->setWindowFlags(Qt::Widget);
    // No buttons of its own: the surrounding dialog supplies OK and Abbrechen.
    fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    fonts->setCurrentFont(seed);
    // The family the chooser shows for the face; kept, it leaves the face as
    // it was (a face shown in another family is not renamed by an OK).
    const QString shownFamily = fonts->currentFont().family();
    layout->addWidget(fonts);
    QComboBox* colours = nullptr;
    // The colour row exists only when a colour is passed in.
    if (colour) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(QStringLiteral("&Farbe:"), &dialog);
        colours = new QComboBox(&dialog);
        colours->setObjectName(QStringLiteral("colour"));
        label->setBuddy(colours);
        int current = -1;
        for (int i = 0; i < 16; ++i) {
            colours->addItem(Swatch(kBasicColours[i].value), ToQString(kBasicColours[i].name),
                             QVariant::fromValue(kBasicColours[i].value));
            // Only the low 24 bits are compared, so a colour whose top byte is set still matches
            // its basic colour.
            if (kBasicColours[i].value == (*colour & 0xFFFFFF))
                current = i;
        }
        // A colour that is no basic one is appended as "Benutzerdefiniert" with its full value,
        // including the top byte.
        if (current < 0) {
            colours->addItem(Swatch(*colour), ToQString("Benutzerdefiniert"), QVariant::fromValue(*colour));
            current = 16;
        }
        colours->setCurrentIndex(current);
        row->addWidget(label);
        row->addWidget(colours, 1);
        layout->addLayout(row);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Escape inside the embedded chooser ends the whole dialog.
    QObject::connect(fonts, &QDialog::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    fonts->show();

    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Read from the embedded chooser as it stands, since its own dialog is never accepted.
    const QFont chosen = fonts->currentFont();
    FontChoice result;
    // Starting from the initial font keeps width, escapement and orientation.
    result.font = initial;
    const std::string face = FromQString(chosen.family());
    if (ToQString(face) == chosen.family() && chosen.family() != shownFamily)
        result.font.face = face;
    // 12 points at 96 per inch give -16, a negative height being the character height.
    if (chosen.pointSizeF() > 0)
        result.font.height = -static_cast<int32_t>(std::lround(chosen.pointSizeF() * kScreenDpi / 72.0));
    // Stored as the toolkit's weight number, the same scale the seed was clamped to.
    result.font.weight = static_cast<int32_t>(chosen.weight());
    result.font.italic = chosen.italic();
    result.font.underline = chosen.underline();
    result.font.strikeOut = chosen.strikeOut();
    // Without a colour box the answer's colour is 0.
    result.colour = colour ? *colour : 0;
    if (colours)
        result.colour = colours->currentData().value<uint32_t>();
    return result;
}

}  // namespace ui
