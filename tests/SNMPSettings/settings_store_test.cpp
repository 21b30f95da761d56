// The SNMP settings store in the registry: what lands where (encrypted values read back by
// OpenSSL under the key file's key), the getters' warnings and fallbacks, the setters' order
// and failures, the per-user store key and its file, and a second process reading it all.

#include "Cmn/SNMPSDK2/VSNMPConfigStorageFactory.h"
#include "Cmn/SNMPSDK2/VSNMPStoreKey.h"
#include "Cmn/SNMPSDK2/VVeltrixSNMPConfigStorage.h"
#include "tests/SNMPSettings/SettingsTestSupport.h"
#include "tests/fakes/FailingRegistryWrites.h"
#include "tests/fakes/FakeShellFolders.h"
#include "tests/Startup/LogCapture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <latch>
#include <set>
#include <thread>

namespace {

using namespace SettingsTest;
using namespace VeltrixFramework::SNMPSDK2;
using StartupTest::LogCapture;
using VeltrixFramework::Common::VSP;
using VeltrixFramework::Common::VString;

VSNMPv3USMSessionSettings V3(const std::string& user, const std::string& auth, const std::string& priv,
                             std::int32_t authProtocol = 0, std::int32_t privProtocol = 1)
{
    VSNMPv3USMSessionSettings settings;
    settings.user.securityName = Text(user);
    settings.user.authPassphrase = Text(auth);
    settings.user.privPassphrase = Text(priv);
    settings.user.authProtocol = authProtocol;
    settings.user.privProtocol = privProtocol;
    settings.user.securityLevel = VSNMPUSMUser::kAuthNoPriv;
    return settings;
}

Bytes WithTerminator(const std::string& text)
{
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

class SettingsStore : public RegistryRoot {
protected:
    static VSP<VSNMPConfigStorage> Store()
    {
        VSP<VSNMPConfigStorage> store = VSNMPConfigStorageFactory::CreateDefault(VString(u"Veltrix"));
        EXPECT_TRUE(store);
        return store;
    }
};

TEST_F(SettingsStore, V3SettingsLandEncryptedAndReadBackAsAuthPriv)
{
    {
        LogCapture log("VF_SNMPSDK2");
        VSP<VSNMPConfigStorage> store = Store();
        ASSERT_TRUE(store);
        EXPECT_TRUE(HasLine(log, kInfo, "SNMP Storage for 'Veltrix' vendor"));
        EXPECT_EQ(store->setSNMPSettings(V3("operator", "authpass123", "privpass456")), VSNMPResult::SUCCESS);
    }
    EXPECT_EQ(Dword(u"SNMP"), 3u);
    EXPECT_EQ(Dword(u"Auth_Algorithm"), 0u);
    EXPECT_EQ(Dword(u"Privacy_Algorithm"), 1u);
    const struct {
        const char16_t* name;
        std::string text;
    } secrets[] = {{u"Auth_Username", "operator"}, {u"Auth_PW", "authpass123"}, {u"Privacy_PW", "privpass456"}};
    for (const auto& secret : secrets) {
        Bytes plain;
        ASSERT_TRUE(DecryptStored(secret.name, plain)) << secret.text;
        EXPECT_EQ(plain, WithTerminator(secret.text));
        std::uint32_t type = 0;
        Bytes raw;
        ASSERT_TRUE(RawValue(secret.name, type, raw));
        EXPECT_EQ(raw.size(), (secret.text.size() + 1) / 16 * 16 + 16);
    }

    // A new store (with a new provider) reads them back.
    VSP<VSNMPConfigStorage> store = Store();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->getSNMPVersion(), 3u);
    VSNMPv3USMSessionSettings read;
    read.timeout = 4321;
    read.contextName = Text("kept");
    read.user.authKey = {1, 2, 3};
    EXPECT_EQ(store->getSNMPSettings(read), VSNMPResult::SUCCESS);
    EXPECT_EQ(Narrow(read.user.securityName), "operator");
    EXPECT_EQ(Narrow(read.user.authPassphrase), "authpass123");
    EXPECT_EQ(Narrow(read.user.privPassphrase), "privpass456");
    EXPECT_EQ(read.user.authProtocol, VSNMPUSMUser::kAuthMD5);
    EXPECT_EQ(read.user.privProtocol, VSNMPUSMUser::kPrivAES);
    // The level is not stored: stored SNMPv3 settings always come back with privacy.
    EXPECT_EQ(read.user.securityLevel, VSNMPUSMUser::kAuthPriv);
    EXPECT_EQ(read.user.authKeyKind, VSNMPUSMUser::kPassphrase);
    EXPECT_TRUE(read.user.authKey.empty()) << "the user is replaced as a whole";
    EXPECT_EQ(read.timeout, 4321) << "fields the store does not keep stay";
    EXPECT_EQ(Narrow(read.contextName), "kept");
}

TEST_F(SettingsStore, V1AndV2cRoundTripsKeepTheCommunityInTheClear)
{
    struct Case {
        const char* label;
        std::uint32_t version;
        std::string community;
    };
    const Case cases[] = {{"SNMPv1", 1, "public-one"}, {"SNMPv2c", 2, "private two"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VSP<VSNMPConfigStorage> store = Store();
        ASSERT_TRUE(store);
        if (c.version == 1) {
            EXPECT_EQ(store->setSNMPSettings(VSNMPv1SessionSettings(Text(c.community), 1000, 5)),
                      VSNMPResult::SUCCESS);
        } else {
            EXPECT_EQ(store->setSNMPSettings(VSNMPv2cSessionSettings(Text(c.community), 1000, 5)),
                      VSNMPResult::SUCCESS);
        }
        EXPECT_EQ(Dword(u"SNMP"), c.version);
        std::uint32_t type = 0;
        Bytes raw;
        ASSERT_TRUE(RawValue(u"CommunityName", type, raw));
        EXPECT_EQ(type, reg::TypeString);
        Bytes utf16;
        for (char ch : c.community) {
            utf16.insert(utf16.end(), {static_cast<std::uint8_t>(ch), 0});
        }
        utf16.insert(utf16.end(), {0, 0});
        EXPECT_EQ(raw, utf16);

        VSP<VSNMPConfigStorage> again = Store();
        EXPECT_EQ(again->getSNMPVersion(), c.version);
        LogCapture log("VF_SNMPSDK2");
        VSNMPv1SessionSettings v1;
        VSNMPv2cSessionSettings v2;
        EXPECT_EQ(again->getSNMPSettings(v1), VSNMPResult::SUCCESS);
        EXPECT_EQ(again->getSNMPSettings(v2), VSNMPResult::SUCCESS);
        // The community is given either way; the getter of the other version warns.
        EXPECT_EQ(Narrow(v1.community), c.community);
        EXPECT_EQ(Narrow(v2.community), c.community);
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(HasLine(log, kWarn, "SNMPv3Storage: version is incorrect"));
    }
}

TEST_F(SettingsStore, EmptyKeyWarnsAndGivesDefaults)
{
    VSP<VSNMPConfigStorage> store = Store();
    ASSERT_TRUE(store);
    {
        LogCapture log("VF_SNMPSDK2");
        EXPECT_EQ(store->getSNMPVersion(), 0u);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(HasLine(log, kWarn, "SNMPStorage: cannot find key 'SNMP'"));
    }
    {
        LogCapture log("VF_SNMPSDK2");
        VSNMPv1SessionSettings v1(Text("before"), 1000, 5);
        EXPECT_EQ(store->getSNMPSettings(v1), VSNMPResult::SUCCESS);
        EXPECT_TRUE(v1.community.isEmpty());
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].message, "SNMPStorage: cannot find key 'SNMP'");
        EXPECT_EQ(lines[1].message, "SNMPv3Storage: version is incorrect");
        EXPECT_EQ(lines[2].message, "SNMPStorage: cannot find key 'CommunityName'");
        for (const auto& line : lines) {
            EXPECT_EQ(line.level, kWarn) << line.message;
        }
    }
    {
        LogCapture log("VF_SNMPSDK2");
        VSNMPv3USMSessionSettings v3 = V3("x", "y", "z", 1, 1);
        EXPECT_EQ(store->getSNMPSettings(v3), VSNMPResult::SUCCESS);
        EXPECT_TRUE(v3.user.securityName.isEmpty());
        EXPECT_TRUE(v3.user.authPassphrase.isEmpty());
        EXPECT_EQ(v3.user.authProtocol, VSNMPUSMUser::kAuthMD5) << "a missing value gives MD5";
        EXPECT_EQ(v3.user.privProtocol, VSNMPUSMUser::kPrivDES) << "a missing value gives DES";
        for (const char* name : {"SNMP", "Auth_Username", "Auth_PW", "Privacy_PW", "Auth_Algorithm",
                                 "Privacy_Algorithm"}) {
            EXPECT_TRUE(HasLine(log, kWarn, std::string("SNMPStorage: cannot find key '") + name + "'")) << name;
        }
    }
}

