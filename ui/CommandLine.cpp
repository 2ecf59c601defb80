#include "CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace {

constexpr int usageError = 2;

QString description()
{
    return QStringLiteral("Gives every file of one folder a uniform name: a prefix, a running number\n"
                          "and the extension. Lists FOLDER, or else the folder chosen last, or else\n"
                          "the current folder.");
}

// The options Qt 6 takes out of the command line: QCoreApplication's,
// QGuiApplication's, QApplication's and the X11 platform's, each also with
// "--". The first take the next argument as their value, unless given as
// -name=value.
constexpr char toolkitOptionsWithValue[] =
    " platform platformpluginpath platformtheme plugin qwindowgeometry geometry qwindowtitle title qwindowicon icon"
    " session style stylesheet display name visual ";
constexpr char toolkitSwitches[] = " reverse testability widgetcount qdevel qdebug dograb nograb qmljsdebugger ";

// How many arguments from `argument` on are one of Qt's options: 0, 1 or 2.
int toolkitOptionLength(const QString& argument, bool valueFollows)
{
    if (!argument.startsWith(QLatin1Char('-')))
        return 0;
    QString name = argument.mid(argument.startsWith(QStringLiteral("--")) ? 2 : 1);
    // -style=fusion, -qmljsdebugger=port:1234
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    const bool valueAttached = equals >= 0;
    if (valueAttached)
        name.truncate(equals);
    if (name.isEmpty() || name.contains(QLatin1Char(' ')))
        return 0;
    const QString word = QLatin1Char(' ') + name + QLatin1Char(' ');
    if (QLatin1String(toolkitOptionsWithValue).contains(word))
        return !valueAttached && valueFollows ? 2 : 1;
    return QLatin1String(toolkitSwitches).contains(word) ? 1 : 0;
}

}  // namespace

QStringList withoutToolkitOptions(const QStringList& arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size();) {
        const int length = i == 0 ? 0 : toolkitOptionLength(arguments[i], i + 1 < arguments.size());
        if (length == 0)
            kept << arguments[i++];
        else
            i += length;
    }
    return kept;
}

CommandLine readCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    // Not addHelpOption(): its --help-all would promise Qt's options, which
    // are not known before the application object is made.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FOLDER"), QStringLiteral("The folder to list."),
                                 QStringLiteral("[FOLDER]"));

    CommandLine line;
    const QString program = arguments.isEmpty() ? QStringLiteral("kirabo") : QFileInfo(arguments.front()).fileName();
    if (!parser.parse(arguments)) {
        line.action = CommandLine::Action::Refuse;
        line.text = parser.errorText();
        return line;
    }
    if (parser.isSet(help)) {
        // The parser names the program only through the application object,
        // which is not made for --help, so the usage line is written here.
        QString text = parser.helpText();
        text.replace(0, text.indexOf(QLatin1Char('\n')), QStringLiteral("Usage: %1 [options] [FOLDER]").arg(program));
        line.action = CommandLine::Action::ShowHelp;
        line.text = text;
        return line;
    }
    if (parser.isSet(version)) {
        line.action = CommandLine::Action::ShowVersion;
        line.text =
            QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion());
        return line;
    }
    const QStringList folders = parser.positionalArguments();
    if (folders.size() > 1) {
        line.action = CommandLine::Action::Refuse;
        line.text = QStringLiteral("Only one folder can be given.");
        return line;
    }
    if (!folders.isEmpty()) {
        if (folders.front().isEmpty()) {
            line.action = CommandLine::Action::Refuse;
            line.text = QStringLiteral("The folder is an empty text.");
            return line;
        }
        line.folder = folders.front();
    }
    return line;
}

int finishCommandLine(const CommandLine& line)
{
    switch (line.action) {
    case CommandLine::Action::ShowHelp:
    case CommandLine::Action::ShowVersion:
        std::fputs(line.text.toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Refuse:
        std::fprintf(stderr,
                     "kirabo: %s\nUsage: kirabo [options] [FOLDER]\nTry 'kirabo --help' for more information.\n",
                     line.text.toLocal8Bit().constData());
        return usageError;
    case CommandLine::Action::Start:
        break;
    }
    return 0;
}
