// Long work in the main window: a run and an undo over a folder made slow on
// purpose (every rename waits a little on the worker), and a listing too slow
// to wait for. The window must keep answering, hold the input that could
// change the work, show progress, stop on Esc or on closing, and leave a
// folder that the undo puts back exactly.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BackgroundWork.h"
#include "SettingsStore.h"
#include "Unit1.h"

namespace {

using namespace std::chrono_literals;

// name -> contents; every file starts out holding its own name.
using Folder = std::map<std::string, std::string>;

class Sandbox {
public:
    Sandbox()
    {
        QDir root(root_.path());
        for (const char* sub : {"files", "other", "config", "state"})
            root.mkpath(QString::fromLatin1(sub));
        setenv("XDG_CONFIG_HOME", qPrintable(root.filePath(QStringLiteral("config"))), 1);
        setenv("XDG_STATE_HOME", qPrintable(root.filePath(QStringLiteral("state"))), 1);
        if (chdir(folder().c_str()) != 0)
            qFatal("cannot enter the sandbox");
    }
    ~Sandbox() { (void)chdir("/"); }

    std::string folder() const { return (root_.path() + QStringLiteral("/files")).toStdString(); }
    std::string otherFolder() const { return (root_.path() + QStringLiteral("/other")).toStdString(); }

    // f000.dat ... as many as asked, each holding its own name.
    static Folder makeFiles(const std::string& folder, int count)
    {
        Folder made;
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%03d.dat", i);
            QFile file(QString::fromStdString(folder + "/" + name));
            if (!file.open(QIODevice::WriteOnly) || file.write(name) < 0)
                qFatal("cannot make a file");
            made[name] = name;
        }
        return made;
    }

    static Folder onDisk(const std::string& folder)
    {
        Folder found;
        for (const QString& name : QDir(QString::fromStdString(folder)).entryList(QDir::Files | QDir::Hidden)) {
            QFile file(QDir(QString::fromStdString(folder)).filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                qFatal("cannot read a file");
            found[name.toStdString()] = file.readAll().toStdString();
        }
        return found;
    }

    static void storeFolder(const std::string& folder)
    {
        kirabo::SettingsStore store;
        store.writeText("Data", "RootDir", folder);
        store.close();
    }

private:
    QTemporaryDir root_;
};

void startWindow(TForm1& form)
{
    form.FormCreate();
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
}

// Presses OK in the confirmation box once it is up.
void confirmNextBox(int triesLeft = 200)
{
    QTimer::singleShot(10, qApp, [=] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            QTest::keyClick(box, Qt::Key_Return);
        else if (triesLeft > 0)
            confirmNextBox(triesLeft - 1);
    });
}

// A timer in the window that watches it while work runs: how long the
// window's event loop went without firing it, and what the status bar said.
class Watch {
public:
    explicit Watch(TForm1& form, std::function<void(int done)> onProgress = {})
        : form_(form), onProgress_(std::move(onProgress))
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
        sinceTick_.start();
    }

    qint64 longestPause = 0;    // ms between two ticks while the work ran
    std::vector<int> progress;  // the "done" figures shown, in order
    QString progressPattern;
    bool busyCursorSeen = false;

private:
    void tick()
    {
        const qint64 pause = sinceTick_.restart();
        if (!form_.workInProgress()) {
            wasBusy_ = false;
            return;
        }
        if (wasBusy_)
            longestPause = std::max(longestPause, pause);
        wasBusy_ = true;
        if (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor)
            busyCursorSeen = true;
        const auto match = QRegularExpression(progressPattern).match(form_.StatusPanel1->text());
        if (!match.hasMatch())
            return;
        const int done = match.captured(1).toInt();
        if (progress.empty() || progress.back() != done)
            progress.push_back(done);
        if (onProgress_)
            onProgress_(done);
    }

    TForm1& form_;
    std::function<void(int)> onProgress_;
    QTimer timer_;
    QElapsedTimer sinceTick_;
    bool wasBusy_ = false;
};