TEST_F(SettingsStore, StoredVersionsAndAlgorithms)
{
    VSP<VSNMPConfigStorage> store = Store();
    ASSERT_TRUE(store);
    const struct {
        std::uint32_t stored;
        std::uint32_t version;
    } versions[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {7, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& v : versions) {
        PutDword(u"SNMP", v.stored);
        EXPECT_EQ(store->getSNMPVersion(), v.version) << "stored " << v.stored;
    }

    struct Case {
        std::uint32_t auth;
        std::uint32_t priv;
        std::int32_t authRead;
        std::int32_t privRead;
        const char* warning; // nullptr: none
    };
    const Case cases[] = {
        {0, 0, VSNMPUSMUser::kAuthMD5, VSNMPUSMUser::kPrivDES, nullptr},
        {1, 1, VSNMPUSMUser::kAuthSHA1, VSNMPUSMUser::kPrivAES, nullptr},
        {7, 0, VSNMPUSMUser::kAuthSHA1, VSNMPUSMUser::kPrivDES, "SNMPv3Storage: Unsupported AuthProtocol: 7"},
        {0, 7, VSNMPUSMUser::kAuthMD5, VSNMPUSMUser::kPrivDES, "SNMPv3Storage: Unsupported PrivProtocol: 7"},
    };
    ASSERT_EQ(store->setSNMPSettings(V3("u", "authpass", "privpass")), VSNMPResult::SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.auth) + "/" + std::to_string(c.priv));
        PutDword(u"Auth_Algorithm", c.auth);
        PutDword(u"Privacy_Algorithm", c.priv);
        LogCapture log("VF_SNMPSDK2");
        VSNMPv3USMSessionSettings read;
        EXPECT_EQ(store->getSNMPSettings(read), VSNMPResult::SUCCESS);
        EXPECT_EQ(read.user.authProtocol, c.authRead);
        EXPECT_EQ(read.user.privProtocol, c.privRead);
        if (c.warning != nullptr) {
            EXPECT_TRUE(HasLine(log, kWarn, c.warning));
            EXPECT_EQ(log.lines().size(), 1u);
        } else {
            EXPECT_TRUE(log.lines().empty());
        }
    }

    // Protocols the store does not know are written as 0.
    ASSERT_EQ(store->setSNMPSettings(V3("u", "authpass", "privpass", 5, -1)), VSNMPResult::SUCCESS);
    EXPECT_EQ(Dword(u"Auth_Algorithm"), 0u);
    EXPECT_EQ(Dword(u"Privacy_Algorithm"), 0u);
}

