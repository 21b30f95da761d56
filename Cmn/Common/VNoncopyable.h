#pragma once
// Base of the framework classes that must never be copied (counted-pointer blocks,
// storages, crypto providers). It holds no data and has no virtual operations.

namespace VeltrixFramework::Common {

class VNoncopyable {
protected:
    constexpr VNoncopyable() noexcept = default;
    ~VNoncopyable() = default;

public:
    VNoncopyable(const VNoncopyable&) = delete;
    VNoncopyable& operator=(const VNoncopyable&) = delete;
};

} // namespace VeltrixFramework::Common
