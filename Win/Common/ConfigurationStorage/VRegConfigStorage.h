#pragma once
// Configuration storage in a registry key. The path names the key: "HKEY_CURRENT_USER\..." or
// "HKEY_LOCAL_MACHINE\..." (either spelling of case), or a bare sub-key of the current user's
// root. Texts are REG_SZ values, numbers REG_DWORD values and encoded values REG_BINARY
// values; a read takes at most 2048 bytes.

#include <cstdint>
#include <vector>

#include "Cmn/Common/ConfigurationStorage/VConfigurationStorage.h"
#include "Platform/Registry.h"

namespace VeltrixFramework::Common {

// The root and the sub-key that a registry path names. A path that begins with
// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE" (ignoring case) names that root, and the sub-key
// starts after the unit that follows the root's name (normally the backslash; it is not
// checked). Any other path is a sub-key of the current user's root as it stands.
void SplitRegistryPath(const VString& path, Platform::Registry::Key& root, VString& subKey);

class VRegConfigStorage : public VConfigurationStorage {
public:
    // The most bytes a read accepts.
    static constexpr std::uint32_t MaxValueBytes = 2048;

    explicit VRegConfigStorage(const VSP<VCryptoProvider>& provider);
    ~VRegConfigStorage() override;

    bool close() override;
    bool isOpen() override;

protected:
    // Opens the key; when it does not exist, creates it unless mode is read-only (1). A
    // missing key opened read-only answers true but holds no key, so isOpen() is false and
    // every access is refused.
    bool doOpen(const VString& path, std::uint32_t mode) override;
    bool doGetString(const VString& name, VString& out) override;
    bool doSetString(const VString& name, const VString& text) override;
    bool doGetUInt32(const VString& name, std::uint32_t& out) override;
    bool doSetUInt32(const VString& name, std::uint32_t value) override;
    bool doGetDWord(const VString& name, std::uint32_t& out) override;
    bool doSetDWord(const VString& name, std::uint32_t value) override;
    bool doGetBinary(const VString& name, std::vector<std::uint8_t>& out) override;
    bool doSetBinary(const VString& name, const std::vector<std::uint8_t>& data) override;

private:
    // Reads a value of the expected type into bytes; logs and answers false when it is missing,
    // of another type or longer than maxBytes. The registry measures a value before reading
    // it, so one longer than maxBytes is refused without being read, however large it is.
    bool readValue(const VString& name, std::uint32_t expectedType, std::uint32_t maxBytes,
                   std::vector<std::uint8_t>& bytes);
    bool writeValue(const VString& name, std::uint32_t type, const std::uint8_t* data, std::uint32_t size);

    Platform::Registry::Key key_ = 0; // 0 while no key is held
};

} // namespace VeltrixFramework::Common
