#include "console/LineOutput.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Runs the event loop for `ms`, letting it go idle as a real run does; lines
// go out 20 ms after the loop idles, so waits here are ten times that.
void runLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The two ends of a real output channel: the writer's end and a reader's.
struct Channel {
    const char* what;
    int writeFd = -1;
    int readFd = -1;
    ~Channel() {
        ::close(writeFd);
        ::close(readFd);
    }
};

using ChannelMaker = std::function<bool(Channel&)>;

bool makePipe(Channel& c) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    c.readFd = fds[0];
    c.writeFd = fds[1];
    return true;
}

// Like a log collector's stream socket.
bool makeSocket(Channel& c) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    c.readFd = fds[0];
    c.writeFd = fds[1];
    return true;
}

// A terminal whose screen side (the master) nobody reads, like a paused one.
bool makeTerminal(Channel& c) {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return false;
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);  // bytes pass unchanged, no CR added
    ::tcsetattr(slave, TCSANOW, &raw);
    c.readFd = master;
    c.writeFd = slave;
    return true;
}

// Everything the reader can get now, without waiting.
QByteArray readAvailable(int fd) {
    QByteArray got;
    std::array<char, 65536> buffer{};
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 0) <= 0 || !(ready.revents & POLLIN))
            return got;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            return got;
        got.append(buffer.data(), n);
    }
}

QByteArray numberedLine(int i) { return "line " + QByteArray::number(i).rightJustified(5, '0') + QByteArray(90, '.'); }

struct Kind {
    const char* what;
    ChannelMaker make;
};
const Kind kKinds[] = {{"pipe", makePipe}, {"socket", makeSocket}, {"terminal", makeTerminal}};

TEST(LineOutput, LinesWaitForTheLoopToIdleAndThenGoOutWhole) {
    for (const Kind& kind : kKinds) {
        Channel channel;
        ASSERT_TRUE(kind.make(channel)) << kind.what;
        LineOutput out(channel.writeFd);
        out.addLine("mmDebugFrom\tfirst");
        out.addLine("mmDebugTo\tsecond");
        EXPECT_EQ(readAvailable(channel.readFd), "") << kind.what;
        runLoop(200);
        EXPECT_EQ(readAvailable(channel.readFd), "mmDebugFrom\tfirst\nmmDebugTo\tsecond\n") << kind.what;
        EXPECT_EQ(out.waitingBytes(), 0) << kind.what;
    }
}

TEST(LineOutput, AReaderThatStallsCostsWholeLinesAndOneNoticeOnceItDrains) {
    constexpr int kLines = 20000;  // about 2 MB, more than any of the channels holds
    constexpr qsizetype kLimit = 4096;
    for (const Kind& kind : kKinds) {
        Channel channel;
        ASSERT_TRUE(kind.make(channel)) << kind.what;
        const int sharedFlags = ::fcntl(channel.writeFd, F_GETFL);
        LineOutput out(channel.writeFd, kLimit);
        // Nobody reads: every call returns at once and the queue stays bounded.
        for (int i = 0; i < kLines; ++i) {
            out.addLine(numberedLine(i));
            if (i % 10 == 0)
                out.flush();
            ASSERT_LE(out.waitingBytes(), kLimit) << kind.what;
        }
        runLoop(200);
        EXPECT_EQ(::fcntl(channel.writeFd, F_GETFL), sharedFlags) << kind.what;

        // The reader catches up.
        QByteArray got;
        for (int round = 0; round < 500 && !got.endsWith("keep up\n"); ++round) {
            got += readAvailable(channel.readFd);
            runLoop(2);
        }
        QList<QByteArray> lines = got.split('\n');
        ASSERT_TRUE(lines.size() >= 2 && lines.takeLast().isEmpty()) << kind.what;
        const QByteArray notice = lines.takeLast();
        ASSERT_FALSE(lines.isEmpty()) << kind.what;
        for (int i = 0; i < lines.size(); ++i)
            ASSERT_EQ(lines[i], numberedLine(i)) << kind.what;
        const qsizetype dropped = kLines - lines.size();
        EXPECT_EQ(notice + '\n', LineOutput::droppedNotice(static_cast<quint64>(dropped))) << kind.what;
        EXPECT_EQ(notice, QByteArray::number(dropped) + " lines dropped: standard output could not keep up");

        // Then lines flow again.
        out.addLine("after");
        runLoop(200);
        EXPECT_EQ(readAvailable(channel.readFd), "after\n") << kind.what;
    }
}

TEST(LineOutput, ARegularFileIsWrittenAtItsOwnPosition) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath("out.txt"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "old\n", 4), 4);
    {
        LineOutput out(fd);
        out.addLine("new");
        runLoop(200);
    }
    ::close(fd);
    QFile file(dir.filePath("out.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "old\nnew\n");
}

TEST(LineOutput, DroppedNoticeCountsLines) {
    EXPECT_EQ(LineOutput::droppedNotice(1), "1 line dropped: standard output could not keep up\n");
    EXPECT_EQ(LineOutput::droppedNotice(25), "25 lines dropped: standard output could not keep up\n");
}

}  // namespace
