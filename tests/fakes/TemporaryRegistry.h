#pragma once
// A registry of the test's own: both roots in a fresh private folder under /tmp for the life of
// the object, which then removes the folder and gives the roots their defaults back.

#include <filesystem>
#include <string>

namespace fakes {

class TemporaryRegistry {
public:
    // The roots go to base/userBelow and base/machineBelow; base is a new folder named after
    // the prefix.
    explicit TemporaryRegistry(const std::string& prefix, const std::string& userBelow = "user",
                               const std::string& machineBelow = "machine");
    ~TemporaryRegistry();
    TemporaryRegistry(const TemporaryRegistry&) = delete;
    TemporaryRegistry& operator=(const TemporaryRegistry&) = delete;

    const std::filesystem::path& base() const noexcept { return base_; }
    const std::filesystem::path& userRoot() const noexcept { return userRoot_; }
    const std::filesystem::path& machineRoot() const noexcept { return machineRoot_; }

private:
    std::filesystem::path base_;
    std::filesystem::path userRoot_;
    std::filesystem::path machineRoot_;
};

} // namespace fakes
