/*
 * Checks update::namesRefusal, which compares the listed file names with the program's directory
 * and with each other and returns an empty text or the reason for refusal. Each case runs as its
 * own test in a new temporary directory with the same contents.
 */
#include "update/UpdateNames.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct NamesCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* label;
    QStringList names;
    QByteArray refusal;  // empty: accepted
};

class UpdateNames : public ::testing::TestWithParam<NamesCase> {};

// The program's directory holds the program file, a Log directory, a link to
// it and an ordinary file.
TEST_P(UpdateNames, AreRefusedOrAccepted) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("Log"));
    // A link to a directory must be refused like the directory itself.
    ASSERT_TRUE(QFile::link(dir.filePath("Log"), dir.filePath("LogLink")));
    // This file shows that an existing ordinary file may be listed: the case "Ordinary" includes
    // it and is accepted.
    QFile plain(dir.filePath("gate_card.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    EXPECT_EQ(update::namesRefusal(dir.path(), "QelmTcpGate", GetParam().names), GetParam().refusal);
}

const QByteArray kLists = "the update description lists ";

// Letter case counts differently by rule. The reserved endings match in any case but only at the
// very end, so "a.bak.txt" passes. Directories match exactly, so "log" passes beside "Log", which
// needs a case-sensitive file system. Any spelling of the program's name means the program file,
// so "QelmTcpGate" with "qelmtcpgate" is a name listed twice, while "Tool.exe" with "TOOL.EXE" is
// two names differing only in case.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateNames,
    ::testing::Values(
        NamesCase{"Ordinary", {"QelmTcpGate", "tool.exe", "gate_card.txt", "readme.txt"}, {}},
        NamesCase{"ProgramInAnotherCase", {"QELMTCPGATE", "tool.exe"}, {}},
        NamesCase{"SuffixInsideTheName", {"a.bak.txt", "b.uTMPx", "c.uOLD.d"}, {}},
        NamesCase{"Directory", {"tool.exe", "Log"}, kLists + "\"Log\", an existing directory"},
        NamesCase{"LinkToADirectory", {"LogLink"}, kLists + "\"LogLink\", an existing directory"},
        NamesCase{"DirectoryInAnotherCaseIsAFile", {"log"}, {}},
        NamesCase{"Temporary", {"tool.exe.uTMP", "tool.exe"},
                  kLists + "\"tool.exe.uTMP\", a name ending in .uTMP that the update keeps for its own files"},
        NamesCase{"TemporaryInAnotherCase", {"x.utmp"}, kLists + "\"x.utmp\", a name ending in .uTMP that the update keeps for its own files"},
        NamesCase{"Held", {"config.ini.uOLD"}, kLists + "\"config.ini.uOLD\", a name ending in .uOLD that the update keeps for its own files"},
        NamesCase{"ProgramBackup", {"QelmTcpGate.bak"}, kLists + "\"QelmTcpGate.bak\", a name ending in .bak that the update keeps for its own files"},
        NamesCase{"BackupInAnotherCase", {"notes.BAK"}, kLists + "\"notes.BAK\", a name ending in .bak that the update keeps for its own files"},
        NamesCase{"Twice", {"tool.exe", "tool.exe"}, kLists + "\"tool.exe\" twice"},
        NamesCase{"ProgramTwiceInTwoCases", {"QelmTcpGate", "qelmtcpgate"}, kLists + "\"QelmTcpGate\" twice"},
        NamesCase{"CaseOnly", {"Tool.exe", "readme.txt", "TOOL.EXE"},
                  kLists + "\"Tool.exe\" and \"TOOL.EXE\", names that differ only in letter case"}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
