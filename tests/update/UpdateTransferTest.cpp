/*
 * Runs downloads and small fetches against a local site and checks both the reported outcome and
 * what is left on disk. A test puts a reply at a path, calls download or fetch, which return once
 * the transfer has ended, and then looks at the result. One cancel flag is passed to each call,
 * and a test that wants to stop a transfer sets it from a second thread. The last test needs no
 * site and checks only how deadlines are worked out.
 */
#include "update/UpdateTransfer.h"

#include "support/UpdateSite.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>

namespace {

class UpdateTransfer : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UpdateSite site;
    std::atomic<bool> cancel{false};
    // 300003 bytes in all: 300000 times x and a three-byte tail, so a body cut short or joined
    // wrongly cannot pass the comparison.
    const QByteArray content = QByteArray(300000, 'x') + "end";

    // Each call also puts the full body at /f, so a test that wants another reply must serve it
    // after calling this. Size and digest come from the same content and therefore match it.
    update::FileJob job() {
        site.serveBody("/f", content);
        return update::FileJob{"http://" + site.server() + "/f", dir.filePath("f.uTMP"), content.size(),
                               sha256Hex(content)};
    }
};

TEST_F(UpdateTransfer, StreamsIntoANewFileThatIsNotExecutable) {
    qint64 lastProgress = -1;
    const auto outcome = update::download(job(), cancel, [&](qint64 bytes) { lastProgress = bytes; });
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    QFile file(dir.filePath("f.uTMP"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), content);
    EXPECT_EQ(lastProgress, content.size());
    EXPECT_FALSE(file.permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
}

TEST_F(UpdateTransfer, ALinkLeftAtTheTemporaryNameIsReplacedNotFollowed) {
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("victim");
    QFile victim(outside);
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("untouched");
    victim.close();
    // The link sits at the very name the download writes to. Writing through it would change the
    // victim, which the test reads back afterwards.
    ASSERT_TRUE(QFile::link(outside, dir.filePath("f.uTMP")));

    ASSERT_TRUE(update::download(job(), cancel, [](qint64) {}).ok);
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), "untouched");
    EXPECT_FALSE(QFileInfo(dir.filePath("f.uTMP")).isSymLink());
}

TEST_F(UpdateTransfer, AFetchAboveItsLimitFails) {
    site.serveBody("/d", "0123456789");
    // The limit is inclusive: a body of 10 bytes passes with limit 10 and fails with limit 9, and
    // the failed fetch hands back no partial body.
    EXPECT_TRUE(update::fetch("http://" + site.server() + "/d", 10, update::kDescriptionDeadline, cancel).ok);
    const auto over = update::fetch("http://" + site.server() + "/d", 9, update::kDescriptionDeadline, cancel);
    EXPECT_FALSE(over.ok);
    EXPECT_TRUE(over.body.isEmpty());
}

TEST_F(UpdateTransfer, OnlyTheWebIsSpoken) {
    const auto local = update::fetch("file:///etc/hostname", 1 << 20, update::kDescriptionDeadline, cancel);
    EXPECT_FALSE(local.ok);
    EXPECT_TRUE(local.body.isEmpty());
}

TEST_F(UpdateTransfer, ACancelledDownloadLeavesNoFile) {
    update::FileJob slow = job();
    // Replaces the quick reply set up by job(). The first 1000 bytes come at once and the rest
    // after 5000 ms, so the cancel at 200 ms falls in the silence between them.
    site.serve("/f", Reply{{0, "HTTP/1.0 200 OK\r\nContent-Length: 300003\r\n\r\n" + content.left(1000)},
                           {5000, content.mid(1000)}});
    std::thread canceller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    const auto outcome = update::download(slow, cancel, [](qint64) {});
    // The thread must be joined before it goes out of scope, since destroying a joinable
    // std::thread ends the program.
    canceller.join();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "cancelled");
    EXPECT_FALSE(QFile::exists(slow.tempPath));
}

// A server that sends a few bytes at a time, quick enough to pass the stall
// test, is cut off at the transfer's deadline (made short here).
TEST_F(UpdateTransfer, ADrippingServerIsCutOffAtTheDeadline) {
    // The header promises 300003 bytes but only 100 pieces of 2 bytes follow, 200 in all, so the
    // transfer cannot complete and has to end in an error.
    Reply drip{{0, "HTTP/1.0 200 OK\r\nContent-Length: 300003\r\n\r\n"}};
    for (int i = 0; i < 100; ++i)
        drip.push_back({50, "xx"});
    update::FileJob dripped = job();
    dripped.deadline = std::chrono::milliseconds(700);
    site.serve("/f", drip);
    const auto file = update::download(dripped, cancel, [](qint64) {});
    EXPECT_FALSE(file.ok);
    EXPECT_TRUE(file.error.contains("timed out")) << file.error.toStdString();
    EXPECT_FALSE(QFile::exists(dripped.tempPath));

    site.serve("/d", drip);
    const auto description = update::fetch("http://" + site.server() + "/d", 1 << 20, std::chrono::milliseconds(700), cancel);
    EXPECT_FALSE(description.ok);
    EXPECT_TRUE(description.error.contains("timed out")) << description.error.toStdString();
}

TEST(UpdateDeadlines, AreSixtySecondsAndOneMorePer256KiBOfTheListedSize) {
    // Started blocks count in full: 256 KiB + 1 byte is two blocks, so 60 + 2 = 62 seconds, and 10
    // MiB is 40 blocks, so 100. A negative size counts as zero.
    const std::pair<qint64, long> cases[] = {
        {0, 60}, {1, 61}, {256 * 1024, 61}, {256 * 1024 + 1, 62}, {10 * 1024 * 1024, 100}, {-5, 60}};
    for (const auto& [size, seconds] : cases)
        EXPECT_EQ(update::fileDeadline(size), std::chrono::seconds(seconds)) << size;
    EXPECT_EQ(update::kDescriptionDeadline, std::chrono::seconds(30));
    // A job built without a deadline takes it from its size: 1 MiB is four blocks, giving 60 + 4 =
    // 64 seconds.
    EXPECT_EQ((update::FileJob{"u", "p", 1024 * 1024, {}}.deadline), std::chrono::seconds(64));
}

}  // namespace
