#include "console/SingleInstanceGuard.h"

#include "core/text/Gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The lock folder used when the session names no usable runtime directory.
QString tmpLockDir() { return "/tmp/qelm-" + QString::number(::geteuid()); }

// Points XDG_RUNTIME_DIR at a fresh private folder for the test and restores
// the variable afterwards, so tests never meet a real run's locks.
class SingleInstanceGuardTest : public ::testing::Test {
protected:
    QTemporaryDir runtime;

    void SetUp() override {
        hadRuntimeDir_ = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        savedRuntimeDir_ = qgetenv("XDG_RUNTIME_DIR");
        ASSERT_TRUE(runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }
    void TearDown() override {
        if (hadRuntimeDir_)
            qputenv("XDG_RUNTIME_DIR", savedRuntimeDir_);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }

private:
    bool hadRuntimeDir_ = false;
    QByteArray savedRuntimeDir_;
};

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
        if (pid_ <= 0)
            return false;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t pid_;
};

TEST_F(SingleInstanceGuardTest, SecondHolderOfTheSameNameIsRefusedUntilTheFirstEnds) {
    {
        SingleInstanceGuard first;
        ASSERT_TRUE(first.acquire("QelmTcpGate"));
        SingleInstanceGuard second;
        EXPECT_FALSE(second.acquire("QelmTcpGate"));
        EXPECT_EQ(second.refusalMessage(), gbk::fromUtf8("程序 QelmTcpGate 正在运行中, 只能运行一个实例! "));
    }
    // The lock file stays behind and does not stand in the way.
    EXPECT_TRUE(QFileInfo::exists(runtime.filePath("QelmTcpGate.lock")));
    SingleInstanceGuard third;
    EXPECT_TRUE(third.acquire("QelmTcpGate"));
    SingleInstanceGuard fourth;
    EXPECT_FALSE(fourth.acquire("QelmTcpGate"));
}

TEST_F(SingleInstanceGuardTest, NamesAreComparedAsExactText) {
    SingleInstanceGuard holder;
    ASSERT_TRUE(holder.acquire("QelmTcpGate"));
    const char* others[] = {"qelmtcpgate", "QelmTcpGate.bak", "QelmTcpGate ", "QelmTcpGate2", "网关"};
    for (const char* name : others) {
        SingleInstanceGuard other;
        EXPECT_TRUE(other.acquire(QString::fromUtf8(name))) << name;
        SingleInstanceGuard duplicate;
        EXPECT_FALSE(duplicate.acquire(QString::fromUtf8(name))) << name;
    }
}

TEST_F(SingleInstanceGuardTest, AnotherProcessHoldsTheNameUntilItIsKilled) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(ready[0]);
        SingleInstanceGuard guard;
        const char answer = guard.acquire("QelmTcpGate") ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ChildProcess child(pid);
    ::close(ready[1]);
    char answer = 0;
    ssize_t got = 0;
    while ((got = ::read(ready[0], &answer, 1)) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    ASSERT_EQ(got, 1);
    ASSERT_EQ(answer, 'y');

    SingleInstanceGuard refused;
    EXPECT_FALSE(refused.acquire("QelmTcpGate"));
    SingleInstanceGuard otherName;
    EXPECT_TRUE(otherName.acquire("QelmTcpGate.exe"));

    ASSERT_TRUE(child.killNow());
    SingleInstanceGuard after;
    EXPECT_TRUE(after.acquire("QelmTcpGate"));
}

TEST_F(SingleInstanceGuardTest, WithoutAUsableRuntimeDirectoryTheLockLivesInAPrivateTmpFolder) {
    const QString name = "qelm-guard-test-" + QString::number(::getpid());
    const QString unsafe = runtime.filePath("shared");
    ASSERT_TRUE(QDir().mkdir(unsafe));
    ::chmod(QFile::encodeName(unsafe).constData(), 0777);

    struct Case {
        const char* what;
        std::optional<QString> runtimeDir;
    };
    const Case cases[] = {{"unset", std::nullopt}, {"relative", QString("run/user")}, {"open to others", unsafe}};
    for (const Case& c : cases) {
        if (c.runtimeDir)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(*c.runtimeDir));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        {
            SingleInstanceGuard first;
            EXPECT_TRUE(first.acquire(name)) << c.what;
            SingleInstanceGuard second;
            EXPECT_FALSE(second.acquire(name)) << c.what;
        }
        EXPECT_TRUE(QFileInfo::exists(tmpLockDir() + "/" + name + ".lock")) << c.what;
        EXPECT_FALSE(QFileInfo::exists(unsafe + "/" + name + ".lock")) << c.what;
        QFile::remove(tmpLockDir() + "/" + name + ".lock");
    }
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(tmpLockDir()).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 077, 0u);
}

TEST_F(SingleInstanceGuardTest, LockThatCannotBeSetUpLetsTheProgramRun) {
    // A name longer than a file name may be: no lock file can exist.
    const QString name(300, QChar('g'));
    SingleInstanceGuard first;
    EXPECT_TRUE(first.acquire(name));
    SingleInstanceGuard second;
    EXPECT_TRUE(second.acquire(name));
}

TEST(RunningExecutableName, IsTheFileNameWithoutDirectory) {
    EXPECT_EQ(runningExecutableName("/somewhere/else/other"), "test_console");
}

}  // namespace
