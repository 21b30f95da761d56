// The file-backed registry, in a temporary root per test.

#include "Platform/Registry.h"
#include "tests/Platform/RegistryTestSupport.h"
#include "tests/fakes/TemporaryRegistry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
namespace reg = Platform::Registry;
using RegistryTestSupport::Utf16Le;

namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<std::uint8_t> out;
    for (int b : list) {
        out.push_back(static_cast<std::uint8_t>(b));
    }
    return out;
}

std::vector<std::uint8_t> FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RegistryTest : public ::testing::Test {
protected:
    reg::Key Create(std::u16string_view path, std::uint32_t access = reg::AccessRead | reg::AccessWrite)
    {
        reg::Key key = 0;
        EXPECT_EQ(reg::CreateKey(reg::CurrentUser, path, access, &key), reg::Success);
        return key;
    }

    static std::vector<std::uint8_t> Query(reg::Key key, std::u16string_view name, std::uint32_t* type,
                                           std::uint32_t* error)
    {
        std::vector<std::uint8_t> data(4096);
        std::uint32_t size = static_cast<std::uint32_t>(data.size());
        *error = reg::QueryValue(key, name, type, data.data(), &size);
        data.resize(*error == reg::Success ? size : 0);
        return data;
    }

    // Every path below base_, so that a test can check nothing was written outside the roots.
    std::vector<fs::path> AllEntries() const
    {
        std::vector<fs::path> out;
        for (const auto& entry : fs::recursive_directory_iterator(base_)) {
            out.push_back(entry.path());
        }
        return out;
    }

    fakes::TemporaryRegistry registry_{"registry-test", "user/registry", "machine"};
    const fs::path& base_ = registry_.base();
    const fs::path& userRoot_ = registry_.userRoot();
    const fs::path& machineRoot_ = registry_.machineRoot();
};

TEST_F(RegistryTest, RefusesPathsThatAreNotPlainKeyNames)
{
    struct Case {
        const char* label;
        std::u16string path;
    };
    const Case cases[] = {
        {"leading separator", u"\\Software"},
        {"empty component", u"Software\\\\X"},
        {"trailing separator", u"Software\\"},
        {"dot-dot alone", u".."},
        {"dot-dot inside", u"Software\\..\\..\\X"},
        {"dot alone", u"."},
        {"dot inside", u"Software\\.\\X"},
    };
    for (const Case& c : cases) {
        reg::Key key = 0;
        EXPECT_EQ(reg::CreateKey(reg::CurrentUser, c.path, reg::AccessRead | reg::AccessWrite, &key),
                  reg::BadPathname)
            << c.label;
        EXPECT_EQ(key, 0u) << c.label;
        EXPECT_EQ(reg::OpenKey(reg::CurrentUser, c.path, reg::AccessRead, &key), reg::BadPathname) << c.label;
    }
    // Nothing was made for any of them: at most the root itself and its lock file.
    for (const fs::path& p : AllEntries()) {
        const std::string rel = fs::relative(p, userRoot_).string();
        EXPECT_TRUE(rel.rfind("..", 0) == 0 || rel == "#lock" || rel == ".") << p;
    }
}

