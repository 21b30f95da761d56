#include "Cmn/Common/MemAlloc.h"

#include <new>

namespace VeltrixFramework::Common {

void* MemAlloc(std::size_t bytes) noexcept
{
    return ::operator new(bytes, std::nothrow);
}

void MemFree(void* block) noexcept
{
    if (block != nullptr) {
        ::operator delete(block);
    }
}

} // namespace VeltrixFramework::Common