// What the run did with the files: how many moved, and whether each moved
// file sits at the name planned for it (NEW + its position + .dat).
int renamedAsPlanned(const Folder& original, const Folder& now)
{
    std::map<std::string, int> position;
    int i = 0;
    for (const auto& [name, contents] : original)
        position[contents] = i++;
    int renamed = 0;
    for (const auto& [name, contents] : now) {
        if (name == contents)
            continue;
        char planned[32];
        std::snprintf(planned, sizeof planned, "NEW%02d.dat", position.at(contents));
        if (name != planned)
            return -1;
        ++renamed;
    }
    return now.size() == original.size() ? renamed : -1;
}

void slowRenames(TForm1& form, std::chrono::milliseconds each)
{
    form.backgroundWork().setStepHook([each] { std::this_thread::sleep_for(each); });
}

}  // namespace

class LongWorkTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void slowRunAnswersHoldsInputAndStopsOnEsc()
    {
        Sandbox sandbox;
        const Folder original = Sandbox::makeFiles(sandbox.folder(), 300);
        TForm1 form;
        startWindow(form);
        slowRenames(form, 5ms);

        bool tried = false, stopped = false, boxOpened = false;
        int triedAt = 0, stoppedAt = 0;
        QString prefixDuringRun;
        bool sortedDuringRun = false, refusalShown = false;
        Watch watch(form, [&](int done) {
            if (!tried) {
                tried = true;
                triedAt = done;
                // Typing, the sort shortcut, the undo shortcut and the start
                // button: none may reach the window while the run works.
                QTest::keyClick(form.ComboBox1->lineEdit(), Qt::Key_X);
                QTest::keyClick(form.ComboBox1->lineEdit(), Qt::Key_S, Qt::ControlModifier);
                QTest::keyClick(form.ComboBox1->lineEdit(), Qt::Key_Z, Qt::ControlModifier);
                QTest::mouseClick(form.Button1, Qt::LeftButton);
                if (auto* box = QApplication::activeModalWidget()) {
                    boxOpened = true;
                    box->close();
                }
                prefixDuringRun = form.ComboBox1->currentText();
                sortedDuringRun = form.N4->isChecked();
                refusalShown = form.StatusPanel1->text().endsWith(QStringLiteral("（終わるまで他の操作はできません）"));
            } else if (!stopped && done >= triedAt + 20) {
                stopped = true;
                stoppedAt = done;
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form, Qt::Key_Escape);
            }
        });
        // The commands given are refused, and the progress says so.
        watch.progressPattern =
            QStringLiteral("^(\\d+) / 300 個を変更しています(（終わるまで他の操作はできません）)?$");

        form.Button1->setFocus(Qt::OtherFocusReason);
        confirmNextBox();
        QTest::keyClick(form.Button1, Qt::Key_Space);
        QVERIFY(!form.workInProgress());

        QVERIFY2(watch.progress.size() >= 2, "the progress did not advance in the status bar");
        QVERIFY(std::is_sorted(watch.progress.begin(), watch.progress.end()));
        QVERIFY(watch.busyCursorSeen);
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY2(watch.longestPause < 100,
                 qPrintable(QStringLiteral("the window paused %1 ms").arg(watch.longestPause)));
        QVERIFY(tried && stopped);
        QCOMPARE(prefixDuringRun, QStringLiteral("NEW"));
        QVERIFY(sortedDuringRun);
        QVERIFY(!boxOpened);
        QVERIFY(refusalShown);

        // Exactly the part done before Esc is renamed, and the window says so.
        const Folder afterStop = Sandbox::onDisk(sandbox.folder());
        const int renamed = renamedAsPlanned(original, afterStop);
        QVERIFY2(renamed >= stoppedAt && renamed < 300, qPrintable(QString::number(renamed)));
        QCOMPARE(form.StatusPanel1->text(), QStringLiteral("%1 個のﾌｧｲﾙを変更して中止しました").arg(renamed));
        QCOMPARE(form.StatusPanel0->text(), QStringLiteral("300 個のｵﾌﾞｼﾞｪｸﾄ"));
        QCOMPARE(form.ListBox1->model()->rowCount(), 300);
        QVERIFY(form.Undo1->isEnabled());

        // Esc stops the undo too; taken up again, it ends exact.
        slowRenames(form, 10ms);
        bool undoStopped = false;
        Watch undoWatch(form, [&](int) {
            if (!undoStopped) {
                undoStopped = true;
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form, Qt::Key_Escape);
            }
        });
        undoWatch.progressPattern = QStringLiteral("^(\\d+) / %1 個を戻しています$").arg(renamed);
        form.Undo1->trigger();
        QVERIFY(undoStopped);
        const Folder afterUndoStop = Sandbox::onDisk(sandbox.folder());
        const int stillRenamed = renamedAsPlanned(original, afterUndoStop);
        QVERIFY2(stillRenamed > 0 && stillRenamed < renamed, qPrintable(QString::number(stillRenamed)));
        QCOMPARE(form.StatusPanel1->text(),
                 QStringLiteral("%1 個のﾌｧｲﾙを戻して中止しました").arg(renamed - stillRenamed));
        QVERIFY(form.Undo1->isEnabled());

        slowRenames(form, 0ms);
        form.Undo1->trigger();
        QVERIFY(!form.workInProgress());
        QCOMPARE(Sandbox::onDisk(sandbox.folder()), original);
        QCOMPARE(form.StatusPanel1->text(), QString());
        QVERIFY(!form.Undo1->isEnabled());
    }

    // A share slow to list again after a run: the undo shortcut pressed while
    // the window still waits for the listing is carried out once it is in,
    // as is the sort order chosen meanwhile, in the order given.
    void commandsGivenWhileTheRunsListingWaitsAreCarriedOut()
    {
        Sandbox sandbox;
        const Folder original = Sandbox::makeFiles(sandbox.folder(), 3000);
        TForm1 form;
        startWindow(form);
        form.backgroundWork().setStepHook([](kirabo::WorkKind kind) {
            if (kind == kirabo::WorkKind::Listing)
                std::this_thread::sleep_for(100ms);
        });
        bool pressed = false, undoneDuringListing = false;
        Watch watch(form, [&](int) {
            if (pressed)
                return;
            pressed = true;
            QTest::keyClick(form.ComboBox1->lineEdit(), Qt::Key_Z, Qt::ControlModifier);
            QTest::keyClick(form.ComboBox1->lineEdit(), Qt::Key_S, Qt::ControlModifier);
            undoneDuringListing = Sandbox::onDisk(sandbox.folder()) == original;
        });
        watch.progressPattern = QStringLiteral("^(\\d+) 個を読み込んでいます$");
        const bool sortedBefore = form.N4->isChecked();

        form.Button1->setFocus(Qt::OtherFocusReason);
        confirmNextBox();
        QTest::keyClick(form.Button1, Qt::Key_Space);
        QVERIFY2(pressed, "the listing after the run was over before the keys could be pressed");
        QVERIFY(!undoneDuringListing);
        QVERIFY(Sandbox::onDisk(sandbox.folder()) != original);

        QTRY_VERIFY_WITH_TIMEOUT(!form.Undo1->isEnabled() && !form.workInProgress(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(form.N4->isChecked() != sortedBefore && !form.workInProgress(), 20000);
        QCOMPARE(Sandbox::onDisk(sandbox.folder()), original);
        QCOMPARE(form.StatusPanel1->text(), QString());
        QCOMPARE(form.ListBox1->model()->rowCount(), 3000);

        // Pressed again while the folder is listed once more, the undo has
        // nothing left to undo by the end: the status bar says it was not
        // done, and nothing is renamed.
        bool pressedAgain = false;
        Watch again(form, [&](int) {
            if (!pressedAgain) {
                pressedAgain = true;
                QTest::keyClick(form.ComboBox1->lineEdit(), Qt::Key_Z, Qt::ControlModifier);
            }
        });
        again.progressPattern = watch.progressPattern;
        form.N4->trigger();  // re-lists
        QVERIFY(pressedAgain);
        QTRY_COMPARE_WITH_TIMEOUT(form.StatusPanel1->text(),
                                  QStringLiteral("読み込み中に選ばれた操作は実行できませんでした"), 20000);
        QVERIFY(!form.Undo1->isEnabled());
        QCOMPARE(Sandbox::onDisk(sandbox.folder()), original);
    }

    void closingDuringARunStopsSavesAndUndoesAfterRestart()
    {
        Sandbox sandbox;
        const Folder original = Sandbox::makeFiles(sandbox.folder(), 200);
        {
            TForm1 form;
            startWindow(form);
            slowRenames(form, 5ms);
            bool closedAtOnce = true, asked = false;
            Watch watch(form, [&](int done) {
                if (!asked && done >= 30) {
                    asked = true;
                    closedAtOnce = form.close();
                }
            });
            watch.progressPattern = QStringLiteral("^(\\d+) / 200 個を変更しています$");
            confirmNextBox();
            QTest::keyClick(form.Button1, Qt::Key_Space);
            QVERIFY(asked);
            QVERIFY(!closedAtOnce);
            QTRY_VERIFY(!form.isVisible());
            QVERIFY(!form.workInProgress());
        }
        const Folder afterStop = Sandbox::onDisk(sandbox.folder());
        const int renamed = renamedAsPlanned(original, afterStop);
        QVERIFY2(renamed >= 30 && renamed < 200, qPrintable(QString::number(renamed)));
        // The run's prefix joined the history, and the history was saved.
        QCOMPARE(kirabo::loadMainWindowSettings(0, 0).history, std::vector<std::string>{"NEW"});

        {
            TForm1 form;
            startWindow(form);
            QVERIFY(form.Undo1->isEnabled());
            form.Undo1->trigger();
            QVERIFY(!form.workInProgress());
            QCOMPARE(Sandbox::onDisk(sandbox.folder()), original);
            QCOMPARE(form.StatusPanel1->text(), QString());
            QVERIFY(form.close());
        }
        // Undone is done: the next start offers nothing.
        TForm1 form;
        startWindow(form);
        QVERIFY(!form.Undo1->isEnabled());
    }

    void aSlowListingIsLeftForAnotherFolderOrOnClosing()
    {
        Sandbox sandbox;
        Sandbox::makeFiles(sandbox.folder(), 3000);
        const Folder other = Sandbox::makeFiles(sandbox.otherFolder(), 3);
        TForm1 form;
        startWindow(form);
        QCOMPARE(form.StatusPanel0->text(), QStringLiteral("3000 個のｵﾌﾞｼﾞｪｸﾄ"));

        // Listing reports every few hundred entries; each report now takes
        // a tenth of a second, so the whole folder takes over a second.
        // Each listing counts its own reports: a listing left behind goes on
        // to its end on its own thread.
        auto reports = std::make_shared<std::atomic<int>>(0);
        const auto slowListing = [&form](std::shared_ptr<std::atomic<int>> counter) {
            form.backgroundWork().setStepHook([counter] {
                ++*counter;
                std::this_thread::sleep_for(100ms);
            });
        };
        slowListing(reports);
        bool chosen = false;
        Watch watch(form, [&](int) {
            if (chosen)
                return;
            chosen = true;
            Sandbox::storeFolder(sandbox.otherFolder());
            QTest::keyClick(form.ComboBox1->lineEdit(), Qt::Key_C, Qt::ControlModifier);
        });
        watch.progressPattern = QStringLiteral("^(\\d+) 個を読み込んでいます$");
        QTest::keyClick(form.ComboBox1->lineEdit(), Qt::Key_S, Qt::ControlModifier);  // re-lists, unsorted
        QVERIFY(chosen);
        QVERIFY2(*reports < 11, "the window waited for the listing it had left");
        QCOMPARE(form.Label1->text().toStdString(), sandbox.otherFolder() + "/");
        QCOMPARE(form.StatusPanel0->text(), QStringLiteral("3 個のｵﾌﾞｼﾞｪｸﾄ"));
        QCOMPARE(form.ListBox1->model()->rowCount(), 3);
        QCOMPARE(form.StatusPanel1->text(), QString());

        // Closing while a slow listing works closes at once, settings saved.
        Sandbox::storeFolder(sandbox.folder());
        reports = std::make_shared<std::atomic<int>>(0);
        slowListing(reports);
        bool closedAtOnce = false, asked = false;
        Watch closing(form, [&](int) {
            if (!asked) {
                asked = true;
                closedAtOnce = form.close();
            }
        });
        closing.progressPattern = watch.progressPattern;
        QTest::keyClick(form.ComboBox1->lineEdit(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(asked && closedAtOnce);
        QVERIFY(*reports < 11);
        QVERIFY(!form.isVisible());
        QCOMPARE(Sandbox::onDisk(sandbox.otherFolder()), other);
    }

    // Esc during a slow date order lists the folder as it is now in name
    // order and says so; nothing of the date order before is left, neither
    // its order nor its dates' marks and tooltips.
    void escStopsTheDateOrderAndListsByName()
    {
        Sandbox sandbox;
        Folder files = Sandbox::makeFiles(sandbox.folder(), 40);
        // Modified in the reverse of their names' order.
        int age = 0;
        for (const auto& [name, contents] : files) {
            const timespec when[2] = {{1700000000 - 60 * age, 0}, {1700000000 - 60 * age, 0}};
            ++age;
            QVERIFY(utimensat(AT_FDCWD, (sandbox.folder() + "/" + name).c_str(), when, 0) == 0);
        }
        TForm1 form;
        startWindow(form);
        QAbstractItemModel& before = *form.ListBox1->model();
        const auto rowNames = [&] {
            QStringList names;
            for (int row = 0; row < before.rowCount(); ++row)
                names << before.index(row, 0).data().toString();
            return names;
        };
        const auto tooltips = [&] {
            QStringList texts;
            for (int row = 0; row < before.rowCount(); ++row)
                texts << before.index(row, 0).data(Qt::ToolTipRole).toString();
            return texts;
        };
        QTest::keyClick(form.ComboBox1->lineEdit(), Qt::Key_D, Qt::ControlModifier);
        QVERIFY(!form.workInProgress());
        QCOMPARE(rowNames().front(), QStringLiteral("f039.dat"));
        QVERIFY(!tooltips().front().isEmpty());

        // A file more, then a run, whose listing after it reads the dates
        // slowly and is stopped while it does.
        QFile added(QString::fromStdString(sandbox.folder() + "/f040.dat"));
        QVERIFY(added.open(QIODevice::WriteOnly));
        added.close();
        form.ComboBox1->setEditText(QStringLiteral("NEW"));
        slowRenames(form, 30ms);
        bool pressed = false;
        QElapsedTimer sincePressed;
        Watch watch(form, [&](int) {
            if (!pressed) {
                pressed = true;
                sincePressed.start();
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &form, Qt::Key_Escape);
            }
        });
        watch.progressPattern = QStringLiteral("^(\\d+) / 41 個の撮影日時を読み込んでいます$");
        form.Button1->setFocus(Qt::OtherFocusReason);
        confirmNextBox();
        QTest::keyClick(form.Button1, Qt::Key_Space);
        QVERIFY(!form.workInProgress());
        QVERIFY(pressed);
        QVERIFY2(sincePressed.elapsed() < 1000, qPrintable(QStringLiteral("%1 ms").arg(sincePressed.elapsed())));

        // The file made after the listing before the run kept its name.
        QStringList byName{QStringLiteral("f040.dat")};
        for (int i = 0; i < 40; ++i)
            byName << QString::asprintf("NEW%02d.dat", i);
        QCOMPARE(rowNames(), byName);
        QCOMPARE(tooltips(), QStringList(41, QString()));
        QCOMPARE(form.StatusPanel1->text(), QStringLiteral("撮影日時の読み込みを中止し、名前順に並べました"));
        QCOMPARE(form.StatusPanel0->text(), QStringLiteral("41 個のｵﾌﾞｼﾞｪｸﾄ"));
        QVERIFY(form.N8->isChecked());
    }

    // A listing left on closing may not outlive the window: past it the
    // program takes down what the listing still uses.
    void noListingOutlivesTheWindow()
    {
        Sandbox sandbox;
        Sandbox::makeFiles(sandbox.folder(), 3000);
        const auto heldByTheListing = std::make_shared<int>(0);
        {
            TForm1 form;
            startWindow(form);
            form.backgroundWork().setStepHook([heldByTheListing] { std::this_thread::sleep_for(100ms); });
            bool asked = false;
            Watch closing(form, [&](int) {
                if (!asked) {
                    asked = true;
                    form.close();
                }
            });
            closing.progressPattern = QStringLiteral("^(\\d+) 個を読み込んでいます$");
            QTest::keyClick(form.ComboBox1->lineEdit(), Qt::Key_S, Qt::ControlModifier);  // re-lists
            QVERIFY(asked);
        }
        QCOMPARE(heldByTheListing.use_count(), 1L);
    }
};

QTEST_MAIN(LongWorkTest)
#include "LongWorkTest.moc"
