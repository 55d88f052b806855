// gatesim: plays gate controllers against a gateway (probe and load modes) and
// serves as the echo baseline that the gateway's latency is measured against.

#include "EchoServer.h"
#include "ExitCodes.h"
#include "GateFrames.h"
#include "HostPort.h"
#include "LoadRun.h"
#include "Probe.h"
#include "RequestSource.h"


#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QRandomGenerator>

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// Used only when no --gate is given; the option itself has no default, so target() can tell the
// two cases apart.
const QByteArray kDefaultGate = QByteArray::fromHex("10000001");

// The options are members so that the helpers below can look a value up by its option object
// instead of repeating its name. Default values are kept as text here and go through the same
// parsing and range checks as typed ones.
struct Cli {
    QCommandLineParser parser;
    QCommandLineOption host{"host", "Gateway address, or address:port (listen address with --echo-server).", "address", "127.0.0.1"};
    QCommandLineOption port{{"p", "port"}, "TCP port (default 23460), unless --host gives it.", "port", "23460"};
    QCommandLineOption gate{{"g", "gate"}, "Gate serial, 8 hex digits; repeat for more gates (default 10000001).", "serial"};
    QCommandLineOption receiver{"receiver", "ReceiverSn of the gates' frames (default 00000000).", "serial", "00000000"};
    QCommandLineOption headType{"head-type", "HeadType byte of the gates' frames (default 1).", "n", "1"};
    QCommandLineOption marker{"marker", "QR scans carry 0xCC in byte 29."};
    QCommandLineOption timeout{"timeout", "Time-out for a connection or a reply in ms (default 3000).", "ms", "3000"};
    QCommandLineOption hex{"hex", "Probe: also print every frame as hex text."};
    QCommandLineOption stay{"stay", "Probe: stay connected afterwards and print whatever the gateway sends."};
    QCommandLineOption load{"load", "Load mode: closed loop, prints round-trip percentiles."};
    QCommandLineOption gates{{"n", "gates"}, "Load: number of gates (default 4, at least the --gate count); serials count on from the last --gate.", "n", "4"};
    QCommandLineOption requests{{"m", "requests"}, "Load: requests per gate (default 10000).", "m", "10000"};
    QCommandLineOption warmup{"warmup", "Load: first replies per gate left out of the percentiles (default: a tenth of --requests, at most 100).", "k"};
    QCommandLineOption kind{"kind",
                            "Load: time (default), params, fixed, identity, qr (--code), card (--code hex), "
                            "list (random codes of --codes), once (the codes of --codes in turn, each once), "
                            "refused (random codes that no list holds).",
                            "kind", "time"};
    QCommandLineOption code{"code", "Load: the QR text or card hex of --kind qr or card.", "text"};
    QCommandLineOption codes{"codes", "Load: code file for --kind list, one code a line.", "file"};
    QCommandLineOption seed{"seed", "Load: seed of the random codes (default: random).", "n"};
    QCommandLineOption expect{"expect-result", "Load: count a reply whose byte 28 differs as an error.", "n"};
    QCommandLineOption admitted{"admitted-log",
                                "Load: append \"code<TAB>display text\" for every scan reply that opens the gate.", "file"};
    QCommandLineOption label{"label", "Load: label of the result line (default gateway).", "text", "gateway"};
    QCommandLineOption echo{"echo-server", "Echo server: answer every 64-byte frame with itself on --host:--port."};

    Cli() {
        parser.setApplicationDescription(
            "Plays gate controllers against the gateway.\n"
            "Probe (default): each gate sends the requests in turn and prints the replies decoded.\n"
            "Requests: params (01/00), fixed (01/01), identity (01/31), time (01/32, the default),\n"
            "qr=TEXT (04/1E, up to 14 bytes), card=HEX (04/0E, 10 hex digits of a card serial or 14 raw).\n"
            "Load prints one line: label= count= p50_us= p90_us= p99_us= max_us= rps= errors=.\n"
            "On a live site: every simulated gate takes a free gate slot like a real gate (a load run\n"
            "of 4 gates takes all four), the gateway saves its serial as GateA..GateD when it ends,\n"
            "and every frame fills its traffic panes and journal. Commission against a scratch\n"
            "gateway on another LocalPort, or with --gate set to the serial of the real gate.\n"
            "Exit codes: 0 fine, 1 usage, 2 connection failed or closed, 3 no reply in time, 4 bad reply,\n"
            "5 the peer is not a gateway.");
        parser.addHelpOption();
        parser.addOptions({host, port, gate, receiver, headType, marker, timeout, hex, stay, load, gates, requests,
                           warmup, kind, code, codes, seed, expect, admitted, label, echo});
        parser.addPositionalArgument("request", "Probe: requests to send (default: time).", "[request...]");
    }
};

