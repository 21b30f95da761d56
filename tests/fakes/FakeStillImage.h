#pragma once
// A still-image service for tests: the device list it answers (or the error of a step that
// fails), and how many times it was asked.

#include <atomic>
#include <cstdint>
#include <vector>

#include "Platform/StillImage.h"
#include "tests/fakes/ScopedService.h"

namespace fakes {

class FakeStillImage final : public Platform::StillImage::Service {
public:
    std::uint32_t ListDevices(std::vector<Platform::StillImage::DeviceRecord>* out) override
    {
        ++listings;
        out->clear();
        if (error != Platform::StillImage::Success) {
            return error;
        }
        *out = devices;
        return Platform::StillImage::Success;
    }

    std::vector<Platform::StillImage::DeviceRecord> devices;
    std::uint32_t error = Platform::StillImage::Success;
    std::atomic<int> listings{0};

private:
    ScopedService<Platform::StillImage::Service> installed_{*this};
};

} // namespace fakes
