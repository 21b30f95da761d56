#pragma once
// A registry whose writes of one value name fail, as a failing disk would: SetValue of a value of
// that name (letter case ignored, in any key) answers the given error and stores nothing; every
// other call goes to the registry installed before.

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Registry.h"
#include "tests/fakes/ScopedService.h"

namespace fakes {

class FailingRegistryWrites final : public Platform::Registry::RegistryService {
public:
    FailingRegistryWrites(std::u16string_view valueName, std::uint32_t error);

    std::uint32_t openKey(Platform::Registry::Key parent, std::u16string_view subKey, std::uint32_t access,
                          Platform::Registry::Key* result) override;
    std::uint32_t createKey(Platform::Registry::Key parent, std::u16string_view subKey, std::uint32_t access,
                            Platform::Registry::Key* result, bool* created) override;
    std::uint32_t closeKey(Platform::Registry::Key key) override;
    std::uint32_t queryValue(Platform::Registry::Key key, std::u16string_view name, std::uint32_t* type,
                             std::uint8_t* data, std::uint32_t* size) override;
    std::uint32_t setValue(Platform::Registry::Key key, std::u16string_view name, std::uint32_t type,
                           const std::uint8_t* data, std::uint32_t size) override;

private:
    std::u16string failingName_; // ASCII letters folded
    std::uint32_t error_;
    ScopedService<Platform::Registry::RegistryService> installed_{*this};
};

} // namespace fakes
