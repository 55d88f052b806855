/*
 * Drives one libpq connection without blocking, as a state machine over a queue of calls of which
 * only the front one is under way. next connects or sends, depending on the phase; socket events
 * then lead through onSocket to connectStep, flush and receive, and complete answers the call and
 * starts the next. A broken connection, a failed transaction or an expired deadline ends in drop,
 * which closes the connection and fails every queued call; a later call connects afresh.
 * collected_ gathers the front call's answer and is reset by began. A `done` handler may delete
 * the object, so nothing touches members after one without checking.
 */
#include "venue/PgConnection.h"

#include <libpq-fe.h>

#include <QPointer>

#include <utility>

// The pointer leads into `rows` and holds only while they are unchanged. The first column of that
// name wins. An SQL NULL gives an empty value, not nullptr, because receive stores what PQgetvalue
// returns for it.
const QByteArray* PgRows::field(size_t row, QByteArrayView name) const {
    if (row >= rows.size())
        return nullptr;
    for (size_t c = 0; c < columns.size() && c < rows[row].size(); ++c)
        if (columns[c] == name)
            return &rows[row][c];
    return nullptr;
}

void PgConnection::noticed(void* self, const PGresult* notice) {
    // Other notices ("relation already exists, skipping") are not errors, and
    // libpq would print them to standard error. The server's warning that a
    // commit's wait for the standby was cancelled is the one that matters:
    // the statement it came with has committed on this server only.
    const char* primary = PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
    // The severity is read in its untranslated form, so the comparison holds whatever language the
    // server reports in.
    const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (primary && severity && qstrcmp(severity, "WARNING") == 0 &&
        QByteArrayView(primary).contains("synchronous replication"))
        static_cast<PgConnection*>(self)->collected_.notDurable = true;
}

// secrets_ reads the member, since the parameter has been moved from by then; conninfo_ must
// therefore stay declared before secrets_.
PgConnection::PgConnection(QByteArray conninfo, int statementTimeoutMs, QObject* parent)
    : QObject(parent),
      conninfo_(std::move(conninfo)),
      options_("-c statement_timeout=" + QByteArray::number(statementTimeoutMs)),
      secrets_(conninfo_) {}

// Calls still queued are discarded without their `done` being called.
PgConnection::~PgConnection() {
    if (conn_)
        PQfinish(conn_);
}

void PgConnection::run(QByteArray sql, std::vector<PgValue> params, int timeoutMs, Done done, bool rawRows) {
    enqueue({std::move(sql), std::move(params), false, rawRows, std::move(done), nullptr, {}, {}, {}}, timeoutMs);
}

void PgConnection::runTransaction(std::vector<PgStatement> statements, int timeoutMs, Done done) {
    enqueue({{}, {}, false, false, std::move(done), nullptr, {}, std::move(statements), {}}, timeoutMs);
}

// `first` must not be empty: send recognises a transaction by its statement list, and without one
// `then` would not be called.
void PgConnection::runTransaction(std::vector<PgStatement> first, Then then, int timeoutMs, Done done) {
    enqueue({{}, {}, false, false, std::move(done), nullptr, {}, std::move(first), std::move(then)}, timeoutMs);
}

// Sent as one simple query, which may hold several statements but takes no parameters.
void PgConnection::runScript(QByteArray sql, int timeoutMs, Done done) {
    enqueue({std::move(sql), {}, true, false, std::move(done), nullptr, {}, {}, {}}, timeoutMs);
}

// The deadline starts here, so it also covers the wait behind other calls and the connecting. When
// it expires the whole connection is dropped, and the other queued calls fail with it.
void PgConnection::enqueue(Call call, int timeoutMs) {
    call.deadline = std::make_unique<QTimer>();
    call.deadline->setSingleShot(true);
    QObject::connect(call.deadline.get(), &QTimer::timeout, this, [this, timeoutMs] {
        drop(QStringLiteral("no answer within %1 ms").arg(timeoutMs));
    });
    call.deadline->start(timeoutMs);
    calls_.push_back(std::move(call));
    if (calls_.size() == 1)
        // Never answered inside run(): the caller may not be ready for it.
        QMetaObject::invokeMethod(this, [this] { next(); }, Qt::QueuedConnection);
}

