// The console on a desktop without a notification area or task bar (Xvfb with
// openbox, as on a bare window manager), driven from outside through the
// window manager as an operator would.
#include "support/Loopback.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {

using loopback::waitUntil;

// A display of the test's own with a window manager; gone with the object.
class Desktop {
public:
    Desktop() {
        for (int n = 100 + ::getpid() % 800; n < 1000 && display_.isEmpty(); ++n)
            if (!QFile::exists(QString("/tmp/.X%1-lock").arg(n)))
                display_ = ":" + QString::number(n);
        server_.start("Xvfb", {display_, "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        if (!server_.waitForStarted(5000) ||
            !waitUntil([this] { return QFile::exists("/tmp/.X11-unix/X" + display_.mid(1)); }, 10000))
            return;
        manager_.setProcessEnvironment(environment());
        manager_.start("openbox", {});
        ready_ = manager_.waitForStarted(5000) &&
                 waitUntil([this] { return tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"); },
                           10000);
    }
    ~Desktop() {
        for (QProcess* p : {&manager_, &server_}) {
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(5000);
        }
    }

    bool ready() const { return ready_; }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("WAYLAND_DISPLAY");
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        return env;
    }

    // Runs an X tool on this display; its standard output.
    QByteArray tool(const QString& program, const QStringList& arguments) const {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, arguments);
        p.waitForFinished(10000);
        return p.readAllStandardOutput();
    }

    // The visible windows of process `pid` whose title matches `title`; empty: none yet.
    QByteArrayList windowsOf(qint64 pid, const QString& title) const {
        QByteArrayList found =
            tool("xdotool", {"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", title}).split('\n');
        found.removeAll(QByteArray());
        return found;
    }

    // Once a window of process `pid` whose title matches `title` has the
    // focus (a new window, such as a question, takes it by itself), types
    // `keys` into it, until `done`. The windows are looked for anew each
    // time, and the keys typed again: a dialog's window may be made again
    // before it shows, and keys sent to the first one are lost.
    bool typeUntil(qint64 pid, const QString& title, const QString& keys, const std::function<bool()>& done) const {
        QByteArray active;
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (done())
                return true;
            if (waitUntil(
                    [&] { return windowsOf(pid, title).contains(active = tool("xdotool", {"getactivewindow"}).trimmed()); },
                    10000))
                tool("xdotool", {"key", "--clearmodifiers", keys});
            if (waitUntil(done, 3000))
                return true;
        }
        ADD_FAILURE() << keys.toStdString() << " did not take; the focus is on " << active.constData() << " \""
                      << tool("xdotool", {"getwindowname", QString::fromLatin1(active)}).trimmed().constData()
                      << "\", not on a window \"" << title.toStdString() << "\"";
        return false;
    }

    // "Normal" or "Iconic", as the window manager keeps the window of process
    // `pid` whose title matches `title` (mapped or not; a window made again
    // leaves its first one withdrawn).
    QByteArray stateOf(qint64 pid, const QString& title) const {
        QByteArray state;
        for (const QByteArray& window :
             tool("xdotool", {"search", "--all", "--pid", QString::number(pid), "--name", title}).split('\n')) {
            if (window.isEmpty())
                continue;
            const QByteArray out = tool("xprop", {"-id", QString::fromLatin1(window), "WM_STATE"});
            if (out.contains("Normal"))
                return "Normal";
            if (out.contains("Iconic"))
                state = "Iconic";
        }
        return state;
    }

private:
    QString display_;
    QProcess server_;
    QProcess manager_;
    bool ready_ = false;
};

// A close without a notification area asks whether to end; No leaves the
// console minimised. A second start of the same program brings it back to the
// front, then shows its own refusal and ends.
TEST(DesktopWindow, WithoutANotificationAreaACloseMinimisesAndASecondStartBringsTheConsoleBack) {
    Desktop desktop;
    ASSERT_TRUE(desktop.ready()) << "needs Xvfb, openbox, xdotool and xprop: scripts/install-deps.sh --test";
    QTemporaryDir site;
    QTemporaryDir runtime;
    const quint16 port = loopback::freePort();
    const QString exe = site.filePath("QelmTcpGate-desktop" + QString::number(::getpid()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QELM_GATEWAY_BINARY), exe));
    QFile ini(site.filePath("QelmTcpGate.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[RemoteSocket]\r\nLocalPort=" + QByteArray::number(port) + "\r\n");
    ini.close();
    QProcessEnvironment env = desktop.environment();
    env.insert("XDG_RUNTIME_DIR", runtime.path());

    QProcess first;
    first.setProcessEnvironment(env);
    first.setWorkingDirectory(site.path());
    first.start(exe, {});
    ASSERT_TRUE(first.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return loopback::connectTo(port, 300) != nullptr; }, 20000));
    const auto console = [&] { return desktop.stateOf(first.processId(), "^QELM-GATE-TCP"); };
    ASSERT_TRUE(waitUntil([&] { return console() == "Normal"; }, 10000));

    // The window manager's close (Alt+F4); the console asks, and Escape answers No.
    ASSERT_TRUE(desktop.typeUntil(first.processId(), "^QELM-GATE-TCP", "alt+F4",
                                  [&] { return !desktop.windowsOf(first.processId(), "^Question$").isEmpty(); }));
    ASSERT_TRUE(desktop.typeUntil(first.processId(), "^Question$", "Escape",
                                  [&] { return console() == "Iconic"; }));
    EXPECT_EQ(first.state(), QProcess::Running);

    QProcess second;
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(site.path());
    second.start(exe, {});
    ASSERT_TRUE(second.waitForStarted(5000));
    EXPECT_TRUE(waitUntil([&] { return console() == "Normal"; }, 10000)) << console().constData();
    ASSERT_TRUE(desktop.typeUntil(second.processId(), "^QelmTcpGate$", "Return",
                                  [&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitCode(), 0);
}

}  // namespace
