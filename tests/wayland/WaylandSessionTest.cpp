// The typical road on a Wayland desktop: the windows on a real (headless)
// compositor through Qt's Wayland platform, driven with Qt's own input
// simulation. Run by on_weston.py, which provides the compositor.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>

#include "Application.h"
#include "SettingsStore.h"
#include "Startup.h"
#include "TempFolder.h"
#include "Unit1.h"
#include "Unit2.h"

namespace {

std::set<std::string> filesIn(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

// Presses Enter in the next modal box once it is mapped (or after a few
// seconds, so a box the compositor never shows fails the test rather than
// hanging it), and records its text.
void confirmNextBox(QString* text, int triesLeft = 250)
{
    QTimer::singleShot(20, qApp, [text, triesLeft] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        const bool shown = box && box->windowHandle() && box->windowHandle()->isExposed();
        if (!shown && triesLeft > 0) {
            confirmNextBox(text, triesLeft - 1);
            return;
        }
        if (!box)
            return;
        *text = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
}

// A headless compositor has no keyboard to give the window focus with; the
// test types, so it hands the window the keyboard itself.
void takeKeyboard(QWidget* window)
{
    if (!QTest::qWaitForWindowExposed(window))
        qFatal("the window was not shown");
    if (QApplication::activeWindow() != window)
        QApplication::setActiveWindow(window);
}

} // namespace

class WaylandSessionTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("wayland"))
            QSKIP("not running on Wayland (start it through on_weston.py)");
        QApplication::setQuitOnLastWindowClosed(false);
    }

    void typicalRoad()
    {
        TempFolder sandbox;
        sandbox.isolateUserFolders();
        const std::string folder = sandbox / "photos";
        mkdir(folder.c_str(), 0755);
        for (const char* name : {"b.jpg", "a.jpg", "c.png"})
            writeFile(folder + "/" + name, "");

        // As the program starts with the folder on its command line.
        TForm1 form;
        startMainWindow(form, folder);
        TForm2 dialog(&form);
        runHandler(&form, [&] { dialog.FormCreate(); });
        form.setFolderDialog(&dialog);
        form.show();
        takeKeyboard(&form);
        QCOMPARE(form.windowHandle()->handle() != nullptr, true);

        form.ComboBox1->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(form.ComboBox1, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(form.ComboBox1->lineEdit(), QStringLiteral("pic"));
        QTest::keyClick(form.ComboBox1, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), form.Edit3);
        QTest::keyClick(form.Edit3, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(form.Edit3, QStringLiteral("1"));
        QTest::keyClick(form.Edit3, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), form.Button1);

        QString confirmation;
        confirmNextBox(&confirmation);
        QTest::keyClick(form.Button1, Qt::Key_Return);
        QCOMPARE(confirmation.toStdString(), folder + "/ 内のﾌｧｲﾙ名を変更します。");
        QCOMPARE(filesIn(folder), (std::set<std::string>{"pic01.jpg", "pic02.jpg", "pic03.png"}));
        QVERIFY(form.Undo1->isEnabled());

        // Ctrl+Z from the window puts the names back.
        takeKeyboard(&form);
        QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(filesIn(folder), (std::set<std::string>{"a.jpg", "b.jpg", "c.png"}));

        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QVERIFY(!form.isVisible());
        const kirabo::SettingsStore store;
        QCOMPARE(store.readText("Data", "RootDir", ""), folder);
        QCOMPARE(store.readText("Data", "Item0", ""), std::string("pic"));
        // Where the window went is the compositor's choice here; what the
        // window holds is saved.
        QCOMPARE(store.readText("Window", "Left", ""), std::to_string(form.x()));
    }
};

QTEST_MAIN(WaylandSessionTest)
#include "WaylandSessionTest.moc"
