#pragma once
// Values made once and then only read, shared by whoever needs them: the
// listing makes the rows of a folder once, and the window's list, the listed
// folder and a run or an undo at work on another thread all hold that one
// list. A holder may read it for as long as it holds it, on any thread; a
// changed list is a new value.

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kirabo {

template <typename T> class Shared {
public:
    Shared() = default;
    // Takes `value` over: a list moved in is not copied.
    Shared(T value) : value_(std::make_shared<const T>(std::move(value))) {}  // NOLINT: converts as the value

    const T& get() const { return value_ ? *value_ : none(); }
    operator const T&() const { return get(); }  // NOLINT: read as the value itself
    const T& operator*() const { return get(); }
    const T* operator->() const { return &get(); }

    // Whether both hold the very same value (or both none).
    bool sameAs(const Shared& other) const { return value_ == other.value_; }

private:
    static const T& none()
    {
        static const T empty{};
        return empty;
    }

    std::shared_ptr<const T> value_;
};

// The names of a list's rows, in their order.
class Rows : public Shared<std::vector<std::string>> {
public:
    using Names = std::vector<std::string>;
    using const_iterator = Names::const_iterator;
    using value_type = std::string;

    Rows() = default;
    Rows(Names names) : Shared(std::move(names)) {}  // NOLINT: converts as the names
    Rows(std::initializer_list<std::string> names) : Shared(Names(names)) {}

    const Names& names() const { return get(); }
    std::size_t size() const { return get().size(); }
    bool empty() const { return get().empty(); }
    const std::string& operator[](std::size_t row) const { return get()[row]; }
    const std::string& front() const { return get().front(); }
    const std::string& back() const { return get().back(); }
    const_iterator begin() const { return get().begin(); }
    const_iterator end() const { return get().end(); }

    friend bool operator==(const Rows& a, const Rows& b) { return a.sameAs(b) || a.get() == b.get(); }
    friend bool operator==(const Rows& a, const Names& b) { return a.get() == b; }
};

}  // namespace kirabo
