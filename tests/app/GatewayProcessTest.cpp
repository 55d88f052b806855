/*
 * Starts the real gateway executable as a child process and judges it from outside: by its replies
 * on the gate port, its standard output and error, its exit code and the files it leaves. The
 * fixture writes a settings file with a free port into a fresh directory; a test may extend or
 * replace that file, then start a GatewayProcess there and usually call gate(), which retries
 * until the port accepts. Settings have to be on disk before start(), and environment, arguments,
 * user and output descriptor are handed over there too. Most tests end with signal() and finish(),
 * after which the remaining output and the saved settings can be read as final. Gateways in this
 * test program share one name and mostly one port, so a run that is meant to serve must wait until
 * the previous one has ended.
 */
#include "GatewayProcess.h"
#include "core/frames/DeviceFrame.h"
#include "ProgramVersion.h"
#include "support/Frames.h"
#include "support/Loopback.h"
#include "support/ManagerSocket.h"
#include "support/MinisignTool.h"
#include "support/TestUser.h"
#include "support/UpdateSite.h"

#include "ProgramVersion.h"
#include "console/SingleInstanceGuard.h"
#include "update/UpdatePublicKey.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <vector>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// GoogleTest builds a new fixture for each test, so directory and port are never carried from one
// test to the next.
class GatewayProcessTest : public ::testing::Test {
protected:
    // Outlives the GatewayProcess objects, which are locals of the test bodies: their destructors
    // kill a child that still runs before this directory is removed.
    QTemporaryDir dir;
    // writeSettings() puts this port into whichever directory it is given, so gate() reaches the
    // gateway of any site written that way.
    quint16 port = loopback::freePort();

    // A failed ASSERT in writeSettings() leaves that function, and GoogleTest then skips the test
    // body because SetUp() failed fatally.
    void SetUp() override { writeSettings(dir); }

