#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// The ids of a code list in list order (ascending), kept in immutable chunks
// that copies share: a copy costs a pointer per chunk, and a change replaces
// the one chunk it touches with a changed copy. So a snapshot for a background
// write is cheap to take and never changes under the writer.
class IdOrder {
public:
    using Id = std::uint32_t;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Id at(std::size_t index) const;

    // Position of `id`, which must be in the order.
    std::size_t positionOf(Id id) const;

    // `id` must be above every id in the order.
    void push_back(Id id);
    void erase(std::size_t index);
    // The ids 0..count-1.
    void assign(Id count);

    template <typename F>
    void forEach(F&& f) const {
        for (const auto& chunk : chunks_)
            for (Id id : *chunk)
                f(id);
    }

private:
    using Chunk = std::vector<Id>;
    // The chunk holding `index` and the index within it.
    std::pair<std::size_t, std::size_t> locate(std::size_t index) const;

    std::vector<std::shared_ptr<const Chunk>> chunks_;  // never empty ones
    std::size_t size_ = 0;
};
