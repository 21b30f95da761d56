#pragma once
// The one way a host service is replaced.
//
// A service that tests replace is an abstract class of its operations. The layer keeps one
// process-wide instance of it, the host's own implementation until something else is installed,
// and its free functions call through that instance. InstallService puts a replacement in place
// and answers the instance it replaced, so that the replacement can restore it (and may forward
// to it). Tests install their fakes through the scoped objects of tests/fakes/, never by hand.

#include <atomic>

namespace Platform {

// Installs replacement as the process-wide instance of its service (null: the host's own) and
// answers the instance that was installed before. Defined for each service by its implementation.
template <class Service>
Service* InstallService(Service* replacement) noexcept;

// The slot that keeps a service's current instance; for the implementations of the layer.
template <class Service>
class ServiceSlot {
public:
    explicit ServiceSlot(Service& host) noexcept : host_(&host), current_(&host) {}
    ServiceSlot(const ServiceSlot&) = delete;
    ServiceSlot& operator=(const ServiceSlot&) = delete;

    Service& get() const noexcept { return *current_.load(std::memory_order_acquire); }
    Service& host() const noexcept { return *host_; }
    Service* install(Service* replacement) noexcept
    {
        return current_.exchange(replacement != nullptr ? replacement : host_, std::memory_order_acq_rel);
    }

private:
    Service* const host_;
    std::atomic<Service*> current_;
};

// The slot of Service with Host as the host's implementation: made on first use and never
// destroyed, so that the service stays usable from static initialisers and destructors.
template <class Service, class Host>
ServiceSlot<Service>& HostServiceSlot()
{
    static ServiceSlot<Service>* const slot = new ServiceSlot<Service>(*new Host);
    return *slot;
}

} // namespace Platform
