#include "Cmn/SNMPSDK2/NetSNMPAdapter.h"

#include <gtest/gtest.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/snmpusm.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <atomic>
#include <chrono>
#include <thread>

#include "Cmn/Common/VScopedLock.h"
#include "Cmn/SNMPSDK2/VSNMPGlobalLock.h"
#include "Cmn/SNMPSDK2/VSNMPResult.h"

using namespace VeltrixFramework::SNMPSDK2;
using VeltrixFramework::Common::VScopedLock;

namespace {

std::u16string Name(VSNMPResult result)
{
    return SNMPResultName(result);
}

// Sends what the process writes to standard error into a temporary file until Stop, and
// answers what was written.
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = dup(STDERR_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture() { Stop(); }

    std::string Stop()
    {
        if (saved_ < 0) {
            return text_;
        }
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
        std::rewind(file_);
        char buffer[512];
        size_t read;
        while ((read = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
            text_.append(buffer, read);
        }
        std::fclose(file_);
        return text_;
    }

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    std::string text_;
};

} // namespace

TEST(SNMPResultName, NamesEveryResultAndUndefinedBeyond)
{
    const struct {
        std::uint32_t value;
        std::u16string name;
    } cases[] = {
        {0, u"SUCCESS"},       {1, u"UNKNOWN"},        {2, u"MISUSE"},
        {3, u"TIMEOUT"},       {4, u"ADDRESS_ERROR"},  {5, u"BAD_PDU"},
        {6, u"IO_ERROR"},      {7, u"PROTOCOL_ERROR"}, {8, u"SECURITY_ERROR"},
        {9, u"UNDEFINED"},     {0xFFFFFFFFu, u"UNDEFINED"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Name(static_cast<VSNMPResult>(c.value)), c.name) << "value " << c.value;
    }
}

TEST(ToSNMPResult, MapsLibraryErrorNumbers)
{
    const struct {
        int code;
        VSNMPResult result;
    } cases[] = {
        {0, VSNMPResult::SUCCESS},
        {-13, VSNMPResult::PROTOCOL_ERROR}, {-29, VSNMPResult::PROTOCOL_ERROR},
        {-47, VSNMPResult::PROTOCOL_ERROR}, {-64, VSNMPResult::PROTOCOL_ERROR},
        {-30, VSNMPResult::SECURITY_ERROR}, {-33, VSNMPResult::SECURITY_ERROR},
        {-35, VSNMPResult::SECURITY_ERROR}, {-36, VSNMPResult::SECURITY_ERROR},
        {-37, VSNMPResult::SECURITY_ERROR}, {-39, VSNMPResult::SECURITY_ERROR},
        {-41, VSNMPResult::SECURITY_ERROR}, {-46, VSNMPResult::SECURITY_ERROR},
        {-48, VSNMPResult::SECURITY_ERROR}, {-50, VSNMPResult::SECURITY_ERROR},
        {-63, VSNMPResult::SECURITY_ERROR},
        {-5, VSNMPResult::BAD_PDU},  {-7, VSNMPResult::BAD_PDU},  {-11, VSNMPResult::BAD_PDU},
        {-60, VSNMPResult::BAD_PDU},
        {-24, VSNMPResult::TIMEOUT},
        {-12, VSNMPResult::IO_ERROR},
        {-3, VSNMPResult::ADDRESS_ERROR},
        // Neither a security failure proper nor anything closer.
        {-38, VSNMPResult::UNKNOWN}, {-40, VSNMPResult::UNKNOWN}, {-1, VSNMPResult::UNKNOWN},
        {-6, VSNMPResult::UNKNOWN},  {-51, VSNMPResult::UNKNOWN}, {-65, VSNMPResult::UNKNOWN},
        {1, VSNMPResult::UNKNOWN},   {-1000, VSNMPResult::UNKNOWN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result, ToSNMPResult(c.code)) << "code " << c.code;
    }
}

TEST(ToASNType, TagsOfEveryValueType)
{
    const struct {
        std::uint32_t type;
        std::uint8_t tag;
    } cases[] = {
        {0, 0x05},  {1, 0x05},  {2, 0x80},  {3, 0x81},  {4, 0x82},  {5, 0x02},
        {6, 0x42},  {7, 0x41},  {8, 0x46},  {9, 0x04},  {10, 0x03}, {11, 0x06},
        {12, 0x40}, {13, 0x43}, {14, 0x05}, {0xFFFFFFFFu, 0x05},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.tag, ToASNType(static_cast<VSNMPVariableType>(c.type))) << "type " << c.type;
    }
}

