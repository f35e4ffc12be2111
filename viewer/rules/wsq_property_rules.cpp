#include "wsq_property_rules.h"

#include <Qt>

#include <cmath>

namespace arcvane::viewer {

namespace {

QLocale strictLocale(const QLocale &locale)
{
    // "1,5" must not read as 15 under a locale whose group separator is ",".
    QLocale strict = locale;
    strict.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    return strict;
}

// Keys that move the cursor or delete and never add a character; Return and Escape reach the dialog.
bool isEditingKey(int key)
{
    switch (key) {
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

bool isDigitKey(int key) { return key >= Qt::Key_0 && key <= Qt::Key_9; }

// Typing stops at five characters unless some text is selected (and will be replaced).
bool fieldIsFull(const QString &fieldText, bool hasSelection) { return fieldText.size() > 4 && !hasSelection; }

} // namespace

double ReadWsqBitrate(const QString &text, const QLocale &locale)
{
    bool ok = false;
    const double value = strictLocale(locale).toDouble(text, &ok);
    return ok && std::isfinite(value) ? value : DefaultWsqBitrate;
}

int ReadWsqPpi(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : DefaultWsqPpi;
}

QString WsqBitrateText(double bitrate, const QLocale &locale)
{
    return strictLocale(locale).toString(bitrate, 'g', QLocale::FloatingPointShortest);
}

std::optional<QString> CompressionRatioCaption(double bitrate, const QLocale &locale)
{
    if (bitrate == 0.0)
        return std::nullopt;
    return QStringLiteral("Compression ratio (approximately) is ") +
           strictLocale(locale).toString(8.0 / bitrate, 'f', 3) + QStringLiteral(" : 1");
}

std::optional<QString> CompressionRatioCaption(const QString &bitrateText, const QLocale &locale)
{
    if (bitrateText.isEmpty())
        return QStringLiteral("Compression ratio (approximately) is unknown");
    return CompressionRatioCaption(ReadWsqBitrate(bitrateText, locale), locale);
}

bool BitrateKeyPasses(int key, const QString &keyText, const QString &fieldText, bool hasSelection,
                      QChar decimalSeparator)
{
    if (isEditingKey(key))
        return true;
    if (fieldIsFull(fieldText, hasSelection))
        return false;
    // Decided by the character the key types, so the keypad's decimal key follows the keyboard layout.
    const bool isSeparatorKey = keyText == QStringLiteral(".") || keyText == QStringLiteral(",") ||
                                key == Qt::Key_Period || key == Qt::Key_Comma;
    if (isSeparatorKey) {
        const QChar typed = keyText.size() == 1 ? keyText.front() : QChar(key == Qt::Key_Comma ? ',' : '.');
        return typed == decimalSeparator && !fieldText.contains(decimalSeparator);
    }
    return isDigitKey(key);
}

std::optional<QString> WsqBitrateRefusal(const QString &text, const QLocale &locale)
{
    bool ok = false;
    const double value = strictLocale(locale).toDouble(text, &ok);
    if (ok && std::isfinite(value) && value > 0.0 && value <= MaxWsqBitrate)
        return std::nullopt;
    return QStringLiteral("Bit rate: please enter a number above 0 and at most 8.");
}

std::optional<QString> WsqPpiRefusal(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (ok && (value == UnknownWsqPpi || (value >= MinWsqPpi && value <= MaxWsqPpi)))
        return std::nullopt;
    return QStringLiteral("Pixels per inch: please enter a whole number from 1 to 10000, or -1 for unknown.");
}

bool PpiKeyPasses(int key, const QString &fieldText, bool hasSelection, bool wholeSelection)
{
    if (isEditingKey(key))
        return true;
    if (key == Qt::Key_Minus)
        return fieldText.isEmpty() || wholeSelection;
    if (fieldIsFull(fieldText, hasSelection))
        return false;
    return isDigitKey(key);
}

} // namespace arcvane::viewer
