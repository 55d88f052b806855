#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Hash index of a code list: for a code, the first entry (lowest id) whose
// match key equals the code's. Entries are named by ids that grow with their
// position in the list, so the first entry of a key is its lowest id. The
// entries' texts stay with the list; the index reads them through `textOf`.
//
// Open addressing with linear probing, one slot per distinct key. Duplicate
// entries of a key (a staff code logged many times) sit in a per-key overflow
// list in id order, so a lookup never walks them.
class CodeIndex {
public:
    using Id = std::uint32_t;
    static constexpr Id kNoId = 0xFFFFFFFFu;

    explicit CodeIndex(std::function<QByteArrayView(Id)> textOf);

    // Reads the texts from `textOf` from now on: an index built beside the
    // texts it indexes moves with them into the list that takes them over.
    void readFrom(std::function<QByteArrayView(Id)> textOf) { textOf_ = std::move(textOf); }

    // Empties the index and sizes it for `expectedKeys` keys.
    void clear(std::size_t expectedKeys = 0);

    // Indexes entries 0..count-1 afresh: the bulk path of loading a list.
    void assign(Id count);

    // Indexes entry `id` holding `text`. `id` must be above every id already
    // indexed under the same key (entries are appended in list order).
    void insert(Id id, QByteArrayView text);

    // Drops entry `id` holding `text`.
    void erase(Id id, QByteArrayView text);

    // The lowest id whose text matches `code`.
    std::optional<Id> first(QByteArrayView code) const;

private:
    struct Slot {
        Id first = kNoId;        // lowest id of the key; kNoId marks a free slot
        std::uint32_t hash = 0;  // low half of the key's hash
        std::uint32_t more = 0;  // 1 + position in overflow_, 0 when the key has one entry
    };
    struct Place {
        std::size_t slot;
        bool found;
    };

    Place locate(std::uint64_t hash, QByteArrayView text) const;
    void insertHashed(Id id, QByteArrayView text, std::uint64_t hash);
    void grow();
    void vacate(std::size_t slot);
    std::uint32_t newOverflow();
    void releaseOverflow(Slot& slot);

    std::function<QByteArrayView(Id)> textOf_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t keys_ = 0;
    std::vector<std::vector<Id>> overflow_;
    std::vector<std::uint32_t> freeOverflow_;
};
