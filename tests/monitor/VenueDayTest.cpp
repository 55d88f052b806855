// A scripted day at a venue of three gateways on one real PostgreSQL: entries,
// exits, a card, typed tickets under a capacity, refusals of several kinds
// (by the lists and by ticket rules), one gateway offline for a while with a
// conflict, one annulment. What qelm-venue reads back (history, report by gate
// and by type, conflicts, export) is compared with the script as a table, and
// the venue page is looked at in a real browser.
#include "MonitorFixture.h"

#include "core/admission/MatchKey.h"
#include "support/Frames.h"
#include "support/Loopback.h"
#include "support/PgServer.h"
#include "venue/VenueSql.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace {

using loopback::waitUntil;

// One gateway of the venue in a site of its own, its monitor on a free port.
struct Site {
    FakeContext fake;
    std::unique_ptr<Gateway> gateway;
    quint16 gatePort = 0;
    std::unique_ptr<QTcpSocket> entry;  // gate A
    std::unique_ptr<QTcpSocket> exit;   // gate B, an exit gate

    Site(const QByteArray& conninfo, const QByteArray& identity, const QDateTime& at) {
        fake.clock.set(at);
        QFile ini(fake.path("QelmTcpGate.ini"));
        EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Venue]\r\nDatabase=" + conninfo + "\r\nGateway=" + identity +
                  "\r\nStoreTimeoutMs=5000\r\n[Gate]\r\nGateNo=" + identity + "\r\n");
        ini.close();
        gateway = std::make_unique<Gateway>(fake.context);
        gateway->FormCreate();
        gateway->state.gates.setExit(1, true);
        gatePort = loopback::freePort();
        gateway->state.edtLocalPort.set(QByteArray::number(gatePort));
        gateway->state.MonitorListen = "127.0.0.1:" + QByteArray::number(loopback::freePort());
        gateway->monitor.start();
        gateway->service.tmr1Timer();
    }

    bool connectGates() {
        entry = connectGate("0000000A");
        exit = connectGate("0000000B");
        return entry && exit;
    }
    std::unique_ptr<QTcpSocket> connectGate(const char* serial) {
        auto socket = loopback::connectTo(gatePort);
        if (socket && MonitorFixture::exchange(*socket, testframes::gateFrame(serial, 0x01, 0x32)).size() != 64)
            socket.reset();
        return socket;
    }
    QByteArray url(const char* path) const {
        return "http://127.0.0.1:" + QByteArray::number(gateway->monitor.endpointPort()) + path;
    }
};

struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Outcome tool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(QELM_VENUE_BINARY), arguments);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// One scan of the script: at which gateway and gate, the code, what the gate must show.
struct Step {
    int site;
    bool exit;
    QByteArray code;
    int result;
    QByteArray message;
    QByteArray decided;  // online or offline
    QByteArray rule = {};  // the ticket rule that refused it
};

// A scan's row as history and export give it: gateway, gate, kind, code, result, message, decided, annulled, rule.
using Row = std::tuple<QString, QString, QString, QString, int, QString, QString, bool, QString>;

class VenueDayTest : public ::testing::Test {
protected:
    PgServer server;
    std::vector<std::unique_ptr<Site>> sites;
    // Ten minutes back, but within today: a day scripted across midnight
    // would read back as two half days.
    QDateTime clock = std::max(QDateTime::currentDateTime().addSecs(-600), QDateTime(QDate::currentDate(), QTime(0, 0)));
    const QStringList names{"East", "West", "North"};

    QString db() const { return QString::fromUtf8(server.conninfo()); }

    // West reaches the store under a role of its own, so that it alone can be cut off.
    QByteArray westConninfo() const { return server.conninfo().replace("user=postgres", "user=west"); }

