#include "zoom_rules.h"

#include <Qt>
#include <cmath>

namespace arcvane::viewer {

namespace {
int FloorToInt(double value)
{
    return static_cast<int>(std::floor(value));
}
} // namespace

ZoomStep ZoomInStep(int width, int height, int centerOffsetX, int centerOffsetY, double scale)
{
    return {FloorToInt(width * scale), FloorToInt(height * scale), FloorToInt(centerOffsetX * scale),
            FloorToInt(centerOffsetY * scale)};
}

ZoomStep ZoomOutStep(int width, int height, int centerOffsetX, int centerOffsetY, double scale)
{
    return {FloorToInt(width / scale), FloorToInt(height / scale), FloorToInt(centerOffsetX / scale),
            FloorToInt(centerOffsetY / scale)};
}

bool ZoomStepAllowed(int width, int height)
{
    return width > 100 && width < 4084 && height > 100 && height < 4084;
}

FitSize FitViewSize(int viewWidth, int viewHeight, double aspectRatio)
{
    FitSize size;
    size.width = viewWidth - 20;
    size.height = FloorToInt(size.width / aspectRatio);
    if (viewHeight - 20 < size.height) {
        size.height = viewHeight - 20;
        size.width = FloorToInt(size.height * aspectRatio);
    }
    return size;
}

int TrackBarPosition(double scale)
{
    // A typed 1.2 is 1.19999... in binary; the small allowance keeps it at position 2.
    return FloorToInt((scale - 1.0) * 10.0 + 1e-9);
}

bool ZoomEditKeyPasses(int key, bool keypad, const QString &text, QChar decimalSeparator)
{
    switch (key) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    default:
        break;
    }
    if (text.size() > 61)
        return false;
    if (key == Qt::Key_Period || key == Qt::Key_Comma) {
        const QChar typed = key == Qt::Key_Period ? u'.' : u',';
        return typed == decimalSeparator && !text.contains(decimalSeparator);
    }
    (void)keypad; // digits pass from the main keyboard and the keypad alike
    return key >= Qt::Key_0 && key <= Qt::Key_9;
}

} // namespace arcvane::viewer
