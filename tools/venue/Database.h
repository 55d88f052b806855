#pragma once

#include "core/text/Result.h"
#include "venue/ConninfoSecrets.h"

#include <QByteArray>
#include <QByteArrayList>

#include <functional>
#include <vector>

typedef struct pg_conn PGconn;

// One blocking libpq connection for the command-line tool, which has nothing
// else to serve while a statement runs. Its failures carry the server's or
// libpq's reason with the connection string's secrets masked.
class Database {
public:
    using Rows = std::vector<std::vector<QByteArray>>;

    explicit Database(QByteArray conninfo);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Result connect();

    // Runs one statement with text parameters ($1, $2, ...). `rows` gets the
    // rows in text form, `affected` the count of rows the statement changed.
    Result exec(const char* sql, const QByteArrayList& params = {}, Rows* rows = nullptr, qint64* affected = nullptr);

    // Runs a COPY ... FROM STDIN statement and feeds it what `next` returns,
    // chunk by chunk, until it returns an empty chunk.
    Result copyIn(const char* sql, const std::function<QByteArray()>& next);

private:
    Result failure(const char* text) const { return Result::failure(secrets_.scrub(text)); }

    const QByteArray conninfo_;
    const ConninfoSecrets secrets_;
    PGconn* conn_ = nullptr;
};
