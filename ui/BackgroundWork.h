#pragma once
// The main window's worker for the engine's long work (listing, run, undo).
// The work runs on a thread of its own while the window keeps painting and
// answering the desktop; the command that started it waits in a local event
// loop, so it goes on in order once the work has ended. Meanwhile the window
// takes no input that could change what is being done, shows the busy cursor
// and, after half a second, the progress in its status bar. Esc stops a run
// or an undo after the rename in progress, and a listing's reading of dates.
// A command given meanwhile (a menu item's shortcut, a button) is not lost:
// one given during a listing is kept for the window to carry out once it is
// free; one given during a run or an undo is refused, and the progress says so.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "LongWork.h"

class QWidget;

class BackgroundWork final : public QObject, public kirabo::WorkRunner {
    Q_OBJECT
public:
    // `window`: whose input is held; `showStatus`/`statusShown`: the status
    // text the progress is written to and read back from.
    BackgroundWork(QWidget* window, std::function<void(const QString&)> showStatus,
                   std::function<QString()> statusShown);
    ~BackgroundWork() override;

    bool run(kirabo::WorkKind kind, std::function<void(const kirabo::WorkControl&)> work) override;

    // Controls that keep working while work runs: `always` (closing), and
    // `duringListing` besides (choosing another folder).
    void allowInput(std::vector<QObject*> always, std::vector<QObject*> duringListing);

    bool busy() const { return !jobs_.empty(); }
    // A run or an undo is under way (not just a listing).
    bool renaming() const;
    // Stops a run or an undo after the rename in progress; a listing leaves
    // the dates unread and lists in name order.
    void requestStop();
    // Leaves the listings under way: their commands return without them.
    void abandonListings();
    // While set, new work is refused (the window is closing).
    void setRefusing(bool refusing) { refusing_ = refusing; }

    // The next command given while a listing held the window's input (a
    // QAction or a button), oldest first; null when none is left. One that
    // has gone since is skipped.
    QObject* takeHeldCommand();

    // Called on the worker each time the work reports a step, before the
    // step is done: a way to make the file system slow for tests and to
    // measure the window's pauses in benchmarks.
    void setStepHook(std::function<void(kirabo::WorkKind)> hook) { stepHook_ = std::move(hook); }
    void setStepHook(std::function<void()> hook)
    {
        stepHook_ =
            hook ? [hook = std::move(hook)](kirabo::WorkKind) { hook(); } : std::function<void(kirabo::WorkKind)>();
    }

signals:
    // The last work under way has ended.
    void idle();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Job;
    struct Threads;
    void holdInput();
    void releaseInput();
    void showProgress(const Job& job);
    bool allowed(QObject* watched) const;
    // What a held input asks for: the action or button it would set off.
    QObject* commandOf(QObject* watched, const QEvent& event) const;
    void holdCommand(QObject* command);

    QWidget* window_;
    std::function<void(const QString&)> showStatus_;
    std::function<QString()> statusShown_;
    std::function<void(kirabo::WorkKind)> stepHook_;
    std::vector<QObject*> allowedAlways_, allowedDuringListing_;
    std::vector<std::shared_ptr<Job>> jobs_;  // innermost last
    std::shared_ptr<Threads> threads_;
    QString statusBefore_;
    bool progressShown_ = false;
    bool refusing_ = false;
    std::deque<QPointer<QObject>> heldCommands_;
    bool commandRefused_ = false;  // during the run or undo under way
};
