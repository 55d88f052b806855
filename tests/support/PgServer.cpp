#include "support/PgServer.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <thread>

#include <unistd.h>

namespace {

// Debian keeps the server's programs out of PATH, one folder per major version.
QString serverBin() {
    const QStringList versions = QDir("/usr/lib/postgresql").entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // Goes backwards through the sorted names, so 17 is tried before 16, and passes over folders
    // without initdb.
    for (auto v = versions.rbegin(); v != versions.rend(); ++v) {
        const QString bin = "/usr/lib/postgresql/" + *v + "/bin";
        if (QFile::exists(bin + "/initdb"))
            return bin;
    }
    return {};
}

}  // namespace

bool PgServer::prepareDirectory(const PgServer* shared) {
    bin_ = serverBin();
    if (bin_.isEmpty()) {
        failure_ = "no PostgreSQL server programs under /usr/lib/postgresql (package postgresql)";
        return false;
    }
    if (!dir_.isValid()) {
        failure_ = "no temporary directory";
        return false;
    }
    if (::geteuid() == 0) {
        if (shared) {
            user_ = shared->user_;
        } else {
            ownUser_ = std::make_unique<TestUser>();
            user_ = ownUser_.get();
        }
        if (!user_ || !user_->made() || ::chown(QFile::encodeName(dir_.path()).constData(), user_->uid(), user_->gid()) != 0) {
            failure_ = "no user to run the server as";
            return false;
        }
    }
    return true;
}

PgServer::PgServer(StandbyOf standby) {
    if (!prepareDirectory(&standby.primary))
        return;
    QString out;
    // -R writes the settings that make it follow the primary.
    if (!runAs(bin_ + "/pg_basebackup", {"-d", QString::fromLocal8Bit(standby.primary.conninfo()), "-D",
                                         dir_.path() + "/data", "-R", "-X", "stream", "--no-sync"},
               &out)) {
        failure_ = "pg_basebackup failed: " + out;
        return;
    }
    start();
}

PgServer::PgServer() {
    if (!prepareDirectory())
        return;
    QString out;
    if (!runAs(bin_ + "/initdb", {"-D", dir_.path() + "/data", "-A", "trust", "-U", "postgres", "-E", "UTF8",
                                  "--locale=C", "--no-sync"},
               &out)) {
        failure_ = "initdb failed: " + out;
        return;
    }
    start();
}

PgServer::~PgServer() {
    // A start that failed may still have left a server behind, which its pid file shows. It has to
    // stop here, before the members' destructors remove the directory and then the user.
    if (failure_.isEmpty() || QFile::exists(dir_.path() + "/data/postmaster.pid"))
        stopImmediately();
}

bool PgServer::runAs(const QString& program, const QStringList& arguments, QString* output) {
    // On a thread of its own: after a QProcess, ThreadSanitizer no longer sees
    // the locks of the thread that started it (Qt 6.4), and the tests of the
    // threads beside the loop start and stop this server.
    bool ran = false;
    std::thread([&] {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (user_)
            p.start("runuser", QStringList{"-u", user_->name(), "--", program} + arguments);
        else
            p.start(program, arguments);
        ran = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (output)
            *output = QString::fromLocal8Bit(p.readAll());
    }).join();
    return ran;
}

bool PgServer::start() {
    QString out;
    // Only the socket in the test's directory: no port of the machine is taken.
    const QString options = "-k " + dir_.path() + " -c listen_addresses='' -c max_connections=200";
    // With -w, pg_ctl returns once the server accepts connections, so a query may follow directly.
    if (runAs(bin_ + "/pg_ctl", {"-D", dir_.path() + "/data", "-l", dir_.path() + "/server.log", "-o", options, "-w",
                                 "start"},
              &out)) {
        // Drops the reason of an earlier failed start, so that failure() describes the latest one.
        failure_.clear();
        return true;
    }
    QFile log(dir_.path() + "/server.log");
    failure_ = "pg_ctl start failed: " + out + (log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : "");
    return false;
}

bool PgServer::stopImmediately() {
    // Immediate mode skips the shutdown checkpoint, so the next start goes through crash recovery.
    return runAs(bin_ + "/pg_ctl", {"-D", dir_.path() + "/data", "-m", "immediate", "-w", "stop"});
}

bool PgServer::promote() { return runAs(bin_ + "/pg_ctl", {"-D", dir_.path() + "/data", "-w", "promote"}); }

QString PgServer::socketPath() const { return dir_.path() + "/.s.PGSQL.5432"; }

QByteArray PgServer::conninfo() const {
    // A host that begins with a slash is a socket directory to libpq, and the port then only
    // selects the socket file's name in it.
    return "host=" + QFile::encodeName(dir_.path()) + " port=5432 user=postgres dbname=postgres";
}

std::vector<std::vector<QByteArray>> PgServer::query(const QByteArray& sql) const {
    std::vector<std::vector<QByteArray>> rows;
    PGconn* conn = PQconnectdb(conninfo().constData());
    if (PQstatus(conn) != CONNECTION_OK) {
        ADD_FAILURE() << "cannot connect: " << PQerrorMessage(conn);
        // A failed connection still owns memory and must be finished as well.
        PQfinish(conn);
        return rows;
    }
    // Keeps server notices out of the test's output.
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    PGresult* result = PQexec(conn, sql.constData());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        ADD_FAILURE() << sql.constData() << ": " << PQresultErrorMessage(result);
    // A failed statement has no rows, so the loop is skipped and the caller gets an empty list.
    for (int r = 0; r < PQntuples(result); ++r) {
        std::vector<QByteArray> row;
        // NULL arrives as an empty value of length 0, so it looks the same as an empty text.
        for (int c = 0; c < PQnfields(result); ++c)
            row.emplace_back(PQgetvalue(result, r, c), PQgetlength(result, r, c));
        rows.push_back(std::move(row));
    }
    PQclear(result);
    PQfinish(conn);
    return rows;
}

QByteArray PgServer::value(const QByteArray& sql) const {
    const auto rows = query(sql);
    return rows.empty() || rows[0].empty() ? QByteArray() : rows[0][0];
}
