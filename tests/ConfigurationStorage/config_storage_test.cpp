// Configuration storage over the registry, in a temporary registry root per test.

#include "Cmn/Common/ConfigurationStorage/VConfigStorageFactory.h"
#include "Cmn/Common/ConfigurationStorage/VConfigurationStorage.h"
#include "Cmn/Common/VResult.h"
#include "Platform/Registry.h"
#include "Win/Common/ConfigurationStorage/VRegConfigStorage.h"
#include "tests/ConfigurationStorage/TestProviders.h"
#include "tests/Platform/RegistryTestSupport.h"
#include "tests/Startup/LogCapture.h"
#include "tests/fakes/TemporaryRegistry.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace reg = Platform::Registry;
using VeltrixFramework::VCryptoProvider;
using namespace VeltrixFramework::Common;
using StorageTest::Bytes;
using StorageTest::IdentityProvider;
using StorageTest::XorProvider;
using RegistryTestSupport::Utf16Le;

namespace {

VString Text(std::u16string_view text)
{
    VString out;
    out.assign(text.data(), text.size());
    return out;
}

class ConfigStorageTest : public ::testing::Test {
protected:
    static constexpr const char16_t* kPath = u"HKEY_CURRENT_USER\\Software\\Veltrix\\SNMP";


    static VSP<VConfigurationStorage> Open(VCryptoProvider* provider, std::uint32_t mode = 3,
                                           const char16_t* path = kPath)
    {
        VSP<VConfigurationStorage> storage =
            VConfigStorageFactory::Create(VStorageKind::Registry, VSP<VCryptoProvider>(provider));
        EXPECT_TRUE(storage);
        EXPECT_TRUE(storage->open(VString(path), mode));
        return storage;
    }

    // The raw value under the user's root, read past the storage.
    static Bytes Raw(std::u16string_view subKey, std::u16string_view name, std::uint32_t* type,
                     std::uint32_t* error = nullptr)
    {
        reg::Key key = 0;
        std::uint32_t result = reg::OpenKey(reg::CurrentUser, subKey, reg::AccessRead, &key);
        Bytes data(8192);
        std::uint32_t size = static_cast<std::uint32_t>(data.size());
        if (result == reg::Success) {
            result = reg::QueryValue(key, name, type, data.data(), &size);
            reg::CloseKey(key);
        }
        if (error != nullptr) {
            *error = result;
        }
        data.resize(result == reg::Success ? size : 0);
        return data;
    }

    static void Plant(std::u16string_view subKey, std::u16string_view name, std::uint32_t type, const Bytes& data)
    {
        reg::Key key = 0;
        ASSERT_EQ(reg::CreateKey(reg::CurrentUser, subKey, reg::AccessWrite, &key), reg::Success);
        ASSERT_EQ(reg::SetValue(key, name, type, data.data(), static_cast<std::uint32_t>(data.size())), reg::Success);
        reg::CloseKey(key);
    }

