// Writing an image in one of the fourteen save formats: Qt's writers for the names whose extension
// they own, the image library for the other formats, the Type-8 encoders plus side file for ".bin".
#ifndef ARCVANE_VIEWER_IMAGE_SAVING_H
#define ARCVANE_VIEWER_IMAGE_SAVING_H

#include <QImage>
#include <QString>

namespace arcvane::viewer {

// What a Type-8 save leaves behind for the Type-8 tab and the information line.
struct Type8SaveValues {
    int compression = 0;
    int width = 0;
    int height = 0;
    QString sideFileName;
};

struct SaveOutcome {
    bool saved = false;
    QString reason; // why the file was not (completely) written
};

// Writes `image` to `fileName` as save format `index` (1..14). A name ending in a Qt-written
// extension (any case) is written by Qt in that format whatever the index. `invertType8` turns black
// into white and everything else into black before Type-8 encoding; `type8Values` receives the values of a
// Type-8 save.
SaveOutcome WriteImage(const QImage &image, const QString &fileName, int index, bool invertType8,
                       Type8SaveValues &type8Values);

} // namespace arcvane::viewer

#endif
