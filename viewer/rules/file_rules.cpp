#include "file_rules.h"

#include <array>
#include <cmath>
#include <cfenv>

namespace arcvane::viewer {

QString FileExtension(const QString &fileName)
{
    qsizetype nameStart = fileName.lastIndexOf(u'/') + 1;
#ifdef Q_OS_WIN
    nameStart = std::max(nameStart, fileName.lastIndexOf(u'\\') + 1);
#endif
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < nameStart)
        return {};
    return fileName.mid(dot);
}

bool ExtensionIs(const QString &extension, QLatin1StringView expected)
{
    return extension.compare(expected, Qt::CaseInsensitive) == 0;
}

bool IsToolkitExtension(const QString &extension)
{
    static constexpr std::array<QLatin1StringView, 8> kToolkit{
        QLatin1StringView(".png"), QLatin1StringView(".jpg"), QLatin1StringView(".jpeg"),
        QLatin1StringView(".pnm"), QLatin1StringView(".bmp"), QLatin1StringView(".ico"),
        QLatin1StringView(".tif"), QLatin1StringView(".tiff")};
    for (QLatin1StringView candidate : kToolkit)
        if (ExtensionIs(extension, candidate))
            return true;
    return false;
}

QString DepthTextFor(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return QStringLiteral("1 bit");
    case QImage::Format_Indexed8:
    case QImage::Format_Alpha8:
    case QImage::Format_Grayscale8:
        return QStringLiteral("8 bits");
    case QImage::Format_RGB555:
        return QStringLiteral("15 bits");
    case QImage::Format_RGB16:
    case QImage::Format_RGB444:
    case QImage::Format_ARGB4444_Premultiplied:
    case QImage::Format_Grayscale16:
        return QStringLiteral("16 bits");
    // RGB32 and RGBX8888 keep 24-bit colour in 32-bit words.
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGB666:
    case QImage::Format_ARGB6666_Premultiplied:
    case QImage::Format_ARGB8555_Premultiplied:
    case QImage::Format_ARGB8565_Premultiplied:
    case QImage::Format_RGB32:
    case QImage::Format_RGBX8888:
        return QStringLiteral("24 bits");
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
        return QStringLiteral("32 bits");
    default:
        return QStringLiteral("Unknown");
    }
}

QString FloatText(double value, const QLocale &locale)
{
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(value, 'g', 15);
}

std::optional<double> ParseFloatText(const QString &text, const QLocale &locale)
{
    bool ok = false;
    double value = locale.toDouble(text.trimmed(), &ok);
    if (!ok) {
        // "2." is a number while it is being typed.
        const QString trimmed = text.trimmed();
        if (trimmed.endsWith(locale.decimalPoint()))
            value = locale.toDouble(trimmed.chopped(locale.decimalPoint().size()), &ok);
    }
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString LoadingTimeText(double milliseconds, const QLocale &locale)
{
    // nearbyint rounds half to even in the default rounding mode.
    return FloatText(std::nearbyint(milliseconds * 1000.0) / 1000.0, locale);
}

} // namespace arcvane::viewer
