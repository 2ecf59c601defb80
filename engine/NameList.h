#pragma once
// Names held compactly: one buffer of their bytes and where each ends, four
// bytes a name beside its bytes, where a std::string costs 32 bytes and a
// block of its own for a longer name. The journal's names of a million-file
// run are read once and then only looked at, so they are kept this way.
//
// NameView reads names one at a time from whatever holds them: a list of
// strings, a NameList, or anything else that gives the i-th name.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace kirabo {

class NameList {
public:
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }

    std::string_view operator[](std::size_t i) const
    {
        const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(bytes_.data() + begin, ends_[i] - begin);
    }

    // Makes room for `names` names. Their bytes are reserved once the first
    // of them show how long they run (names of one run mostly do alike), so
    // that a long list is not copied over and over as it grows.
    void reserve(std::size_t names) { ends_.reserve(names); }

    // Throws std::length_error when the names together pass 4 GiB.
    void push_back(std::string_view name)
    {
        if (name.size() > UINT32_MAX - bytes_.size())
            throw std::length_error("names too long");
        if (ends_.size() == sampled && ends_.capacity() > 2 * sampled) {
            const std::size_t expected = bytes_.size() / sampled * ends_.capacity() * 17 / 16;
            bytes_.reserve(std::min<std::size_t>(expected, UINT32_MAX));
        }
        bytes_.insert(bytes_.end(), name.begin(), name.end());
        ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    }

    // Gives back what growing left over, when that is more than a little:
    // the copy it takes leaves a hole in the heap of its own.
    void shrinkToFit()
    {
        if (bytes_.capacity() - bytes_.size() > bytes_.size() / 8)
            bytes_.shrink_to_fit();
        if (ends_.capacity() - ends_.size() > ends_.size() / 8)
            ends_.shrink_to_fit();
    }

    class const_iterator {
    public:
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        const_iterator(const NameList* list, std::size_t at) : list_(list), at_(at) {}
        std::string_view operator*() const { return (*list_)[at_]; }
        const_iterator& operator++()
        {
            ++at_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        const NameList* list_;
        std::size_t at_;
    };
    using iterator = const_iterator;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    friend bool operator==(const NameList& a, const std::vector<std::string>& b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < b.size(); ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }

private:
    static constexpr std::size_t sampled = 256;  // names looked at before their bytes are reserved

    std::vector<char> bytes_;
    std::vector<std::uint32_t> ends_;  // where each name ends in bytes_
};

// A list of names read through one call per name. It refers to the names,
// which must stay as they are while it is used.
class NameView {
public:
    // Anything that gives its size and the i-th name as a string or a string_view.
    template <typename Names>
    requires(
        !std::is_same_v<
            Names,
            NameView> && std::is_convertible_v<decltype(std::declval<const Names&>()[std::size_t{}]), std::string_view>)
        NameView(const Names& names)  // NOLINT: converts implicitly, as a string_view does
        : names_(&names), size_(names.size()),
          at_([](const void* held, std::size_t i) -> std::string_view { return (*static_cast<const Names*>(held))[i]; })
    {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view operator[](std::size_t i) const { return at_(names_, i); }

private:
    const void* names_;
    std::size_t size_;
    std::string_view (*at_)(const void*, std::size_t);
};

}  // namespace kirabo
