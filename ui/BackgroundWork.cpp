#include "BackgroundWork.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "Wording.h"

namespace {

// Quick work ends within this and never shows the window busy.
constexpr auto quickWork = std::chrono::milliseconds(20);
// How often the waiting command looks at the work, and when the progress shows.
constexpr int pollMilliseconds = 15;
constexpr qint64 progressAfterMilliseconds = 500;

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

bool isWithin(const QObject* object, const QObject* ancestor)
{
    for (; object != nullptr; object = object->parent())
        if (object == ancestor)
            return true;
    return false;
}

}  // namespace

// Shared by the command waiting for the work and the thread doing it; an
// abandoned listing's thread keeps it alive until it ends.
struct BackgroundWork::Job {
    kirabo::WorkKind kind = kirabo::WorkKind::Listing;
    std::atomic<bool> stop{false};
    std::atomic<bool> stopDates{false};  // a listing's: Esc
    std::atomic<std::size_t> done{0};
    std::atomic<std::size_t> total{0};

    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;  // under `mutex`
    std::exception_ptr error;

    // The window's thread only.
    bool abandoned = false;
    QEventLoop* loop = nullptr;

    bool hasFinished()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return finished;
    }
};

// The worker threads still running, abandoned listings among them. The
// window waits for them before it goes: past it, the program's own state
// (the folder rules learned, the libraries loaded) is taken down, and a
// thread still using it would read freed memory.
struct BackgroundWork::Threads {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;  // under `mutex`

    void started()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        ++running;
    }
    void finished()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            --running;
        }
        ended.notify_all();
    }
    void waitForAll()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ended.wait(lock, [this] { return running == 0; });
    }
};

BackgroundWork::BackgroundWork(QWidget* window, std::function<void(const QString&)> showStatus,
                               std::function<QString()> statusShown)
    : QObject(window), window_(window), showStatus_(std::move(showStatus)), statusShown_(std::move(statusShown)),
      threads_(std::make_shared<Threads>())
{}

BackgroundWork::~BackgroundWork()
{
    if (!jobs_.empty())
        releaseInput();
    // A listing left behind was asked to stop when it was left; it ends at
    // its next look at the stop flag.
    for (const auto& job : jobs_)
        job->stop.store(true);
    threads_->waitForAll();
}

void BackgroundWork::allowInput(std::vector<QObject*> always, std::vector<QObject*> duringListing)
{
    allowedAlways_ = std::move(always);
    allowedDuringListing_ = std::move(duringListing);
}

bool BackgroundWork::run(kirabo::WorkKind kind, std::function<void(const kirabo::WorkControl&)> work)
{
    if (refusing_)
        return false;
    auto job = std::make_shared<Job>();
    job->kind = kind;
    QElapsedTimer clock;
    clock.start();

    threads_->started();
    std::thread worker;
    try {
        worker = std::thread([job, work = std::move(work), hook = stepHook_, threads = threads_]() mutable {
            kirabo::WorkControl control;
            control.stop = &job->stop;
            control.stopDates = &job->stopDates;
            control.progress = [&job, &hook](std::size_t done, std::size_t total, kirabo::WorkKind what) {
                job->done.store(done, std::memory_order_relaxed);
                job->total.store(total, std::memory_order_relaxed);
                if (hook)
                    hook(what);
            };
            try {
                work(control);
            } catch (...) {
                job->error = std::current_exception();
            }
            // What the work and the hook hold goes before the thread counts as
            // ended.
            work = nullptr;
            hook = nullptr;
            {
                const std::lock_guard<std::mutex> lock(job->mutex);
                job->finished = true;
            }
            job->ended.notify_all();
            job.reset();
            threads->finished();
        });
    } catch (...) {
        threads_->finished();
        throw;
    }
    worker.detach();

    bool quick = false;
    {
        std::unique_lock<std::mutex> lock(job->mutex);
        quick = job->ended.wait_for(lock, quickWork, [&] { return job->finished; });
    }
    if (!quick) {
        jobs_.push_back(job);
        if (jobs_.size() == 1)
            holdInput();
        QEventLoop loop;
        job->loop = &loop;
        QTimer poll;
        poll.setInterval(pollMilliseconds);
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (job->abandoned || job->hasFinished())
                loop.quit();
            else if (clock.elapsed() >= progressAfterMilliseconds && job == jobs_.back())
                showProgress(*job);
        });
        poll.start();
        loop.exec();
        job->loop = nullptr;
        jobs_.erase(std::find(jobs_.begin(), jobs_.end(), job));
        if (jobs_.empty()) {
            releaseInput();
            emit idle();
        }
        if (job->abandoned)
            return false;
    }
    if (job->error)
        std::rethrow_exception(job->error);
    return true;
}

