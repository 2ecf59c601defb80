// The main window driven as a user drives it: key presses, clicks, menu
// shortcuts and the modal boxes, over a temporary folder of files with the
// settings and the journal in temporary folders too.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QScreen>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "NamePlan.h"
#include "SettingsStore.h"
#include "Unit1.h"
#include "UpDown.h"

using Names = std::vector<std::string>;

namespace {

// A temporary folder of files that the test runs in, with its own settings
// and journal folders.
class Sandbox {
public:
    // Make the sandbox before the window under test: the window is given no path and lists the
    // process's current folder, and the settings and journal locations must already point here
    // when it looks for them.
    explicit Sandbox(const Names& files = {})
    {
        QDir root(root_.path());
        root.mkpath(QStringLiteral("files"));
        root.mkpath(QStringLiteral("config"));
        root.mkpath(QStringLiteral("state"));
        // The last argument of 1 overwrites the value left by an earlier test. The variables
        // belong to the whole process and stay set after the sandbox is gone, until the next
        // sandbox replaces them.
        setenv("XDG_CONFIG_HOME", qPrintable(root.filePath(QStringLiteral("config"))), 1);
        setenv("XDG_STATE_HOME", qPrintable(root.filePath(QStringLiteral("state"))), 1);
        for (const std::string& name : files)
            touch(name);
        // A wrong current folder would let a test rename files elsewhere, so a failure here ends
        // the whole run rather than failing one check.
        if (chdir(folder().c_str()) != 0)
            qFatal("cannot enter the sandbox");
    }
    // The destructor body runs before root_ is destroyed, so the process has left the temporary
    // folder by the time QTemporaryDir deletes it.
    ~Sandbox() { (void)chdir("/"); }

    // Has no slash at the end, while the window's label and its question do show one; hence the
    // "/" that tests append when they compare.
    std::string folder() const { return (root_.path() + QStringLiteral("/files")).toStdString(); }
    std::string configFolder() const { return (root_.path() + QStringLiteral("/config")).toStdString(); }

    // Makes an empty file, or empties one that exists. It stops the run with qFatal because a
    // QVERIFY in a helper would return from the helper alone and let the test go on without its
    // file.
    void touch(const std::string& name) const
    {
        QFile file(QString::fromStdString(folder() + "/" + name));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot make a file");
    }

    // Hidden files are included, so a dot file left over from a rename makes a comparison fail.
    // Folders are left out. A set is returned so that the order of the directory listing does not
    // matter.
    std::set<std::string> filesOnDisk() const
    {
        std::set<std::string> names;
        for (const QString& name : QDir(QString::fromStdString(folder())).entryList(QDir::Files | QDir::Hidden))
            names.insert(name.toStdString());
        return names;
    }

private:
    QTemporaryDir root_;
};

// What a modal box showed before it was answered.
struct ModalSeen {
    // Null until a box has been answered, which is how a test can tell that one came up. Use it
    // just for that check or to compare addresses: the box may be destroyed by the time the test
    // reads this.
    QWidget* box = nullptr;
    QString title;
    QString text;
    // The icon, the text and the buttons keep these defaults when the modal widget is a dialog
    // other than a QMessageBox.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QPoint position;
};

// Answers the next modal box by pressing `key` in it, once it is up.
void answerNextModal(ModalSeen* seen, Qt::Key key, int triesLeft = 100)
{
    // Call this before the action that opens the box: the box blocks the test in its own event
    // loop, and the timer fires inside that loop. With 100 tries left there are 101 looks, 20 ms
    // apart, so it gives up quietly after about two seconds. The lambda copies the pointer `seen`,
    // so the ModalSeen must live until then.
    QTimer::singleShot(20, qApp, [=] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) {
            if (triesLeft > 0)
                answerNextModal(seen, key, triesLeft - 1);
            return;
        }
        // What the test needs is copied before the key press, because the press closes the box and
        // the code that opened it may destroy it.
        seen->box = box;
        seen->title = box->windowTitle();
        seen->position = box->pos();
        if (auto* message = qobject_cast<QMessageBox*>(box)) {
            seen->text = message->text();
            seen->icon = message->icon();
            for (QAbstractButton* button : message->buttons())
                seen->buttons << button->text();
        }
        // The key goes to the box and not to a button, so Enter finds the default button and
        // Escape the cancel button, as they would for a user.
        QTest::keyClick(box, key);
    });
}

void startWindow(TForm1& form)
{
    // FormCreate comes before show, so the window has its stored or design position and its lists
    // by the time it appears. A failed wait is recorded as a test failure but returns just from
    // this helper.
    form.FormCreate();
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
}

