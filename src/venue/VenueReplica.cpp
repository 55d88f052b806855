/*
 * Applies admissions and imports to the in-memory lists at once and writes the lists and tickets
 * to files in one folder, through single-shot timers that fold changes together. Between
 * beginLoad() and endLoad() each list change is also queued, and takeOver() replays the queue over
 * the loaded lists. endLoad() must follow takeOver(), because it discards the queue before it
 * releases the held work.
 */
#include "venue/VenueReplica.h"

#include "core/text/Gbk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// `to` is kept by reference and the writers report through it, so it must outlive the replica. The
// used list's writer is not made here: its path depends on the day, so save() makes it.
VenueReplica::VenueReplica(QString folder, PaneSink& to, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), to_(to) {
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(1000);
    connect(&saveTimer_, &QTimer::timeout, this, [this] { save(); });
    ticketsTimer_.setSingleShot(true);
    ticketsTimer_.setInterval(5000);
    connect(&ticketsTimer_, &QTimer::timeout, this, [this] { saveTickets(); });
    auto writer = [this](const QString& name) {
        const QString path = folder_ + '/' + name;
        return std::make_unique<ListWriter>(path, this, [this, path](const Result& saved) {
            to_.add(saved ? "--Venue copy saved again: " + gbk::fromQString(path)
                          : "--Venue copy not saved: " + gbk::fromQString(path) + ": " + gbk::fromQString(saved.reason));
        });
    };
    validWriter_ = writer(QStringLiteral("valid.txt"));
    cardWriter_ = writer(QStringLiteral("card.txt"));
    ticketsWriter_ = writer(QStringLiteral("tickets.txt"));
}

QString VenueReplica::usedPath(const QByteArray& day) const {
    // Named after its day: a copy from another day can never pass for today's.
    return folder_ + QStringLiteral("/used-") + QString::fromLatin1(day) + QStringLiteral(".txt");
}

void VenueReplica::setDay(const QByteArray& day) {
    if (day == day_)
        return;
    // With no day set before, the used list stays as it is; only a change from one day to another
    // empties it.
    const bool hadDay = !day_.isEmpty();
    day_ = day;
    if (hadDay) {
        used.setText(QByteArray(listheadings::kUsedCaption) + "\r\n");
        saveSoon();
    }
}

void VenueReplica::loadFromDisk(const QByteArray& today) {
    QDir().mkpath(folder_);
    // Set directly, as setDay() could empty the used list. A later setDay() with the same day
    // returns early and keeps what is read here.
    day_ = today;
    const std::pair<CodeList*, QString> files[] = {
        {&valid, folder_ + QStringLiteral("/valid.txt")},
        {&card, folder_ + QStringLiteral("/card.txt")},
        {&used, usedPath(today)},
    };
    for (const auto& [list, path] : files) {
        if (!QFileInfo::exists(path))
            continue;
        if (const Result read = list->load(path); !read)
            to_.add("--Venue copy not read: " + gbk::fromQString(path) + ": " + gbk::fromQString(read.reason));
    }
    QFile ticketFile(folder_ + QStringLiteral("/tickets.txt"));
    if (!ticketFile.exists())
        return;
    if (!ticketFile.open(QIODevice::ReadOnly)) {
        to_.add("--Venue copy not read: " + gbk::fromQString(ticketFile.fileName()) + ": " +
                gbk::fromQString(ticketFile.errorString()));
        return;
    }
    int skipped = 0;
    tickets.takeOver(TicketReplica::parse(ticketFile.readAll(), skipped));
    if (skipped > 0)
        to_.add("--Venue copy: " + gbk::fromQString(ticketFile.fileName()) + ": " +
                QByteArray::number(skipped) + (skipped == 1 ? " damaged line" : " damaged lines") + " skipped");
}

void VenueReplica::beginLoad() { loading_ = true; }

void VenueReplica::takeOver(VenueLoader::Lists lists) {
    valid.adopt(std::move(lists.valid));
    card.adopt(std::move(lists.card));
    used.adopt(std::move(lists.used));
    // What the journal applied is the store's to apply now.
    lists.tickets.journalMark = tickets.copy().journalMark;
    tickets.takeOver(std::move(lists.tickets));
    // Cleared before the replay, or each change would queue itself again. Say an entry took code A
    // during the load: an older snapshot has A in valid, and the replay moves it to used; a newer
    // one has it in used already, and nothing moves.
    loading_ = false;
    for (const auto& change : std::exchange(sinceLoad_, {}))
        change();
    saveSoon();
}

