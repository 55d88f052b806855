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
            tool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid), "--name", title}).split('\n');
        found.removeAll(QByteArray());
        return found;
    }

    // Once one of `windows` has the focus (a new window, such as a question,
    // takes it by itself), types `keys` into it.
    bool typeInto(const QByteArrayList& windows, const QString& keys) const {
        QByteArray active;
        if (!waitUntil([&] { return windows.contains(active = tool("xdotool", {"getactivewindow"}).trimmed()); },
                       10000)) {
            ADD_FAILURE() << "the focus stays on " << active.constData() << ", not on " << windows.join(' ').constData();
            return false;
        }
        tool("xdotool", {"key", "--clearmodifiers", keys});
        return true;
    }

    // "Normal" or "Iconic", as the window manager keeps the window.
    QByteArray stateOf(const QByteArray& window) const {
        const QByteArray out = tool("xprop", {"-id", QString::fromLatin1(window), "WM_STATE"});
        return out.contains("Iconic") ? "Iconic" : out.contains("Normal") ? "Normal" : QByteArray();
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
    QByteArrayList consoles;
    ASSERT_TRUE(waitUntil([&] { return !(consoles = desktop.windowsOf(first.processId(), "^QELM-GATE-TCP")).isEmpty(); },
                          10000));
    const QByteArray console = consoles.first();
    EXPECT_EQ(desktop.stateOf(console), "Normal");

    // The window manager's close (Alt+F4); the console asks, and Escape answers No.
    ASSERT_TRUE(desktop.typeInto(consoles, "alt+F4"));
    QByteArrayList questions;
    ASSERT_TRUE(waitUntil([&] { return !(questions = desktop.windowsOf(first.processId(), "^Question$")).isEmpty(); },
                          10000));
    ASSERT_TRUE(desktop.typeInto(questions, "Escape"));
    EXPECT_TRUE(waitUntil([&] { return desktop.stateOf(console) == "Iconic"; }, 10000)) << desktop.stateOf(console).constData();
    EXPECT_EQ(first.state(), QProcess::Running);

    QProcess second;
    second.setProcessEnvironment(env);
    second.setWorkingDirectory(site.path());
    second.start(exe, {});
    ASSERT_TRUE(second.waitForStarted(5000));
    EXPECT_TRUE(waitUntil([&] { return desktop.stateOf(console) == "Normal"; }, 10000)) << desktop.stateOf(console).constData();
    QByteArrayList refusals;
    ASSERT_TRUE(waitUntil([&] { return !(refusals = desktop.windowsOf(second.processId(), "^QelmTcpGate$")).isEmpty(); },
                          10000));
    ASSERT_TRUE(desktop.typeInto(refusals, "Return"));
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitCode(), 0);
}

}  // namespace
