#pragma once
// Names found by their position in a list the caller keeps: an open-addressing
// table of positions, four bytes a slot and at most half full. A folder of a
// million files is looked up without a second copy of its names, where a
// table of nodes would cost ten times the memory and wait on it besides.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace kirabo {

// `NameAt(position)` gives the name at a position; names must stay put while
// the index lives.
template <typename NameAt> class NameIndex {
public:
    NameIndex(std::size_t expected, NameAt nameAt) : nameAt_(std::move(nameAt))
    {
        std::size_t size = 16;
        while (size < expected * 2)
            size *= 2;
        slots_.assign(size, 0);
    }

    std::optional<std::uint32_t> find(std::string_view name) const
    {
        for (std::size_t at = hashOf(name) & mask();; at = (at + 1) & mask()) {
            const std::uint32_t slot = slots_[at];
            if (slot == 0)
                return std::nullopt;
            if (nameAt_(slot - 1) == name)
                return slot - 1;
        }
    }

    // The position already recorded under the name at `position`, or else
    // nothing, with `position` recorded now.
    std::optional<std::uint32_t> findOrInsert(std::uint32_t position)
    {
        if ((count_ + 1) * 2 > slots_.size())
            grow();
        const std::string_view name = nameAt_(position);
        for (std::size_t at = hashOf(name) & mask();; at = (at + 1) & mask()) {
            const std::uint32_t slot = slots_[at];
            if (slot == 0) {
                slots_[at] = position + 1;
                ++count_;
                return std::nullopt;
            }
            if (nameAt_(slot - 1) == name)
                return slot - 1;
        }
    }

private:
    static std::size_t hashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }
    std::size_t mask() const { return slots_.size() - 1; }

    void grow()
    {
        std::vector<std::uint32_t> old(slots_.size() * 2, 0);
        old.swap(slots_);
        for (const std::uint32_t slot : old) {
            if (slot == 0)
                continue;
            std::size_t at = hashOf(nameAt_(slot - 1)) & mask();
            while (slots_[at] != 0)
                at = (at + 1) & mask();
            slots_[at] = slot;
        }
    }

    NameAt nameAt_;
    std::vector<std::uint32_t> slots_;  // position + 1; 0 when free
    std::size_t count_ = 0;
};

}  // namespace kirabo
