/*
 * Makes a fresh folder and points both registry roots below it; the destructor resets the roots
 * before it removes the folder, so they never name a folder that is gone.
 */
#include "tests/fakes/TemporaryRegistry.h"

#include <stdlib.h>

#include <stdexcept>

#include "Platform/Registry.h"

namespace fakes {

namespace reg = Platform::Registry;

TemporaryRegistry::TemporaryRegistry(const std::string& prefix, const std::string& userBelow,
                                     const std::string& machineBelow)
{
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a folder for the test's registry");
    }
    base_ = pattern;
    userRoot_ = base_ / userBelow;
    machineRoot_ = base_ / machineBelow;
    reg::SetRootDirectory(reg::CurrentUser, userRoot_.string());
    reg::SetRootDirectory(reg::LocalMachine, machineRoot_.string());
}

TemporaryRegistry::~TemporaryRegistry()
{
    reg::SetRootDirectory(reg::CurrentUser, "");
    reg::SetRootDirectory(reg::LocalMachine, "");
    // Takes a failed removal's error, which would otherwise be thrown from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
}

} // namespace fakes
