// The settings file "Arcvane.ini": what it holds, where it lives, and how it is read and written.
#ifndef ARCVANE_VIEWER_SETTINGS_FILE_H
#define ARCVANE_VIEWER_SETTINGS_FILE_H

#include <QString>

namespace arcvane::viewer {

struct ArcvaneSettings {
    bool showZoomToolbar = false;       // [Show] show_zoom_toolbar
    bool includeSubdirectories = false; // [Converter] include_subdirectories
    QString inputDirectory;             // [Converter] input_directory
    QString outputDirectory;            // [Converter] output_directory
    bool debugArcvane = false;          // [Converter] debug_Arcvane (only read, never written)
};

// The per-user folder of the settings file, with a trailing '/': the generic configuration folder
// followed by "Veltrano/Arcvane/".
QString DefaultSettingsDirectory();
// Creates `directory` with its missing parents; returns the settings file's name in it, or an empty
// name when the folder cannot be made.
QString PrepareSettingsFile(const QString &directory);

// A stored boolean is true when its text begins with "1"; other text is false; empty text gives the default.
bool ParseIniBool(const QString &text, bool defaultValue);

// Missing file, section or key: the defaults. An empty file name reads the defaults.
ArcvaneSettings ReadSettings(const QString &fileName);
// Writes, key by key, only the values that differ from what the file holds (booleans as "1"/"0");
// debug_Arcvane is never written. Nothing happens for an empty file name.
void WriteChangedSettings(const QString &fileName, const ArcvaneSettings &current);

} // namespace arcvane::viewer

#endif
