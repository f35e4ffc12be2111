// Rules of the Type-8 signature tab that need no window: the side file's values with a message that
// names a bad one, the size an uncompressed image has, and the guess of the kind from the file size.
#ifndef ARCVANE_VIEWER_TYPE8_RULES_H
#define ARCVANE_VIEWER_TYPE8_RULES_H

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace arcvane::viewer {

inline constexpr int kType8Uncompressed = 0;
inline constexpr int kType8Facsimile = 1;
inline constexpr int kType8LargestSide = 4000;

// Bytes of an uncompressed image: every row takes ceil(width / 8) bytes.
inline int64_t ExpectedType8Size(int width, int height)
{
    return (int64_t(width) + 7) / 8 * int64_t(height);
}

// A file at least as large as the uncompressed image is taken for one; a smaller one is facsimile.
inline int DetectType8Kind(int64_t expectedSize, int64_t fileSize)
{
    return expectedSize <= fileSize ? kType8Uncompressed : kType8Facsimile;
}

inline bool Type8SideInRange(int value) { return value >= 1 && value <= kType8LargestSide; }

// A number typed into the width or height edit; 0 when the text does not read as one.
inline int TypedType8Number(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

struct Type8SideValues {
    int kind = 0;
    int width = 0;
    int height = 0;
    QString error; // empty when all three values were read
};

// Reads the three lines of a side file: kind, width, height, one decimal integer each. Blanks and
// line ends before a value are skipped and text after it on the same line is ignored. A value that is
// missing or not an integer, or a kind other than 0 or 1, gives a message naming the file and the value.
inline Type8SideValues ParseType8SideValues(const QByteArray &content, const QString &fileName)
{
    static const char *const what[] = {"compression type (line 1)", "width (line 2)", "height (line 3)"};
    const QByteArrayView blanks(" \t\r\n");
    Type8SideValues result;
    int *const values[] = {&result.kind, &result.width, &result.height};
    const QString header = QStringLiteral("Error: the Type-8 side file\r\n") + fileName + QStringLiteral("\r\n");
    qsizetype at = 0;
    for (int k = 0; k < 3; ++k) {
        while (at < content.size() && blanks.contains(content[at]))
            ++at;
        qsizetype end = at;
        while (end < content.size() && !blanks.contains(content[end]))
            ++end;
        const QByteArray token = content.mid(at, end - at);
        const QString quoted = u'"' + QString::fromUtf8(token) + QStringLiteral("\" as its ") + what[k];
        bool ok = false;
        *values[k] = token.toInt(&ok, 10);
        if (token.isEmpty())
            result.error = header + QStringLiteral("has no ") + what[k] + u'.';
        else if (!ok)
            result.error = header + QStringLiteral("has ") + quoted + QStringLiteral(", which is not a whole number.");
        else if (k == 0 && result.kind != kType8Uncompressed && result.kind != kType8Facsimile)
            result.error = header + QStringLiteral("has ") + quoted +
                           QStringLiteral(", which is neither 0 (uncompressed) nor 1 (facsimile).");
        if (!result.error.isEmpty())
            return result;
        // The rest of the line is not read.
        while (end < content.size() && content[end] != '\n' && content[end] != '\r')
            ++end;
        at = end;
    }
    return result;
}

} // namespace arcvane::viewer

#endif
