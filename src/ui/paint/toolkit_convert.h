// The one conversion of colours and logical fonts into the toolkit's, for the
// window layer's own sources.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <string_view>

#include "ui/paint/color.h"
#include "ui/paint/draw.h"

namespace ui {

QColor ToQColor(COLORREF c);
// Heights in pixels at the screen's resolution; the face through MapFontFace.
QFont ToQFont(const Font& f);
// A CP1252 text as a font of that face shows it: the bytes of a symbol face are
// its pictures.
QString ShownInFace(std::string_view face, std::string_view text);

}  // namespace ui
