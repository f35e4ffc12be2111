#include "memory_stream_demo.h"

#include <cstring>

namespace arcvane::viewer {

std::vector<unsigned char> TurnHalfCircle(const unsigned char *gray, int width, int height)
{
    if (!gray || width <= 0 || height <= 0)
        return {};
    const size_t count = size_t(width) * size_t(height);
    std::vector<unsigned char> turned(count);
    // Reading the raster backwards is the same as reversing every row and the order of the rows.
    for (size_t i = 0; i < count; ++i)
        turned[count - 1 - i] = gray[i];
    return turned;
}

QImage GrayPicture(const unsigned char *gray, int width, int height)
{
    if (!gray || width <= 0 || height <= 0)
        return {};
    QImage picture(width, height, QImage::Format_Grayscale8);
    if (picture.isNull())
        return picture;
    for (int y = 0; y < height; ++y)
        std::memcpy(picture.scanLine(y), gray + size_t(y) * size_t(width), size_t(width));
    return picture;
}

qint64 LeakTestRuns(const QString &cycleCount)
{
    bool ok = false;
    int cycles = cycleCount.toInt(&ok, 10);
    if (!ok)
        cycles = 1;
    return cycles >= 0 ? qint64(cycles) + 1 : 0;
}

} // namespace arcvane::viewer