// A surplus call does nothing: in the other phases something is already under way, and its end
// leads back here.
void PgConnection::next() {
    if (calls_.empty())
        return;
    if (phase_ == Phase::Closed)
        connect();
    else if (phase_ == Phase::Ready)
        send();
}

void PgConnection::drop(const QString& why) {
    // Must be read before the phase is reset below.
    const bool wasSent = phase_ == Phase::Sending || phase_ == Phase::Receiving;
    // The notifiers go before PQfinish closes the socket they watch.
    reader_.reset();
    writer_.reset();
    socket_ = -1;
    if (conn_)
        PQfinish(conn_);
    conn_ = nullptr;
    // Prepared statements live in the server session, so their names mean nothing on the next
    // connection.
    prepared_.clear();
    phase_ = Phase::Closed;
    // The queue is emptied first, so a call that a `done` handler adds starts a new queue and is
    // not failed by this loop.
    std::deque<Call> failed = std::exchange(calls_, {});
    QPointer<PgConnection> alive(this);
    bool first = true;
    for (Call& call : failed) {
        call.deadline.reset();
        PgRows rows;
        rows.result = Result::failure(why);
        // Only the call under way can have reached the server.
        rows.sent = std::exchange(first, false) && wasSent;
        // A commit may have drawn the warning before the connection was lost; the rows and
        // sqlState gathered so far are not passed on.
        rows.notDurable = rows.sent && collected_.notDurable;
        call.done(std::move(rows));
        if (!alive)
            return;
    }
}

void PgConnection::connect() {
    // The connection string goes in as dbname, which libpq expands; the
    // options after it add the statement time-out to whatever it says.
    const char* const keywords[] = {"dbname", "options", nullptr};
    const char* const values[] = {conninfo_.constData(), options_.constData(), nullptr};
    conn_ = PQconnectStartParams(keywords, values, 1);
    if (!conn_) {
        drop(QStringLiteral("out of memory"));
        return;
    }
    if (PQstatus(conn_) == CONNECTION_BAD) {
        drop(errorText(PQerrorMessage(conn_)));
        return;
    }
    PQsetNoticeReceiver(conn_, &PgConnection::noticed, this);
    phase_ = Phase::Connecting;
    // libpq expects the first wait to be for a writable socket, before PQconnectPoll is called at
    // all.
    connectStep(PGRES_POLLING_WRITING);
}

void PgConnection::connectStep(int polled) {
    switch (polled) {
    case PGRES_POLLING_OK:
        // From here on the PQsend functions queue what the socket does not take at once, and flush
        // sends the remainder.
        if (PQsetnonblocking(conn_, 1) != 0) {
            drop(errorText(PQerrorMessage(conn_)));
            return;
        }
        phase_ = Phase::Ready;
        watch(true, false);
        next();
        return;
    case PGRES_POLLING_READING:
        watch(true, false);
        return;
    case PGRES_POLLING_WRITING:
        watch(false, true);
        return;
    default:
        drop(errorText(PQerrorMessage(conn_)));
    }
}

namespace {

// Parallel arrays in the form libpq takes. The values are borrowed, so the parameters must outlive
// this object; libpq has copied them once the PQsend call returns.
struct Arguments {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;

    explicit Arguments(const std::vector<PgValue>& params) {
        for (const PgValue& p : params) {
            values.push_back(p.bytes.constData());
            lengths.push_back(static_cast<int>(p.bytes.size()));
            formats.push_back(p.binary ? 1 : 0);
        }
    }
    int count() const { return static_cast<int>(values.size()); }
};

}  // namespace

void PgConnection::send() {
    Call& call = calls_.front();
    int sent = 0;
    // The commit goes along at once unless `then` still has statements to add.
    if (!call.transaction.empty()) {
        sent = sendTransaction(call.transaction, true, !call.then);
    } else if (call.script) {
        sent = PQsendQuery(conn_, call.sql.constData());
    } else if (const auto name = prepared_.constFind(call.sql); name != prepared_.cend()) {
        const Arguments a(call.params);
        sent = PQsendQueryPrepared(conn_, name->constData(), a.count(), a.values.data(), a.lengths.data(),
                                   a.formats.data(), call.rawRows ? 1 : 0);
    } else {
        // A new statement takes two rounds: this one prepares it, then receive records the name
        // and calls send again, which takes the branch above. With two statements prepared, the
        // next is named "qelm3". A failed preparation is not recorded.
        call.preparing = "qelm" + QByteArray::number(prepared_.size() + 1);
        sent = PQsendPrepare(conn_, call.preparing.constData(), call.sql.constData(),
                             static_cast<int>(call.params.size()), nullptr);
    }
    began(sent);
}