// Ends the process from any depth, so the helpers that call it need no error return. std::exit
// does not unwind the stack: destructors of local objects in the callers do not run.
[[noreturn]] void usage(const QString& why) {
    std::fprintf(stderr, "gatesim: %s\n", qPrintable(why));
    std::exit(gatesim::exitcode::kUsage);
}

// Reads an option as an integer from min to max, both included, or ends in usage(). Base 0 lets
// the prefix choose the notation: 16 and 0x10 are the same value, while 010 is octal and gives 8.
int number(const Cli& cli, const QCommandLineOption& option, int min, int max) {
    bool ok = false;
    const QString text = cli.parser.value(option);
    const int value = text.toInt(&ok, 0);
    // The long name is listed last where an option has two, so the message says --port and not
    // --p.
    if (!ok || value < min || value > max)
        usage(QStringLiteral("--%1 needs a number from %2 to %3, not '%4'").arg(option.names().last()).arg(min).arg(max).arg(text));
    return value;
}

QByteArray serial(const QString& text) {
    if (auto bytes = gatesim::parseSerial(text))
        return *bytes;
    usage(QStringLiteral("a serial is 8 hex digits, not '%1'").arg(text));
}

// The address of --host, with the port of --host or of --port; giving two
// different ports is a mistake worth a word rather than a guess.
gatesim::HostPort hostPort(const Cli& cli, int minPort) {
    QString error;
    auto parsed = gatesim::parseHostPort(cli.parser.value(cli.host), error);
    if (!parsed)
        usage(error);
    // Read even when --host carries a port, so a malformed --port is refused in either case. The
    // lower limit differs by use: the echo server may pass 0, a gate that connects needs at least
    // 1.
    const auto port = static_cast<quint16>(number(cli, cli.port, minPort, 65535));
    // isSet() keeps the default out of the comparison: a host given with port 9000 and no --port
    // is accepted, although the default 23460 differs. Giving 9000 in both places is accepted too.
    if (parsed->port && cli.parser.isSet(cli.port) && *parsed->port != port)
        usage(QStringLiteral("--host gives port %1 and --port %2: give the port once").arg(*parsed->port).arg(port));
    if (!parsed->port)
        parsed->port = port;
    return *parsed;
}

// The given gates, then more up to `count`, each serial one above the one before.
GateTarget target(const Cli& cli, std::size_t count) {
    // Receiver and head type are common to the whole run, so they are parsed once and copied into
    // each gate; only senderSn differs between gates.
    gatesim::GateAddress base;
    base.receiverSn = serial(cli.parser.value(cli.receiver));
    base.headType = static_cast<std::uint8_t>(number(cli, cli.headType, 0, 255));
    std::vector<gatesim::GateAddress> gates;
    for (const QString& text : cli.parser.values(cli.gate)) {
        gates.push_back(base);
        gates.back().senderSn = serial(text);
    }
    if (gates.empty()) {
        gates.push_back(base);
        gates.back().senderSn = kDefaultGate;
    }
    // The count is a minimum and never shortens the list: five --gate options with --gates 4 still
    // make five gates. With two --gate options and a count of 4, the last two serials follow on
    // from the second one.
    while (gates.size() < count) {
        gates.push_back(gates.back());
        gates.back().senderSn = gatesim::nextSerial(gates.back().senderSn);
    }
    // The peer's port is always filled in by hostPort(), from --host or from --port, so the
    // dereference below has a value.
    const gatesim::HostPort peer = hostPort(cli, 1);
    return {peer.host, *peer.port, std::move(gates), number(cli, cli.timeout, 1, 3'600'000)};
}

gatesim::Request request(const Cli& cli, const QString& word) {
    QString error;
    auto parsed = gatesim::parseRequest(word, error);
    if (!parsed)
        usage(error);
    // The marker comes from its own option and not from the request word, so one --marker applies
    // to each request of the run.
    parsed->qrMarker = cli.parser.isSet(cli.marker);
    return *parsed;
}

