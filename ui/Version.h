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

    // The controls, under the names the box's design gives them.
    // Name: role — caption (what it shows).
    QLabel* Image1;        // the program's icon
    QLabel* Label1;        // program and version — "Kirabo Version …"
    QLabel* Label2;        // the operating system's name
    QLabel* Label3;        // copyright — "Copyright (C) Kirabo の開発者"
    QLabel* Label4;        // edition — "Linux / Qt 版"
    QFrame* Bevel1;        // line under the copyright block
    QLabel* Label5;        // caption of Label6 — "ｻﾎﾟｰﾄ:"
    QLabel* Label6;        // support address (empty)
    QLabel* Label8;        // caption of Label9 — "ｳｪﾌﾞﾍﾟｰｼﾞ:"
    QLabel* Label9;        // web page (empty)
    QFrame* Bevel2;        // line above the build block
    QLabel* Label12;       // caption of Label10 — "開発言語:"
    QLabel* Label10;       // the compiler the program was built with
    QLabel* Label11;       // the Qt version it runs on — "Qt …"
    QPushButton* Button1;  // close the box — "OK"

protected:
    void showEvent(QShowEvent* event) override;
};

// About1Click's work: make the box, show it modally, let it free itself.
void showAboutBox(QWidget* parent);
