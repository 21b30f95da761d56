#pragma once
// The framework's allocation forwarders. Framework strings and static objects take their
// memory here, so that every buffer they own is given back the same way.

#include <cstddef>

namespace VeltrixFramework::Common {

// Allocates bytes from the global allocation operator; null when the heap refuses.
// Never throws.
void* MemAlloc(std::size_t bytes) noexcept;

// Gives back a block from MemAlloc; null is ignored.
void MemFree(void* block) noexcept;

} // namespace VeltrixFramework::Common