// A failed write stops the setter: one warning naming the value, IO_ERROR, the values written
// before it hold the new settings and the ones after it are untouched.
TEST_F(SettingsStore, FailedWriteStopsTheSetter)
{
    const char16_t* const order[] = {u"SNMP",     u"Auth_Username", u"Auth_PW",
                                     u"Auth_Algorithm", u"Privacy_PW", u"Privacy_Algorithm"};
    for (std::size_t failing = 0; failing < std::size(order); ++failing) {
        const std::string failingName = Narrow(VString(order[failing]));
        SCOPED_TRACE(failingName);
        VSP<VSNMPConfigStorage> store = Store();
        ASSERT_TRUE(store);
        ASSERT_EQ(store->setSNMPSettings(V3("old-user", "old-auth-pass", "old-priv-pass", 1, 1)),
                  VSNMPResult::SUCCESS);
        PutDword(u"SNMP", 2); // so that the version write shows too

        {
            fakes::FailingRegistryWrites failingWrites(order[failing], reg::IoFailed);
            LogCapture log("VF_SNMPSDK2");
            EXPECT_EQ(store->setSNMPSettings(V3("new-user", "new-auth-pass", "new-priv-pass", 0, 0)),
                      VSNMPResult::IO_ERROR);
            const auto lines = log.lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].level, kWarn);
            EXPECT_EQ(lines[0].message, "SNMPStorage: cannot save data for key '" + failingName + "'");
        }

        const std::string expectedUser = failing > 1 ? "new-user" : "old-user";
        const std::string expectedAuth = failing > 2 ? "new-auth-pass" : "old-auth-pass";
        const std::string expectedPriv = failing > 4 ? "new-priv-pass" : "old-priv-pass";
        EXPECT_EQ(Dword(u"SNMP"), failing > 0 ? 3u : 2u);
        EXPECT_EQ(Dword(u"Auth_Algorithm"), failing > 3 ? 0u : 1u);
        EXPECT_EQ(Dword(u"Privacy_Algorithm"), 1u);
        Bytes plain;
        ASSERT_TRUE(DecryptStored(u"Auth_Username", plain));
        EXPECT_EQ(plain, WithTerminator(expectedUser));
        ASSERT_TRUE(DecryptStored(u"Auth_PW", plain));
        EXPECT_EQ(plain, WithTerminator(expectedAuth));
        ASSERT_TRUE(DecryptStored(u"Privacy_PW", plain));
        EXPECT_EQ(plain, WithTerminator(expectedPriv));
    }

    // SNMPv1: a failed version write leaves the community untouched.
    VSP<VSNMPConfigStorage> store = Store();
    ASSERT_EQ(store->setSNMPSettings(VSNMPv1SessionSettings(Text("old"), 1000, 5)), VSNMPResult::SUCCESS);
    {
        fakes::FailingRegistryWrites failingWrites(u"snmp", reg::IoFailed);
        LogCapture log("VF_SNMPSDK2");
        EXPECT_EQ(store->setSNMPSettings(VSNMPv1SessionSettings(Text("new"), 1000, 5)), VSNMPResult::IO_ERROR);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0].message, "SNMPStorage: cannot save data for key 'SNMP'");
    }
    VSNMPv1SessionSettings read;
    store->getSNMPSettings(read);
    EXPECT_EQ(Narrow(read.community), "old");
}

