/*
 * Finds ids by position and positions by id, adding up chunk sizes from the front. The searches
 * rely on ids ascending within and across chunks. Every change also keeps size_ equal to the sum
 * of the chunk sizes.
 */
#include "core/admission/IdOrder.h"

#include <algorithm>

namespace {

// Small enough that copying one costs little, large enough that a million ids
// make about a thousand chunks.
constexpr std::size_t kChunk = 1024;

}  // namespace

IdOrder::Id IdOrder::at(std::size_t index) const {
    const auto [c, i] = locate(index);
    return (*chunks_[c])[i];
}

std::size_t IdOrder::positionOf(Id id) const {
    // The chunk whose first id is the last one not above `id`.
    const auto chunk =
        std::upper_bound(chunks_.begin(), chunks_.end(), id,
                         [](Id value, const std::shared_ptr<const Chunk>& c) { return value < c->front(); }) -
        1;
    // If id 5 was erased from chunks 0..1023 and 1024..2047, id 1030 has 1023 ids before its chunk
    // and 6 within it: position 1029.
    std::size_t before = 0;
    for (auto c = chunks_.begin(); c != chunk; ++c)
        before += (*c)->size();
    const Chunk& ids = **chunk;
    return before + static_cast<std::size_t>(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
}

void IdOrder::push_back(Id id) {
    // Only the last chunk is topped up; room that erase() left in earlier ones stays unfilled,
    // since ids must ascend.
    if (chunks_.empty() || chunks_.back()->size() >= kChunk) {
        chunks_.push_back(std::make_shared<const Chunk>(1, id));
    } else {
        auto changed = std::make_shared<Chunk>(*chunks_.back());
        changed->push_back(id);
        chunks_.back() = std::move(changed);
    }
    ++size_;
}

void IdOrder::erase(std::size_t index) {
    const auto [c, i] = locate(index);
    const auto at = chunks_.begin() + static_cast<std::ptrdiff_t>(c);
    // A chunk losing its only id must go, as positionOf() reads the front of the chunks it
    // searches.
    if ((*at)->size() == 1) {
        chunks_.erase(at);
    } else {
        auto changed = std::make_shared<Chunk>(**at);
        changed->erase(changed->begin() + static_cast<std::ptrdiff_t>(i));
        *at = std::move(changed);
    }
    --size_;
}

void IdOrder::assign(Id count) {
    chunks_.clear();
    chunks_.reserve(count / kChunk + 1);
    for (Id first = 0; first < count;) {
        // A count of 2500 makes chunks of 1024, 1024 and 452.
        const Id end = static_cast<Id>(std::min<std::size_t>(count, first + kChunk));
        auto chunk = std::make_shared<Chunk>(end - first);
        for (Id id = first; id < end; ++id)
            (*chunk)[id - first] = id;
        chunks_.push_back(std::move(chunk));
        first = end;
    }
    size_ = count;
}

std::pair<std::size_t, std::size_t> IdOrder::locate(std::size_t index) const {
    std::size_t c = 0;
    // Ends within the chunks only for an index below size().
    while (index >= chunks_[c]->size()) {
        index -= chunks_[c]->size();
        ++c;
    }
    return {c, index};
}
