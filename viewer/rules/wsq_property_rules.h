// Rules of the WSQ properties dialog that need no widgets: reading the typed values, the
// compression-ratio estimate and the typing filters of the bit-rate and ppi fields.
#ifndef ARCVANE_VIEWER_WSQ_PROPERTY_RULES_H
#define ARCVANE_VIEWER_WSQ_PROPERTY_RULES_H

#include <QChar>
#include <QLocale>
#include <QString>

#include <optional>

namespace arcvane::viewer {

inline constexpr double DefaultWsqBitrate = 0.75;
inline constexpr int DefaultWsqPpi = 500;
// The values the dialog accepts: a bit rate above 0 and at most 8, a ppi of 1 to 10000 or -1 ("unknown").
inline constexpr double MaxWsqBitrate = 8.0;
inline constexpr int MinWsqPpi = 1;
inline constexpr int MaxWsqPpi = 10000;
inline constexpr int UnknownWsqPpi = -1;

// A bit rate typed with the locale's decimal separator; text that is not a finite number gives 0.75.
double ReadWsqBitrate(const QString &text, const QLocale &locale = QLocale());

// A decimal integer; anything else (empty text included) gives 500.
int ReadWsqPpi(const QString &text);

// The shortest text that reads back as the same bit rate ("0.75").
QString WsqBitrateText(double bitrate, const QLocale &locale = QLocale());

// The ratio label's caption for a bit rate: 8 bits per pixel before compression over the bit rate,
// three decimals. No value for a bit rate of 0: the label keeps its caption then.
std::optional<QString> CompressionRatioCaption(double bitrate, const QLocale &locale = QLocale());

// The same for the text of the bit-rate field; empty text gives the "unknown" caption.
std::optional<QString> CompressionRatioCaption(const QString &bitrateText, const QLocale &locale = QLocale());

// Why the dialog refuses a field's text (the range included), or nothing when it accepts it. Empty
// text is refused.
std::optional<QString> WsqBitrateRefusal(const QString &text, const QLocale &locale = QLocale());
std::optional<QString> WsqPpiRefusal(const QString &text);

// Typing filters. `key` is a Qt::Key, `keyText` the character the key produces, `fieldText` the field's
// text before the key and `hasSelection` whether some of it is selected. True lets the key through.
bool BitrateKeyPasses(int key, const QString &keyText, const QString &fieldText, bool hasSelection,
                      QChar decimalSeparator);
// The ppi field takes digits, and a minus sign in front (for -1, "unknown") while the field is empty or
// wholly selected.
bool PpiKeyPasses(int key, const QString &fieldText, bool hasSelection, bool wholeSelection = false);

} // namespace arcvane::viewer

#endif