TEST_F(RegistryTest, NamesWithSeparatorsAndNulStayOneFileName)
{
    struct Case {
        const char* label;
        std::u16string name;
        const char* fileName;
    };
    const Case keys[] = {
        {"slash", u"a/b", "a%2Fb"},
        {"dot-dot slash", u"../../etc", "..%2F..%2Fetc"},
        {"absolute looking", u"/etc", "%2Fetc"},
        {"nul", std::u16string(u"x\0y", 3), "x%00y"},
        {"percent", u"100%", "100%25"},
        {"at and hash", u"@#", "%40%23"},
        {"non-ASCII", u"Gr\u00fc\u00dfe", "Gr\xc3\xbc\xc3\x9f" "e"},
        {"lone surrogate", std::u16string(1, char16_t(0xD800)), "%uD800"},
        {"dot-dot dot", u"...", "..."},
    };
    for (const Case& c : keys) {
        EXPECT_EQ(reg::EncodeName(c.name), c.fileName) << c.label;
        const reg::Key key = Create(u"Software\\" + c.name);
        ASSERT_NE(key, 0u) << c.label;
        EXPECT_TRUE(fs::is_directory(userRoot_ / "Software" / c.fileName)) << c.label;
        // The same name as a value name lands in the key, with the value prefix.
        const auto data = Bytes({1, 2, 3});
        EXPECT_EQ(reg::SetValue(key, c.name, reg::TypeBinary, data.data(), 3), reg::Success) << c.label;
        EXPECT_TRUE(fs::is_regular_file(userRoot_ / "Software" / c.fileName / (std::string("@") + c.fileName)))
            << c.label;
        std::uint32_t type = 0;
        std::uint32_t error = 0;
        EXPECT_EQ(Query(key, c.name, &type, &error), data) << c.label;
        EXPECT_EQ(error, reg::Success) << c.label;
        reg::CloseKey(key);
    }
    // Everything made lies inside the root.
    for (const fs::path& p : AllEntries()) {
        if (p != userRoot_.parent_path()) {
            EXPECT_EQ(fs::relative(p, userRoot_).string().rfind("..", 0), std::string::npos) << p;
        }
    }
}

TEST_F(RegistryTest, OverlongNamesAreRefused)
{
    const std::u16string longName(300, u'k');
    reg::Key key = 0;
    EXPECT_EQ(reg::CreateKey(reg::CurrentUser, longName, reg::AccessWrite, &key), reg::InvalidParameter);
    const reg::Key parent = Create(u"Software");
    const auto data = Bytes({1});
    EXPECT_EQ(reg::SetValue(parent, longName, reg::TypeBinary, data.data(), 1), reg::InvalidParameter);
    std::uint32_t error = 0;
    Query(parent, longName, nullptr, &error);
    EXPECT_EQ(error, reg::FileNotFound);
    reg::CloseKey(parent);
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCaseAndKeepTheirSpelling)
{
    const reg::Key created = Create(u"Software\\Veltrix\\SNMP");
    ASSERT_NE(created, 0u);
    const auto first = Bytes({4, 0, 0, 0});
    ASSERT_EQ(reg::SetValue(created, u"CommunityName", reg::TypeDword, first.data(), 4), reg::Success);

    reg::Key opened = 0;
    ASSERT_EQ(reg::OpenKey(reg::CurrentUser, u"SOFTWARE\\veltrix\\snmp", reg::AccessRead | reg::AccessWrite, &opened),
              reg::Success);
    std::uint32_t type = 0;
    std::uint32_t error = 0;
    EXPECT_EQ(Query(opened, u"COMMUNITYNAME", &type, &error), first);
    EXPECT_EQ(type, reg::TypeDword);

    // Writing under another spelling replaces the value and keeps the first spelling.
    const auto second = Bytes({9, 9});
    ASSERT_EQ(reg::SetValue(opened, u"communityname", reg::TypeBinary, second.data(), 2), reg::Success);
    EXPECT_EQ(Query(created, u"CommunityName", &type, &error), second);
    EXPECT_EQ(type, reg::TypeBinary);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(userRoot_ / "Software" / "Veltrix" / "SNMP")) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"@CommunityName"});

    // Creating a key under another spelling finds the existing one.
    bool isNew = true;
    reg::Key again = 0;
    ASSERT_EQ(reg::CreateKey(reg::CurrentUser, u"software\\VELTRIX", reg::AccessRead, &again, &isNew), reg::Success);
    EXPECT_FALSE(isNew);
    EXPECT_FALSE(fs::exists(userRoot_ / "software"));
    reg::CloseKey(again);
    reg::CloseKey(created);
    reg::CloseKey(opened);
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndExactBytes)
{
    const reg::Key key = Create(u"Software\\Types");
    struct Case {
        const char* label;
        std::u16string name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
    };
    const Case cases[] = {
        {"terminated text", u"Text", reg::TypeString, Utf16Le(u"public", true)},
        {"text without terminator", u"Raw", reg::TypeString, Utf16Le(u"ab", false)},
        {"dword", u"Number", reg::TypeDword, Bytes({0x78, 0x56, 0x34, 0x12})},
        {"binary with zeros", u"Blob", reg::TypeBinary, Bytes({0, 0xFF, 0, 0x10})},
        {"empty binary", u"Empty", reg::TypeBinary, {}},
        {"default value", u"", reg::TypeString, Utf16Le(u"x", true)},
        {"unknown type kept", u"Odd", 0x12345678u, Bytes({7})},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(reg::SetValue(key, c.name, c.type, c.data.data(), static_cast<std::uint32_t>(c.data.size())),
                  reg::Success)
            << c.label;
        std::uint32_t type = 0;
        std::uint32_t error = 0;
        EXPECT_EQ(Query(key, c.name, &type, &error), c.data) << c.label;
        EXPECT_EQ(error, reg::Success) << c.label;
        EXPECT_EQ(type, c.type) << c.label;
        // On disk: the type, least significant byte first, then the bytes.
        const std::string fileName = "@" + reg::EncodeName(c.name);
        std::vector<std::uint8_t> expected = {static_cast<std::uint8_t>(c.type), static_cast<std::uint8_t>(c.type >> 8),
                                              static_cast<std::uint8_t>(c.type >> 16),
                                              static_cast<std::uint8_t>(c.type >> 24)};
        expected.insert(expected.end(), c.data.begin(), c.data.end());
        EXPECT_EQ(FileBytes(userRoot_ / "Software" / "Types" / fileName), expected) << c.label;
    }
    // The default value is the file "@".
    EXPECT_TRUE(fs::is_regular_file(userRoot_ / "Software" / "Types" / "@"));
    reg::CloseKey(key);
}

