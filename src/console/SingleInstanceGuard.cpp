#include "console/SingleInstanceGuard.h"

#include "core/text/Gbk.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Room for an abstract name: the address's path field minus its leading zero byte.
constexpr qsizetype kMaxNameBytes = sizeof(sockaddr_un::sun_path) - 1;

}  // namespace

SingleInstanceGuard::~SingleInstanceGuard() {
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

QByteArray SingleInstanceGuard::lockName(const QString& executableName) {
    const QByteArray user = "QelmTcpGate.instance/" + QByteArray::number(::geteuid()) + '/';
    const QByteArray name = QFile::encodeName(executableName);
    // A file name may be longer than an abstract name; such a name is stood
    // for by its digest. The two forms differ in their prefix, so they never meet.
    if (user.size() + 2 + name.size() <= kMaxNameBytes)
        return user + "n:" + name;
    return user + "h:" + QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex();
}

bool SingleInstanceGuard::acquire(const QString& executableName) {
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
    name_ = executableName;

    const QByteArray name = lockName(executableName);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.constData(), static_cast<size_t>(name.size()));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(name.size()));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        lockFd_ = fd;
        return true;
    }
    const bool heldByAnother = errno == EADDRINUSE;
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