// The registry storage reads back at most 2048 bytes: a text whose encoding would be longer is
// refused when written instead of being stored unreadable.
TEST_F(SettingsStore, EncodedValuesStayWithinWhatCanBeReadBack)
{
    VSP<VSNMPConfigStorage> store = Store();
    ASSERT_TRUE(store);
    const std::string longest(2046, 'a'); // 2046 bytes and the terminator: 2048 encrypted bytes
    ASSERT_EQ(store->setSNMPSettings(V3("user", longest, "privpass")), VSNMPResult::SUCCESS);
    std::uint32_t type = 0;
    Bytes raw;
    ASSERT_TRUE(RawValue(u"Auth_PW", type, raw));
    EXPECT_EQ(raw.size(), 2048u);
    VSNMPv3USMSessionSettings read;
    ASSERT_EQ(Store()->getSNMPSettings(read), VSNMPResult::SUCCESS);
    EXPECT_EQ(Narrow(read.user.authPassphrase), longest);

    LogCapture storeLog("VF_SNMPSDK2");
    LogCapture storageLog("VF_CMN");
    EXPECT_EQ(store->setSNMPSettings(V3("user", std::string(2047, 'b'), "privpass")), VSNMPResult::IO_ERROR);
    EXPECT_TRUE(HasLine(storeLog, kWarn, "SNMPStorage: cannot save data for key 'Auth_PW'"));
    EXPECT_TRUE(storageLog.has(kError, "Problems with encode data"));
    // The value stored before stays readable.
    ASSERT_EQ(Store()->getSNMPSettings(read), VSNMPResult::SUCCESS);
    EXPECT_EQ(Narrow(read.user.authPassphrase), longest);
}

// One value that cannot be decoded leaves the store's provider failing, so the encoded values
// read after it in the same call come back empty too.
TEST_F(SettingsStore, OneBadValueLosesTheOtherSecretsOfThatRead)
{
    ASSERT_EQ(Store()->setSNMPSettings(V3("operator", "authpass123", "privpass456", 1, 1)), VSNMPResult::SUCCESS);
    PutRaw(u"Auth_Username", reg::TypeBinary, Bytes(32, 0x42)); // not a value of this key

    LogCapture log("VF_SNMPSDK2");
    VSNMPv3USMSessionSettings read;
    EXPECT_EQ(Store()->getSNMPSettings(read), VSNMPResult::SUCCESS);
    EXPECT_TRUE(read.user.securityName.isEmpty());
    EXPECT_TRUE(read.user.authPassphrase.isEmpty());
    EXPECT_TRUE(read.user.privPassphrase.isEmpty());
    EXPECT_EQ(read.user.authProtocol, VSNMPUSMUser::kAuthSHA1) << "the plain values are still read";
    EXPECT_EQ(read.user.privProtocol, VSNMPUSMUser::kPrivAES);
    for (const char* name : {"Auth_Username", "Auth_PW", "Privacy_PW"}) {
        EXPECT_TRUE(HasLine(log, kWarn, std::string("SNMPStorage: cannot find key '") + name + "'")) << name;
    }
}

