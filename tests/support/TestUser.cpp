#include "support/TestUser.h"

#include <QFile>
#include <QProcess>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace {

// useradd and userdel refuse while another of them holds the lock of
// /etc/passwd or /etc/group, as the tests running side by side do (exit 1 or
// 10, "cannot update" the file): tried again a while; any other failure at once.
bool runAccountTool(const QString& tool, const QStringList& arguments) {
    for (int tries = 0; tries < 50; ++tries) {
        const int code = QProcess::execute(tool, arguments);
        if (code == 0)
            return true;
        if (code != 1 && code != 10)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + 20 * tries));
    }
    return false;
}

}  // namespace

TestUser::TestUser() {
    static std::atomic<int> made{0};
    name_ = QStringLiteral("qelmt%1x%2").arg(::getpid()).arg(made++);
    if (::geteuid() != 0 ||
        !runAccountTool("useradd",
                        {"--system", "--no-create-home", "--user-group", "--shell", "/usr/sbin/nologin", name_}))
        return;
    const passwd* const entry = ::getpwnam(QFile::encodeName(name_).constData());
    if (entry == nullptr)
        return;
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
    made_ = true;
}

TestUser::~TestUser() {
    if (made_)
        runAccountTool("userdel", {name_});
}

bool TestUser::become() const {
    // The user id goes last, because changing groups needs the root rights that setuid gives up.
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid_) == 0 && ::setuid(uid_) == 0;
}

NameSquatter::NameSquatter(const TestUser& user, const std::vector<QByteArray>& names, bool listening) {
    int ready[2];
    if (::pipe(ready) != 0)
        return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        bool bound = user.become();
        for (const QByteArray& name : names) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The zero left at sun_path[0] marks an abstract name. The length must be exact, since
            // trailing bytes would count as part of the name: a 3-byte name adds 4 to the offset.
            std::memcpy(address.sun_path + 1, name.constData(), static_cast<size_t>(name.size()));
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(name.size()));
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            bound = bound && fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
                    (!listening || ::listen(fd, 4) == 0);
        }
        const char answer = bound && ::geteuid() == user.uid() ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    // If the child dies before writing, read returns 0 and this stays 0, so holding_ becomes
    // false. That end of file needs the parent's own write end closed first.
    char answer = 0;
    while (pid_ > 0 && ::read(ready[0], &answer, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    holding_ = answer == 'y';
}

NameSquatter::~NameSquatter() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}