TEST(ToNetSNMPCommand, PduTypesOfCommands)
{
    const struct {
        std::uint32_t command;
        int pduType;
    } cases[] = {{0, 0}, {1, 0xA0}, {2, 0xA1}, {3, 0xA2}, {4, 0xA3}, {5, 0xA5}, {6, 0}, {99, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.pduType, ToNetSNMPCommand(static_cast<VSNMPCommand>(c.command))) << c.command;
    }
}

TEST(ToNetSNMPSecurityLevel, LevelsOfUsmUsers)
{
    const struct {
        std::int32_t level;
        int netSnmp;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {-1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.netSnmp, ToNetSNMPSecurityLevel(c.level)) << c.level;
    }
}

TEST(NetSNMPErrorString, GivesTheLibraryText)
{
    EXPECT_EQ("Timeout", GetNetSNMPErrorString(-24));
    EXPECT_FALSE(GetNetSNMPErrorString(-9999).empty());
    EXPECT_EQ(0, GetSessionErrno(nullptr));
}

// The library's start and stop, in one test since they share the process-wide state.
TEST(NetSNMPLifecycle, StartsOnceStopsOnlyWhenStartedAndStartsAgain)
{
    VScopedLock lock(VSNMPGlobalLock);
    ShutdownNetSNMP(); // whatever an earlier test left
    EXPECT_FALSE(IsNetSNMPStarted());
    ShutdownNetSNMP(); // nothing to stop
    EXPECT_FALSE(IsNetSNMPStarted());

    EXPECT_TRUE(InitNetSNMP());
    EXPECT_TRUE(IsNetSNMPStarted());
    EXPECT_TRUE(netsnmp_ds_get_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS));
    EXPECT_TRUE(netsnmp_ds_get_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_QUICK_PRINT));
    EXPECT_TRUE(netsnmp_ds_get_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE));
    struct usmUser* users = usm_get_userList();
    ASSERT_NE(nullptr, users);
    EXPECT_STREQ("", users->name);

    // A second start changes nothing: still one empty user.
    EXPECT_TRUE(InitNetSNMP());
    ASSERT_NE(nullptr, usm_get_userList());
    EXPECT_EQ(nullptr, usm_get_userList()->next);

    ShutdownNetSNMP();
    EXPECT_FALSE(IsNetSNMPStarted());

    // Started again, the library works: a PDU can be made and a numeric identifier read.
    EXPECT_TRUE(InitNetSNMP());
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    ASSERT_NE(nullptr, pdu);
    snmp_free_pdu(pdu);
    oid name[MAX_OID_LEN];
    size_t length = MAX_OID_LEN;
    EXPECT_EQ(1, read_objid("1.3.6.1.2.1.1.1.0", name, &length));
    EXPECT_EQ(9u, length);
}

// Net-SNMP writes to standard error when no log handler is enabled. Nothing of it may reach
// standard error: not the lines of its start-up (it complains about every MIB module it cannot
// find), not its later log lines, not those of a session open.
TEST(NetSNMPLifecycle, NothingReachesStandardError)
{
    VScopedLock lock(VSNMPGlobalLock);
    ShutdownNetSNMP();
    StderrCapture capture;
    InitNetSNMP();
    snmp_log(LOG_ERR, "a line that must go nowhere\n");

    netsnmp_session settings;
    snmp_sess_init(&settings);
    settings.version = SNMP_VERSION_1;
    settings.peername = const_cast<char*>("udp:127.0.0.1:notaport");
    settings.community = reinterpret_cast<u_char*>(const_cast<char*>("public"));
    settings.community_len = 6;
    void* handle = snmp_sess_open(&settings);
    if (handle != nullptr) {
        snmp_sess_close(handle);
    }
    settings.peername = const_cast<char*>("udp:127.0.0.1:1");
    handle = snmp_sess_open(&settings);
    ASSERT_NE(nullptr, handle);
    snmp_sess_close(handle);
    EXPECT_EQ("", capture.Stop());
}

// The lock is re-entrant for its holder and excludes other threads.
TEST(VSNMPGlobalLock, ReentrantAndExclusive)
{
    std::atomic<bool> otherGotIt{false};
    std::thread other;
    {
        VScopedLock outer(VSNMPGlobalLock);
        {
            VScopedLock inner(VSNMPGlobalLock); // would deadlock if not re-entrant
            EXPECT_TRUE(InitNetSNMP());
        }
        other = std::thread([&] {
            VScopedLock lock(VSNMPGlobalLock);
            otherGotIt = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(otherGotIt);
    }
    other.join();
    EXPECT_TRUE(otherGotIt);
}
