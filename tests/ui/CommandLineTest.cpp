// The command line: --help, --version and refused options as the built
// program answers them, and a folder argument as the main window lists it.

#include <QListView>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

#include "KiraboVersion.h"
#include "SettingsStore.h"
#include "Startup.h"
#include "ModalWatch.h"
#include "TempFolder.h"
#include "Unit1.h"

namespace {

// Tests the command line at two levels. The answers that need no window are checked by running the
// built program as a child process and comparing its exit code and the start of its output. A
// folder argument is checked in this process, by handing it to startMainWindow and reading the
// form's rows, its engine's path and the stored setting. Root can read a folder whatever its mode,
// so the unreadable case is split: one test skips it as root, the other runs only as root and
// starts the program as another user. Each test works in a temporary folder of its own.
QStringList shownRows(const QListView* list)
{
    QStringList rows;
    for (int i = 0; i < list->model()->rowCount(); ++i)
        rows << list->model()->index(i, 0).data().toString();
    return rows;
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT
private slots:
    // Closing a form would otherwise ask the shared application to quit while later rows still
    // need its event loop.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void programAnswers_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("withoutDisplay");
        QTest::addColumn<int>("exitCode");
        // A text in out or err is the expected beginning of that stream; an empty one means the
        // stream must stay empty.
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString version = QStringLiteral("Kirabo " KIRABO_VERSION "\n");
        QTest::newRow("--help") << QStringList{"--help"} << true << 0 << "Usage: kirabo [options] [FOLDER]\n" << "";
        QTest::newRow("-h") << QStringList{"-h"} << true << 0 << "Usage: kirabo [options] [FOLDER]\n" << "";
        QTest::newRow("--version") << QStringList{"--version"} << true << 0 << version << "";
        QTest::newRow("-v after a folder") << QStringList{"/tmp", "-v"} << true << 0 << version << "";
        QTest::newRow("Qt's own option passes") << QStringList{"-platform", "offscreen", "--version"} << false << 0
                                                << version << "";
        const QString usage = QStringLiteral("Usage: kirabo [options] [FOLDER]\n");
        // A refusal exits with 2, keeps standard output empty and writes the reason before the
        // usage line on standard error.
        QTest::newRow("unknown option") << QStringList{"--bogus"} << true << 2 << ""
                                        << "kirabo: Unknown option 'bogus'.\n" + usage;
        QTest::newRow("two folders") << QStringList{"/tmp", "/usr"} << true << 2 << ""
                                     << "kirabo: Only one folder can be given.\n" + usage;
        QTest::newRow("empty folder text") << QStringList{""} << true << 2 << ""
                                           << "kirabo: The folder is an empty text.\n" + usage;
        // Qt's own options and their values are no folders, in any of their forms.
        QTest::newRow("two folders beside Qt's options")
            << QStringList{"-platform", "xcb", "--style=fusion", "/tmp", "-reverse", "--display", ":9", "/usr"} << true
            << 2 << "" << "kirabo: Only one folder can be given.\n" + usage;
        // Here "x" is the value of -qwindowtitle, so /tmp is the only folder. With a single dash,
        // "-frobnicate" is read as ten one-letter options, and each is named in the message.
        QTest::newRow("unknown option beside Qt's")
            << QStringList{"/tmp", "-qwindowtitle", "x", "-frobnicate"} << true << 2 << ""
            << "kirabo: Unknown options: f, r, o, b, n, i, c, a, t, e.\n" + usage;
        QTest::newRow("a display asked for, then refused")
            << QStringList{"-platform", "offscreen", "--frobnicate"} << false << 2 << ""
            << "kirabo: Unknown option 'frobnicate'.\n" + usage;
    }