    // Replaces the whole file, so a second call also drops sections that a test appended.
    // GateBExit=2 is a starting value that the first test expects to find changed to 0 after the
    // run.
    void writeSettings(const QTemporaryDir& where) const {
        QFile ini(where.filePath("QelmTcpGate.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("; site settings\r\n[RemoteSocket]\r\nLocalPort=" + QByteArray::number(port) +
                  "\r\n[Gate]\r\nGateName=North\r\nGateBExit=2\r\n");
    }

    // A file that cannot be opened and an empty one both give an empty array, so a check that some
    // text is present also proves that the file exists.
    static QByteArray file(const QTemporaryDir& where, const QString& name) {
        QFile f(where.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Waits for the listener, which opens with the watchdog's first tick.
    std::unique_ptr<QTcpSocket> gate() {
        // The last attempt's socket is the result: null when nothing accepted within 15 s, which
        // is why callers assert on it. One attempt is limited to 500 ms so that a slow one leaves
        // time for more.
        std::unique_ptr<QTcpSocket> socket;
        loopback::waitUntil([&] { return (socket = loopback::connectTo(port, 500)) != nullptr; }, 15000);
        return socket;
    }
};

// Asks for the gate's identity and returns the reply.
QByteArray identityRoundTrip(QTcpSocket& gate, const char* serial = "0012AB34") {
    // The reply can be shorter than 64 bytes when it does not come in time, so callers compare the
    // size before they look inside.
    gate.write(testframes::gateFrame(serial, 0x01, 0x31));
    return loopback::readAtLeast(gate, 64);
}

// The signals take turns on the same port and instance name. That works because finish() has seen
// the first gateway end before the second starts; otherwise the second would be refused as another
// instance.
TEST_F(GatewayProcessTest, HeadlessRunAnswersGatesEchoesPanesAndEndsInOrderOnEachEndingSignal) {
    for (const int sig : {SIGTERM, SIGHUP}) {
        QTemporaryDir site;
        writeSettings(site);
        GatewayProcess gw(site.path());
        gw.start();
        auto g = gate();
        ASSERT_TRUE(g) << sig;
        const QByteArray reply = identityRoundTrip(*g);
        ASSERT_EQ(reply.size(), 64) << sig;
        EXPECT_EQ(reply.mid(44, 5), "North") << sig;

        // An exit code of 0 shows that the gateway handled the signal itself. Had the signal's
        // default action ended it, exitStatus() would not be NormalExit and finish() would give
        // -1.
        gw.signal(sig);
        EXPECT_EQ(gw.finish(), 0) << sig;
        const QByteArray out = gw.process().readAllStandardOutput();
        EXPECT_TRUE(out.contains("mmDebugTo\tReply DevSN00000000,Frame=01, nFrameTypeSub=31\n")) << sig;
        EXPECT_TRUE(out.contains("mmDebugFrom\t  --Hex, DevSN=0012AB34\n")) << sig;
        // Control bytes of the gate's raw text are escaped, never passed to the terminal.
        EXPECT_TRUE(out.contains("@\\x01\\x00\\x00\\x00\\x00\\x00\\x12")) << sig;
        // Looks for one raw zero byte anywhere in the output, the counterpart to the escaped \x00
        // sequences expected above.
        EXPECT_FALSE(out.contains('\0')) << sig;

        // Read after the exit, when the gateway has done its last write. The leading comment is
        // kept, the serial that asked is now GateA, and GateBExit has gone from 2 to 0.
        const QByteArray ini = file(site, "QelmTcpGate.ini");
        EXPECT_TRUE(ini.startsWith("; site settings")) << sig;
        EXPECT_TRUE(ini.contains("GateA=0012AB34")) << sig;
        EXPECT_TRUE(ini.contains("GateBExit=0")) << sig;
        EXPECT_TRUE(QDir(site.filePath("Log")).exists()) << sig;
    }
}

// Follows one lock through its life: held by the first gateway, refused to a second with a
// different environment, free for another name, and free again after the holder is killed.
TEST_F(GatewayProcessTest, ASecondInstanceOfTheSameNameIsRefusedWhateverItsEnvironmentAndTouchesNothing) {
    QTemporaryDir runtime;
    const QByteArray monitor = "127.0.0.1:" + QByteArray::number(loopback::freePort());
    {
        // The inner block destroys the QFile, which flushes and closes it, before the gateway
        // reads the settings.
        QFile ini(dir.filePath("QelmTcpGate.ini"));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write("[Monitor]\r\nListen=" + monitor + "\r\n");
    }
    GatewayProcess first(dir.path());
    first.environment().insert("XDG_RUNTIME_DIR", runtime.path());
    first.start();
    ASSERT_TRUE(gate());
    // Taken once the port is open, so start-up writes made before that are in it; the same bytes
    // are expected after the refused start and the kill.
    const QByteArray iniBefore = file(dir, "QelmTcpGate.ini");
    // Reads the process id when called. QProcess gives 0 for a process that has ended, so call
    // this while the holder still runs.
    const auto headless = [](GatewayProcess& holder) {
        return uniqueName().toUtf8() + " runs headless (pid " + QByteArray::number(holder.process().processId()) + ")";
    };

    // As if started by a service manager: no runtime directory, a private /tmp.
    QTemporaryDir elsewhere;
    QTemporaryDir privateTmp;
    GatewayProcess second(elsewhere.path());
    second.environment().remove("XDG_RUNTIME_DIR");
    second.environment().insert("TMPDIR", privateTmp.path());
    second.start();
    // A refused start counts as a normal end with exit code 0; what tells it apart is the text on
    // standard error.
    EXPECT_EQ(second.finish(), 0);
    // The first has no window to bring to the front: the second says how to
    // reach it. The message keeps its closing blank.
    const QByteArray refusal = ("程序 " + uniqueName() + " 正在运行中, 只能运行一个实例! \n").toUtf8();
    // The order matters: first the line on how to reach the running gateway, then the refusal,
    // with nothing before, between or after them.
    EXPECT_EQ(second.process().readAllStandardError(),
              headless(first) + ": its status page is http://" + monitor + "/\n" + refusal);
    EXPECT_TRUE(second.process().readAllStandardOutput().isEmpty());
    EXPECT_FALSE(QDir(elsewhere.filePath("Log")).exists());
    EXPECT_FALSE(QFile::exists(elsewhere.filePath("QelmTcpGate.ini")));

    // Another file name runs beside it.
    GatewayProcess renamed(elsewhere.path(), uniqueName("OtherGate"));
    // Starts in the directory just checked for being untouched, so it has to come after those
    // checks. The Log directory it creates is the sign that it got past the instance lock.
    renamed.start();
    EXPECT_TRUE(loopback::waitUntil([&] { return QDir(elsewhere.filePath("Log")).exists(); }, 10000));
    EXPECT_EQ(renamed.process().state(), QProcess::Running);

    // A killed first instance leaves nothing that blocks the next start.
    first.process().kill();
    // The result is ignored, since a killed process gives -1. The call is needed to wait until the
    // process is gone, before its settings are compared and its name is used again.
    first.finish();
    EXPECT_EQ(file(dir, "QelmTcpGate.ini"), iniBefore);
    writeSettings(dir);  // without [Monitor]
    // Reuses the executable copy that the first gateway left in this directory, as the constructor
    // copies only when the file is missing.
    GatewayProcess next(dir.path());
    next.start();
    EXPECT_TRUE(gate());
    // Same refusal as before, but the holder now has no monitor address, so the first line names
    // the journal instead of a status page.
    GatewayProcess refused(elsewhere.path());
    refused.start();
    EXPECT_EQ(refused.finish(), 0);
    EXPECT_EQ(refused.process().readAllStandardError(),
              headless(next) +
                  " without a status page (set [Monitor] Listen for one); it writes its journal to standard error\n" +
                  refusal);
}

// Everything the pipe holds now, without waiting.
QByteArray readAvailable(int fd) {
    // Needs a non-blocking descriptor: the loop ends when read() gives -1 on an empty pipe or 0 at
    // end of file. On a blocking one it would hang as soon as the pipe ran dry.
    QByteArray got;
    std::array<char, 65536> buffer{};
    ssize_t n = 0;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
        got.append(buffer.data(), n);
    return got;
}

// Loads the gateway while its output pipe stays unread, then drains the pipe and checks that the
// loss is told once, at the right place, and in whole lines.
TEST_F(GatewayProcessTest, StandardOutputThatNobodyReadsNeverHoldsUpTheGates) {
    int output[2];
    // O_CLOEXEC closes both ends in the child at exec, while the copy that dup2 makes as its
    // standard output stays open. The child thus never holds the read end, and closing it here
    // later really leaves the pipe without a reader.
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    // Only this end: the gateway gets a plain blocking pipe, as a shell gives it.
    ASSERT_EQ(::fcntl(output[0], F_SETFL, O_NONBLOCK), 0);
    GatewayProcess gw(dir.path());
    gw.setStandardOutput(output[1]);
    // The child has its own copy of the write end once start() returns, so this process can drop
    // its one.
    gw.start();
    ::close(output[1]);
    auto g = gate();
    ASSERT_TRUE(g);

    // Each connection's lines are summarised past 64 KiB a second, so a crowd
    // of 16 connections for 4 s makes some 4 MB of lines, far more than the
    // pipe and the gateway's queue hold together; every frame is still
    // answered at once.
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    // The connection already open counts as the first, so the loop from 1 to 15 brings the crowd
    // to 16; those with i from 8 to 15 come from 127.0.0.2.
    crowd.push_back(std::move(g));
    for (int i = 1; i < 16; ++i) {
        crowd.push_back(loopback::connectFrom(QHostAddress(i < 8 ? "127.0.0.1" : "127.0.0.2"), port));
        ASSERT_TRUE(crowd.back()) << i;
    }
    constexpr int kFramesPerBatch = 16;
    // A reply is as long as its request, so batch.size() serves both as the bytes sent and as the
    // bytes expected back on one connection.
    const QByteArray batch = testframes::gateFrame("0012AB34", 0x01, 0x31).repeated(kFramesPerBatch);
    QElapsedTimer loaded;
    loaded.start();
    for (int i = 0; loaded.elapsed() < 4000; ++i) {
        // Writes to the whole crowd before reading from any of it, so 16 batches, or 256 frames,
        // are under way together. A gateway blocked on its output would show as a short read
        // below.
        for (const auto& c : crowd)
            c->write(batch);
        for (const auto& c : crowd)
            ASSERT_EQ(loopback::readAtLeast(*c, batch.size()).size(), batch.size()) << "batch " << i;
    }

    // The reader catches up; the next frame's lines (from a connection whose
    // second is not used up) follow the notice.
    QByteArray out;
    // A serial that the crowd never sends, so its first appearance in the output marks lines made
    // after the load.
    const QByteArray marker = "DevSN=00C0FFEE";
    auto fresh = gate();
    ASSERT_TRUE(fresh);
    // Answered while the pipe is still unread; the draining starts only below.
    ASSERT_EQ(identityRoundTrip(*fresh, "00C0FFEE").size(), 64);
    loopback::waitUntil(
        [&] {
            // Draining in small turns lets the gateway refill the pipe in between, so the backlog,
            // the notice and the new lines arrive over several passes.
            out += readAvailable(output[0]);
            return out.contains(marker);
        },
        10000);
    // The last element is whatever follows the final newline. The loop below leaves it out, and it
    // must turn out empty, which proves that the output stops at the end of a line.
    const QList<QByteArray> lines = out.split('\n');
    const QRegularExpression noticeForm("^[1-9][0-9]* lines dropped: standard output could not keep up$");
    qsizetype notices = 0;
    qsizetype noticeAt = -1;
    // A line is either the notice or starts with a pane's tag, so a line cut in the middle by
    // dropping would fail here.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (noticeForm.match(QString::fromUtf8(line)).hasMatch()) {
            ++notices;
            noticeAt = i;
        } else {
            EXPECT_TRUE(line.startsWith("mmDebugFrom\t") || line.startsWith("mmDebugTo\t")) << line.left(80).constData();
        }
    }
    EXPECT_EQ(notices, 1);
    // Zero would mean that no line came through before the loss, and -1 that there was no notice
    // at all.
    ASSERT_GT(noticeAt, 0);
    for (qsizetype i = 0; i < noticeAt; ++i)
        EXPECT_FALSE(lines[i].contains(marker));
    EXPECT_TRUE(lines.last().isEmpty());

    // A reader that goes away does not end the gateway either.
    ::close(output[0]);
    // Makes new output for a pipe without a reader. Such a write raises SIGPIPE, which by default
    // ends a process, so the reply and the later exit code 0 show that the gateway copes with it.
    ASSERT_EQ(identityRoundTrip(*fresh).size(), 64);
    gw.signal(SIGTERM);
    EXPECT_EQ(gw.finish(), 0);
    EXPECT_TRUE(file(dir, "QelmTcpGate.ini").contains("GateA=0012AB34"));
}

// Headless, the automatic update check tells standard error what it does and
// why it rejects a description this program cannot trust, and keeps serving.
TEST_F(GatewayProcessTest, HeadlessAutomaticUpdateCheckReportsOnStandardError) {
    MinisignKey stranger;
    UpdateSite site;
    // The payload text is one that can be recognised: the end of the test looks for it in place of
    // the executable.
    site.publish(stranger, "99.0", {{"QelmTcpGate", "never placed", -1, {}}});
    QFile ini(dir.filePath("QelmTcpGate.ini"));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("[Update]\r\nServer=" + site.server() + "\r\nAutoCheck=1\r\n");
    // Closed by hand because the QFile lives until the end of the test, while the child needs the
    // complete text at its start.
    ini.close();

    GatewayProcess gw(dir.path());
    gw.start();
    QByteArray err;
    ASSERT_TRUE(loopback::waitUntil(
        [&] {
            // readAllStandardError() hands out bytes once, so they are collected; the awaited text
            // may also arrive split over two reads.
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

    gw.signal(SIGTERM);
    EXPECT_EQ(gw.finish(), 0);
    // The gateway's own executable is the file with this name. It must not hold the published
    // payload, and no .bak may lie beside it.
    EXPECT_NE(file(dir, uniqueName()), "never placed");
    EXPECT_FALSE(QFile::exists(dir.filePath(uniqueName() + ".bak")));
    EXPECT_TRUE(file(dir, "QelmTcpGate.ini").contains("[Update]\r\nServer=" + site.server() + "\r\nAutoCheck=1\r\n"));
}

// A QR scan from gate `serial` carrying `code` in bytes 32-45.
QByteArray qrScan(const char* serial, const QByteArray& code) {
    // The code is padded with zero bytes to exactly 14, so the frame keeps its length: ABC123 gets
    // eight of them, ADMIN000005678 none. A longer code would not be cut and would lengthen the
    // frame. The stamp comes last, on the finished bytes.
    QByteArray f = testframes::gateFrame(serial, 0x04, 0x1E);
    f.replace(32, 14, code.leftJustified(14, '\0'));
    frame::stamp(f);
    return f;
}

// Compares the whole journal byte for byte, so each step below waits for its reply before the next
// one; otherwise the order of the lines would be left to chance.
TEST_F(GatewayProcessTest, HeadlessJournalTellsInWordsWhatHappened) {
    // Replaces the fixture's settings. All four slots are given to other serials, so the gate
    // 5555EEEE finds none free.
    QFile ini(dir.filePath("QelmTcpGate.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[RemoteSocket]\r\nLocalPort=" + QByteArray::number(port) +
              "\r\n[Gate]\r\nGateA=1111AAAA\r\nGateB=2222BBBB\r\nGateC=3333CCCC\r\nGateD=4444DDDD\r\n"
              "[CtrlAPI]\r\nStaffCode=ST\r\nAdminCode=ADMIN000005678\r\n");
    ini.close();
    QFile list(dir.filePath("gate_qrcode.txt"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    // Two codes, one of them with the staff prefix ST, give the counts in the expected journal. No
    // gate_card.txt is written, hence the warning there.
    list.write("ABC123\r\nST0001234\r\n");
    list.close();

    GatewayProcess gw(dir.path());
    gw.start();
    // Connected but silent until the fifth gate is done, so the line about the missing slot comes
    // before gate A's online line.
    auto a = gate();
    ASSERT_TRUE(a);
    auto fifth = loopback::connectTo(port);
    ASSERT_TRUE(fifth);
    fifth->write(testframes::gateFrame("5555EEEE", 0x01, 0x00));
    ASSERT_EQ(loopback::readAtLeast(*fifth, 64).size(), 64);
    fifth->write(testframes::gateFrame("5555EEEE", 0x01, 0x00));  // told once, not per frame
    ASSERT_EQ(loopback::readAtLeast(*fifth, 64).size(), 64);
    // One code per outcome: ABC123 opens, then counts as used; XYZ999 is on no list; the admin
    // code opens without being listed; ST0001234 is listed and has the staff prefix.
    for (const QByteArray code : {"ABC123", "ABC123", "XYZ999", "ADMIN000005678", "ST0001234"}) {
        a->write(qrScan("1111AAAA", code));
        ASSERT_EQ(loopback::readAtLeast(*a, 64).size(), 64);
    }
    a.reset();  // gate A's connection closes

    const QByteArray left = "gate A 1111AAAA offline\n";
    QByteArray err;
    // Waits for the offline line before sending the signal, so that it is sure to stand before the
    // stopping line.
    ASSERT_TRUE(loopback::waitUntil([&] { return (err += gw.process().readAllStandardError()).endsWith(left); }))
        << err.toStdString();
    gw.signal(SIGTERM);
    EXPECT_EQ(gw.finish(), 0);
    err += gw.process().readAllStandardError();
    // The journal names the directory with symbolic links resolved, and the temporary directory
    // may be reached through one.
    const QByteArray site = QDir(dir.path()).canonicalPath().toUtf8();
    // Admin and staff codes show just their last four characters, so ADMIN000005678 becomes
    // ****5678, while ABC123 and XYZ999 appear in full.
    const QByteArray expected =
        QByteArray("QelmTcpGate ") + kVersion + " started in " + site + ", local mode\n"
        "warning: list file " + site + "/gate_card.txt is missing: its list stays as it was\n"
        "lists: 2 valid codes, 0 cards, 0 used today\n"
        "1 valid code starts with the staff prefix \"ST\" and is never used up\n"
        "listening on 0.0.0.0:" + QByteArray::number(port) + "\n"
        "gate 5555EEEE gets no slot: A-D are held by other gates; it is answered as gate A\n"
        "gate A 1111AAAA entry online\n"
        "gate A 1111AAAA entry QR ABC123 -> 0 open \"Have a good time\"\n"
        "gate A 1111AAAA entry QR ABC123 -> 2 used \"QRCode have used\"\n"
        "gate A 1111AAAA entry QR XYZ999 -> 1 refused \"QRCode invalid  \"\n"
        "gate A 1111AAAA entry QR ****5678 -> 0 open \"Hello, admin    \"\n"
        "gate A 1111AAAA entry QR ****1234 -> 0 open \"Have a good time\"\n" + left +
        "stopping (SIGTERM)\n"
        "stopped\n";
    EXPECT_EQ(err, expected);
    // The panes show the codes as scanned.
    const QByteArray out = gw.process().readAllStandardOutput();
    EXPECT_TRUE(out.contains("mmDebugTo\tScan...  QRCode=ADMIN000005678,CardSN=, Frame=04,1E\n"));
    EXPECT_TRUE(out.contains("mmDebugTo\tScan...  QRCode=ST0001234"));
    EXPECT_FALSE(err.contains("ADMIN0000")) << err.toStdString();
}

// What keeps the gates or the monitor from being served reaches the journal
// too, in the pane's words without the time.
TEST_F(GatewayProcessTest, HeadlessJournalTellsWhyThePortOrTheMonitorDoesNotOpen) {
    // Both addresses are unusable: one is a host name, the other a bare port. The gate port never
    // opens here, so the test waits on the journal and does not call gate().
    QFile ini(dir.filePath("QelmTcpGate.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[RemoteSocket]\r\nLocalPort=" + QByteArray::number(port) +
              "\r\nListenAddress=gates.example\r\n[Monitor]\r\nListen=9108\r\n");
    ini.close();
    GatewayProcess gw(dir.path());
    gw.start();
    const QByteArray portLine = "error port " + QByteArray::number(port) + ": ListenAddress gates.example is not an address\n";
    QByteArray err;
    ASSERT_TRUE(loopback::waitUntil([&] { return (err += gw.process().readAllStandardError()).contains(portLine); },
                                    15000))
        << err.toStdString();
    // The wait above was for the port line alone, so this line must have arrived no later than the
    // read that brought it. The leading newline ties the match to the start of a line.
    EXPECT_TRUE(err.contains("\nerror monitor Listen=9108 is not an address:port (such as 127.0.0.1:9108): no "
                             "monitoring endpoint\n"))
        << err.toStdString();
    gw.signal(SIGINT);
    EXPECT_EQ(gw.finish(), 0);
    err += gw.process().readAllStandardError();
    EXPECT_TRUE(err.endsWith("stopping (SIGINT)\nstopped\n")) << err.toStdString();
}

// Every entry under `path` with its size, mode and modification time.
std::map<QString, QString> snapshot(const QString& path) {
    // Lists one level: a subdirectory counts with its own entry, not its contents. The map sorts
    // by name, so two snapshots compare equal whatever order the listing had.
    std::map<QString, QString> entries;
    for (const QFileInfo& entry :
         QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        entries[entry.fileName()] = QString::number(entry.size()) + ' ' + QString::number(entry.permissions(), 8) + ' ' +
                                    entry.lastModified().toString(Qt::ISODateWithMs);
    }
    return entries;
}

// --version, --help and a refused option answer at once, also beside a running
// instance of the same name, and touch nothing: no lock, no file, no directory.
TEST_F(GatewayProcessTest, VersionHelpAndRefusedOptionsTouchNothingAlsoBesideARunningInstance) {
    GatewayProcess first(dir.path());
    first.start();
    ASSERT_TRUE(gate());

    QTemporaryDir elsewhere;
    writeSettings(elsewhere);
    const QByteArray key = builtInUpdatePublicKey();
    struct Run {
        QStringList arguments;
        int status;
        QByteArray out;   // exact, or the start of it
        QByteArray err;
    };
    // Status 0 goes with an answered option and 2 with a refused one. Standard error is compared
    // exactly, standard output by its beginning, so the help text may go on after its usage line.
    const Run runs[] = {
        {{"--version"}, 0, "QelmTcpGate " + QByteArray(kVersion) + "\nUpdate public key: " + (key.isEmpty() ? QByteArray("none") : key) + "\n", {}},
        {{"--help"}, 0, "Usage: QelmTcpGate [--site DIR]\n", {}},
        {{"--site", elsewhere.path(), "--version"}, 0, "QelmTcpGate " + QByteArray(kVersion) + "\n", {}},
        {{"--bogus"}, 2, {}, "QelmTcpGate: Unknown option 'bogus'.\nTry 'QelmTcpGate --help'.\n"},
        {{"--site", elsewhere.filePath("missing")}, 2, {},
         "QelmTcpGate: --site: \"" + elsewhere.filePath("missing").toUtf8() + "\" is not a directory\nTry 'QelmTcpGate --help'.\n"},
    };
    for (const Run& run : runs) {
        // Has to come before the snapshot: on the first pass the constructor copies the executable
        // into this directory, which would otherwise count as a change made by the run.
        GatewayProcess gw(elsewhere.path());
        const auto before = snapshot(elsewhere.path());
        gw.setArguments(run.arguments);
        gw.start();
        const std::string label = run.arguments.join(' ').toStdString();
        EXPECT_EQ(gw.finish(), run.status) << label;
        EXPECT_TRUE(gw.process().readAllStandardOutput().startsWith(run.out)) << label;
        EXPECT_EQ(gw.process().readAllStandardError(), run.err) << label;
        EXPECT_EQ(snapshot(elsewhere.path()), before) << label;
    }
    EXPECT_EQ(first.process().state(), QProcess::Running);
}

// The lock's old name held by another user keeps neither the gateway from
// starting nor a second start of the same user from meeting it.
TEST_F(GatewayProcessTest, AnotherUserHoldingTheLockNameDoesNotKeepTheGatewayDown) {
    TestUser other;
    if (!other.made())
        GTEST_SKIP() << "needs root and useradd to make a second user";
    // Holds the name that belongs to this test's executable copy, and keeps holding it until the
    // end of the test, through both starts below.
    NameSquatter squatter(other, {SingleInstanceGuard::lockName(uniqueName())}, false);
    ASSERT_TRUE(squatter.holding());

    GatewayProcess gw(dir.path());
    gw.start();
    auto g = gate();
    ASSERT_TRUE(g);
    EXPECT_EQ(identityRoundTrip(*g).size(), 64);

    QTemporaryDir elsewhere;
    GatewayProcess second(elsewhere.path());
    second.start();
    // The refusal proves that the first gateway holds a lock that a second start of the same user
    // finds, although the other user has the old name.
    EXPECT_EQ(second.finish(), 0);
    EXPECT_TRUE(second.process().readAllStandardError().contains(" 正在运行中, 只能运行一个实例! \n"));
    gw.signal(SIGTERM);
    EXPECT_EQ(gw.finish(), 0);
}

// As the package runs it: the program in a directory of root's that the
// service user cannot write, the site's files in the --site directory.
TEST_F(GatewayProcessTest, WithSiteTheFilesLiveThereAndAReadOnlyProgramIsNotSelfUpdated) {
    TestUser service;
    if (!service.made())
        GTEST_SKIP() << "needs root and useradd to make a second user";
    QTemporaryDir root;
    const QString programDir = root.filePath("opt");
    const QString siteDir = root.filePath("site");
    ASSERT_TRUE(QDir(root.path()).mkdir("opt"));
    ASSERT_TRUE(QDir(root.path()).mkdir("site"));
    // QTemporaryDir makes its directory accessible to the owner alone; without this the service
    // user could reach neither the program nor the site.
    ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(programDir).constData(), 0755), 0);
    ASSERT_EQ(::chown(QFile::encodeName(siteDir).constData(), service.uid(), service.gid()), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(siteDir).constData(), 0700), 0);

    UpdateSite updates;
    MinisignKey key;
    // An update is really on offer, so the empty request list at the end shows that the gateway
    // did not ask, not that there was nothing to get.
    updates.publish(key, "99.0", {{"QelmTcpGate", "never placed", -1, {}}});
    {
        QFile ini(QDir(siteDir).filePath("QelmTcpGate.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[RemoteSocket]\r\nLocalPort=" + QByteArray::number(port) + "\r\n[Update]\r\nServer=" +
                  updates.server() + "\r\nAutoCheck=1\r\n");
    }
    // The test wrote the file as root. The gateway saves the gate's serial into it as the service
    // user, so the file is handed over first.
    ASSERT_EQ(::chown(QFile::encodeName(QDir(siteDir).filePath("QelmTcpGate.ini")).constData(), service.uid(),
                      service.gid()),
              0);

    GatewayProcess gw(programDir);
    gw.runAs(service);
    gw.setArguments({"--site", siteDir});
    gw.start();
    QByteArray err;
    ASSERT_TRUE(loopback::waitUntil(
        [&] {
            err += gw.process().readAllStandardError();
            return err.contains("Updates come with the package");
        },
        20000))
        << err.toStdString();
    EXPECT_TRUE(err.contains("Updates come with the package: this user cannot write the program's directory " +
                             QFile::encodeName(programDir) + ", so nothing is downloaded\n"))
        << err.toStdString();
    auto g = gate();
    ASSERT_TRUE(g);
    EXPECT_EQ(identityRoundTrip(*g).size(), 64);
    gw.signal(SIGTERM);
    EXPECT_EQ(gw.finish(), 0);

    // Not even the update description was fetched.
    EXPECT_TRUE(updates.requestedPaths().empty());
    EXPECT_TRUE(file(root, "site/QelmTcpGate.ini").contains("GateA=0012AB34"));
    EXPECT_TRUE(QDir(QDir(siteDir).filePath("Log")).exists());
    // The executable copy is the single entry left, so settings, logs and downloads all stayed out
    // of the program's directory.
    EXPECT_EQ(QDir(programDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{uniqueName()});
}

// Under a service manager: ready once the gate port is open, watchdog pings
// while the loop turns and none while the process stands still, STOPPING=1 at
// the orderly end.
TEST_F(GatewayProcessTest, UnderAServiceManagerItIsReadyPingsOnlyWhileRunningAndSaysWhenStopping) {
    // Made before the GatewayProcess, whose constructor copies this process's environment:
    // whatever is set there for the child has to be in place by then.
    ManagerSocket manager("400000");  // a ping every 200 ms
    ASSERT_TRUE(manager.bound());
    GatewayProcess gw(dir.path());
    gw.start();
    std::vector<QByteArray> heard;
    // Takes the messages that have arrived since the last call and counts over everything
    // collected, so a message picked up while waiting for another one is not lost.
    const auto heardOf = [&](const QByteArray& message) {
        for (QByteArray& m : manager.take())
            heard.push_back(std::move(m));
        return std::count(heard.begin(), heard.end(), message);
    };
    ASSERT_TRUE(loopback::waitUntil([&] { return heardOf("READY=1") == 1; }, 15000));
    ASSERT_TRUE(gate());
    ASSERT_TRUE(loopback::waitUntil([&] { return heardOf("WATCHDOG=1") >= 2; }));
    // Still 0 of 4, since the connection made above closed without sending a frame.
    EXPECT_EQ(heardOf("STATUS=gates online 0/4, admissions today 0"), 1);

    // SIGSTOP cannot be caught, so the process halts wherever it is. At one ping per 200 ms, the
    // second listened to below would otherwise bring about five.
    gw.signal(SIGSTOP);
    loopback::spin(100);
    manager.take();  // what was on its way before it stopped
    loopback::spin(1000);
    const std::vector<QByteArray> whileStopped = manager.take();
    EXPECT_EQ(std::count(whileStopped.begin(), whileStopped.end(), "WATCHDOG=1"), 0);

    gw.signal(SIGCONT);
    // Forgets the earlier pings, so the wait below is met by one sent after the process went on.
    // SIGTERM comes later still, as a stopped process would not handle it before SIGCONT.
    heard.clear();
    ASSERT_TRUE(loopback::waitUntil([&] { return heardOf("WATCHDOG=1") >= 1; }));
    gw.signal(SIGTERM);
    EXPECT_EQ(gw.finish(), 0);
    EXPECT_EQ(heardOf("STOPPING=1"), 1);
}

}  // namespace
