// The network device protocol without a peer: the IPv6 literal heuristic, the time-out floor,
// the property file the constructor keeps, the community choice, the picture file writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Cmn/Common/Logger.h"
#include "Platform/Registry.h"
#include "deviceiolib/DeviceIOHelpers.h"
#include "deviceiolib/DeviceProtocolNetwork.h"
#include "deviceiolib/WinHttpClient.h"
#include "Platform/Http.h"
#include "tests/DeviceIO/DeviceIOTestSupport.h"
#include "tests/fakes/ScopedService.h"

using namespace DeviceIOLib;
using namespace deviceio_test;
using VeltrixFramework::Common::VString;

namespace {

// Binary mode keeps CR LF and marks as they are on disk. A file that cannot be opened gives an
// empty string, so a missing file shows up as a failed comparison and not as an exception.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content but creates no folder, so the folder must exist before the call or
// nothing is written.
void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The time-out comes before the retries here, whereas the constructor takes the retries first; the
// call below swaps them. Many tests use this only for the constructor's side effects and drop the
// object at the end of the statement.
DeviceProtocolNetwork Device(const std::string& host, std::int32_t timeout = 3000, std::int32_t retries = 1,
                             const std::string& community = "")
{
    return DeviceProtocolNetwork(W(host), u"Veltrix", u"ZERQ", W(community), retries, timeout);
}

struct Ipv6Case {
    const char* text;
    bool expected;
};

TEST(IsIPv6Address, TellsLiteralsFromNamesAndIPv4)
{
    // The table pins what the heuristic answers, not what the standard allows: the loopback
    // literal and an upper-case link-local address are legal and still expect false. A change that
    // makes the scan stricter or looser has to be weighed against these rows.
    const Ipv6Case cases[] = {
        {"fe80::1%4", true},
        {"FE80::1%4", false}, // upper-case units are no letters: the scan stops before any "::"
        {"fe80::18:ff:fe00:b%12", true},
        {"2001:db8::1", true},
        {"2001:0db8:0000:0000:0000:0000:0000:0001", true},
        {"2001::1/64", true}, // the scan stops at the slash after one "::"
        {"3ffe::1", true},
        {"FE80::1", false},
        {"192.168.1.10", false},
        {"printer.local", false},
        {"2001:db8:0:0:0:0:0:1", false}, // 20 units without "::"
        {"2001:db8::1:", false},        // ends in ':'
        {"2001::1::2", false},          // two "::"
        {"::1", false},                 // neither link-local nor 2 or 3 first
        {"20", false},                  // too short
        {"2001:0db8:0000:0000:0000:0000:0000:0001:1", false}, // too long
        {"2001:0db8:0000:0000:0000:0000:00000001", false},    // a group of eight units
        {"2001:db8::1%4", true}, // not link-local: the scan stops at the '%', after one "::"
    };
    for (const Ipv6Case& c : cases) {
        // The temporary string lives until the end of the full expression, so the pointer from
        // data() stays valid during the call.
        EXPECT_EQ(IsIPv6Address(W(c.text).data()), c.expected) << c.text;
    }
    EXPECT_FALSE(IsIPv6Address(nullptr));
}

TEST(DeviceProtocolNetwork, TimeoutIsRaisedToItsFloorAndRetriesKept)
{
    // Needed although no test line reads it: each construction below touches the application data
    // folder and the registry, which must not be the real ones.
    PrivateUserData user;
    // Values below 3000 are raised to it, negative ones included, so 2999 becomes 3000 while 5000
    // is kept.
    const struct {
        std::int32_t given, expected;
    } cases[] = {{0, 3000}, {2999, 3000}, {-5, 3000}, {3000, 3000}, {5000, 5000}};
    for (const auto& c : cases) {
        EXPECT_EQ(Device("192.0.2.1", c.given).timeout(), c.expected) << c.given;
    }
    // The retries have no range check in the constructor: even -1 comes back unchanged.
    for (const std::int32_t retries : {0, -1, 7}) {
        EXPECT_EQ(Device("192.0.2.1", 3000, retries).retries(), retries);
    }
}

// The property file after a construction: the log path set under [ROLLFILE], everything else
// kept, in the encoding the property reader will read it in.
TEST(DeviceProtocolNetwork, PropertyFileGetsTheLogPath)
{
    // The UTF-8 byte order mark, which decides the encoding in which the file is read and written
    // back.
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::string before;
        // The expected file with LOG standing for the log path.
        std::string after;
    };
    // The cases pin these rules: section and key are found regardless of case, but the key is
    // written back in its fixed spelling. A line that is added takes the line end the file already
    // uses, and CR LF if it has none. An added key goes right after the last entry of its section,
    // before the blank line, and the same key in another section is left alone.
    const std::vector<Case> cases = {
        {"key replaced in place, CR LF kept",
         "# settings\r\nlog4cplus.rootLogger=INFO, file\r\n[ROLLFILE]\r\nlog4cplus.appender.file.File=old.log\r\n"
         "log4cplus.appender.file.MaxFileSize=1MB\r\n",
         "# settings\r\nlog4cplus.rootLogger=INFO, file\r\n[ROLLFILE]\r\nlog4cplus.appender.file.File=LOG\r\n"
         "log4cplus.appender.file.MaxFileSize=1MB\r\n"},
        {"UTF-8 mark kept, key in other case",
         bom + "[rollfile]\nLog4cplus.Appender.File.File=x\nlast=\xC3\xA9\n",
         bom + "[rollfile]\nlog4cplus.appender.file.File=LOG\nlast=\xC3\xA9\n"},
        {"key appended to its section",
         "[ROLLFILE]\nother=1\n\n[NEXT]\nlog4cplus.appender.file.File=not this one\n",
         "[ROLLFILE]\nother=1\nlog4cplus.appender.file.File=LOG\n\n[NEXT]\nlog4cplus.appender.file.File=not this one\n"},
        {"section appended, last line without line end",
         "log4cplus.rootLogger=INFO",
         "log4cplus.rootLogger=INFO\r\n[ROLLFILE]\r\nlog4cplus.appender.file.File=LOG\r\n"},
        {"empty file", "", "[ROLLFILE]\r\nlog4cplus.appender.file.File=LOG\r\n"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh folder, so no property file is carried over from the case before.
        PrivateUserData user;
        std::filesystem::create_directories(user.libraryFolder());
        WriteFile(user.configFile(), c.before);
        Device("192.0.2.1");
        std::string expected = c.after;
        // The search is case-sensitive, so it passes over "log4cplus" and stops at the
        // placeholder. Each expected text must contain LOG, because replace throws when find
        // returns npos.
        expected.replace(expected.find("LOG"), 3, user.logFile().string());
        EXPECT_EQ(ReadFile(user.configFile()), expected) << c.name;
    }
}

TEST(DeviceProtocolNetwork, PropertyFileIsMadeOnlyInAnExistingFolder)
{
    {
        PrivateUserData user;
        std::filesystem::create_directories(user.libraryFolder());
        // With the folder there but no property file, the constructor creates one that holds just
        // the section and the key, with CR LF line ends.
        Device("192.0.2.1");
        EXPECT_EQ(ReadFile(user.configFile()),
                  "[ROLLFILE]\r\nlog4cplus.appender.file.File=" + user.logFile().string() + "\r\n");
    }
    {
        PrivateUserData user;
        // Without the library folder the constructor leaves the disk alone: it does not create the
        // folder in order to store the file.
        Device("192.0.2.1");
        EXPECT_FALSE(std::filesystem::exists(user.libraryFolder()));
    }
}

// A path outside Windows-1252 is written as the reader will read it: in the code page without
// the mark ('?' for what it lacks), as UTF-8 with it.
TEST(DeviceProtocolNetwork, PropertyFileEncodingFollowsItsMark)
{
    PrivateUserData user;
    // The folder name lies inside the path the constructor writes: é is in the code page, Ω not.
    const std::filesystem::path appData = user.appData() / "h\xC3\xA9-\xCE\xA9";
    // Installed after the folders inside user, this one supplies the path the constructor sees.
    // Being declared later, it is also destroyed first.
    fakes::FakeShellFolders folders(appData.string(), appData.string());
    std::filesystem::create_directories(appData / "DeviceIOLib");
    const std::filesystem::path config = appData / "DeviceIOLib" / "DeviceIOLibConfig.cfg";
    const std::string logPath = (appData / "DeviceIOLib" / "DeviceIOLib.log").string();

    WriteFile(config, "[ROLLFILE]\n");
    Device("192.0.2.1");
    std::string cp1252 = logPath;
    // é is the two bytes C3 A9 in UTF-8 and the single byte E9 in Windows-1252. Ω has no place in
    // that code page, so its two bytes CE A9 become one question mark.
    cp1252.replace(cp1252.find("\xC3\xA9"), 2, "\xE9");
    cp1252.replace(cp1252.find("\xCE\xA9"), 2, "?");
    EXPECT_EQ(ReadFile(config), "[ROLLFILE]\nlog4cplus.appender.file.File=" + cp1252 + "\n");

    // The file is written anew with only the mark added, so the difference in the result can come
    // from nothing else: the path now keeps its UTF-8 bytes.
    WriteFile(config, "\xEF\xBB\xBF[ROLLFILE]\n");
    Device("192.0.2.1");
    EXPECT_EQ(ReadFile(config), "\xEF\xBB\xBF[ROLLFILE]\nlog4cplus.appender.file.File=" + logPath + "\n");
}

// Constructions on several threads at once: none reads a file another is rewriting, so no line
// is lost and the key is there once.
TEST(DeviceProtocolNetwork, ConcurrentConstructionsKeepThePropertyFileWhole)
{
    PrivateUserData user;
    std::filesystem::create_directories(user.libraryFolder());
    std::string before;
    // The long file makes each rewrite take longer, which raises the chance that constructions
    // overlap.
    for (int i = 0; i < 3000; ++i) {
        before += "# line " + std::to_string(i) + " of a long property file\r\n";
    }
    WriteFile(user.configFile(), before + "[ROLLFILE]\r\nlog4cplus.appender.file.File=old\r\n");
    std::vector<std::thread> threads;
    // Six threads with 15 constructions each rewrite the file 90 times.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 15; ++i) {
                Device("192.0.2.1");
            }
        });
    }
    // The threads must be joined before the file is compared and before user goes out of scope.
    // Destroying a std::thread that is still joinable would end the process.
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The result equals that of a single construction, because each one replaces the key in place
    // and leaves the other lines as they were.
    EXPECT_EQ(ReadFile(user.configFile()),
              before + "[ROLLFILE]\r\nlog4cplus.appender.file.File=" + user.logFile().string() + "\r\n");
}