TEST_F(RegistryTest, QueryAnswersTheLengthAndRefusesASmallBuffer)
{
    const reg::Key key = Create(u"Software\\Sizes");
    const auto data = Utf16Le(u"abcd", true); // 10 bytes
    ASSERT_EQ(reg::SetValue(key, u"V", reg::TypeString, data.data(), 10), reg::Success);

    std::uint32_t type = 0;
    std::uint32_t size = 0;
    EXPECT_EQ(reg::QueryValue(key, u"V", &type, nullptr, &size), reg::Success);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(type, reg::TypeString);

    std::vector<std::uint8_t> small(9, 0xEE);
    size = 9;
    EXPECT_EQ(reg::QueryValue(key, u"V", &type, small.data(), &size), reg::MoreData);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(small, std::vector<std::uint8_t>(9, 0xEE)) << "nothing is written into a small buffer";

    std::vector<std::uint8_t> exact(10);
    size = 10;
    EXPECT_EQ(reg::QueryValue(key, u"V", nullptr, exact.data(), &size), reg::Success);
    EXPECT_EQ(exact, data);
    EXPECT_EQ(reg::QueryValue(key, u"V", nullptr, exact.data(), nullptr), reg::InvalidParameter);
    reg::CloseKey(key);
}

TEST_F(RegistryTest, AValueLargerThanTheBufferIsAnsweredFromTheFileSizeWithoutReadingIt)
{
    // Value files made large by extending them (sparse, so they cost no disk), as a damaged or
    // planted file would be. The length comes from the file's size: a value longer than the
    // room is never read, and one whose length cannot be answered in 32 bits is damaged.
    const struct {
        const char* label;
        std::uint64_t length;
        std::uint32_t sizeAnswer;   // QueryValue with no buffer
        std::uint32_t bufferAnswer; // QueryValue into a 2048-byte buffer
    } cases[] = {
        {"empty value", 0, reg::Success, reg::Success},
        {"2048 bytes", 2048, reg::Success, reg::Success},
        {"2049 bytes", 2049, reg::Success, reg::MoreData},
        {"64 MiB", 64u << 20, reg::Success, reg::MoreData},
        {"the longest length there is", 0xFFFFFFFFu, reg::Success, reg::MoreData},
        {"a length beyond 32 bits", 0x100000000u, reg::BadFormat, reg::BadFormat},
    };
    const reg::Key key = Create(u"Software\\Huge");
    const fs::path file = userRoot_ / "Software" / "Huge" / "@V";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::uint8_t first = 0x5A;
        ASSERT_EQ(reg::SetValue(key, u"V", reg::TypeBinary, &first, 1), reg::Success);
        fs::resize_file(file, 4 + c.length);
        const std::optional<std::uint64_t> readBefore = RegistryTestSupport::BytesReadByProcess();
        ASSERT_TRUE(readBefore) << "the kernel keeps no count of the bytes a process reads";

        std::uint32_t type = 0;
        std::uint32_t size = 0;
        EXPECT_EQ(reg::QueryValue(key, u"V", &type, nullptr, &size), c.sizeAnswer);
        if (c.sizeAnswer == reg::Success) {
            EXPECT_EQ(size, c.length);
            EXPECT_EQ(type, reg::TypeBinary);
        }
        std::vector<std::uint8_t> buffer(2048, 0xEE);
        size = 2048;
        EXPECT_EQ(reg::QueryValue(key, u"V", &type, buffer.data(), &size), c.bufferAnswer);
        if (c.bufferAnswer == reg::MoreData) {
            EXPECT_EQ(size, c.length);
            EXPECT_EQ(buffer, std::vector<std::uint8_t>(2048, 0xEE)) << "nothing is written into a small buffer";
        } else if (c.bufferAnswer == reg::Success) {
            EXPECT_EQ(size, c.length);
            if (c.length > 0) {
                EXPECT_EQ(buffer[0], first);
                EXPECT_EQ(std::count(buffer.begin() + 1, buffer.begin() + c.length, 0), c.length - 1);
            }
        }
        EXPECT_LT(*RegistryTestSupport::BytesReadByProcess() - *readBefore, 1u << 20)
            << "the value file was read beyond the room for it";
    }
    reg::CloseKey(key);
}

