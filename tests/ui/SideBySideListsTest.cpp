// The two lists read as one table: scrolled, chosen and hovered together,
// and a name too long for its list keeps its end in sight.

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListView>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QScrollBar>
#include <QTest>
#include <QTextItem>
#include <QToolTip>
#include <QWheelEvent>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Startup.h"
#include "TempFolder.h"
#include "Unit1.h"
#include "WorkingFolder.h"

namespace {

// A 60-character phone name; its end is the part that tells it apart.
const QString longName = QStringLiteral("PXL_20240512_080000123.PORTRAIT.ORIGINAL_from_my_phone_7.jpg");

// A folder of files the window lists, with its own settings and journal.
struct Folder {
    // The tests declare the folder before the window, so it is destroyed after it and the files
    // outlast the window that lists them.
    explicit Folder(const std::vector<std::string>& names)
    {
        files.isolateUserFolders();
        for (const std::string& name : names)
            writeFile(files / name, "");
    }
    std::string path() const { return files.path(); }
    TempFolder files;
};

std::vector<std::string> numberedNames(int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[32];
        // Padding to four digits makes name order the same as number order, so row 40 is
        // IMG_0040.jpg. The buffer has room to spare for that, and snprintf would cut a longer
        // name short instead of overrunning.
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        names.emplace_back(name);
    }
    return names;
}

void startOn(TForm1& form, const Folder& folder)
{
    // The folder is handed over as a path, so the process's current folder plays no part here. The
    // check below returns just from this helper when it fails; the failure is still recorded.
    startMainWindow(form, folder.path());
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
}

// Looks just inside the corner to find the row at the top. With no row there the index is invalid
// and the result is -1.
int topRow(const QListView* list) { return list->indexAt(QPoint(2, 2)).row(); }

int chosenRow(const QListView* list)
{
    const QModelIndexList chosen = list->selectionModel()->selectedIndexes();
    // Returns -1 both when nothing is chosen and when several rows are, so a comparison with a row
    // number also proves that it is the one chosen row.
    return chosen.size() == 1 ? chosen.front().row() : -1;
}

// The texts a widget draws, as its paint engine is asked to draw them.
class DrawnText : public QPaintDevice {
public:
    explicit DrawnText(QSize size) : size_(size) {}
    // The method is const but must hand out an engine that can be written to, which is why engine_
    // is mutable.
    QPaintEngine* paintEngine() const override { return &engine_; }
    // Joined without a separator, because one line of text may reach the engine in several pieces,
    // for instance where the font changes for a character.
    QString text() const { return engine_.texts.join(QString()); }

protected:
    // Reports the viewport's size with a depth of 32, 96 dpi and a scale of 1, so text is laid out
    // for the same width as on screen and the names are cut accordingly.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt reads this metric as a fixed-point number, so a ratio of 1 has to be given as the
            // scale factor itself. A plain 1 would mean a ratio close to zero.
            return int(devicePixelRatioFScale());
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    struct Engine : QPaintEngine {
        // Claims every feature so that QPainter passes the text down as text items and does not
        // emulate something the engine says it lacks.
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        // The item carries the text as the view laid it out, after any cutting, so the ellipsis is
        // in it. The other drawing calls are ignored.
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
        Type type() const override { return User; }
        QStringList texts;
    };
    QSize size_;
    mutable Engine engine_;
};

// What the first row of `list` shows on screen.
QString drawnFirstRow(QListView* list)
{
    QWidget* viewport = list->viewport();
    const QRect row = list->visualRect(list->model()->index(0, 0));
    DrawnText canvas(viewport->size());
    // The region limits the painting to the first row, so the names below it do not get into the
    // collected text.
    viewport->render(&canvas, QPoint(), QRegion(row));
    return canvas.text();
}