// The file the constructor points logging at is the one the library then logs into.
TEST(DeviceProtocolNetwork, LoggingFollowsThePropertyFile)
{
    PrivateUserData user;
    std::filesystem::create_directories(user.libraryFolder());
    // The pattern %m%n writes the message and a line end without time or level, which makes the
    // content of the log predictable to the byte. The old path cannot be opened, so the output
    // appears in the expected file only if the constructor replaced the path before logging was
    // configured.
    WriteFile(user.configFile(), "log4cplus.rootLogger=INFO, file\n"
                                 "log4cplus.appender.file=log4cplus::FileAppender\n"
                                 "log4cplus.appender.file.layout=log4cplus::PatternLayout\n"
                                 "log4cplus.appender.file.layout.ConversionPattern=%m%n\n"
                                 "[ROLLFILE]\n"
                                 "log4cplus.appender.file.File=/nonexistent/old.log\n");
    Device("printer-17.example");
    const std::string log = ReadFile(user.logFile());
    const std::u16string expected = u"HostName or IP = printer-17.example\r\n";
    // An assertion and not an expectation, because the loop below indexes the log by the expected
    // length.
    ASSERT_EQ(log.size(), expected.size() * 2) << "the log file holds what the device object logged, in UTF-16";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Each character takes two bytes, low byte first. The expected text is plain ASCII, so the
        // high byte is 0 throughout.
        EXPECT_EQ(static_cast<unsigned char>(log[2 * i]), expected[i] & 0xFF);
        EXPECT_EQ(log[2 * i + 1], 0);
    }
    // Logging back to nothing for the tests that follow.
    VeltrixFramework::Logger::Configure(VString());
}

