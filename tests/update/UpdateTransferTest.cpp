#include "update/UpdateTransfer.h"

#include "support/UpdateSite.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

class UpdateTransfer : public ::testing::Test {
protected:
    QTemporaryDir dir;
    UpdateSite site;
    std::atomic<bool> cancel{false};
    const QByteArray content = QByteArray(300000, 'x') + "end";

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
    ASSERT_TRUE(QFile::link(outside, dir.filePath("f.uTMP")));

    ASSERT_TRUE(update::download(job(), cancel, [](qint64) {}).ok);
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), "untouched");
    EXPECT_FALSE(QFileInfo(dir.filePath("f.uTMP")).isSymLink());
}

TEST_F(UpdateTransfer, AFetchAboveItsLimitFails) {
    site.serveBody("/d", "0123456789");
    EXPECT_TRUE(update::fetch("http://" + site.server() + "/d", 10, cancel).ok);
    const auto over = update::fetch("http://" + site.server() + "/d", 9, cancel);
    EXPECT_FALSE(over.ok);
    EXPECT_TRUE(over.body.isEmpty());
}

TEST_F(UpdateTransfer, OnlyTheWebIsSpoken) {
    const auto local = update::fetch("file:///etc/hostname", 1 << 20, cancel);
    EXPECT_FALSE(local.ok);
    EXPECT_TRUE(local.body.isEmpty());
}

TEST_F(UpdateTransfer, ACancelledDownloadLeavesNoFile) {
    update::FileJob slow = job();
    site.serve("/f", Reply{{0, "HTTP/1.0 200 OK\r\nContent-Length: 300003\r\n\r\n" + content.left(1000)},
                           {5000, content.mid(1000)}});
    std::thread canceller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    const auto outcome = update::download(slow, cancel, [](qint64) {});
    canceller.join();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, "cancelled");
    EXPECT_FALSE(QFile::exists(slow.tempPath));
}

}  // namespace
