#include "Cmn/SNMPSDK2/VSNMPConfigStorageFactory.h"

#include <cstring>
#include <new>
#include <vector>

#include "Cmn/Common/ConfigurationStorage/VConfigStorageFactory.h"
#include "Cmn/Common/FormatString.h"
#include "Cmn/Common/Logger.h"
#include "Cmn/CrALSDK/VCrALCryptoProvider.h"
#include "Cmn/SNMPSDK2/VSNMPStoreKey.h"
#include "Cmn/SNMPSDK2/VVeltrixSNMPConfigStorage.h"
#include "Win/Common/ConfigurationStorage/VRegConfigStorage.h"

namespace VeltrixFramework::SNMPSDK2 {

using Common::VSP;
using Common::VString;

namespace {

constexpr const char16_t* kCategory = u"VF_SNMPSDK2";
constexpr std::size_t kPathUnits = 512;

// The store's provider as the storage sees it: the CrAL provider, except that an encoding
// longer than the registry storage can read back (2048 bytes) is refused. Such a value would
// be written and then never be readable again; refusing it makes the write fail instead
// ("Problems with encode data"), and the setter report it.
class VBoundedCryptoProvider : public VCryptoProvider {
public:
    VBoundedCryptoProvider(const VSP<VCryptoProvider>& inner, std::size_t maxEncodedBytes)
        : inner_(inner), maxEncodedBytes_(maxEncodedBytes)
    {
        initialized = inner_ && inner_->isInitialized();
    }

    using VCryptoProvider::decodeData;
    using VCryptoProvider::encodeData;

    bool encodeData(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) override
    {
        if (!inner_ || !inner_->encodeData(in, out)) {
            return false;
        }
        if (out.size() > maxEncodedBytes_) {
            VF_LOG(kCategory, 4, u"SNMPStorage: an encoded value of %u bytes is longer than the %u bytes "
                                 u"that can be read back",
                   static_cast<unsigned>(out.size()), static_cast<unsigned>(maxEncodedBytes_));
            out.clear();
            return false;
        }
        return true;
    }

    bool decodeData(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) override
    {
        return inner_ && inner_->decodeData(in, out);
    }

private:
    VSP<VCryptoProvider> inner_;
    std::size_t maxEncodedBytes_;
};

VSP<VCryptoProvider> CreateProvider()
{
    Inner::VSNMPStoreKeyBytes key{};
    if (!Inner::LoadStoreKey(key)) {
        return VSP<VCryptoProvider>();
    }
    VSP<VCryptoProvider> provider(new (std::nothrow) CrALSDK::VCrALCryptoProvider(
        key.data(), static_cast<std::uint32_t>(key.size()), 0));
    explicit_bzero(key.data(), key.size());
    if (!provider || !provider->isInitialized()) {
        return VSP<VCryptoProvider>();
    }
    VSP<VCryptoProvider> bounded(
        new (std::nothrow) VBoundedCryptoProvider(provider, Common::VRegConfigStorage::MaxValueBytes));
    if (!bounded || !bounded->isInitialized()) {
        return VSP<VCryptoProvider>();
    }
    return bounded;
}

} // namespace

VSP<VSNMPConfigStorage> VSNMPConfigStorageFactory::CreateDefault(const VString& keyWord)
{
    VF_LOG(kCategory, 2, u"SNMP Storage for '%ts' vendor", keyWord.data());

    const VSP<VCryptoProvider> provider = CreateProvider();
    if (!provider) {
        VF_LOG(kCategory, 4, u"One cannot create CriptoProvider");
        return VSP<VSNMPConfigStorage>();
    }

    VSP<Common::VConfigurationStorage> storage =
        Common::VConfigStorageFactory::Create(Common::VStorageKind::Registry, provider);
    if (!storage) {
        VF_LOG(kCategory, 4, u"One cannot create storage");
        return VSP<VSNMPConfigStorage>();
    }

    char16_t path[kPathUnits];
    std::memset(path, 0, sizeof path);
    Common::FormatStringN(path, kPathUnits, u"HKEY_CURRENT_USER\\Software\\%ts\\SNMP", keyWord.data());
    const VString pathText(path);
    if (!storage->open(pathText, Common::VConfigurationStorage::ModeRead | Common::VConfigurationStorage::ModeWrite)) {
        VF_LOG(kCategory, 4, u"One cannot open '%ts'", pathText.data());
        return VSP<VSNMPConfigStorage>();
    }

    return VSP<VSNMPConfigStorage>(new (std::nothrow) VVeltrixSNMPConfigStorage(storage));
}

} // namespace VeltrixFramework::SNMPSDK2
