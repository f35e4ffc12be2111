// The arithmetic of the zoom commands and of the zoom step factor's controls.
#ifndef ARCVANE_VIEWER_ZOOM_RULES_H
#define ARCVANE_VIEWER_ZOOM_RULES_H

#include <QString>

namespace arcvane::viewer {

struct ZoomStep {
    int width = 0;
    int height = 0;
    int offsetX = 0; // the picture's edges measured from the centre of the view, after scaling
    int offsetY = 0;
};

// Zoom in multiplies the displayed size and the offsets from the view's centre by `scale`, zoom out
// divides them; results are rounded down.
ZoomStep ZoomInStep(int width, int height, int centerOffsetX, int centerOffsetY, double scale);
ZoomStep ZoomOutStep(int width, int height, int centerOffsetX, int centerOffsetY, double scale);
// A zoom step applies only when both sides stay strictly between 100 and 4084 pixels.
bool ZoomStepAllowed(int width, int height);

struct FitSize {
    int width = 0;
    int height = 0;
};
// The largest size of the given aspect ratio that leaves 10 pixels on each side of the limiting
// dimension of a view of viewWidth x viewHeight.
FitSize FitViewSize(int viewWidth, int viewHeight, double aspectRatio);

// The zoom step factor: typed values must lie within [1.0, 2.0]; the track bar's position p (1..10)
// stands for 1 + p / 10.
constexpr double kMinZoomScale = 1.0;
constexpr double kMaxZoomScale = 2.0;
int TrackBarPosition(double scale);

// Whether the zoom factor edit lets a key through. `key` is a Qt key code, `keypad` whether it came
// from the numeric keypad, `decimalSeparator` the locale's ('.' or ','). Editing keys (arrows, Home,
// End, Delete, Backspace) always pass; Ctrl combinations are the caller's to let through.
bool ZoomEditKeyPasses(int key, bool keypad, const QString &text, QChar decimalSeparator);

} // namespace arcvane::viewer

#endif
