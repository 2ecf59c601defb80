#pragma once
// The about box, made for each showing and destroyed when it closes.

class QWidget;

// About1Click's work: make the box, show it modally, let it free itself.
void showAboutBox(QWidget* parent);
