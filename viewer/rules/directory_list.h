// The list of images that folder navigation steps through.
#ifndef ARCVANE_VIEWER_DIRECTORY_LIST_H
#define ARCVANE_VIEWER_DIRECTORY_LIST_H

#include <QString>
#include <QStringList>

namespace arcvane::viewer {

// Orders names as people expect: ignoring case, with runs of digits compared as numbers ("img2" before
// "img10"). Negative, zero or positive like strcmp.
int NaturalCompare(const QString &a, const QString &b);

// The full names of the files in `directory` (not its sub-folders), grouped by extension in the order of
// `extensions` (matched ignoring case), each group in natural order.
QStringList ListImagesInDirectory(const QString &directory, const QStringList &extensions);

// File names compare as the platform's do: exactly on Linux, ignoring case on Windows.
bool SameFileName(const QString &a, const QString &b);
// Position of `fileName` in `files`, or -1.
int IndexOfFileName(const QStringList &files, const QString &fileName);

enum class NavigationStep { First, Last, Previous, Next };
// The position a step leads to in a list of `count` entries; Previous and Next wrap around.
int NavigationTarget(NavigationStep step, int current, int count);

} // namespace arcvane::viewer

#endif
