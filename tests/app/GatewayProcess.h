#pragma once

#include "support/TestUser.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

// The instance lock is shared by every process of the user on the machine, so
// the executable copies are named after this test process: gateways that other
// runs start at the same time never meet them.
inline QString uniqueName(const QString& base = "QelmTcpGate") { return base + "-test" + QString::number(::getpid()); }

// A headless gateway started from its own copy of the executable in a fresh
// directory.
class GatewayProcess {
public:
    GatewayProcess(const QString& dir, const QString& name = uniqueName()) : exe_(QDir(dir).filePath(name)) {
        if (!QFile::exists(exe_))
            QFile::copy(QStringLiteral(QELM_GATEWAY_BINARY), exe_);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.remove("DISPLAY");
        env_.remove("WAYLAND_DISPLAY");
        env_.insert("ASAN_OPTIONS", "detect_leaks=0");
        process_.setWorkingDirectory(dir);
    }
    ~GatewayProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QProcessEnvironment& environment() { return env_; }

    // The child's standard output becomes `fd` instead of a channel that this
    // process reads.
    void setStandardOutput(int fd) { outputFd_ = fd; }
    // The child runs as `user`.
    void runAs(const TestUser& user) { user_ = &user; }
    void setArguments(const QStringList& arguments) { arguments_ = arguments; }
    // The child may open at most `files` descriptors, as under a service manager's limit.
    void limitOpenFiles(rlim_t files) { openFiles_ = files; }

    void start() {
        process_.setProcessEnvironment(env_);
        process_.setChildProcessModifier([fd = outputFd_, user = user_, files = openFiles_] {
            if (files > 0) {
                const rlimit limit{files, files};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            }
            if (fd >= 0)
                ::dup2(fd, STDOUT_FILENO);
            if (user != nullptr && !user->become())
                ::_exit(126);
        });
        process_.start(exe_, arguments_);
        ASSERT_TRUE(process_.waitForStarted(5000));
    }
    void signal(int sig) { ::kill(static_cast<pid_t>(process_.processId()), sig); }
    // Runs to the end and gives the exit code (-1 when it did not end in time).
    int finish(int timeoutMs = 15000) {
        if (!process_.waitForFinished(timeoutMs))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    QProcess& process() { return process_; }
    qint64 processIdOf() const { return process_.processId(); }

private:
    QString exe_;
    QProcessEnvironment env_;
    QStringList arguments_;
    int outputFd_ = -1;
    rlim_t openFiles_ = 0;
    const TestUser* user_ = nullptr;
    QProcess process_;
};