// Counts the keys opened, forwarding everything to the registry underneath.
class CountingRegistry final : public Platform::Registry::RegistryService {
public:
    // Only openKey raises this; keys made through createKey are not counted.
    int opened = 0;
    std::uint32_t openKey(Platform::Registry::Key parent, std::u16string_view subKey, std::uint32_t access,
                          Platform::Registry::Key* result) override
    {
        ++opened;
        // The call has to go to the service that was installed before. Going through the
        // registry's public functions would lead back to this object and never end.
        return installed_.previous().openKey(parent, subKey, access, result);
    }
    std::uint32_t createKey(Platform::Registry::Key parent, std::u16string_view subKey, std::uint32_t access,
                            Platform::Registry::Key* result, bool* created) override
    {
        return installed_.previous().createKey(parent, subKey, access, result, created);
    }
    std::uint32_t closeKey(Platform::Registry::Key key) override { return installed_.previous().closeKey(key); }
    std::uint32_t queryValue(Platform::Registry::Key key, std::u16string_view name, std::uint32_t* type,
                             std::uint8_t* data, std::uint32_t* size) override
    {
        return installed_.previous().queryValue(key, name, type, data, size);
    }
    std::uint32_t setValue(Platform::Registry::Key key, std::u16string_view name, std::uint32_t type,
                           const std::uint8_t* data, std::uint32_t size) override
    {
        return installed_.previous().setValue(key, name, type, data, size);
    }

private:
    // Constructing the counter installs it as the registry service, so it counts from that moment
    // on. Whatever should stay uncounted must happen before it is made.
    fakes::ScopedService<Platform::Registry::RegistryService> installed_{*this};
};

