// Rules of the batch converter that need no widgets: the extensions of the checked input rows, the
// "All" row, the walk over the input tree, output names and the texts the tab shows.
#ifndef ARCVANE_VIEWER_CONVERTER_RULES_H
#define ARCVANE_VIEWER_CONVERTER_RULES_H

#include <QList>
#include <QString>
#include <QStringList>

namespace arcvane::viewer {

// Row 0 of the input format list is "All"; the last row is the Type-8 row, which "All" never checks.
// Returns the check states after row `changedRow` changed to the state in `checked`.
QList<bool> ApplyAllRow(QList<bool> checked, int changedRow);

// The extensions of the checked format rows (1..), split at ';', in row order; `rowExtensions[i - 1]`
// belongs to row i. Empty extensions are dropped.
QStringList CheckedExtensions(const QList<bool> &checked, const QStringList &rowExtensions);

// Every file under `inputDirectory` whose name ends in "." + `extension` (any case): a folder's files
// by name, then its subfolders one after the other when `includeSubdirectories` is set. The folder
// `skipDirectory` (the output folder) is not entered, nor is any folder twice.
QStringList FindInputFiles(const QString &inputDirectory, const QString &extension, bool includeSubdirectories,
                           const QString &skipDirectory);

// The output name of `inputFile` (found under `inputDirectory`): the same relative path under
// `outputDirectory`, joined with one separator, with the extension replaced by `outputExtension`.
QString OutputFileName(const QString &inputDirectory, const QString &outputDirectory, const QString &inputFile,
                       const QString &outputExtension);

// floor(done * 100 / total), 0 for an empty pass.
int ProgressPercent(qsizetype done, qsizetype total);

QString ProgressText(int percent, const QString &extension);

QString ConversionReport(int converted, int failed);
// The report of a run the user stopped.
QString ConversionStoppedReport(int converted, int failed);
// True when converting `inputDirectory` into itself would write files of an input format: those
// outputs would replace their originals. `checkedExtensions` as the input rows give them ("jpg;jpeg").
bool OutputReplacesInputs(const QString &inputDirectory, const QString &outputDirectory,
                          const QStringList &checkedExtensions, const QString &outputExtension);

} // namespace arcvane::viewer

#endif
