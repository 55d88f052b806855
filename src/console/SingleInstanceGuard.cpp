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

struct Address {
    sockaddr_un address{};
    socklen_t length = 0;
};

Address abstractAddress(const QByteArray& name) {
    Address a;
    a.address.sun_family = AF_UNIX;
    std::memcpy(a.address.sun_path + 1, name.constData(), static_cast<size_t>(name.size()));
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(name.size()));
    return a;
}

enum class Holder { Ours, Foreign };

// Who listens at a taken name. A holder that does not listen, or whose queue
// is full, cannot show it is ours.
Holder holderOf(const Address& a) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Holder::Foreign;
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool ours = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.address), a.length) == 0 &&
                      ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
    ::close(fd);
    return ours ? Holder::Ours : Holder::Foreign;
}

}  // namespace

SingleInstanceGuard::~SingleInstanceGuard() {
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

QByteArray SingleInstanceGuard::lockName(const QString& executableName, int attempt) {
    const QByteArray user = "QelmTcpGate.instance/" + QByteArray::number(::geteuid()) + '/';
    // A file name holds no '/', so the numbered names never meet another file's name.
    const QByteArray number = attempt > 0 ? '/' + QByteArray::number(attempt) : QByteArray();
    const QByteArray name = QFile::encodeName(executableName);
    // A file name may be longer than an abstract name; such a name is stood
    // for by its digest. The two forms differ in their prefix, so they never meet.
    if (user.size() + 2 + name.size() + number.size() <= kMaxNameBytes)
        return user + "n:" + name + number;
    return user + "h:" + QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex() + number;
}

bool SingleInstanceGuard::acquire(const QString& executableName) {
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
    name_ = executableName;

    for (int attempt = 0; attempt < kNames; ++attempt) {
        const Address address = abstractAddress(lockName(executableName, attempt));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return true;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) == 0) {
            // Listening lets later starts ask the kernel who holds the name.
            if (::listen(fd, SOMAXCONN) != 0) {
                ::close(fd);
                return true;
            }
            lockFd_ = fd;
            return true;
        }
        const bool taken = errno == EADDRINUSE;
        ::close(fd);
        if (!taken)
            return true;
        if (holderOf(address) == Holder::Ours)
            return false;
    }
    return true;
}

void SingleInstanceGuard::dismissQueries() {
    // The asker has its answer from the kernel once connected; nothing is said.
    for (int fd; lockFd_ >= 0 && (fd = ::accept4(lockFd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
        ::close(fd);
}

QByteArray SingleInstanceGuard::refusalMessage() const {
    return gbk::fromUtf8("程序 " + name_.toUtf8() + " 正在运行中, 只能运行一个实例! ");
}

QString runningExecutableName(const char* argv0) {
    const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(path.isEmpty() ? QFile::decodeName(argv0) : path).fileName();
}
