#include "settings_file.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace arcvane::viewer {

namespace {

constexpr const char *kShowZoomToolbar = "Show/show_zoom_toolbar";
constexpr const char *kIncludeSubdirectories = "Converter/include_subdirectories";
constexpr const char *kInputDirectory = "Converter/input_directory";
constexpr const char *kOutputDirectory = "Converter/output_directory";
constexpr const char *kDebugArcvane = "Converter/debug_Arcvane";

bool ReadBool(const QSettings &settings, const char *key, bool defaultValue)
{
    return ParseIniBool(settings.value(QLatin1StringView(key)).toString(), defaultValue);
}

QString ReadText(const QSettings &settings, const char *key)
{
    return settings.value(QLatin1StringView(key)).toString();
}

} // namespace

QString DefaultSettingsDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Veltrano/Arcvane/");
}

QString PrepareSettingsFile(const QString &directory)
{
    if (directory.isEmpty() || !QDir().mkpath(directory))
        return {};
    return QDir(directory).filePath(QStringLiteral("Arcvane.ini"));
}

bool ParseIniBool(const QString &text, bool defaultValue)
{
    if (text.isEmpty())
        return defaultValue;
    return text.startsWith(u'1');
}

ArcvaneSettings ReadSettings(const QString &fileName)
{
    ArcvaneSettings values;
    if (fileName.isEmpty())
        return values;
    const QSettings settings(fileName, QSettings::IniFormat);
    values.showZoomToolbar = ReadBool(settings, kShowZoomToolbar, false);
    values.includeSubdirectories = ReadBool(settings, kIncludeSubdirectories, false);
    values.inputDirectory = ReadText(settings, kInputDirectory);
    values.outputDirectory = ReadText(settings, kOutputDirectory);
    values.debugArcvane = ReadBool(settings, kDebugArcvane, false);
    return values;
}

void WriteChangedSettings(const QString &fileName, const ArcvaneSettings &current)
{
    if (fileName.isEmpty())
        return;
    QSettings settings(fileName, QSettings::IniFormat);
    auto writeBool = [&](const char *key, bool value) {
        if (ReadBool(settings, key, false) != value)
            settings.setValue(QLatin1StringView(key), value ? QStringLiteral("1") : QStringLiteral("0"));
    };
    auto writeText = [&](const char *key, const QString &value) {
        if (ReadText(settings, key) != value)
            settings.setValue(QLatin1StringView(key), value);
    };
    writeBool(kShowZoomToolbar, current.showZoomToolbar);
    writeBool(kIncludeSubdirectories, current.includeSubdirectories);
    writeText(kInputDirectory, current.inputDirectory);
    writeText(kOutputDirectory, current.outputDirectory);
    settings.sync();
}

} // namespace arcvane::viewer
