#pragma once
// An SNMP object identifier as a plain value: copyable, comparable, and ordered the way SNMP
// orders identifiers, so that it can key an ordered map. Up to 128 sub-identifiers (every
// identifier met in practice) live inside the object, so copies of them never allocate; longer
// ones go to a heap array of exactly their size.

#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "Cmn/Common/VString.h"

namespace VeltrixFramework::SNMPSDK2 {

class VSNMPOID {
public:
    // Sub-identifiers held inside the object; a longer identifier is held on the heap.
    static constexpr std::uint32_t kInlineCapacity = 128;

    // The empty identifier.
    constexpr VSNMPOID() noexcept : data_(inline_), count_(0) {}
    // From count sub-identifiers. Constant-initialised when possible, so identifiers defined
    // at namespace scope are ready before any static initialiser reads them.
    constexpr VSNMPOID(const std::uint32_t* array, std::uint32_t count) : data_(inline_), count_(0)
    {
        if (std::is_constant_evaluated()) {
            for (std::uint32_t& unit : inline_) {
                unit = 0;
            }
            for (std::uint32_t i = 0; i < count; ++i) {
                inline_[i] = array[i];
            }
            count_ = count;
        } else {
            assign(array, count);
        }
    }
    VSNMPOID(std::initializer_list<std::uint32_t> subIdentifiers);
    VSNMPOID(const VSNMPOID& other);
    // The sub-identifiers of other from index first to its end; empty when first is not below
    // other's size (used to cut the row index off a column's identifier).
    VSNMPOID(const VSNMPOID& other, std::uint32_t first);
    VSNMPOID(VSNMPOID&& other) noexcept;
    // Frees a heap array; the value is then empty.
    constexpr ~VSNMPOID()
    {
        if (data_ != inline_) {
            delete[] data_;
        }
        data_ = inline_;
        count_ = 0;
    }

    VSNMPOID& operator=(const VSNMPOID& other);
    VSNMPOID& operator=(VSNMPOID&& other) noexcept;

    // Replaces the value with a copy of count sub-identifiers; the array may lie inside this
    // identifier.
    void assign(const std::uint32_t* array, std::uint32_t count);

    // Appends other's sub-identifiers (other may be this identifier).
    VSNMPOID& operator+=(const VSNMPOID& other);

    std::uint32_t size() const noexcept { return count_; }
    bool empty() const noexcept { return count_ == 0; }
    // One sub-identifier; the index must be below size().
    std::uint32_t& at(std::uint32_t index) noexcept { return data_[index]; }
    const std::uint32_t& at(std::uint32_t index) const noexcept { return data_[index]; }
    const std::uint32_t* data() const noexcept { return data_; }
    // True while the sub-identifiers live inside the object.
    bool isInline() const noexcept { return data_ == inline_; }

    // True when this identifier lies in the subtree prefix: it has at least prefix's
    // sub-identifiers and begins with all of them. Every identifier starts with the empty one.
    bool startsWith(const VSNMPOID& prefix) const noexcept;

    bool operator==(const VSNMPOID& other) const noexcept;
    bool operator!=(const VSNMPOID& other) const noexcept { return !(*this == other); }
    // SNMP's order: sub-identifiers compared as unsigned numbers, the first difference deciding;
    // a proper prefix orders before everything below it.
    bool operator<(const VSNMPOID& other) const noexcept;
    bool operator>=(const VSNMPOID& other) const noexcept { return !(*this < other); }
    bool operator>(const VSNMPOID& other) const noexcept { return other < *this; }
    bool operator<=(const VSNMPOID& other) const noexcept { return !(other < *this); }

    // Reads numeric dotted text (1.3.6.1.2.1.1.1.0, a leading dot allowed) of at most 128
    // sub-identifiers, each below 2^32. Names and any other text are refused. On failure out
    // keeps its value and the answer is false.
    static bool parse(const char16_t* text, VSNMPOID& out);

    // Dotted decimal text without leading or trailing dot; empty for the empty identifier.
    // Sub-identifiers are written unsigned.
    Common::VString toString() const;

private:
    std::uint32_t inline_[kInlineCapacity];
    std::uint32_t* data_;
    std::uint32_t count_;
};

// A copy of a with b appended.
VSNMPOID operator+(const VSNMPOID& a, const VSNMPOID& b);

} // namespace VeltrixFramework::SNMPSDK2
