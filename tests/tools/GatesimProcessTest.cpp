/*
 * Runs the gatesim binary as a child process against TCP servers inside the test process, and
 * checks its exit code and text. Each test creates its peers first, because their ports go into
 * the arguments, and then calls gatesim(), which keeps this process's event loop turning so that
 * the peers' socket handlers can answer the child. The outcome is read once the child has stopped,
 * so a test compares the whole output of a run.
 */
#include "support/Loopback.h"

#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A peer on 127.0.0.1 that greets each connection and answers every read as
// told: with the bytes it read (as a gateway's echo would), with fixed bytes,
// or not at all.
class ScriptedPeer {
public:
    // With the defaults a peer accepts and stays silent: an empty greeting or answer writes no
    // bytes.
    struct Script {
        QByteArray greeting;      // sent as soon as a connection is accepted
        bool echo = false;        // every read is answered with its own bytes
        QByteArray answer;        // else sent for every read
        bool closeAfterAnswer = false;
    };

    explicit ScriptedPeer(Script script) : script_(std::move(script)) {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One newConnection signal may stand for several waiting connections, so the loop
            // takes them until none is left.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->write(script_.greeting);
                // The socket is also the context object, so the handler goes when the socket goes
                // and can't use a dead pointer.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A read is whatever has arrived, perhaps part of a frame. Echoing still
                    // works, as the bytes go back in the order they came.
                    const QByteArray read = socket->readAll();
                    socket->write(script_.echo ? read : script_.answer);
                    // disconnectFromHost() closes only after the bytes already written have been
                    // sent, so the answer isn't cut off.
                    if (script_.closeAfterAnswer)
                        socket->disconnectFromHost();
                });
            }
        });
        // No port is given, so the system picks a free one and port() must be asked for it. EXPECT
        // is used because ASSERT returns from the function, which a constructor doesn't allow.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    }
    quint16 port() const { return server_.serverPort(); }

private:
    Script script_;
    // Declared after script_, so it is destroyed first, along with the sockets it owns, whose
    // handlers read script_.
    QTcpServer server_;
};

struct Outcome {
    // Stays outside the codes the tests expect (0, 1 and 5), so a child that crashed or was killed
    // can't pass as a normal end.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs gatesim to its end while this process's event loop serves the peers.
Outcome gatesim(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(GATESIM_BINARY), arguments);
    EXPECT_TRUE(process.waitForStarted(10000));
    // QProcess::waitForFinished() here would block the event loop and leave the peers mute. The 30
    // s limit is longer than the 20000 ms that most runs pass as --timeout, so gatesim's own limit
    // comes first.
    EXPECT_TRUE(loopback::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30000))
        << "gatesim " << arguments.join(' ').toStdString() << " still runs";
    // The failed expectation above doesn't stop the function, so a hung child is killed here; it
    // then counts as a crash exit and yields -1.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

QString port(const ScriptedPeer& peer) { return QString::number(peer.port()); }

