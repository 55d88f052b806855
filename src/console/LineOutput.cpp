#include "console/LineOutput.h"

#include "core/text/IntegerText.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A burst that grows past this is written without waiting for the loop to idle.
constexpr qsizetype kBatchBytes = 64 * 1024;
constexpr int kGatherMs = 20;
}  // namespace

LineOutput::LineOutput(int fd, qsizetype queueLimit, QObject* parent)
    : QObject(parent), fd_(fd), limit_(queueLimit) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
        isSocket_ = S_ISSOCK(info.st_mode);
        if (!isSocket_) {
            // Setting O_NONBLOCK on `fd` itself would change it for every process
            // that shares its open description.
            const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
            const int own = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (own >= 0) {
                fd_ = own;
                ownFd_ = true;
            }
        }
    }
    room_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    room_->setEnabled(false);
    connect(room_, &QSocketNotifier::activated, this, &LineOutput::flush);
    // Lines go out a moment after the loop first idles, not at every idle: gates
    // in a closed loop idle the loop after each reply, and a write to the
    // output per reply would cost them a system call each.
    due_.setSingleShot(true);
    due_.setInterval(kGatherMs);
    connect(&due_, &QTimer::timeout, this, &LineOutput::flush);
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (!queue_.isEmpty() && !due_.isActive())
                due_.start();
        });
}

LineOutput::~LineOutput() {
    delete room_;
    if (ownFd_)
        ::close(fd_);
}

QByteArray LineOutput::droppedNotice(quint64 count) {
    return counted(static_cast<qint64>(count), "line", "lines") + " dropped: standard output could not keep up\n";
}

void LineOutput::addLine(QByteArrayView line) {
    const qsizetype size = line.size() + 1;
    if (dropped_ == 0 && queue_.size() + size > limit_)
        flush();
    // Once a line is dropped, the rest wait for the queue to empty, so the
    // notice stands exactly where lines are missing.
    if (dropped_ > 0 || queue_.size() + size > limit_) {
        ++dropped_;
        return;
    }
    queue_.append(line);
    queue_.append('\n');
    if (queue_.size() >= kBatchBytes)
        flush();
}

void LineOutput::flush() {
    // No room: the notifier says when there is. Another failure (a reader that
    // has gone, a full disk) is tried again when the loop next idles.
    room_->setEnabled(writeQueue() == Outcome::NoRoom);
}

LineOutput::Outcome LineOutput::writeQueue() {
    qsizetype written = 0;
    Outcome outcome = Outcome::AllWritten;
    for (;;) {
        if (written == queue_.size()) {
            queue_.clear();
            written = 0;
            if (dropped_ == 0)
                return Outcome::AllWritten;
            queue_ = droppedNotice(dropped_);
            dropped_ = 0;
        }
        const qint64 n = writeSome(queue_.constData() + written, queue_.size() - written);
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        outcome = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Outcome::NoRoom : Outcome::Failed;
        break;
    }
    queue_.remove(0, written);
    return outcome;
}

qint64 LineOutput::writeSome(const char* data, qsizetype size) const {
    const auto length = static_cast<size_t>(size);
    if (isSocket_)
        return ::send(fd_, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    return ::write(fd_, data, length);
}

void LineOutput::drain(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (writeQueue() == Outcome::NoRoom) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        pollfd room{fd_, POLLOUT, 0};
        if (::poll(&room, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return;
    }
}
