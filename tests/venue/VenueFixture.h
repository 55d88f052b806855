#pragma once

#include "core/admission/CodeStore.h"
#include "core/admission/MatchKey.h"
#include "core/state/TrafficPane.h"
#include "support/FakeContext.h"
#include "support/Loopback.h"
#include "support/PgServer.h"
#include "venue/VenueStore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <optional>

using loopback::waitUntil;

// One gateway's side of the venue: its settings, panes, clock, site
// directory and store. Nothing is started until start().
struct VenueGateway {
    VenueSettings settings;
    TextField gateNo;
    TrafficPane pane{"mmDebugTo"};
    FixedClock clock{QDateTime(QDate(2026, 12, 15), QTime(10, 0))};
    QTemporaryDir site;
    QString siteDir;
    VenueStore store{{settings, gateNo, pane, clock, siteDir}};

    // `siteDir` empty: a site directory of its own.
    VenueGateway(const QByteArray& conninfo, const QByteArray& name,
                 VenueSettings::Offline policy = VenueSettings::Offline::Local, const QString& dir = {})
        : gateNo(name), siteDir(dir.isEmpty() ? site.path() : dir) {
        settings.Database = conninfo;
        settings.OfflinePolicy = policy;
        // Generous: a loaded test machine must not look like a store that is down.
        settings.StoreTimeoutMs = 5000;
        QObject::connect(&store, &VenueStore::operatorLine, [this](const QByteArray& words) { told.push_back(words); });
    }

    // What the store told the operator's journal.
    QByteArrayList told;
    bool toldOf(const QByteArray& part) const {
        return std::any_of(told.begin(), told.end(), [&](const QByteArray& line) { return line.contains(part); });
    }

    bool startOnline() {
        store.start();
        return waitUntil([this] { return store.online(); }, 30000);
    }

    using Outcome = CodeStore::Outcome;
    enum class Kind { Entry, Staff, Exit, MultiExit, Card };

    void ask(Kind kind, const QByteArray& code, int slot, CodeStore::Decided decided) {
        const CodeStore::Gate gate{slot, "A1B2C3D4"};
        switch (kind) {
        case Kind::Entry:
        case Kind::Staff:
            store.admitEntry(gate, code, kind == Kind::Staff, nullptr, std::move(decided));
            break;
        case Kind::Exit:
        case Kind::MultiExit:
            store.leaveExit(gate, code, kind == Kind::MultiExit, nullptr, std::move(decided));
            break;
        case Kind::Card:
            store.admitCard(gate, code, nullptr, std::move(decided));
            break;
        }
    }

    std::optional<Outcome> decide(Kind kind, const QByteArray& code, int slot = 0) {
        std::optional<Outcome> outcome;
        ask(kind, code, slot, [&outcome](Outcome o) { outcome = o; });
        waitUntil([&] { return outcome.has_value(); }, 30000);
        return outcome;
    }

    QByteArray journal() const {
        QFile file(siteDir + "/Venue/journal.txt");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool paneHas(const QByteArray& part) const {
        for (const QByteArray& line : pane.lines())
            if (line.contains(part))
                return true;
        return false;
    }
};

// A server for the whole suite; every test starts from an empty database.
class VenueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new PgServer; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(server_->failure().isEmpty()) << server_->failure().toStdString();
        server_->query("DROP SCHEMA public CASCADE; CREATE SCHEMA public;");
    }

    static QByteArray hexBytes(const QByteArray& bytes) { return "'\\x" + bytes.toHex() + "'::bytea"; }
    // A code in a list of the store, as an import puts it there: the
    // gateways load their lists again.
    static void addTo(const char* table, const QByteArray& code) {
        server_->query(QByteArray("INSERT INTO ") + table + " (match_key, code) VALUES (" +
                       hexBytes(matchkey::key(code)) + ", " + hexBytes(code) +
                       "); UPDATE qelm_lists SET generation = generation + 1");
    }
    static QByteArray count(const QByteArray& sql) { return server_->value("SELECT count(*) FROM " + sql); }

    // Runs qelm-venue on the suite's server: its exit code, then its output.
    static std::pair<int, QByteArray> venueTool(const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral(QELM_VENUE_BINARY),
                      QStringList{"--db", QString::fromUtf8(server_->conninfo())} + arguments);
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitCode(), process.readAllStandardOutput() + process.readAllStandardError()};
    }
    // A file of `content` in `dir`, for the tool to read.
    static QString fileIn(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        return f.fileName();
    }

    static PgServer* server_;
};
