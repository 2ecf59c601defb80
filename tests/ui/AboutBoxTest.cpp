// The about box: what it shows, and that each showing makes a fresh box that
// is gone once it closes, by OK or by the close box.

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

#include "Version.h"

namespace {

QList<TVersionF*> openBoxes()
{
    QList<TVersionF*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<TVersionF*>(widget))
            boxes << box;
    return boxes;
}

void processDeferredDeletes()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Shows the box as the menu item does and closes it from inside its modal
// loop with `close`. Returns how many boxes existed while it was shown (0
// when none was shown), and in `shown` the box (null once it is deleted).
int showAndClose(QWidget* parent, const std::function<void(TVersionF*)>& close, QPointer<TVersionF>& shown)
{
    int boxes = 0;
    QTimer::singleShot(0, [&] {
        shown = qobject_cast<TVersionF*>(QApplication::activeModalWidget());
        if (shown && shown->isVisible()) {
            boxes = static_cast<int>(openBoxes().size());
            close(shown);
        }
    });
    showAboutBox(parent);
    return boxes;
}

} // namespace

class AboutBoxTest : public QObject {
    Q_OBJECT

private slots:
    void showsTheProgramAndItsToolchain()
    {
        TVersionF box;
        box.show();
        QCOMPARE(box.windowTitle(), QStringLiteral("Kirabo のﾊﾞｰｼﾞｮﾝ情報"));
        QCOMPARE(box.size(), QSize(425, 289));
        QVERIFY(box.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(box.frameGeometry().center(), box.screen()->availableGeometry().center());

        QCOMPARE(box.Label1->text(), QStringLiteral("Kirabo Version 0.16.98"));
        QCOMPARE(box.Label5->text(), QStringLiteral("ｻﾎﾟｰﾄ:"));
        QCOMPARE(box.Label8->text(), QStringLiteral("ｳｪﾌﾞﾍﾟｰｼﾞ:"));
        QCOMPARE(box.Label12->text(), QStringLiteral("開発言語:"));
        QVERIFY(box.Label10->text().startsWith(QStringLiteral("C++20 (")));
        QCOMPARE(box.Label11->text(), QStringLiteral("Qt ") + qVersion());
        QVERIFY(!box.Image1->pixmap().isNull());
        QCOMPARE(box.Button1->text(), QStringLiteral("OK"));
        QCOMPARE(box.Button1->geometry(), QRect(332, 260, 75, 21));
        // No contact is given, so no address is made up.
        QCOMPARE(box.Label6->text(), QString());
        QCOMPARE(box.Label9->text(), QString());
    }

    void eachShowingIsAFreshBoxGoneAfterClosing_data()
    {
        QTest::addColumn<bool>("byCloseBox");
        QTest::newRow("OK") << false;
        QTest::newRow("close box") << true;
    }

    void eachShowingIsAFreshBoxGoneAfterClosing()
    {
        QFETCH(bool, byCloseBox);
        QWidget mainWindow;
        mainWindow.show();
        const auto close = [&](TVersionF* box) {
            if (byCloseBox)
                box->close();
            else
                QTest::mouseClick(box->Button1, Qt::LeftButton);
        };

        for (int showing = 0; showing < 2; ++showing) {
            QPointer<TVersionF> box;
            // Only the box being shown exists: the one before is gone.
            QCOMPARE(showAndClose(&mainWindow, close, box), 1);
            processDeferredDeletes();
            QVERIFY(box.isNull());
            QVERIFY(openBoxes().isEmpty());
            QVERIFY(mainWindow.findChildren<TVersionF*>().isEmpty());
        }
    }
};

QTEST_MAIN(AboutBoxTest)
#include "AboutBoxTest.moc"
