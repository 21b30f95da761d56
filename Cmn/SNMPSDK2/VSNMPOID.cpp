#include "Cmn/SNMPSDK2/VSNMPOID.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "Cmn/Common/FormatString.h"
#include "Cmn/Common/VNarrowString.h"
#include "Cmn/Common/VScopedLock.h"
#include "Cmn/SNMPSDK2/NetSNMPAdapter.h"
#include "Cmn/SNMPSDK2/VSNMPGlobalLock.h"

namespace VeltrixFramework::SNMPSDK2 {

namespace {

// Numeric dotted text only: an optional leading dot, then decimal digit runs separated by
// single dots. A run may not begin with 0 unless it is the lone 0: the library reads such a run
// as octal (1.010 would become 1.8 and 1.08 would be refused), so a text that reads one way
// here and another way there is refused instead.
bool IsNumericDottedText(const char* text)
{
    const char* cursor = text;
    if (*cursor == '.') {
        ++cursor;
    }
    if (*cursor == 0) {
        return false;
    }
    bool digitSeen = false;
    bool leadingZero = false;
    for (; *cursor != 0; ++cursor) {
        if (*cursor >= '0' && *cursor <= '9') {
            if (leadingZero) {
                return false;
            }
            leadingZero = !digitSeen && *cursor == '0';
            digitSeen = true;
        } else if (*cursor == '.' && digitSeen) {
            digitSeen = false;
            leadingZero = false;
        } else {
            return false;
        }
    }
    return digitSeen;
}

} // namespace

VSNMPOID::VSNMPOID(std::initializer_list<std::uint32_t> subIdentifiers) : data_(inline_), count_(0)
{
    assign(subIdentifiers.begin(), static_cast<std::uint32_t>(subIdentifiers.size()));
}

VSNMPOID::VSNMPOID(const VSNMPOID& other) : data_(inline_), count_(0)
{
    assign(other.data_, other.count_);
}

VSNMPOID::VSNMPOID(const VSNMPOID& other, std::uint32_t first) : data_(inline_), count_(0)
{
    if (first < other.count_) {
        assign(other.data_ + first, other.count_ - first);
    }
}

VSNMPOID::VSNMPOID(VSNMPOID&& other) noexcept : data_(inline_), count_(0)
{
    *this = std::move(other);
}

VSNMPOID& VSNMPOID::operator=(const VSNMPOID& other)
{
    if (this != &other) {
        assign(other.data_, other.count_);
    }
    return *this;
}

VSNMPOID& VSNMPOID::operator=(VSNMPOID&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    if (other.data_ == other.inline_) {
        // Inline values are copied; only a heap array can change hands.
        if (data_ != inline_) {
            delete[] data_;
            data_ = inline_;
        }
        std::copy_n(other.inline_, other.count_, inline_);
        count_ = other.count_;
    } else {
        if (data_ != inline_) {
            delete[] data_;
        }
        data_ = other.data_;
        count_ = other.count_;
        other.data_ = other.inline_;
    }
    other.count_ = 0;
    return *this;
}

void VSNMPOID::assign(const std::uint32_t* array, std::uint32_t count)
{
    // The new place is chosen from the new count alone; the new contents are written before
    // an old heap array is given back, so array may point into this identifier.
    std::uint32_t* const old = data_;
    if (count <= kInlineCapacity) {
        if (count != 0) {
            std::memmove(inline_, array, count * sizeof(std::uint32_t));
        }
        data_ = inline_;
    } else {
        std::uint32_t* heap = new std::uint32_t[count];
        std::copy_n(array, count, heap);
        data_ = heap;
    }
    count_ = count;
    if (old != inline_ && old != data_) {
        delete[] old;
    }
}

VSNMPOID& VSNMPOID::operator+=(const VSNMPOID& other)
{
    const std::uint32_t added = other.count_;
    if (added == 0) {
        return *this;
    }
    if (added > std::numeric_limits<std::uint32_t>::max() - count_) {
        throw std::bad_alloc();
    }
    const std::uint32_t total = count_ + added;
    if (total <= kInlineCapacity) {
        // Both lie inside inline buffers; memmove copes with appending an identifier to itself.
        std::memmove(inline_ + count_, other.data_, added * sizeof(std::uint32_t));
    } else {
        std::uint32_t* heap = new std::uint32_t[total];
        std::copy_n(data_, count_, heap);
        std::copy_n(other.data_, added, heap + count_);
        if (data_ != inline_) {
            delete[] data_;
        }
        data_ = heap;
    }
    count_ = total;
    return *this;
}

VSNMPOID operator+(const VSNMPOID& a, const VSNMPOID& b)
{
    VSNMPOID result(a);
    result += b;
    return result;
}

bool VSNMPOID::startsWith(const VSNMPOID& prefix) const noexcept
{
    return count_ >= prefix.count_ && std::equal(prefix.data_, prefix.data_ + prefix.count_, data_);
}

bool VSNMPOID::operator==(const VSNMPOID& other) const noexcept
{
    return count_ == other.count_ && std::equal(data_, data_ + count_, other.data_);
}

bool VSNMPOID::operator<(const VSNMPOID& other) const noexcept
{
    return std::lexicographical_compare(data_, data_ + count_, other.data_, other.data_ + other.count_);
}

bool VSNMPOID::parse(const char16_t* text, VSNMPOID& out)
{
    if (text == nullptr) {
        return false;
    }
    Common::VNarrowString narrow;
    if (!narrow.assignFromWide(text) || !IsNumericDottedText(narrow.c_str())) {
        return false;
    }

    oid parsed[kInlineCapacity] = {};
    size_t length = kInlineCapacity;
    {
        Common::VScopedLock lock(VSNMPGlobalLock);
        InitNetSNMP();
        if (read_objid(narrow.c_str(), parsed, &length) == 0) {
            return false;
        }
    }
    if (length > kInlineCapacity) {
        return false;
    }
    // The library's sub-identifiers are as wide as a long here; ours are 32 bits.
    std::uint32_t narrowed[kInlineCapacity];
    for (size_t i = 0; i < length; ++i) {
        if (parsed[i] > std::numeric_limits<std::uint32_t>::max()) {
            return false;
        }
        narrowed[i] = static_cast<std::uint32_t>(parsed[i]);
    }
    out.assign(narrowed, static_cast<std::uint32_t>(length));
    return true;
}

Common::VString VSNMPOID::toString() const
{
    Common::VString text;
    if (count_ == 0) {
        return text;
    }
    // Ten digits at most per sub-identifier, a dot before each but the first.
    std::vector<char16_t> buffer(static_cast<std::size_t>(count_) * 11 + 1);
    std::size_t written = 0;
    for (std::uint32_t i = 0; i < count_; ++i) {
        written += static_cast<std::size_t>(
            Common::FormatString(buffer.data() + written, i == 0 ? u"%u" : u".%u", data_[i]));
    }
    text.assign(buffer.data(), written);
    return text;
}

} // namespace VeltrixFramework::SNMPSDK2