    fakes::TemporaryRegistry registry_{"config-storage-test"};
    const fs::path& base_ = registry_.base();
};

TEST_F(ConfigStorageTest, StoredFormsHaveTheirExactBytes)
{
    struct Case {
        const char* label;
        std::u16string name;
        bool encoded;
        bool number;
        std::u16string text;
        std::uint32_t value;
        std::uint32_t type;
        Bytes bytes;
    };
    const Case cases[] = {
        {"plain text", u"CommunityName", false, false, u"public", 0, reg::TypeString, Utf16Le(u"public", true)},
        {"plain empty text", u"Empty", false, false, u"", 0, reg::TypeString, Bytes{0, 0}},
        {"plain number", u"SNMP", false, true, u"", 0x01020304, reg::TypeDword, Bytes{4, 3, 2, 1}},
        {"encoded text", u"Auth_Username", true, false, u"ab", 0, reg::TypeBinary, Bytes{'a', 'b', 0}},
        {"encoded non-ASCII text", u"Auth_PW", true, false, u"\u00e9\u20ac\U0001F600", 0, reg::TypeBinary,
         Bytes{0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0}},
        {"encoded empty text", u"Privacy_PW", true, false, u"", 0, reg::TypeBinary, Bytes{0}},
        {"encoded number", u"Number", true, true, u"", 0x01020304, reg::TypeBinary, Bytes{1, 2, 3, 4}},
    };
    VSP<VConfigurationStorage> storage = Open(new IdentityProvider);
    for (const Case& c : cases) {
        const VString name = Text(c.name);
        if (c.number) {
            ASSERT_TRUE(storage->setUInt32(name, c.value, c.encoded)) << c.label;
        } else {
            ASSERT_TRUE(storage->setString(name, Text(c.text), c.encoded)) << c.label;
        }
        std::uint32_t type = 0;
        EXPECT_EQ(Raw(u"Software\\Veltrix\\SNMP", c.name, &type), c.bytes) << c.label;
        EXPECT_EQ(type, c.type) << c.label;

        // And each reads back as it was written.
        if (c.number) {
            std::uint32_t value = 0;
            EXPECT_TRUE(storage->getUInt32(name, value, c.encoded)) << c.label;
            EXPECT_EQ(value, c.value) << c.label;
        } else {
            VString text(u"old");
            EXPECT_TRUE(storage->getString(name, text, c.encoded)) << c.label;
            EXPECT_EQ(std::u16string(text.data(), text.length()), c.text) << c.label;
        }
    }
}

TEST_F(ConfigStorageTest, EncodedValuesNeedTheKeyThatWroteThem)
{
    {
        VSP<VConfigurationStorage> writer = Open(new XorProvider(0x5A));
        ASSERT_TRUE(writer->setString(VString(u"Auth_PW"), VString(u"secret phrase"), true));
        ASSERT_TRUE(writer->setUInt32(VString(u"Counter"), 0xDEADBEEF, true));
    }
    // The secret is not stored in the clear.
    std::uint32_t type = 0;
    const Bytes raw = Raw(u"Software\\Veltrix\\SNMP", u"Auth_PW", &type);
    EXPECT_EQ(std::string(raw.begin(), raw.end()).find("secret"), std::string::npos);

    VSP<VConfigurationStorage> reader = Open(new XorProvider(0x5A), 1);
    VString text;
    EXPECT_TRUE(reader->getString(VString(u"AUTH_pw"), text, true)) << "names ignore case";
    EXPECT_TRUE(text.equals(u"secret phrase"));
    std::uint32_t value = 0;
    EXPECT_TRUE(reader->getUInt32(VString(u"Counter"), value, true));
    EXPECT_EQ(value, 0xDEADBEEFu);

    StartupTest::LogCapture log("VF_CMN");
    VSP<VConfigurationStorage> stranger = Open(new XorProvider(0x33), 1);
    VString untouched(u"unchanged");
    EXPECT_FALSE(stranger->getString(VString(u"Auth_PW"), untouched, true));
    EXPECT_TRUE(untouched.equals(u"unchanged"));
    value = 7;
    EXPECT_FALSE(stranger->getUInt32(VString(u"Counter"), value, true));
    EXPECT_EQ(value, 7u);

    // Without a provider nothing encoded can be read or written.
    VSP<VConfigurationStorage> bare = Open(nullptr);
    EXPECT_FALSE(bare->getString(VString(u"Auth_PW"), untouched, true));
    log.clear();
    EXPECT_FALSE(bare->setString(VString(u"Auth_PW"), VString(u"x"), true));
    EXPECT_TRUE(log.hasLine(40000, "Problems with encode data"));
    EXPECT_EQ(Raw(u"Software\\Veltrix\\SNMP", u"Auth_PW", &type), raw) << "the failed write changed nothing";
}

TEST_F(ConfigStorageTest, EncodedValuesThatAreNotTextFailWithoutTouchingTheCaller)
{
    VSP<VConfigurationStorage> storage = Open(new IdentityProvider);
    StartupTest::LogCapture log("VF_CMN");
    struct Case {
        const char* label;
        Bytes decoded;
    };
    const Case cases[] = {
        {"overlong form", Bytes{0xC0, 0x80, 0}},
        {"cut sequence", Bytes{'a', 0xE2, 0x82}},
        {"surrogate code point", Bytes{0xED, 0xA0, 0x80, 0}},
    };
    for (const Case& c : cases) {
        Plant(u"Software\\Veltrix\\SNMP", u"Bad", reg::TypeBinary, c.decoded);
        VString text(u"before");
        EXPECT_FALSE(storage->getString(VString(u"Bad"), text, true)) << c.label;
        EXPECT_TRUE(text.equals(u"before")) << c.label;
    }
    // Bytes after the terminator are ignored; a value without one is read whole.
    Plant(u"Software\\Veltrix\\SNMP", u"Tail", reg::TypeBinary, Bytes{'o', 'k', 0, 0xFF, 0xFF});
    VString text;
    EXPECT_TRUE(storage->getString(VString(u"Tail"), text, true));
    EXPECT_TRUE(text.equals(u"ok"));
    Plant(u"Software\\Veltrix\\SNMP", u"NoEnd", reg::TypeBinary, Bytes{'x', 'y'});
    EXPECT_TRUE(storage->getString(VString(u"NoEnd"), text, true));
    EXPECT_TRUE(text.equals(u"xy"));

    // A number must decode to exactly four bytes.
    for (const Bytes& decoded : {Bytes{1, 2, 3}, Bytes{1, 2, 3, 4, 5}, Bytes{}}) {
        Plant(u"Software\\Veltrix\\SNMP", u"Num", reg::TypeBinary, decoded);
        std::uint32_t value = 99;
        log.clear();
        EXPECT_FALSE(storage->getUInt32(VString(u"Num"), value, true)) << decoded.size();
        EXPECT_EQ(value, 99u);
        EXPECT_TRUE(log.hasLine(40000, "Decoded type is greater than 32 bits")) << decoded.size();
    }
}

TEST_F(ConfigStorageTest, AnEncodedTextThatIsNotUtf16WritesNothing)
{
    VSP<VConfigurationStorage> storage = Open(new IdentityProvider);
    ASSERT_TRUE(storage->setString(VString(u"Auth_PW"), VString(u"first"), true));
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_FALSE(storage->setString(VString(u"Auth_PW"), VString(lone), true));
    EXPECT_FALSE(storage->setString(VString(u"Fresh"), VString(lone), true));
    std::uint32_t type = 0;
    EXPECT_EQ(Raw(u"Software\\Veltrix\\SNMP", u"Auth_PW", &type), (Bytes{'f', 'i', 'r', 's', 't', 0}));
    std::uint32_t error = 0;
    Raw(u"Software\\Veltrix\\SNMP", u"Fresh", &type, &error);
    EXPECT_EQ(error, reg::FileNotFound);
    // Stored plainly the same text is kept unit for unit.
    EXPECT_TRUE(storage->setString(VString(u"Plain"), VString(lone), false));
    EXPECT_EQ(Raw(u"Software\\Veltrix\\SNMP", u"Plain", &type), Utf16Le(std::u16string_view(lone, 3), true));
}

TEST_F(ConfigStorageTest, AccessModesAndMissingKeys)
{
    struct Case {
        const char* label;
        std::uint32_t mode;
        bool keyExists;
        bool expectOpen;     // isOpen after open
        bool expectCreated;  // the key exists afterwards
        const char* readMessage;  // null: the read succeeds
        const char* writeMessage; // null: the write succeeds
    };
    const Case cases[] = {
        {"read-only, missing key", 1, false, false, false, "Key name is empty or object is invalid",
         "Key name is empty or object is invalid"},
        {"read-only, existing key", 1, true, true, true, nullptr, "Write operation is prohibited"},
        {"write-only, missing key", 2, false, true, true, "Read operation is prohibited", nullptr},
        {"read-write, missing key", 3, false, true, true, nullptr, nullptr},
        {"no access, missing key", 0, false, true, true, "Read operation is prohibited",
         "Write operation is prohibited"},
    };
    int round = 0;
    for (const Case& c : cases) {
        const std::u16string sub = u"Software\\Modes" + std::u16string(1, char16_t(u'A' + round++));
        const std::u16string path = u"HKEY_CURRENT_USER\\" + sub;
        if (c.keyExists) {
            Plant(sub, u"Value", reg::TypeString, Utf16Le(u"v", true));
        }
        StartupTest::LogCapture log("VF_CMN");
        VSP<VConfigurationStorage> storage =
            VConfigStorageFactory::Create(VStorageKind::Registry, VSP<VCryptoProvider>());
        EXPECT_TRUE(storage->open(Text(path), c.mode)) << c.label;
        EXPECT_EQ(storage->isOpen(), c.expectOpen) << c.label;
        EXPECT_EQ(storage->accessMode(), c.mode) << c.label;
        reg::Key probe = 0;
        EXPECT_EQ(reg::OpenKey(reg::CurrentUser, sub, reg::AccessRead, &probe) == reg::Success, c.expectCreated)
            << c.label;
        reg::CloseKey(probe);

        if (c.readMessage == nullptr) {
            VString text;
            if (c.keyExists) {
                EXPECT_TRUE(storage->getString(VString(u"Value"), text, false)) << c.label;
            }
        } else {
            log.clear();
            VString text;
            EXPECT_FALSE(storage->getString(VString(u"Value"), text, false)) << c.label;
            EXPECT_TRUE(log.hasLine(40000, c.readMessage)) << c.label;
        }
        log.clear();
        const bool wrote = storage->setUInt32(VString(u"Number"), 5, false);
        if (c.writeMessage == nullptr) {
            EXPECT_TRUE(wrote) << c.label;
        } else {
            EXPECT_FALSE(wrote) << c.label;
            EXPECT_TRUE(log.hasLine(40000, c.writeMessage)) << c.label;
        }
    }
}

TEST_F(ConfigStorageTest, EmptyNamesAndClosedStoragesAreRefused)
{
    VSP<VConfigurationStorage> storage = Open(new IdentityProvider);
    StartupTest::LogCapture log("VF_CMN");
    VString text;
    EXPECT_FALSE(storage->getString(VString(), text, false));
    EXPECT_FALSE(storage->setString(VString(u""), VString(u"x"), true));
    EXPECT_TRUE(log.hasLine(40000, "Key name is empty or object is invalid"));
    EXPECT_TRUE(storage->close());
    EXPECT_FALSE(storage->isOpen());
    EXPECT_FALSE(storage->setString(VString(u"Name"), VString(u"x"), false));
}

TEST_F(ConfigStorageTest, ReadsAreLimitedTo2048Bytes)
{
    const std::u16string sub = u"Software\\Veltrix\\SNMP";
    const std::u16string a1023(1023, u'a');
    const std::u16string a1024(1024, u'a');
    constexpr std::uint64_t k64MiB = 64u << 20;
    struct Case {
        const char* label;
        std::uint32_t type;
        Bytes stored;
        bool ok;
        std::u16string text;        // for texts
        std::uint64_t length = 0;   // the value's file cut or extended (with zero bytes) to this
                                    // length, as a damaged or planted file would be; 0: as stored
    };
    const Case cases[] = {
        {"text of 2048 bytes with terminator", reg::TypeString, Utf16Le(a1023, true), true, a1023},
        {"text of 2048 bytes without terminator", reg::TypeString, Utf16Le(a1024, false), true, a1024},
        {"text of 2049 bytes", reg::TypeString, Utf16Le(a1024, true), false, u"", 2049},
        {"text of 2050 bytes", reg::TypeString, Utf16Le(a1024, true), false, u""},
        {"text of 64 MiB", reg::TypeString, Utf16Le(a1024, false), false, u"", k64MiB},
        {"text with an odd length", reg::TypeString, Bytes{'a', 0, 'b'}, true, u"ab"},
        {"text stopping at its first 0 unit", reg::TypeString, Bytes{'a', 0, 0, 0, 'b', 0}, true, u"a"},
        {"binary of 3 bytes", reg::TypeBinary, Bytes{'x', 'y', 'z'}, true, u"xyz"},
        {"binary of 2048 bytes", reg::TypeBinary, Bytes(2048, 7), true, std::u16string(2048, u'\a')},
        {"binary of 2049 bytes", reg::TypeBinary, Bytes(2049, 7), false, u""},
        {"binary of 64 MiB", reg::TypeBinary, Bytes(2048, 7), false, u"", k64MiB},
    };
    const fs::path valueFile = base_ / "user" / "Software" / "Veltrix" / "SNMP" / "@V";
    VSP<VConfigurationStorage> storage = Open(new IdentityProvider);
    StartupTest::LogCapture log("VF_CMN");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Plant(sub, u"V", c.type, c.stored);
        if (c.length != 0) {
            fs::resize_file(valueFile, 4 + c.length); // 4 bytes of type before the value
        }
        log.clear();
        const std::optional<std::uint64_t> readBefore = RegistryTestSupport::BytesReadByProcess();
        ASSERT_TRUE(readBefore) << "the kernel keeps no count of the bytes a process reads";
        VString text(u"old");
        if (c.type == reg::TypeString) {
            EXPECT_EQ(storage->getString(VString(u"V"), text, false), c.ok);
        } else {
            // Read as an encoded text through the identity provider: the raw bytes themselves.
            EXPECT_EQ(storage->getString(VString(u"V"), text, true), c.ok);
        }
        // A value over the limit is refused from its length alone, never read.
        EXPECT_LT(*RegistryTestSupport::BytesReadByProcess() - *readBefore, 1u << 20);
        if (c.ok) {
            EXPECT_EQ(std::u16string(text.data(), text.length()), c.text);
        } else {
            EXPECT_TRUE(text.equals(u"old"));
            EXPECT_TRUE(log.hasLine(30000, "Cannot get registry value"));
            EXPECT_TRUE(log.hasLine(40000, c.type == reg::TypeString ? "Cannot get value for the V key"
                                                                     : "Problem with getting the V value"));
        }
    }
}

