#pragma once

#include "support/TestUser.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// A PostgreSQL server of the test's own: initdb and pg_ctl in a temporary
// directory, reached only through a Unix socket there. Under root (CI) it
// runs as a user made for it, as the server refuses to run as root.
class PgServer {
public:
    PgServer();
    // A streaming standby of `primary`, made with pg_basebackup and started;
    // it runs as the primary's user, so the primary must outlive it.
    struct StandbyOf {
        const PgServer& primary;
    };
    explicit PgServer(StandbyOf standby);
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Empty when the server runs; else what went wrong, with its log.
    const QString& failure() const { return failure_; }

    // A libpq connection string for the server's database.
    QByteArray conninfo() const;

    bool start();
    // Stops the server at once, as a crash or a cut cable would.
    bool stopImmediately();
    // A standby becomes a primary.
    bool promote();

    // The server's Unix socket, for a proxy in front of it.
    QString socketPath() const;

    // Runs `sql` and returns the rows of its last result, each column in text
    // form; a statement that fails fails the test that asked.
    std::vector<std::vector<QByteArray>> query(const QByteArray& sql) const;
    // The first column of the first row.
    QByteArray value(const QByteArray& sql) const;

private:
    bool runAs(const QString& program, const QStringList& arguments, QString* output = nullptr);
    // `shared`: the user of the primary, whose socket only that user may reach.
    bool prepareDirectory(const PgServer* shared = nullptr);

    std::unique_ptr<TestUser> ownUser_;
    const TestUser* user_ = nullptr;
    QTemporaryDir dir_;
    QString bin_;
    QString failure_;
};
