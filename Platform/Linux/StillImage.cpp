#include "Platform/StillImage.h"

namespace Platform::StillImage {

namespace {

// Linux has no still-image library: every listing finds it absent.
class HostStillImage final : public Service {
public:
    std::uint32_t ListDevices(std::vector<DeviceRecord>* devices) override
    {
        if (devices != nullptr) {
            devices->clear();
        }
        return ModNotFound;
    }
};

ServiceSlot<Service>& Slot()
{
    return HostServiceSlot<Service, HostStillImage>();
}

} // namespace

Service& Current() noexcept
{
    return Slot().get();
}

} // namespace Platform::StillImage

namespace Platform {

template <>
StillImage::Service* InstallService<StillImage::Service>(StillImage::Service* replacement) noexcept
{
    return StillImage::Slot().install(replacement);
}

} // namespace Platform