bool BackgroundWork::renaming() const
{
    return std::any_of(jobs_.begin(), jobs_.end(),
                       [](const auto& job) { return job->kind != kirabo::WorkKind::Listing; });
}

void BackgroundWork::requestStop()
{
    for (const auto& job : jobs_)
        (job->kind == kirabo::WorkKind::Listing ? job->stopDates : job->stop).store(true);
}

void BackgroundWork::abandonListings()
{
    for (const auto& job : jobs_) {
        if (job->kind != kirabo::WorkKind::Listing)
            continue;
        job->abandoned = true;
        job->stop.store(true);
        if (job->loop)
            job->loop->quit();
    }
}

QObject* BackgroundWork::takeHeldCommand()
{
    while (!heldCommands_.empty()) {
        const QPointer<QObject> command = heldCommands_.front();
        heldCommands_.pop_front();
        if (command)
            return command;
    }
    return nullptr;
}

QObject* BackgroundWork::commandOf(QObject* watched, const QEvent& event) const
{
    if (event.type() == QEvent::Shortcut)
        return qobject_cast<QAction*>(watched);
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (event.type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(event);
        if (key.isAutoRepeat())
            return nullptr;
        // A menu item turned off while the work runs (the undo, during the
        // listing that follows a run) takes no shortcut: its key comes as
        // a plain key press.
        const QKeySequence pressed(key.keyCombination());
        for (QAction* action : window_->findChildren<QAction*>())
            if (!action->shortcut().isEmpty() && action->shortcut().matches(pressed) == QKeySequence::ExactMatch)
                return action;
        const bool presses = key.key() == Qt::Key_Space || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
        return presses ? button : nullptr;
    }
    if (button != nullptr && event.type() == QEvent::MouseButtonRelease) {
        const auto& mouse = static_cast<const QMouseEvent&>(event);
        if (mouse.button() == Qt::LeftButton && button->rect().contains(mouse.position().toPoint()))
            return button;
    }
    return nullptr;
}

void BackgroundWork::holdCommand(QObject* command)
{
    if (renaming()) {
        // Carried out after the run, it would act on what the run left (an
        // undo of it, a second run): refused, and the progress says so.
        commandRefused_ = true;
        if (!jobs_.empty())
            showProgress(*jobs_.back());
        return;
    }
    // The same command given twice while one listing works counts once.
    if (std::find(heldCommands_.begin(), heldCommands_.end(), command) == heldCommands_.end())
        heldCommands_.emplace_back(command);
}

void BackgroundWork::holdInput()
{
    statusBefore_ = statusShown_();
    progressShown_ = false;
    commandRefused_ = false;
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

void BackgroundWork::releaseInput()
{
    qApp->removeEventFilter(this);
    // An error box on the way may have taken every cursor down already.
    if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    if (progressShown_)
        showStatus_(statusBefore_);
    progressShown_ = false;
}

void BackgroundWork::showProgress(const Job& job)
{
    const auto done = qulonglong(job.done.load(std::memory_order_relaxed));
    const auto total = qulonglong(job.total.load(std::memory_order_relaxed));
    progressShown_ = true;
    std::string text = progressText(job.kind, done, total);
    if (commandRefused_)
        text += commandRefusedNote();
    showStatus_(QString::fromStdString(text));
}

bool BackgroundWork::allowed(QObject* watched) const
{
    const auto among = [watched](const std::vector<QObject*>& objects) {
        return std::find(objects.begin(), objects.end(), watched) != objects.end();
    };
    if (among(allowedAlways_))
        return true;
    return !renaming() && among(allowedDuringListing_);
}

bool BackgroundWork::eventFilter(QObject* watched, QEvent* event)
{
    if (!isInput(event->type()))
        return false;
    // Only the window's own controls and menu items; other windows (an
    // error box, the folder dialog) answer as usual.
    if (auto* widget = qobject_cast<QWidget*>(watched)) {
        if (widget->window() != window_)
            return false;
    } else if (!qobject_cast<QAction*>(watched) || !isWithin(watched, window_)) {
        return false;
    }
    if (allowed(watched))
        return false;
    if (QObject* command = commandOf(watched, *event))
        holdCommand(command);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Not taken here, so a shortcut still finds its item, which is then
        // held or let through like any other input.
        event->ignore();
        break;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            requestStop();
        break;
    default:
        break;
    }
    return true;
}
