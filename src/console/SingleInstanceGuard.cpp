#include "console/SingleInstanceGuard.h"

#include "console/PrivateDirectory.h"
#include "core/text/Gbk.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The session's runtime directory when it is usable, else a folder of the
// user's own under /tmp.
int openLockDirectory() {
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (runtimeDir.startsWith('/')) {
        const int fd = openPrivateDirectory(runtimeDir, SymlinkAtPath::Follow);
        if (fd >= 0)
            return fd;
    }
    return openOrCreatePrivateDirectory("/tmp/qelm-" + QByteArray::number(::geteuid()));
}

}  // namespace

SingleInstanceGuard::~SingleInstanceGuard() {
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

bool SingleInstanceGuard::acquire(const QString& executableName) {
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
    name_ = executableName;

    const int dirFd = openLockDirectory();
    if (dirFd < 0)
        return true;
    const QByteArray fileName = QFile::encodeName(executableName) + ".lock";
    // O_NONBLOCK: a FIFO put in place of the lock file must not hang the start.
    const int fd = ::openat(dirFd, fileName.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    ::close(dirFd);
    if (fd < 0)
        return true;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lockFd_ = fd;
        return true;
    }
    const bool heldByAnother = errno == EWOULDBLOCK;
    ::close(fd);
    return !heldByAnother;
}

QByteArray SingleInstanceGuard::refusalMessage() const {
    return gbk::fromUtf8("程序 " + name_.toUtf8() + " 正在运行中, 只能运行一个实例! ");
}

QString runningExecutableName(const char* argv0) {
    const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(path.isEmpty() ? QFile::decodeName(argv0) : path).fileName();
}