void PgConnection::began(bool sent) {
    if (!sent) {
        drop(errorText(PQerrorMessage(conn_)));
        return;
    }
    // Clears what an earlier round left: the answer to a preparation, or the first half of a
    // transaction, whose rows only `then` gets to see.
    collected_ = {};
    collected_.sent = true;
    phase_ = Phase::Sending;
    flush();
}

// Prepare and execute travel in the same pipeline, so SQL that occurs twice in a transaction is
// prepared once. An empty name means that sending failed.
QByteArray PgConnection::preparedName(const QByteArray& sql, int params) {
    if (const auto name = prepared_.constFind(sql); name != prepared_.cend())
        return *name;
    // Counted as prepared at once: should the preparation fail, the
    // transaction fails and the connection, with what it prepared, is dropped.
    const QByteArray name = "qelm" + QByteArray::number(prepared_.size() + 1);
    if (!PQsendPrepare(conn_, name.constData(), sql.constData(), params, nullptr))
        return {};
    prepared_.insert(sql, name);
    return name;
}

// Queues BEGIN, the statements, COMMIT and a sync without waiting for answers between them. After
// an error the server skips everything up to the sync, COMMIT included, so a failed transaction is
// not committed.
bool PgConnection::sendTransaction(const std::vector<PgStatement>& statements, bool begin, bool commit) {
    if (begin && (!PQenterPipelineMode(conn_) ||
                  !PQsendQueryParams(conn_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0)))
        return false;
    for (const PgStatement& statement : statements) {
        const Arguments a(statement.params);
        const QByteArray name = preparedName(statement.sql, a.count());
        if (name.isEmpty() || !PQsendQueryPrepared(conn_, name.constData(), a.count(), a.values.data(),
                                                   a.lengths.data(), a.formats.data(), 0))
            return false;
    }
    return (!commit || PQsendQueryParams(conn_, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0)) &&
           PQpipelineSync(conn_);
}

void PgConnection::sendRest() {
    // Still in the pipeline, the transaction open: the rest and the commit.
    Call& call = calls_.front();
    // `then` is taken out of the call, so the next sync completes it instead of coming here again.
    // It must run before began clears collected_. An empty result just commits.
    const std::vector<PgStatement> rest = std::exchange(call.then, {})(collected_);
    began(sendTransaction(rest, false, true));
}

void PgConnection::flush() {
    const int left = PQflush(conn_);
    if (left < 0) {
        drop(errorText(PQerrorMessage(conn_)));
        return;
    }
    if (left == 0) {
        phase_ = Phase::Receiving;
        watch(true, false);
        return;
    }
    // The server may be waiting for us to read before it takes more.
    watch(true, true);
}

