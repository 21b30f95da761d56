#pragma once
// A private registry root per test (and with it a store key of its own), raw access to the
// stored values, and OpenSSL to read the encrypted ones independently of the provider.

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Cmn/Common/VString.h"
#include "Cmn/SNMPSDK2/VSNMPStoreKey.h"
#include "Platform/Registry.h"
#include "tests/SNMPSDK2/LogLines.h"
#include "tests/CrALSDK/CrALTestEnvironment.h"
#include "tests/NetSDK/NetTestText.h"
#include "tests/fakes/TemporaryRegistry.h"

namespace SettingsTest {

namespace fs = std::filesystem;
namespace reg = Platform::Registry;
using Bytes = std::vector<std::uint8_t>;

inline constexpr const char16_t* kStoreKey = u"Software\\Veltrix\\SNMP";

// log4cplus levels of the framework's levels 2, 3 and 4.
inline constexpr int kInfo = 20000;
inline constexpr int kWarn = 30000;
inline constexpr int kError = 40000;

using snmp_test::HasLine;

inline std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

inline VeltrixFramework::Common::VString Text(const std::string& text)
{
    VeltrixFramework::Common::VString out;
    const std::u16string wide = Wide(text);
    out.assign(wide.data(), wide.size());
    return out;
}

class RegistryRoot : public ::testing::Test {
protected:
    std::string root() const { return registry_.userRoot().string(); }

    // The raw value under the store's key: its type and bytes; false when it is missing.
    static bool RawValue(const char16_t* name, std::uint32_t& type, Bytes& bytes, const char16_t* key = kStoreKey)
    {
        reg::Key handle = 0;
        if (reg::OpenKey(reg::CurrentUser, key, reg::AccessRead, &handle) != reg::Success) {
            return false;
        }
        std::uint32_t size = 0;
        bool ok = reg::QueryValue(handle, name, &type, nullptr, &size) == reg::Success;
        if (ok) {
            bytes.assign(size, 0);
            ok = reg::QueryValue(handle, name, &type, bytes.data(), &size) == reg::Success;
        }
        reg::CloseKey(handle);
        return ok;
    }

    static void PutRaw(const char16_t* name, std::uint32_t type, const Bytes& bytes)
    {
        reg::Key handle = 0;
        ASSERT_EQ(reg::CreateKey(reg::CurrentUser, kStoreKey, reg::AccessRead | reg::AccessWrite, &handle),
                  reg::Success);
        ASSERT_EQ(reg::SetValue(handle, name, type, bytes.data(), static_cast<std::uint32_t>(bytes.size())),
                  reg::Success);
        reg::CloseKey(handle);
    }

    static void PutDword(const char16_t* name, std::uint32_t value)
    {
        PutRaw(name, reg::TypeDword,
               Bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                     static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
    }

    static std::uint32_t Dword(const char16_t* name)
    {
        std::uint32_t type = 0;
        Bytes bytes;
        if (!RawValue(name, type, bytes) || type != reg::TypeDword || bytes.size() != 4) {
            ADD_FAILURE() << "no DWORD value";
            return 0xFFFFFFFFu;
        }
        return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    }

    // The key file's bytes (empty when it cannot be read).
    static Bytes KeyFileBytes()
    {
        std::ifstream in(VeltrixFramework::SNMPSDK2::Inner::StoreKeyPath(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // An encoded text value decrypted by OpenSSL under the key file's key: the UTF-8 text and
    // its terminating 0 byte.
    static bool DecryptStored(const char16_t* name, Bytes& plain)
    {
        std::uint32_t type = 0;
        Bytes cipher;
        if (!RawValue(name, type, cipher) || type != reg::TypeBinary) {
            return false;
        }
        return CrALSDKTest::OpenSSLCbc(false, KeyFileBytes(), CrALSDKTest::kFixedIV, cipher, plain);
    }

    fakes::TemporaryRegistry registry_{"snmp-settings-test"};
    const fs::path& base_ = registry_.base();
};

} // namespace SettingsTest
