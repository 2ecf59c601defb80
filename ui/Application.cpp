#include "Application.h"

#include <QCursor>
#include <cstdio>
#include <exception>
#include <string>

#include "ErrorBox.h"
#include "Wording.h"

namespace {

void reportError(QWidget* parent, const std::exception& error)
{
    // The engine's wait cursor guard has already gone; this also covers a
    // handler that set the cursor itself.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    const std::string text = errorText(error);
    // Also where a terminal or the session's log keeps it, after the box is gone.
    std::fprintf(stderr, "kirabo: %s\n", text.c_str());
    showErrorBox(parent, QString::fromUtf8(text));
}

}  // namespace

KiraboApplication::KiraboApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Kirabo"));
}

bool KiraboApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        reportError(nullptr, error);
        return false;
    }
}

bool runHandler(QWidget* parent, const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception& error) {
        reportError(parent, error);
        return false;
    }
}
