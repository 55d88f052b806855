/*
 * Stores entries as spans into one byte arena, with order_ holding the live ids in list order and
 * index_ leading from a code to its first id. Adding extends all four containers, while removing
 * touches only order_ and index_ and leaves the text behind until a compaction renumbers
 * everything. Replacing the whole list builds the same four containers in a Prepared, away from
 * the list, and then moves them in. Signals go out only after the containers agree again.
 */
#include "core/admission/CodeList.h"

#include "core/admission/ListHeadings.h"

#include <QFile>

#include <algorithm>
#include <utility>

namespace {

// Removed entries are reclaimed once they outnumber the live ones by this many.
constexpr qsizetype kCompactionSlack = 4096;

// A threshold, not a limit: the entry that crosses it is still part of the chunk written.
constexpr qsizetype kWriteChunk = 1 << 16;

bool isBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

CodeList::CodeList(QByteArrayView caption, QObject* parent)
    : QObject(parent), index_([this](Id id) { return text(id); }) {
    add(caption);
}

QByteArray CodeList::at(qsizetype index) const {
    // A copy, because a view into the arena would not survive a later change of the list.
    return text(order_.at(static_cast<std::size_t>(index))).toByteArray();
}

QByteArrayList CodeList::entries() const {
    QByteArrayList all;
    all.reserve(size());
    order_.forEach([&](Id id) { all.append(text(id).toByteArray()); });
    return all;
}

qsizetype CodeList::position(Id id) const { return static_cast<qsizetype>(order_.positionOf(id)); }

qsizetype CodeList::find(QByteArrayView code) const {
    // A list's own caption, or a log header loaded into it, is never a code.
    if (listheadings::isHeading(code))
        return -1;
    const auto id = index_.first(code);
    return id ? position(*id) : -1;
}

qsizetype CodeList::countStartingWith(QByteArrayView prefix) const {
    qsizetype count = 0;
    order_.forEach([&](Id id) { count += text(id).startsWith(prefix) ? 1 : 0; });
    return count;
}

void CodeList::add(QByteArrayView code) {
    const qsizetype zero = code.indexOf('\0');
    const QByteArrayView entry = zero < 0 ? code : code.first(zero);
    // The next id would be kNoId, which the index takes for a free slot.
    if (spans_.size() >= CodeIndex::kNoId)
        compact();  // renumbers the ids from 0
    const auto id = static_cast<Id>(spans_.size());
    // The offset is the arena's size before the append, so the span comes first: "ABC" added to a
    // 10-byte arena gets {10, 3}.
    spans_.push_back({arena_.size(), entry.size()});
    arena_.append(entry);
    order_.push_back(id);
    index_.insert(id, entry);
    emit added(size() - 1);
}

void CodeList::remove(qsizetype index) {
    const Id id = order_.at(static_cast<std::size_t>(index));
    // The index needs the entry's text to find its slot. Compaction has to wait until both
    // containers have dropped the id, because it renumbers the ids and keeps whatever order_ still
    // lists.
    index_.erase(id, text(id));
    order_.erase(static_cast<std::size_t>(index));
    compactIfSparse();
    emit removed(index);
}

struct CodeList::Prepared::Parts {
    QByteArray arena;
    QList<Span> spans;
    IdOrder order;
    // The reader holds the address of these Parts. They live behind a unique_ptr, so moving a
    // Prepared does not move them.
    CodeIndex index{[this](Id id) {
        const Span& span = spans[id];
        return QByteArrayView(arena).sliced(span.offset, span.length);
    }};
};

CodeList::Prepared::Prepared(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
CodeList::Prepared::Prepared(Prepared&&) noexcept = default;
CodeList::Prepared& CodeList::Prepared::operator=(Prepared&&) noexcept = default;
CodeList::Prepared::~Prepared() = default;

CodeList::Prepared CodeList::prepare(QByteArray text) {
    auto parts = std::make_unique<Prepared::Parts>();
    const qsizetype n = text.size();
    const char* const data = text.constData();
    QList<Span> spans;
    // Only an estimate: a text with lone CR breaks has more lines, and the list then grows as
    // needed.
    spans.reserve(std::count(data, data + n, '\n') + 1);
    qsizetype begin = 0;
    while (begin < n) {
        const qsizetype end = std::find_if(data + begin, data + n, isBreak) - data;
        spans.push_back({begin, end - begin});
        if (end == n)
            break;
        // "A\r\nB\n" gives the spans {0, 1} and {3, 1}; `begin` then equals `n`, so the final
        // break adds no entry. Two breaks in a row give an empty one.
        begin = end + ((data[end] == '\r' && end + 1 < n && data[end + 1] == '\n') ? 2 : 1);
    }
    // Moved only after the scan, which reads through `data`, and before index.assign(), which
    // reads the texts from these members.
    parts->arena = std::move(text);
    parts->spans = std::move(spans);
    const auto count = static_cast<Id>(parts->spans.size());
    parts->order.assign(count);
    parts->index.assign(count);
    return Prepared(std::move(parts));
}

std::optional<CodeList::Prepared> CodeList::prepareFile(const QString& path, QString& reason) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return std::nullopt;
    }
    QByteArray content = file.readAll();
    // readAll() returns what it got even when reading fails, so only error() tells a broken read
    // from a short file.
    if (file.error() != QFileDevice::NoError) {
        reason = file.errorString();
        return std::nullopt;
    }
    return prepare(std::move(content));
}

