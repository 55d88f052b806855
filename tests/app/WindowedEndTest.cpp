/*
 * Runs a copy of the gateway executable as a child process, once per signal, and checks that the
 * signal alone brings it to an orderly end. Each pass writes a settings file in a fresh directory,
 * waits until the port named there accepts a connection, sends the signal, and reads the settings
 * back after the exit.
 */
#include "support/Loopback.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The gateway with its window (on the offscreen platform) ends in order on
// SIGTERM and SIGINT, without asking: settings written, exit code 0.
TEST(WindowedEnd, TerminationSignalsEndAWindowedRunInOrder) {
    for (const int signal : {SIGTERM, SIGINT}) {
        QTemporaryDir dir;
        QTemporaryDir runtime;
        const quint16 port = loopback::freePort();
        const QString exe = dir.filePath("QelmTcpGate-windowed");
        ASSERT_TRUE(QFile::copy(QStringLiteral(QELM_GATEWAY_BINARY), exe));
        QFile ini(dir.filePath("QelmTcpGate.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[RemoteSocket]\r\nLocalPort=" + QByteArray::number(port) + "\r\n");
        ini.close();

        QProcess gateway;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", ":424242");  // counts as a display; the platform below draws nowhere
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        gateway.setProcessEnvironment(env);
        gateway.setWorkingDirectory(dir.path());
        gateway.start(exe, {});
        ASSERT_TRUE(gateway.waitForStarted(5000));
        // The signal has to meet a gateway that is already serving, or the test would cover an
        // interrupted start instead.
        ASSERT_TRUE(loopback::waitUntil([&] { return loopback::connectTo(port, 300) != nullptr; }, 15000));

        ::kill(static_cast<pid_t>(gateway.processId()), signal);

        ASSERT_TRUE(gateway.waitForFinished(15000)) << signal;
        EXPECT_EQ(gateway.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(gateway.exitCode(), 0);
        // The test wrote only the port, so position keys found here were added by the gateway
        // during its run.
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        EXPECT_TRUE(ini.readAll().contains("PosX=315\r\nPosY=111\r\n")) << signal;
    }
}

}  // namespace