// Stores raw bytes and not a string, so that a test can choose the exact size of the value and its
// terminator. The function returns void because the ASSERT macros need that, and a failed one
// leaves only this function, not the calling test.
void StoreCommunity(const std::u16string& keyName, const std::vector<std::uint8_t>& bytes)
{
    Platform::Registry::Key key = 0;
    ASSERT_EQ(Platform::Registry::CreateKey(Platform::Registry::CurrentUser,
                                            u"Software\\" + keyName + u"\\SNMPCommunityName",
                                            Platform::Registry::AccessWrite, &key),
              Platform::Registry::Success);
    ASSERT_EQ(Platform::Registry::SetValue(key, u"ZERQ", 1, bytes.data(), static_cast<std::uint32_t>(bytes.size())),
              Platform::Registry::Success);
    Platform::Registry::CloseKey(key);
}

// Gives UTF-16 with the low byte first and a zero terminator, padded with zeros up to totalBytes
// if that is larger. "s3cret" gives 12 + 2 = 14 bytes, and "x" with 300 gives 300.
std::vector<std::uint8_t> Utf16Bytes(const std::u16string& text, std::size_t totalBytes = 0)
{
    std::vector<std::uint8_t> bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    // Taking the larger of the two sizes means that a totalBytes that is too small can never cut
    // off the text or its terminator.
    bytes.resize(std::max(totalBytes, bytes.size() + 2), 0);
    return bytes;
}

