#include "venue/VenueLoader.h"

#include "core/admission/ListHeadings.h"
#include "core/admission/MatchKey.h"
#include "venue/ConninfoSecrets.h"
#include "venue/TicketSql.h"
#include "venue/VenueSql.h"

#include <libpq-fe.h>

#include <mutex>
#include <thread>

struct VenueLoader::Handle {
    std::mutex mutex;
    VenueLoader* owner = nullptr;  // null once the load was dropped
    std::optional<Loaded> loaded;  // the thread's result, handed over under the mutex
};

namespace {

void ignoreNotice(void*, const char*) {}

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;
using ConnPtr = std::unique_ptr<PGconn, decltype(&PQfinish)>;

// One statement of the load; nothing when it failed (`reason` then says why).
std::optional<ResultPtr> exec(PGconn* conn, const char* sql, const QByteArray& param, bool raw,
                              const ConninfoSecrets& secrets, QString& reason) {
    const char* values[] = {param.constData()};
    ResultPtr result(PQexecParams(conn, sql, param.isNull() ? 0 : 1, nullptr, values, nullptr, nullptr, raw ? 1 : 0),
                     &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;
    reason = secrets.scrub(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn));
    return std::nullopt;
}

// Rows `from` up to `to` of an answer as the statements' readers take them,
// in text form.
PgRows rowsOf(const PGresult* result, int from = 0, int to = -1) {
    PgRows rows;
    for (int c = 0; c < PQnfields(result); ++c)
        rows.columns.emplace_back(PQfname(result, c));
    for (int r = from; r < (to < 0 ? PQntuples(result) : std::min(to, PQntuples(result))); ++r) {
        std::vector<QByteArray> row;
        for (int c = 0; c < PQnfields(result); ++c)
            row.emplace_back(PQgetvalue(result, r, c), PQgetlength(result, r, c));
        rows.rows.push_back(std::move(row));
    }
    return rows;
}

// A list's text as CodeList reads it: its caption, then the codes of the
// first column, one to a line. A code holding a line break could not stand
// in such a text and is left out.
CodeList::Prepared prepared(const PGresult* rows, const char* caption) {
    const int n = PQntuples(rows);
    qsizetype size = qstrlen(caption) + 2;
    for (int r = 0; r < n; ++r)
        size += PQgetlength(rows, r, 0) + 2;
    QByteArray text;
    text.reserve(size);
    text.append(caption).append("\r\n");
    for (int r = 0; r < n; ++r) {
        const QByteArrayView code(PQgetvalue(rows, r, 0), PQgetlength(rows, r, 0));
        if (!code.contains('\n') && !code.contains('\r'))
            text.append(code).append("\r\n");
    }
    return CodeList::prepare(std::move(text));
}

// The tickets of the copy, read a slice at a time: a million of them are
// never all held twice.
std::optional<QHash<QByteArray, TicketReplica::Ticket>> ticketsOf(const PGresult* result, qint64& seq) {
    constexpr int kSlice = 4096;
    QHash<QByteArray, TicketReplica::Ticket> tickets;
    tickets.reserve(PQntuples(result));
    for (int from = 0; from < PQntuples(result); from += kSlice) {
        const auto slice = ticketsql::readTickets(rowsOf(result, from, from + kSlice));
        if (!slice)
            return std::nullopt;
        for (const ticketsql::TicketAnswer& t : *slice) {
            seq = std::max(seq, t.seq);
            tickets.insert(matchkey::key(t.ticket.code), t.ticket);
        }
    }
    return tickets;
}

}  // namespace

VenueLoader::VenueLoader(int timeLimitMs, QObject* parent) : QObject(parent), timeLimitMs_(timeLimitMs) {
    limit_.setSingleShot(true);
    connect(&limit_, &QTimer::timeout, this, [this] {
        Loaded late;
        late.result = Result::failure(QStringLiteral("the lists did not load within %1 ms").arg(timeLimitMs_));
        finish(running_.get(), std::move(late));
    });
}

VenueLoader::~VenueLoader() { drop(); }

void VenueLoader::drop() {
    limit_.stop();
    done_ = nullptr;
    if (!running_)
        return;
    {
        std::lock_guard lock(running_->mutex);
        running_->owner = nullptr;
    }
    running_.reset();
    // Not waited for: it ends on its own, and nothing here reads what it made.
    if (thread_.joinable())
        thread_.detach();
}

void VenueLoader::load(const QByteArray& conninfo, const QByteArray& day, const QByteArray& identity, Done done) {
    drop();
    running_ = std::make_shared<Handle>();
    running_->owner = this;
    done_ = std::move(done);
    limit_.start(timeLimitMs_);
    thread_ = std::thread([handle = running_, conninfo, day, identity, limit = timeLimitMs_] {
        Loaded loaded = read(conninfo, day, identity, limit);
        // Posted under the lock: the loader cannot go away meanwhile, and once
        // it has, Qt drops the events posted to it. The event holds the
        // handle, so no later load's handle can take its address.
        std::lock_guard lock(handle->mutex);
        handle->loaded = std::move(loaded);
        if (VenueLoader* owner = handle->owner)
            QMetaObject::invokeMethod(
                owner, [owner, handle] { owner->taken(handle.get()); }, Qt::QueuedConnection);
    });
}

