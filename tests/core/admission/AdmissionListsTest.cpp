/*
 * Tests the code and card lists, their files and the daily log, with a temporary folder as base
 * and a clock the test can set. Loads and list saves run in the background, so a test starts one
 * and then calls finishLoad or finishSaves before it looks at lists or files; log lines are
 * written before the call returns. Failures are provoked for real, by a folder in a file's place,
 * a missing directory or a cap on file size. The tests then check that old data survives and that
 * a failure and its recovery are each reported once.
 */
#include "console/StateFaces.h"
#include "core/admission/AdmissionLists.h"
#include "core/admission/DailyLog.h"
#include "core/state/GatewayState.h"
#include "support/FakeContext.h"
#include "support/FileSizeCap.h"
#include "support/Loopback.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// The two lines at the top of a new daily log. A load does not skip them, so they come back as the
// first two entries of the log list.
const QByteArray kHeader = "*******======================*****\r\nGenerate Log in computer:  Version=10.2.99\r\n";

// Members are built in the order written: the state uses the context inside the fake, and the
// lists use the state. Destruction runs the other way, so neither outlives what it depends on.
class AdmissionListsTest : public ::testing::Test {
protected:
    FakeContext fake;
    GatewayState state{fake.context};
    AdmissionLists lists{listsFaces(state)};

    // Sets the log name and creates the Log folder, so tests that need a broken folder have to
    // remove it first.
    void SetUp() override { state.LogFileName = dailylog::FixLogFileName(state.context.baseDir, state.now()); }

    static void writeFile(const QString& path, const QByteArray& content) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
    }
    static QByteArray readFile(const QString& path) {
        QFile f(path);
        // The marker keeps a file that cannot be opened apart from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    // Hidden files and folders are included, so a leftover temporary file is seen even if its name
    // starts with a dot.
    QStringList filesInBase() const { return QDir(fake.dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden); }
};

TEST_F(AdmissionListsTest, LogFileIsNamedAfterTheStartDayAndItsFolderIsCreated) {
    EXPECT_EQ(state.LogFileName, fake.path("Log/log_260307.txt"));
    EXPECT_TRUE(QFileInfo(fake.path("Log")).isDir());
    // The name carries two digits each for year, month and day: 24 December 2031 gives 311224.
    EXPECT_EQ(dailylog::fileNameFor("/x", QDateTime(QDate(2031, 12, 24), QTime(23, 59))), "/x/Log/log_311224.txt");
    fake.clock.set(QDateTime(QDate(2026, 3, 8), QTime(0, 0, 1)));
    state.LogFileName = dailylog::FixLogFileName(state.context.baseDir, state.now());  // an existing folder is fine
    EXPECT_EQ(state.LogFileName, fake.path("Log/log_260308.txt"));
}

TEST_F(AdmissionListsTest, WithoutFilesTheListsKeepTheirCaptions) {
    lists.btnLoadFileClick();
    lists.finishLoad();
    // The caption is an ordinary entry at index 0, not a heading kept apart from the list.
    EXPECT_EQ(lists.mmoQRCodeAllow.entries(), QByteArrayList{"Valid QRCode List"});
    EXPECT_EQ(lists.mmoQRCard.entries(), QByteArrayList{"Valid Card List"});
    EXPECT_EQ(lists.mmoQRCodeIN.entries(), QByteArrayList{"QRCode Log"});
    // A missing file is normal and raises no error, unlike one that exists but cannot be read.
    EXPECT_TRUE(fake.dialogs.errors.empty());
}

TEST_F(AdmissionListsTest, LoadFillsTheThreeListsFromTheirFiles) {
    writeFile(fake.path("gate_qrcode.txt"), "Q1\r\nQ2\r\n");
    // Bare line feeds and a last line without an ending are accepted too, so this gives two
    // entries. A closing line ending, as in the code file above, adds no empty entry.
    writeFile(fake.path("gate_card.txt"), "C1\nC2");
    writeFile(state.LogFileName, kHeader + "Q0\r\n");
    lists.btnLoadFileClick();
    lists.finishLoad();
    EXPECT_EQ(lists.mmoQRCodeAllow.entries(), (QByteArrayList{"Q1", "Q2"}));
    EXPECT_EQ(lists.mmoQRCard.entries(), (QByteArrayList{"C1", "C2"}));
    EXPECT_EQ(lists.mmoQRCodeIN.entries(),
              (QByteArrayList{"*******======================*****", "Generate Log in computer:  Version=10.2.99", "Q0"}));
}

