// The error box and the guard every handler runs under, with the
// application object the program uses.

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "AppError.h"
#include "Application.h"
#include "ErrorBox.h"

namespace {

// Checks that an exception thrown in a handler, or while an event is delivered, ends as one error
// box, and how that box words its text. The box is modal and holds up the code that raised it, so
// a test first arms a timer that fires inside the box's own event loop, copies what it sees into a
// BoxSeen and presses Return. The record is read only after the guarded call has come back. The
// tests run under the program's own application object, since events sent to an object pass
// through it.
struct BoxSeen {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    Qt::TextFormat format = Qt::AutoText;
    bool cursorDown = false;
};

// Looks every 20 ms and arms itself again until a message box is up: 101 looks with the default,
// about two seconds. After that it gives up and leaves shown false. The record must outlive the
// timer, which holds only a pointer to it.
void answerNextBox(BoxSeen* seen, int triesLeft = 100)
{
    QTimer::singleShot(20, qApp, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (triesLeft > 0)
                answerNextBox(seen, triesLeft - 1);
            return;
        }
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = int(box->buttons().size());
        seen->format = box->textFormat();
        // Read while the box is still up, so a cursor restored only after the box closed would not
        // count.
        seen->cursorDown = QApplication::overrideCursor() == nullptr;
        QTest::keyClick(box, Qt::Key_Return);
    });
}

// An object whose event handler fails, as a window's handler might.
class FailingObject : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::User)
            throw kirabo::AppError(kirabo::ErrorId::FolderNotFound, "/x");
        return QObject::event(event);
    }
};

} // namespace

class ApplicationTest : public QObject {
    Q_OBJECT
private slots:
    void fullStopRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "abc" << "abc.";
        QTest::newRow("full stop") << "abc." << "abc.";
        QTest::newRow("hyphen sorts below") << "abc-" << "abc-";
        QTest::newRow("exclamation sorts below") << "abc!" << "abc!";
        // A stop is added when the last character sorts above it: '-' is 0x2D and '.' is 0x2E, so
        // both stay as they are, while '/' is 0x2F and gets one.
        QTest::newRow("slash sorts above") << "/tmp/" << "/tmp/.";
        QTest::newRow("Japanese ending") << "書き込めません" << "書き込めません.";
        QTest::newRow("ideographic full stop is above") << "変更します。" << "変更します。.";
        QTest::newRow("empty") << "" << "";
    }

    void fullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(errorBoxText(message), shown);
    }

    void handlerErrorIsShownWithTheCursorBack()
    {
        BoxSeen seen;
        answerNextBox(&seen);
        bool rest = false;
        const bool ok = runHandler(nullptr, [&] {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // Qt stacks override cursors, so a single restore would leave one wait cursor and fail
            // the cursorDown check.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            throw kirabo::AppError(kirabo::ErrorId::SettingNotSaved, "<b>Left</b>");
            rest = true;
        });
        QVERIFY(!ok);
        QVERIFY(!rest);
        QVERIFY(seen.shown);
        QCOMPARE(seen.title, QStringLiteral("Kirabo"));
        // A name that looks like markup is shown as it is.
        QCOMPARE(seen.text, QStringLiteral("'<b>Left</b>' の設定に失敗しました."));
        QCOMPARE(seen.format, Qt::PlainText);
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, 1);
        QVERIFY(seen.cursorDown);
        // No answer is armed here, so a handler that succeeds must return true without raising a
        // box.
        QVERIFY(runHandler(nullptr, [] {}));
    }

    void errorEscapingAnEventHandlerIsShownAndTheLoopGoesOn()
    {
        BoxSeen seen;
        answerNextBox(&seen);
        FailingObject failing;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&failing, &event);
        QVERIFY(seen.shown);
        QCOMPARE(seen.text, QStringLiteral("ﾌｫﾙﾀﾞ '/x' が見つかりません."));

        // Later events are still delivered.
        bool delivered = false;
        QTimer::singleShot(0, qApp, [&] { delivered = true; });
        QTRY_VERIFY(delivered);
    }
};

int main(int argc, char** argv)
{
    KiraboApplication application(argc, argv);
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ApplicationTest.moc"