    void addCodes(const char* table, std::initializer_list<QByteArray> codes) {
        QByteArray sql;
        for (const QByteArray& c : codes)
            sql += QByteArray("INSERT INTO ") + table + " (match_key, code) VALUES ('\\x" + matchkey::key(c).toHex() +
                   "', '\\x" + c.toHex() + "');";
        server.query(sql + "UPDATE qelm_lists SET generation = generation + 1");
    }

    QByteArray scan(const Step& s) {
        clock = clock.addSecs(7);
        for (auto& site : sites)
            site->fake.clock.set(clock);
        Site& at = *sites[static_cast<size_t>(s.site)];
        QTcpSocket& gate = s.exit ? *at.exit : *at.entry;
        const char* serial = s.exit ? "0000000B" : "0000000A";
        const QByteArray frame = s.code.size() == 10 && s.code.startsWith('2')
                                     ? cardScan(serial, s.code)
                                     : qrScan(serial, s.code.leftJustified(14, '\0'));
        return MonitorFixture::exchange(gate, frame);
    }

    static QByteArray display(const QByteArray& reply) { return reply.mid(44, 16); }
};

// One CSV record as a spreadsheet reads it (RFC 4180): quoted fields with their quotes doubled.
QList<QByteArray> csvFields(const QByteArray& line) {
    QList<QByteArray> fields{{}};
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
            fields.back() += line[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.push_back({});
        else
            fields.back() += c;
    }
    return fields;
}

