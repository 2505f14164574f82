#include "ui/paint/dib_draw.h"

#include <cstdlib>

#include <QPaintDevice>
#include <QPainter>
#include <QRegion>

#include "ui/paint/dib.h"
#include "ui/paint/dib_view.h"

namespace ui {

int StretchDib(DeviceContext& dc, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
               std::span<const uint8_t> dib, int32_t transparentIndex)
{
    QPainter& p = dc.Painter();
    if (!p.isActive() || dw == 0 || dh == 0 || sw == 0 || sh == 0)
        return 0;
    PackedDibLayout layout;
    if (!CheckPackedDib(dib, layout))
        return 0;
    const QImage picture = DibToQImage(dib, layout.bits <= 8 ? transparentIndex : -1);
    if (picture.isNull())
        return 0;

    // A negative width or height on either side mirrors; both sides negative
    // cancel out.
    const bool mirrorX = (dw < 0) != (sw < 0);
    const bool mirrorY = (dh < 0) != (sh < 0);
    const QRect target(dw < 0 ? dx + dw : dx, dh < 0 ? dy + dh : dy, std::abs(dw), std::abs(dh));
    const int srcW = std::abs(sw);
    const int srcH = std::abs(sh);
    const int srcX = sw < 0 ? sx + sw : sx;
    const int srcBottom = sh < 0 ? sy + sh : sy;
    // Source rows count from the bottom of the bitmap; the picture's from its top.
    const QRect source(srcX, layout.height - srcBottom - srcH, srcW, srcH);

    QImage piece = picture.copy(source);
    if (mirrorX || mirrorY)
        piece = piece.mirrored(mirrorX, mirrorY);

    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(target, piece);
    p.restore();
    return srcH;
}

}  // namespace ui
