#include "support/Loopback.h"
#include "support/Frames.h"
#include "support/MinisignTool.h"
#include "support/UpdateSite.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// A headless gateway started from its own copy of the executable in a fresh
// directory, with its own runtime directory for the instance lock.
class GatewayProcess {
public:
    GatewayProcess(const QString& dir, const QString& runtimeDir, const QString& name = "QelmTcpGate")
        : exe_(QDir(dir).filePath(name)) {
        if (!QFile::exists(exe_))
            QFile::copy(QStringLiteral(QELM_GATEWAY_BINARY), exe_);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        process_.setProcessEnvironment(env);
        process_.setWorkingDirectory(dir);
    }
    ~GatewayProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    void start() {
        process_.start(exe_, {});
        ASSERT_TRUE(process_.waitForStarted(5000));
    }
    // Runs to the end and gives the exit code (-1 when it did not end in time).
    int finish(int timeoutMs = 15000) {
        if (!process_.waitForFinished(timeoutMs))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    QProcess& process() { return process_; }

private:
    QString exe_;
    QProcess process_;
};

class GatewayProcessTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QTemporaryDir runtime;
    quint16 port = loopback::freePort();

    void SetUp() override {
        QFile ini(dir.filePath("QelmTcpGate.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("; site settings\r\n[RemoteSocket]\r\nLocalPort=" + QByteArray::number(port) +
                  "\r\n[Gate]\r\nGateName=North\r\nGateBExit=2\r\n");
    }

    QByteArray file(const QString& name) const {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Waits for the listener, which opens with the watchdog's first tick.
    std::unique_ptr<QTcpSocket> gate() {
        std::unique_ptr<QTcpSocket> socket;
        loopback::waitUntil([&] { return (socket = loopback::connectTo(port, 500)) != nullptr; }, 15000);
        return socket;
    }
};

TEST_F(GatewayProcessTest, HeadlessRunAnswersGatesEchoesPanesAndEndsInOrderOnSigterm) {
    GatewayProcess gw(dir.path(), runtime.path());
    gw.start();
    auto g = gate();
    ASSERT_TRUE(g);
    g->write(testframes::gateFrame("0012AB34", 0x01, 0x31));
    const QByteArray reply = loopback::readAtLeast(*g, 64);
    ASSERT_EQ(reply.size(), 64);
    EXPECT_EQ(reply.mid(44, 5), "North");

    ::kill(static_cast<pid_t>(gw.process().processId()), SIGTERM);
    EXPECT_EQ(gw.finish(), 0);
    const QByteArray out = gw.process().readAllStandardOutput();
    EXPECT_TRUE(out.contains("mmDebugTo\tReply DevSN00000000,Frame=01, nFrameTypeSub=31\n"));
    EXPECT_TRUE(out.contains("mmDebugFrom\t  --Hex, DevSN=0012AB34\n"));
    // Control bytes of the gate's raw text are escaped, never passed to the terminal.
    EXPECT_TRUE(out.contains("@\\x01\\x00\\x00\\x00\\x00\\x00\\x12"));
    EXPECT_FALSE(out.contains('\0'));

    const QByteArray ini = file("QelmTcpGate.ini");
    EXPECT_TRUE(ini.startsWith("; site settings"));
    EXPECT_TRUE(ini.contains("GateA=0012AB34"));
    EXPECT_TRUE(ini.contains("GateBExit=0"));
    EXPECT_TRUE(QDir(dir.filePath("Log")).exists());
}

TEST_F(GatewayProcessTest, ASecondInstanceOfTheSameNameIsRefusedAndTouchesNothing) {
    GatewayProcess first(dir.path(), runtime.path());
    first.start();
    ASSERT_TRUE(gate());
    const QByteArray iniBefore = file("QelmTcpGate.ini");

    QTemporaryDir elsewhere;
    GatewayProcess second(elsewhere.path(), runtime.path());
    second.start();
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(QString::fromUtf8(second.process().readAllStandardError()).trimmed(),
              QStringLiteral("程序 QelmTcpGate 正在运行中, 只能运行一个实例!"));
    EXPECT_TRUE(second.process().readAllStandardOutput().isEmpty());
    EXPECT_FALSE(QDir(elsewhere.filePath("Log")).exists());
    EXPECT_FALSE(QFile::exists(elsewhere.filePath("QelmTcpGate.ini")));

    // Another file name runs beside it.
    GatewayProcess renamed(elsewhere.path(), runtime.path(), "OtherGate");
    renamed.start();
    EXPECT_TRUE(loopback::waitUntil([&] { return QDir(elsewhere.filePath("Log")).exists(); }, 10000));
    EXPECT_EQ(renamed.process().state(), QProcess::Running);

    // A killed first instance leaves nothing that blocks the next start.
    first.process().kill();
    first.finish();
    EXPECT_EQ(file("QelmTcpGate.ini"), iniBefore);
    GatewayProcess next(dir.path(), runtime.path());
    next.start();
    EXPECT_TRUE(gate());
}

}  // namespace

namespace {

// Headless, the automatic update check tells standard error what it does and
// why it rejects a description this program cannot trust, and keeps serving.
TEST_F(GatewayProcessTest, HeadlessAutomaticUpdateCheckReportsOnStandardError) {
    MinisignKey stranger;
    UpdateSite site;
    site.publish(stranger, "99.0", {{"QelmTcpGate", "never placed", -1, {}}});
    QFile ini(dir.filePath("QelmTcpGate.ini"));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("[Update]\r\nServer=" + site.server() + "\r\nAutoCheck=1\r\n");
    ini.close();

    GatewayProcess gw(dir.path(), runtime.path());
    gw.start();
    QByteArray err;
    ASSERT_TRUE(loopback::waitUntil(
        [&] {
            err += gw.process().readAllStandardError();
            return err.contains("Update rejected: ");
        },
        20000))
        << err.toStdString();
    EXPECT_TRUE(err.contains("Checking for updates at http://" + site.server() + "/riraviz_gate/upgrade.inf\n"));
    auto g = gate();
    ASSERT_TRUE(g);
    g->write(testframes::gateFrame("0012AB34", 0x01, 0x31));
    EXPECT_EQ(loopback::readAtLeast(*g, 64).size(), 64);

    ::kill(static_cast<pid_t>(gw.process().processId()), SIGTERM);
    EXPECT_EQ(gw.finish(), 0);
    EXPECT_NE(file("QelmTcpGate"), "never placed");
    EXPECT_FALSE(QFile::exists(dir.filePath("QelmTcpGate.bak")));
    EXPECT_TRUE(file("QelmTcpGate.ini").contains("[Update]\r\nServer=" + site.server() + "\r\nAutoCheck=1\r\n"));
}

}  // namespace