TEST(DeviceProtocolNetwork, CommunityComesFromOverrideRegistryOrPublic)
{
    PrivateUserData user;
    StoreCommunity(u"Veltrix", Utf16Bytes(u"s3cret"));
    StoreCommunity(u"Empty", {0, 0});
    StoreCommunity(u"Long", Utf16Bytes(u"x", 300));
    StoreCommunity(u"Full", Utf16Bytes(std::u16string(129, u'c')));  // 260 bytes with its zero
    // found tells whether the community was supplied by the override or the registry. When it is
    // false the output is still filled, with "public". A null community stands for the 129
    // characters of the Full case, whose 129 × 2 + 2 = 260 bytes just fit the buffer.
    const struct {
        const char16_t* keyName;
        const char* override_;
        const char* community;
        bool found;
        int keysOpened;
    } cases[] = {
        {u"Veltrix", "given", "given", true, 0},
        {u"Veltrix", "", "s3cret", true, 1},
        {u"Missing", "", "public", false, 1},
        {u"Empty", "", "", true, 1},
        {u"Long", "", "public", false, 1}, // larger than the 260-byte buffer: the read fails
        {u"Full", "", nullptr, true, 1},
    };
    for (const auto& c : cases) {
        // The device comes before the counter, so registry access by its constructor is not
        // counted. What remains is the lookup itself: no key opened when an override is given,
        // otherwise one, even if that key does not exist.
        DeviceProtocolNetwork device(u"192.0.2.1", c.keyName, u"ZERQ", W(c.override_), 1, 3000);
        CountingRegistry registry;
        VString community;
        EXPECT_EQ(device.GetSNMPCommunityName(community), c.found) << N(c.keyName);
        EXPECT_EQ(N(community), c.community != nullptr ? std::string(c.community) : std::string(129, 'c'))
            << N(c.keyName);
        EXPECT_EQ(registry.opened, c.keysOpened) << N(c.keyName);
    }
}

TEST(WriteBufferToFile, WritesReplacesAndRefusesMissingFolders)
{
    PrivateUserData user;
    const std::filesystem::path file = user.appData() / "picture.png";
    // The content has a zero byte inside, which is why the comparison below builds its string with
    // an explicit length. At six bytes it is also shorter than the old text, so a write that did
    // not truncate would leave a visible rest.
    const std::uint8_t bytes[] = {0x89, 'P', 'N', 'G', 0, 1};
    WriteFile(file, "an older and longer content");
    EXPECT_TRUE(WriteBufferToFile(W(file.string()), bytes, sizeof bytes));
    EXPECT_EQ(ReadFile(file), std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));

    const std::filesystem::path missing = user.appData() / "no-such-folder" / "picture.png";
    EXPECT_FALSE(WriteBufferToFile(W(missing.string()), bytes, sizeof bytes));
    // A refused write must not create the missing folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(missing.parent_path()));
}

} // namespace

