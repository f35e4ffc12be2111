#include "arcvane_glyphs.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>

// The resource file is linked from a static library, so it is registered by hand.
static void RegisterArcvaneResources()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(arcvane);
        return true;
    }();
    (void)registered;
}

namespace arcvane::viewer {

QCursor LoadCursor(const QString &name, int hotX, int hotY)
{
    RegisterArcvaneResources();
    const QBitmap ink(QStringLiteral(":/arcvane/%1.xbm").arg(name));
    const QBitmap mask(QStringLiteral(":/arcvane/%1_mask.xbm").arg(name));
    if (ink.isNull() || mask.isNull())
        return QCursor(Qt::ArrowCursor);
    return QCursor(ink, mask, hotX, hotY);
}

QPixmap LoadArrowGlyph(const QString &name)
{
    RegisterArcvaneResources();
    return QPixmap(QStringLiteral(":/arcvane/%1.xpm").arg(name));
}

namespace {

const QColor kInk(0x30, 0x38, 0x40);
const QColor kGlass(0xdc, 0xe8, 0xf4);

void DrawMagnifier(QPainter &painter, bool plus)
{
    painter.setPen(QPen(kInk, 3.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(20, 20), QPointF(28, 28));
    painter.setPen(QPen(kInk, 2.0));
    painter.setBrush(kGlass);
    painter.drawEllipse(QPointF(13, 13), 9, 9);
    painter.setPen(QPen(kInk, 2.0, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(8.5, 13), QPointF(17.5, 13));
    if (plus)
        painter.drawLine(QPointF(13, 8.5), QPointF(13, 17.5));
}

void DrawFitView(QPainter &painter)
{
    painter.setPen(QPen(kInk, 2.0));
    painter.setBrush(kGlass);
    painter.drawRect(QRectF(9, 9, 14, 14));
    painter.setPen(QPen(kInk, 2.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    // Four corner brackets pointing outwards.
    const QPointF corners[4][3] = {{{3, 9}, {3, 3}, {9, 3}},
                                   {{23, 3}, {29, 3}, {29, 9}},
                                   {{29, 23}, {29, 29}, {23, 29}},
                                   {{9, 29}, {3, 29}, {3, 23}}};
    for (const auto &corner : corners)
        painter.drawPolyline(corner, 3);
}

void DrawOriginalSize(QPainter &painter)
{
    painter.setPen(QPen(kInk, 2.0));
    painter.setBrush(kGlass);
    painter.drawRoundedRect(QRectF(3, 6, 26, 20), 3, 3);
    QFont font = painter.font();
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(3, 6, 26, 20), Qt::AlignCenter, QStringLiteral("1:1"));
}

} // namespace

QIcon DrawZoomGlyph(ZoomGlyph glyph)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (glyph) {
    case ZoomGlyph::FitView:
        DrawFitView(painter);
        break;
    case ZoomGlyph::ZoomIn:
        DrawMagnifier(painter, true);
        break;
    case ZoomGlyph::ZoomOut:
        DrawMagnifier(painter, false);
        break;
    case ZoomGlyph::OriginalSize:
        DrawOriginalSize(painter);
        break;
    }
    return QIcon(pixmap);
}

QIcon DrawWindowIcon()
{
    QIcon icon;
    for (int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 64.0, size / 64.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x1f, 0x4e, 0x79));
        painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
        // Ridges: nested arcs like a fingerprint's loop.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0xf2, 0xf6, 0xfa), 3.2, Qt::SolidLine, Qt::RoundCap));
        for (int ring = 0; ring < 5; ++ring) {
            const double r = 5 + ring * 5;
            painter.drawArc(QRectF(32 - r, 30 - r, 2 * r, 2 * r), -20 * 16, 220 * 16);
        }
        painter.drawLine(QPointF(32, 36), QPointF(32, 54));
        }
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace arcvane::viewer
