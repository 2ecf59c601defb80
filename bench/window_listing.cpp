// Listing a folder of 100 000 files: the engine alone (an in-memory window)
// beside the main window, timed until both list views hold and show their rows.
// Runs offscreen unless a platform is chosen.

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "Engine.h"
#include "MemoryForm.h"
#include "Unit1.h"

namespace {

constexpr int fileCount = 100000;
// Odd, so the median is a time that was really measured: the fourth of seven once sorted.
constexpr int rounds = 7;

template <typename Work>
double milliseconds(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's times in round order. It needs at least one
// time, as an empty vector has no middle element to read.
double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A matching row count only proves the model is filled. Row 0 under the point (2, 2) shows that
// the view has laid its rows out from the top (an invalid index gives row -1), and a scroll range
// above 0 that they overflow the viewport.
bool viewShowsRows(QListView* view, std::size_t rows)
{
    return std::size_t(view->model()->rowCount()) == rows && view->indexAt(QPoint(2, 2)).row() == 0
        && view->verticalScrollBar()->maximum() > 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication is constructed, which picks its platform then.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    QTemporaryDir root;
    const std::string folder = (root.path() + QStringLiteral("/files/")).toStdString();
    QDir(root.path()).mkpath(QStringLiteral("files"));
    QDir(root.path()).mkpath(QStringLiteral("config"));
    QDir(root.path()).mkpath(QStringLiteral("state"));
    setenv("XDG_CONFIG_HOME", qPrintable(root.path() + QStringLiteral("/config")), 1);
    setenv("XDG_STATE_HOME", qPrintable(root.path() + QStringLiteral("/state")), 1);
    for (int i = 0; i < fileCount; ++i) {
        // 7919 shares no factor with 100000, so each number below fileCount comes up exactly once,
        // but out of order: 0, 7919, 15838, and at i = 13 it wraps to 2947. The largest product,
        // about 792 million, still fits an int.
        const std::string name = folder + "IMG_" + std::to_string(i * 7919 % fileCount) + ".jpg";
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0600);
        if (fd < 0) {
            std::perror("open");
            return 1;
        }
        ::close(fd);
    }
    if (chdir(folder.c_str()) != 0)
        return 1;

    kirabo::test::MemoryForm memoryForm;
    kirabo::Engine engine(memoryForm, root.path().toStdString() + "/journal.ini");
    TForm1 window;
    window.FormCreate();
    window.show();
    // Handles the events of the first showing here, so that the first round does not pay for them.
    QApplication::processEvents();

    // Rounds alternate between the two, so a busy machine slows both alike.
    std::vector<double> engineTimes, windowTimes;
    bool shown = true;
    for (int i = 0; i < rounds; ++i) {
        engineTimes.push_back(milliseconds([&] { engine.ListF(folder); }));
        windowTimes.push_back(milliseconds([&] {
            window.engine().ListF(folder);
            // Layout work the views have posted runs here; repaint() then paints at once, where
            // update() would only queue it past the end of the timing.
            QApplication::processEvents();
            window.ListBox1->viewport()->repaint();
            window.ListBox2->viewport()->repaint();
        }));
        // Checked outside the timed work; one failing round keeps this false to the end.
        shown = shown && viewShowsRows(window.ListBox1, fileCount) && viewShowsRows(window.ListBox2, fileCount);
    }
    if (memoryForm.after.size() != std::size_t(fileCount))
        return 1;
    if (!shown) {
        std::fprintf(stderr, "the list views did not hold the rows\n");
        return 1;
    }

    std::printf("ListF over %d files, median of %d rounds\n", fileCount, rounds);
    const double engineOnly = median(engineTimes);
    const double withWindow = median(windowTimes);
    std::printf("  engine only (in-memory window): %8.1f ms\n", engineOnly);
    // The percentage is the window's extra time over the engine alone: 120 ms beside 100 ms prints
    // +20%.
    std::printf("  main window, both lists shown:  %8.1f ms  (%+.0f%%)\n", withWindow,
                (withWindow / engineOnly - 1.0) * 100.0);
    return 0;
}
