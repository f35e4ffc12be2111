#include "format_lists.h"

#include <array>

namespace arcvane::viewer {

namespace {

struct InputFormat {
    const char *text;
    const char *extensions;
    const char *filterText; // nullptr: the text, a blank and the pattern in parentheses
    const char *pattern;    // of the open dialog; several are separated by ';'

};

constexpr std::array<InputFormat, 20> kInputFormats{{
    {"WSQ - FBI's Wavelet Scalar Quantization", "wsq", nullptr, "*.wsq"},
    {"JP2 - JPEG-2000 Part-1", "jp2", nullptr, "*.jp2"},
    {"JPC - JPC - JPEG-2000 Code Stream", "jpc", nullptr, "*.jpc"},
    {"JPG - Joint Photographic Experts Group", "jpg;jpeg", nullptr, "*.jpg"},
    {"PNG - Portable Network Graphics", "png", nullptr, "*.png"},
    {"PNM - Portable Any Map", "pnm", nullptr, "*.pnm"},
    {"BMP - Windows Bitmap Graphics", "bmp", nullptr, "*.bmp"},
    {"ICO - Windows icons", "ico", nullptr, "*.ico"},
    {"TIF - Tagged Information File Format", "tif;tiff", nullptr, "*.tif;*.tiff"},
    {"GIF - Compuserve Graphic Interchange Format", "gif",
     "GIF - Compuserve Graphic Interchange Format(*.gif)", "*.gif"},
    {"TGA - Truevision Targa Graphic", "tga", nullptr, "*.tga"},
    {"PCX - ZSoft Paintbrush (PC Paintbrush Bitmap Graphic)", "pcx", nullptr, "*.pcx"},
    {"RGB - Silicon Graphics International true color", "rgb", nullptr, "*.rgb"},
    {"PSD - Photoshop", "psd", nullptr, "*.psd"},
    {"CEL - Autodesk / Animator Graphic (FLC and FLI formats)", "cel", nullptr, "*.cel;*.fli;*.flc"},
    {"IFF - Amiga Bitmap Graphic", "iff", nullptr, "*.iff"},
    {"PBM - Portable Bitmap Format", "pbm", nullptr, "*.pbm"},
    {"PGM - Portable Graymap Format", "pgm", nullptr, "*.pgm"},
    {"PPM - Portable Pixmap Format", "ppm", nullptr, "*.ppm"},
    {"BIN - ANSI/NIST-ITL 1-2000 Type-8 signature", "bin", nullptr, "*.bin"},
}};

// "All" lists ".jpeg", ".tiff", ".fli" and ".flc" as well, right after their short forms.
constexpr const char *kAllPattern =
    "*.wsq;*.jp2;*.jpc;*.jpg;*.jpeg;*.png;*.pnm;*.bmp;*.ico;*.tif;*.tiff;*.gif;*.tga;*.pcx;*.rgb;*.psd;"
    "*.cel;*.fli;*.flc;*.iff;*.pbm;*.pgm;*.ppm;*.bin";

struct OutputFormat {
    const char *text;
    const char *extension;
};

constexpr std::array<OutputFormat, 14> kOutputFormats{{
    {"WSQ - FBI's Wavelet Scalar Quantization", ".wsq"},
    {"BMP - Windows Bitmap Graphics", ".bmp"},
    {"TIF - Tagged Information File Format", ".tif"},
    {"PNG - Portable Network Graphics", ".png"},
    {"JPG - Joint Photographic Experts Group", ".jpg"},
    {"RGB - Silicon Graphics International true color", ".rgb"},
    {"TGA - Truevision Targa Graphic", ".tga"},
    {"JP2 - JPEG-2000 Part-1", ".jp2"},
    {"JPC - JPEG-2000 Code Stream", ".jpc"},
    {"PBM - Portable Bitmap Format", ".pbm"},
    {"PGM - Portable Graymap Format", ".pgm"},
    {"PPM - Portable Pixmap Format", ".ppm"},
    {"BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (Uncompressed scanned binary image data)", ".bin"},
    {"BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (ANSI/EIA-538-1988 facsimile compression)", ".bin"},
}};

} // namespace

QStringList InputFormatRows()
{
    QStringList rows{QStringLiteral("All")};
    for (const InputFormat &format : kInputFormats)
        rows << QString::fromUtf8(format.text);
    return rows;
}

QStringList InputExtensions()
{
    QStringList entries;
    for (const InputFormat &format : kInputFormats)
        entries << QString::fromUtf8(format.extensions);
    return entries;
}

QString OpenDialogFilter()
{
    QString filter = QStringLiteral("All|") + QString::fromUtf8(kAllPattern);
    for (const InputFormat &format : kInputFormats) {
        const QString pattern = QString::fromUtf8(format.pattern);
        const QString text = format.filterText ? QString::fromUtf8(format.filterText)
                                               : QString::fromUtf8(format.text) + QStringLiteral(" (") +
                                                     QString(pattern).replace(u';', u' ') + u')';
        filter += u'|' + text + u'|' + pattern;
    }
    return filter + u'|';
}

QStringList OutputFormatRows()
{
    QStringList rows;
    for (const OutputFormat &format : kOutputFormats)
        rows << QString::fromUtf8(format.text);
    return rows;
}

QStringList OutputExtensions()
{
    QStringList entries;
    for (const OutputFormat &format : kOutputFormats)
        entries << QString::fromUtf8(format.extension);
    return entries;
}

QString QtNameFilters(const QString &pipeFilter)
{
    const QStringList parts = pipeFilter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString &text = parts[i];
        const QString &pattern = parts[i + 1];
        if (text.isEmpty() && pattern.isEmpty())
            continue;
        const QString patterns = QString(pattern).replace(u';', u' ');
        if (text.endsWith(u'(' + pattern + u')') || text.endsWith(u'(' + patterns + u')'))
            filters << text;
        else
            filters << text + QStringLiteral(" (") + patterns + u')';
    }
    return filters.join(QStringLiteral(";;"));
}

int QtNameFilterIndex(const QString &qtFilters, const QString &selected)
{
    const qsizetype index = qtFilters.split(QStringLiteral(";;")).indexOf(selected);
    return index < 0 ? 0 : int(index);
}

QString QtNameFilterAt(const QString &qtFilters, int index)
{
    return qtFilters.split(QStringLiteral(";;")).value(index);
}

QStringList BrowsedExtensions(const QStringList &extensionEntries, int count)
{
    QStringList extensions;
    for (int i = 0; i < count && i < extensionEntries.size(); ++i)
        extensions << extensionEntries[i].split(u';', Qt::SkipEmptyParts);
    return extensions;
}

} // namespace arcvane::viewer
