// Numbered by the date taken, the rows that no recorded date placed (a
// damaged photo, a file without metadata) are set apart in the before-list,
// and the confirmation counts them.

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <ctime>

#include "PhotoFixture.h"
#include "TempFolder.h"
#include "Unit1.h"
#include "WorkingFolder.h"

using kirabo::test::setModified;
using kirabo::test::tinyJpeg;
using kirabo::test::writePhoto;

namespace {

struct Row {
    QString name;
    QString tooltip;
    bool italic = false;
    bool red = false;
    QString spoken;  // what a screen reader adds to the name; empty for nothing
};

Row rowShown(const QListView* list, int row)
{
    const QModelIndex index = list->model()->index(row, 0);
    Row shown;
    shown.name = index.data().toString();
    shown.tooltip = index.data(Qt::ToolTipRole).toString();
    shown.italic = index.data(Qt::FontRole).value<QFont>().italic();
    shown.red = index.data(Qt::ForegroundRole).value<QBrush>().color() == QColor(Qt::red);
    shown.spoken = index.data(Qt::AccessibleTextRole).toString();
    return shown;
}

} // namespace

class DateOrderMarksTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        setenv("TZ", "UTC", 1);
        tzset();
    }

    void rowsWithoutTheDateTakenAreMarkedAndCounted()
    {
        TempFolder sandbox;
        sandbox.isolateUserFolders();
        const std::string folder = sandbox / "photos";
        std::filesystem::create_directory(folder);
        writePhoto(folder + "/c.jpg", {"2024:05:03 10:00:00", "", "", ""});
        writePhoto(folder + "/d.jpg", {"2024:05:03 12:00:00", "", "", ""});
        // A photo cut off inside its metadata, and one that has none.
        writePhoto(sandbox / "whole.jpg", {"2001:01:01 00:00:00", "", "", ""});
        writeFile(folder + "/b.jpg", readFile(sandbox / "whole.jpg").substr(0, 60));
        setModified(folder + "/b.jpg", 1714734000);  // 2024-05-03 11:00
        writeFile(folder + "/a.jpg", tinyJpeg());
        setModified(folder + "/a.jpg", 1714741200);  // 2024-05-03 13:00
        kirabo::storeWorkingFolder(folder);

        TForm1 form;
        form.FormCreate();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // By name nothing is marked: the dates play no part.
        for (int row = 0; row < 4; ++row)
            QVERIFY(!rowShown(form.ListBox1, row).italic);

        form.N8->trigger();
        const struct {
            const char* name;
            const char* tooltip;
            bool marked;
        } expected[] = {
            {"c.jpg", "撮影日時 2024/05/03 10:00:00", false},
            {"b.jpg", "更新日時 2024/05/03 11:00:00", true},
            {"d.jpg", "撮影日時 2024/05/03 12:00:00", false},
            {"a.jpg", "更新日時 2024/05/03 13:00:00", true},
        };
        QCOMPARE(form.ListBox1->model()->rowCount(), 4);
        for (int row = 0; row < 4; ++row) {
            const Row shown = rowShown(form.ListBox1, row);
            QCOMPARE(shown.name, QString::fromUtf8(expected[row].name));
            QCOMPARE(shown.tooltip, QString::fromUtf8(expected[row].tooltip));
            QCOMPARE(shown.italic, expected[row].marked);
            // Red means "cannot be renamed"; these rows can.
            QVERIFY(!shown.red);
            QVERIFY(!rowShown(form.ListBox2, row).red);
            QCOMPARE(shown.spoken, expected[row].marked ? shown.name + QStringLiteral(" (撮影日時なし)") : QString());
        }
        QVERIFY(form.Button1->isEnabled());

        // The confirmation says how many are placed by their modification time.
        QString asked;
        QTimer::singleShot(50, qApp, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                asked = box->text();
                QTest::keyClick(box, Qt::Key_Escape);
            }
        });
        QTest::mouseClick(form.Button1, Qt::LeftButton);
        QVERIFY2(asked.contains(QStringLiteral("撮影日時の順に連番を付けます。\n"
                                               "2 個のﾌｧｲﾙは撮影日時が読めないため、更新日時の順に置きます。")),
                 qPrintable(asked));
        QVERIFY(!asked.contains(QStringLiteral("日時が分からない")));

        // Back to the names: the marks go with the dates.
        form.N4->trigger();
        for (int row = 0; row < 4; ++row)
            QVERIFY(!rowShown(form.ListBox1, row).italic);
    }
};

QTEST_MAIN(DateOrderMarksTest)
#include "DateOrderMarksTest.moc"