TEST_F(RegistryTest, MissingKeysAndValuesAndBadHandles)
{
    reg::Key key = 12345;
    EXPECT_EQ(reg::OpenKey(reg::CurrentUser, u"Software\\Nothing", reg::AccessRead, &key), reg::FileNotFound);
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(reg::OpenKey(reg::CurrentUser, u"", reg::AccessRead, &key), reg::FileNotFound)
        << "the root's folder does not exist yet";

    const reg::Key existing = Create(u"Software");
    std::uint32_t error = 0;
    Query(existing, u"Missing", nullptr, &error);
    EXPECT_EQ(error, reg::FileNotFound);
    // A sub-key is not a value, and a value is not a sub-key.
    Create(u"Software\\Sub");
    Query(existing, u"Sub", nullptr, &error);
    EXPECT_EQ(error, reg::FileNotFound);
    const auto data = Bytes({1});
    ASSERT_EQ(reg::SetValue(existing, u"Leaf", reg::TypeBinary, data.data(), 1), reg::Success);
    EXPECT_EQ(reg::OpenKey(existing, u"Leaf", reg::AccessRead, &key), reg::FileNotFound);

    EXPECT_EQ(reg::CloseKey(existing), reg::Success);
    EXPECT_EQ(reg::CloseKey(existing), reg::InvalidHandle);
    Query(existing, u"Leaf", nullptr, &error);
    EXPECT_EQ(error, reg::InvalidHandle);
    EXPECT_EQ(reg::SetValue(existing, u"Leaf", reg::TypeBinary, data.data(), 1), reg::InvalidHandle);
    EXPECT_EQ(reg::OpenKey(0x4242, u"X", reg::AccessRead, &key), reg::InvalidHandle);
    EXPECT_EQ(reg::CloseKey(reg::CurrentUser), reg::Success);
}

