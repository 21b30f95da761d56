#include "Platform/ComApartment.h"

#include <cstdio>

namespace Platform {

namespace {

struct Apartment {
    unsigned count = 0;
    ComApartmentMode mode = ComApartmentMode::None;
};

thread_local Apartment apartment;

std::string ComErrorText(HResult result)
{
    char text[32];
    std::snprintf(text, sizeof text, "COM error 0x%08X", static_cast<unsigned>(result));
    return text;
}

} // namespace

HResult ComInitialize(ComApartmentMode mode) noexcept
{
    if (mode == ComApartmentMode::None) {
        return E_InvalidArg;
    }
    if (apartment.count == 0) {
        apartment.count = 1;
        apartment.mode = mode;
        return S_Ok;
    }
    if (apartment.mode != mode) {
        return RPC_E_ChangedMode;
    }
    ++apartment.count;
    return S_False;
}

void ComUninitialize() noexcept
{
    if (apartment.count == 0) {
        return;
    }
    if (--apartment.count == 0) {
        apartment.mode = ComApartmentMode::None;
    }
}

unsigned ComApartmentCount() noexcept { return apartment.count; }

ComApartmentMode ComApartmentModeOfThread() noexcept { return apartment.mode; }

ComError::ComError(HResult result) : std::runtime_error(ComErrorText(result)), result_(result) {}

} // namespace Platform
