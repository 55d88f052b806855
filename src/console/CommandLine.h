#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The gateway's command line. It is read before anything else, so --version
// and --help take no lock and touch no file.
struct CommandLine {
    enum class Action { Run, ShowVersion, ShowHelp, Refuse };
    Action action = Action::Run;
    // Where the settings, the lists and Log/ live (absolute, no trailing
    // slash); empty: beside the executable.
    QString siteDir;
    QByteArray error;  // why the command line is refused, for standard error
};

// Reads `arguments` (without the program name): --version, --help (or -h) and
// --site DIR (or --site=DIR; DIR an existing directory). Anything else is
// refused.
CommandLine parseCommandLine(const QStringList& arguments);

// What --version prints: the program's name and version, and the built-in
// update key, one line each.
QByteArray versionText();

// What --help prints.
QByteArray helpText();

// The exit status of a refused command line.
inline constexpr int kUsageExitStatus = 2;
