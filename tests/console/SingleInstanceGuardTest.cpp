#include "console/SingleInstanceGuard.h"

#include "core/text/Gbk.h"
#include "support/TestUser.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The lock's names are shared by every process of the user on the machine, so
// each test names its executables after this process: parallel runs elsewhere
// never meet them.
QString uniqueName(const QString& base) { return base + "-test" + QString::number(::getpid()); }

// A forked child that is killed with SIGKILL and reaped at the latest when the
// test ends.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ~ChildProcess() { killNow(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // True when the child ended by SIGKILL.
    bool killNow() {
        // True after the first call, so the destructor then does nothing. The check also matters
        // to kill(), which takes 0 as the whole process group and -1 as every process it may
        // signal.
        if (pid_ <= 0)
            return false;
        ::kill(pid_, SIGKILL);
        int status = 0;
        // Retried when a signal interrupts the wait. Once the child is reaped, the kernel has
        // closed its descriptors, so a lock it held is free on return. After any other failure
        // status stays 0, which counts as a normal exit and gives false.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t pid_;
};

// Sets an environment variable for the test's scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<QByteArray>& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), saved_(qgetenv(name)) {
        set(value);
    }
    ~ScopedEnv() { set(had_ ? std::optional(saved_) : std::nullopt); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<QByteArray>& value) {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }
    const char* name_;
    // Tells an unset variable from an empty one; qgetenv returns an empty array for both.
    bool had_;
    QByteArray saved_;
};

TEST(SingleInstanceGuard, SecondHolderOfTheSameNameIsRefusedUntilTheFirstEnds) {
    const QString name = uniqueName("QelmTcpGate");
    {
        SingleInstanceGuard first;
        ASSERT_TRUE(first.acquire(name));
        SingleInstanceGuard second;
        EXPECT_FALSE(second.acquire(name));
        EXPECT_EQ(second.refusalMessage(), gbk::fromUtf8(("程序 " + name + " 正在运行中, 只能运行一个实例! ").toUtf8()));
    }
    SingleInstanceGuard third;
    EXPECT_TRUE(third.acquire(name));
    SingleInstanceGuard fourth;
    EXPECT_FALSE(fourth.acquire(name));
}

TEST(SingleInstanceGuard, NamesAreComparedAsExactText) {
    const QString name = uniqueName("QelmTcpGate");
    SingleInstanceGuard holder;
    ASSERT_TRUE(holder.acquire(name));
    const QString others[] = {name.toLower(), name + ".bak", name + " ", name + "2", uniqueName("网关")};
    for (const QString& other : others) {
        SingleInstanceGuard first;
        EXPECT_TRUE(first.acquire(other)) << other.toStdString();
        SingleInstanceGuard duplicate;
        EXPECT_FALSE(duplicate.acquire(other)) << other.toStdString();
    }
}

TEST(SingleInstanceGuard, NamesLongerThanASocketNameStillLockExactly) {
    const QString name = uniqueName(QString(300, QChar('g')));
    SingleInstanceGuard holder;
    ASSERT_TRUE(holder.acquire(name));
    SingleInstanceGuard duplicate;
    EXPECT_FALSE(duplicate.acquire(name));
    SingleInstanceGuard lastLetterOther;
    // Only the last character differs, so a lock name that merely cut the long text short would
    // collide here.
    EXPECT_TRUE(lastLetterOther.acquire(name.chopped(1) + 'h'));
    // The path field of a Linux Unix socket address has 108 bytes, and an abstract name spends the
    // first on a zero byte, which leaves 107.
    EXPECT_LT(SingleInstanceGuard::lockName(name).size(), 108);
}

TEST(SingleInstanceGuard, LockIsAnAbstractSocketNamedByUserAndFileName) {
    const QString name = uniqueName("QelmTcpGate");
    SingleInstanceGuard holder;
    ASSERT_TRUE(holder.acquire(name));
    const QByteArray expected = "QelmTcpGate.instance/" + QByteArray::number(::geteuid()) + "/n:" + name.toUtf8();
    EXPECT_EQ(SingleInstanceGuard::lockName(name), expected);
    QFile table("/proc/net/unix");
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    // The table shows the leading zero byte of an abstract name as '@'. The space before and the
    // line end after exclude longer names.
    EXPECT_TRUE(table.readAll().contains(" @" + expected + "\n"));
}

