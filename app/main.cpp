// The program block: the command line, the application object, the main
// window, the hidden folder dialog, and the event loop until the main window
// closes.

#include <optional>
#include <string>

#include "Application.h"
#include "CommandLine.h"
#include "KiraboVersion.h"
#include "Startup.h"
#include "Unit1.h"
#include "Unit2.h"

namespace {

QStringList argumentList(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The argument that reads as `text`, byte for byte as it was given, so a
// folder name that is not valid UTF-8 still names that folder.
std::string rawArgument(int argc, char** argv, const QString& text)
{
    for (int i = argc - 1; i > 0; --i)
        if (QString::fromLocal8Bit(argv[i]) == text)
            return argv[i];
    return text.toStdString();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Kirabo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KIRABO_VERSION));

    // Read before any window system is touched, so that --help and --version
    // answer also where there is no display.
    const QStringList arguments = argumentList(argc, argv);
    CommandLine line = readCommandLine(arguments);
    if (line.action == CommandLine::Action::ShowHelp || line.action == CommandLine::Action::ShowVersion)
        return finishCommandLine(line);
    // A line refused even without Qt's own options is answered here too:
    // making the application object needs a display, a usage error does not.
    if (line.action == CommandLine::Action::Refuse) {
        const CommandLine ours = readCommandLine(withoutToolkitOptions(arguments));
        if (ours.action != CommandLine::Action::Start)
            return finishCommandLine(ours);
    }

    KiraboApplication application(argc, argv);
    // An option that is not ours may be one of Qt's own (-platform, -session
    // and the like); the application object has taken those out by now.
    if (line.action == CommandLine::Action::Refuse) {
        line = readCommandLine(QCoreApplication::arguments());
        if (line.action != CommandLine::Action::Start)
            return finishCommandLine(line);
    }

    TForm1 Form1;
    std::optional<std::string> folder;
    if (line.folder)
        folder = rawArgument(argc, argv, *line.folder);
    const std::optional<std::string> named = startMainWindow(Form1, folder);

    TForm2 Form2(&Form1);
    // The dialog opens on the folder listed, named or stored.
    if (named)
        Form2.showFolder(*named);
    else
        runHandler(&Form1, [&] { Form2.FormCreate(); });
    Form1.setFolderDialog(&Form2);

    Form1.show();
    return application.exec();
}