// Types `text` key by key; characters beyond Latin-1 come as a key that
// carries only its text, as a keyboard layout delivers them.
void type(QWidget* field, const QString& text)
{
    for (const QChar c : text) {
        // The split is at 0x80, so a Latin-1 letter such as é also takes the second way. So does
        // the full-width ５ (U+FF15), which has no key code of its own to send.
        if (c.unicode() < 0x80)
            QTest::keyClick(field, c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void selectAllAndType(QWidget* field, const QString& text)
{
    field->setFocus(Qt::OtherFocusReason);
    // Ctrl+A selects the old text so that the first typed character replaces it. Typing "pic" over
    // "NEW" gives "pic" and not "NEWpic".
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    type(field, text);
}

QString shownRow(const QListView* list, int row, int role = Qt::DisplayRole)
{
    // A role for which the model has no data gives an invalid QVariant, which turns into an empty
    // string. That is why tests compare a missing tooltip with QString().
    return list->model()->index(row, 0).data(role).toString();
}

} // namespace

// The tests share no files or windows: each test function builds its own sandbox and then its
// window, and the window is destroyed first. A function with a twin ending in _data runs once for
// each row of that twin.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Tests here close their window and carry on. With the default setting, closing the last
    // window would ask the application to quit, which could end the event loops that later steps
    // wait in.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void firstStartShowsTheDesignState()
    {
        // The names are given out of order, so the rows below show that the window sorts before it
        // numbers: a.txt becomes NEW00.txt and b.jpg becomes NEW01.jpg, each with its own
        // extension.
        Sandbox sandbox({"b.jpg", "a.txt"});
        TForm1 form;
        startWindow(form);

        QCOMPARE(form.windowTitle(), QStringLiteral("Kirabo"));
        QCOMPARE(form.pos(), QPoint(186, 118));
        QCOMPARE(form.centralWidget()->size(), QSize(390, 232));
        QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("NEW"));
        // The prefix shown comes from the default and not from the history, which is still empty
        // at a first start.
        QCOMPARE(form.ComboBox1->count(), 0);
        QCOMPARE(form.Label1->text().toStdString(), sandbox.folder() + "/");

        QCOMPARE(form.ListBox1->model()->rowCount(), 2);
        QCOMPARE(shownRow(form.ListBox1, 0), QStringLiteral("a.txt"));
        QCOMPARE(shownRow(form.ListBox1, 1), QStringLiteral("b.jpg"));
        QCOMPARE(shownRow(form.ListBox2, 0), QStringLiteral("NEW00.txt"));
        QCOMPARE(shownRow(form.ListBox2, 1), QStringLiteral("NEW01.jpg"));
        QCOMPARE(form.StatusPanel0->text(), QStringLiteral("2 個のｵﾌﾞｼﾞｪｸﾄ"));
        QCOMPARE(form.StatusPanel1->text(), QString());

        QVERIFY(!form.Undo1->isEnabled());
        QVERIFY(form.Button1->isEnabled());
        QCOMPARE(form.Edit3->text(), QStringLiteral("0"));
        QCOMPARE(form.Edit1->text(), QString());
        QVERIFY(!form.Edit1->isEnabled());
        QVERIFY(!form.Label4->isEnabled());
        QVERIFY(!form.N6->isChecked() && !form.N7->isChecked() && !form.N5->isChecked());
        // The middle item, two digits, is the default; it matches the 00 and 01 in the rows above.
        QVERIFY(!form.N01->isChecked() && form.N001->isChecked() && !form.N0001->isChecked());
        QVERIFY(form.N4->isChecked());

        // Tab walks the fields and buttons in order; the disabled extension
        // field, the lists and the spinner are passed over.
        form.ComboBox1->setFocus(Qt::OtherFocusReason);
        // The walk ends at the field it started from, so the last step also shows that the order
        // closes into a ring.
        const std::vector<QWidget*> order = {form.Edit3, form.Button1, form.Button2, form.Button3, form.ComboBox1};
        for (QWidget* expected : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected);
        }
    }

    void typicalRoadByKeyboardThenUndoFromAField()
    {
        Sandbox sandbox({"a.jpg", "b.jpg", "c.png"});
        TForm1 form;
        startWindow(form);

        // Typing alone does not rebuild the plan. Enter in the prefix box does, and it moves the
        // focus on to the start number.
        selectAllAndType(form.ComboBox1, QStringLiteral("pic"));
        QTest::keyClick(form.ComboBox1, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), form.Edit3);
        QCOMPARE(form.afterRows(), (Names{"pic00.jpg", "pic01.jpg", "pic02.png"}));

        // The field held "0" and ends up as "1", not "01" or "10": arriving by Enter leaves the
        // old number selected, so the first digit replaces it.
        QTest::keyClicks(form.Edit3, QStringLiteral("1"));
        QCOMPARE(form.Edit3->text(), QStringLiteral("1"));
        QTest::keyClick(form.Edit3, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), form.Button1);
        // Numbering now starts at 1, so a.jpg, b.jpg and c.png get 01, 02 and 03.
        QCOMPARE(form.afterRows(), (Names{"pic01.jpg", "pic02.jpg", "pic03.png"}));

        // Esc answers the confirmation with its cancel button: nothing moves.
        ModalSeen cancelled;
        // Armed before the key press below, which does not return until the box has been answered.
        answerNextModal(&cancelled, Qt::Key_Escape);
        QTest::keyClick(form.Button1, Qt::Key_Return);
        QCOMPARE(cancelled.title, QStringLiteral("確認"));
        QCOMPARE(cancelled.icon, QMessageBox::Question);
        QCOMPARE(cancelled.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("ｷｬﾝｾﾙ")}));
        QCOMPARE(cancelled.text.toStdString(), sandbox.folder() + "/ 内のﾌｧｲﾙ名を変更します。");
        QCOMPARE(sandbox.filesOnDisk(), (std::set<std::string>{"a.jpg", "b.jpg", "c.png"}));
        QVERIFY(!form.Undo1->isEnabled());

        ModalSeen confirmed;
        answerNextModal(&confirmed, Qt::Key_Return);
        QTest::keyClick(form.Button1, Qt::Key_Return);
        QVERIFY(confirmed.box);
        QCOMPARE(sandbox.filesOnDisk(), (std::set<std::string>{"pic01.jpg", "pic02.jpg", "pic03.png"}));
        // The folder is listed again after the rename, so the old-name list holds the new names.
        // Prefix and start number are kept, so the plan maps each file to the name it already has.
        QCOMPARE(form.beforeRows(), (Names{"pic01.jpg", "pic02.jpg", "pic03.png"}));
        QCOMPARE(form.afterRows(), (Names{"pic01.jpg", "pic02.jpg", "pic03.png"}));
        QCOMPARE(form.ComboBox1->count(), 1);
        QCOMPARE(form.ComboBox1->itemText(0), QStringLiteral("pic"));
        QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("pic"));
        // Asks the form and not QApplication, because the form remembers its focus widget even
        // while the window is not active, as happens offscreen once a box has closed.
        QCOMPARE(form.focusWidget(), form.Button3);
        QVERIFY(form.Undo1->isEnabled());

        // Ctrl+Z in the prefix box is the menu's undo, not the box's own.
        // (The offscreen platform does not hand activation back by itself
        // when the box closes.)
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.ComboBox1->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(form.ComboBox1, Qt::Key_Z, Qt::ControlModifier);
        // Together with the prefix staying "pic" below, this shows which undo ran: the box's own
        // would have changed the text and left the files alone.
        QCOMPARE(sandbox.filesOnDisk(), (std::set<std::string>{"a.jpg", "b.jpg", "c.png"}));
        QCOMPARE(form.beforeRows(), (Names{"a.jpg", "b.jpg", "c.png"}));
        QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("pic"));
        // One undo uses up the journalled rename, so the menu item goes grey again.
        QVERIFY(!form.Undo1->isEnabled());
    }

    void everyWayOfClosingSavesTheSameSettings_data()
    {
        QTest::addColumn<QString>("way");
        // The strings are keys for the branches in the test itself; a word that matches neither of
        // the first two falls through to closing the window directly.
        QTest::newRow("exit button") << "Button3";
        QTest::newRow("menu item") << "Exit1";
        QTest::newRow("close box") << "close";
    }

    void everyWayOfClosingSavesTheSameSettings()
    {
        QFETCH(QString, way);
        Sandbox sandbox({"a.jpg"});
        TForm1 form;
        startWindow(form);
        // The position and the history are changed from their defaults, so the values read back
        // can have come just from the save at closing.
        form.move(300, 200);
        form.setHistory({"one", "two"});

        if (way == QLatin1String("Button3"))
            QTest::mouseClick(form.Button3, Qt::LeftButton);
        else if (way == QLatin1String("Exit1"))
            form.Exit1->trigger();
        else
            QVERIFY(form.close());
        QVERIFY(!form.isVisible());

        // Opened after the window has closed, so it reads what was stored and not the window's own
        // state.
        const kirabo::SettingsStore store;
        QCOMPARE(store.readText("Window", "Left", ""), std::string("300"));
        QCOMPARE(store.readText("Window", "Top", ""), std::string("200"));
        QCOMPARE(store.readText("Version", "", ""), std::string("0.16"));
        // Ten slots are written even for two entries, the unused ones as empty text. The default
        // "missing" tells a slot stored empty from one that was not written.
        const Names expected = {"one", "two", "", "", "", "", "", "", "", ""};
        for (int slot = 0; slot < 10; ++slot)
            QCOMPARE(store.readText("Data", "Item" + std::to_string(slot), "missing"), expected[slot]);
    }

    void restartRestoresPositionAndHistoryAndOffersUndo()
    {
        Sandbox sandbox({"a.jpg", "b.jpg"});
        {
            // The inner scope destroys the first window before the second is built, so what the
            // second one knows has to come from the settings and the journal.
            TForm1 form;
            startWindow(form);
            // Setting the text does not press Enter, yet the files below become x00.jpg and
            // x01.jpg: the plan is brought up to date on the way to the rename.
            form.ComboBox1->setEditText(QStringLiteral("x"));
            ModalSeen confirmed;
            answerNextModal(&confirmed, Qt::Key_Return);
            QTest::mouseClick(form.Button1, Qt::LeftButton);
            QCOMPARE(sandbox.filesOnDisk(), (std::set<std::string>{"x00.jpg", "x01.jpg"}));
            form.move(250, 160);
            QVERIFY(form.close());
        }

        TForm1 form;
        startWindow(form);
        QCOMPARE(form.pos(), QPoint(250, 160));
        QCOMPARE(form.ComboBox1->count(), 1);
        QCOMPARE(form.ComboBox1->itemText(0), QStringLiteral("x"));
        QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("x"));
        QVERIFY(form.Undo1->isEnabled());

        // The rename was done by the window that is gone, so this undo works from the journal on
        // disk alone.
        form.Undo1->trigger();
        QCOMPARE(sandbox.filesOnDisk(), (std::set<std::string>{"a.jpg", "b.jpg"}));
        QVERIFY(!form.Undo1->isEnabled());
    }

    void startNumberFieldTakesOnlyDigits_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letters") << "abc" << "";
        QTest::newRow("space") << " " << "";
        QTest::newRow("plus") << "+" << "";
        QTest::newRow("minus") << "-" << "";
        // A digit by Unicode's classes but not an ASCII one, so a filter built on QChar::isDigit
        // would let it through.
        QTest::newRow("full-width digit") << "５" << "";
        // Ten digits are accepted and the leading zero is kept: typing is not held to the 0 to 999
        // range that the spinner steps within.
        QTest::newRow("digits") << "0123456789" << "0123456789";
        // Refused characters are dropped one at a time and the digits around them stay: of the
        // seven keys, 1, 2 and 3 are left.
        QTest::newRow("digits among others") << "1a 2-+3" << "123";
    }

    void startNumberFieldTakesOnlyDigits()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        Sandbox sandbox({"a.jpg"});
        TForm1 form;
        startWindow(form);
        // Removes the initial "0", so that the text compared at the end is just what the typed
        // keys left.
        form.Edit3->clear();
        form.Edit3->setFocus(Qt::OtherFocusReason);
        type(form.Edit3, typed);
        QCOMPARE(form.Edit3->text(), shown);
    }

    void startNumberFieldEditingKeysAndSpinner()
    {
        Sandbox sandbox({"a.jpg"});
        TForm1 form;
        startWindow(form);
        form.Edit3->clear();
        form.Edit3->setFocus(Qt::OtherFocusReason);

        QTest::keyClicks(form.Edit3, QStringLiteral("12"));
        // The digit filter must let the editing keys through. "12" loses its 2 to Backspace, then
        // Left and Delete remove the 1 from the front.
        QTest::keyClick(form.Edit3, Qt::Key_Backspace);
        QCOMPARE(form.Edit3->text(), QStringLiteral("1"));
        QTest::keyClick(form.Edit3, Qt::Key_Left);
        QTest::keyClick(form.Edit3, Qt::Key_Delete);
        QCOMPARE(form.Edit3->text(), QString());

        // The Up/Down keys and the arrows step within 0..999 and do not wrap;
        // stepping alone does not rebuild the plan.
        form.Edit3->setText(QStringLiteral("998"));
        QTest::keyClick(form.Edit3, Qt::Key_Up);
        // The first step goes from 998 to 999 and the second has no room left. Downwards it is the
        // same: 1 goes to 0 and stays there.
        QTest::keyClick(form.Edit3, Qt::Key_Up);
        QCOMPARE(form.Edit3->text(), QStringLiteral("999"));
        form.Edit3->setText(QStringLiteral("1"));
        QTest::keyClick(form.Edit3, Qt::Key_Down);
        QTest::keyClick(form.Edit3, Qt::Key_Down);
        QCOMPARE(form.Edit3->text(), QStringLiteral("0"));
        // The arrow is a child of the spinner, found by its object name, so renaming that object
        // breaks this lookup and the check below reports it.
        auto* up = form.UpDown1->findChild<QToolButton*>(QStringLiteral("UpButton"));
        QVERIFY(up);
        QTest::mouseClick(up, Qt::LeftButton);
        QTest::mouseClick(up, Qt::LeftButton);
        QCOMPARE(form.Edit3->text(), QStringLiteral("2"));
        // The arrows do not take the focus from the field. If they did, the first click would
        // count as leaving it and would rebuild the plan.
        QCOMPARE(QApplication::focusWidget(), form.Edit3);
        // The field already shows 2 but the plan still starts at 00; it changes to 02 once the
        // focus leaves, as checked next.
        QCOMPARE(form.afterRows(), (Names{"NEW00.jpg"}));

        // Leaving the field towards a list rebuilds it.
        QTest::mouseClick(form.ListBox1->viewport(), Qt::LeftButton);
        QCOMPARE(form.afterRows(), (Names{"NEW02.jpg"}));
    }

    void enterInStartFieldOfAnEmptyFolderKeepsTheFocus()
    {
        Sandbox sandbox;
        TForm1 form;
        startWindow(form);
        QVERIFY(!form.Button1->isEnabled());
        form.Edit3->setFocus(Qt::OtherFocusReason);
        // With files listed, Enter moves on to the rename button. Here that button is disabled, so
        // the focus has to stay in the field.
        QTest::keyClick(form.Edit3, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), form.Edit3);
        QCOMPARE(form.Edit3->text(), QStringLiteral("0"));
        QCOMPARE(form.StatusPanel0->text(), QStringLiteral("0 個のｵﾌﾞｼﾞｪｸﾄ"));
    }

    void leavingTowardsTheExitButtonDoesNotRebuild()
    {
        Sandbox sandbox({"a.jpg"});
        TForm1 form;
        startWindow(form);
        selectAllAndType(form.ComboBox1, QStringLiteral("zzz"));
        // The prefix field is left with an edit pending, as when clicking a list, but on the way
        // out the plan must stay at NEW00.jpg. The form can still be asked after it closes because
        // the object lives until the end of the test.
        QTest::mouseClick(form.Button3, Qt::LeftButton);
        QVERIFY(!form.isVisible());
        QCOMPARE(form.afterRows(), (Names{"NEW00.jpg"}));
    }

    void extensionAndDigitModes()
    {
        // The mixed case of .Png tells the modes apart: upper case gives .PNG, lower case .png,
        // and keeping it .Png.
        Sandbox sandbox({"a.jpg", "b.Png"});
        TForm1 form;
        startWindow(form);

        form.N6->trigger();
        QCOMPARE(form.afterRows(), (Names{"NEW00.JPG", "NEW01.PNG"}));

        // Replace mode takes over from upper case and uses the field's text.
        form.Edit1->setText(QStringLiteral("txt"));
        // The text was set without a dot; switching the mode on adds it, so the field reads ".txt"
        // and the names do not become "NEW00txt".
        form.N5->trigger();
        QVERIFY(!form.N6->isChecked() && form.N5->isChecked());
        QVERIFY(form.Edit1->isEnabled() && form.Label4->isEnabled());
        QCOMPARE(form.Edit1->text(), QStringLiteral(".txt"));
        QCOMPARE(form.afterRows(), (Names{"NEW00.txt", "NEW01.txt"}));

        form.N5->trigger();
        QVERIFY(!form.N5->isChecked());
        QVERIFY(!form.Edit1->isEnabled() && !form.Label4->isEnabled());
        // The original .Png comes back after replace mode, so the plan is made from the files' own
        // names and not from the plan before it.
        QCOMPARE(form.afterRows(), (Names{"NEW00.jpg", "NEW01.Png"}));

        // Clicking the checked item returns to keep mode.
        form.N7->trigger();
        QCOMPARE(form.afterRows(), (Names{"NEW00.jpg", "NEW01.png"}));
        form.N7->trigger();
        QVERIFY(!form.N6->isChecked() && !form.N7->isChecked() && !form.N5->isChecked());
        QVERIFY(!form.Edit1->isEnabled());
        QCOMPARE(form.afterRows(), (Names{"NEW00.jpg", "NEW01.Png"}));

        form.N0001->trigger();
        QCOMPARE(form.afterRows(), (Names{"NEW000.jpg", "NEW001.Png"}));
        // Unlike the extension items, the digit items have no "none" state: triggering the checked
        // one leaves it checked.
        form.N0001->trigger();
        QVERIFY(form.N0001->isChecked());
        form.N01->trigger();
        QVERIFY(!form.N001->isChecked() && !form.N0001->isChecked());
        QCOMPARE(form.afterRows(), (Names{"NEW0.jpg", "NEW1.Png"}));
    }

    void menuShortcutsWinOverTheFields()
    {
        Sandbox sandbox({"b10.jpg", "b9.jpg", "a.jpg"});
        TForm1 form;
        // Declared after the form, so it is destroyed first and takes itself off its parent's list
        // of children. The other way round, the form would try to delete an object on the stack.
        QDialog folderDialog(&form);
        form.setFolderDialog(&folderDialog);
        startWindow(form);
        // Turned on by hand, with nothing renamed, so that the checks below can see which commands
        // leave undo alone and which switch it off.
        form.setUndoEnabled(true);

        // Ctrl+S turns sorting off and re-lists; undo is left alone.
        form.Edit3->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(form.Edit3, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!form.N4->isChecked());
        Names unsorted = form.beforeRows();
        // The unsorted order is up to the file system, so a sorted copy is compared. std::sort
        // compares characters and puts b10 before b9; the window's own sorting reads the number
        // and puts b9 first.
        std::sort(unsorted.begin(), unsorted.end());
        QCOMPARE(unsorted, (Names{"a.jpg", "b10.jpg", "b9.jpg"}));
        QVERIFY(form.Undo1->isEnabled());
        QTest::keyClick(form.Edit3, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(form.N4->isChecked());
        QCOMPARE(form.beforeRows(), (Names{"a.jpg", "b9.jpg", "b10.jpg"}));

        // Ctrl+C with text selected opens the folder dialog beside the window,
        // and closing it re-lists, turns undo off and returns to the prefix box.
        form.Edit3->selectAll();
        ModalSeen dialog;
        // Escape cancels the dialog, and the window still lists the folder again and drops undo:
        // it does not depend on a folder having been picked.
        answerNextModal(&dialog, Qt::Key_Escape);
        QTest::keyClick(form.Edit3, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(dialog.box, static_cast<QWidget*>(&folderDialog));
        // 10 to the right and 40 down from the window. At the design position of 186, 118 the
        // dialog opens at 196, 158.
        QCOMPARE(dialog.position, form.pos() + QPoint(10, 40));
        QVERIFY(!form.Undo1->isEnabled());
        QCOMPARE(form.focusWidget(), form.ComboBox1);
    }

    void sortingByDateTakenAndByNameExcludeEachOther()
    {
        // Files without metadata are placed by their modification times,
        // which run against the names here.
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the new TZ, so that the hours in the tooltips do not depend
        // on the machine's time zone. It stays in force for the tests that follow.
        tzset();
        Sandbox sandbox({"b10.jpg", "b9.jpg", "a.jpg"});
        const std::pair<const char*, std::time_t> times[] = {
            {"b10.jpg", 1714730400}, {"b9.jpg", 1714734000}, {"a.jpg", 1714737600}};  // 2024-05-03 10, 11, 12 h
        for (const auto& [name, seconds] : times) {
            // The two entries are the access and the modification time. They must be set before
            // the window starts, because it reads the files when it lists them.
            const timespec both[2] = {{seconds, 0}, {seconds, 0}};
            QCOMPARE(utimensat(AT_FDCWD, (sandbox.folder() + "/" + name).c_str(), both, 0), 0);
        }
        TForm1 form;
        startWindow(form);

        const QList<QAction*> options = form.Option1->actions();
        QCOMPARE(options.indexOf(form.N8), options.indexOf(form.N4) + 1);
        QCOMPARE(form.N8->text(), QStringLiteral("撮影日時でｿｰﾄ(&D)"));
        QVERIFY(!form.N8->isChecked());
        std::set<QString> shortcuts;
        // insert() reports false in .second for a key already in the set. Qt treats a shortcut
        // held by two actions as ambiguous and triggers neither, so a duplicate would silently
        // disable both commands.
        for (const QAction* action : form.findChildren<QAction*>())
            if (!action->shortcut().isEmpty())
                QVERIFY2(shortcuts.insert(action->shortcut().toString()).second, "a shortcut is taken twice");
        QVERIFY(shortcuts.count(QStringLiteral("Ctrl+D")));

        // Ctrl+D, also from a field, orders by date and unchecks sorting by name.
        form.Edit3->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(form.Edit3, Qt::Key_D, Qt::ControlModifier);
        QVERIFY(form.N8->isChecked());
        QVERIFY(!form.N4->isChecked());
        // By name the order would be a, b9, b10. The times are an hour apart in the opposite
        // direction, so this order can come just from the dates.
        QCOMPARE(form.beforeRows(), (Names{"b10.jpg", "b9.jpg", "a.jpg"}));
        QCOMPARE(form.afterRows(), (Names{"NEW00.jpg", "NEW01.jpg", "NEW02.jpg"}));
        QCOMPARE(shownRow(form.ListBox1, 0, Qt::ToolTipRole), QStringLiteral("更新日時 2024/05/03 10:00:00"));
        QCOMPARE(shownRow(form.ListBox1, 2, Qt::ToolTipRole), QStringLiteral("更新日時 2024/05/03 12:00:00"));

        ModalSeen confirmation;
        // Escape keeps the files as they are, so the same three names are there for the checks on
        // name order below.
        answerNextModal(&confirmation, Qt::Key_Escape);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QVERIFY(confirmation.text.contains(QStringLiteral("撮影日時の順に連番を付けます。")));
        QCOMPARE(sandbox.filesOnDisk(), (std::set<std::string>{"a.jpg", "b10.jpg", "b9.jpg"}));

        // Ctrl+S goes back to the names, and the dates leave the tooltips.
        // (Offscreen, activation does not come back by itself when the box closes.)
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.Edit3->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(form.Edit3, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(form.N4->isChecked());
        QVERIFY(!form.N8->isChecked());
        QCOMPARE(form.beforeRows(), (Names{"a.jpg", "b9.jpg", "b10.jpg"}));
        QCOMPARE(shownRow(form.ListBox1, 0, Qt::ToolTipRole), QString());
        // The same record is used again on purpose: if no second box came up, it would still hold
        // the first box's text, which mentions the date, and the check below would fail.
        answerNextModal(&confirmation, Qt::Key_Escape);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QVERIFY(!confirmation.text.contains(QStringLiteral("撮影日時")));

        // Unchecking the date order leaves the file system's order.
        form.N8->trigger();
        // The first trigger checks the date order and the second clears it. Sorting by name does
        // not come back by itself, so neither item is checked.
        form.N8->trigger();
        QVERIFY(!form.N4->isChecked() && !form.N8->isChecked());
        Names unsorted = form.beforeRows();
        std::sort(unsorted.begin(), unsorted.end());
        QCOMPARE(unsorted, (Names{"a.jpg", "b10.jpg", "b9.jpg"}));
        QCOMPARE(shownRow(form.ListBox1, 0, Qt::ToolTipRole), QString());
    }

    void oneNumberPerShotIsAnOptionOffAtEveryStart()
    {
        Sandbox sandbox({"IMG_1.JPG", "IMG_1.CR2", "IMG_1.CR2.xmp", "IMG_2.JPG"});
        {
            TForm1 form;
            startWindow(form);
            const QList<QAction*> options = form.Option1->actions();
            QCOMPARE(options.indexOf(form.N9), options.indexOf(form.N8) + 1);
            QCOMPARE(form.N9->text(), QStringLiteral("拡張子違いを同じ番号に(&G)"));
            QVERIFY(form.N9->isCheckable() && !form.N9->isChecked());
            // Without the option the four files take four numbers, and the .CR2.xmp file keeps
            // just its last extension: it becomes NEW01.xmp and loses its tie to NEW00.CR2.
            QCOMPARE(form.afterRows(), (Names{"NEW00.CR2", "NEW01.xmp", "NEW02.JPG", "NEW03.JPG"}));

            form.N9->trigger();
            QVERIFY(form.N4->isChecked());
            QCOMPARE(form.beforeRows(), (Names{"IMG_1.CR2", "IMG_1.CR2.xmp", "IMG_1.JPG", "IMG_2.JPG"}));
            // The three IMG_1 files share 00 and IMG_2 takes 01. The .xmp file keeps .CR2.xmp
            // whole, so it still matches its picture and does not clash with the others in the
            // group.
            QCOMPARE(form.afterRows(), (Names{"NEW00.CR2", "NEW00.CR2.xmp", "NEW00.JPG", "NEW01.JPG"}));
            ModalSeen confirmed;
            answerNextModal(&confirmed, Qt::Key_Return);
            QTest::mouseClick(form.Button1, Qt::LeftButton);
            QCOMPARE(sandbox.filesOnDisk(),
                     (std::set<std::string>{"NEW00.CR2", "NEW00.CR2.xmp", "NEW00.JPG", "NEW01.JPG"}));
            QVERIFY(form.close());
        }
        // Not kept: the next start numbers each file on its own.
        TForm1 form;
        startWindow(form);
        QVERIFY(!form.N9->isChecked());
        // The folder now holds the grouped names NEW00.CR2, NEW00.CR2.xmp, NEW00.JPG and
        // NEW01.JPG, and the plan gives them 00 to 03 one by one.
        QCOMPARE(form.afterRows(), (Names{"NEW00.CR2", "NEW01.xmp", "NEW02.JPG", "NEW03.JPG"}));
    }

    void rowsThatCannotBeRenamedAreMarked()
    {
        Sandbox sandbox({"a.jpg", "b.jpg"});
        // Takes the name planned for b.jpg. Being a folder it gets no row of its own, so the plan
        // still has two rows and the clash has to be found on disk.
        QDir(QString::fromStdString(sandbox.folder())).mkdir(QStringLiteral("NEW01.jpg"));
        TForm1 form;
        startWindow(form);

        QCOMPARE(form.afterRows(), (Names{"NEW00.jpg", "NEW01.jpg"}));
        QCOMPARE(shownRow(form.ListBox2, 0, Qt::ToolTipRole), QString());
        // The red row says why: a folder already holds its new name.
        QCOMPARE(shownRow(form.ListBox2, 1, Qt::ToolTipRole),
                 QStringLiteral("変更できません: 新しい名前のﾌｧｲﾙかﾌｫﾙﾀﾞが既にあります"));
        QCOMPARE(form.ListBox2->model()->index(1, 0).data(Qt::ForegroundRole).value<QBrush>().color(),
                 QColor(Qt::red));
        QCOMPARE(form.StatusPanel1->text(), QStringLiteral("1 個のﾌｧｲﾙは変更できません"));
    }

    void errorAtClosingIsShownOnceAndTheWindowCloses()
    {
        Sandbox sandbox({"a.jpg"});
        TForm1 form;
        startWindow(form);
        // A file where the settings folder should be: the save must fail.
        const QString settingsFolder = QString::fromStdString(sandbox.configFolder() + "/Tessaline");
        // Done after the window has started, so that the start works normally and just the save at
        // closing fails. Removing a folder that does not exist counts as success, so it does not
        // matter whether the start made it.
        QDir(settingsFolder).removeRecursively();
        QFile blocker(settingsFolder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        // Every box that comes up while closing is answered and counted.
        QList<ModalSeen> boxes;
        QTimer answerer;
        // A repeating timer is used instead of answerNextModal, which stops after one box and
        // would miss a second message. The list is declared before the timer, so it outlives the
        // lambda that refers to it.
        connect(&answerer, &QTimer::timeout, [&boxes] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes.append({box, box->windowTitle(), box->text(), box->icon(), {}, {}});
                for (QAbstractButton* button : box->buttons())
                    boxes.last().buttons << button->text();
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        answerer.start(20);
        QVERIFY(form.close());
        // Gives a late box 200 ms, about ten ticks of the timer, to appear and be counted before
        // the number is checked.
        QTest::qWait(200);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].title, QStringLiteral("Kirabo"));
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(boxes[0].buttons, QStringList{QStringLiteral("OK")});
        QCOMPARE(boxes[0].text, QStringLiteral("ｷｰ Window の作成に失敗しました.\n位置と履歴は保存されずに終了します."));
        QVERIFY(!form.isVisible());
        // The failed save must also take down the wait cursor, or it would stay on for the whole
        // application.
        QVERIFY(!QApplication::overrideCursor());
        // The file in the way is still there: the save did not replace it to make room for its
        // folder.
        QVERIFY(QFileInfo(settingsFolder).isFile());
    }

    void pastedLineBreaksNeverReachThePrefixOrTheSettings()
    {
        Sandbox sandbox({"a.jpg"});
        TForm1 form;
        startWindow(form);
        QLineEdit* edit = form.ComboBox1->lineEdit();
        edit->selectAll();
        QApplication::clipboard()->setText(QStringLiteral("holi\r\nday\n"));
        edit->paste();
        // The three line-break characters vanish with nothing in their place: neither a space nor
        // a cut at the first break.
        QCOMPARE(form.ComboBox1->currentText(), QStringLiteral("holiday"));

        ModalSeen confirmed;
        answerNextModal(&confirmed, Qt::Key_Return);
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QCOMPARE(sandbox.filesOnDisk(), (std::set<std::string>{"holiday00.jpg"}));
        QVERIFY(form.close());
        QVERIFY(!form.isVisible());
        QCOMPARE(kirabo::SettingsStore().readText("Data", "Item0", ""), std::string("holiday"));
    }

    void aPositionOffEveryScreenFallsBackToTheDesignPosition_data()
    {
        QTest::addColumn<QPoint>("stored");
        QTest::addColumn<QPoint>("expected");
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint design = QGuiApplication::primaryScreen()->geometry().topLeft() + QPoint(186, 118);
        QTest::newRow("on the screen") << QPoint(300, 200) << QPoint(300, 200);
        // Computed from the screen in use. On one 800 wide starting at 0, right() is 799 and the
        // window goes to 699, so about 100 pixels of its title bar can still be grabbed and the
        // position is kept.
        QTest::newRow("hanging off the right, title bar showing")
            << QPoint(screen.right() - 100, 200) << QPoint(screen.right() - 100, 200);
        QTest::newRow("unplugged second screen") << QPoint(5000, 4000) << design;
        QTest::newRow("left of every screen") << QPoint(-3000, 100) << design;
        QTest::newRow("title bar above the screen") << QPoint(300, -400) << design;
        // Five pixels under the usable area, so the title bar is out of reach although the
        // horizontal position is fine.
        QTest::newRow("below the screen") << QPoint(300, screen.bottom() + 5) << design;
    }

    void aPositionOffEveryScreenFallsBackToTheDesignPosition()
    {
        QFETCH(QPoint, stored);
        QFETCH(QPoint, expected);
        Sandbox sandbox({"a.jpg"});
        {
            kirabo::SettingsStore store;
            store.writeNumber("Window", "Left", stored.x());
            store.writeNumber("Window", "Top", stored.y());
            // The settings are closed before the window is made, so that it reads values already
            // written out.
            store.close();
        }
        TForm1 form;
        // The window is not shown: FormCreate alone decides the position, and a window system has
        // no chance to move it before the check.
        form.FormCreate();
        QCOMPARE(form.pos(), expected);
    }
};

// Supplies main(), which makes the QApplication and runs the private slots in the order they are
// declared. The class with Q_OBJECT lives in this .cpp, so its moc output has to be included below
// it.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