TEST_F(SettingsStore, KeyFileIsPrivateStableAndPerRoot)
{
    const std::string path = Inner::StoreKeyPath();
    EXPECT_EQ(path, root() + ".snmpkey");
    EXPECT_FALSE(fs::exists(path));
    ASSERT_TRUE(Store());
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const Bytes key = KeyFileBytes();
    ASSERT_EQ(key.size(), 16u);
    EXPECT_NE(key, Bytes(16, 0));

    ASSERT_TRUE(Store());
    EXPECT_EQ(KeyFileBytes(), key) << "the key is made once";

    // Another root, another key.
    reg::SetRootDirectory(reg::CurrentUser, (base_ / "other").string());
    ASSERT_TRUE(Store());
    EXPECT_NE(KeyFileBytes(), key);
    EXPECT_EQ(Inner::StoreKeyPath(), (base_ / "other").string() + ".snmpkey");
}

// A user without a home folder has no registry root and no key file: no store, and no key
// file named relative to the current directory.
TEST_F(SettingsStore, NoHomeFolderGivesNoKey)
{
    reg::SetRootDirectory(reg::CurrentUser, "");
    fakes::FakeShellFolders folders("", "");
    folders.error = Platform::ErrorPathNotFound;
    const fs::path start = fs::current_path();
    fs::current_path(base_);
    EXPECT_EQ(Inner::StoreKeyPath(), "");
    Inner::VSNMPStoreKeyBytes key{};
    key.fill(7);
    EXPECT_FALSE(Inner::LoadStoreKey(key));
    EXPECT_EQ(key, Inner::VSNMPStoreKeyBytes{});
    EXPECT_FALSE(VSNMPConfigStorageFactory::CreateDefault(VString(u"Veltrix")));
    EXPECT_TRUE(fs::is_empty(base_)) << "nothing made in the current directory";
    fs::current_path(start);
}

TEST_F(SettingsStore, UnusableKeyFileIsNeverReplaced)
{
    struct Case {
        const char* label;
        Bytes content; // written as the key file
        bool directory;
        bool symlink;
    };
    const Case cases[] = {
        {"empty", {}, false, false},
        {"15 bytes", Bytes(15, 1), false, false},
        {"17 bytes", Bytes(17, 1), false, false},
        {"a folder", {}, true, false},
        {"a link to a 16-byte file", Bytes(16, 7), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = Inner::StoreKeyPath();
        std::error_code ignored;
        fs::remove_all(path, ignored);
        fs::create_directories(fs::path(path).parent_path());
        if (c.directory) {
            fs::create_directory(path);
        } else {
            const std::string target = c.symlink ? (base_ / "elsewhere").string() : path;
            std::FILE* file = std::fopen(target.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            if (!c.content.empty()) {
                std::fwrite(c.content.data(), 1, c.content.size(), file);
            }
            std::fclose(file);
            if (c.symlink) {
                fs::create_symlink(target, path);
            }
        }

        LogCapture log("VF_SNMPSDK2");
        EXPECT_FALSE(VSNMPConfigStorageFactory::CreateDefault(VString(u"Veltrix")));
        EXPECT_TRUE(HasLine(log, kError, "One cannot create CriptoProvider"));
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.message.find("0707070707"), std::string::npos) << "no key bytes in the log";
        }
        if (c.directory) {
            EXPECT_TRUE(fs::is_directory(path));
        } else if (c.symlink) {
            EXPECT_TRUE(fs::is_symlink(path));
        } else {
            EXPECT_EQ(KeyFileBytes(), c.content);
        }
        fs::remove_all(path, ignored);
    }
}

