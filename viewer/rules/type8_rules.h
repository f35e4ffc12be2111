// Rules of the Type-8 signature tools that need no window: the side file beside a ".bin" image, the
// size an uncompressed image has, and the guess of the kind from the file size.
#ifndef ARCVANE_TYPE8_RULES_H
#define ARCVANE_TYPE8_RULES_H

#include <arcvane/engine.hpp>

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string_view>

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

// Reads the three lines of a side file with the engine's reader (kind, width, height; see
// arcvane::engine::parse_side_file). A value that is missing or not an integer, or a kind other than 0
// or 1, gives the window's message naming the file and the value.
inline SideFile parse_side_file(const QByteArray &content, const QString &file_name)
{
    using Fault = arcvane::engine::SideFile::Fault;
    static const char *const what[] = {"compression type (line 1)", "width (line 2)", "height (line 3)"};
    const arcvane::engine::SideFile values =
        arcvane::engine::parse_side_file(std::string_view(content.constData(), size_t(content.size())));
    SideFile result;
    const QString header = "Error: the Type-8 side file\r\n" + file_name + "\r\n";
    const QString token = QString::fromStdString(values.token);
    const char *const value = what[values.faulty_value];
    switch (values.fault) {
    case Fault::None:
        result.kind = values.kind;
        result.width = values.width;
        result.height = values.height;
        break;
    case Fault::Missing:
        result.error = header + "has no " + value + ".";
        break;
    case Fault::NotANumber:
        result.error = header + "has \"" + token + "\" as its " + value + ", which is not a whole number.";
        break;
    case Fault::UnknownKind:
        result.error = header + "has \"" + token + "\" as its " + value +
                       ", which is neither 0 (uncompressed) nor 1 (facsimile).";
        break;
    }
    return result;
}

} // namespace type8

#endif