void CodeList::setText(QByteArray text) { adopt(prepare(std::move(text))); }

void CodeList::adopt(Prepared prepared) {
    takeParts(*prepared.parts_);
    emit reset();
}

void CodeList::takeParts(Prepared::Parts& parts) {
    arena_ = std::move(parts.arena);
    spans_ = std::move(parts.spans);
    order_ = std::move(parts.order);
    index_ = std::move(parts.index);
    // The moved index still reads from the Parts it was built in, which are emptied by now and
    // soon destroyed.
    index_.readFrom([this](Id id) { return text(id); });
}

Result CodeList::load(const QString& path) {
    QString reason;
    auto prepared = prepareFile(path, reason);
    if (!prepared)
        return Result::failure(reason);
    adopt(std::move(*prepared));
    return Result::success();
}

CodeList::Snapshot CodeList::snapshot() const {
    Snapshot taken;
    taken.arena_ = arena_;
    taken.spans_ = spans_;
    taken.order_ = order_;
    return taken;
}

bool CodeList::Snapshot::write(QIODevice& device) const {
    QByteArray chunk;
    chunk.reserve(kWriteChunk);
    bool written = true;
    order_.forEach([&](Id id) {
        // After a refused write the remaining calls do nothing, so no later entry follows a gap.
        if (!written)
            return;
        const Span& span = spans_[id];
        chunk.append(QByteArrayView(arena_).sliced(span.offset, span.length)).append("\r\n");
        if (chunk.size() >= kWriteChunk) {
            written = device.write(chunk) == chunk.size();
            // Unlike clear(), resize(0) keeps the reserved memory for the next chunk.
            chunk.resize(0);
        }
    });
    return written && device.write(chunk) == chunk.size();
}

void CodeList::rebuild(QByteArray arena, QList<Span> spans) {
    arena_ = std::move(arena);
    spans_ = std::move(spans);
    // Arena and spans are in place by now, as index_.assign() reads every text through them.
    order_.assign(static_cast<Id>(spans_.size()));
    index_.assign(static_cast<Id>(spans_.size()));
}

void CodeList::compact() {
    QByteArray arena;
    QList<Span> spans;
    spans.reserve(order_.size());
    // Read through const views: a snapshot may share the containers.
    order_.forEach([&](Id id) {
        // Entries are copied in list order, so live ids 2 and 5 become 0 and 1. The old containers
        // stay whole until rebuild(), since text() still reads them.
        spans.push_back({arena.size(), std::as_const(spans_)[id].length});
        arena.append(text(id));
    });
    rebuild(std::move(arena), std::move(spans));
}

void CodeList::compactIfSparse() {
    // With 1000 live entries, the 5097th removed one triggers the copy. Growing with the list, the
    // threshold keeps the cost per removal low.
    if (spans_.size() - size() > size() + kCompactionSlack)
        compact();
}