TEST_F(ConfigStorageTest, ValuesOfAnotherTypeAreNotRead)
{
    const std::u16string sub = u"Software\\Veltrix\\SNMP";
    VSP<VConfigurationStorage> storage = Open(new IdentityProvider);
    Plant(sub, u"Num", reg::TypeDword, Bytes{1, 0, 0, 0});
    Plant(sub, u"Txt", reg::TypeString, Utf16Le(u"1", true));
    Plant(sub, u"Short", reg::TypeDword, Bytes{1, 0});
    Plant(sub, u"Long", reg::TypeDword, Bytes{1, 0, 0, 0, 0, 0, 0, 0});
    VString text;
    std::uint32_t value = 42;
    EXPECT_FALSE(storage->getString(VString(u"Num"), text, false));
    EXPECT_FALSE(storage->getUInt32(VString(u"Txt"), value, false));
    EXPECT_FALSE(storage->getUInt32(VString(u"Short"), value, false));
    EXPECT_FALSE(storage->getUInt32(VString(u"Long"), value, false));
    EXPECT_FALSE(storage->getString(VString(u"Txt"), text, true)) << "an encoded value is binary";
    EXPECT_FALSE(storage->getUInt32(VString(u"Missing"), value, false));
    EXPECT_EQ(value, 42u);
    EXPECT_TRUE(storage->getUInt32(VString(u"num"), value, false));
    EXPECT_EQ(value, 1u);
}

