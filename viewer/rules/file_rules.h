// Rules about image file names and the texts of the information line.
#ifndef ARCVANE_VIEWER_FILE_RULES_H
#define ARCVANE_VIEWER_FILE_RULES_H

#include <QImage>
#include <QLocale>
#include <QString>

#include <optional>

namespace arcvane::viewer {

// The window's title: the program's name, and after a load the file's name before it.
QString ProgramTitle();
QString FileTitle(const QString &fileName); // "name.ext - Veltrano Arcvane", without the folder

// Everything from the last '.' of the name part on (".png" for "a.b.png"); empty when there is none.
QString FileExtension(const QString &fileName);
// Extensions compare ignoring case (".PNG" is ".png").
bool ExtensionIs(const QString &extension, QLatin1StringView expected);
// PNG, JPEG, PNM, BMP, ICO and TIFF names: the formats Qt's image classes once read for the window.
// The library decodes them now, but they keep the toolkit's failure box, picture form and header text.
bool IsToolkitExtension(const QString &extension);

// The text of an image's pixel depth ("24 bits", "1 bit", ...).
QString DepthTextFor(QImage::Format format);

// A number in the program's float-to-text form: up to 15 significant digits, the locale's decimal
// separator, no group separators ("1.3", "2", "48.112").
QString FloatText(double value, const QLocale &locale = QLocale::system());
// The reverse; nullopt when the text is not a number.
std::optional<double> ParseFloatText(const QString &text, const QLocale &locale = QLocale::system());
// A loading time in milliseconds, rounded half to even at the third decimal, in float-to-text form.
QString LoadingTimeText(double milliseconds, const QLocale &locale = QLocale::system());

} // namespace arcvane::viewer

#endif