TEST(SingleInstanceGuard, AnotherProcessWithAnotherEnvironmentHoldsTheNameUntilItIsKilled) {
    const QString name = uniqueName("QelmTcpGate");
    QTemporaryDir childRuntime;
    QTemporaryDir ownRuntime;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child must not leave this block by returning: it would delete the temporary directories
    // the parent still uses and go on to run later tests.
    if (pid == 0) {
        ::close(ready[0]);
        ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(childRuntime.path()).constData(), 1);
        ::setenv("TMPDIR", QFile::encodeName(childRuntime.path()).constData(), 1);
        SingleInstanceGuard guard;
        const char answer = guard.acquire(name) ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ChildProcess child(pid);
    ::close(ready[1]);
    char answer = 0;
    ssize_t got = 0;
    // The parent's own write end is closed first; otherwise a child that died without answering
    // would leave read() blocked for ever instead of returning 0.
    while ((got = ::read(ready[0], &answer, 1)) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    ASSERT_EQ(got, 1);
    ASSERT_EQ(answer, 'y');

    const std::optional<QByteArray> runtimeDirs[] = {std::nullopt, QFile::encodeName(ownRuntime.path())};
    for (const auto& runtimeDir : runtimeDirs) {
        ScopedEnv env("XDG_RUNTIME_DIR", runtimeDir);
        SingleInstanceGuard refused;
        EXPECT_FALSE(refused.acquire(name)) << runtimeDir.value_or("unset").constData();
    }
    SingleInstanceGuard otherName;
    EXPECT_TRUE(otherName.acquire(name + ".exe"));

    ASSERT_TRUE(child.killNow());
    SingleInstanceGuard after;
    EXPECT_TRUE(after.acquire(name));
}

TEST(SingleInstanceGuard, LockThatCannotBeSetUpLetsTheProgramRun) {
    const QString name = uniqueName("QelmTcpGate");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 0;  // no new descriptor: the lock's socket cannot be made
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    SingleInstanceGuard first;
    // Results are kept and checked only after the limit is restored, since a failed ASSERT in
    // between would leave later tests unable to open files.
    const bool firstRuns = first.acquire(name);
    SingleInstanceGuard second;
    const bool secondRuns = second.acquire(name);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_TRUE(firstRuns);
    EXPECT_TRUE(secondRuns);
    // Once it can be set up, the lock works again.
    SingleInstanceGuard holder;
    EXPECT_TRUE(holder.acquire(name));
    SingleInstanceGuard refused;
    EXPECT_FALSE(refused.acquire(name));
}

TEST(SingleInstanceGuard, AnotherUserHoldingTheNameKeepsNobodyOutAndOneUsersStartsStillMeet) {
    TestUser user;
    if (!user.made())
        GTEST_SKIP() << "needs root and useradd to make a second user";
    const QString name = uniqueName("QelmTcpGate");
    // Connecting to a Unix socket that is bound but not listening fails, while a listening one
    // takes the connection; the outcome must be the same for both.
    for (const bool listening : {false, true}) {
        NameSquatter squatter(user, {SingleInstanceGuard::lockName(name)}, listening);
        ASSERT_TRUE(squatter.holding());
        SingleInstanceGuard first;
        EXPECT_TRUE(first.acquire(name)) << listening;
        SingleInstanceGuard second;
        EXPECT_FALSE(second.acquire(name)) << listening;
    }
    // Every name taken by the other user: the start goes on.
    std::vector<QByteArray> all;
    for (int attempt = 0; attempt < SingleInstanceGuard::kNames; ++attempt)
        all.push_back(SingleInstanceGuard::lockName(name, attempt));
    NameSquatter everywhere(user, all, true);
    ASSERT_TRUE(everywhere.holding());
    SingleInstanceGuard alone;
    EXPECT_TRUE(alone.acquire(name));
}

TEST(SingleInstanceGuard, LaterStartsQuestionsAreAnsweredAndNeverPileUp) {
    const QString name = uniqueName("QelmTcpGate");
    SingleInstanceGuard holder;
    ASSERT_TRUE(holder.acquire(name));
    ASSERT_GE(holder.queryDescriptor(), 0);
    // A holder that does not answer (its loop stuck) costs the later start a
    // second, and the start is refused all the same.
    for (int i = 0; i < 2; ++i) {
        SingleInstanceGuard refused;
        EXPECT_FALSE(refused.acquire(name));
        EXPECT_TRUE(refused.holderAnswer().isEmpty());
    }
    EXPECT_EQ(holder.answerQueries({}), 2);
    EXPECT_LT(::accept(holder.queryDescriptor(), nullptr, nullptr), 0);
    EXPECT_EQ(errno, EAGAIN);

    // A holder whose loop turns answers while the later start waits.
    const QByteArray answer = "runs headless: its status page is http://127.0.0.1:9108/";
    std::atomic<bool> asked{false};
    QByteArray heard;
    std::thread later([&] {
        SingleInstanceGuard refused;
        EXPECT_FALSE(refused.acquire(name));
        heard = refused.holderAnswer();
        asked = true;
    });
    int answered = 0;
    while (!asked) {
        answered += holder.answerQueries(answer);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    later.join();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(heard, answer);
}

TEST(RunningExecutableName, IsTheFileNameWithoutDirectory) {
    // The path passed in ends in another name, yet the answer is that of the running test program,
    // which must therefore be built as test_console.
    EXPECT_EQ(runningExecutableName("/somewhere/else/other"), "test_console");
}

}  // namespace
