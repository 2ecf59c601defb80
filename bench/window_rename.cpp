// The run and the undo of 100 000 files from the main window, as a user
// starts them: how long each takes from the command to the re-listed folder,
// and the longest pause of the window's event loop meanwhile, read from a
// timer of 1 ms in the window. Beside them, a bare renameat2 loop over the
// same files. Runs offscreen unless a platform is chosen.
//
//   bench_window_rename [files]      (default 100000)

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "Unit1.h"

namespace {

// Answers OK in the confirmation box once it is up.
void confirmNextBox()
{
    QTimer::singleShot(1, qApp, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::AcceptRole)
                    button->click();
        } else {
            confirmNextBox();
        }
    });
}

struct Measure {
    double milliseconds = 0;
    qint64 longestPause = 0;
};

// Runs `command` with a 1 ms timer going and returns how long it took and
// the longest gap between two of the timer's ticks.
Measure measure(const std::function<void()>& command)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    timer.start();
    command();
    longest = std::max(longest, sinceTick.elapsed());
    return {double(clock.nsecsElapsed()) / 1e6, longest};
}

double bareLoop(const std::string& folder, const std::vector<std::string>& from, const std::vector<std::string>& to)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    QElapsedTimer clock;
    clock.start();
    for (std::size_t i = 0; i < from.size(); ++i)
        (void)renameat2(fd, from[i].c_str(), fd, to[i].c_str(), RENAME_NOREPLACE);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    ::close(fd);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int fileCount = argc > 1 ? std::atoi(argv[1]) : 100000;

    QTemporaryDir root;
    const std::string folder = (root.path() + QStringLiteral("/files/")).toStdString();
    for (const char* sub : {"files", "config", "state"})
        QDir(root.path()).mkpath(QString::fromLatin1(sub));
    setenv("XDG_CONFIG_HOME", qPrintable(root.path() + QStringLiteral("/config")), 1);
    setenv("XDG_STATE_HOME", qPrintable(root.path() + QStringLiteral("/state")), 1);
    for (int i = 0; i < fileCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%06d.jpg", i);
        const int fd = ::open((folder + name).c_str(), O_CREAT | O_WRONLY, 0600);
        if (fd < 0) {
            std::perror("open");
            return 1;
        }
        ::close(fd);
    }
    sync();
    if (chdir(folder.c_str()) != 0)
        return 1;

    TForm1 window;
    window.FormCreate();
    window.show();
    QApplication::processEvents();
    const std::vector<std::string> oldNames = window.beforeRows(), newNames = window.afterRows();

    const double bareForward = bareLoop(folder, oldNames, newNames);
    const double bareBack = bareLoop(folder, newNames, oldNames);
    sync();

    confirmNextBox();
    const Measure run = measure([&] { window.Button1->click(); });
    const bool renamed = window.beforeRows() == newNames && window.StatusPanel1->text().isEmpty();
    sync();
    const Measure undo = measure([&] { window.Undo1->trigger(); });
    const bool restored = window.beforeRows() == oldNames && window.StatusPanel1->text().isEmpty();

    std::printf("%d files, main window (progress on), offscreen\n", fileCount);
    std::printf("                                      ms   x bare loop   longest pause ms\n");
    std::printf("bare renameat2 loop, forward     %8.1f\n", bareForward);
    std::printf("bare renameat2 loop, back        %8.1f\n", bareBack);
    std::printf("run, confirm to re-listed list   %8.1f   %6.3f        %6lld\n", run.milliseconds,
                run.milliseconds / bareForward, static_cast<long long>(run.longestPause));
    std::printf("undo, command to re-listed list  %8.1f   %6.3f        %6lld\n", undo.milliseconds,
                undo.milliseconds / bareBack, static_cast<long long>(undo.longestPause));
    if (!renamed || !restored)
        std::printf("warning: the run or the undo did not rename every file\n");
    return 0;
}