    // The first line a terminal user reads, and the exit status scripts see.
    void programAnswers()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, withoutDisplay);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Without a display, a program that made its application object
        // before answering would fail instead.
        if (withoutDisplay)
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        else
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        TempFolder sandbox;
        // The child's settings go under the sandbox, which lets the last check tell from the
        // missing config folder that nothing was written.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(sandbox / "config"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString(sandbox / "state"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(sandbox.path()));

        QProcess program;
        program.setProcessEnvironment(environment);
        // The arguments go over as a list with no shell between, so the empty text of one row
        // arrives as a real, empty argument.
        program.start(QStringLiteral(KIRABO_PROGRAM), arguments);
        // A program that opened its window instead of answering would not end by itself and fails
        // here after 30 seconds.
        QVERIFY(program.waitForFinished(30000));
        // Comes before the exit code, which means nothing after a crash.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        const QString stdOut = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(program.readAllStandardError());
        // Every string starts with the empty string, so an expected silence needs an exact
        // comparison.
        if (out.isEmpty())
            QCOMPARE(stdOut, QString());
        else
            QVERIFY2(stdOut.startsWith(out), qPrintable(stdOut));
        if (err.isEmpty())
            QCOMPARE(stdErr, QString());
        else
            QVERIFY2(stdErr.startsWith(err), qPrintable(stdErr));
        // Nothing was stored by a program that only answered.
        QVERIFY(access((sandbox / "config").c_str(), F_OK) != 0);
    }

    void folderArgument_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("listed");  // the folder the window lists, under the sandbox
        QTest::addColumn<QString>("error");   // the error box's text, "%1" for the sandbox
        QTest::newRow("folder") << "%1/photos" << "photos" << "";
        // The path is cleaned before use: the folder is listed and stored as the sandbox's
        // "photos", without the ".." or the final slash.
        QTest::newRow("relative, from the current folder") << "photos/../photos/" << "photos" << "";
        QTest::newRow("missing") << "%1/gone" << "earlier" << "ﾌｫﾙﾀﾞ '%1/gone' が見つかりません.";
        // A file is refused as a folder that is not there; its parent is not taken in its place.
        QTest::newRow("a file") << "%1/photos/b.jpg" << "earlier" << "ﾌｫﾙﾀﾞ '%1/photos/b.jpg' が見つかりません.";
        // Given as a relative name, but the message carries the full path.
        QTest::newRow("unreadable") << "locked" << "earlier" << "ﾌｫﾙﾀﾞ '%1/locked' を読み込めません.";
    }

    // A good folder is listed and kept for the next start; a bad one is
    // reported and the window lists the folder chosen earlier, still stored.
    void folderArgument()
    {
        QFETCH(QString, argument);
        QFETCH(QString, listed);
        QFETCH(QString, error);
        if (QByteArray(QTest::currentDataTag()) == "unreadable" && geteuid() == 0)
            QSKIP("root reads every folder; unreadableFolderForAnotherUser covers it");

        TempFolder sandbox;
        sandbox.isolateUserFolders();
        for (const char* folder : {"photos", "earlier", "locked"})
            mkdir((sandbox / folder).c_str(), 0755);
        // Made before a.jpg, so the expected order a, b cannot come from the order of creation
        // alone.
        writeFile(sandbox / "photos/b.jpg", "");
        writeFile(sandbox / "photos/a.jpg", "");
        writeFile(sandbox / "earlier/x.txt", "");
        chmod((sandbox / "locked").c_str(), 0);
        {
            // Stores the folder chosen earlier, and closes the store before the form is made, so
            // the form starts from a finished setting.
            kirabo::SettingsStore store;
            store.writeText("Data", "RootDir", sandbox / "earlier");
            store.close();
        }
        // The relative arguments are resolved from the current folder, so it has to be the
        // sandbox.
        QVERIFY(chdir(sandbox.path().c_str()) == 0);
        const QString root = QString::fromStdString(sandbox.path());

        TForm1 form;
        {
            ModalWatch boxes;
            // The replacement works on a copy because it changes the string in place. For the row
            // "missing", "%1/gone" becomes the sandbox path followed by "/gone".
            startMainWindow(form, QString(argument).replace(QStringLiteral("%1"), root).toStdString());
            // Gives a box raised from the event loop time to appear, so that an empty list really
            // means no box came.
            QTest::qWait(50);
            if (error.isEmpty()) {
                QCOMPARE(boxes.texts, QStringList());
            } else {
                // Comparing whole lists also fails when the same error is reported twice.
                QCOMPARE(boxes.texts, QStringList{QString(error).replace(QStringLiteral("%1"), root)});
                QCOMPARE(boxes.titles, QStringList{"Kirabo"});
            }
        }
        (void)chdir("/");
        // Gives the folder its permissions back, since it must be readable again for its contents
        // to be listed when the sandbox is cleared.
        chmod((sandbox / "locked").c_str(), 0755);

        const std::string listedFolder = sandbox / listed.toStdString();
        // The engine's path ends in a slash and the stored one does not, so the slash is added
        // here only.
        QCOMPARE(form.engine().FolderPath(), listedFolder + "/");
        QCOMPARE(shownRows(form.ListBox1),
                 listed == "photos" ? QStringList({"a.jpg", "b.jpg"}) : QStringList{"x.txt"});
        kirabo::SettingsStore store;
        // For a bad argument this is still the "earlier" written above; for a good one it has been
        // replaced by "photos".
        QCOMPARE(store.readText("Data", "RootDir", ""), listedFolder);
    }

    // Run as root (as in CI), the program is started as another user, for
    // whom a folder can be unreadable: it says so and starts all the same.
    void unreadableFolderForAnotherUser()
    {
        if (geteuid() != 0)
            QSKIP("not root: the folder argument table covers an unreadable folder");
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("setpriv (util-linux) is not installed");
        TempFolder sandbox;
        // The other user must be able to pass through the sandbox to reach "locked"; otherwise the
        // failure would be about the wrong folder.
        chmod(sandbox.path().c_str(), 0755);
        mkdir((sandbox / "locked").c_str(), 0);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(sandbox / "config"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString(sandbox / "state"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(sandbox.path()));
        QProcess program;
        program.setProcessEnvironment(environment);
        // Makes the bare argument "locked" mean the folder inside the sandbox.
        program.setWorkingDirectory(QString::fromStdString(sandbox.path()));
        // setpriv drops root's user, group and extra groups, then becomes the program itself, so
        // the state and the kill below concern the program and not a wrapper.
        program.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", QStringLiteral(KIRABO_PROGRAM),
                                "locked"});
        QVERIFY(program.waitForStarted(10000));
        const QByteArray expected = QByteArray("kirabo: ﾌｫﾙﾀﾞ '") + QByteArray::fromStdString(sandbox / "locked")
                                    + "' を読み込めません\n";
        QByteArray errors;
        // Waits up to 100 rounds of 100 ms, about ten seconds. The output is gathered across
        // rounds because the line may arrive in pieces.
        for (int waited = 0; waited < 100 && !errors.contains(expected); ++waited) {
            program.waitForReadyRead(100);
            errors += program.readAllStandardError();
        }
        // Still running: the window is up behind its error box.
        const bool running = program.state() == QProcess::Running;
        // The program waits on a box that no one answers, so it is ended by force, and before the
        // checks, since a failing check leaves the function at once.
        program.kill();
        program.waitForFinished(10000);
        QVERIFY2(errors.contains(expected), errors.constData());
        QVERIFY(running);
    }
};

QTEST_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
