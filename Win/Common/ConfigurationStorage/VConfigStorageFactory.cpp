#include "Cmn/Common/ConfigurationStorage/VConfigStorageFactory.h"

#include <new>

#include "Cmn/Common/Logger.h"
#include "Win/Common/ConfigurationStorage/VRegConfigStorage.h"

namespace VeltrixFramework::Common {

VSP<VConfigurationStorage> VConfigStorageFactory::Create(VStorageKind kind, VSP<VCryptoProvider> provider)
{
    switch (kind) {
    case VStorageKind::Registry:
        return VSP<VConfigurationStorage>(new (std::nothrow) VRegConfigStorage(provider));
    case VStorageKind::Bare:
        return VSP<VConfigurationStorage>(new (std::nothrow) VConfigurationStorage(provider));
    }
    VF_LOG(u"VF_CMN", 3, u"Storage is unknown");
    return VSP<VConfigurationStorage>();
}

} // namespace VeltrixFramework::Common
