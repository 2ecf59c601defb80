#pragma once
// Watches for the modal boxes a window test sets off: each one's title and
// text are recorded and it is answered with Enter.

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

class ModalWatch {
public:
    ModalWatch()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box || box == answered_)
                return;
            answered_ = box;
            if (auto* message = qobject_cast<QMessageBox*>(box)) {
                titles << message->windowTitle();
                texts << message->text();
            } else {
                titles << box->windowTitle();
                texts << QString();
            }
            QTest::keyClick(box, Qt::Key_Return);
        });
        timer_.start();
    }

    QStringList titles;
    QStringList texts;

private:
    QTimer timer_;
    // Guarded: the next box may be made where the last one was destroyed.
    QPointer<QWidget> answered_;
};