TEST(GatesimProcess, APeerThatIsNoGatewayIsReportedAsSuchAndAGatewayIsNot) {
    // Each script has one exit code for both modes, 5 for a peer that is no gateway and 0 for the
    // echo. The 64-byte case shows how a long answer is quoted: 40 bytes, then "..." after the
    // closing quote.
    const struct {
        const char* name;
        ScriptedPeer::Script script;
        int exitCode;
        QByteArray line;   // the output line after the gate serial, "<peer>" standing for host:port
    } cases[] = {
        {"HTTP server",
         {{}, false, "HTTP/1.0 400 Bad Request\r\nContent-Type: text/html\r\n\r\n<html><body>Bad</body></html>", true},
         5,
         "<peer> is not a gateway: it answered as an HTTP server: \"HTTP/1.0 400 Bad Request\""},
        {"banner at connect", {"SSH-2.0-OpenSSH_9.2p1\r\n", false, {}, false}, 5,
         "<peer> is not a gateway: it sent bytes that are not a frame: \"SSH-2.0-OpenSSH_9.2p1\\x0D\\x0A\""},
        {"64 bytes that are no frame", {{}, false, QByteArray(64, 'x'), false}, 5,
         "<peer> is not a gateway: it sent bytes that are not a frame: \"" + QByteArray(40, 'x') + "\"..."},
        {"frames echoed as a gateway would answer", {{}, true, {}, false}, 0, "<- 01/32 from=10000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One peer serves both the probe and the load run, so the port in peerName holds for both.
        ScriptedPeer peer(c.script);
        const QByteArray peerName = "127.0.0.1:" + port(peer).toLatin1();
        for (const bool load : {false, true}) {
            SCOPED_TRACE(load ? "load" : "probe");
            const QStringList arguments = load ? QStringList{"--host", "127.0.0.1", "--port", port(peer), "--load",
                                                             "--gates", "1", "--requests", "3", "--timeout", "20000"}
                                               : QStringList{"--host", "127.0.0.1", "--port", port(peer), "--timeout",
                                                             "20000", "time"};
            const Outcome run = gatesim(arguments);
            EXPECT_EQ(run.exitCode, c.exitCode) << run.out.toStdString() << run.err.toStdString();
            QByteArray line = c.line;
            line.replace("<peer>", peerName);
            // The same finding appears in different places. A probe prints it on standard output
            // after the serial 10000001; a failing load run prints it as its entire standard
            // error, after "gatesim: gateway: ". A load run that succeeds prints a summary
            // instead, where count=3 matches one gate with --requests 3.
            if (!load)
                EXPECT_TRUE(run.out.contains("10000001 " + line)) << run.out.toStdString();
            else if (c.exitCode != 0)
                EXPECT_EQ(run.err, "gatesim: gateway: " + line + "\n");
            else
                EXPECT_TRUE(run.out.startsWith("label=gateway count=3 ")) << run.out.toStdString();
        }
    }
}

TEST(GatesimProcess, HostTakesThePortOrRefusesAClashWithPort) {
    ScriptedPeer echo({{}, true, {}, false});
    const Outcome joined = gatesim({"--host", "127.0.0.1:" + port(echo), "--timeout", "20000", "identity"});
    EXPECT_EQ(joined.exitCode, 0) << joined.out.toStdString() << joined.err.toStdString();
    EXPECT_TRUE(joined.out.contains("10000001 connected to 127.0.0.1:" + port(echo).toLatin1() + "\n"));
    EXPECT_TRUE(joined.out.contains("10000001 <- 01/31 from=10000001"));

    // Giving the port twice is accepted as long as both values agree.
    const Outcome same = gatesim({"--host", "127.0.0.1:" + port(echo), "--port", port(echo), "time"});
    EXPECT_EQ(same.exitCode, 0) << same.err.toStdString();

    // Port 1 differs from the peer's port, so the run ends with code 1 and prints nothing on
    // standard output.
    const Outcome clash = gatesim({"--host", "127.0.0.1:" + port(echo), "--port", "1", "time"});
    EXPECT_EQ(clash.exitCode, 1);
    EXPECT_EQ(clash.err, "gatesim: --host gives port " + port(echo).toLatin1() + " and --port 1: give the port once\n");
    EXPECT_EQ(clash.out, "");

    const Outcome bad = gatesim({"--host", "127.0.0.1:abc", "time"});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.err, "gatesim: --host takes an address or address:port (port 1 to 65535), not '127.0.0.1:abc'\n");
}

TEST(GatesimProcess, HelpWarnsThatSimulatedGatesTakeSlotsThatTheGatewaySaves) {
    const Outcome help = gatesim({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // simplified() turns each run of white space into one space, so the phrases match wherever the
    // help text breaks its lines.
    const QByteArray text = help.out.simplified();
    EXPECT_TRUE(text.contains("every simulated gate takes a free gate slot like a real gate")) << help.out.toStdString();
    EXPECT_TRUE(text.contains("the gateway saves its serial as GateA..GateD when it ends"));
    EXPECT_TRUE(text.contains("journal"));
    EXPECT_TRUE(text.contains("a scratch gateway on another LocalPort, or with --gate set to the serial of the real gate"));
}

}  // namespace
