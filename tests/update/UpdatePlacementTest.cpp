/*
 * Checks update::placeFiles, which moves downloaded files from their temporary names to their
 * final ones in the program's directory. A test writes the old files, puts the new ones under
 * their temporary names with delivered(), calls placeFiles with the program's path and the listed
 * names, and compares the entire directory with the expected contents. That comparison also
 * catches leftovers and files deleted by mistake. The tests cover the backup of the program, stale
 * .001 files, permissions, and the return to the old state after a failure.
 */
#include "update/UpdatePlacement.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>

namespace {

using Files = std::map<QString, QByteArray>;

// The program's directory with a running program file in it.
class UpdatePlacement : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Uses dir in its initialiser, so it must stay declared after it.
    QString program = dir.filePath("QelmTcpGate");

    void SetUp() override {
        // Gives the old program mode 0755. Files from write() have no run bit, so a run bit on the
        // new program must have been carried over from the old one.
        write("QelmTcpGate", "old program");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }

    // A failed ASSERT leaves only this function; the calling test is marked as failed but goes on.
    void write(const QString& name, const QByteArray& content) const {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(content), content.size());
    }

    // A downloaded file waiting to be placed.
    void delivered(const QString& listedName, const QByteArray& content) const {
        // tempPathFor() gives a full path and write() wants a name, so the directory and the slash
        // after it are cut off: "tool.exe" is written as "tool.exe.uTMP".
        write(update::tempPathFor(dir.path(), listedName).mid(dir.path().size() + 1), content);
    }

    Files files() const {
        Files out;
        // Hidden entries are included, so no leftover escapes the comparison. A directory appears
        // as "<dir>" without its contents, and a file that can't be opened as "?".
        for (const QFileInfo& entry : QDir(dir.path()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            QFile file(entry.filePath());
            out[entry.fileName()] = entry.isDir() ? QByteArray("<dir>") : (file.open(QIODevice::ReadOnly) ? file.readAll() : "?");
        }
        return out;
    }
};

TEST_F(UpdatePlacement, ProgramFileMovesToBakAndAnOlderBakGoes) {
    write("QelmTcpGate.bak", "older backup");
    delivered("QelmTcpGate", "new program");
    const auto outcome = update::placeFiles(program, {"QelmTcpGate"});
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    // The older backup is gone, replaced by the program that was running, and no .uTMP file
    // remains.
    EXPECT_EQ(files(), (Files{{"QelmTcpGate", "new program"}, {"QelmTcpGate.bak", "old program"}}));
    EXPECT_TRUE(QFile::permissions(program) & QFile::ExeOwner);
    EXPECT_TRUE(QFile::permissions(program) & QFile::ExeOther);
}

TEST_F(UpdatePlacement, ANameDifferingOnlyInCaseReplacesTheProgramFileUnderItsOwnName) {
    delivered("QELMTCPGATE", "new program");
    const auto outcome = update::placeFiles(program, {"QELMTCPGATE"});
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    // The listed spelling only selects the program file; the name on disk stays "QelmTcpGate".
    EXPECT_EQ(files(), (Files{{"QelmTcpGate", "new program"}, {"QelmTcpGate.bak", "old program"}}));
    EXPECT_TRUE(QFile::permissions(program) & QFile::ExeOwner);
}

TEST_F(UpdatePlacement, AnExeNameDeletesItsDot001AndOtherNamesDeleteNothingElse) {
    write("tool.001", "stale");
    write("TOOL.001", "other case, kept");
    write("config.001", "kept");
    write("config.ini", "old config");
    write("QelmTcpGate.001", "kept: the program file has no .exe");
    delivered("tool.exe", "new tool");
    delivered("config.ini", "new config");
    // "tool.exe" removes exactly "tool.001", not "TOOL.001". "config.ini" has no .exe ending, so
    // "config.001" stays.
    const auto outcome = update::placeFiles(program, {"tool.exe", "config.ini"});
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(files(), (Files{{"QelmTcpGate", "old program"},
                              {"QelmTcpGate.001", "kept: the program file has no .exe"},
                              {"TOOL.001", "other case, kept"},
                              {"config.001", "kept"},
                              {"config.ini", "new config"},
                              {"tool.exe", "new tool"}}));
}

TEST_F(UpdatePlacement, AnExeProgramFileDeletesItsDot001) {
    // Here the program is the .exe file; the "QelmTcpGate" written by SetUp() is just another file
    // and must stay untouched.
    const QString exeProgram = dir.filePath("QelmTcpGate.exe");
    write("QelmTcpGate.exe", "old");
    write("QelmTcpGate.001", "stale");
    delivered("QELMTCPGATE.EXE", "new");
    ASSERT_TRUE(update::placeFiles(exeProgram, {"QELMTCPGATE.EXE"}).ok);
    EXPECT_EQ(files(), (Files{{"QelmTcpGate", "old program"}, {"QelmTcpGate.exe", "new"}, {"QelmTcpGate.exe.bak", "old"}}));
}

TEST_F(UpdatePlacement, AFileListedWithItsDot001NameIsNotDeletedByItsExe) {
    delivered("tool.exe", "new tool");
    delivered("tool.001", "new companion");
    // The .001 file is listed before its .exe, the order in which a clean-up done with the .exe
    // would delete the file just placed.
    ASSERT_TRUE(update::placeFiles(program, {"tool.001", "tool.exe"}).ok);
    EXPECT_EQ(files()["tool.001"], "new companion");
}

