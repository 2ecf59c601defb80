/*
 * Shows a modal about box with the program's version, the operating system, the compiler and the
 * Qt version. showAboutBox makes the dialog, whose constructor places the controls at fixed
 * positions; showEvent then centres it on the screen, and closing it ends the modal loop and frees
 * it.
 */
#include "Version.h"

#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSysInfo>

#include "AppFont.h"
#include "KiraboVersion.h"

namespace {

// The compiler and language this build was made with, e.g. "C++20 (GCC 12.2.0) / Qt".
QString toolchainText()
{
#if defined(__clang__)
    // Tested before GCC because Clang defines __GNUC__ as well.
    const QString compiler = QStringLiteral("Clang " __clang_version__);
#elif defined(__GNUC__)
    const QString compiler = QStringLiteral("GCC " __VERSION__);
#else
    const QString compiler = QStringLiteral("C++ compiler");
#endif
    // The language year is cut out of __cplusplus: 202002 / 100 is 2020, and 2020 % 100 gives 20,
    // shown as "C++20".
    return QStringLiteral("C++%1 (%2) / Qt").arg((__cplusplus / 100) % 100).arg(compiler.trimmed());
}

QLabel* makeLabel(const QString& text, QPoint at, QWidget* parent)
{
    // There is no layout to size the label, so it is fitted to its text once, here; text set later
    // needs another adjustSize.
    auto* label = new QLabel(text, parent);
    label->move(at);
    label->adjustSize();
    return label;
}

// A bevel drawn as its top line only.
QFrame* makeTopLine(QRect geometry, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    // The height passed in is ignored: Bevel2 asks for 5 and still gets 2.
    line->setGeometry(geometry.x(), geometry.y(), geometry.width(), 2);
    return line;
}

QPixmap programIcon()
{
    const QString path = QStringLiteral(":/icons/kirabo-32.png");
    if (QFile::exists(path))
        return QPixmap(path);
    // Without the resource the window icon stands in; if that is unset too, the pixmap is null and
    // the label stays blank.
    return QGuiApplication::windowIcon().pixmap(32, 32);
}

}  // namespace

TVersionF::TVersionF(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Kirabo のﾊﾞｰｼﾞｮﾝ情報"));
    // Set before the labels are made, since they inherit this font and are measured with it.
    setFont(appFont());
    setFixedSize(425, 289);

    Image1 = new QLabel(this);
    Image1->setGeometry(18, 16, 32, 32);
    Image1->setPixmap(programIcon());

    Label1 = makeLabel(QStringLiteral("Kirabo Version " KIRABO_VERSION), {74, 24}, this);
    Label2 = makeLabel(QSysInfo::prettyProductName(), {74, 40}, this);
    Label3 = makeLabel(QStringLiteral("Copyright (C) Kirabo の開発者"), {74, 66}, this);
    Label4 = makeLabel(QStringLiteral("Linux / Qt 版"), {74, 82}, this);
    Bevel1 = makeTopLine({56, 108, 353, 2}, this);
    Label5 = makeLabel(QStringLiteral("ｻﾎﾟｰﾄ:"), {74, 118}, this);
    Label6 = makeLabel(QString(), {80, 134}, this);
    Label8 = makeLabel(QStringLiteral("ｳｪﾌﾞﾍﾟｰｼﾞ:"), {74, 156}, this);
    Label9 = makeLabel(QString(), {80, 174}, this);
    Bevel2 = makeTopLine({56, 200, 353, 5}, this);
    Label12 = makeLabel(QStringLiteral("開発言語:"), {70, 210}, this);
    Label10 = makeLabel(toolchainText(), {78, 228}, this);
    // Read at run time, unlike the compiler text, which is fixed when the program is built.
    Label11 = makeLabel(QStringLiteral("Qt %1").arg(QString::fromLatin1(qVersion())), {186, 242}, this);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(332, 260, 75, 21);
    connect(Button1, &QPushButton::clicked, this, &TVersionF::close);
}

void TVersionF::showEvent(QShowEvent* event)
{
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        // On a free area of 1920 x 1040 at the origin, a 425 x 289 frame gets its top left corner
        // at (747, 375).
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QDialog::showEvent(event);
}

void showAboutBox(QWidget* parent)
{
    // Owned by its parent until it closes; closing deletes it.
    auto* box = new TVersionF(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The box is gone when exec returns, so the pointer must not be used after this.
    box->exec();
}
