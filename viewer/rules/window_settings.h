// The window's own comforts in the settings file: its size, position and maximised state, the "Fit
// large images" option, the recent files, each file dialog's last folder and the WSQ dialog's "Keep
// each file's own ppi" box. Like the other keys, each is written only when it changed.
#ifndef ARCVANE_VIEWER_WINDOW_SETTINGS_H
#define ARCVANE_VIEWER_WINDOW_SETTINGS_H

#include <QRect>
#include <QString>
#include <QStringList>

namespace arcvane::viewer {

inline constexpr int kRecentFilesCount = 10;

struct WindowSettings {
    QRect geometry;       // [Window] left, top, width, height: the normal (not maximised) client area; null when none
    bool maximized = false;       // [Window] maximized
    bool fitLargeImages = false;  // [View] fit_large_images
    QStringList recentFiles;      // [Recent] file1 .. file10, newest first
    QString openFolder;           // [Dialogs] open_folder
    QString saveFolder;           // [Dialogs] save_folder
    bool keepEachFilesPpi = false; // [WSQ] keep_each_files_ppi
};

// Missing file or keys: the defaults above. An empty file name reads the defaults.
WindowSettings ReadWindowSettings(const QString &fileName);
// Writes the values that differ from what the file holds; a null geometry is not written. Nothing
// happens for an empty file name.
void WriteChangedWindowSettings(const QString &fileName, const WindowSettings &current);

// `file` put first, without a second entry of the same name, at most kRecentFilesCount entries.
QStringList WithRecentFile(const QStringList &recentFiles, const QString &file);
// The entries that still name existing files.
QStringList ExistingFiles(const QStringList &files);

} // namespace arcvane::viewer

#endif
