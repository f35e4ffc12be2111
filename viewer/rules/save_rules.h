// Rules of saving that need no widgets: the save formats and their filter, the proposed name, the
// choice between Qt's writers and the library, and the pixel buffers and side file handed on.
#ifndef ARCVANE_VIEWER_SAVE_RULES_H
#define ARCVANE_VIEWER_SAVE_RULES_H

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace arcvane::viewer {

// Save format indexes (1-based); 1 to 12 are also write_image_file's format codes.
inline constexpr int SaveFormatWsq = 1;
inline constexpr int SaveFormatType8Uncompressed = 13;
inline constexpr int SaveFormatType8Facsimile = 14;
inline constexpr int SaveFormatCount = 14;

struct SaveFormat {
    std::string text;      // as the save filter shows it, pattern included
    std::string pattern;   // "*.wsq"
    std::string extension; // ".wsq", proposed for a name saved under this entry
};

// The fourteen entries in filter order (the output drop-down's); entry i - 1 is save format index i.
const std::vector<SaveFormat> &SaveFormats();

// The filter of the first `count` entries in "text|pattern|text|pattern..." form.
QString SaveDialogFilter(int count = SaveFormatCount);

// `name` with the extension of save format `index`; no value for an index outside 1..14.
std::optional<QString> ProposedSaveName(const QString &name, int index);

// `fileName` with its extension replaced by `extension` (".txt"), or `extension` appended.
QString ReplaceFileExtension(const QString &fileName, const QString &extension);

// Qt's writer format for a name whose extension (any case) is one Qt writes: png, jpg, jpeg, pnm,
// bmp, ico, tif, tiff. No value for any other name.
std::optional<QByteArray> ToolkitWriterFormat(const QString &fileName);

// The format id of save formats 1 to 12 ("wsq", "bmp", ... "ppm"), as the library's format codes name them.
const char *LibraryFormatId(int index);

// For save formats 2 to 5 (BMP, TIF, PNG, JPG), which the library accepts without writing anything:
// Qt's writer format and the extension the library would append.
struct ToolkitFallback {
    QByteArray format;
    QString extension;
};
std::optional<ToolkitFallback> ToolkitFallbackFor(int index);

// Three planes of width x height bytes, red, green, blue; rows top first, no padding.
std::vector<unsigned char> PlanarRgb(const QImage &image);

// One byte per pixel, (red + green + blue) / 3. With `invert`, 0 becomes 255 and every other value 0.
std::vector<unsigned char> Type8Gray(const QImage &image, bool invert);

} // namespace arcvane::viewer

#endif
