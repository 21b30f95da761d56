/*
 * Passes registry calls on to the service that was installed before, with the same arguments and
 * keys, so reads still see the real stored values. Only setValue can answer by itself, when the
 * name it gets folds to the one kept at construction.
 */
#include "tests/fakes/FailingRegistryWrites.h"

namespace fakes {

namespace reg = Platform::Registry;

namespace {

// Lowers A to Z only, so "RunCount" becomes "runcount" while an accented capital stays and must
// match exactly.
std::u16string Folded(std::u16string_view name)
{
    std::u16string folded(name);
    for (char16_t& unit : folded) {
        if (unit >= u'A' && unit <= u'Z') {
            unit = static_cast<char16_t>(unit - u'A' + u'a');
        }
    }
    return folded;
}

} // namespace

// Keeps its own folded copy, so the caller's text may go away afterwards; installed_ is declared
// last and so is built after both fields.
FailingRegistryWrites::FailingRegistryWrites(std::u16string_view valueName, std::uint32_t error)
    : failingName_(Folded(valueName)), error_(error)
{
}

std::uint32_t FailingRegistryWrites::openKey(reg::Key parent, std::u16string_view subKey, std::uint32_t access,
                                             reg::Key* result)
{
    return installed_.previous().openKey(parent, subKey, access, result);
}

std::uint32_t FailingRegistryWrites::createKey(reg::Key parent, std::u16string_view subKey, std::uint32_t access,
                                               reg::Key* result, bool* created)
{
    return installed_.previous().createKey(parent, subKey, access, result, created);
}

std::uint32_t FailingRegistryWrites::closeKey(reg::Key key)
{
    return installed_.previous().closeKey(key);
}

std::uint32_t FailingRegistryWrites::queryValue(reg::Key key, std::u16string_view name, std::uint32_t* type,
                                                std::uint8_t* data, std::uint32_t* size)
{
    return installed_.previous().queryValue(key, name, type, data, size);
}

std::uint32_t FailingRegistryWrites::setValue(reg::Key key, std::u16string_view name, std::uint32_t type,
                                              const std::uint8_t* data, std::uint32_t size)
{
    // Compared before forwarding, so a refused write leaves any earlier value untouched.
    if (Folded(name) == failingName_) {
        return error_;
    }
    return installed_.previous().setValue(key, name, type, data, size);
}

} // namespace fakes
