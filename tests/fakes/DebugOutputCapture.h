#pragma once
// Catches what the library writes to the debugger output, one UTF-8 text per write, instead of
// sending it to the system log.

#include <mutex>
#include <string>
#include <vector>

#include "Platform/DebugOutput.h"
#include "tests/fakes/ScopedService.h"

namespace fakes {

class DebugOutputCapture final : public Platform::DebugOutputService {
public:
    void write(const std::string& utf8) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        texts_.push_back(utf8);
    }

    std::vector<std::string> texts() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return texts_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
    ScopedService<Platform::DebugOutputService> installed_{*this};
};

} // namespace fakes
