/*
 * Runs statements on one PostgreSQL connection and turns each outcome into a Result. connect()
 * must succeed before exec() or copyIn(), which hand conn_ straight to libpq. Server results sit
 * in a ResultPtr, so early returns release them too, and libpq's error texts go through failure(),
 * which masks the secrets.
 */
#include "Database.h"

#include <libpq-fe.h>

#include <memory>

namespace {

// Notices ("table does not exist, skipping") are no errors; libpq would print them.
void ignoreNotice(void*, const char*) {}

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

}  // namespace

// secrets_ reads conninfo_, so conninfo_ must stay declared before it in the class: members are
// initialised in that order.
Database::Database(QByteArray conninfo) : conninfo_(std::move(conninfo)), secrets_(conninfo_) {}

Database::~Database() {
    if (conn_)
        PQfinish(conn_);
}

Result Database::connect() {
    if (!secrets_.parseError().isEmpty())
        return Result::failure(secrets_.parseError());
    conn_ = PQconnectdb(conninfo_.constData());
    if (!conn_)
        return Result::failure(QStringLiteral("out of memory"));
    if (PQstatus(conn_) != CONNECTION_OK)
        return failure(PQerrorMessage(conn_));
    PQsetNoticeProcessor(conn_, ignoreNotice, nullptr);
    return Result::success();
}

Result Database::exec(const char* sql, const QByteArrayList& params, Rows* rows, qint64* affected) {
    // These pointers borrow from params and hold only while it is unchanged. Parameters go as
    // zero-terminated text, so a value with a 0x00 byte would be cut there.
    std::vector<const char*> values;
    for (const QByteArray& p : params)
        values.push_back(p.constData());
    ResultPtr result(PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                                  nullptr, 0),
                     &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        return failure(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn_));
    if (rows) {
        rows->clear();
        for (int r = 0; r < PQntuples(result.get()); ++r) {
            std::vector<QByteArray> row;
            // A NULL column has length 0 and so looks the same as an empty text.
            for (int c = 0; c < PQnfields(result.get()); ++c)
                row.emplace_back(PQgetvalue(result.get(), r, c), PQgetlength(result.get(), r, c));
            rows->push_back(std::move(row));
        }
    }
    // A statement without a row count, such as BEGIN, yields an empty text here and so 0.
    if (affected)
        *affected = QByteArray(PQcmdTuples(result.get())).toLongLong();
    return Result::success();
}

Result Database::copyIn(const char* sql, const std::function<QByteArray()>& next) {
    ResultPtr started(PQexec(conn_, sql), &PQclear);
    if (PQresultStatus(started.get()) != PGRES_COPY_IN)
        return failure(started ? PQresultErrorMessage(started.get()) : PQerrorMessage(conn_));
    for (QByteArray chunk = next(); !chunk.isEmpty(); chunk = next())
        if (PQputCopyData(conn_, chunk.constData(), static_cast<int>(chunk.size())) != 1)
            return failure(PQerrorMessage(conn_));
    if (PQputCopyEnd(conn_, nullptr) != 1)
        return failure(PQerrorMessage(conn_));
    Result outcome = Result::success();
    // The COPY's own result, then the null that ends the statement.
    while (PGresult* r = PQgetResult(conn_)) {
        ResultPtr finished(r, &PQclear);
        if (PQresultStatus(r) != PGRES_COMMAND_OK && outcome)
            outcome = failure(PQresultErrorMessage(r));
    }
    return outcome;
}