void PgConnection::receive() {
    if (!PQconsumeInput(conn_)) {
        drop(errorText(PQerrorMessage(conn_)));
        return;
    }
    // PQgetResult would block while libpq is busy, so it is called only when a result, or the end
    // of them, is already there.
    while (!PQisBusy(conn_)) {
        PGresult* result = PQgetResult(conn_);
        const bool pipelined = PQpipelineStatus(conn_) != PQ_PIPELINE_OFF;
        if (!result && pipelined)
            continue;  // one statement of the transaction answered; the next follows
        if (result && PQresultStatus(result) == PGRES_PIPELINE_SYNC) {
            PQclear(result);
            if (!collected_.result) {
                // The server keeps an aborted transaction open: the connection goes with it.
                drop(collected_.result.reason);
                return;
            }
            if (calls_.front().then)
                return sendRest();
            // Pipeline mode can only be left once the sync has been read; the scripts and single
            // statements that follow run outside it.
            PQexitPipelineMode(conn_);
            complete(std::move(collected_));
            return;
        }
        // Outside a pipeline, null means that the command is finished.
        if (!result) {
            Call& call = calls_.front();
            if (!call.preparing.isEmpty() && collected_.result) {
                // Prepared: now the statement itself.
                prepared_.insert(call.sql, std::exchange(call.preparing, {}));
                send();
                return;
            }
            complete(std::move(collected_));
            return;
        }
        const ExecStatusType status = PQresultStatus(result);
        // Two queries giving 2 and 3 rows leave 5 rows in a transaction, under the first one's
        // column names, but only the last 3 in a script. Statements without rows leave earlier
        // rows alone.
        if (status == PGRES_TUPLES_OK) {
            const int n = PQntuples(result);
            const int columns = PQnfields(result);
            // A transaction's rows follow one another; otherwise the last result counts.
            if (!pipelined)
                collected_.rows.clear();
            if (!pipelined || collected_.columns.empty()) {
                collected_.columns.clear();
                for (int c = 0; c < columns; ++c)
                    collected_.columns.emplace_back(PQfname(result, c));
            }
            collected_.rows.reserve(collected_.rows.size() + static_cast<size_t>(n));
            for (int r = 0; r < n; ++r) {
                std::vector<QByteArray> row;
                row.reserve(static_cast<size_t>(columns));
                for (int c = 0; c < columns; ++c)
                    row.emplace_back(PQgetvalue(result, r, c), PQgetlength(result, r, c));
                collected_.rows.push_back(std::move(row));
            }
        } else if (status != PGRES_COMMAND_OK && status != PGRES_EMPTY_QUERY && status != PGRES_PIPELINE_ABORTED &&
                   collected_.result.ok) {
            // The first error of a script is the one that stopped it.
            collected_.result = Result::failure(errorText(PQresultErrorMessage(result)));
            // Errors that libpq raises itself carry no SQLSTATE.
            if (const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE))
                collected_.sqlState = state;
        }
        PQclear(result);
    }
    watch(true, false);
}

void PgConnection::complete(PgRows rows) {
    // The call leaves the queue before its handler runs, because the handler may queue further
    // calls or delete this object.
    Call call = std::move(calls_.front());
    calls_.pop_front();
    // Stops the timer, so that the deadline of an answered call cannot drop the connection later.
    call.deadline.reset();
    phase_ = Phase::Ready;
    watch(true, false);
    QPointer<PgConnection> alive(this);
    call.done(std::move(rows));
    if (alive && phase_ == Phase::Ready)
        next();
}

// Write events are wanted only while something waits to be sent or connected: an idle socket is
// nearly always writable and would fire without end.
void PgConnection::watch(bool read, bool write) {
    const int socket = conn_ ? PQsocket(conn_) : -1;
    if (socket != socket_) {
        // libpq may open a new socket while it tries the next address.
        reader_.reset();
        writer_.reset();
        socket_ = socket;
        if (socket_ >= 0) {
            reader_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
            writer_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Write);
            QObject::connect(reader_.get(), &QSocketNotifier::activated, this, [this] { onSocket(); });
            QObject::connect(writer_.get(), &QSocketNotifier::activated, this, [this] { onSocket(); });
        }
    }
    if (reader_)
        reader_->setEnabled(read);
    if (writer_)
        writer_->setEnabled(write);
}

void PgConnection::onSocket() {
    switch (phase_) {
    case Phase::Connecting:
        connectStep(PQconnectPoll(conn_));
        return;
    case Phase::Sending:
        // Reading while sending keeps both sides from waiting on each other with full buffers;
        // receive picks up the answers once everything is sent.
        if (!PQconsumeInput(conn_)) {
            drop(errorText(PQerrorMessage(conn_)));
            return;
        }
        flush();
        return;
    case Phase::Receiving:
        receive();
        return;
    case Phase::Ready:
        // Between statements the server only speaks when it ends the
        // connection; reading finds out, and the next call connects again.
        if (!PQconsumeInput(conn_) || PQstatus(conn_) == CONNECTION_BAD)
            drop(errorText(PQerrorMessage(conn_)));
        return;
    case Phase::Closed:
        return;
    }
}

// Returns a copy, which drop relies on: it closes the connection that owns libpq's text before it
// passes the reason on.
QString PgConnection::errorText(const char* text) const {
    // libpq's texts run over several lines; a pane line holds one.
    const QString t = secrets_.scrub(QByteArray(text ? text : "").simplified().constData());
    return t.isEmpty() ? QStringLiteral("the database connection failed") : t;
}
