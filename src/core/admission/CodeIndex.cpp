/*
 * Keeps a power-of-two table of slots, probed linearly, that leads from a code to the lowest id
 * with an equal key. Lookups, inserts and erases all go through locate(), which reads entry texts
 * back through textOf_, so the text of an id must stay readable as long as the id is indexed. A
 * key's later ids wait in an overflow list, and erasing the id in the slot moves the next one up.
 * The table stays at most half full, so a probe always meets a free slot and ends.
 */
#include "core/admission/CodeIndex.h"

#include "core/admission/MatchKey.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::size_t kMinSlots = 16;

// Slots for `keys` keys at a load of at most one half.
std::size_t slotsFor(std::size_t keys) {
    std::size_t n = kMinSlots;
    // Doubling keeps the size a power of two, which the masks rely on: 8 keys fit in 16 slots, 9
    // keys need 32.
    while (n < keys * 2)
        n *= 2;
    return n;
}

}  // namespace

CodeIndex::CodeIndex(std::function<QByteArrayView(Id)> textOf) : textOf_(std::move(textOf)) {
    clear();
}

void CodeIndex::clear(std::size_t expectedKeys) {
    slots_.assign(slotsFor(expectedKeys), Slot{});
    mask_ = slots_.size() - 1;
    keys_ = 0;
    overflow_.clear();
    freeOverflow_.clear();
}

CodeIndex::Place CodeIndex::locate(std::uint64_t hash, QByteArrayView text) const {
    const auto low = static_cast<std::uint32_t>(hash);
    for (std::size_t i = low & mask_;; i = (i + 1) & mask_) {
        const Slot& s = slots_[i];
        if (s.first == kNoId)
            return {i, false};
        // The stored hash half spares most text reads, but two keys can share it, so the texts
        // decide.
        if (s.hash == low && matchkey::equal(textOf_(s.first), text))
            return {i, true};
    }
}

void CodeIndex::grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& s : old) {
        if (s.first == kNoId)
            continue;
        // The stored half gives the same home as locate() computes, and the keys are already
        // distinct, so no text is read here.
        std::size_t i = s.hash & mask_;
        while (slots_[i].first != kNoId)
            i = (i + 1) & mask_;
        slots_[i] = s;
    }
}

void CodeIndex::assign(Id count) {
    // Sized for `count` distinct keys, so grow() never runs below and the prefetched slots stay
    // where they are.
    clear(count);
    // Hashes run a few entries ahead of the inserts and fetch their slots
    // meanwhile: on a list of a million codes, waiting for memory is most of
    // the work.
    constexpr Id kAhead = 8;
    std::array<std::uint64_t, kAhead> hashes{};
    // With 3 entries, rounds 0 to 2 hash and rounds 8 to 10 insert ids 0 to 2. Each round inserts
    // before it hashes, because both use the same cell of `hashes`.
    for (Id i = 0; i < count + kAhead; ++i) {
        if (i >= kAhead) {
            const Id id = i - kAhead;
            insertHashed(id, textOf_(id), hashes[id % kAhead]);
        }
        if (i < count) {
            const std::uint64_t h = matchkey::hash(textOf_(i));
            hashes[i % kAhead] = h;
            __builtin_prefetch(&slots_[h & mask_]);
        }
    }
}

void CodeIndex::insert(Id id, QByteArrayView text) {
    insertHashed(id, text, matchkey::hash(text));
}

void CodeIndex::insertHashed(Id id, QByteArrayView text, std::uint64_t h) {
    // Checked before locate(), since growing moves the slots. With 16 slots and 8 keys, 18 > 16
    // doubles the table, even if the entry proves a duplicate.
    if ((keys_ + 1) * 2 > slots_.size())
        grow();
    const Place p = locate(h, text);
    Slot& s = slots_[p.slot];
    if (!p.found) {
        s = Slot{id, static_cast<std::uint32_t>(h), 0};
        ++keys_;
        return;
    }
    if (s.more == 0)
        s.more = newOverflow();
    overflow_[s.more - 1].push_back(id);
}

void CodeIndex::erase(Id id, QByteArrayView text) {
    const Place p = locate(matchkey::hash(text), text);
    if (!p.found)
        return;
    Slot& s = slots_[p.slot];
    if (s.first == id) {
        if (s.more == 0) {
            vacate(p.slot);
            return;
        }
        std::vector<Id>& rest = overflow_[s.more - 1];
        // The lowest remaining id takes over: with ids 3, 7 and 9, erasing 3 leaves 7 in the slot
        // and 9 in the list.
        s.first = rest.front();
        rest.erase(rest.begin());
        if (rest.empty())
            releaseOverflow(s);
        return;
    }
    if (s.more == 0)
        return;
    std::vector<Id>& rest = overflow_[s.more - 1];
    // The binary search depends on insert() receiving the ids of a key in ascending order.
    const auto it = std::lower_bound(rest.begin(), rest.end(), id);
    if (it != rest.end() && *it == id)
        rest.erase(it);
    if (rest.empty())
        releaseOverflow(s);
}

std::optional<CodeIndex::Id> CodeIndex::first(QByteArrayView code) const {
    const Place p = locate(matchkey::hash(code), code);
    if (!p.found)
        return std::nullopt;
    return slots_[p.slot].first;
}

void CodeIndex::vacate(std::size_t slot) {
    // Backward-shift deletion: pull later slots of the probe run into the gap
    // when their home lies at or before it, so that no lookup stops early.
    std::size_t gap = slot;
    for (std::size_t j = (gap + 1) & mask_; slots_[j].first != kNoId; j = (j + 1) & mask_) {
        const std::size_t home = slots_[j].hash & mask_;
        // Compares distances around the ring. With mask 15, gap 15 and j 1, a home of 14 gives 3
        // >= 2 and moves, while a home of 0 gives 1 and stays.
        if (((j - home) & mask_) >= ((j - gap) & mask_)) {
            slots_[gap] = slots_[j];
            gap = j;
        }
    }
    slots_[gap] = Slot{};
    --keys_;
}

std::uint32_t CodeIndex::newOverflow() {
    if (!freeOverflow_.empty()) {
        const std::uint32_t n = freeOverflow_.back();
        freeOverflow_.pop_back();
        return n;
    }
    overflow_.emplace_back();
    // The size after the append is the new position plus one, the form that Slot::more holds.
    return static_cast<std::uint32_t>(overflow_.size());
}

void CodeIndex::releaseOverflow(Slot& slot) {
    // Swapping frees the memory, and the emptied list keeps its place so that the numbers held by
    // other slots stay right.
    std::vector<Id>().swap(overflow_[slot.more - 1]);
    freeOverflow_.push_back(slot.more);
    slot.more = 0;
}