TEST_F(VenueDayTest, TheDayReadsBackAsItWasScripted) {
    ASSERT_TRUE(server.failure().isEmpty()) << server.failure().toStdString();
    ASSERT_EQ(tool({"--db", db(), "init"}).exitCode, 0);
    server.query("CREATE ROLE west LOGIN; GRANT ALL ON ALL TABLES IN SCHEMA public TO west;"
                 " GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO west");
    addCodes("qelm_valid", {"DAY0001", "DAY0002", "DAY0003", "DAY0004", "DAY0005", "day0006"});
    addCodes("qelm_card", {"2A0B0C0D0E"});
    // Typed tickets: a day ticket used up by one entry, and a vip ticket for North only.
    QTemporaryDir files;
    const auto written = [&](const char* name, const QByteArray& text) {
        QFile f(files.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
        return f.fileName();
    };
    ASSERT_EQ(tool({"--db", db(), "types", written("types.json", R"({"capacity": 50, "types": [
        {"name": "day", "entries_total": 1}, {"name": "vip", "gates": ["North"]}]})")}).exitCode, 0);
    ASSERT_EQ(tool({"--db", db(), "import", "--tickets",
                    written("tickets.csv", "code,type,valid_from,valid_until\nTDAY001,day,,\nTVIP001,vip,,\n")})
                  .exitCode,
              0);
    for (int i = 0; i < 3; ++i) {
        sites.push_back(std::make_unique<Site>(i == 1 ? westConninfo() : server.conninfo(), names[i].toUtf8(), clock));
        ASSERT_TRUE(waitUntil([&] { return sites.back()->gateway->venue.online(); }, 30000));
        ASSERT_TRUE(sites.back()->connectGates());
    }
    auto& west = *sites[1]->gateway;
    ASSERT_TRUE(waitUntil([&] { return west.codes.contains(CodeStore::List::Valid, "DAY0001"); }, 10000));

    // The day, online first.
    const std::vector<Step> morning{
        {0, false, "DAY0001", 0, "Have a good time", "online"},
        {1, false, "day0001", 2, "QRCode have used", "online"},  // letter case ignored
        {0, false, "NOSUCH1", 1, "QRCode invalid  ", "online"},
        {2, false, "2A0B0C0D0E", 0, "Have a good time", "online"},
        {2, false, "2FFFFFFFFF", 1, QByteArray("CardSN invalid\0\0", 16), "online"},
        {0, true, "DAY0001", 0, "Thank you, bye !", "online"},
        {2, true, "DAY0002", 1, "No Enter Found! ", "online"},
        {2, false, "DAY0005", 0, "Have a good time", "online"},
        {0, false, "TDAY001", 0, "Have a good time", "online"},
        {1, false, "TDAY001", 2, "QRCode have used", "online", "entries_total"},
        {0, false, "TVIP001", 1, "Wrong entrance  ", "online", "gates"},
        {2, false, "TVIP001", 0, "Have a good time", "online"},
    };
    std::vector<Step> script = morning;
    for (const Step& s : morning)
        ASSERT_EQ(display(scan(s)), s.message) << s.code.constData();

    // West is cut off: it decides on its copy while East admits DAY0003 too.
    // Two statements: the role must be closed before its sessions end, or they come back at once.
    server.query("ALTER ROLE west NOLOGIN");
    server.query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'west'");
    ASSERT_TRUE(waitUntil([&] { return !west.venue.online(); }, 30000));
    const std::vector<Step> cut{
        {0, false, "DAY0003", 0, "Have a good time", "online"},
        {1, false, "DAY0003", 0, "Have a good time", "offline"},
        {1, false, "NOSUCH2", 1, "QRCode invalid  ", "offline"},
    };
    for (const Step& s : cut) {
        ASSERT_EQ(display(scan(s)), s.message) << s.code.constData();
        script.push_back(s);
    }
    ASSERT_FALSE(west.venue.online());
    server.query("ALTER ROLE west LOGIN");
    ASSERT_TRUE(waitUntil([&] { return west.venue.online() && west.scanRecord.waiting() == 0; }, 60000));

    // The turnstile that did not turn: DAY0005's admission is annulled.
    const QByteArray nonce = server.value("SELECT nonce FROM qelm_admission WHERE code = 'DAY0005'");
    server.query(QByteArray(venuesql::kAnnul).replace("$1", "'" + nonce + "'"));
    ASSERT_EQ(server.value("SELECT annulled FROM qelm_admission WHERE code = 'DAY0005'"), "t");
    for (auto& site : sites)
        ASSERT_TRUE(waitUntil([&] { return site->gateway->scanRecord.waiting() == 0; }, 30000));

    // The whole day as export gives it, against the script.
    const QString day = clock.date().toString(Qt::ISODate);
    std::multiset<Row> expected;
    for (const Step& s : script) {
        const bool card = s.code.startsWith("2") && s.code.size() == 10;
        QByteArray message = s.message;
        while (message.endsWith('\0'))
            message.chop(1);
        expected.insert({names[s.site], s.exit ? "B" : "A", card ? "card" : s.exit ? "exit" : "entry",
                         QString::fromLatin1(s.code), s.result, QString::fromLatin1(message), s.decided,
                         s.code == "DAY0005", QString::fromLatin1(s.rule)});
    }
    const Outcome exported = tool({"--db", db(), "export", "--day", day});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.constData();
    QList<QByteArray> lines = exported.out.split('\n');
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.takeFirst(), "time,gateway,gate_no,gate,serial,kind,code,result,message,decided,annulled,rule,nonce\r");
    std::multiset<Row> got;
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> f = csvFields(line.trimmed());
        ASSERT_EQ(f.size(), 13) << line.constData();
        got.insert({QString::fromUtf8(f[1]), QString::fromUtf8(f[3]), QString::fromUtf8(f[5]),
                    QString::fromUtf8(f[6]), f[7].toInt(), QString::fromUtf8(f[8]), QString::fromUtf8(f[9]),
                    f[10] == "true", QString::fromUtf8(f[11])});
    }
    EXPECT_EQ(got, expected) << exported.out.constData();

    // DAY0001's history, oldest first, whatever the case asked in.
    const Outcome history = tool({"--db", db(), "history", "Day0001"});
    ASSERT_EQ(history.exitCode, 0) << history.err.constData();
    std::vector<std::tuple<QString, QString, QString, int, QString, bool>> seen;
    for (const QJsonValue v : QJsonDocument::fromJson(history.out).array()) {
        const QJsonObject o = v.toObject();
        seen.emplace_back(o["gateway"].toString(), o["gate"].toString(), o["kind"].toString(), o["result"].toInt(),
                          o["message"].toString(), o["offline"].toBool());
    }
    EXPECT_EQ(seen, (std::vector<std::tuple<QString, QString, QString, int, QString, bool>>{
                        {"East", "A", "entry", 0, "Have a good time", false},
                        {"West", "A", "entry", 2, "QRCode have used", false},
                        {"East", "B", "exit", 0, "Thank you, bye !", false}}))
        << history.out.constData();

    // The report by gate.
    const Outcome report = tool({"--db", db(), "report", "--day", day, "--by", "gate"});
    ASSERT_EQ(report.exitCode, 0) << report.err.constData();
    std::map<QString, std::tuple<int, int, int, int, int, int>> groups;  // entries, exits, cards, refused, annulled, conflicts
    for (const QJsonValue v : QJsonDocument::fromJson(report.out).array()) {
        const QJsonObject o = v.toObject();
        groups[o["group"].toString()] = {o["entries"].toInt(), o["exits"].toInt(),    o["cards"].toInt(),
                                         o["refused"].toInt(), o["annulled"].toInt(), o["conflicts"].toInt()};
    }
    EXPECT_EQ(groups, (std::map<QString, std::tuple<int, int, int, int, int, int>>{
                          {"East:A", {3, 0, 0, 2, 0, 0}},
                          {"East:B", {0, 1, 0, 0, 0, 0}},
                          {"West:A", {1, 0, 0, 3, 0, 1}},
                          {"North:A", {1, 0, 1, 1, 1, 0}},
                          {"North:B", {0, 0, 0, 1, 0, 0}}}))
        << report.out.constData();

    // The report by ticket type: each type, the codes of the lists, the cards.
    using Refusals = std::map<QString, int>;
    const auto refusalsOf = [](const QJsonObject& o) {
        Refusals r;
        for (auto it = o.begin(); it != o.end(); ++it)
            r[it.key()] = it.value().toInt();
        return r;
    };
    const Outcome byType = tool({"--db", db(), "report", "--day", day, "--by", "type"});
    ASSERT_EQ(byType.exitCode, 0) << byType.err.constData();
    // entries, exits, cards, refused, annulled, conflicts, and the refusals by rule or message
    std::map<QString, std::tuple<int, int, int, int, int, int, Refusals>> types;
    for (const QJsonValue v : QJsonDocument::fromJson(byType.out).array()) {
        const QJsonObject o = v.toObject();
        types[o["group"].toString()] = {o["entries"].toInt(), o["exits"].toInt(),    o["cards"].toInt(),
                                        o["refused"].toInt(), o["annulled"].toInt(), o["conflicts"].toInt(),
                                        refusalsOf(o["refusals"].toObject())};
    }
    EXPECT_EQ(types, (std::map<QString, std::tuple<int, int, int, int, int, int, Refusals>>{
                         {"day", {1, 0, 0, 1, 0, 0, {{"entries_total", 1}}}},
                         {"vip", {1, 0, 0, 1, 0, 0, {{"gates", 1}}}},
                         {"untyped",
                          {3, 1, 0, 4, 1, 1,
                           {{"QRCode have used", 1}, {"QRCode invalid", 2}, {"No Enter Found!", 1}}}},
                         {"card", {0, 0, 1, 1, 0, 0, {{"CardSN invalid", 1}}}}}))
        << byType.out.constData();

    // The conflict by name.
    const Outcome conflicts = tool({"--db", db(), "conflicts", "--day", day});
    ASSERT_EQ(conflicts.exitCode, 0) << conflicts.err.constData();
    const QJsonArray listed = QJsonDocument::fromJson(conflicts.out).array();
    ASSERT_EQ(listed.size(), 1) << conflicts.out.constData();
    const QJsonObject c = listed[0].toObject();
    EXPECT_EQ(c["code"].toString(), "DAY0003");
    EXPECT_EQ(c["first"].toObject()["gateway"].toString(), "East");
    EXPECT_FALSE(c["first"].toObject()["offline"].toBool());
    EXPECT_EQ(c["second"].toObject()["gateway"].toString(), "West");
    EXPECT_TRUE(c["second"].toObject()["offline"].toBool());

    // The venue page at North: the three gateways, the people inside, no whole code.
    // Each gateway marks its gates online as it reads the board; North's read after that shows them all.
    for (auto& site : sites)
        site->gateway->venueBoard.read();
    ASSERT_TRUE(waitUntil([&] { return server.value("SELECT min(gates_online) FROM qelm_gateway") == "2"; }, 15000));
    Gateway& north = *sites[2]->gateway;
    const auto before = north.venueBoard.board();
    north.venueBoard.read();
    ASSERT_TRUE(waitUntil([&] { return north.venueBoard.board() != before; }, 15000));
    ASSERT_EQ(north.venueBoard.board()->gateways.size(), 3u);
    north.monitor.publish();
    const QByteArray dom = dumpDom(sites[2]->url("/venue"));
    const QRegularExpression row(R"re(<tr data-state="(online|offline)"><td>(\w+)</td>)re");
    std::map<QString, QString> states;
    for (auto it = row.globalMatch(QString::fromUtf8(dom)); it.hasNext();) {
        const auto m = it.next();
        states[m.captured(2)] = m.captured(1);
    }
    EXPECT_EQ(states, (std::map<QString, QString>{{"East", "online"}, {"West", "online"}, {"North", "online"}}))
        << dom.constData();
    // DAY0001 left; DAY0003 entered twice (the conflict), the card and the two typed tickets; DAY0005 annulled.
    EXPECT_TRUE(dom.contains("<div class=\"figure\" id=\"inside\">Inside<b>5</b>")) << dom.constData();
    // The capacity the types set: every visitor admitted holds a place (the card, the two typed tickets,
    // DAY0003 at East and at West offline, from West's lease); DAY0001 gave its place back when it left,
    // DAY0005 when it was annulled.
    EXPECT_TRUE(dom.contains("<div class=\"figure\" id=\"capacity\">Capacity<b>50</b>")) << dom.constData();
    EXPECT_TRUE(dom.contains("<div class=\"figure\" id=\"taken\">Places taken<b>5</b>")) << dom.constData();
    EXPECT_TRUE(dom.contains("<div class=\"figure\" id=\"free\">Free places<b>45</b>")) << dom.constData();
    EXPECT_TRUE(dom.contains("…0003")) << dom.constData();
    EXPECT_FALSE(dom.contains("DAY0003"));
    EXPECT_TRUE(dom.contains("QRCode invalid")) << dom.constData();
    const QJsonObject venue = QJsonDocument::fromJson(httpRequest(sites[2]->url("/venue.json")).body).object();
    EXPECT_EQ(venue["gateways"].toArray().size(), 3);
    for (const QJsonValue g : venue["gateways"].toArray())
        EXPECT_EQ(g["gatesOnline"].toInt(), 2) << g["identity"].toString().toStdString();
    EXPECT_EQ(venue["conflictsToday"].toArray().size(), 1);
    EXPECT_EQ(venue["capacity"].toInteger(), 50);
    EXPECT_EQ(venue["free"].toInteger(), 45);
    EXPECT_EQ(venue["refusalsToday"].toObject()["gates"].toInteger(), 1);

    // Screenshots for the docs, when asked for.
    if (const QByteArray docs = qgetenv("QELM_VENUE_SCREENSHOTS"); !docs.isEmpty()) {
        EXPECT_TRUE(screenshot(sites[2]->url("/venue"), QString::fromUtf8(docs) + "/venue-page-desktop.png", 1280, 1100));
        EXPECT_TRUE(screenshot(sites[2]->url("/venue"), QString::fromUtf8(docs) + "/venue-page-phone.png", 390, 1700));
    }
}

}  // namespace
