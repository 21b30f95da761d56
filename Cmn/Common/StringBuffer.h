#pragma once
// The buffer logic that VString and VNarrowString share. Both own at most one heap buffer of
// exactly the capacity they report, taken with MemAlloc, and both make every new buffer before
// they give the old one back, so that a text taken from the string's own buffer survives the
// change. Each string keeps its own empty form; these helpers only make and fill buffers.

#include <cstddef>
#include <cstring>
#include <limits>

#include "Cmn/Common/MemAlloc.h"

namespace VeltrixFramework::Common::Inner {

// A heap buffer of exactly units units, uninitialised; null for 0 units, for a byte count that
// does not fit a size_t, or when the memory is not there.
template <class Unit>
Unit* NewUnits(std::size_t units) noexcept
{
    if (units == 0 || units > std::numeric_limits<std::size_t>::max() / sizeof(Unit)) {
        return nullptr;
    }
    return static_cast<Unit*>(MemAlloc(units * sizeof(Unit)));
}

// A new buffer of exactly capacity units that begins with the first kept units of data; the
// units after them are set to fill. Null when the buffer cannot be made; data is only read.
template <class Unit>
Unit* CopyIntoNew(const Unit* data, std::size_t kept, std::size_t capacity, Unit fill) noexcept
{
    Unit* buffer = NewUnits<Unit>(capacity);
    if (buffer == nullptr) {
        return nullptr;
    }
    if (kept != 0) {
        std::memcpy(buffer, data, kept * sizeof(Unit));
    }
    for (std::size_t i = kept; i < capacity; ++i) {
        buffer[i] = fill;
    }
    return buffer;
}

} // namespace VeltrixFramework::Common::Inner
