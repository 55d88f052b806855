#include "console/SingleInstanceGuard.h"

#include "core/text/Gbk.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>

#include <poll.h>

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

bool sameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// What the holder says before it closes, within the time it is given.
QByteArray answerOn(int fd) {
    QByteArray answer;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(SingleInstanceGuard::kAnswerWithinMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd wait{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            return answer;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR)))
            return answer;  // the holder closed: all is said
        if (n > 0)
            answer.append(buffer, n);
        if (answer.size() > SingleInstanceGuard::kAnswerBytes)
            return answer.left(SingleInstanceGuard::kAnswerBytes);
    }
}

// Who listens at a taken name, and, when it is ours, its answer. A holder
// that does not listen, or whose queue is full, cannot show it is ours.
Holder holderOf(const Address& a, QByteArray& answer) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return Holder::Foreign;
    const bool ours = ::connect(fd, reinterpret_cast<const sockaddr*>(&a.address), a.length) == 0 && sameUser(fd);
    if (ours)
        answer = answerOn(fd);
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
    holderAnswer_.clear();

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
        if (holderOf(address, holderAnswer_) == Holder::Ours)
            return false;
    }
    return true;
}

int SingleInstanceGuard::answerQueries(const QByteArray& answer) {
    // The asker learnt who holds the name from the kernel; another user's
    // asker is told nothing more. A fresh socket's buffer takes the few bytes
    // of the answer at once, and a reader gone away is no matter.
    int ours = 0;
    for (int fd; lockFd_ >= 0 && (fd = ::accept4(lockFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
        if (sameUser(fd)) {
            ++ours;
            const QByteArray said = answer.left(kAnswerBytes);
            if (!said.isEmpty()) {
                [[maybe_unused]] const ssize_t n =
                    ::send(fd, said.constData(), static_cast<size_t>(said.size()), MSG_NOSIGNAL);
            }
        }
        ::close(fd);
    }
    return ours;
}

QByteArray SingleInstanceGuard::refusalMessage() const {
    return gbk::fromUtf8("程序 " + name_.toUtf8() + " 正在运行中, 只能运行一个实例! ");
}

QString runningExecutableName(const char* argv0) {
    const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(path.isEmpty() ? QFile::decodeName(argv0) : path).fileName();
}
