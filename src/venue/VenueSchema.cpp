#include "venue/VenueSchema.h"

#include "venue/PgConnection.h"
#include "venue/VenueSql.h"

#include <memory>

namespace venueschema {
namespace {

// Two first-time creations of one table can clash in the catalogue (on the
// table's name, or on the row type made with it); the loser finds the table
// on its next try.
bool lostCreationRace(const QByteArray& sqlState) {
    return sqlState == "23505" || sqlState == "42P07" || sqlState == "42710";
}

struct Setup : std::enable_shared_from_this<Setup> {
    PgConnection& c;
    int timeoutMs;
    std::function<void(Result)> done;
    int tries = 0;

    Setup(PgConnection& connection, int ms, std::function<void(Result)> d)
        : c(connection), timeoutMs(ms), done(std::move(d)) {}

    // A current schema needs nothing but this read; creating or upgrading
    // takes the right to create tables, which a gateway's role lacks.
    void peek() {
        c.runScript(venuesql::kReadVersion, timeoutMs, [self = shared_from_this()](PgRows rows) {
            if (rows.result && !rows.rows.empty() && rows.rows[0][0].toInt() == venuesql::kSchemaVersion)
                return self->done(Result::success());
            self->bootstrap();
        });
    }

    void bootstrap() {
        c.runScript(venuesql::kBootstrap, timeoutMs, [self = shared_from_this()](PgRows rows) {
            if (!rows.result && lostCreationRace(rows.sqlState) && ++self->tries < 3)
                return self->bootstrap();
            if (!rows.result)
                return self->done(rows.result);
            self->lock();
        });
    }

    void lock() {
        c.runScript(venuesql::kLockVersion, timeoutMs, [self = shared_from_this()](PgRows rows) {
            if (!rows.result || rows.rows.empty())
                return self->endWith(rows.result ? Result::failure("the schema version row is missing") : rows.result);
            const int version = rows.rows[0][0].toInt();
            if (version == venuesql::kSchemaVersion)
                return self->endWith(Result::success(), "COMMIT");
            if (version > venuesql::kSchemaVersion)
                return self->endWith(Result::failure(QStringLiteral("the database's schema (version %1) is newer than "
                                                                    "this program's (version %2)")
                                                         .arg(version)
                                                         .arg(venuesql::kSchemaVersion)));
            self->upgrade(version);
        });
    }

    void upgrade(int from) {
        QByteArray script;
        for (int v = from; v < venuesql::kSchemaVersion; ++v)
            script += venuesql::upgrades()[static_cast<size_t>(v)];
        script += venuesql::finishUpgrade(venuesql::kSchemaVersion);
        c.runScript(script, timeoutMs, [self = shared_from_this()](PgRows rows) {
            if (!rows.result)
                return self->endWith(rows.result);
            self->done(Result::success());
        });
    }

    // Ends the upgrade's transaction (rolled back unless told otherwise), then reports.
    void endWith(Result result, const char* end = "ROLLBACK") {
        c.runScript(end, timeoutMs, [self = shared_from_this(), result](PgRows rows) {
            self->done(result ? rows.result : result);
        });
    }
};

}  // namespace

void ensure(PgConnection& connection, int timeoutMs, std::function<void(Result)> done) {
    std::make_shared<Setup>(connection, timeoutMs, std::move(done))->peek();
}

}  // namespace venueschema