// Turns --kind and the options that go with it into a source. Each branch returns or ends in
// usage(), so a run never starts with a kind it does not know.
RequestSource loadSource(const Cli& cli) {
    const QString kind = cli.parser.value(cli.kind);
    const bool marker = cli.parser.isSet(cli.marker);
    // A given seed makes the sequence of random codes repeatable; without one, each run draws its
    // own. The limit is INT_MAX because number() returns an int.
    const quint32 seed = cli.parser.isSet(cli.seed) ? static_cast<quint32>(number(cli, cli.seed, 0, INT_MAX))
                                                    : QRandomGenerator::global()->generate();
    if (kind == u"refused")
        return RequestSource::refused(marker, seed);
    if (kind == u"list" || kind == u"once") {
        QString error;
        std::vector<QByteArray> codes = readCodeFile(cli.parser.value(cli.codes), error);
        // An empty list stands for both failures, a file that cannot be read and one without
        // codes, and readCodeFile() has set the error text for either. Stopping here also keeps
        // next() from dividing by zero or indexing an empty list.
        if (codes.empty())
            usage(error);
        if (kind == u"once")
            return RequestSource::eachCodeOnce(std::move(codes), marker);
        return RequestSource::fromCodes(std::move(codes), marker, seed);
    }
    if (kind == u"qr" || kind == u"card") {
        if (!cli.parser.isSet(cli.code))
            usage(QStringLiteral("--kind %1 needs --code").arg(kind));
        // Builds the same word the probe takes on its command line, such as qr=TEXT, so both modes
        // share one parser and its checks.
        return RequestSource::same(request(cli, kind + u'=' + cli.parser.value(cli.code)));
    }
    if (kind == u"params" || kind == u"fixed" || kind == u"identity" || kind == u"time")
        return RequestSource::same(request(cli, kind));
    usage(QStringLiteral("unknown --kind '%1'").arg(kind));
}

int runEchoServer(QCoreApplication& app, const Cli& cli) {
    // Port 0 lets the system choose.
    const gatesim::HostPort local = hostPort(cli, 0);
    // QHostAddress only parses literal IP addresses and looks up no names, so a host name gives a
    // null address and is refused below.
    const QHostAddress address(local.host);
    if (address.isNull())
        usage(QStringLiteral("--host of the echo server must be an IP address"));
    EchoServer server;
    if (!server.listen(address, *local.port))
        return gatesim::exitcode::kConnection;
    // The port is asked of the server, as the options may hold 0.
    std::printf("echo server listening on %s:%u\n", qPrintable(address.toString()), server.port());
    // Output to a pipe or file is buffered, and exec() does not return while the server runs;
    // without the flush, a script waiting for this line would not see it.
    std::fflush(stdout);
    return app.exec();
}

int runLoad(QCoreApplication& app, const Cli& cli) {
    LoadRun::Options options;
    // The address list is built first because it validates the serials, the peer and the time-out
    // before any load object exists.
    options.target = target(cli, static_cast<std::size_t>(number(cli, cli.gates, 1, 1000)));
    options.requests = number(cli, cli.requests, 1, 100'000'000);
    // At least one reply per gate must remain to be measured, hence the limit of requests - 1. The
    // default is a tenth, capped at 100: 10000 requests give 100, 500 give 50 and 5 give 0.
    options.warmup = cli.parser.isSet(cli.warmup) ? number(cli, cli.warmup, 0, options.requests - 1)
                                                  : qMin(100, options.requests / 10);
    options.label = cli.parser.value(cli.label).toLocal8Bit();
    options.admittedLog = cli.parser.value(cli.admitted);
    if (cli.parser.isSet(cli.expect))
        options.expectResult = number(cli, cli.expect, 0, 255);
    LoadRun run(std::move(options), loadSource(cli));
    // An exit() called before exec() has started is lost. The queued connection delivers the
    // result through the event loop, so even a run that finishes inside start() ends the program
    // with its code.
    QObject::connect(&run, &LoadRun::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    run.start();
    return app.exec();
}

int runProbe(QCoreApplication& app, const Cli& cli) {
    // All words are parsed before the probe is created, so a mistyped request ends in usage() and
    // nothing is sent.
    std::vector<gatesim::Request> requests;
    for (const QString& word : cli.parser.positionalArguments())
        requests.push_back(request(cli, word));
    if (requests.empty())
        requests.push_back(request(cli, QStringLiteral("time")));
    Probe::Options options;
    // A count of 1 adds no serials beyond the --gate options: the probe plays just the gates
    // named, or the default one.
    options.target = target(cli, 1);
    options.hex = cli.parser.isSet(cli.hex);
    Probe probe(std::move(options));
    const int code = probe.run(requests);
    // --stay matters only after a probe that went well; otherwise the failure code is returned at
    // once and not hidden behind an open connection.
    if (code != gatesim::exitcode::kOk || !cli.parser.isSet(cli.stay))
        return code;
    // Connected after run() has returned, so that only the end of the watching phase sets the exit
    // code. It is queued for the same reason as in runLoad().
    QObject::connect(&probe, &Probe::ended, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    probe.watch();
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gatesim"));
    Cli cli;
    // process() handles --help and unknown options itself and leaves the program, so the code
    // below sees a command line that parsed.
    cli.parser.process(app);
    // The order settles a mixed command line: --echo-server wins over --load, and the probe runs
    // when neither is given.
    if (cli.parser.isSet(cli.echo))
        return runEchoServer(app, cli);
    if (cli.parser.isSet(cli.load))
        return runLoad(app, cli);
    return runProbe(app, cli);
}
