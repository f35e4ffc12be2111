#include "image_prefetcher.h"

#include <QFileInfo>

namespace arcvane::viewer {

ImagePrefetcher::ImagePrefetcher(qint64 budgetBytes, std::function<void(const QString &)> loaded)
    : loaded_(std::move(loaded)), budget_(budgetBytes), thread_([this] { Run(); })
{
}

ImagePrefetcher::~ImagePrefetcher()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

qint64 ImagePrefetcher::HeldBytes() const
{
    qint64 bytes = 0;
    for (const auto &[name, load] : held_)
        bytes += load.memoryBytes();
    return bytes;
}

QString ImagePrefetcher::NextWanted() const
{
    if (full_ || budget_ <= 0)
        return {};
    for (const QString &file : wanted_)
        if (!held_.contains(file))
            return file;
    return {};
}

void ImagePrefetcher::Want(const QStringList &files)
{
    {
        const std::lock_guard lock(mutex_);
        wanted_ = files;
        std::erase_if(held_, [&](const auto &entry) { return !files.contains(entry.first); });
        full_ = false;
    }
    changed_.notify_all();
}

std::optional<LoadedImage> ImagePrefetcher::Find(const QString &fileName)
{
    const std::lock_guard lock(mutex_);
    const auto entry = held_.find(fileName);
    if (entry == held_.end())
        return std::nullopt;
    const QFileInfo info(fileName);
    if (!info.exists() || info.size() != entry->second.fileSize || info.lastModified() != entry->second.modified) {
        held_.erase(entry);
        return std::nullopt;
    }
    return entry->second;
}

bool ImagePrefetcher::Loading(const QString &fileName) const
{
    const std::lock_guard lock(mutex_);
    return !fileName.isEmpty() && loading_ == fileName;
}

void ImagePrefetcher::WaitWhileLoading(const QString &fileName)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || loading_ != fileName; });
}

void ImagePrefetcher::Clear() { Want({}); }

void ImagePrefetcher::SetBudget(qint64 budgetBytes)
{
    {
        const std::lock_guard lock(mutex_);
        budget_ = budgetBytes;
        full_ = false;
        if (budget_ <= 0)
            held_.clear();
    }
    changed_.notify_all();
}

void ImagePrefetcher::WaitIdle()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return stopping_ || (loading_.isEmpty() && NextWanted().isEmpty()); });
}

void ImagePrefetcher::Run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !NextWanted().isEmpty(); });
        if (stopping_)
            return;
        const QString file = NextWanted();
        loading_ = file;
        lock.unlock();
        LoadedImage load = LoadImageFile(file);
        load.screenReady = ScreenReadyForm(load.picture);
        lock.lock();
        if (wanted_.contains(file)) {
            if (HeldBytes() + load.memoryBytes() <= budget_)
                held_[file] = std::move(load);
            else
                full_ = true;
        }
        if (loaded_) {
            lock.unlock();
            loaded_(file);
            lock.lock();
        }
        // Idle only once the load is told.
        loading_.clear();
        changed_.notify_all();
    }
}

} // namespace arcvane::viewer
