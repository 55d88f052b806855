#pragma once

#include "core/text/Result.h"
#include "venue/ConninfoSecrets.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

typedef struct pg_conn PGconn;

// One statement parameter: text, or raw bytes for a bytea column.
struct PgValue {
    QByteArray bytes;
    bool binary = false;

    static PgValue text(QByteArray t) { return {std::move(t), false}; }
    static PgValue raw(QByteArray b) { return {std::move(b), true}; }
};

struct PgStatement {
    QByteArray sql;
    std::vector<PgValue> params;
};

struct PgRows {
    Result result;
    QByteArray sqlState;                        // the server's error code, when it refused
    std::vector<QByteArray> columns;            // the names the statement gave its columns
    std::vector<std::vector<QByteArray>> rows;  // text form, or raw when asked for
    // The statement reached the server: a failure without the server's error
    // may then have committed all the same.
    bool sent = false;
    // The server said the commit's wait for a synchronous standby was cancelled:
    // it committed here but may not be on the standby.
    bool notDurable = false;

    // Row `row`'s column `name`; nullptr when there is no such row or column.
    const QByteArray* field(size_t row, QByteArrayView name) const;
    // Whether the failure leaves open that the statement committed.
    bool inDoubt() const { return notDurable || (!result && sent && sqlState.isEmpty()); }
};

// One connection to the database, driven by the event loop: libpq's
// asynchronous calls, its socket watched by notifiers, so the loop serves the
// gates while a statement runs. Statements run one after the other, in the
// order asked. A call that has no answer within its time limit fails, and the
// connection is dropped with every call waiting on it: a statement that hangs
// would hold all the ones behind it.
//
// Error texts never hold the password of the connection string.
class PgConnection : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(PgRows)>;

    // The server itself ends a statement that runs longer than
    // `statementTimeoutMs` (0: no limit).
    PgConnection(QByteArray conninfo, int statementTimeoutMs, QObject* parent = nullptr);
    ~PgConnection() override;
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs one statement with parameters ($1, $2, ...), connecting first when
    // needed; it is prepared on the connection the first time. `done` runs on
    // the loop, never before run() returns. `rawRows` asks for the columns as
    // raw bytes (a bytea column's content).
    void run(QByteArray sql, std::vector<PgValue> params, int timeoutMs, Done done, bool rawRows = false);

    // Runs the statements in one transaction, sent together without waiting
    // for each answer (libpq's pipeline); `done` gets the rows of all of them,
    // in order. A failure rolls the whole transaction back.
    void runTransaction(std::vector<PgStatement> statements, int timeoutMs, Done done);
    // The same in two steps: `then` makes the rest of the transaction from
    // the rows of `first` (their locks held), and `done` gets the rows of
    // the rest. Nothing else runs on the connection in between.
    using Then = std::function<std::vector<PgStatement>(const PgRows&)>;
    void runTransaction(std::vector<PgStatement> first, Then then, int timeoutMs, Done done);

    // Runs several statements without parameters as one text.
    void runScript(QByteArray sql, int timeoutMs, Done done);

    // Closes the connection; the calls waiting fail with `why`.
    void drop(const QString& why);

    bool idle() const { return calls_.empty(); }

private:
    struct Call {
        QByteArray sql;
        std::vector<PgValue> params;
        bool script = false;
        bool rawRows = false;
        Done done;
        std::unique_ptr<QTimer> deadline;
        QByteArray preparing;  // the name under which the statement is being prepared
        std::vector<PgStatement> transaction;
        Then then;  // a transaction's second step, made from the rows of its first
    };
    enum class Phase { Closed, Connecting, Ready, Sending, Receiving };

    void enqueue(Call call, int timeoutMs);
    void next();
    void connect();
    void connectStep(int polled);
    void send();
    bool sendTransaction(const std::vector<PgStatement>& statements, bool begin, bool commit);
    void sendRest();
    // What was sent is under way, or the connection goes when nothing could be.
    void began(bool sent);
    QByteArray preparedName(const QByteArray& sql, int params);
    void flush();
    void receive();
    void watch(bool read, bool write);
    void onSocket();
    void complete(PgRows rows);
    QString errorText(const char* text) const;
    static void noticed(void* self, const struct pg_result* notice);

    const QByteArray conninfo_;
    const QByteArray options_;
    const ConninfoSecrets secrets_;  // kept out of every error text
    PGconn* conn_ = nullptr;
    Phase phase_ = Phase::Closed;
    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> reader_;
    std::unique_ptr<QSocketNotifier> writer_;
    std::deque<Call> calls_;  // the front one is under way
    // Statements prepared on this connection, by text: a gate's statement is
    // parsed and planned once per connection, not at every scan.
    QHash<QByteArray, QByteArray> prepared_;
    PgRows collected_;
};
