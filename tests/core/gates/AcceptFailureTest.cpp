#include "ListenerFixture.h"

#include "support/Frames.h"
#include "support/RawSockets.h"

#include <QCoreApplication>

#include <algorithm>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Takes every descriptor the process may still open, under a lowered limit,
// and gives them back (and the limit) when it goes.
class DescriptorsTaken {
public:
    DescriptorsTaken() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 4096);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd = ::dup(STDERR_FILENO); fd >= 0; fd = ::dup(STDERR_FILENO))
            taken_.push_back(fd);
    }
    ~DescriptorsTaken() { release(); }
    void release() {
        for (const int fd : std::exchange(taken_, {}))
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool any() const { return !taken_.empty(); }

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

// A gate's socket made while a descriptor was still to be had, connected later.
rawsockets::Fd connectedLater(int fd, quint16 port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return rawsockets::Fd(fd);
}

TEST_F(ListenerTest, WithoutADescriptorTheListenerSaysSoOnceAndAcceptsAgainAsSoonAsOneIsFree) {
    int told = 0;
    QObject::connect(&listener, &DeviceListener::acceptsFailing, &listener, [&] { ++told; });
    std::vector<rawsockets::Fd> gates;
    std::vector<int> made;
    for (int i = 0; i < 3; ++i)
        made.push_back(::socket(AF_INET, SOCK_STREAM, 0));
    // A gate comes and goes first: the sanitizers check each kind of call once
    // and need descriptors of their own for it, which there will be none of.
    gate().reset();
    ASSERT_TRUE(loopback::waitUntil([&] { return listener.connectionCount() == 0; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    DescriptorsTaken taken;
    ASSERT_TRUE(taken.any());
    for (const int fd : made)
        gates.push_back(connectedLater(fd, port));
    // Tried again and again for a second, told of once. (Checked once the
    // descriptors are back: a failed check has nothing to print with.)
    loopback::spin(1000);
    const int toldWithout = told;
    const auto linesWithout =
        std::count_if(state.mmDebugFrom.lines().begin(), state.mmDebugFrom.lines().end(),
                      [](const QByteArray& line) { return line.contains("a connection cannot be accepted"); });
    const int acceptedWithout = listener.connectionCount();
    const bool listeningWithout = listener.isListening();
    taken.release();
    EXPECT_EQ(toldWithout, 1);
    EXPECT_EQ(linesWithout, 1);
    EXPECT_EQ(acceptedWithout, 0);
    EXPECT_TRUE(listeningWithout);

    ASSERT_TRUE(loopback::waitUntil([&] { return listener.connectionCount() == 3; }, 2000));
    const QByteArray frame = testframes::gateFrame("0012AB34", 0x01, 0x31);
    ASSERT_EQ(rawsockets::sendSome(gates.front(), frame), frame.size());
    QByteArray reply;
    EXPECT_TRUE(loopback::waitUntil([&] {
        rawsockets::readSome(gates.front(), reply);
        return reply.size() >= 64;
    }));
    // The listener goes on as before: a later gate is accepted at once, and nothing more is told.
    auto later = gate();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(std::count_if(state.mmDebugFrom.lines().begin(), state.mmDebugFrom.lines().end(),
                            [](const QByteArray& line) { return line.contains("error port"); }),
              1);
}

}  // namespace
