// Writing an image in one of the fourteen save formats, through the conversion engine's encoders and
// its one atomic write (a temporary name renamed into place): the format a Qt-written extension names,
// else the chosen entry's; the Type-8 encoders plus side file for ".bin".
#ifndef ARCVANE_VIEWER_IMAGE_SAVING_H
#define ARCVANE_VIEWER_IMAGE_SAVING_H

#include <QImage>
#include <QString>

#include <string_view>

#include <arcvane/image.hpp>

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
// extension (any case) is written in that format whatever the index. Pictures are written as 24-bit
// colour where the format allows; WSQ takes the library's bit rate, ppi and comment settings.
// `said` carries what the shown file said (resolution, comments, NIST_COM attributes), written where
// the format has room. `invertType8` turns black into white and everything else into black before
// Type-8 encoding; `type8Values` receives the values of a Type-8 save.
SaveOutcome WriteImage(const QImage &image, const QString &fileName, int index, bool invertType8,
                       Type8SaveValues &type8Values, const arcvane::Image &said = {});

// The picture as the window saves it: 24-bit colour, with what its file said about itself.
arcvane::Image ColourImage(const QImage &picture, const arcvane::Image &said = {});

// The name the library's formats are written under: `fileName`, or with the format's extension
// appended when its own does not start with it.
QString LibraryOutputName(const QString &fileName, std::string_view writtenExtension);

} // namespace arcvane::viewer

#endif