TEST_F(UpdatePlacement, ANewFileIsNotExecutableAndAReplacedOneKeepsItsPermissions) {
    write("script.sh", "old");
    QFile::setPermissions(dir.filePath("script.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    delivered("script.sh", "new");
    delivered("readme.txt", "new");
    ASSERT_TRUE(update::placeFiles(program, {"script.sh", "readme.txt"}).ok);
    // The mask keeps the read, write and run bits of owner, user, group and others, one hex digit
    // each. Qt reports the current user's rights as well, and the test owns the file, so the User
    // flags repeat the Owner flags.
    EXPECT_EQ(QFile::permissions(dir.filePath("script.sh")) & 0x7777,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
                  QFile::ExeUser);
    EXPECT_FALSE(QFile::permissions(dir.filePath("readme.txt")) & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
}

TEST_F(UpdatePlacement, AFailingStepPutsEveryFileBackAndDeletesOnlyTheTemporaryFiles) {
    write("QelmTcpGate.bak", "older backup");
    write("tool.001", "stale");
    write("data.bin", "old data");
    // A directory where data.bin would be held makes its step fail.
    ASSERT_TRUE(QDir(dir.path()).mkpath("data.bin.uOLD/inside"));
    // data.bin, whose step fails, is listed last, behind the program and the .exe, so the test
    // also covers putting those two back.
    delivered("QelmTcpGate", "new program");
    delivered("tool.exe", "new tool");
    delivered("data.bin", "new data");
    const Files before = files();

    const auto outcome = update::placeFiles(program, {"QelmTcpGate", "tool.exe", "data.bin"});
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.error.contains("data.bin")) << outcome.error.toStdString();
    // The snapshot was taken after delivery, so it holds the three .uTMP files. Taking them out
    // gives the state required after the failure: old program, older backup and the stale tool.001
    // all present again.
    Files expected = before;
    expected.erase("QelmTcpGate.uTMP");
    expected.erase("tool.exe.uTMP");
    expected.erase("data.bin.uTMP");
    EXPECT_EQ(files(), expected);
    EXPECT_TRUE(QFile::permissions(program) & QFile::ExeOwner);
}

TEST_F(UpdatePlacement, AMissingDownloadFailsWithoutTouchingTheProgram) {
    delivered("tool.exe", "new tool");
    // Only tool.exe was delivered. Although it is listed first, it must not remain under its final
    // or its temporary name once the program's download proves to be missing.
    const auto outcome = update::placeFiles(program, {"tool.exe", "QelmTcpGate"});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(files(), (Files{{"QelmTcpGate", "old program"}}));
}

TEST_F(UpdatePlacement, RefusedNamesPlaceNothingAndLeaveNoTemporaryFile) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("Log/inside"));
    write("QelmTcpGate.bak", "roll-back copy");
    // Taken before any delivery, so equality below also proves that the refused call removed the
    // temporary files.
    const Files before = files();
    // One list for each kind of refusal: an existing directory, a reserved ending, and two names
    // that differ only in case. In the first two the program itself is valid and must still not be
    // replaced.
    const QStringList refused[] = {{"QelmTcpGate", "Log"}, {"QelmTcpGate", "QelmTcpGate.bak"}, {"tool.exe", "TOOL.exe"}};
    for (const QStringList& names : refused) {
        // Delivered anew in each round, because the refused call before it deleted its temporary
        // files.
        for (const QString& name : names)
            delivered(name, "new " + name.toUtf8());
        const auto outcome = update::placeFiles(program, names);
        EXPECT_FALSE(outcome.ok) << names.join(' ').toStdString();
        EXPECT_TRUE(outcome.error.startsWith("the update description lists")) << outcome.error.toStdString();
        EXPECT_EQ(files(), before) << names.join(' ').toStdString();
    }
}

TEST_F(UpdatePlacement, PlacedFilesTakeOnlyTheReadWriteAndRunBits) {
    // The old files and the directory get set-id bits on top of the usual ones, to show that these
    // are not carried over: 06755 must become 0755 and 02750 must become 0750.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 02775), 0);
    write("helper", "old");
    // Set after write(), since writing to a file can clear its set-id bits.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("helper")).constData(), 06755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 02750), 0);
    delivered("helper", "new");
    delivered("QelmTcpGate", "new program");
    delivered("fresh.txt", "new");
    ASSERT_TRUE(update::placeFiles(program, {"helper", "QelmTcpGate", "fresh.txt"}).ok);
    const auto mode = [this](const QString& name) {
        struct stat status {};
        EXPECT_EQ(::stat(QFile::encodeName(dir.filePath(name)).constData(), &status), 0);
        // Keeps the set-id and sticky bits in the result; masking with 0777 would hide what this
        // test looks for.
        return status.st_mode & 07777;
    };
    EXPECT_EQ(mode("helper"), 0755u);
    EXPECT_EQ(mode("QelmTcpGate"), 0750u);
    // A new file may have no run bit and no special bit. Its read and write bits are left
    // unchecked because they can depend on the process's umask.
    EXPECT_EQ(mode("fresh.txt") & 07111, 0u);
}

}  // namespace
