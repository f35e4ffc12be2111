#include "converter_rules.h"

#include "save_rules.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace arcvane::viewer {

QList<bool> ApplyAllRow(QList<bool> checked, int changedRow)
{
    if (changedRow != 0 || checked.isEmpty())
        return checked;
    for (qsizetype row = 1; row + 1 < checked.size(); ++row)
        checked[row] = checked[0];
    if (checked.size() > 1)
        checked.back() = false;
    return checked;
}

QStringList CheckedExtensions(const QList<bool> &checked, const QStringList &rowExtensions)
{
    QStringList extensions;
    for (qsizetype row = 1; row < checked.size() && row - 1 < rowExtensions.size(); ++row) {
        if (checked[row])
            extensions << rowExtensions[row - 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    return extensions;
}

namespace {

void collectFiles(const QString &folder, const QStringList &mask, bool descend, const QString &skipCanonical,
                  QSet<QString> &visited, QStringList &files)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || visited.contains(canonical))
        return;
    visited.insert(canonical);

    const QDir dir(folder);
    const QFileInfoList found = dir.entryInfoList(mask, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &file : found)
        files << file.filePath();
    if (!descend)
        return;
    const QFileInfoList subfolders =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &subfolder : subfolders) {
        if (!skipCanonical.isEmpty() && subfolder.canonicalFilePath() == skipCanonical)
            continue;
        collectFiles(subfolder.filePath(), mask, descend, skipCanonical, visited, files);
    }
}

} // namespace

QStringList FindInputFiles(const QString &inputDirectory, const QString &extension, bool includeSubdirectories,
                           const QString &skipDirectory)
{
    QStringList files;
    QSet<QString> visited;
    const QString skipCanonical = skipDirectory.isEmpty() ? QString() : QFileInfo(skipDirectory).canonicalFilePath();
    collectFiles(inputDirectory, {QStringLiteral("*.") + extension}, includeSubdirectories, skipCanonical, visited,
                 files);
    return files;
}

QString OutputFileName(const QString &inputDirectory, const QString &outputDirectory, const QString &inputFile,
                       const QString &outputExtension)
{
    const QString relative = QDir(inputDirectory).relativeFilePath(inputFile);
    return ReplaceFileExtension(QDir(outputDirectory).filePath(relative), outputExtension);
}

int ProgressPercent(qsizetype done, qsizetype total)
{
    return total > 0 ? int(done * 100 / total) : 0;
}

QString ProgressText(int percent, const QString &extension)
{
    return QStringLiteral("Conversion progress: ") + QString::number(percent) + QStringLiteral(" % of \"") + extension +
           QStringLiteral("\" extension files");
}

QString ConversionReport(int converted, int failed)
{
    QString report = QStringLiteral("Conversion completed.\r\nNumber of converted files:") + QString::number(converted);
    if (failed > 0)
        report += QStringLiteral("\r\nNumber of failed files:") + QString::number(failed);
    return report;
}

QString ConversionStoppedReport(int converted, int failed)
{
    QString report = QStringLiteral("Conversion stopped.\r\nNumber of converted files:") + QString::number(converted);
    if (failed > 0)
        report += QStringLiteral("\r\nNumber of failed files:") + QString::number(failed);
    return report;
}

bool OutputReplacesInputs(const QString &inputDirectory, const QString &outputDirectory,
                          const QStringList &checkedExtensions, const QString &outputExtension)
{
    const QString in = QFileInfo(inputDirectory).canonicalFilePath();
    if (in.isEmpty() || in != QFileInfo(outputDirectory).canonicalFilePath())
        return false;
    QString wanted = outputExtension;
    if (wanted.startsWith(u'.'))
        wanted.remove(0, 1);
    for (const QString &row : checkedExtensions)
        for (const QString &extension : row.split(u';'))
            if (extension.compare(wanted, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

} // namespace arcvane::viewer
