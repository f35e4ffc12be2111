#include "directory_list.h"

#include <QDir>

#include <algorithm>

namespace arcvane::viewer {

int NaturalCompare(const QString &a, const QString &b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            // Compare the digit runs as numbers: skip leading zeros, then longer is larger.
            qsizetype si = i, sj = j;
            while (si < a.size() && a[si] == u'0')
                ++si;
            while (sj < b.size() && b[sj] == u'0')
                ++sj;
            qsizetype ei = si, ej = sj;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (qsizetype k = 0; k < ei - si; ++k)
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    // Equal apart from case or leading zeros: fall back to the plain order so the result is stable.
    return a.compare(b);
}

QStringList ListImagesInDirectory(const QString &directory, const QStringList &extensions)
{
    const QDir dir(directory);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files, QDir::NoSort);
    QStringList files;
    for (const QString &extension : extensions) {
        const QString suffix = u'.' + extension;
        QStringList group;
        for (const QFileInfo &entry : entries)
            if (entry.fileName().endsWith(suffix, Qt::CaseInsensitive))
                group << entry.fileName();
        std::sort(group.begin(), group.end(),
                  [](const QString &a, const QString &b) { return NaturalCompare(a, b) < 0; });
        for (const QString &name : group)
            files << dir.filePath(name);
    }
    return files;
}

bool SameFileName(const QString &a, const QString &b)
{
#ifdef Q_OS_WIN
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

int IndexOfFileName(const QStringList &files, const QString &fileName)
{
    for (qsizetype i = 0; i < files.size(); ++i)
        if (SameFileName(files[i], fileName))
            return int(i);
    return -1;
}

int NavigationTarget(NavigationStep step, int current, int count)
{
    switch (step) {
    case NavigationStep::First:
        return 0;
    case NavigationStep::Last:
        return count - 1;
    case NavigationStep::Previous:
        return current - 1 < 0 ? count - 1 : current - 1;
    case NavigationStep::Next:
        return current + 1 > count - 1 ? 0 : current + 1;
    }
    return current;
}

} // namespace arcvane::viewer
