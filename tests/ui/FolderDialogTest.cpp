// The folder dialog: where it opens, what OK, Cancel, Esc and the close box
// store, how the tree and the drive list follow the user, and that slow,
// huge or vanished folders neither freeze it nor raise an error box.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "AppError.h"
#include "Application.h"
#include "Drives.h"
#include "FolderTree.h"
#include "SettingsStore.h"
#include "Unit1.h"
#include "Unit2.h"

namespace {

std::string storedFolder()
{
    return kirabo::SettingsStore().readText("Data", "RootDir", "<none>");
}

void storeFolder(const std::string& folder)
{
    kirabo::SettingsStore store;
    store.writeText("Data", "RootDir", folder);
    store.close();
}

QStringList rowTexts(const TForm2& dialog)
{
    QStringList texts;
    const QAbstractItemModel* model = dialog.DirectoryListBox1->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, 0).data().toString();
    return texts;
}

// The row of a subfolder once its listing has arrived (-1 when it never does).
int subfolderRow(const TForm2& dialog, const QString& name)
{
    int row = -1;
    const bool listed = QTest::qWaitFor([&] {
        row = static_cast<int>(rowTexts(dialog).lastIndexOf(name));
        return row > 0;
    });
    return listed ? row : -1;
}

// Where a row is drawn, once the view has laid out the rows that arrived.
QPoint rowCentre(const TForm2& dialog, int row)
{
    QListView* tree = dialog.DirectoryListBox1;
    const QModelIndex index = tree->model()->index(row, 0);
    tree->scrollTo(index);
    QRect rect;
    const bool laidOut = QTest::qWaitFor([&] {
        rect = tree->visualRect(index);
        return rect.isValid() && tree->indexAt(rect.center()) == index;
    });
    return laidOut ? rect.center() : QPoint(-1, -1);
}

// What a real double-click delivers: press, release, press, double-click, release.
void openByDoubleClick(TForm2& dialog, int row)
{
    QWidget* viewport = dialog.DirectoryListBox1->viewport();
    const QPoint at = rowCentre(dialog, row);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
}

void openByEnter(TForm2& dialog, int row)
{
    QListView* tree = dialog.DirectoryListBox1;
    tree->setCurrentIndex(tree->model()->index(row, 0));
    QTest::keyClick(tree, Qt::Key_Return);
}

// Runs `steps` inside the dialog once it is up modally, as its user would;
// a dialog the steps leave open is closed so the modal loop always ends.
void whenModal(QDialog* dialog, const std::function<void()>& steps, int triesLeft = 250)
{
    QTimer::singleShot(20, dialog, [=] {
        if (QApplication::activeModalWidget() != dialog) {
            if (triesLeft > 0)
                whenModal(dialog, steps, triesLeft - 1);
            return;
        }
        steps();
        if (dialog->isVisible())
            dialog->done(QDialog::Rejected);
    });
}

void touch(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Answers every error box that comes up, remembering its text; no box
// would otherwise wait for a click no one gives.
class ErrorBoxWatch {
public:
    ErrorBoxWatch()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts_ << box->text();
                box->accept();
            }
        });
        timer_.start(20);
    }
    const QStringList& texts() const { return texts_; }

private:
    QTimer timer_;
    QStringList texts_;
};

} // namespace

class FolderDialogTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        config_ = std::make_unique<QTemporaryDir>();
        work_ = std::make_unique<QTemporaryDir>();
        QVERIFY(config_->isValid() && work_->isValid());
        setenv("XDG_CONFIG_HOME", qPrintable(config_->path()), 1);
        setenv("XDG_STATE_HOME", qPrintable(config_->path() + "/state"), 1);
        // The dialog opens where the program was started: a folder of its own.
        root_ = QDir(work_->path()).canonicalPath().toStdString();
        for (const char* folder : {"alpha/inner", "B10", "b2", ".hidden"})
            QVERIFY(QDir().mkpath(QString::fromStdString(root_) + "/" + folder));
        QFile file(QString::fromStdString(root_ + "/notes.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(chdir(root_.c_str()) == 0);
    }

    void cleanup()
    {
        QVERIFY(chdir("/") == 0);
        // Qt cannot name a folder whose name is not UTF-8, so it cannot remove it either.
        rmdir((root_ + "/bad\xff").c_str());
    }

    void firstStartOpensAtTheCurrentFolderAndOkStoresIt()
    {
        TForm2 dialog;
        dialog.FormCreate();
        dialog.show();
        QCOMPARE(dialog.Directory(), root_);
        // The path down to the folder, then its folders in natural order;
        // hidden folders and files are not rows.
        QStringList expected;
        for (const std::string& folder : kirabo::pathFolders(root_))
            expected << QString::fromStdString(folder == "/" ? folder : folder.substr(folder.rfind('/') + 1));
        expected << "alpha" << "b2" << "B10";
        QTRY_COMPARE(rowTexts(dialog), expected);

        // Tab goes from the tree to the drive list, OK and Cancel.
        QCOMPARE(QApplication::focusWidget(), dialog.DirectoryListBox1);
        for (QWidget* next : {static_cast<QWidget*>(dialog.DriveComboBox1), static_cast<QWidget*>(dialog.Button1),
                              static_cast<QWidget*>(dialog.Button2)}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }

        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        QCOMPARE(storedFolder(), root_);
        QVERIFY(!dialog.isVisible());
    }

    void openingAFolderAndOkStoresIt_data()
    {
        QTest::addColumn<bool>("byEnter");
        QTest::addColumn<QStringList>("rowsOpened");
        QTest::addColumn<QByteArray>("expected");  // below the start folder, or "/"
        QTest::newRow("double-click, two levels down") << false << QStringList{"alpha", "inner"} << QByteArray("/alpha/inner");
        QTest::newRow("Enter, two levels down") << true << QStringList{"alpha", "inner"} << QByteArray("/alpha/inner");
        QTest::newRow("Enter on the root") << true << QStringList{"/"} << QByteArray("/");
        // Shown with a replacement mark, stored by its exact bytes.
        QTest::newRow("a name that is not UTF-8") << true << QStringList{u"bad\uFFFD"_qs} << QByteArray("/bad\xff");
    }

    void openingAFolderAndOkStoresIt()
    {
        QFETCH(bool, byEnter);
        QFETCH(QStringList, rowsOpened);
        QFETCH(QByteArray, expected);
        QCOMPARE(mkdir((root_ + "/bad\xff").c_str(), 0700), 0);
        TForm2 dialog;
        dialog.FormCreate();
        dialog.show();

        for (const QString& name : rowsOpened) {
            const int row = name == "/" ? 0 : subfolderRow(dialog, name);
            QVERIFY(row >= 0);
            byEnter ? openByEnter(dialog, row) : openByDoubleClick(dialog, row);
        }

        const std::string wanted = expected == "/" ? "/" : root_ + expected.toStdString();
        QCOMPARE(dialog.Directory(), wanted);
        QVERIFY(dialog.isVisible());  // Enter opened the folder and pressed no button
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        QCOMPARE(storedFolder(), wanted);
    }

    void aSingleClickOnlySelects()
    {
        TForm2 dialog;
        dialog.FormCreate();
        dialog.show();
        const int row = subfolderRow(dialog, "alpha");
        QListView* tree = dialog.DirectoryListBox1;
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rowCentre(dialog, row));
        QCOMPARE(tree->currentIndex().row(), row);

        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        QCOMPARE(storedFolder(), root_);
    }

    void cancelEscAndCloseBoxStoreNothingAndTheTreeStaysWhereItWasLeft()
    {
        storeFolder(root_ + "/b2");
        TForm2 dialog;
        dialog.FormCreate();
        QCOMPARE(dialog.Directory(), root_ + "/b2");
        dialog.show();
        openByEnter(dialog, 0);  // up to "/"
        QCOMPARE(dialog.Directory(), std::string("/"));

        QTest::keyClick(dialog.DirectoryListBox1, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());

        QTest::mouseClick(dialog.Button2, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(storedFolder(), root_ + "/b2");

        dialog.show();
        QCOMPARE(dialog.Directory(), std::string("/"));
        QVERIFY(dialog.close());
        QCOMPARE(storedFolder(), root_ + "/b2");
    }

    void closingTheDialogRelistsTheMainWindow_data()
    {
        QTest::addColumn<bool>("byOk");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }

    void closingTheDialogRelistsTheMainWindow()
    {
        QFETCH(bool, byOk);
        touch(root_ + "/b2/one.txt");
        touch(root_ + "/alpha/photo.jpg");
        storeFolder(root_ + "/b2");
        TForm1 form;
        form.FormCreate();
        TForm2 dialog(&form);
        dialog.FormCreate();
        form.setFolderDialog(&dialog);
        form.show();
        form.setUndoEnabled(true);

        std::string openedIn;
        whenModal(&dialog, [&] {
            openByEnter(dialog, dialog.DirectoryListBox1->currentIndex().row() - 1);
            openByEnter(dialog, subfolderRow(dialog, "alpha"));
            openedIn = dialog.Directory();
            QTest::mouseClick(byOk ? dialog.Button1 : dialog.Button2, Qt::LeftButton);
        });
        QTest::mouseClick(form.Button2, Qt::LeftButton);
        QCOMPARE(openedIn, root_ + "/alpha");

        const std::string listed = root_ + (byOk ? "/alpha" : "/b2");
        QCOMPARE(storedFolder(), listed);
        QCOMPARE(form.engine().FolderPath(), listed + "/");
        QCOMPARE(form.beforeRows(), std::vector<std::string>{byOk ? "photo.jpg" : "one.txt"});
        QVERIFY(!form.Undo1->isEnabled());

        // The dialog is not reset: it opens again where it was left.
        std::string reopenedIn;
        whenModal(&dialog, [&] { reopenedIn = dialog.Directory(); });
        QTest::mouseClick(form.Button2, Qt::LeftButton);
        QCOMPARE(reopenedIn, root_ + "/alpha");
    }

    void aStoredFolderThatWasDeletedIsReportedAtStartUp()
    {
        const std::string gone = root_ + "/alpha/gone/deeper";
        storeFolder(gone);
        ErrorBoxWatch boxes;
        // Start-up as the program block does it.
        TForm1 form;
        runHandler(&form, [&] { form.FormCreate(); });
        TForm2 dialog(&form);
        QVERIFY(!runHandler(&form, [&] { dialog.FormCreate(); }));
        form.setFolderDialog(&dialog);
        form.show();

        QCOMPARE(boxes.texts(), QStringList{QString::fromStdString("ﾌｫﾙﾀﾞ '" + gone + "' が見つかりません.")});
        QCOMPARE(dialog.Directory(), root_ + "/alpha");
        QVERIFY(form.isVisible());
        QCOMPARE(form.beforeRows(), std::vector<std::string>{});
    }

    void aStoreThatCannotBeWrittenKeepsTheDialogOpen()
    {
        // The settings folder would have to be made inside a file.
        const QString blocker = config_->path() + "/file";
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        setenv("XDG_CONFIG_HOME", qPrintable(blocker), 1);

        TForm2 dialog;
        dialog.FormCreate();
        dialog.show();
        ErrorBoxWatch boxes;
        QTest::mouseClick(dialog.Button1, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{"ｷｰ Data の作成に失敗しました."});
        QVERIFY(dialog.isVisible());
    }

    void theDriveListFollowsTheTree()
    {
        const std::string home = root_ + "/b2";
        setenv("HOME", home.c_str(), 1);
        TForm2 dialog;
        dialog.FormCreate();
        dialog.show();
        QComboBox* drives = dialog.DriveComboBox1;
        QCOMPARE(drives->currentText().toStdString(), kirabo::driveOf(root_, kirabo::currentDrives()));

        const int homeIndex = drives->findText(QString::fromStdString(home));
        QVERIFY(homeIndex >= 0);
        drives->setCurrentIndex(homeIndex);
        emit drives->activated(homeIndex);
        QCOMPARE(dialog.Directory(), home);

        // Going up leaves the home "drive"; choosing it again returns where the tree was on it.
        openByEnter(dialog, dialog.DirectoryListBox1->currentIndex().row() - 1);
        QCOMPARE(dialog.Directory(), root_);
        QCOMPARE(drives->currentText().toStdString(), kirabo::driveOf(root_, kirabo::currentDrives()));
        drives->setCurrentIndex(homeIndex);
        emit drives->activated(homeIndex);
        QCOMPARE(dialog.Directory(), home);
    }

    void aHugeFolderIsListedWithoutHoldingUpTheDialog()
    {
        // Thousands of folders are made and removed far faster in memory
        // than on some disks: under /dev/shm when there is one.
        QTemporaryDir memory(QDir("/dev/shm").exists() ? "/dev/shm/FolderDialogTest-XXXXXX" : QString());
        QVERIFY(memory.isValid());
        const QString big = QString::fromStdString(root_) + "/big";
        QVERIFY(QFile::link(memory.path(), big));
        for (int i = 0; i < 5000; ++i)
            QVERIFY(QDir(big).mkdir("d" + QString::number(i)));

        storeFolder(root_ + "/big");
        TForm2 dialog;
        dialog.FormCreate();
        dialog.show();
        const int pathRows = static_cast<int>(kirabo::pathFolders(root_ + "/big").size());
        QTRY_COMPARE(dialog.DirectoryListBox1->model()->rowCount(), pathRows + 5000);
        QCOMPARE(rowTexts(dialog).mid(pathRows, 3), (QStringList{"d0", "d1", "d2"}));

        // Moving on before a listing arrives: only the last folder's rows stay.
        openByEnter(dialog, pathRows - 2);
        QCOMPARE(dialog.Directory(), root_);
        openByEnter(dialog, subfolderRow(dialog, "big"));
        openByEnter(dialog, pathRows - 2);
        QTRY_COMPARE(rowTexts(dialog).mid(pathRows - 1), (QStringList{"alpha", "b2", "B10", "big"}));
        QTest::qWait(300);
        QCOMPARE(rowTexts(dialog).mid(pathRows - 1), (QStringList{"alpha", "b2", "B10", "big"}));

        // A dialog closed while a listing runs takes its worker with it.
        auto leaving = std::make_unique<TForm2>();
        leaving->FormCreate();
    }

    void aFolderThatCannotBeReadShowsItsPathAndNoErrorBox()
    {
        TForm2 dialog;
        dialog.FormCreate();
        dialog.show();
        ErrorBoxWatch boxes;

        // A folder removed after it was listed: opening it lands on what is left.
        const int row = subfolderRow(dialog, "b2");
        QVERIFY(QDir(QString::fromStdString(root_ + "/b2")).removeRecursively());
        openByEnter(dialog, row);
        QCOMPARE(dialog.Directory(), root_);

        // A file where a folder was: nothing can be listed, the folder's path still shows.
        const int alphaRow = subfolderRow(dialog, "alpha");
        QVERIFY(QDir(QString::fromStdString(root_ + "/alpha")).removeRecursively());
        QFile file(QString::fromStdString(root_ + "/alpha"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(kirabo::subfolderNames(root_ + "/alpha"), std::vector<std::string>{});
        openByEnter(dialog, alphaRow);
        QCOMPARE(dialog.Directory(), root_);

        QTest::qWait(100);
        QCOMPARE(boxes.texts(), QStringList{});
    }

private:
    std::unique_ptr<QTemporaryDir> config_;
    std::unique_ptr<QTemporaryDir> work_;
    std::string root_;
};

QTEST_MAIN(FolderDialogTest)
#include "FolderDialogTest.moc"
