// The program's icon is built into the window library; every program linking
// it must find the icon without registering anything itself.
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QtTest>

// Loads the icon's PNG and SVG files by resource path and checks their size, alpha channel and
// content.
class IconResourceTest : public QObject {
    Q_OBJECT
private slots:
    void pngsHaveTheirSizes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("side");
        QTest::newRow("48") << QStringLiteral(":/icons/kirabo-48.png") << 48;
        QTest::newRow("32") << QStringLiteral(":/icons/kirabo-32.png") << 32;
    }
    void pngsHaveTheirSizes()
    {
        QFETCH(QString, path);
        QFETCH(int, side);
        const QImage image(path);
        // QImage signals a missing or undecodable file only by being null, so this comes before
        // the size check and names the path.
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(image.size(), QSize(side, side));
        QVERIFY(image.hasAlphaChannel());
    }
    void svgIsThere()
    {
        QFile svg(QStringLiteral(":/icons/kirabo.svg"));
        QVERIFY(svg.open(QIODevice::ReadOnly));
        // Searches the raw bytes for the tag, so the test needs no SVG renderer.
        QVERIFY(svg.readAll().contains("<svg"));
    }
    void iconOffersTheSizes()
    {
        QIcon icon;
        icon.addFile(QStringLiteral(":/icons/kirabo-32.png"));
        icon.addFile(QStringLiteral(":/icons/kirabo-48.png"));
        // QIcon does not scale pixmaps up: with only the 32 file loaded, this would give 32x32 and
        // fail.
        QCOMPARE(icon.pixmap(48, 48).size(), QSize(48, 48));
    }
};

QTEST_MAIN(IconResourceTest)
#include "IconResourceTest.moc"
