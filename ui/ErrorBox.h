#pragma once
// The application's error box: caption "Kirabo", an error icon, one OK.

#include <QString>

class QWidget;

// The message as the box shows it: a full stop is appended unless the last
// character already sorts at or below ".".
QString errorBoxText(const QString& message);

// Shows the box modally over `parent` (or the active window).
void showErrorBox(QWidget* parent, const QString& message);
