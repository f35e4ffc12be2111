#include "window_settings.h"

#include <QFileInfo>
#include <QSettings>

#include "settings_file.h"

namespace arcvane::viewer {

namespace {

constexpr const char *kLeft = "Window/left";
constexpr const char *kTop = "Window/top";
constexpr const char *kWidth = "Window/width";
constexpr const char *kHeight = "Window/height";
constexpr const char *kMaximized = "Window/maximized";
constexpr const char *kFitLargeImages = "View/fit_large_images";
constexpr const char *kOpenFolder = "Dialogs/open_folder";
constexpr const char *kSaveFolder = "Dialogs/save_folder";
constexpr const char *kKeepEachFilesPpi = "WSQ/keep_each_files_ppi";

QString RecentKey(int number)
{
    return QStringLiteral("Recent/file%1").arg(number);
}

bool ReadBool(const QSettings &settings, const char *key)
{
    return ParseIniBool(settings.value(QLatin1StringView(key)).toString(), false);
}

QString ReadText(const QSettings &settings, const QString &key)
{
    return settings.value(key).toString();
}

} // namespace

WindowSettings ReadWindowSettings(const QString &fileName)
{
    WindowSettings values;
    if (fileName.isEmpty())
        return values;
    const QSettings settings(fileName, QSettings::IniFormat);
    bool ok[4] = {};
    const int left = settings.value(QLatin1StringView(kLeft)).toInt(&ok[0]);
    const int top = settings.value(QLatin1StringView(kTop)).toInt(&ok[1]);
    const int width = settings.value(QLatin1StringView(kWidth)).toInt(&ok[2]);
    const int height = settings.value(QLatin1StringView(kHeight)).toInt(&ok[3]);
    if (ok[0] && ok[1] && ok[2] && ok[3] && width > 0 && height > 0)
        values.geometry = QRect(left, top, width, height);
    values.maximized = ReadBool(settings, kMaximized);
    values.fitLargeImages = ReadBool(settings, kFitLargeImages);
    for (int number = 1; number <= kRecentFilesCount; ++number) {
        const QString file = ReadText(settings, RecentKey(number));
        if (!file.isEmpty())
            values.recentFiles << file;
    }
    values.openFolder = ReadText(settings, QLatin1StringView(kOpenFolder));
    values.saveFolder = ReadText(settings, QLatin1StringView(kSaveFolder));
    values.keepEachFilesPpi = ReadBool(settings, kKeepEachFilesPpi);
    return values;
}

void WriteChangedWindowSettings(const QString &fileName, const WindowSettings &current)
{
    if (fileName.isEmpty())
        return;
    const WindowSettings stored = ReadWindowSettings(fileName);
    QSettings settings(fileName, QSettings::IniFormat);
    auto writeBool = [&](const char *key, bool storedValue, bool value) {
        if (storedValue != value)
            settings.setValue(QLatin1StringView(key), value ? QStringLiteral("1") : QStringLiteral("0"));
    };
    auto writeText = [&](const QString &key, const QString &value) {
        if (ReadText(settings, key) != value)
            settings.setValue(key, value);
    };
    if (!current.geometry.isNull() && current.geometry != stored.geometry) {
        settings.setValue(QLatin1StringView(kLeft), current.geometry.left());
        settings.setValue(QLatin1StringView(kTop), current.geometry.top());
        settings.setValue(QLatin1StringView(kWidth), current.geometry.width());
        settings.setValue(QLatin1StringView(kHeight), current.geometry.height());
    }
    writeBool(kMaximized, stored.maximized, current.maximized);
    writeBool(kFitLargeImages, stored.fitLargeImages, current.fitLargeImages);
    if (current.recentFiles != stored.recentFiles) {
        for (int number = 1; number <= kRecentFilesCount; ++number) {
            if (number <= current.recentFiles.size())
                settings.setValue(RecentKey(number), current.recentFiles[number - 1]);
            else
                settings.remove(RecentKey(number));
        }
    }
    writeText(QLatin1StringView(kOpenFolder), current.openFolder);
    writeText(QLatin1StringView(kSaveFolder), current.saveFolder);
    writeBool(kKeepEachFilesPpi, stored.keepEachFilesPpi, current.keepEachFilesPpi);
    settings.sync();
}

QStringList WithRecentFile(const QStringList &recentFiles, const QString &file)
{
    QStringList list{file};
    for (const QString &entry : recentFiles) {
        if (entry != file && list.size() < kRecentFilesCount)
            list << entry;
    }
    return list;
}

QStringList ExistingFiles(const QStringList &files)
{
    QStringList existing;
    for (const QString &file : files) {
        if (QFileInfo(file).isFile())
            existing << file;
    }
    return existing;
}

} // namespace arcvane::viewer