// The key path is cut at 511 characters; here the cut leaves a key name too long for the
// registry, so no store is made.
TEST_F(SettingsStore, OverlongKeyWordGivesATruncatedPath)
{
    LogCapture log("VF_SNMPSDK2");
    EXPECT_FALSE(VSNMPConfigStorageFactory::CreateDefault(Text(std::string(600, 'k'))));
    const std::string path = "HKEY_CURRENT_USER\\Software\\" + std::string(511 - 27, 'k');
    EXPECT_TRUE(HasLine(log, kError, "One cannot open '" + path + "'"));
}

TEST_F(SettingsStore, NoStoreWhileTheCrALInterfaceIsStopped)
{
    ASSERT_EQ(C_Finalize(), 0u);
    {
        LogCapture log("VF_SNMPSDK2");
        EXPECT_FALSE(VSNMPConfigStorageFactory::CreateDefault(VString(u"Veltrix")));
        EXPECT_TRUE(HasLine(log, kError, "One cannot create CriptoProvider"));
    }
    ASSERT_EQ(C_Initialize(), 0u);
    EXPECT_TRUE(Store());
}

// Many makers of the key at once agree on one key: the losers of the race read the winner's.
TEST_F(SettingsStore, ConcurrentFirstUseGivesOneKey)
{
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<Inner::VSNMPStoreKeyBytes> keys(kThreads);
    std::vector<int> ok(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            ok[static_cast<std::size_t>(t)] = Inner::LoadStoreKey(keys[static_cast<std::size_t>(t)]) ? 1 : 0;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(ok[static_cast<std::size_t>(t)], 1) << t;
        EXPECT_EQ(keys[static_cast<std::size_t>(t)], keys[0]) << t;
    }
    EXPECT_EQ(KeyFileBytes(), Bytes(keys[0].begin(), keys[0].end()));
    // Nothing but the key file is left beside the root.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(base_)) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"user.snmpkey"}));
}

std::string RunProbe(const std::string& arguments)
{
    std::string output;
    std::FILE* pipe = popen((std::string(SETTINGS_PROBE) + " " + arguments).c_str(), "r");
    if (pipe == nullptr) {
        return "cannot run the probe";
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    const int status = pclose(pipe);
    if (status != 0) {
        output += " status " + std::to_string(status);
    }
    return output;
}

TEST_F(SettingsStore, SecondProcessReadsWhatTheFirstStored)
{
    ASSERT_EQ(Store()->setSNMPSettings(V3("operator", "authpass123", "privpass456", 1, 1)), VSNMPResult::SUCCESS);
    EXPECT_EQ(RunProbe("'" + root() + "' read Veltrix"),
              "version=3 community= user=operator auth=authpass123 priv=privpass456 authAlg=1 privAlg=1\n");
    ASSERT_EQ(Store()->setSNMPSettings(VSNMPv2cSessionSettings(Text("corridor"), 1000, 5)), VSNMPResult::SUCCESS);
    EXPECT_EQ(RunProbe("'" + root() + "' read Veltrix"),
              "version=2 community=corridor user=operator auth=authpass123 priv=privpass456 authAlg=1 privAlg=1\n");
}

// A store released by the static destructors of an exiting process still deletes its key and
// closes its session cleanly.
TEST_F(SettingsStore, StoreReleasedAtProcessExit)
{
    EXPECT_EQ(RunProbe("'" + root() + "' exit Veltrix"), "stored\n");
    EXPECT_EQ(RunProbe("'" + root() + "' read Veltrix"),
              "version=1 community=at-exit user= auth= priv= authAlg=0 privAlg=0\n");
}

TEST_F(SettingsStore, ProcessesRacingForTheFirstKeyAgree)
{
    constexpr int kProcesses = 6;
    std::vector<std::FILE*> pipes;
    for (int i = 0; i < kProcesses; ++i) {
        pipes.push_back(popen((std::string(SETTINGS_PROBE) + " '" + root() + "' key").c_str(), "r"));
        ASSERT_NE(pipes.back(), nullptr);
    }
    std::set<std::string> keys;
    for (std::FILE* pipe : pipes) {
        char buffer[128] = {};
        if (std::fgets(buffer, sizeof buffer, pipe) == nullptr) {
            buffer[0] = 0;
        }
        EXPECT_EQ(pclose(pipe), 0);
        keys.insert(buffer);
    }
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys.begin()->size(), 33u); // 32 hex digits and the line end
}

} // namespace
