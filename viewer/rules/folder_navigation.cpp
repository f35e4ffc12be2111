#include "folder_navigation.h"

#include <QFileInfo>

namespace arcvane::viewer {

void FolderNavigation::OpenedFile(const QString &absoluteFileName)
{
    const QFileInfo info(absoluteFileName);
    directory_ = info.absolutePath();
    if (!directory_.endsWith(u'/'))
        directory_ += u'/';
    if (!SameFileName(directory_, listedDirectory_))
        listed_ = false;
    listedDirectory_ = directory_;
    fileName_ = info.absoluteFilePath();
}

void FolderNavigation::SetFolder(const QString &directory, const QString &fileName)
{
    directory_ = directory.endsWith(u'/') ? directory : directory + u'/';
    listedDirectory_ = directory_;
    fileName_ = fileName;
    listed_ = false;
}

void FolderNavigation::EnsureListed(const QStringList &extensions)
{
    if (listed_)
        return;
    currentIndex_ = 0;
    shownIndex_ = -1;
    files_ = directory_.isEmpty() ? QStringList() : ListImagesInDirectory(directory_, extensions);
    const int index = IndexOfFileName(files_, fileName_);
    if (index >= 0)
        currentIndex_ = index;
    listed_ = true;
}

QString FolderNavigation::Step(NavigationStep step, const QStringList &extensions)
{
    EnsureListed(extensions);
    const int count = int(files_.size());
    if (count < 2)
        return {};
    currentIndex_ = NavigationTarget(step, currentIndex_, count);
    const bool shown = currentIndex_ == shownIndex_;
    shownIndex_ = currentIndex_;
    return shown ? QString() : files_[currentIndex_];
}

QStringList FolderNavigation::Neighbours(int radius) const
{
    QStringList around;
    const int count = int(files_.size());
    if (!listed_ || count < 2)
        return around;
    for (int distance = 1; distance <= radius; ++distance) {
        for (int index : {(currentIndex_ + distance) % count, ((currentIndex_ - distance) % count + count) % count}) {
            if (index != currentIndex_ && !around.contains(files_[index]))
                around << files_[index];
        }
    }
    return around;
}

} // namespace arcvane::viewer
