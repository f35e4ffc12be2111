// Decodes the files the user is likely to show next on a thread of its own, so that stepping to them is
// instant. It holds the loads of the files it was last asked for, within a memory budget; a held load
// whose file has changed since (size or modification time) is never handed out.
#ifndef ARCVANE_VIEWER_IMAGE_PREFETCHER_H
#define ARCVANE_VIEWER_IMAGE_PREFETCHER_H

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "image_loader.h"

namespace arcvane::viewer {

class ImagePrefetcher {
public:
    // `loaded` runs on the prefetch thread after each load, with the file's name.
    explicit ImagePrefetcher(qint64 budgetBytes, std::function<void(const QString &)> loaded = {});
    ~ImagePrefetcher();
    ImagePrefetcher(const ImagePrefetcher &) = delete;
    ImagePrefetcher &operator=(const ImagePrefetcher &) = delete;

    // The files to hold, most wanted first. Held loads of other files are dropped, and files are loaded
    // in this order until the budget is spent. A budget of 0 turns prefetching off.
    void Want(const QStringList &files);
    // The held load of a file whose file is unchanged since it was read.
    std::optional<LoadedImage> Find(const QString &fileName);
    // Whether the thread is loading the file now.
    bool Loading(const QString &fileName) const;
    // Waits while the thread is loading the file.
    void WaitWhileLoading(const QString &fileName);
    // Drops everything held and wanted (another folder).
    void Clear();
    void SetBudget(qint64 budgetBytes);
    // Waits until every wanted file is held or left out (benchmarks and tests).
    void WaitIdle();

private:
    void Run();
    // The next wanted file that is neither held nor over the budget; empty for none. Lock held.
    QString NextWanted() const;
    qint64 HeldBytes() const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void(const QString &)> loaded_;
    qint64 budget_;
    QStringList wanted_;
    std::map<QString, LoadedImage> held_;
    QString loading_;
    bool full_ = false; // the last load did not fit: wait for the next Want
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace arcvane::viewer

#endif