void VenueLoader::taken(Handle* from) {
    if (from != running_.get())
        return;  // a load dropped since
    // It has posted its last: joined at once, and the lists it made are the loop's.
    thread_.join();
    std::optional<Loaded> loaded;
    {
        std::lock_guard lock(from->mutex);
        loaded = std::exchange(from->loaded, std::nullopt);
    }
    if (loaded)
        finish(from, std::move(*loaded));
}

void VenueLoader::finish(const Handle* from, Loaded loaded) {
    if (!running_ || from != running_.get())
        return;  // a load dropped since
    Done done = std::move(done_);
    drop();
    done(std::move(loaded));
}

VenueLoader::Loaded VenueLoader::read(const QByteArray& conninfo, const QByteArray& day, const QByteArray& identity,
                                      int timeLimitMs) {
    Loaded loaded;
    const ConninfoSecrets secrets(conninfo);
    if (!secrets.parseError().isEmpty()) {
        loaded.result = Result::failure(secrets.parseError());
        return loaded;
    }
    // The connection string goes in as dbname, which libpq expands; the
    // options after it bound the connecting and every statement, a second
    // past the limit that the loop holds the whole load to.
    const QByteArray seconds = QByteArray::number(std::max(1, (timeLimitMs + 999) / 1000));
    const QByteArray options = "-c statement_timeout=" + QByteArray::number(timeLimitMs + 1000);
    const char* const keywords[] = {"dbname", "connect_timeout", "options", nullptr};
    const char* const values[] = {conninfo.constData(), seconds.constData(), options.constData(), nullptr};
    ConnPtr conn(PQconnectdbParams(keywords, values, 1), &PQfinish);
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
        loaded.result = Result::failure(conn ? secrets.scrub(PQerrorMessage(conn.get())) : QStringLiteral("out of memory"));
        return loaded;
    }
    PQsetNoticeProcessor(conn.get(), ignoreNotice, nullptr);
    QString reason;
    // One snapshot for all: the counters say exactly which changes the lists hold.
    auto begun = exec(conn.get(), "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY", {}, false, secrets, reason);
    auto counters = begun ? exec(conn.get(), venuesql::kCounters, {}, false, secrets, reason) : std::nullopt;
    auto valid = counters ? exec(conn.get(), venuesql::kValidCodes, {}, true, secrets, reason) : std::nullopt;
    auto card = valid ? exec(conn.get(), venuesql::kCardCodes, {}, true, secrets, reason) : std::nullopt;
    auto used = card ? exec(conn.get(), venuesql::kUsedCodes, day, true, secrets, reason) : std::nullopt;
    auto types = used ? exec(conn.get(), ticketsql::kTypes, {}, false, secrets, reason) : std::nullopt;
    auto tickets = types ? exec(conn.get(), ticketsql::kTickets, {}, false, secrets, reason) : std::nullopt;
    auto capacity = tickets ? exec(conn.get(), ticketsql::kCapacity, {}, false, secrets, reason) : std::nullopt;
    auto leases = capacity ? exec(conn.get(), ticketsql::kLeasesOf, identity, false, secrets, reason) : std::nullopt;
    if (!leases) {
        loaded.result = Result::failure(reason);
        return loaded;
    }
    const auto read = venuesql::readCounters(rowsOf(counters->get()));
    TicketReplica::Copy copy;
    auto readTypes = ticketsql::readTypes(rowsOf(types->get()));
    const auto readCapacity = ticketsql::readCapacity(rowsOf(capacity->get()));
    auto readLeases = ticketsql::readLeases(rowsOf(leases->get()), identity);
    auto readTickets = ticketsOf(tickets->get(), copy.seq);
    if (!read || !readTypes || !readCapacity || !readLeases || !readTickets) {
        loaded.result = Result::failure(QStringLiteral("no change counters, or tickets that do not read"));
        return loaded;
    }
    loaded.counters = *read;
    copy.types = std::move(*readTypes);
    copy.types.capacity = readCapacity->capacity;
    copy.tickets = std::move(*readTickets);
    copy.leases = std::move(*readLeases);
    copy.seq = std::max(copy.seq, read->ticketSeq);
    loaded.lists.emplace(Lists{prepared(valid->get(), listheadings::kValidCaption),
                               prepared(card->get(), listheadings::kCardCaption),
                               prepared(used->get(), listheadings::kUsedCaption), std::move(copy)});
    loaded.result = Result::success();
    return loaded;
}
