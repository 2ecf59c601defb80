#pragma once
// The application object and the guard every event handler runs under.
//
// Qt's own libraries are built without exception support, so an error must
// never unwind through Qt's signal or event dispatch. Each handler therefore
// runs its body through runHandler(), which catches the error, puts the
// cursor back and shows the error box; the application's notify() does the
// same for whatever an event handler lets through.

#include <QApplication>
#include <functional>

class QWidget;

class KiraboApplication : public QApplication {
public:
    KiraboApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Runs `handler`. An error escaping it ends it: the wait cursor is taken
// down, the error box shows the message over `parent`, and false is returned.
bool runHandler(QWidget* parent, const std::function<void()>& handler);
