/*
 * Calls the command line parser and the version and help texts directly, without starting a
 * gateway. A table covers the lines that give no site directory, accepted or refused; a separate
 * test covers accepted --site values, which need a real directory to compare with. The version
 * test reads the project's CMakeLists.txt, so the source tree must be present when it runs.
 */
#include "console/CommandLine.h"

#include "ProgramVersion.h"
#include "update/UpdatePublicKey.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One row of the table: error stays empty for an accepted line, and for a refusal holds the text
// before the closing hint.
struct LineCase {
    const char* label;
    QStringList arguments;
    CommandLine::Action action;
    QByteArray error;  // start of the refusal's text
};

class CommandLineCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineCases, AreReadOrRefused) {
    const LineCase& c = GetParam();
    const CommandLine line = parseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    // Holds for refusals too: with "--site /tmp --site /" the first value is a usable directory,
    // yet none may be handed on.
    EXPECT_TRUE(line.siteDir.isEmpty());
    // An empty expected text matches any start, so for accepted lines the real check is the
    // isEmpty() in the else branch below.
    EXPECT_TRUE(line.error.startsWith(c.error)) << line.error.toStdString();
    if (c.action == CommandLine::Action::Refuse)
        EXPECT_TRUE(line.error.endsWith("\nTry 'QelmTcpGate --help'.")) << line.error.toStdString();
    else
        EXPECT_TRUE(line.error.isEmpty());
}

using A = CommandLine::Action;

// Labels become part of the test names, so they must be unique and made of letters and digits. In
// SiteTwice both values are existing directories, which leaves the repetition as the only ground
// for refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineCases,
    ::testing::Values(LineCase{"Nothing", {}, A::Run, {}},
                      LineCase{"Version", {"--version"}, A::ShowVersion, {}},
                      LineCase{"Help", {"--help"}, A::ShowHelp, {}},
                      LineCase{"ShortHelp", {"-h"}, A::ShowHelp, {}},
                      LineCase{"HelpWinsOverVersion", {"--version", "--help"}, A::ShowHelp, {}},
                      LineCase{"Unknown", {"--frobnicate"}, A::Refuse, "Unknown option 'frobnicate'."},
                      LineCase{"UnknownBesideVersion", {"--version", "-x"}, A::Refuse, "Unknown option 'x'."},
                      LineCase{"Positional", {"settings.ini"}, A::Refuse, "Unexpected argument: settings.ini"},
                      LineCase{"SiteWithoutDirectory", {"--site"}, A::Refuse, "Missing value after '--site'."},
                      LineCase{"SiteMissing", {"--site", "/nonexistent/qelm"}, A::Refuse,
                               "--site: \"/nonexistent/qelm\" is not a directory"},
                      LineCase{"SiteEmpty", {"--site="}, A::Refuse, "--site: \"\" is not a directory"},
                      LineCase{"SiteAFile", {"--site", "/etc/hostname"}, A::Refuse,
                               "--site: \"/etc/hostname\" is not a directory"},
                      LineCase{"SiteTwice", {"--site", "/tmp", "--site", "/"}, A::Refuse,
                               "--site is given more than once"}),
    [](const auto& test) { return std::string(test.param.label); });

TEST(CommandLine, SiteIsTheDirectoryGivenMadeAbsolute) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("site"));
    const QString site = QDir(dir.path()).filePath("site");
    // The comparison is by text, so a trailing slash and a detour such as "site/../site" must both
    // be reduced to the plain absolute path.
    for (const QStringList& arguments : {QStringList{"--site", site}, QStringList{"--site=" + site + "/"},
                                         QStringList{"--site", site + "/../site"}}) {
        const CommandLine line = parseCommandLine(arguments);
        EXPECT_EQ(line.action, CommandLine::Action::Run);
        EXPECT_EQ(line.siteDir, site) << arguments.join(' ').toStdString();
    }
    // A relative value is resolved against the current directory, which belongs to the whole test
    // process. It is put back before the check, so later tests do not start in a temporary
    // directory that has been removed.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const CommandLine relative = parseCommandLine({"--site", "site"});
    QDir::setCurrent(before);
    EXPECT_EQ(relative.siteDir, site);
}

// The version's one source is project(VERSION) in the top CMakeLists.txt.
TEST(CommandLine, VersionIsTheProjectVersionAndTheBuiltInKey) {
    QFile lists(QStringLiteral(QELM_SOURCE_DIR "/CMakeLists.txt"));
    ASSERT_TRUE(lists.open(QIODevice::ReadOnly));
    // The pattern wants white space after the number: from "project(QelmTcpGate VERSION 1.2.3
    // LANGUAGES CXX)" it captures "1.2.3".
    const QRegularExpressionMatch project =
        QRegularExpression(R"(project\(QelmTcpGate\s+VERSION\s+([0-9.]+)\s)").match(QString::fromUtf8(lists.readAll()));
    ASSERT_TRUE(project.hasMatch());
    EXPECT_EQ(QString::fromLatin1(kVersion), project.captured(1));
    const QByteArray key = builtInUpdatePublicKey();
    EXPECT_EQ(versionText(), "QelmTcpGate " + project.captured(1).toLatin1() + "\nUpdate public key: " +
                                 (key.isEmpty() ? QByteArray("none") : key) + "\n");
}

TEST(CommandLine, HelpNamesEveryOption) {
    const QByteArray help = helpText();
    for (const char* option : {"--site DIR", "--version", "-h, --help"})
        EXPECT_TRUE(help.contains(option)) << option;
}

}  // namespace
