#pragma once
// The about box, made for each showing and destroyed when it closes.

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

class TVersionF : public QDialog {
    Q_OBJECT
public:
    explicit TVersionF(QWidget* parent = nullptr);

    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QFrame* Bevel1;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label8;
    QLabel* Label9;
    QFrame* Bevel2;
    QLabel* Label12;
    QLabel* Label10;
    QLabel* Label11;
    QPushButton* Button1;

protected:
    void showEvent(QShowEvent* event) override;
};

// About1Click's work: make the box, show it modally, let it free itself.
void showAboutBox(QWidget* parent);
