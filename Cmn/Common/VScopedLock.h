#pragma once
// Holds a VCriticalSection for the rest of a scope, also when the scope is left by an exception.

#include "Cmn/Common/VCriticalSection.h"

namespace VeltrixFramework::Common {

class VScopedLock {
public:
    explicit VScopedLock(VCriticalSection& section) noexcept : section_(&section), locked_(false)
    {
        section_->enter();
        locked_ = true;
    }

    ~VScopedLock()
    {
        if (locked_) {
            section_->leave();
        }
    }

    VScopedLock(const VScopedLock&) = delete;
    VScopedLock& operator=(const VScopedLock&) = delete;

private:
    VCriticalSection* section_;
    bool locked_;
};

} // namespace VeltrixFramework::Common
