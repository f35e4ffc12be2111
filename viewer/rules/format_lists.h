// The format lists of the window, made from the library's table of formats: the converter's input check
// list, the open dialog's filter and the About box's supported formats (one order), the output drop-down,
// and the extensions that folder navigation browses.
#ifndef ARCVANE_VIEWER_FORMAT_LISTS_H
#define ARCVANE_VIEWER_FORMAT_LISTS_H

#include <QString>
#include <QStringList>

namespace arcvane::viewer {

// Rows of the converter's input check list: "All" followed by the 20 formats.
QStringList InputFormatRows();
// One entry per format row (entry i-1 belongs to row i); two extensions are separated by ';'.
QStringList InputExtensions();
// The open dialog's filter in "text|pattern|text|pattern|" form, ending in '|'.
QString OpenDialogFilter();

// The About box's lines under "Supported image formats:", one per input format.
QStringList SupportedFormatLines();

// Rows of the converter's output drop-down; row i is save format index i + 1.
QStringList OutputFormatRows();
// One extension (with its leading '.') per output row.
QStringList OutputExtensions();

// Turns a "text|pattern|..." filter into Qt's "text (p1 p2);;..." form. A text that already ends with
// its pattern in parentheses is kept as it is.
QString QtNameFilters(const QString &pipeFilter);
// Index of `selected` among the entries of a Qt filter (0 when absent), and the entry at an index.
int QtNameFilterIndex(const QString &qtFilters, const QString &selected);
QString QtNameFilterAt(const QString &qtFilters, int index);

// The single extensions that folder navigation browses: the first `count` entries of `extensionEntries`,
// split at ';'.
QStringList BrowsedExtensions(const QStringList &extensionEntries, int count);

} // namespace arcvane::viewer

#endif
