#include "save_rules.h"

#include "file_rules.h"
#include "format_lists.h"

namespace arcvane::viewer {

const std::vector<SaveFormat> &SaveFormats()
{
    // The output drop-down's rows, each with its pattern.
    static const std::vector<SaveFormat> formats = [] {
        std::vector<SaveFormat> entries;
        const QStringList rows = OutputFormatRows();
        const QStringList extensions = OutputExtensions();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const std::string extension = extensions[i].toStdString();
            entries.push_back({rows[i].toStdString() + " (*" + extension + ")", "*" + extension, extension});
        }
        return entries;
    }();
    return formats;
}

QString SaveDialogFilter(int count)
{
    QStringList parts;
    for (int index = 0; index < count && index < SaveFormatCount; ++index)
        parts << QString::fromUtf8(SaveFormats()[index].text) << QString::fromUtf8(SaveFormats()[index].pattern);
    return parts.join(QLatin1Char('|'));
}

std::optional<QString> ProposedSaveName(const QString &name, int index)
{
    if (index < 1 || index > SaveFormatCount)
        return std::nullopt;
    if (name.isEmpty())
        return QString();
    return ReplaceFileExtension(name, QString::fromUtf8(SaveFormats()[index - 1].extension));
}

QString ReplaceFileExtension(const QString &fileName, const QString &extension)
{
    return fileName.chopped(FileExtension(fileName).size()) + extension;
}

std::optional<QByteArray> ToolkitWriterFormat(const QString &fileName)
{
    const QString extension = FileExtension(fileName).toLower();
    if (extension == QLatin1String(".png"))
        return QByteArray("png");
    if (extension == QLatin1String(".jpg") || extension == QLatin1String(".jpeg"))
        return QByteArray("jpeg");
    if (extension == QLatin1String(".pnm"))
        return QByteArray("ppm");
    if (extension == QLatin1String(".bmp"))
        return QByteArray("bmp");
    if (extension == QLatin1String(".ico"))
        return QByteArray("ico");
    if (extension == QLatin1String(".tif") || extension == QLatin1String(".tiff"))
        return QByteArray("tiff");
    return std::nullopt;
}

const char *LibraryFormatId(int index)
{
    static constexpr const char *kIds[] = {"wsq", "bmp", "tif", "png", "jpg", "rgb",
                                           "tga", "jp2", "jpc", "pbm", "pgm", "ppm"};
    return index >= 1 && index <= int(std::size(kIds)) ? kIds[index - 1] : nullptr;
}

std::optional<ToolkitFallback> ToolkitFallbackFor(int index)
{
    switch (index) {
    case 2:
        return ToolkitFallback{"bmp", QStringLiteral(".bmp")};
    case 3:
        return ToolkitFallback{"tiff", QStringLiteral(".tif")};
    case 4:
        return ToolkitFallback{"png", QStringLiteral(".png")};
    case 5:
        return ToolkitFallback{"jpeg", QStringLiteral(".jpg")};
    default:
        return std::nullopt;
    }
}

std::vector<unsigned char> PlanarRgb(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const size_t width = size_t(rgb.width());
    const size_t height = size_t(rgb.height());
    const size_t plane = width * height;
    std::vector<unsigned char> planes(3 * plane);
    for (size_t y = 0; y < height; ++y) {
        const uchar *pixel = rgb.constScanLine(int(y));
        unsigned char *red = planes.data() + y * width;
        unsigned char *green = red + plane;
        unsigned char *blue = green + plane;
        for (size_t x = 0; x < width; ++x, pixel += 3) {
            red[x] = pixel[0];
            green[x] = pixel[1];
            blue[x] = pixel[2];
        }
    }
    return planes;
}

std::vector<unsigned char> Type8Gray(const QImage &image, bool invert)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const size_t width = size_t(rgb.width());
    std::vector<unsigned char> gray(width * size_t(rgb.height()));
    unsigned char *out = gray.data();
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar *pixel = rgb.constScanLine(y);
        for (size_t x = 0; x < width; ++x, pixel += 3) {
            const auto mean = static_cast<unsigned char>((pixel[0] + pixel[1] + pixel[2]) / 3);
            *out++ = invert ? (mean == 0 ? 255 : 0) : mean;
        }
    }
    return gray;
}

} // namespace arcvane::viewer
