// Dropping a folder, or a file standing for its folder, on the main window.

#include <QAction>
#include <QComboBox>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <sys/stat.h>
#include <unistd.h>

#include "SettingsStore.h"
#include "ModalWatch.h"
#include "TempFolder.h"
#include "Unit1.h"

namespace {

QStringList shownRows(const QListView* list)
{
    QStringList rows;
    for (int i = 0; i < list->model()->rowCount(); ++i)
        rows << list->model()->index(i, 0).data().toString();
    return rows;
}

// Drags `urls` onto the middle of the window and lets go; true when the
// window took the drop.
bool drop(TForm1& form, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPointF at(form.width() / 2.0, form.height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(at, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &dropped);
    // The window lists the folder once the drop has been answered.
    QCoreApplication::processEvents();
    return dropped.isAccepted();
}

std::string storedFolder()
{
    kirabo::SettingsStore store;
    return store.readText("Data", "RootDir", "");
}

// A working folder "start" with one file, and a folder "target" to drop.
struct DropFixture {
    DropFixture()
    {
        sandbox.isolateUserFolders();
        mkdir((sandbox / "start").c_str(), 0755);
        mkdir((sandbox / "target").c_str(), 0755);
        writeFile(sandbox / "start/a.txt", "");
        writeFile(sandbox / "target/y.jpg", "");
        writeFile(sandbox / "target/x.jpg", "");
        if (chdir((sandbox / "start").c_str()) != 0)
            qFatal("cannot enter the sandbox");
        form.FormCreate();
        form.show();
        if (!QTest::qWaitForWindowActive(&form))
            qFatal("the window did not become active");
        form.setUndoEnabled(true);  // as after a run
    }
    ~DropFixture() { (void)chdir("/"); }

    QUrl url(const std::string& name) const { return QUrl::fromLocalFile(QString::fromStdString(sandbox / name)); }

    TempFolder sandbox;
    TForm1 form;
};

} // namespace

class DropTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void droppedItemListsItsFolder_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("a folder") << "target";
        QTest::newRow("a file: its folder") << "target/x.jpg";
        QTest::newRow("a folder's path ending in /") << "target/";
    }

    // As if the folder had been chosen in the folder dialog: listed and
    // planned, stored, undo off, the prefix box ready for typing.
    void droppedItemListsItsFolder()
    {
        QFETCH(QString, item);
        DropFixture fixture;
        TForm1& form = fixture.form;
        QVERIFY(form.Undo1->isEnabled());

        QVERIFY(drop(form, {fixture.url(item.toStdString())}));

        QCOMPARE(shownRows(form.ListBox1), (QStringList{"x.jpg", "y.jpg"}));
        QCOMPARE(shownRows(form.ListBox2), (QStringList{"NEW00.jpg", "NEW01.jpg"}));
        QCOMPARE(form.engine().FolderPath(), fixture.sandbox / "target/");
        QCOMPARE(storedFolder(), fixture.sandbox / "target");
        QVERIFY(!form.Undo1->isEnabled());
        QCOMPARE(QApplication::focusWidget(), form.ComboBox1);
    }

    void dropIsRefused_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("work in progress") << "working";
        QTest::newRow("confirmation of a run open") << "confirming";
        QTest::newRow("not a local file") << "web address";
    }

    // Nothing changes: same folder listed and stored, undo still offered.
    void dropIsRefused()
    {
        QFETCH(QString, when);
        DropFixture fixture;
        TForm1& form = fixture.form;
        bool taken = true;
        if (when == "working") {
            form.beginWait();
            taken = drop(form, {fixture.url("target")});
            form.endWait();
        } else if (when == "confirming") {
            // The drop comes while the run's confirmation waits for an answer;
            // Esc then cancels the run.
            QTimer::singleShot(50, &form, [&] {
                taken = drop(form, {fixture.url("target")});
                QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
            });
            QTest::mouseClick(form.Button1, Qt::LeftButton);
        } else {
            taken = drop(form, {QUrl(QStringLiteral("https://example.org/photos/"))});
        }

        QVERIFY(!taken);
        QCOMPARE(shownRows(form.ListBox1), QStringList{"a.txt"});
        QCOMPARE(form.engine().FolderPath(), fixture.sandbox / "start/");
        QCOMPARE(storedFolder(), std::string());
        QVERIFY(form.Undo1->isEnabled());
        QVERIFY(access((fixture.sandbox / "start/a.txt").c_str(), F_OK) == 0);
    }

    // What was dragged went away before the drop, with its folder: reported
    // as a chosen folder that has gone, and the old listing stays.
    void droppedItemGoneIsReported()
    {
        DropFixture fixture;
        TForm1& form = fixture.form;
        ModalWatch boxes;
        drop(form, {fixture.url("gone/x.jpg")});
        QTest::qWait(50);
        QCOMPARE(boxes.texts, QStringList{QString::fromStdString("ﾌｫﾙﾀﾞ '" + (fixture.sandbox / "gone") + "' が見つかりません.")});
        QCOMPARE(shownRows(form.ListBox1), QStringList{"a.txt"});
        QCOMPARE(storedFolder(), std::string());
    }
};

QTEST_MAIN(DropTest)
#include "DropTest.moc"