// The tooltip the mouse brings up, resting on row `row` of `list`.
QString tipAt(QListView* list, int row)
{
    // A tooltip from an earlier step may fade out with a delay, and its text would be taken for
    // the new one. If it does not go away, a readable message is returned, which makes the
    // caller's comparison fail with its reason.
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
        return QStringLiteral("(the last tooltip stays up)");
    const QPoint at = list->visualRect(list->model()->index(row, 0)).center();
    // The event is sent straight to the viewport, so there is no hover delay to wait for. It needs
    // the point twice: in the viewport for finding the row, on the screen for placing the tooltip.
    QHelpEvent event(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

}  // namespace

class SideBySideListsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void scrollingEitherListScrollsTheOther_data()
    {
        using Scroll = std::function<void(TForm1&)>;
        // The action itself is a column, so one test body serves the five ways of scrolling,
        // whether by code, bar, wheel or keys.
        QTest::addColumn<Scroll>("scroll");
        QTest::addColumn<bool>("atRow40");  // scrolled to put row 40 of 100 at the top
        QTest::newRow("before-list's bar to row 40") << Scroll([](TForm1& form) {
            form.ListBox1->scrollTo(form.ListBox1->model()->index(40, 0), QAbstractItemView::PositionAtTop);
        }) << true;
        QTest::newRow("after-list's bar dragged down") << Scroll([](TForm1& form) {
            QScrollBar* bar = form.ListBox2->verticalScrollBar();
            // Moves the slider as a drag would, to the middle of its range whatever the row height
            // is. The exact row then depends on the style, hence false for atRow40.
            bar->setSliderPosition(bar->maximum() / 2);
        }) << false;
        QTest::newRow("wheel on the after-list") << Scroll([](TForm1& form) {
            QWidget* viewport = form.ListBox2->viewport();
            const QPointF at(viewport->rect().center());
            for (int notch = 0; notch < 4; ++notch) {
                // A vertical angle of -120 is one notch towards the user, so the four rounds
                // scroll down by four notches.
                QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(viewport, &wheel);
            }
        }) << false;
        QTest::newRow("Page Down twice in the before-list") << Scroll([](TForm1& form) {
            // The click gives the list the focus and a current row, so that the page keys have a
            // place to start from.
            QTest::mouseClick(form.ListBox1->viewport(), Qt::LeftButton, {},
                              form.ListBox1->visualRect(form.ListBox1->model()->index(0, 0)).center());
            QTest::keyClick(form.ListBox1, Qt::Key_PageDown);
            QTest::keyClick(form.ListBox1, Qt::Key_PageDown);
        }) << false;
        QTest::newRow("End in the after-list") << Scroll([](TForm1& form) {
            QTest::mouseClick(form.ListBox2->viewport(), Qt::LeftButton, {},
                              form.ListBox2->visualRect(form.ListBox2->model()->index(0, 0)).center());
            QTest::keyClick(form.ListBox2, Qt::Key_End);
        }) << false;
    }

    // Whichever list is scrolled, and however, both show the same first row.
    void scrollingEitherListScrollsTheOther()
    {
        // The type is written out because the alias Scroll is local to the _data function. It must
        // be the very type given to addColumn, or the fetch fails.
        QFETCH(std::function<void(TForm1&)>, scroll);
        QFETCH(bool, atRow40);
        Folder folder(numberedNames(100));
        TForm1 form;
        startOn(form, folder);
        QCOMPARE(form.ListBox1->model()->rowCount(), 100);
        QCOMPARE(topRow(form.ListBox1), 0);

        scroll(form);
        const int top = topRow(form.ListBox1);
        // Without this check a scroll that did nothing would pass, since both lists would still
        // agree on row 0.
        QVERIFY2(top > 0, "the list did not scroll");
        if (atRow40)
            QCOMPARE(top, 40);
        QCOMPARE(topRow(form.ListBox2), top);
        // Checked besides the first row, because two lists could show the same first row and still
        // be a part of a row apart.
        QCOMPARE(form.ListBox2->verticalScrollBar()->value(), form.ListBox1->verticalScrollBar()->value());
        // Pads the row to the plan's two digits: row 40 must read NEW40.jpg, and row 7 would read
        // NEW07.jpg.
        QCOMPARE(form.ListBox2->model()->index(top, 0).data().toString(),
                 QStringLiteral("NEW%1.jpg").arg(top, 2, 10, QLatin1Char('0')));

        // A plan made anew (the prefix changed) keeps both where they were.
        form.ComboBox1->setFocus(Qt::OtherFocusReason);
        form.ComboBox1->setEditText(QStringLiteral("Kyoto"));
        // Enter makes the plan anew with as many rows as before. The after-list gets new texts,
        // which must not send either list back to the top.
        QTest::keyClick(form.ComboBox1->lineEdit(), Qt::Key_Return);
        QCOMPARE(form.ListBox2->model()->index(top, 0).data().toString(),
                 QStringLiteral("Kyoto%1.jpg").arg(top, 2, 10, QLatin1Char('0')));
        QCOMPARE(topRow(form.ListBox1), top);
        QCOMPARE(topRow(form.ListBox2), top);
    }

    // A row chosen in either list is chosen in both, by mouse or by keys.
    void choosingARowChoosesItInBoth()
    {
        Folder folder(numberedNames(100));
        TForm1 form;
        startOn(form, folder);

        const QModelIndex row55 = form.ListBox2->model()->index(55, 0);
        // The row has to be in view before the click: the mouse position is taken from its
        // rectangle in the viewport.
        form.ListBox2->scrollTo(row55, QAbstractItemView::PositionAtCenter);
        QTest::mouseClick(form.ListBox2->viewport(), Qt::LeftButton, {}, form.ListBox2->visualRect(row55).center());
        QCOMPARE(chosenRow(form.ListBox2), 55);
        QCOMPARE(chosenRow(form.ListBox1), 55);
        // The current row follows as well as the selection. Otherwise, arrow keys pressed later in
        // the other list would start from an old row.
        QCOMPARE(form.ListBox1->currentIndex().row(), 55);
        QCOMPARE(topRow(form.ListBox1), topRow(form.ListBox2));

        // Down from the last row shown scrolls both and chooses the next row in both.
        QTest::keyClick(form.ListBox2, Qt::Key_Down);
        QCOMPARE(chosenRow(form.ListBox1), 56);
        // Thirty more steps take the choice from 56 to 86, far enough that both lists have to
        // scroll to keep it in view.
        for (int i = 0; i < 30; ++i)
            QTest::keyClick(form.ListBox2, Qt::Key_Down);
        QCOMPARE(chosenRow(form.ListBox1), 86);
        QCOMPARE(chosenRow(form.ListBox2), 86);
        QVERIFY(form.ListBox1->viewport()->rect().contains(form.ListBox1->visualRect(form.ListBox1->currentIndex())));
        QCOMPARE(topRow(form.ListBox1), topRow(form.ListBox2));

        // And back from the before-list.
        const QModelIndex row3 = form.ListBox1->model()->index(3, 0);
        form.ListBox1->scrollTo(row3);
        QTest::mouseClick(form.ListBox1->viewport(), Qt::LeftButton, {}, form.ListBox1->visualRect(row3).center());
        QCOMPARE(chosenRow(form.ListBox2), 3);
        QCOMPARE(topRow(form.ListBox1), topRow(form.ListBox2));

        // Another folder of as many files starts at its top, nothing chosen.
        form.ListBox1->scrollTo(form.ListBox1->model()->index(60, 0), QAbstractItemView::PositionAtTop);
        QCOMPARE(topRow(form.ListBox2), 60);
        Folder other(numberedNames(100));
        // The folder is stored first and then read back by ReadRegDir, the way the engine learns
        // of a new working folder here.
        kirabo::storeWorkingFolder(other.path());
        form.engine().ReadRegDir();
        QCOMPARE(form.engine().FolderPath(), other.path() + "/");
        for (const QListView* list : {form.ListBox1, form.ListBox2}) {
            QCOMPARE(topRow(list), 0);
            QCOMPARE(chosenRow(list), -1);
        }
    }

    // Cut in the middle, a long name still shows its number and extension;
    // its tooltip has it whole, above the date that placed it.
    void aLongNameShowsItsEnd()
    {
        QCOMPARE(longName.size(), 60);
        setenv("TZ", "UTC", 1);
        tzset();
        Folder folder({longName.toStdString(), "z.jpg"});
        for (const std::string& name : {std::string("z.jpg"), longName.toStdString()}) {
            // Both files get the same time, so ordering by date leaves the long name in row 0,
            // where the later checks look for it.
            const timespec both[2] = {{1714730400, 0}, {1714730400, 0}};  // 2024-05-03 10:00
            QCOMPARE(utimensat(AT_FDCWD, (folder.files / name).c_str(), both, 0), 0);
        }
        TForm1 form;
        startOn(form, folder);
        // Ends in a space on purpose: the drawn name is later expected to end in " 00.jpg", with
        // the space from the prefix still in sight.
        const QString prefix = QStringLiteral("Holiday in Kyoto with the whole family, spring ");
        form.ComboBox1->setFocus(Qt::OtherFocusReason);
        form.ComboBox1->setEditText(prefix);
        QTest::keyClick(form.ComboBox1->lineEdit(), Qt::Key_Return);
        QCOMPARE(form.ListBox1->model()->index(0, 0).data().toString(), longName);
        QCOMPARE(form.ListBox2->model()->index(0, 0).data().toString(), prefix + QStringLiteral("00.jpg"));

        const QString before = drawnFirstRow(form.ListBox1);
        // Where the cut falls depends on the font and the width, so just the two ends and the
        // ellipsis (U+2026) between them are checked.
        QVERIFY2(before.startsWith(QStringLiteral("PXL_")) && before.contains(QChar(0x2026))
                     && before.endsWith(QStringLiteral("_7.jpg")),
                 qPrintable(before));
        const QString after = drawnFirstRow(form.ListBox2);
        QVERIFY2(after.startsWith(QStringLiteral("Holi")) && after.contains(QChar(0x2026))
                     && after.endsWith(QStringLiteral(" 00.jpg")),
                 qPrintable(after));

        QCOMPARE(tipAt(form.ListBox1, 0), longName);
        QCOMPARE(tipAt(form.ListBox2, 0), prefix + QStringLiteral("00.jpg"));
        // A name that fits has nothing to add.
        QCOMPARE(tipAt(form.ListBox1, 1), QString());
        // A screen reader says the whole name.
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(form.ListBox1);
        // Checked before use because either pointer may be null; the test then ends here with a
        // failure instead of a crash.
        QVERIFY(spoken && spoken->tableInterface());
        // The name must come from the model's data and not from the shortened text that was drawn.
        QCOMPARE(spoken->tableInterface()->cellAt(0, 0)->text(QAccessible::Name), longName);

        // By date the tooltip keeps the date, below the whole name.
        form.N8->trigger();
        QCOMPARE(form.ListBox1->model()->index(0, 0).data().toString(), longName);
        QCOMPARE(tipAt(form.ListBox1, 0), longName + QStringLiteral("\n更新日時 2024/05/03 10:00:00"));
        // The short name z.jpg fits its list, so its tooltip holds just the date, without a name
        // line above it.
        QCOMPARE(tipAt(form.ListBox1, 1), QStringLiteral("更新日時 2024/05/03 10:00:00"));

        // A row reached with the keys shows the same tooltip.
        QToolTip::hideText();
        QTest::mouseClick(form.ListBox1->viewport(), Qt::LeftButton, {},
                          form.ListBox1->visualRect(form.ListBox1->model()->index(1, 0)).center());
        // The click chose row 1, so Up lands on row 0, the cut name. The old tooltip was hidden
        // before, so the one found now belongs to the key press.
        QTest::keyClick(form.ListBox1, Qt::Key_Up);
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), longName + QStringLiteral("\n更新日時 2024/05/03 10:00:00"));
    }
};

QTEST_MAIN(SideBySideListsTest)
#include "SideBySideListsTest.moc"