void VenueReplica::endLoad() {
    loading_ = false;
    // Already empty after takeOver(). When a load failed, the current lists stay, and they got
    // these changes as they were queued.
    sinceLoad_.clear();
    // Each may begin another load: what is left waits for that one.
    while (!waiting_.empty() && !loading_) {
        // Taken off the queue before it runs, since the work may itself call whenLoaded() and add
        // to the queue.
        std::function<void()> work = std::move(waiting_.front());
        waiting_.pop_front();
        work();
    }
}

void VenueReplica::whenLoaded(std::function<void()> work) {
    if (loading_)
        waiting_.push_back(std::move(work));
    else
        work();
}

void VenueReplica::apply(VenueDecision::Kind kind, const QByteArray& code, bool took, bool gaveBack) {
    if (loading_)
        sinceLoad_.push_back([this, kind, code, took, gaveBack] { apply(kind, code, took, gaveBack); });
    if (kind == VenueDecision::Kind::Entry) {
        // An entry that took nothing, such as a staff one, leaves its code valid but still marks
        // it used.
        if (const qsizetype at = took ? valid.find(code) : -1; at >= 0)
            valid.remove(at);
        if (!used.contains(code))
            used.add(code);
    } else if (kind == VenueDecision::Kind::Exit && gaveBack) {
        if (const qsizetype at = used.find(code); at >= 0)
            used.remove(at);
        if (!valid.contains(code))
            valid.add(code);
    }
    saveSoon();
}

void VenueReplica::applyListChange(List list, bool added, const QByteArray& code) {
    if (loading_)
        sinceLoad_.push_back([this, list, added, code] { applyListChange(list, added, code); });
    CodeList& target = list == List::Card ? card : valid;
    if (!added) {
        if (const qsizetype at = target.find(code); at >= 0)
            target.remove(at);
    } else {
        if (!target.contains(code))
            target.add(code);
        if (const qsizetype at = list == List::Valid ? used.find(code) : -1; at >= 0)
            used.remove(at);
    }
    saveSoon();
}

// A running timer is not restarted, so a steady stream of changes cannot put the write off:
// changes at 0, 0.4 and 0.9 seconds share the write due at 1 second.
void VenueReplica::saveSoon() {
    if (!saveTimer_.isActive())
        saveTimer_.start();
    saveTicketsSoon();
}

void VenueReplica::saveTicketsSoon() {
    if (!ticketsTimer_.isActive())
        ticketsTimer_.start();
}

void VenueReplica::saveTickets() {
    QDir().mkpath(folder_);
    // The lambda holds its own copy, so later ticket changes do not reach the text, whenever the
    // writer builds it.
    ticketsWriter_->save([copy = tickets.copy()] { return TicketReplica::text(copy); });
}

void VenueReplica::save() {
    if (!usedWriter_ || usedWriterDay_ != day_) {
        if (usedWriter_)
            usedWriter_->finish();
        usedWriter_ = std::make_unique<ListWriter>(usedPath(day_), this, [this](const Result& saved) {
            if (!saved)
                to_.add("--Venue copy not saved: " + gbk::fromQString(saved.reason));
        });
        usedWriterDay_ = day_;
    }
    QDir().mkpath(folder_);
    validWriter_->save(valid.snapshot());
    cardWriter_->save(card.snapshot());
    usedWriter_->save(used.snapshot());
}

void VenueReplica::finishSaves() {
    // An active timer means changes that no writer has yet. They are handed over before the
    // finish() calls below, and save() may first have to create usedWriter_.
    if (saveTimer_.isActive()) {
        saveTimer_.stop();
        save();
    }
    if (ticketsTimer_.isActive()) {
        ticketsTimer_.stop();
        saveTickets();
    }
    validWriter_->finish();
    cardWriter_->finish();
    ticketsWriter_->finish();
    if (usedWriter_)
        usedWriter_->finish();
}
