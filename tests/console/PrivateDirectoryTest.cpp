#include "console/PrivateDirectory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray pathIn(const QTemporaryDir& dir, const char* name) { return QFile::encodeName(dir.filePath(name)); }

mode_t modeOf(const QByteArray& path) {
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// True when `fd` is open, closing it.
bool opened(int fd) {
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

TEST(PrivateDirectory, CreatesAMissingFolderForTheUserAlone) {
    QTemporaryDir base;
    const QByteArray path = pathIn(base, "locks");
    EXPECT_TRUE(opened(openOrCreatePrivateDirectory(path)));
    EXPECT_EQ(modeOf(path), mode_t{0700});
    EXPECT_TRUE(opened(openOrCreatePrivateDirectory(path)));
}

TEST(PrivateDirectory, RefusesFoldersOthersCanReachAndPlantedLinks) {
    QTemporaryDir base;
    const QByteArray own = pathIn(base, "own");
    ASSERT_EQ(::mkdir(own.constData(), 0700), 0);
    const QByteArray link = pathIn(base, "link");
    ASSERT_EQ(::symlink(own.constData(), link.constData()), 0);
    const QByteArray file = pathIn(base, "file");
    ASSERT_TRUE(QFile(QString::fromLocal8Bit(file)).open(QIODevice::WriteOnly));

    struct Case {
        QByteArray path;
        mode_t mode;  // 0: leave as it is
        SymlinkAtPath symlink;
        bool accepted;
    };
    const Case cases[] = {
        {own, 0, SymlinkAtPath::Refuse, true},
        {link, 0, SymlinkAtPath::Follow, true},
        {link, 0, SymlinkAtPath::Refuse, false},
        {file, 0, SymlinkAtPath::Refuse, false},
        {pathIn(base, "missing"), 0, SymlinkAtPath::Refuse, false},
        {own, 0755, SymlinkAtPath::Refuse, false},
        {own, 0710, SymlinkAtPath::Refuse, false},
        {own, 0701, SymlinkAtPath::Refuse, false},
        {own, 0500, SymlinkAtPath::Refuse, true},
    };
    for (const Case& c : cases) {
        ::chmod(own.constData(), c.mode != 0 ? c.mode : 0700);
        EXPECT_EQ(opened(openPrivateDirectory(c.path, c.symlink)), c.accepted)
            << c.path.constData() << " mode " << std::oct << c.mode;
    }
    // A planted link is not followed even when the folder is created on demand.
    ::chmod(own.constData(), 0700);
    EXPECT_FALSE(opened(openOrCreatePrivateDirectory(link)));
}

}  // namespace