namespace {

TEST(RegexMatchGroups, ReadsTheClientsPatternSyntax)
{
    // Braces mark the part of a match that is collected, and matching ignores case. parsed does
    // not mean that something matched: the Location row finds nothing and still expects true,
    // whereas an unclosed brace, an empty pattern or an empty text gives false. In the cookie row
    // three lines match, but the third value equals the first apart from case and is dropped,
    // which leaves two.
    const struct {
        const char* pattern;
        const char* text;
        bool parsed;
        std::vector<std::string> groups;
    } cases[] = {
        {"charset={[A-Za-z0-9\\-_]+}", "Content-Type: text/xml; Charset=UTF-8\r\n", true, {"UTF-8"}},
        {"Content-Length: {[0-9]+}", "content-length: 42\r\nContent-Length: 7\r\n", true, {"42", "7"}},
        {"Set-Cookie:\\b*{.+?}\\n", "Set-Cookie:  a=1\r\nSet-Cookie:\tb=2\nSet-Cookie: A=1\rX: y\r\n", true,
         {"a=1", "b=2"}}, // \b takes blanks and tabs, \n every line end; A=1 equals a=1 ignoring case
        {"Location: {[0-9]+}", "Location: /moved\r\n", true, {}},
        {"{<html>}", "<HTML><body>", true, {"<HTML>"}}, // the text's own case is kept
        {"{unclosed", "text", false, {}},
        {"", "text", false, {}},
        {"{x}", "", false, {}},
    };
    for (const auto& c : cases) {
        // The leftover entry shows that the output is cleared in each case, also when the call
        // returns false.
        std::vector<VString> groups{u"stale"};
        EXPECT_EQ(RegexMatchGroups(W(c.pattern), W(c.text), groups), c.parsed) << c.pattern;
        std::vector<std::string> narrow;
        for (const VString& group : groups) {
            narrow.push_back(N(group));
        }
        EXPECT_EQ(narrow, c.groups) << c.pattern;
    }
}

TEST(TrimCharacters, DropsTheSetAtBothEndsOnly)
{
    // Only the blank is in the set, so trimming from the right stops at the semicolon, and the
    // blank between a and b stays because it is not at an end.
    EXPECT_EQ(N(TrimCharacters(u"  a b ; ", u" ")), "a b ;");
    // A text made up only of characters from the set is trimmed to nothing.
    EXPECT_EQ(N(TrimCharacters(u";; ;", u" ;")), "");
    EXPECT_EQ(N(TrimCharacters(u"", u" ")), "");
    EXPECT_EQ(N(TrimCharacters(u"abc", u"")), "abc");
}

TEST(CrackUrl, SplitsHttpAndHttpsUrls)
{
    using Platform::Http::Url;
    // For accepted URLs the scheme supplies a missing port (80 or 443), a missing path becomes
    // "/", and a query directly after the host gets a "/" in front. User name and password are
    // dropped, and the brackets around an IPv6 host are removed. Port 0 and anything above 65535
    // are errors, as is a port with a character that is not a digit.
    const struct {
        const char* url;
        std::uint32_t error;
        bool secure;
        const char* host;
        std::uint16_t port;
        const char* path;
    } cases[] = {
        {"http://198.18.0.21/IDS/CAP.XML", 0, false, "198.18.0.21", 80, "/IDS/CAP.XML"},
        {"HTTPS://printer.local", 0, true, "printer.local", 443, "/"},
        {"https://[fe80::1%4]:8443/x?y=1", 0, true, "fe80::1%4", 8443, "/x?y=1"},
        {"http://[2001:db8::1]/", 0, false, "2001:db8::1", 80, "/"},
        {"http://user:pw@host:81/p", 0, false, "host", 81, "/p"},
        {"http://host?q", 0, false, "host", 80, "/?q"},
        {"ftp://host/", Platform::Http::ErrorUnrecognizedScheme, false, "", 0, ""},
        {"host/path", Platform::Http::ErrorInvalidUrl, false, "", 0, ""},
        {"http:///path", Platform::Http::ErrorInvalidUrl, false, "", 0, ""},
        {"http://host:0/", Platform::Http::ErrorInvalidUrl, false, "", 0, ""},
        {"http://host:65536/", Platform::Http::ErrorInvalidUrl, false, "", 0, ""},
        {"http://host:8x/", Platform::Http::ErrorInvalidUrl, false, "", 0, ""},
        {"http://[fe80::1/", Platform::Http::ErrorInvalidUrl, false, "", 0, ""},
    };
    for (const auto& c : cases) {
        Url parts;
        ASSERT_EQ(Platform::Http::CrackUrl(c.url, &parts), c.error) << c.url;
        // The parts are compared only after success; the values in the failing rows are
        // placeholders that nothing checks.
        if (c.error == 0) {
            EXPECT_EQ(parts.secure, c.secure) << c.url;
            EXPECT_EQ(parts.host, c.host) << c.url;
            EXPECT_EQ(parts.port, c.port) << c.url;
            EXPECT_EQ(parts.path, c.path) << c.url;
        }
    }
    Url parts;
    // The host limit lies between these two calls: 259 characters are accepted and 260 are
    // refused.
    EXPECT_EQ(Platform::Http::CrackUrl("http://" + std::string(259, 'h') + "/", &parts), 0u);
    EXPECT_EQ(Platform::Http::CrackUrl("http://" + std::string(260, 'h') + "/", &parts), Platform::Http::ErrorInvalidUrl);
    // Here the host is a single character, so the length of the rest causes the refusal: the path
    // is 1300 characters with its slash, the whole URL 1308.
    EXPECT_EQ(Platform::Http::CrackUrl("http://h/" + std::string(1299, 'p'), &parts), Platform::Http::ErrorInvalidUrl);
}

} // namespace