TEST_F(AdmissionListsTest, AnUnreadableFileStopsTheLoadWithAnErrorNamingIt) {
    writeFile(fake.path("gate_qrcode.txt"), "Q1\r\n");
    // A folder under the file's name makes the open fail for every user, which permission bits
    // would not do for root.
    ASSERT_TRUE(QDir(fake.dir.path()).mkdir("gate_card.txt"));
    writeFile(state.LogFileName, kHeader);
    lists.mmoQRCodeIN.add("in memory");

    lists.btnLoadFileClick();

    lists.finishLoad();

    // Files are taken in order: codes, cards, log. The codes read before the failure are kept, the
    // cards keep their caption, and the log list stays untouched although its file is readable.
    EXPECT_EQ(lists.mmoQRCodeAllow.entries(), QByteArrayList{"Q1"});
    EXPECT_EQ(lists.mmoQRCard.entries(), QByteArrayList{"Valid Card List"});
    EXPECT_EQ(lists.mmoQRCodeIN.entries(), (QByteArrayList{"QRCode Log", "in memory"}));
    // Opening the same path here yields the system's own reason, so the test does not depend on
    // its wording.
    QFile probe(fake.path("gate_card.txt"));
    ASSERT_FALSE(probe.open(QIODevice::ReadOnly));
    ASSERT_EQ(fake.dialogs.errors.size(), 1u);
    const QByteArray& error = fake.dialogs.errors.front();
    EXPECT_TRUE(error.contains(fake.path("gate_card.txt").toUtf8())) << error.constData();
    EXPECT_TRUE(error.contains(probe.errorString().toUtf8())) << error.constData();
}

TEST_F(AdmissionListsTest, SaveWritesTheValidListWithItsCaption) {
    lists.mmoQRCodeAllow.add("Q1");
    lists.SaveAllowedList();
    lists.finishSaves();
    EXPECT_EQ(readFile(fake.path("gate_qrcode.txt")), QByteArray("Valid QRCode List\r\nQ1\r\n"));
    // Index 0 is the caption, so it leaves the file as well and only Q1 remains.
    lists.mmoQRCodeAllow.remove(0);
    lists.SaveAllowedList();
    lists.finishSaves();
    EXPECT_EQ(readFile(fake.path("gate_qrcode.txt")), QByteArray("Q1\r\n"));
}

TEST_F(AdmissionListsTest, SaveKeepsTheFilePermissions) {
    const QString path = fake.path("gate_qrcode.txt");
    writeFile(path, "old\r\n");
    // Differs from the usual defaults for new files, so a save that swaps in a new file without
    // carrying the permissions over would be noticed.
    const auto perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path, perms));
    lists.SaveAllowedList();
    lists.finishSaves();
    EXPECT_EQ(readFile(path), QByteArray("Valid QRCode List\r\n"));
    // On Unix the User bits describe whoever runs the test, not the file's stored mode, so they
    // are masked out before comparing.
    EXPECT_EQ(QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser), perms);
}

TEST_F(AdmissionListsTest, AReadOnlyListFileKeepsItsContent) {
    const QString path = fake.path("gate_qrcode.txt");
    writeFile(path, "old\r\n");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    lists.mmoQRCodeAllow.add("new");
    lists.SaveAllowedList();
    lists.finishSaves();
    // Replacing a file by renaming needs write access to the folder only, so a read-only list is
    // not protected by the system alone; the save has to respect it.
    EXPECT_EQ(readFile(path), QByteArray("old\r\n"));
    EXPECT_EQ(lists.mmoQRCodeAllow.entries(), (QByteArrayList{"Valid QRCode List", "new"}));
}

