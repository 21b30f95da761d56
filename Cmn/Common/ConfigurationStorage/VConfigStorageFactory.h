#pragma once
// Makes a configuration storage of a given kind. The factory is built with the registry
// storage it makes, in the library vf_wincommon (Win/Common): link that library to call it.

#include <cstdint>

#include "Cmn/Common/ConfigurationStorage/VConfigurationStorage.h"
#include "Cmn/Common/VCryptoProvider.h"
#include "Cmn/Common/VSP.h"

namespace VeltrixFramework::Common {

enum class VStorageKind : std::uint32_t {
    Registry = 0, // a VRegConfigStorage: values under a registry key
    Bare = 1,     // the base class itself, which refuses every operation
};

class VConfigStorageFactory {
public:
    // A new storage of kind holding provider; an empty pointer for an unknown kind (logged
    // at level 3, "Storage is unknown").
    static VSP<VConfigurationStorage> Create(VStorageKind kind, VSP<VCryptoProvider> provider);
};

} // namespace VeltrixFramework::Common
