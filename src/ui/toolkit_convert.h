// The one conversion of colours and logical fonts into the toolkit's, for the
// window layer's own sources.
#pragma once

#include <QColor>
#include <QFont>

#include "ui/color.h"
#include "ui/draw.h"

namespace ui {

QColor ToQColor(COLORREF c);
// Heights in pixels at the screen's resolution; the face through MapFontFace.
QFont ToQFont(const LogFont& f);

}  // namespace ui
