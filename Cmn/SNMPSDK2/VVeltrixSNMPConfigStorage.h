#pragma once
// The SNMP settings store over a framework configuration storage (in the system: the registry
// key HKEY_CURRENT_USER\Software\<key word>\SNMP). Values:
//
//   "SNMP"               u32, plain    version: 1, 2 (SNMPv2c) or 3
//   "CommunityName"      text, plain   SNMPv1 and SNMPv2c community
//   "Auth_Username"      text, encoded SNMPv3 user name
//   "Auth_PW"            text, encoded authentication pass phrase
//   "Auth_Algorithm"     u32, plain    0 MD5, 1 SHA1
//   "Privacy_PW"         text, encoded privacy pass phrase
//   "Privacy_Algorithm"  u32, plain    0 DES, 1 AES
//
// Encoded values go through the storage's crypto provider. The getters treat a missing or
// unexpected value as a warning (logged at level 3 under "VF_SNMPSDK2"), use an empty text or
// a default, and still answer SUCCESS, so a caller always gets a complete settings object. The
// setters stop at the first failed write and answer IO_ERROR; values written before it stay.
// The SNMPv3 getter always yields the authPriv level: the level itself is not stored.

#include <cstdint>

#include "Cmn/Common/ConfigurationStorage/VConfigurationStorage.h"
#include "Cmn/Common/VSP.h"
#include "Cmn/Common/VString.h"
#include "Cmn/SNMPSDK2/VSNMPConfigStorage.h"

namespace VeltrixFramework::SNMPSDK2 {

// The value names of the store, built once for the whole process.
struct VSNMPSettingsValueNames {
    Common::VString snmp{u"SNMP"};
    Common::VString communityName{u"CommunityName"};
    Common::VString authUsername{u"Auth_Username"};
    Common::VString authAlgorithm{u"Auth_Algorithm"};
    Common::VString authPassword{u"Auth_PW"};
    Common::VString privacyAlgorithm{u"Privacy_Algorithm"};
    Common::VString privacyPassword{u"Privacy_PW"};

    static const VSNMPSettingsValueNames& Get();
};

class VVeltrixSNMPConfigStorage : public VSNMPConfigStorage {
public:
    // Takes a further reference to an opened storage.
    explicit VVeltrixSNMPConfigStorage(const Common::VSP<Common::VConfigurationStorage>& storage);
    ~VVeltrixSNMPConfigStorage() override;

    std::uint32_t getSNMPVersion() override;
    VSNMPResult getSNMPSettings(VSNMPv3USMSessionSettings& settings) override;
    VSNMPResult getSNMPSettings(VSNMPv2cSessionSettings& settings) override;
    VSNMPResult getSNMPSettings(VSNMPv1SessionSettings& settings) override;
    VSNMPResult setSNMPSettings(const VSNMPv3USMSessionSettings& settings) override;
    VSNMPResult setSNMPSettings(const VSNMPv2cSessionSettings& settings) override;
    VSNMPResult setSNMPSettings(const VSNMPv1SessionSettings& settings) override;

    // The warning for a failed read or write of one value; true when the operation succeeded.
    static bool CheckGetOpAndLogWarning(bool succeeded, const Common::VString& name);
    static bool CheckSetOpAndLogWarning(bool succeeded, const Common::VString& name);

private:
    // The SNMPv1 and SNMPv2c getter: the community, with a warning when the stored version is
    // not the expected one.
    Common::VString getSNMPSettingv1v2(std::uint32_t expectedVersion);
    VSNMPResult setSNMPSettingv1v2(std::uint32_t version, const Common::VString& community);

    bool readUInt32(const Common::VString& name, std::uint32_t& out, bool encoded);
    bool readString(const Common::VString& name, Common::VString& out, bool encoded);
    bool writeUInt32(const Common::VString& name, std::uint32_t value, bool encoded);
    bool writeString(const Common::VString& name, const Common::VString& text, bool encoded);

    Common::VSP<Common::VConfigurationStorage> storage;
};

} // namespace VeltrixFramework::SNMPSDK2
