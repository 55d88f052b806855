#include "console/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <iterator>
#include <type_traits>

#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// [0] is written by the handler, [1] read by the loop; both non-blocking.
int pairFds[2] = {-1, -1};

extern "C" void onTerminationSignal(int signalNumber) {
    // A full pair already holds a pending request, so a failed write loses
    // nothing; errno belongs to whatever code the signal interrupted.
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(pairFds[0], &byte, 1);
    errno = savedErrno;
}
}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    static_assert(std::size(kSignals) == std::extent_v<decltype(previous_)>);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pairFds) != 0)
        return;
    notifier_ = new QSocketNotifier(pairFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::onReadable);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &action, &previous_[i]);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &previous_[i], nullptr);
    delete notifier_;
    for (int& fd : pairFds) {
        ::close(fd);
        fd = -1;
    }
}

void TerminationSignals::onReadable() {
    // Several signals may have come at once; they make one request, named by the first.
    char bytes[64];
    int first = 0;
    for (ssize_t n; (n = ::read(pairFds[1], bytes, sizeof bytes)) > 0;)
        if (first == 0)
            first = static_cast<unsigned char>(bytes[0]);
    emit terminationRequested(first);
}
