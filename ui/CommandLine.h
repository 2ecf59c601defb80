#pragma once
// The program's command line: kirabo [FOLDER], --help, --version.

#include <QString>
#include <QStringList>
#include <optional>

struct CommandLine {
    enum class Action { Start, ShowHelp, ShowVersion, Refuse };
    Action action = Action::Start;
    // The folder to list at this start, as given (possibly relative).
    std::optional<QString> folder;
    // For ShowHelp and ShowVersion what goes to standard output, for Refuse
    // the reason, for standard error.
    QString text;
};

// Reads `arguments` (the program's name first). The version is the
// application's version.
CommandLine readCommandLine(const QStringList& arguments);

// `arguments` without the options Qt's application object would take out
// (-platform NAME, -style=NAME, --reverse …) and their values, so that a
// command line can be judged before any window system is touched. Takes out
// no fewer than Qt does: what is refused without them is refused with them.
QStringList withoutToolkitOptions(const QStringList& arguments);

// What main() does for every action but Start: prints the text where it
// belongs and gives the exit status (0, or 2 for a refused command line,
// whose reason and usage go to standard error).
int finishCommandLine(const CommandLine& line);
