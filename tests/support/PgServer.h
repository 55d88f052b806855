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

    // Runs `sql` and returns the rows of its last result, each column in text
    // form; a statement that fails fails the test that asked.
    std::vector<std::vector<QByteArray>> query(const QByteArray& sql) const;
    // The first column of the first row.
    QByteArray value(const QByteArray& sql) const;

private:
    bool runAs(const QString& program, const QStringList& arguments, QString* output = nullptr);

    std::unique_ptr<TestUser> user_;
    QTemporaryDir dir_;
    QString bin_;
    QString failure_;
};