TEST_F(AdmissionListsTest, AFailedSaveLeavesTheOldFileWholeAndNoTemporaryFile) {
    const QString path = fake.path("gate_qrcode.txt");
    const QByteArray old = QByteArray("OLD-TICKET\r\n").repeated(100);
    writeFile(path, old);
    // These entries and the caption come to 83,909 bytes, far over the cap of 4096, while the old
    // file has 1200 and fits.
    for (int i = 0; i < 5000; ++i)
        lists.mmoQRCodeAllow.add("NEW-TICKET-" + QByteArray::number(i));
    const QStringList before = filesInBase();
    {
        // The cap must last until finishSaves returns, because the write may still be running
        // after SaveAllowedList. It ends with the block, so the later save can succeed.
        FileSizeCap cap(4096);
        lists.SaveAllowedList();
        lists.finishSaves();
    }
    EXPECT_EQ(readFile(path), old);
    EXPECT_EQ(filesInBase(), before);
    // The caption and 5000 codes: a failed save takes nothing from the list in memory.
    EXPECT_EQ(lists.mmoQRCodeAllow.size(), 5001);

    lists.SaveAllowedList();  // the next save tries again
    lists.finishSaves();
    // The list writes itself into memory to give the expected bytes, separately from the path
    // through the file.
    QBuffer expected;
    expected.open(QIODevice::WriteOnly);
    lists.mmoQRCodeAllow.write(expected);
    EXPECT_EQ(readFile(path), expected.data());
}

// A list small enough to sit in a write buffer fails only when the buffer is
// flushed at the end; that must still leave the old file, not a cut one.
TEST_F(AdmissionListsTest, AShortListCutOffAtTheLastFlushLeavesTheOldFileWhole) {
    const QString path = fake.path("gate_qrcode.txt");
    writeFile(path, "OLD-TICKET\r\n");
    // Twenty codes and the caption make 309 bytes, over the cap of 64 but small enough to be
    // buffered whole.
    for (int i = 0; i < 20; ++i)
        lists.mmoQRCodeAllow.add("NEW-TICKET-" + QByteArray::number(i));
    {
        FileSizeCap cap(64);
        lists.SaveAllowedList();
        lists.finishSaves();
    }
    EXPECT_EQ(readFile(path), "OLD-TICKET\r\n");
}

TEST_F(AdmissionListsTest, FailingSavesAreReportedOnceAndTheirRecoveryOnce) {
    const QString path = fake.path("gate_qrcode.txt");
    const QByteArray shown = QDir::toNativeSeparators(path).toUtf8();
    lists.mmoQRCodeAllow.add("Q1");
    // With the base folder gone there is nowhere to create the file, so both saves fail.
    ASSERT_TRUE(fake.dir.remove());
    for (int i = 0; i < 2; ++i) {
        lists.SaveAllowedList();
        lists.finishSaves();
    }
    EXPECT_FALSE(QFileInfo::exists(path));
    loopback::spin(20);  // the writer's report comes through the event loop
    // A reference, so the line added by the recovery is seen through it further down.
    const auto& lines = state.mmDebugTo.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].startsWith("--List not saved: " + shown + ": ")) << lines[0].toStdString();
    EXPECT_GT(lines[0].size(), ("--List not saved: " + shown + ": ").size());  // the reason follows

    ASSERT_TRUE(QDir().mkpath(fake.dir.path()));
    // The first good save reports the recovery and the second must stay silent.
    for (int i = 0; i < 2; ++i) {
        lists.SaveAllowedList();
        lists.finishSaves();
    }
    loopback::spin(20);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "--List saved again: " + shown);
    EXPECT_EQ(readFile(path), "Valid QRCode List\r\nQ1\r\n");
    EXPECT_TRUE(fake.dialogs.errors.empty());
}

TEST_F(AdmissionListsTest, TheDailyLogGetsItsHeaderOnceAndEveryCodeAsGiven) {
    EXPECT_TRUE(lists.AppendUsedCode("FIRST"));
    EXPECT_EQ(readFile(state.LogFileName), kHeader + "FIRST\r\n");
    // The length is given because the text would otherwise end at the first zero byte: ten letters
    // and four zeros make 14, and all of them must reach the log.
    const QByteArray withZeros("TEN-LETTER\0\0\0\0", 14);
    EXPECT_TRUE(lists.AppendUsedCode(withZeros));
    EXPECT_TRUE(lists.AppendUsedCode("FIRST"));
    EXPECT_EQ(readFile(state.LogFileName), kHeader + "FIRST\r\n" + withZeros + "\r\nFIRST\r\n");
    EXPECT_EQ(lists.mmoQRCodeIN.entries(), QByteArrayList{"QRCode Log"});  // the list is the caller's business
}