TEST_F(ConfigStorageTest, PathsNameTheirRoot)
{
    struct Case {
        const char* label;
        std::u16string path;
        reg::Key root;
        std::u16string subKey;
    };
    const Case cases[] = {
        {"user root", u"HKEY_CURRENT_USER\\Software\\X", reg::CurrentUser, u"Software\\X"},
        {"machine root in lower case", u"hkey_local_machine\\Software\\X", reg::LocalMachine, u"Software\\X"},
        {"bare sub-key", u"Software\\X", reg::CurrentUser, u"Software\\X"},
        {"root alone", u"HKEY_LOCAL_MACHINE", reg::LocalMachine, u""},
        {"root and separator", u"HKEY_CURRENT_USER\\", reg::CurrentUser, u""},
        {"unit after the root is not checked", u"HKEY_CURRENT_USER_Software", reg::CurrentUser, u"Software"},
        {"root name inside a path", u"Software\\HKEY_LOCAL_MACHINE", reg::CurrentUser, u"Software\\HKEY_LOCAL_MACHINE"},
    };
    for (const Case& c : cases) {
        reg::Key root = 0;
        VString subKey(u"stale");
        SplitRegistryPath(Text(c.path), root, subKey);
        EXPECT_EQ(root, c.root) << c.label;
        EXPECT_EQ(std::u16string(subKey.data(), subKey.length()), c.subKey) << c.label;
    }

    // And the storage opens the key under the root it names.
    VSP<VConfigurationStorage> machine = Open(new IdentityProvider, 3, u"hkey_local_machine\\Software\\X");
    ASSERT_TRUE(machine->setUInt32(VString(u"V"), 1, false));
    EXPECT_TRUE(fs::exists(base_ / "machine" / "Software" / "X" / "@V"));
    VSP<VConfigurationStorage> user = Open(new IdentityProvider, 3, u"Software\\X");
    ASSERT_TRUE(user->setUInt32(VString(u"V"), 2, false));
    EXPECT_TRUE(fs::exists(base_ / "user" / "Software" / "X" / "@V"));

    // A path that climbs out of the root opens nothing.
    StartupTest::LogCapture log("VF_CMN");
    VSP<VConfigurationStorage> escape =
        VConfigStorageFactory::Create(VStorageKind::Registry, VSP<VCryptoProvider>(new IdentityProvider));
    EXPECT_FALSE(escape->open(VString(u"HKEY_CURRENT_USER\\..\\..\\etc"), 3));
    EXPECT_FALSE(escape->isOpen());
}

