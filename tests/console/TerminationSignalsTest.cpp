/*
 * Raises real signals in the test process and checks that they come out as Qt signals from the
 * event loop, not from inside the handler. raise() returns only after the handler has run, so
 * whatever must happen later can be told apart from what happened at once. A handler of the test's
 * own is installed first, to show that the previous one is put back.
 */
#include "console/TerminationSignals.h"

#include "support/Loopback.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace {

int testHandlerCalls = 0;
extern "C" void countingHandler(int) { ++testHandlerCalls; }

// Installs countingHandler for `signal` for the test's scope.
class HandlerInPlace {
public:
    explicit HandlerInPlace(int signal) : signal_(signal) {
        struct sigaction action {};
        action.sa_handler = countingHandler;
        sigemptyset(&action.sa_mask);
        sigaction(signal_, &action, &saved_);
    }
    ~HandlerInPlace() { sigaction(signal_, &saved_, nullptr); }
    HandlerInPlace(const HandlerInPlace&) = delete;
    HandlerInPlace& operator=(const HandlerInPlace&) = delete;

private:
    int signal_;
    struct sigaction saved_ {};
};

TEST(TerminationSignals, EachEndingSignalBecomesOneRequestOnTheLoopAndTheOldHandlerReturns) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        HandlerInPlace before(sig);
        testHandlerCalls = 0;
        int requests = 0;
        {
            TerminationSignals termination;
            QObject::connect(&termination, &TerminationSignals::terminationRequested, [&] { ++requests; });
            ASSERT_EQ(::raise(sig), 0);
            EXPECT_EQ(requests, 0) << "handled inside the signal handler: " << sig;
            EXPECT_TRUE(loopback::waitUntil([&] { return requests == 1; }, 2000)) << sig;
        }
        EXPECT_EQ(testHandlerCalls, 0) << sig;
        // Had the old handler not been restored, the default action could end the whole test
        // program here.
        ASSERT_EQ(::raise(sig), 0);
        EXPECT_EQ(testHandlerCalls, 1) << sig;
    }
}

TEST(TerminationSignals, ABurstNeitherBlocksNorChangesErrnoAndMakesOneRequest) {
    int requests = 0;
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, [&] { ++requests; });
    // Far more signals than the socket pair holds bytes: the later writes fail.
    for (int i = 0; i < 5000; ++i) {
        // Stands for a value that interrupted code has yet to read. A failing write in the handler
        // would overwrite it unless errno is saved and restored.
        errno = EDOM;
        ASSERT_EQ(::raise(SIGHUP), 0);
        ASSERT_EQ(errno, EDOM) << "after signal " << i;
    }
    ASSERT_TRUE(loopback::waitUntil([&] { return requests >= 1; }, 2000));
    loopback::spin(50);
    EXPECT_EQ(requests, 1);

    // The burst must not leave the socket pair clogged: a later signal makes a request of its own.
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_TRUE(loopback::waitUntil([&] { return requests == 2; }, 2000));
}

}  // namespace