TEST_F(RegistryTest, HandlesCarryTheirAccess)
{
    Create(u"Software\\Access");
    reg::Key readOnly = 0;
    reg::Key writeOnly = 0;
    ASSERT_EQ(reg::OpenKey(reg::CurrentUser, u"Software\\Access", reg::AccessRead, &readOnly), reg::Success);
    ASSERT_EQ(reg::OpenKey(reg::CurrentUser, u"Software\\Access", reg::AccessWrite, &writeOnly), reg::Success);
    const auto data = Bytes({5, 0, 0, 0});
    EXPECT_EQ(reg::SetValue(readOnly, u"V", reg::TypeDword, data.data(), 4), reg::AccessDenied);
    EXPECT_EQ(reg::SetValue(writeOnly, u"V", reg::TypeDword, data.data(), 4), reg::Success);
    std::uint32_t error = 0;
    Query(writeOnly, u"V", nullptr, &error);
    EXPECT_EQ(error, reg::AccessDenied);
    EXPECT_EQ(Query(readOnly, u"V", nullptr, &error), data);

    // Sub-keys are made only below a parent opened for writing; existing ones open anyway.
    reg::Key child = 0;
    EXPECT_EQ(reg::CreateKey(readOnly, u"Child", reg::AccessRead, &child), reg::AccessDenied);
    EXPECT_FALSE(fs::exists(userRoot_ / "Software" / "Access" / "Child"));
    ASSERT_EQ(reg::CreateKey(writeOnly, u"Child", reg::AccessRead, &child), reg::Success);
    reg::CloseKey(child);
    EXPECT_EQ(reg::CreateKey(readOnly, u"child", reg::AccessRead, &child), reg::Success);
    reg::CloseKey(child);
    reg::CloseKey(readOnly);
    reg::CloseKey(writeOnly);
}

TEST_F(RegistryTest, FoldersArePrivateAndFilesTooWhateverTheUmask)
{
    const mode_t old = umask(0);
    const reg::Key key = Create(u"Software\\Private");
    const auto data = Bytes({1, 2});
    ASSERT_EQ(reg::SetValue(key, u"V", reg::TypeBinary, data.data(), 2), reg::Success);
    umask(old);
    reg::CloseKey(key);
    for (const fs::path& p : {userRoot_, userRoot_ / "Software", userRoot_ / "Software" / "Private"}) {
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << p;
    }
    for (const fs::path& p : {userRoot_ / "Software" / "Private" / "@V", userRoot_ / "#lock"}) {
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << p;
    }
    // No temporary file is left behind.
    for (const fs::path& p : AllEntries()) {
        EXPECT_EQ(p.filename().string().rfind("#tmp", 0), std::string::npos) << p;
    }
}

TEST_F(RegistryTest, LinksAndDamagedFilesInsideTheStoreAreNotFollowed)
{
    const reg::Key key = Create(u"Software\\Links");
    std::ofstream(base_ / "outside") << "secret";
    fs::create_symlink(base_ / "outside", userRoot_ / "Software" / "Links" / "@Link");
    fs::create_directory_symlink(base_, userRoot_ / "Software" / "Escape");
    std::uint32_t error = 0;
    Query(key, u"Link", nullptr, &error);
    EXPECT_EQ(error, reg::FileNotFound);
    reg::Key escape = 0;
    EXPECT_EQ(reg::OpenKey(reg::CurrentUser, u"Software\\Escape", reg::AccessRead, &escape), reg::FileNotFound);

    std::ofstream(userRoot_ / "Software" / "Links" / "@Short", std::ios::binary) << "ab";
    Query(key, u"Short", nullptr, &error);
    EXPECT_EQ(error, reg::BadFormat);
    reg::CloseKey(key);
}

