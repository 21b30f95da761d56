#include "Cmn/SNMPSDK2/VVeltrixSNMPConfigStorage.h"

#include "Cmn/Common/Logger.h"

namespace VeltrixFramework::SNMPSDK2 {

using Common::VString;

namespace {
constexpr const char16_t* kCategory = u"VF_SNMPSDK2";
constexpr bool kPlain = false;
constexpr bool kEncoded = true;
} // namespace

VSNMPConfigStorage::~VSNMPConfigStorage() = default;

const VSNMPSettingsValueNames& VSNMPSettingsValueNames::Get()
{
    // Never destroyed: stores released from static destructors still find their names.
    static const VSNMPSettingsValueNames* names = new VSNMPSettingsValueNames;
    return *names;
}

// Built while the library loads, like the other constant texts of the stack.
[[maybe_unused]] static const VSNMPSettingsValueNames& gValueNamesAtLoad = VSNMPSettingsValueNames::Get();

VVeltrixSNMPConfigStorage::VVeltrixSNMPConfigStorage(const Common::VSP<Common::VConfigurationStorage>& storage_)
    : storage(storage_)
{
}

VVeltrixSNMPConfigStorage::~VVeltrixSNMPConfigStorage() = default;

// A store made without a storage behaves as one whose every read and write fails.
bool VVeltrixSNMPConfigStorage::readUInt32(const VString& name, std::uint32_t& out, bool encoded)
{
    return storage && storage->getUInt32(name, out, encoded);
}

bool VVeltrixSNMPConfigStorage::readString(const VString& name, VString& out, bool encoded)
{
    return storage && storage->getString(name, out, encoded);
}

bool VVeltrixSNMPConfigStorage::writeUInt32(const VString& name, std::uint32_t value, bool encoded)
{
    return storage && storage->setUInt32(name, value, encoded);
}

bool VVeltrixSNMPConfigStorage::writeString(const VString& name, const VString& text, bool encoded)
{
    return storage && storage->setString(name, text, encoded);
}

bool VVeltrixSNMPConfigStorage::CheckGetOpAndLogWarning(bool succeeded, const VString& name)
{
    if (!succeeded) {
        VF_LOG(kCategory, 3, u"SNMPStorage: cannot find key '%ts'", name.data());
    }
    return succeeded;
}

bool VVeltrixSNMPConfigStorage::CheckSetOpAndLogWarning(bool succeeded, const VString& name)
{
    if (!succeeded) {
        VF_LOG(kCategory, 3, u"SNMPStorage: cannot save data for key '%ts'", name.data());
    }
    return succeeded;
}

std::uint32_t VVeltrixSNMPConfigStorage::getSNMPVersion()
{
    const VSNMPSettingsValueNames& names = VSNMPSettingsValueNames::Get();
    std::uint32_t version = 0;
    if (!CheckGetOpAndLogWarning(readUInt32(names.snmp, version, kPlain), names.snmp)) {
        return 0;
    }
    return (version >= 1 && version <= 3) ? version : 0;
}

VString VVeltrixSNMPConfigStorage::getSNMPSettingv1v2(std::uint32_t expectedVersion)
{
    const VSNMPSettingsValueNames& names = VSNMPSettingsValueNames::Get();
    std::uint32_t version = 0;
    const bool versionRead = CheckGetOpAndLogWarning(readUInt32(names.snmp, version, kPlain), names.snmp);
    if (!versionRead || version != expectedVersion) {
        VF_LOG(kCategory, 3, u"SNMPv3Storage: version is incorrect");
    }
    VString community;
    if (!CheckGetOpAndLogWarning(readString(names.communityName, community, kPlain), names.communityName)) {
        community.clear();
    }
    return community;
}

VSNMPResult VVeltrixSNMPConfigStorage::getSNMPSettings(VSNMPv1SessionSettings& settings)
{
    settings.community = getSNMPSettingv1v2(1);
    return VSNMPResult::SUCCESS;
}

VSNMPResult VVeltrixSNMPConfigStorage::getSNMPSettings(VSNMPv2cSessionSettings& settings)
{
    settings.community = getSNMPSettingv1v2(2);
    return VSNMPResult::SUCCESS;
}

VSNMPResult VVeltrixSNMPConfigStorage::getSNMPSettings(VSNMPv3USMSessionSettings& settings)
{
    const VSNMPSettingsValueNames& names = VSNMPSettingsValueNames::Get();
    std::uint32_t version = 0;
    const bool versionRead = CheckGetOpAndLogWarning(readUInt32(names.snmp, version, kPlain), names.snmp);
    if (!versionRead || version != 3) {
        VF_LOG(kCategory, 3, u"SNMPv3Storage: version is incorrect");
    }

    // The three secrets, in this order; one that cannot be read stays empty.
    VString userName;
    VString authPassphrase;
    VString privPassphrase;
    struct EncodedText {
        const VString* name;
        VString* text;
    };
    const EncodedText texts[] = {{&names.authUsername, &userName},
                                 {&names.authPassword, &authPassphrase},
                                 {&names.privacyPassword, &privPassphrase}};
    for (const EncodedText& item : texts) {
        if (!CheckGetOpAndLogWarning(readString(*item.name, *item.text, kEncoded), *item.name)) {
            item.text->clear();
        }
    }

    std::int32_t authProtocol = VSNMPUSMUser::kAuthMD5;
    std::uint32_t storedAuth = 0;
    if (CheckGetOpAndLogWarning(readUInt32(names.authAlgorithm, storedAuth, kPlain), names.authAlgorithm)) {
        if (storedAuth == 0) {
            authProtocol = VSNMPUSMUser::kAuthMD5;
        } else if (storedAuth == 1) {
            authProtocol = VSNMPUSMUser::kAuthSHA1;
        } else {
            VF_LOG(kCategory, 3, u"SNMPv3Storage: Unsupported AuthProtocol: %d", static_cast<int>(storedAuth));
            authProtocol = VSNMPUSMUser::kAuthSHA1;
        }
    }

    std::int32_t privProtocol = VSNMPUSMUser::kPrivDES;
    std::uint32_t storedPriv = 0;
    if (CheckGetOpAndLogWarning(readUInt32(names.privacyAlgorithm, storedPriv, kPlain),
                                names.privacyAlgorithm)) {
        if (storedPriv == 1) {
            privProtocol = VSNMPUSMUser::kPrivAES;
        } else if (storedPriv != 0) {
            VF_LOG(kCategory, 3, u"SNMPv3Storage: Unsupported PrivProtocol: %d", static_cast<int>(storedPriv));
        }
    }

    // The user is replaced as a whole; the level is not stored and always reads as authPriv.
    VSNMPUSMUser user;
    user.securityName = userName;
    user.securityLevel = VSNMPUSMUser::kAuthPriv;
    user.authProtocol = authProtocol;
    user.privProtocol = privProtocol;
    user.authKeyKind = VSNMPUSMUser::kPassphrase;
    user.privKeyKind = VSNMPUSMUser::kPassphrase;
    user.authPassphrase = authPassphrase;
    user.privPassphrase = privPassphrase;
    settings.user = user;
    return VSNMPResult::SUCCESS;
}

VSNMPResult VVeltrixSNMPConfigStorage::setSNMPSettingv1v2(std::uint32_t version, const VString& community)
{
    const VSNMPSettingsValueNames& names = VSNMPSettingsValueNames::Get();
    if (!CheckSetOpAndLogWarning(writeUInt32(names.snmp, version, kPlain), names.snmp)) {
        return VSNMPResult::IO_ERROR;
    }
    if (!CheckSetOpAndLogWarning(writeString(names.communityName, community, kPlain), names.communityName)) {
        return VSNMPResult::IO_ERROR;
    }
    return VSNMPResult::SUCCESS;
}

VSNMPResult VVeltrixSNMPConfigStorage::setSNMPSettings(const VSNMPv1SessionSettings& settings)
{
    return setSNMPSettingv1v2(1, settings.community);
}

VSNMPResult VVeltrixSNMPConfigStorage::setSNMPSettings(const VSNMPv2cSessionSettings& settings)
{
    return setSNMPSettingv1v2(2, settings.community);
}

VSNMPResult VVeltrixSNMPConfigStorage::setSNMPSettings(const VSNMPv3USMSessionSettings& settings)
{
    const VSNMPSettingsValueNames& names = VSNMPSettingsValueNames::Get();
    const VSNMPUSMUser& user = settings.user;
    const auto knownOrZero = [](std::int32_t protocol) {
        return (protocol == 0 || protocol == 1) ? static_cast<std::uint32_t>(protocol) : 0u;
    };

    // In this order, stopping at the first failed write.
    if (!CheckSetOpAndLogWarning(writeUInt32(names.snmp, 3, kPlain), names.snmp) ||
        !CheckSetOpAndLogWarning(writeString(names.authUsername, user.securityName, kEncoded),
                                 names.authUsername) ||
        !CheckSetOpAndLogWarning(writeString(names.authPassword, user.authPassphrase, kEncoded),
                                 names.authPassword) ||
        !CheckSetOpAndLogWarning(writeUInt32(names.authAlgorithm, knownOrZero(user.authProtocol), kPlain),
                                 names.authAlgorithm) ||
        !CheckSetOpAndLogWarning(writeString(names.privacyPassword, user.privPassphrase, kEncoded),
                                 names.privacyPassword) ||
        !CheckSetOpAndLogWarning(
            writeUInt32(names.privacyAlgorithm, knownOrZero(user.privProtocol), kPlain),
            names.privacyAlgorithm)) {
        return VSNMPResult::IO_ERROR;
    }
    return VSNMPResult::SUCCESS;
}

} // namespace VeltrixFramework::SNMPSDK2
