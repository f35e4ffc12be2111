// Rules of the Type-8 signature tools that need no window: the side file beside a ".bin" image, the
// size an uncompressed image has, and the guess of the kind from the file size.
#ifndef ARCVANE_TYPE8_RULES_H
#define ARCVANE_TYPE8_RULES_H

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace type8 {

inline constexpr int kUncompressed = 0;
inline constexpr int kFacsimile = 1;
inline constexpr int kLargestSide = 4000;

// The side file of a ".bin" image: its full name with the extension replaced by ".txt" (a name
// without extension gets ".txt" appended).
inline QString side_file_name(const QString &image_name)
{
    const QFileInfo info(image_name);
    const QString suffix = info.suffix();
    if (suffix.isEmpty() && !image_name.endsWith('.'))
        return image_name + ".txt";
    return image_name.left(image_name.size() - suffix.size()) + "txt";
}

// Bytes of an uncompressed image: every row takes ceil(width / 8) bytes.
inline int64_t expected_uncompressed_size(int width, int height)
{
    return (int64_t(width) + 7) / 8 * int64_t(height);
}

// A file at least as large as the uncompressed image is taken for one; a smaller one is facsimile.
inline int detect_kind(int64_t expected_size, int64_t file_size)
{
    return expected_size <= file_size ? kUncompressed : kFacsimile;
}

inline bool side_in_range(int value) { return value >= 1 && value <= kLargestSide; }

// A number typed into the width or height edit; 0 when the text does not read as one.
inline int typed_number(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

struct SideFile {
    int kind = 0;
    int width = 0;
    int height = 0;
    QString error; // empty when all three values were read
};

// Reads the three lines of a side file: kind, width, height, one decimal integer each. Blanks and
// line ends before a value are skipped and text after it on the same line is ignored. A value that is
// missing or not an integer, or a kind other than 0 or 1, gives a message naming the file and the value.
inline SideFile parse_side_file(const QByteArray &content, const QString &file_name)
{
    static const char *const what[] = {"compression type (line 1)", "width (line 2)", "height (line 3)"};
    SideFile result;
    int *const values[] = {&result.kind, &result.width, &result.height};
    const QString header = "Error: the Type-8 side file\r\n" + file_name + "\r\n";
    qsizetype at = 0;
    for (int k = 0; k < 3; ++k) {
        while (at < content.size() && QByteArrayView(" \t\r\n").contains(content[at]))
            ++at;
        qsizetype end = at;
        while (end < content.size() && !QByteArrayView(" \t\r\n").contains(content[end]))
            ++end;
        const QByteArray token = content.mid(at, end - at);
        if (token.isEmpty()) {
            result.error = header + "has no " + what[k] + ".";
            return result;
        }
        bool ok = false;
        *values[k] = token.toInt(&ok, 10);
        if (!ok) {
            result.error = header + "has \"" + QString::fromUtf8(token) + "\" as its " + what[k] +
                           ", which is not a whole number.";
            return result;
        }
        if (k == 0 && result.kind != kUncompressed && result.kind != kFacsimile) {
            result.error = header + "has \"" + QString::fromUtf8(token) + "\" as its " + what[k] +
                           ", which is neither 0 (uncompressed) nor 1 (facsimile).";
            return result;
        }
        // The rest of the line is not read.
        while (end < content.size() && content[end] != '\n' && content[end] != '\r')
            ++end;
        at = end;
    }
    return result;
}

} // namespace type8

#endif