TEST_F(AdmissionListsTest, ALogFolderRemovedWhileRunningIsMadeAgain) {
    ASSERT_TRUE(lists.AppendUsedCode("FIRST"));
    ASSERT_TRUE(QDir(fake.path("Log")).removeRecursively());
    EXPECT_TRUE(lists.AppendUsedCode("SECOND"));
    // The header belongs to the file, not to the run: a log that has to be created again gets a
    // new one, and FIRST is gone with the old file.
    EXPECT_EQ(readFile(state.LogFileName), kHeader + "SECOND\r\n");
    EXPECT_TRUE(state.mmDebugTo.lines().empty());
}

TEST_F(AdmissionListsTest, AFailingLogIsReportedOnceAndItsRecoveryOnce) {
    // A file where the Log folder belongs: the folder can be made neither by the gateway nor by root.
    ASSERT_TRUE(QDir(fake.path("Log")).removeRecursively());
    writeFile(fake.path("Log"), "not a folder");
    // The result tells the caller whether the code reached the log.
    EXPECT_FALSE(lists.AppendUsedCode("LOST1"));
    EXPECT_FALSE(lists.AppendUsedCode("LOST2"));
    ASSERT_TRUE(QFile::remove(fake.path("Log")));
    EXPECT_TRUE(lists.AppendUsedCode("KEPT"));
    EXPECT_TRUE(lists.AppendUsedCode("KEPT2"));

    // Unlike the list saves, the log reports within the call itself, so no turn of the event loop
    // is needed here.
    const auto& lines = state.mmDebugTo.lines();
    ASSERT_EQ(lines.size(), 2u);
    const QByteArray path = QDir::toNativeSeparators(state.LogFileName).toUtf8();
    EXPECT_TRUE(lines[0].startsWith("--Daily log not written: " + path + ": ")) << lines[0].toStdString();
    EXPECT_GT(lines[0].size(), ("--Daily log not written: " + path + ": ").size());  // the reason follows
    EXPECT_EQ(lines[1], "--Daily log written again: " + path);
    // Codes that failed are not written later; the log continues with the first one after the
    // recovery.
    EXPECT_EQ(readFile(state.LogFileName), kHeader + "KEPT\r\nKEPT2\r\n");
    EXPECT_TRUE(fake.dialogs.errors.empty());
}

// A load reads and indexes on a thread of its own; a decision asked for
// meanwhile waits and is made against the new lists, in order, unless its
// gate went away first.
TEST_F(AdmissionListsTest, DecisionsDuringALoadWaitForTheNewLists) {
    // OLD1 is loaded first, so it would be admitted if a decision were made against the list still
    // in place.
    writeFile(lists.allowedListPath(), "OLD1\r\n");
    lists.btnLoadFileClick();
    lists.finishLoad();
    writeFile(lists.allowedListPath(), "NEW1\r\nNEW2\r\n");

    lists.btnLoadFileClick();
    std::vector<QByteArray> decided;
    // Notes each outcome in the order the callbacks run, for example "NEW1 admitted".
    const auto record = [&decided](const char* code) {
        return [&decided, code](CodeStore::Outcome o) {
            decided.push_back(code + QByteArray(o == CodeStore::Outcome::Admitted ? " admitted" : " refused"));
        };
    };
    auto gone = std::make_unique<QObject>();
    lists.admitEntry({}, "NEW1", false, nullptr, record("NEW1"));
    // The fourth argument ties the request to an object's life. This one is destroyed before the
    // load ends, so its callback must not run; the null in the other calls means no such tie.
    lists.admitEntry({}, "NEW2", false, gone.get(), record("NEW2"));
    lists.admitEntry({}, "OLD1", false, nullptr, record("OLD1"));
    gone.reset();
    // The finished load is taken over through the event loop, which has not run yet, so nothing
    // can be decided here.
    EXPECT_TRUE(decided.empty());

    ASSERT_TRUE(loopback::waitUntil([&] { return !decided.empty(); }));
    // Waiting for one decision is enough, as the requests held back are answered together.
    EXPECT_EQ(decided, (std::vector<QByteArray>{"NEW1 admitted", "OLD1 refused"}));
    // An admitted code leaves the list. NEW2 is still there because its request was dropped, not
    // decided, so it can be admitted below.
    EXPECT_EQ(lists.mmoQRCodeAllow.entries(), QByteArrayList{"NEW2"});
    // Once taken over, decisions are made at once.
    lists.admitEntry({}, "NEW2", false, nullptr, record("NEW2"));
    EXPECT_EQ(decided.back(), "NEW2 admitted");
}

}  // namespace
