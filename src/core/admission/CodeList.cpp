#include "core/admission/CodeList.h"

#include <QFile>

#include <algorithm>
#include <numeric>
#include <utility>

namespace {

// Removed entries are reclaimed once they outnumber the live ones by this many.
constexpr qsizetype kCompactionSlack = 4096;

constexpr qsizetype kWriteChunk = 1 << 16;

bool isBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

CodeList::CodeList(QByteArrayView caption, QObject* parent)
    : QObject(parent), index_([this](Id id) { return text(id); }) {
    add(caption);
}

QByteArray CodeList::at(qsizetype index) const {
    return text(order_[static_cast<std::size_t>(index)]).toByteArray();
}

QByteArrayList CodeList::entries() const {
    QByteArrayList all;
    all.reserve(size());
    for (Id id : order_)
        all.append(text(id).toByteArray());
    return all;
}

qsizetype CodeList::position(Id id) const {
    // Ids count up in list order and only removals leave gaps between them,
    // so the entry sits at most `gaps` places before id - first: right after
    // a load the search is a single look.
    const std::size_t upper = std::min<std::size_t>(id - order_.front(), order_.size() - 1);
    const std::size_t gaps = spans_.size() - order_.size();
    const std::size_t lower = upper > gaps ? upper - gaps : 0;
    return std::lower_bound(order_.begin() + lower, order_.begin() + upper + 1, id) - order_.begin();
}

qsizetype CodeList::find(QByteArrayView code) const {
    const auto id = index_.first(code);
    return id ? position(*id) : -1;
}

void CodeList::add(QByteArrayView code) {
    const qsizetype zero = code.indexOf('\0');
    const QByteArrayView entry = zero < 0 ? code : code.first(zero);
    if (spans_.size() >= CodeIndex::kNoId)
        compact();  // renumbers the ids from 0
    const auto id = static_cast<Id>(spans_.size());
    spans_.push_back({arena_.size(), entry.size()});
    arena_.append(entry);
    order_.push_back(id);
    index_.insert(id, entry);
    emit added(size() - 1);
}

void CodeList::remove(qsizetype index) {
    const auto at = order_.begin() + index;
    index_.erase(*at, text(*at));
    order_.erase(at);
    compactIfSparse();
    emit removed(index);
}

void CodeList::setText(QByteArray text) {
    const qsizetype n = text.size();
    const char* const data = text.constData();
    QList<Span> spans;
    spans.reserve(std::count(data, data + n, '\n') + 1);
    qsizetype begin = 0;
    while (begin < n) {
        const qsizetype end = std::find_if(data + begin, data + n, isBreak) - data;
        spans.push_back({begin, end - begin});
        if (end == n)
            break;
        begin = end + ((data[end] == '\r' && end + 1 < n && data[end + 1] == '\n') ? 2 : 1);
    }
    rebuild(std::move(text), std::move(spans));
    emit reset();
}

bool CodeList::load(const QString& path, QString& reason) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return false;
    }
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        reason = file.errorString();
        return false;
    }
    setText(std::move(content));
    return true;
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
    for (Id id : order_) {
        const Span& span = spans_[id];
        chunk.append(QByteArrayView(arena_).sliced(span.offset, span.length)).append("\r\n");
        if (chunk.size() >= kWriteChunk) {
            if (device.write(chunk) != chunk.size())
                return false;
            chunk.clear();
        }
    }
    return device.write(chunk) == chunk.size();
}

void CodeList::rebuild(QByteArray arena, QList<Span> spans) {
    arena_ = std::move(arena);
    spans_ = std::move(spans);
    order_.resize(spans_.size());
    std::iota(order_.begin(), order_.end(), Id{0});
    index_.assign(static_cast<Id>(spans_.size()));
}

void CodeList::compact() {
    QByteArray arena;
    QList<Span> spans;
    spans.reserve(order_.size());
    // Read through const views: a snapshot may share the containers.
    for (Id id : std::as_const(order_)) {
        spans.push_back({arena.size(), std::as_const(spans_)[id].length});
        arena.append(text(id));
    }
    rebuild(std::move(arena), std::move(spans));
}

void CodeList::compactIfSparse() {
    if (spans_.size() - order_.size() > order_.size() + kCompactionSlack)
        compact();
}
