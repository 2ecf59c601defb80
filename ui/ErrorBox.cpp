#include "ErrorBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "AppFont.h"

QString errorBoxText(const QString& message)
{
    if (message.isEmpty())
        return message;
    // Compare whole characters, not UTF-16 units: a character outside the
    // basic plane ends in a low surrogate, which must not decide.
    const QList<uint> characters = message.toUcs4();
    if (characters.back() <= uint('.'))
        return message;
    return message + QLatin1Char('.');
}

void showErrorBox(QWidget* parent, const QString& message)
{
    if (!parent)
        parent = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Kirabo"), errorBoxText(message), QMessageBox::NoButton,
                    parent);
    box.setFont(appFont());
    // Folder and file names are shown as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}
