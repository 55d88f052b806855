/*
 * Turns the argument list into a CommandLine that names one action, without printing or exiting
 * itself. A refusal travels back as a value with its text, so the caller decides where it goes and
 * which status ends the process. Checks run from the general to the particular: syntax, stray
 * arguments, help, version, then the site directory.
 */
#include "console/CommandLine.h"

#include "ProgramVersion.h"
#include "update/UpdatePublicKey.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace {

struct Options {
    QCommandLineParser parser;
    // Descriptions live in helpText(), which the parser's own help cannot give
    // without an application object.
    QCommandLineOption help{{"h", "help"}, {}};
    QCommandLineOption version{"version", {}};
    // The value name "DIR" makes the parser expect a value. Without it --site would be a plain
    // switch and the directory a stray argument, which is refused.
    QCommandLineOption site{"site", {}, "DIR"};

    Options() {
        parser.addOption(help);
        parser.addOption(version);
        parser.addOption(site);
    }
};

CommandLine refused(const QByteArray& why) {
    return CommandLine{CommandLine::Action::Refuse, {}, why + "\nTry 'QelmTcpGate --help'."};
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    Options options;
    // The parser expects the program name first.
    if (!options.parser.parse(QStringList{QStringLiteral("QelmTcpGate")} + arguments))
        return refused(options.parser.errorText().toLocal8Bit());
    if (!options.parser.positionalArguments().isEmpty())
        return refused("Unexpected argument: " + options.parser.positionalArguments().constFirst().toLocal8Bit());
    // Help wins over version, and both win over a bad site: "--help --site /nowhere" still prints
    // the help, because DIR is checked only further down.
    if (options.parser.isSet(options.help))
        return CommandLine{CommandLine::Action::ShowHelp, {}, {}};
    if (options.parser.isSet(options.version))
        return CommandLine{CommandLine::Action::ShowVersion, {}, {}};
    CommandLine line;
    if (options.parser.isSet(options.site)) {
        const QStringList values = options.parser.values(options.site);
        // values() keeps each occurrence, while value() would silently take the last one.
        if (values.size() > 1)
            return refused("--site is given more than once");
        const QFileInfo dir(values.constFirst());
        if (values.constFirst().isEmpty() || !dir.isDir())
            return refused("--site: \"" + values.constFirst().toLocal8Bit() + "\" is not a directory");
        // Made absolute here, so a later change of working directory cannot move the site. Started
        // in /srv, "gates/../site/" becomes "/srv/site".
        line.siteDir = QDir::cleanPath(dir.absoluteFilePath());
    }
    return line;
}

QByteArray versionText() {
    const QByteArray key = builtInUpdatePublicKey();
    return "QelmTcpGate " + QByteArray(kVersion) + "\nUpdate public key: " + (key.isEmpty() ? "none" : key) + "\n";
}

QByteArray helpText() {
    return "Usage: QelmTcpGate [--site DIR]\n"
           "       QelmTcpGate --version | --help\n"
           "\n"
           "Gateway for turnstile and gate controllers: headless (traffic on standard output)\n"
           "without DISPLAY and WAYLAND_DISPLAY, with its operator window otherwise.\n"
           "\n"
           "  --site DIR   keep the settings (QelmTcpGate.ini), the code lists and Log/ in DIR\n"
           "               instead of the executable's directory\n"
           "  --version    print the version and the built-in update key, and exit\n"
           "  -h, --help   print this help, and exit\n";
}
