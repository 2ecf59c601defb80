/*
 * A single request slot, the latest id and the stop flag pass from caller to worker under one
 * mutex; the listing itself runs unlocked.
 */
#include "SubfolderLister.h"

#include <memory>

#include "FolderTree.h"

// worker_ is declared last, so the mutex and flags exist before the thread uses them.
SubfolderLister::SubfolderLister(QObject* parent) : QObject(parent), worker_([this] { work(); }) {}

SubfolderLister::~SubfolderLister()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    // Joined with the mutex released, since the worker must take it to see stopping_.
    worker_.join();
}

void SubfolderLister::request(std::uint64_t id, const std::string& folder)
{
    {
        std::lock_guard lock(mutex_);
        // While 1 runs, requests 2 and 3 leave just 3 here, and latestId_ 3 makes 1 outdated.
        waiting_ = Request{id, folder};
        latestId_ = id;
    }
    wake_.notify_one();
}

void SubfolderLister::work()
{
    for (;;) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || waiting_; });
            if (stopping_)
                return;
            request = std::move(*waiting_);
            waiting_.reset();
        }
        const auto outdated = [this, id = request.id] {
            std::lock_guard lock(mutex_);
            return stopping_ || latestId_ != id;
        };
        auto names = std::make_shared<std::vector<std::string>>(kirabo::subfolderNames(request.folder, outdated));
        // A request made after this check does not recall the queued call, so an older id can
        // still arrive.
        if (outdated())
            continue;
        // Queued to this object: if it is destroyed first, the call is dropped with it.
        QMetaObject::invokeMethod(
            this, [this, id = request.id, names] { emit listed(id, *names); }, Qt::QueuedConnection);
    }
}
