#pragma once
// Installs a replacement of a host service for the life of this object and puts back the
// service it replaced when it ends. A fake holds one as its last member, so that it is
// installed once the fake is complete and removed before any of the fake is torn down.

#include "Platform/Service.h"

namespace fakes {

template <class Service>
class ScopedService {
public:
    explicit ScopedService(Service& replacement) noexcept : previous_(Platform::InstallService<Service>(&replacement))
    {
    }
    ~ScopedService() { Platform::InstallService<Service>(previous_); }
    ScopedService(const ScopedService&) = delete;
    ScopedService& operator=(const ScopedService&) = delete;

    // The service that was installed before: the host's own, or an outer fake.
    Service& previous() const noexcept { return *previous_; }

private:
    Service* const previous_;
};

} // namespace fakes
