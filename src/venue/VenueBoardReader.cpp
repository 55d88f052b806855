/*
 * Queues a fixed series of statements on the store's link at a timer tick and gathers the answers
 * into one new VenueBoard. The callbacks share that board and a flag that tells whether every part
 * could be read; the last one swaps the board in and signals the change, or leaves the older board
 * when a part failed.
 */
#include "venue/VenueBoardReader.h"

#include "venue/ScanSql.h"
#include "venue/TicketSql.h"
#include "venue/VenueStore.h"

#include <QPointer>

namespace {

constexpr int kReadTimeoutMs = 10000;
constexpr int kRetryMs = 100;

}  // namespace

VenueBoardReader::VenueBoardReader(Faces faces, QObject* parent) : QObject(parent), faces_(std::move(faces)) {
    timer_.setInterval(kReadMs);
    connect(&timer_, &QTimer::timeout, this, [this] { read(); });
}

void VenueBoardReader::start() { timer_.start(); }

void VenueBoardReader::read() {
    PgConnection* link = faces_.store.link();
    // A round under way is not joined by a second: reading_ stays set until the last answer.
    if (reading_ || !link || !faces_.store.online())
        return;
    // Never ahead of the store's own calls, whose time limit runs while they
    // wait: a busy link is tried again shortly.
    if (!link->idle()) {
        QTimer::singleShot(kRetryMs, this, [this] { read(); });
        return;
    }
    const QByteArray day = faces_.clock.now().date().toString(Qt::ISODate).toLatin1();
    link->run(scansql::kGatesOnline,
              {PgValue::text(faces_.store.identity()), PgValue::text(QByteArray::number(faces_.gatesOnline()))},
              kReadTimeoutMs, [](PgRows) {});
    // The statements run in order on the link: each answer fills its part of
    // the board, and the last one publishes it when every part read.
    auto board = std::make_shared<VenueBoard>();
    auto whole = std::make_shared<bool>(true);
    // Becomes null if the reader is destroyed while answers are outstanding. The callbacks before
    // the last touch only the shared board and flag, so the last one alone has to check it.
    QPointer<VenueBoardReader> self(this);
    // Makes a callback that stores a reader's value in one member of the board, or clears the flag
    // when the reader returns nothing.
    auto part = [board, whole](auto reader, auto into) {
        return [board, whole, reader, into](PgRows rows) {
            if (auto value = reader(rows))
                (*board).*into = std::move(*value);
            else
                *whole = false;
        };
    };
    link->run(scansql::kGateways, {}, kReadTimeoutMs, part(scansql::readGateways, &VenueBoard::gateways));
    link->run(venuesql::kInside, {PgValue::text(day)}, kReadTimeoutMs, part(venuesql::readInside, &VenueBoard::inside));
    link->run(ticketsql::kCapacity, {}, kReadTimeoutMs, part(scansql::readPlaces, &VenueBoard::places));
    link->run(scansql::kEntriesPerMinute, {}, kReadTimeoutMs,
              part(scansql::readEntriesPerMinute, &VenueBoard::entriesPerMinute));
    link->run(scansql::kRefusalsOfDay, {PgValue::text(day)}, kReadTimeoutMs,
              part(scansql::readRefusals, &VenueBoard::refusals));
    reading_ = true;
    // Has to stay the last statement: its callback stores its own part first, then takes the flag
    // as final.
    link->run(scansql::kConflictsOfDay, {PgValue::text(day)}, kReadTimeoutMs,
              [self, this, board, whole, conflicts = part(scansql::readConflicts, &VenueBoard::conflicts)](PgRows rows) {
                  conflicts(std::move(rows));
                  if (!self)
                      return;
                  reading_ = false;
                  if (!*whole)
                      return;
                  board->readAt = faces_.clock.now();
                  board_ = board;
                  emit boardChanged();
              });
}
