// A folder named on the command line or dropped on the window where the
// settings cannot be written: the folder named is the one listed and renamed,
// and keeping it for the next start fails with its own error box.
//
// Each case runs in a child process of this program, on the window classes
// and start-up of the program itself, as the user the case needs: the parent
// builds the folders, the child starts the window and checks what it shows.

#include <QComboBox>
#include <QListView>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "ModalWatch.h"
#include "Startup.h"
#include "TempFolder.h"
#include "Unit1.h"
#include "UserFolders.h"

namespace {

// The child's orders: the prepared sandbox and how the folder is handed over.
constexpr const char* sandboxVariable = "KIRABO_CASE_SANDBOX";
constexpr const char* routeVariable = "KIRABO_CASE_ROUTE";
constexpr uid_t otherUser = 65534; // nobody

QStringList shownRows(const QListView* list)
{
    QStringList rows;
    for (int i = 0; i < list->model()->rowCount(); ++i)
        rows << list->model()->index(i, 0).data().toString();
    return rows;
}

std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

void dropOn(TForm1& form, const std::string& folder)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder))});
    const QPointF at(form.width() / 2.0, form.height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &dropped);
}

} // namespace

// The child's side: the window, started in the current folder "current" of
// the sandbox, is handed "named".
class HandedFolder : public QObject {
    Q_OBJECT
private slots:
    void namedFolderIsListedAndRenamed()
    {
        const std::string sandbox = qEnvironmentVariable(sandboxVariable).toStdString();
        const bool byDrop = qEnvironmentVariable(routeVariable) == QStringLiteral("drop");
        const std::string named = sandbox + "/named";
        QVERIFY(chdir((sandbox + "/current").c_str()) == 0);

        TForm1 form;
        ModalWatch boxes;
        if (byDrop) {
            form.FormCreate();
            form.show();
            QVERIFY(QTest::qWaitForWindowActive(&form));
            QCOMPARE(shownRows(form.ListBox1), QStringList{"keep.jpg"});
            dropOn(form, named);
        } else {
            startMainWindow(form, named);
            form.show();
        }
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.front().startsWith(QStringLiteral("'RootDir' の設定に失敗しました")),
                 qPrintable(boxes.texts.front()));

        QCOMPARE(form.engine().FolderPath(), named + "/");
        QCOMPARE(shownRows(form.ListBox1), (QStringList{"a.jpg", "b.jpg"}));
        QCOMPARE(shownRows(form.ListBox2), (QStringList{"NEW00.jpg", "NEW01.jpg"}));

        // The run's confirmation is answered by the watch.
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QTRY_COMPARE(namesIn(named), (std::set<std::string>{"NEW00.jpg", "NEW01.jpg"}));
        QCOMPARE(namesIn(sandbox + "/current"), std::set<std::string>{"keep.jpg"});
        QCOMPARE(boxes.texts.size(), 2); // the error, then the confirmation
        (void)chdir("/");
    }
};

class UnwritableSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void namedFolderIsListedWhereSettingsCannotBeWritten_data()
    {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("route");
        for (const char* settings : {"file's place taken by a folder", "read-only folder", "another user's folder"})
            for (const char* route : {"command line", "drop"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(settings, route))) << settings << route;
    }

    void namedFolderIsListedWhereSettingsCannotBeWritten()
    {
        QFETCH(QString, settings);
        QFETCH(QString, route);
        const bool asRoot = geteuid() == 0;
        // Root writes into a read-only folder, so that case runs as another
        // user as well; a folder of another user's needs root to be another.
        const bool asOtherUser = settings != QStringLiteral("file's place taken by a folder") && asRoot;
        if (settings == QStringLiteral("another user's folder") && !asRoot)
            QSKIP("not root: the program cannot be run as another user here");
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (asOtherUser && setpriv.isEmpty())
            QSKIP("setpriv (util-linux) is not installed");

        TempFolder sandbox;
        chmod(sandbox.path().c_str(), 0755);
        for (const char* folder : {"current", "named", "state", "config"})
            mkdir((sandbox / folder).c_str(), 0755);
        writeFile(sandbox / "current/keep.jpg", "");
        writeFile(sandbox / "named/b.jpg", "");
        writeFile(sandbox / "named/a.jpg", "");
        mkdir((sandbox / "runtime").c_str(), 0700);
        if (asOtherUser)
            for (const char* folder : {"current", "named", "state", "config", "runtime"})
                QVERIFY(chown((sandbox / folder).c_str(), otherUser, otherUser) == 0);

        setenv("XDG_CONFIG_HOME", (sandbox / "config").c_str(), 1);
        const std::string settingsFile = kirabo::settingsFilePath();
        const std::string settingsFolder = std::filesystem::path(settingsFile).parent_path().string();
        mkdir(settingsFolder.c_str(), 0755);
        if (settings == QStringLiteral("file's place taken by a folder")) {
            mkdir(settingsFile.c_str(), 0755);
        } else if (settings == QStringLiteral("read-only folder")) {
            if (asOtherUser)
                QVERIFY(chown(settingsFolder.c_str(), otherUser, otherUser) == 0);
            chmod(settingsFolder.c_str(), 0555);
        } // another user's: the settings folder stays root's

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(sandbox / "config"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString(sandbox / "state"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(sandbox / "runtime"));
        environment.insert(QString::fromLatin1(sandboxVariable), QString::fromStdString(sandbox.path()));
        environment.insert(QString::fromLatin1(routeVariable), route == QStringLiteral("drop") ? "drop" : "line");
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const QString self = QCoreApplication::applicationFilePath();
        if (asOtherUser)
            child.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", self});
        else
            child.start(self, {});
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        chmod(settingsFolder.c_str(), 0755); // for the sandbox's removal
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    }
};

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (qEnvironmentVariableIsSet(sandboxVariable)) {
        HandedFolder child;
        return QTest::qExec(&child, argc, argv);
    }
    UnwritableSettingsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "UnwritableSettingsTest.moc"
