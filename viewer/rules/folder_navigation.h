// Stepping through the images of a folder: which folder the user is in, its list of images (made when
// the first step needs it) and the positions of the current and the shown file.
#ifndef ARCVANE_VIEWER_FOLDER_NAVIGATION_H
#define ARCVANE_VIEWER_FOLDER_NAVIGATION_H

#include <QString>
#include <QStringList>

#include "directory_list.h"

namespace arcvane::viewer {

class FolderNavigation {
public:
    // A file the user opened: its folder becomes the current one; another folder than the listed one
    // drops the list.
    void OpenedFile(const QString &absoluteFileName);
    // Points the navigation at a folder and a file in it (the list is made anew at the next step).
    void SetFolder(const QString &directory, const QString &fileName);

    // Lists the folder's images of `extensions` unless the list is made already.
    void EnsureListed(const QStringList &extensions);
    // The file a step leads to, after listing the folder's images of `extensions` when the list is not
    // made yet; empty when the folder holds fewer than two or the step leads to the file shown.
    QString Step(NavigationStep step, const QStringList &extensions);
    // The files around the current one, nearest first, alternating forward and back: next, previous,
    // the one after next, the one before previous, ... up to `radius` on each side, without repeats.
    QStringList Neighbours(int radius) const;

    const QString &directory() const { return directory_; } // with a trailing '/'
    const QString &fileName() const { return fileName_; }
    const QStringList &files() const { return files_; }
    bool listed() const { return listed_; }
    int currentIndex() const { return currentIndex_; }
    int shownIndex() const { return shownIndex_; }

private:

    QString directory_;
    QString listedDirectory_;
    QString fileName_;
    QStringList files_;
    bool listed_ = false;
    int currentIndex_ = 0;
    int shownIndex_ = -1;
};

} // namespace arcvane::viewer

#endif
