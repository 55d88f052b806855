/*
 * Keeps the valid, card and used lists in memory and copies them to files in one folder.
 * loadFromDisk() fills them at the start, replace() swaps all three and apply() works in a single
 * decision. Changes only start a timer; when it fires, save() hands snapshots to one writer per
 * file. The used list belongs to one day and has that day in its file name. finishSaves() is for
 * the end, when the timer may still be running.
 */
#include "venue/VenueReplica.h"

#include "core/text/Gbk.h"

#include <QDir>
#include <QFileInfo>

namespace {

// A list's file text: its caption, then the codes, one to a line. A code
// holding a line break could not stand in such a file and is left out.
QByteArray listText(const char* caption, const std::vector<QByteArray>& codes) {
    // An upper bound, two bytes more per line for "\r\n"; codes left out below are counted too.
    qsizetype size = qstrlen(caption) + 2;
    for (const QByteArray& c : codes)
        size += c.size() + 2;
    QByteArray text;
    text.reserve(size);
    text.append(caption).append("\r\n");
    for (const QByteArray& c : codes)
        if (!c.contains('\n') && !c.contains('\r'))
            text.append(c).append("\r\n");
    return text;
}

}  // namespace

VenueReplica::VenueReplica(QString folder, PaneSink& to, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), to_(to) {
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(1000);
    connect(&saveTimer_, &QTimer::timeout, this, [this] { save(); });
    auto writer = [this](const QString& name) {
        const QString path = folder_ + '/' + name;
        return std::make_unique<ListWriter>(path, this, [this, path](const Result& saved) {
            to_.add(saved ? "--Venue copy saved again: " + gbk::fromQString(path)
                          : "--Venue copy not saved: " + gbk::fromQString(path) + ": " + gbk::fromQString(saved.reason));
        });
    };
    validWriter_ = writer(QStringLiteral("valid.txt"));
    cardWriter_ = writer(QStringLiteral("card.txt"));
}

QString VenueReplica::usedPath(const QByteArray& day) const {
    // Named after its day: a copy from another day can never pass for today's.
    return folder_ + QStringLiteral("/used-") + QString::fromLatin1(day) + QStringLiteral(".txt");
}

// A change of day empties the used list down to its caption and leaves the other two alone. When
// no day was set before, nothing is cleared.
void VenueReplica::setDay(const QByteArray& day) {
    if (day == day_)
        return;
    const bool hadDay = !day_.isEmpty();
    day_ = day;
    if (hadDay) {
        used.setText(QByteArray(listheadings::kUsedCaption) + "\r\n");
        saveSoon();
    }
}

void VenueReplica::loadFromDisk(const QByteArray& today) {
    QDir().mkpath(folder_);
    // Set directly, not through setDay(), which could clear the used list and start a save.
    day_ = today;
    const std::pair<CodeList*, QString> files[] = {
        {&valid, folder_ + QStringLiteral("/valid.txt")},
        {&card, folder_ + QStringLiteral("/card.txt")},
        {&used, usedPath(today)},
    };
    for (const auto& [list, path] : files) {
        // A file that does not exist yet, as on a first run, is no error and leaves its list as it
        // was.
        if (!QFileInfo::exists(path))
            continue;
        if (const Result read = list->load(path); !read)
            to_.add("--Venue copy not read: " + gbk::fromQString(path) + ": " + gbk::fromQString(read.reason));
    }
}

void VenueReplica::replace(const std::vector<QByteArray>& validCodes, const std::vector<QByteArray>& cardCodes,
                           const std::vector<QByteArray>& usedCodes) {
    valid.setText(listText(listheadings::kValidCaption, validCodes));
    card.setText(listText(listheadings::kCardCaption, cardCodes));
    used.setText(listText(listheadings::kUsedCaption, usedCodes));
    saveSoon();
}

// An entry with took moves the code from valid to used; without took it stays valid but is still
// listed as used. An exit with gaveBack moves it back. Other decisions change no list. The lookups
// before each change keep a repeated decision from adding a code twice.
void VenueReplica::apply(VenueDecision::Kind kind, const QByteArray& code, bool took, bool gaveBack) {
    if (kind == VenueDecision::Kind::Entry) {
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

// A running timer is not restarted, so steady traffic cannot put off the save: changes at 0, 400
// and 900 ms are saved together at about 1000 ms.
void VenueReplica::saveSoon() {
    if (!saveTimer_.isActive())
        saveTimer_.start();
}

void VenueReplica::save() {
    // A writer is tied to one path, so a new day needs a new one; the old one is finished before
    // it is replaced.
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
    // Changes of the last second are still waiting for the timer; they are saved now, before the
    // writers are finished.
    if (saveTimer_.isActive()) {
        saveTimer_.stop();
        save();
    }
    validWriter_->finish();
    cardWriter_->finish();
    // There is no used writer until the first save() has made one.
    if (usedWriter_)
        usedWriter_->finish();
}
