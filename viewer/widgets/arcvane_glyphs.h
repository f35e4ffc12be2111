// The window's pictures: cursors and arrows from the resource file, button glyphs and the window icon
// drawn here.
#ifndef ARCVANE_VIEWER_ARCVANE_GLYPHS_H
#define ARCVANE_VIEWER_ARCVANE_GLYPHS_H

#include <QCursor>
#include <QIcon>
#include <QPixmap>

namespace arcvane::viewer {

// A 32 x 32 monochrome cursor registered under `name` ("HAND_GRABBER", "ZOOM_IN", ...).
QCursor LoadCursor(const QString &name, int hotX, int hotY);
// "MORE_SETTINGS_ARROW_DOWN" or "MORE_SETTINGS_ARROW_UP".
QPixmap LoadArrowGlyph(const QString &name);

enum class ZoomGlyph { FitView, ZoomIn, ZoomOut, OriginalSize };
QIcon DrawZoomGlyph(ZoomGlyph glyph);
QIcon DrawWindowIcon();

} // namespace arcvane::viewer

#endif
