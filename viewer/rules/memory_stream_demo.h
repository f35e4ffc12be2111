// Rules of the Menu tab's memory-stream demonstration and memory-leak tests that need no widgets.
#ifndef ARCVANE_VIEWER_MEMORY_STREAM_DEMO_H
#define ARCVANE_VIEWER_MEMORY_STREAM_DEMO_H

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace arcvane::viewer {

struct FreeDeleter {
    void operator()(void *block) const { std::free(block); }
};

// What the demonstration keeps from one command to the next. The blocks come from the library's memory
// entries and belong to us.
struct MemoryStreamState {
    QByteArray fileBytes;                                // the WSQ file last read
    std::unique_ptr<unsigned char, FreeDeleter> decoded; // its gray raster, rows top first
    int width = 0;
    int height = 0;
    std::optional<int> ppi; // the file's resolution; empty when it states none
    char *comment = nullptr; // handed to every decode, which replaces it when the file has one
    std::vector<unsigned char> turned;
    std::unique_ptr<unsigned char, FreeDeleter> encoded;
    int encodedLength = 0;

    MemoryStreamState() = default;
    MemoryStreamState(const MemoryStreamState &) = delete;
    MemoryStreamState &operator=(const MemoryStreamState &) = delete;
    ~MemoryStreamState() { std::free(comment); }
};

// A gray raster (rows top first) turned by 180 degrees: mirrored top to bottom and left to right.
std::vector<unsigned char> TurnHalfCircle(const unsigned char *gray, int width, int height);

// A gray raster as an 8-bit gray picture; a null picture when it is empty.
QImage GrayPicture(const unsigned char *gray, int width, int height);

// How many loads or saves a leak test runs for the cycle count typed by the user: one more than the
// count, 2 for text that is not a number (it counts as 1), none for a negative count.
qint64 LeakTestRuns(const QString &cycleCount);

} // namespace arcvane::viewer

#endif