TEST_F(RegistryTest, TheTwoRootsAreSeparate)
{
    reg::Key machine = 0;
    ASSERT_EQ(reg::CreateKey(reg::LocalMachine, u"Software\\X", reg::AccessWrite, &machine), reg::Success);
    EXPECT_TRUE(fs::is_directory(machineRoot_ / "Software" / "X"));
    reg::Key user = 0;
    EXPECT_EQ(reg::OpenKey(reg::CurrentUser, u"Software\\X", reg::AccessRead, &user), reg::FileNotFound);
    reg::CloseKey(machine);
}

TEST(RegistryRoots, DefaultsFollowTheUsersConfigurationFolder)
{
    reg::SetRootDirectory(reg::CurrentUser, "");
    reg::SetRootDirectory(reg::LocalMachine, "");
    EXPECT_EQ(reg::RootDirectory(reg::LocalMachine), "/var/lib/veltrix/registry");

    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = savedXdg != nullptr ? savedXdg : "";
    setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(reg::RootDirectory(reg::CurrentUser), "/somewhere/config/veltrix/registry");
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        EXPECT_EQ(reg::RootDirectory(reg::CurrentUser), std::string(home) + "/.config/veltrix/registry");
    }
    if (savedXdg != nullptr) {
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

TEST_F(RegistryTest, ConcurrentWritersNeverLeaveAMixedValue)
{
    const reg::Key key = Create(u"Software\\Race");
    constexpr int kWriters = 8;
    constexpr int kRounds = 50;
    // Each writer stores 1000 bytes all equal to its number; a reader must only ever see one
    // writer's whole value.
    const auto first = std::vector<std::uint8_t>(1000, 0);
    ASSERT_EQ(reg::SetValue(key, u"V", reg::TypeBinary, first.data(), 1000), reg::Success);
    std::atomic<bool> torn{false};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            const std::vector<std::uint8_t> data(1000, static_cast<std::uint8_t>(w));
            for (int i = 0; i < kRounds; ++i) {
                if (reg::SetValue(key, u"v", reg::TypeBinary, data.data(), 1000) != reg::Success) {
                    torn = true;
                }
            }
            ++done;
        });
    }
    threads.emplace_back([&] {
        while (done.load() < kWriters) {
            std::vector<std::uint8_t> buffer(1000);
            std::uint32_t size = 1000;
            if (reg::QueryValue(key, u"V", nullptr, buffer.data(), &size) != reg::Success || size != 1000) {
                torn = true;
                continue;
            }
            for (std::uint8_t b : buffer) {
                if (b != buffer[0]) {
                    torn = true;
                }
            }
        }
    });
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_FALSE(torn.load());
    reg::CloseKey(key);
}

TEST_F(RegistryTest, ValuesSurviveTheProcess)
{
    const reg::Key key = Create(u"Software\\Veltrix\\SNMP");
    const auto data = Utf16Le(u"private", true);
    ASSERT_EQ(reg::SetValue(key, u"CommunityName", reg::TypeString, data.data(), static_cast<std::uint32_t>(data.size())),
              reg::Success);
    reg::CloseKey(key);

    // Another process, with other spellings of the names, reads the same bytes.
    const std::string command = std::string(REGISTRY_PROBE) + " '" + userRoot_.string() +
                                "' 'software\\veltrix\\snmp' communityname";
    const RegistryTestSupport::ProbeOutput probe = RegistryTestSupport::RunProbe(command);
    ASSERT_TRUE(probe.read) << command;
    EXPECT_EQ(probe.exitStatus, 0);
    EXPECT_EQ(probe.line, "1 70 00 72 00 69 00 76 00 61 00 74 00 65 00 00 00\n");
}

} // namespace
