#include "format_lists.h"

#include "arcvane/image.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace arcvane::viewer {

namespace {

// A row of the converter's input check list, which the open dialog's filter and the About box's list
// of supported formats follow in the same order. Extensions are the leading ones of the format's.
struct InputRow {
    std::string_view id;
    int browsed = 1;                // extensions folder navigation browses
    int filtered = 1;               // extensions the open dialog's pattern names
    std::string_view text = {};     // the row's text where it is not the format's caption
    std::string_view about = {};    // the About box's line where it is not the format's caption
    bool gluedPattern = false;      // the filter text runs into its "(pattern)" without a blank
};

constexpr std::array<InputRow, 20> kInputRows{{
    {"wsq"},
    {"jp2"},
    {"jpc", 1, 1, "JPC - JPC - JPEG-2000 Code Stream"},
    {"jpg", 2, 1},
    {"png"},
    {"pnm"},
    {"bmp"},
    {"ico"},
    {"tif", 2, 2},
    {"gif", 1, 1, {}, {}, true},
    {"tga"},
    {"pcx"},
    {"rgb"},
    {"psd"},
    {"cel", 1, 3},
    {"iff", 1, 1, {}, "IFF - Amiga Bitmap Graphic (8 bits)"},
    {"pbm"},
    {"pgm"},
    {"ppm"},
    {"type8"},
}};

// The output drop-down; row i is save format index i + 1.
constexpr std::array<std::string_view, 14> kOutputRows{
    "wsq", "bmp", "tif", "png", "jpg", "rgb", "tga", "jp2", "jpc", "pbm", "pgm", "ppm", "type8", "type8-g4"};

const Format &FormatOf(std::string_view id)
{
    return *format_by_id(id); // every id above is in the table; the tests walk each list
}

QString Text(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString Caption(const InputRow &row)
{
    return Text(row.text.empty() ? FormatOf(row.id).caption : row.text);
}

// The first `count` of the format's extensions.
QStringList Extensions(std::string_view id, int count)
{
    return Text(FormatOf(id).extensions).split(u' ').mid(0, count);
}

QString Patterns(const QStringList &extensions, QChar separator)
{
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    return patterns.join(separator);
}

} // namespace

QStringList InputFormatRows()
{
    QStringList rows{QStringLiteral("All")};
    for (const InputRow &row : kInputRows)
        rows << Caption(row);
    return rows;
}

QStringList InputExtensions()
{
    QStringList entries;
    for (const InputRow &row : kInputRows)
        entries << Extensions(row.id, row.browsed).join(u';');
    return entries;
}

QString OpenDialogFilter()
{
    // "All" names every extension either list has, the long forms right after their short ones.
    QStringList all;
    for (const InputRow &row : kInputRows)
        all << Extensions(row.id, std::max(row.browsed, row.filtered));
    QString filter = QStringLiteral("All|") + Patterns(all, u';');
    for (const InputRow &row : kInputRows) {
        const QStringList extensions = Extensions(row.id, row.filtered);
        const QString shown = (row.gluedPattern ? QStringLiteral("(") : QStringLiteral(" (")) +
                              Patterns(extensions, u' ') + u')';
        filter += u'|' + Caption(row) + shown + u'|' + Patterns(extensions, u';');
    }
    return filter + u'|';
}

QStringList SupportedFormatLines()
{
    QStringList lines;
    for (const InputRow &row : kInputRows)
        lines << Text(row.about.empty() ? FormatOf(row.id).caption : row.about);
    return lines;
}

QStringList OutputFormatRows()
{
    QStringList rows;
    for (std::string_view id : kOutputRows) {
        const Format &format = FormatOf(id);
        rows << (format.variant.empty() ? Text(format.caption)
                                        : Text(format.caption) + QStringLiteral(" (") + Text(format.variant) + u')');
    }
    return rows;
}

QStringList OutputExtensions()
{
    QStringList entries;
    for (std::string_view id : kOutputRows)
        entries << u'.' + Text(FormatOf(id).written_extension());
    return entries;
}

QString QtNameFilters(const QString &pipeFilter)
{
    const QStringList parts = pipeFilter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString &text = parts[i];
        const QString &pattern = parts[i + 1];
        if (text.isEmpty() && pattern.isEmpty())
            continue;
        const QString patterns = QString(pattern).replace(u';', u' ');
        if (text.endsWith(u'(' + pattern + u')') || text.endsWith(u'(' + patterns + u')'))
            filters << text;
        else
            filters << text + QStringLiteral(" (") + patterns + u')';
    }
    return filters.join(QStringLiteral(";;"));
}

int QtNameFilterIndex(const QString &qtFilters, const QString &selected)
{
    const qsizetype index = qtFilters.split(QStringLiteral(";;")).indexOf(selected);
    return index < 0 ? 0 : int(index);
}

QString QtNameFilterAt(const QString &qtFilters, int index)
{
    return qtFilters.split(QStringLiteral(";;")).value(index);
}

QStringList BrowsedExtensions(const QStringList &extensionEntries, int count)
{
    QStringList extensions;
    for (int i = 0; i < count && i < extensionEntries.size(); ++i)
        extensions << extensionEntries[i].split(u';', Qt::SkipEmptyParts);
    return extensions;
}

} // namespace arcvane::viewer