TEST_F(ConfigStorageTest, FactoryKinds)
{
    StartupTest::LogCapture log("VF_CMN");
    VSP<VConfigurationStorage> registry =
        VConfigStorageFactory::Create(VStorageKind::Registry, VSP<VCryptoProvider>());
    ASSERT_TRUE(registry);
    EXPECT_NE(dynamic_cast<VRegConfigStorage*>(registry.get()), nullptr);

    VSP<VConfigurationStorage> bare = VConfigStorageFactory::Create(VStorageKind::Bare, VSP<VCryptoProvider>());
    ASSERT_TRUE(bare);
    EXPECT_EQ(dynamic_cast<VRegConfigStorage*>(bare.get()), nullptr);
    EXPECT_FALSE(bare->open(VString(kPath), 3));
    EXPECT_FALSE(bare->isOpen());
    EXPECT_FALSE(bare->close());
    VString text;
    EXPECT_FALSE(bare->getString(VString(u"Name"), text, false));

    log.clear();
    VSP<VConfigurationStorage> unknown =
        VConfigStorageFactory::Create(static_cast<VStorageKind>(2), VSP<VCryptoProvider>());
    EXPECT_FALSE(unknown);
    EXPECT_TRUE(log.hasLine(30000, "Storage is unknown"));
}

