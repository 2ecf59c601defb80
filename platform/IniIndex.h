#pragma once
// The containers behind the profile held in memory (IniFile): lines kept in
// blocks that never move, and names found by a hash that ignores ASCII case.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "AsciiText.h"

namespace kirabo::ini {

// Items in blocks that never move: growing copies nothing, so a file of
// many keys never has its spans in memory twice while they are collected.
template <typename T> class BlockList {
public:
    std::size_t size() const { return size_; }
    T& operator[](std::size_t at) { return blocks_[at >> shift][at & (blockSize - 1)]; }
    const T& operator[](std::size_t at) const { return blocks_[at >> shift][at & (blockSize - 1)]; }
    void push_back(const T& item)
    {
        if ((size_ >> shift) == blocks_.size())
            blocks_.push_back(std::make_unique<T[]>(blockSize));
        (*this)[size_++] = item;
    }

private:
    static constexpr std::size_t shift = 10;
    static constexpr std::size_t blockSize = std::size_t{1} << shift;
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t size_ = 0;
};

inline std::uint32_t hashIgnoringCase(std::string_view text, std::uint64_t seed = 0)
{
    std::uint64_t hash = 14695981039346656037ull ^ (seed * 0x9e3779b97f4a7c15ull);  // FNV-1a, then a final mix
    for (char c : text) {
        hash ^= static_cast<unsigned char>(asciiLower(c));
        hash *= 1099511628211ull;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    return static_cast<std::uint32_t>(hash);
}

// An open-addressing table of ids that compares them through the caller.
// Each slot keeps its id's hash, so a miss and a regrowth never have to look
// at the text behind an id.
class HashIndex {
public:
    template <typename Equal> std::optional<std::uint32_t> find(std::uint32_t hash, Equal equal) const
    {
        if (slots_.empty())
            return std::nullopt;
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            const Slot& slot = slots_[at];
            if (slot.id == 0)
                return std::nullopt;
            if (slot.hash == hash && equal(slot.id - 1))
                return slot.id - 1;
        }
    }

    // Records `id` under `hash`; find() must not have found it.
    void insert(std::uint32_t hash, std::uint32_t id)
    {
        if ((count_ + 1) * 2 > slots_.size())
            rehash(slots_.empty() ? 16 : slots_.size() * 2);
        place(Slot{hash, id + 1});
        ++count_;
    }

    // The id already recorded that `equal` accepts, or else `id`, recorded
    // now: one probe where find() and insert() would make two.
    template <typename Equal>
    std::optional<std::uint32_t> findOrInsert(std::uint32_t hash, std::uint32_t id, Equal equal)
    {
        if ((count_ + 1) * 2 > slots_.size())
            rehash(slots_.empty() ? 16 : slots_.size() * 2);
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            Slot& slot = slots_[at];
            if (slot.id == 0) {
                slot = Slot{hash, id + 1};
                ++count_;
                return std::nullopt;
            }
            if (slot.hash == hash && equal(slot.id - 1))
                return slot.id - 1;
        }
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t id = 0;  // id + 1; 0 when free
    };

    std::size_t mask() const { return slots_.size() - 1; }

    void place(Slot slot)
    {
        std::size_t at = slot.hash & mask();
        while (slots_[at].id != 0)
            at = (at + 1) & mask();
        slots_[at] = slot;
    }

    void rehash(std::size_t size)
    {
        const std::vector<Slot> old = std::move(slots_);
        slots_.assign(size, Slot{});
        for (const Slot& slot : old)
            if (slot.id != 0)
                place(slot);
    }

    std::vector<Slot> slots_;  // a power of two long, at most half full
    std::size_t count_ = 0;
};

}  // namespace kirabo::ini