TEST(ResultNames, EveryValueHasItsName)
{
    const std::pair<std::uint32_t, std::u16string> cases[] = {
        {0, u"SUCCESS"}, {1, u"UNKNOWN"},    {2, u"MISUSE"},          {3, u"NOT_SUPPORTED"},
        {4, u"INVALID_PARAMETER"}, {5, u"UNDEFINED"}, {7, u"UNDEFINED"}, {0xFFFFFFFF, u"UNDEFINED"},
    };
    for (const auto& [value, name] : cases) {
        EXPECT_EQ(std::u16string(ResultName(static_cast<VResult>(value))), name) << value;
    }
}

TEST(BaseCryptoProvider, CanNeitherEncodeNorDecode)
{
    VCryptoProvider provider;
    EXPECT_FALSE(provider.isInitialized());
    Bytes out{9};
    const Bytes in{1, 2};
    EXPECT_FALSE(provider.encodeData(in, out));
    EXPECT_FALSE(provider.decodeData(in, out));
    EXPECT_FALSE(provider.encodeData(in.data(), 2, out));
    EXPECT_FALSE(provider.decodeData(in.data(), 2, out));
    EXPECT_EQ(out, Bytes{9});
}

TEST_F(ConfigStorageTest, ValuesSurviveTheProcess)
{
    {
        VSP<VConfigurationStorage> storage = Open(new XorProvider(0x5A));
        ASSERT_TRUE(storage->setString(VString(u"Auth_Username"), VString(u"operator"), true));
        ASSERT_TRUE(storage->setUInt32(VString(u"SNMP"), 3, false));
    }
    const std::string command = std::string(CONFIG_STORAGE_PROBE) + " '" + (base_ / "user").string() + "'";
    const RegistryTestSupport::ProbeOutput probe = RegistryTestSupport::RunProbe(command);
    ASSERT_TRUE(probe.read) << command;
    EXPECT_EQ(probe.exitStatus, 0);
    EXPECT_EQ(probe.line, "user=operator version=3\n");
}

} // namespace
