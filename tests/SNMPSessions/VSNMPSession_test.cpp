// Sessions without an agent: the refused opens, the address rules, local bindings, the
// request checks, and the time-out against a peer that reads and never answers.
#include "Cmn/SNMPSDK2/VSNMPSession.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "Cmn/SNMPSDK2/VSNMPReactor.h"
#include "tests/SNMPSessions/SessionTestHelpers.h"
#include "tests/SNMPSDK2/LogLines.h"
#include "tests/Startup/LogCapture.h"

using namespace sessions_test;
using snmp_test::HasLine;
using VeltrixFramework::Common::VString;

namespace {

using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

VSNMPv3USMSessionSettings V3(int level, int keyKind = VSNMPUSMUser::kPassphrase)
{
    VSNMPv3USMSessionSettings settings;
    settings.user.securityName = u"labuser";
    settings.user.securityLevel = level;
    settings.user.authKeyKind = keyKind;
    settings.user.authPassphrase = u"longenough1";
    settings.user.authKey.assign(16, 0x5a);
    settings.user.privPassphrase = u"privenough1";
    settings.user.privKey.assign(16, 0xa5);
    return settings;
}

// One open that must be refused before anything reaches the network.
// log4cplus levels of the framework's levels 0 and 3.
constexpr int kTraceLevel = 0;
constexpr int kWarnLevel = 30000;

struct RefusedOpen {
    const char* name;
    std::function<VSNMPResult(VSNMPSession&, const VEndpoint& remote)> open;
    VSNMPResult expected;
    int level = kTraceLevel;
    const char* message = nullptr; // the one line logged; nullptr: nothing is logged
};

VSNMPResult OpenV1(VSNMPSession& session, const VString& community, const VEndpoint& remote, const VEndpoint& local,
                   bool broadcast)
{
    return session.open(VSNMPv1SessionSettings(community, 200, 0), remote, local, broadcast);
}

VSNMPResult OpenV3(VSNMPSession& session, const VSNMPv3USMSessionSettings& settings, const VEndpoint& remote)
{
    return session.open(settings, remote, VEndpoint(), false);
}

template <class Change>
std::function<VSNMPResult(VSNMPSession&, const VEndpoint&)> V3With(int level, int keyKind, Change change)
{
    return [=](VSNMPSession& session, const VEndpoint& remote) {
        VSNMPv3USMSessionSettings settings = V3(level, keyKind);
        change(settings);
        return OpenV3(session, settings, remote);
    };
}

const auto kNoChange = [](VSNMPv3USMSessionSettings&) {};
constexpr int kNoAuth = VSNMPUSMUser::kNoAuthNoPriv;
constexpr int kAuth = VSNMPUSMUser::kAuthNoPriv;
constexpr int kPriv = VSNMPUSMUser::kAuthPriv;

const RefusedOpen kRefusedOpens[] = {
    {"v1 empty community",
     [](VSNMPSession& s, const VEndpoint& r) { return OpenV1(s, u"", r, VEndpoint(), false); }, VSNMPResult::MISUSE,
     kWarnLevel, "Community is empty"},
    {"v2c empty community",
     [](VSNMPSession& s, const VEndpoint& r) {
         return s.open(VSNMPv2cSessionSettings(u"", 200, 0), r, VEndpoint(), false);
     },
     VSNMPResult::MISUSE, kWarnLevel, "Community is empty"},
    {"community without a code-page form",
     [](VSNMPSession& s, const VEndpoint& r) { return OpenV1(s, u"pub\u4e2dlic", r, VEndpoint(), false); },
     VSNMPResult::MISUSE,
     kTraceLevel, "[ERROR] VSNMPSession::open: the community has characters without a code-page form"},
    {"IPv6 remote with broadcast",
     [](VSNMPSession& s, const VEndpoint&) {
         return OpenV1(s, u"public", Endpoint("::1", 161), VEndpoint(0, true), true);
     },
     VSNMPResult::MISUSE, kTraceLevel, "[ERROR] VSNMPSession::openIsConsistent: IPv6 doesn't support broadcast"},
    {"IPv6 remote from an IPv4 address",
     [](VSNMPSession& s, const VEndpoint&) {
         return OpenV1(s, u"public", Endpoint("::1", 161), Endpoint("127.0.0.1", 0), false);
     },
     VSNMPResult::MISUSE,
     kTraceLevel, "[ERROR] VSNMPSession::openIsConsistent: local address must be of IPv6 type for IPv6 type remote endpoint"},
    {"IPv4 remote from ::",
     [](VSNMPSession& s, const VEndpoint& r) { return OpenV1(s, u"public", r, VEndpoint(0, true), false); },
     VSNMPResult::MISUSE,
     kTraceLevel, "[ERROR] VSNMPSession::openIsConsistent: local address must be of IPv4 type for IPv4 type remote endpoint"},
    {"IPv4 remote from an IPv6 address",
     [](VSNMPSession& s, const VEndpoint& r) { return OpenV1(s, u"public", r, Endpoint("::1", 0), false); },
     VSNMPResult::MISUSE,
     kTraceLevel, "[ERROR] VSNMPSession::openIsConsistent: local address must be of IPv4 type for IPv4 type remote endpoint"},
    {"v3 over IPv6 with broadcast",
     [](VSNMPSession& s, const VEndpoint&) {
         return s.open(V3(kNoAuth), Endpoint("::1", 161), VEndpoint(0, true), true);
     },
     VSNMPResult::MISUSE, kTraceLevel, "[ERROR] VSNMPSession::openIsConsistent: IPv6 doesn't support broadcast"},
    {"security engine id of 4 characters",
     V3With(kNoAuth, 0, [](VSNMPv3USMSessionSettings& s) { s.securityEngineId = u"abcd"; }), VSNMPResult::MISUSE,
     kTraceLevel, "[ERROR] VSNMPSession::open: security engine id must be between 5 and 32 characters long"},
    {"security engine id of 33 characters",
     V3With(kNoAuth, 0, [](VSNMPv3USMSessionSettings& s) { s.securityEngineId = u"abcdefghijklmnopqrstuvwxyz0123456"; }),
     VSNMPResult::MISUSE,
     kTraceLevel, "[ERROR] VSNMPSession::open: security engine id must be between 5 and 32 characters long"},
    {"context engine id of 4 characters",
     V3With(kNoAuth, 0, [](VSNMPv3USMSessionSettings& s) { s.contextEngineId = u"abcd"; }), VSNMPResult::MISUSE,
     kTraceLevel, "[ERROR] VSNMPSession::open: context engine id must be between 5 and 32 characters long"},
    {"context engine id of 33 characters",
     V3With(kNoAuth, 0, [](VSNMPv3USMSessionSettings& s) { s.contextEngineId = u"abcdefghijklmnopqrstuvwxyz0123456"; }),
     VSNMPResult::MISUSE,
     kTraceLevel, "[ERROR] VSNMPSession::open: context engine id must be between 5 and 32 characters long"},
    {"security engine id without a code-page form",
     V3With(kNoAuth, 0, [](VSNMPv3USMSessionSettings& s) { s.securityEngineId = u"engine\u4e2d"; }), VSNMPResult::MISUSE,
     kTraceLevel, "[ERROR] VSNMPSession::open: the security engine id has characters without a code-page form"},
    {"context engine id without a code-page form",
     V3With(kNoAuth, 0, [](VSNMPv3USMSessionSettings& s) { s.contextEngineId = u"engine\u4e2d"; }), VSNMPResult::MISUSE,
     kTraceLevel, "[ERROR] VSNMPSession::open: the context engine id has characters without a code-page form"},
    {"context name without a code-page form",
     V3With(kNoAuth, 0, [](VSNMPv3USMSessionSettings& s) { s.contextName = u"ctx\u4e2d"; }), VSNMPResult::MISUSE,
     kTraceLevel, "[ERROR] VSNMPSession::open: the context name has characters without a code-page form"},
    {"user name without a code-page form",
     V3With(kAuth, 0, [](VSNMPv3USMSessionSettings& s) { s.user.securityName = u"user\u4e2d"; }), VSNMPResult::MISUSE,
     kTraceLevel, "[ERROR] VSNMPSession::open: the user name has characters without a code-page form"},
    {"pass phrase without a code-page form",
     V3With(kAuth, 0, [](VSNMPv3USMSessionSettings& s) { s.user.authPassphrase = u"passphrase\u4e2d"; }),
     VSNMPResult::MISUSE,
     kTraceLevel, "[ERROR] VSNMPSession::open: the auth passphrase has characters without a code-page form"},
    {"empty pass phrase",
     V3With(kAuth, 0, [](VSNMPv3USMSessionSettings& s) { s.user.authPassphrase = u""; }), VSNMPResult::MISUSE,
     kTraceLevel, "[ERROR] SessionOpen: security auth passphrase must be specified"},
    {"pass phrase of 7 characters",
     V3With(kAuth, 0, [](VSNMPv3USMSessionSettings& s) { s.user.authPassphrase = u"1234567"; }),
     VSNMPResult::SECURITY_ERROR,
     kTraceLevel, "[ERROR] SessionOpen: security auth passphrase must be at least 8 characters long"},
    {"no master key", V3With(kAuth, VSNMPUSMUser::kMasterKey, [](VSNMPv3USMSessionSettings& s) { s.user.authKey.clear(); }),
     VSNMPResult::MISUSE, kTraceLevel, "[ERROR] SessionOpen: security auth master key must be specified"},
    {"master key of 33 bytes",
     V3With(kAuth, VSNMPUSMUser::kMasterKey, [](VSNMPv3USMSessionSettings& s) { s.user.authKey.assign(33, 1); }),
     VSNMPResult::SECURITY_ERROR, kTraceLevel, "[ERROR] SessionOpen: security auth master key cannot exceed 32 bytes"},
    {"no localized key",
     V3With(kAuth, VSNMPUSMUser::kLocalizedKey, [](VSNMPv3USMSessionSettings& s) { s.user.authKey.clear(); }),
     VSNMPResult::MISUSE, kTraceLevel, "[ERROR] SessionOpen: security auth localized key must be specified"},
    {"localized key of 33 bytes",
     V3With(kAuth, VSNMPUSMUser::kLocalizedKey, [](VSNMPv3USMSessionSettings& s) { s.user.authKey.assign(33, 1); }),
     VSNMPResult::SECURITY_ERROR,
     kTraceLevel, "[ERROR] SessionOpen: security auth localized key cannot exceed 32 bytes"},
    {"unknown key kind", V3With(kAuth, 5, kNoChange), VSNMPResult::UNKNOWN},
    {"SHA-1 authentication",
     V3With(kAuth, 0, [](VSNMPv3USMSessionSettings& s) { s.user.authProtocol = VSNMPUSMUser::kAuthSHA1; }),
     VSNMPResult::SECURITY_ERROR,
     kTraceLevel, "[ERROR] SessionOpen: you need to have advanced cryptography support in order to use HMACSHA1"},
    {"unknown authentication protocol",
     V3With(kAuth, 0, [](VSNMPv3USMSessionSettings& s) { s.user.authProtocol = 7; }), VSNMPResult::UNKNOWN},
    {"privacy with DES and valid keys", V3With(kPriv, 0, kNoChange), VSNMPResult::SECURITY_ERROR,
     kTraceLevel, "[ERROR] SessionOpen: you need to have advanced cryptography support in order to use privacy"},
    {"privacy with AES and master keys",
     V3With(kPriv, VSNMPUSMUser::kMasterKey,
            [](VSNMPv3USMSessionSettings& s) {
                s.user.privProtocol = VSNMPUSMUser::kPrivAES;
                s.user.privKeyKind = VSNMPUSMUser::kMasterKey;
            }),
     VSNMPResult::SECURITY_ERROR,
     kTraceLevel, "[ERROR] SessionOpen: you need to have advanced cryptography support in order to use privacy"},
    {"privacy with SHA-1", V3With(kPriv, 0, [](VSNMPv3USMSessionSettings& s) { s.user.authProtocol = 1; }),
     VSNMPResult::SECURITY_ERROR,
     kTraceLevel, "[ERROR] SessionOpen: you need to have advanced cryptography support in order to use HMACSHA1"},
    {"unknown security level", V3With(9, 0, kNoChange), VSNMPResult::UNKNOWN},
    // The address rules are checked before the community is converted.
    {"community without a code-page form to IPv6 with broadcast",
     [](VSNMPSession& s, const VEndpoint&) {
         return OpenV1(s, u"pub\u4e2dlic", Endpoint("::1", 161), VEndpoint(0, true), true);
     },
     VSNMPResult::MISUSE, kTraceLevel, "[ERROR] VSNMPSession::openIsConsistent: IPv6 doesn't support broadcast"},
};

TEST(VSNMPSessionOpen, RefusedOpensLeaveTheSessionClosedAndSendNothing)
{
    SilentPeer peer;
    for (const RefusedOpen& test : kRefusedOpens) {
        VSNMPSession session;
        {
            StartupTest::LogCapture log("VF_SNMP_SDK2");
            EXPECT_EQ(test.open(session, peer.endpoint()), test.expected) << test.name;
            const auto lines = log.lines();
            if (test.message == nullptr) {
                EXPECT_TRUE(lines.empty()) << test.name;
            } else {
                ASSERT_EQ(lines.size(), 1u) << test.name;
                EXPECT_EQ(lines[0].message, test.message) << test.name;
                EXPECT_EQ(lines[0].level, test.level) << test.name;
            }
        }
        EXPECT_FALSE(session.isOpen()) << test.name;
        VSNMPPDU response;
        EXPECT_EQ(session.sendSync(Request(VSNMPCommand::Get, {kSysDescr0}), response), VSNMPResult::MISUSE)
            << test.name;
        EXPECT_EQ(session.getLocalEndpoint().port(), 0) << test.name;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(peer.received(), 0);
}

TEST(VSNMPSessionOpen, OpeningAnOpenSessionIsRefusedAndChangesNothing)
{
    SilentPeer peer;
    VSNMPSession session;
    ASSERT_EQ(session.open(VSNMPv2cSessionSettings(u"public", 200, 0), peer.endpoint(), VEndpoint(), false),
              VSNMPResult::SUCCESS);
    EXPECT_EQ(session.open(VSNMPv1SessionSettings(u"other", 200, 0), Endpoint("127.0.0.2", 161), VEndpoint(), true),
              VSNMPResult::MISUSE);
    EXPECT_EQ(session.open(V3(kNoAuth), Endpoint("127.0.0.2", 161), VEndpoint(), false), VSNMPResult::MISUSE);
    EXPECT_EQ(session.peer().port(), peer.endpoint().port());
    EXPECT_FALSE(session.isBroadcast());
}

// Which socket binding each combination of remote and local endpoint gives.
struct Binding {
    const char* name;
    const char* remote;
    const char* local;
    std::uint16_t localPort; // 0: the system chooses
    bool v6;
};

const Binding kBindings[] = {
    {"IPv4 from a given address", "127.0.0.1", "127.0.0.1", 0, false},
    {"IPv4 from a given endpoint", "127.0.0.1", "127.0.0.1", 16321, false},
    {"IPv4 from 0.0.0.0 with a port", "127.0.0.1", "0.0.0.0", 16322, false},
    {"IPv6 from ::", "::1", "::", 0, true},
    {"IPv6 from [::] with a port", "::1", "::", 16323, true},
};

TEST(VSNMPSessionOpen, LocalBindingsAndTheLocalEndpoint)
{
    for (const Binding& test : kBindings) {
        VSNMPSession session;
        const VEndpoint local = Endpoint(test.local, test.localPort);
        ASSERT_EQ(session.open(VSNMPv2cSessionSettings(u"public", 200, 0), Endpoint(test.remote, 161), local, false),
                  VSNMPResult::SUCCESS)
            << test.name;
        const VEndpoint bound = session.getLocalEndpoint();
        EXPECT_EQ(bound.isV6(), test.v6) << test.name;
        EXPECT_NE(bound.port(), 0) << test.name;
        if (test.localPort != 0) {
            EXPECT_EQ(bound.port(), test.localPort) << test.name;
        }
        session.close();
        EXPECT_FALSE(session.isOpen()) << test.name;
        const VEndpoint closed = session.getLocalEndpoint();
        EXPECT_FALSE(closed.isV6()) << test.name;
        EXPECT_TRUE(closed.address().isAny()) << test.name;
        EXPECT_EQ(closed.port(), 0) << test.name;
        EXPECT_FALSE(session.peer().isV6()) << test.name;
    }
}

TEST(VSNMPSessionOpen, IPv6RemoteFromTheIPv4AnyAddressIsAccepted)
{
    VSNMPSession session;
    EXPECT_EQ(session.open(VSNMPv1SessionSettings(u"public", 200, 0), Endpoint("::1", 161), VEndpoint(), false),
              VSNMPResult::SUCCESS);
    EXPECT_TRUE(session.peer().isV6());
}

// An IPv6 session's fixed local port is a port of IPv6 alone: an IPv4 session may hold the same
// number, whichever of the two opens first.
TEST(VSNMPSessionOpen, IPv4AndIPv6SessionsShareALocalPortNumber)
{
    struct Case {
        const char* name;
        bool v6First;
        std::uint16_t port;
    };
    const Case cases[] = {{"IPv4 first", false, 16361}, {"IPv6 first", true, 16362}};
    for (const Case& test : cases) {
        VSNMPSession v4;
        VSNMPSession v6;
        auto openV4 = [&] {
            return v4.open(VSNMPv2cSessionSettings(u"public", 200, 0), Endpoint("127.0.0.1", 161),
                           Endpoint("0.0.0.0", test.port), false);
        };
        auto openV6 = [&] {
            return v6.open(VSNMPv2cSessionSettings(u"public", 200, 0), Endpoint("::1", 161), Endpoint("::", test.port),
                           false);
        };
        if (test.v6First) {
            ASSERT_EQ(openV6(), VSNMPResult::SUCCESS) << test.name;
            EXPECT_EQ(openV4(), VSNMPResult::SUCCESS) << test.name;
        } else {
            ASSERT_EQ(openV4(), VSNMPResult::SUCCESS) << test.name;
            EXPECT_EQ(openV6(), VSNMPResult::SUCCESS) << test.name;
        }
        EXPECT_EQ(v4.getLocalEndpoint().port(), test.port) << test.name;
        EXPECT_EQ(v6.getLocalEndpoint().port(), test.port) << test.name;
        EXPECT_TRUE(v6.getLocalEndpoint().isV6()) << test.name;
    }
}

TEST(VSNMPSessionOpen, BusyLocalPortFailsAndLeavesNothingOpen)
{
    VSNMPSession first;
    ASSERT_EQ(first.open(VSNMPv2cSessionSettings(u"public", 200, 0), Endpoint("127.0.0.1", 161),
                         Endpoint("127.0.0.1", 16331), false),
              VSNMPResult::SUCCESS);
    VSNMPSession second;
    EXPECT_EQ(second.open(VSNMPv2cSessionSettings(u"public", 200, 0), Endpoint("127.0.0.1", 161),
                          Endpoint("127.0.0.1", 16331), false),
              VSNMPResult::IO_ERROR);
    EXPECT_FALSE(second.isOpen());
    // The first session's socket survived the second one's failed replacement.
    EXPECT_EQ(first.getLocalEndpoint().port(), 16331);
}

TEST(VSNMPSessionSend, RequestsThatCannotBeSentAreRefused)
{
    SilentPeer peer;
    VSNMPSession closed;
    VSNMPPDU response;
    RecordingCallback callback;
    EXPECT_EQ(closed.sendSync(Request(VSNMPCommand::Get, {kSysDescr0}), response), VSNMPResult::MISUSE);
    EXPECT_EQ(closed.sendAsync(Request(VSNMPCommand::Get, {kSysDescr0}), &callback), VSNMPResult::MISUSE);

    VSNMPSession session;
    ASSERT_EQ(session.open(VSNMPv2cSessionSettings(u"public", 200, 0), peer.endpoint(), VEndpoint(), false),
              VSNMPResult::SUCCESS);
    EXPECT_EQ(session.sendSync(VSNMPPDU(), response), VSNMPResult::MISUSE);
    EXPECT_EQ(session.sendAsync(VSNMPPDU(), &callback), VSNMPResult::MISUSE);
    {
        StartupTest::LogCapture log("VF_SNMP_SDK2");
        EXPECT_EQ(session.sendSync(Request(VSNMPCommand::Response, {kSysDescr0}), response), VSNMPResult::MISUSE);
        EXPECT_EQ(session.sendAsync(Request(VSNMPCommand::Response, {kSysDescr0}), &callback), VSNMPResult::MISUSE);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].message, "[ERROR] VSNMPSession::sendSync: PDU passed is not a request-PDU");
        EXPECT_EQ(lines[1].message, "[ERROR] VSNMPSession::sendAsync: PDU passed is not a request-PDU");
    }
    EXPECT_EQ(session.sendAsync(Request(VSNMPCommand::Get, {kSysDescr0}), nullptr), VSNMPResult::MISUSE);
    EXPECT_FALSE(response.isValid());
    EXPECT_TRUE(callback.calls.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(peer.received(), 0);
}

TEST(VSNMPSessionSend, SilentPeerTimesOutAfterEveryRetryAndLeavesTheResponseAlone)
{
    struct Case {
        const char* name;
        bool v6;
        std::int32_t timeout;
        std::int32_t retries;
    };
    const Case cases[] = {{"IPv4, 2 retries", false, 150, 2}, {"IPv6, 1 retry", true, 200, 1}};
    for (const Case& test : cases) {
        SilentPeer peer(test.v6);
        VSNMPSession session;
        ASSERT_EQ(session.open(VSNMPv2cSessionSettings(u"public", test.timeout, test.retries), peer.endpoint(),
                               VEndpoint(0, test.v6), false),
                  VSNMPResult::SUCCESS)
            << test.name;
        VSNMPPDU response = Request(VSNMPCommand::GetNext, {kSysName0});
        const std::uint32_t before = response.requestId();
        const VSNMPPDU request = Request(VSNMPCommand::Get, {kSysDescr0});
        StartupTest::LogCapture log("VF_SNMP_SDK2");
        const auto start = Clock::now();
        EXPECT_EQ(session.sendSync(request, response), VSNMPResult::TIMEOUT) << test.name;
        const long elapsed = MillisecondsSince(start);
        EXPECT_TRUE(HasLine(log, kTraceLevel, "[ERROR] VSNMPSession::sendSync timeout")) << test.name;
        const long expected = test.timeout * (test.retries + 1);
        EXPECT_GE(elapsed, expected - 20) << test.name;
        EXPECT_LT(elapsed, expected + 1500) << test.name;
        EXPECT_TRUE(response.isValid()) << test.name;
        EXPECT_EQ(response.requestId(), before) << test.name;
        EXPECT_EQ(response.command(), VSNMPCommand::GetNext) << test.name;
        EXPECT_EQ(request.command(), VSNMPCommand::Get) << test.name;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(peer.received(), test.retries + 1) << test.name;
    }
}

// A send that the library fails inside the call (the session's descriptor turned into the
// write end of a pipe: sendto() refuses it) is reported once, by the result: the callback is
// never called for it, and nothing of it stays with the library.
TEST(VSNMPSessionSend, SendThatFailsInsideTheLibraryIsReportedOnceByItsResult)
{
    struct Case {
        const char* name;
        bool async;
        std::uint16_t port;
    };
    const Case cases[] = {{"sendAsync", true, 16371}, {"sendSync", false, 16372}};
    for (const Case& test : cases) {
        SilentPeer peer;
        VSNMPSession session;
        // A fixed local port binds the socket at the open, so it can be found before any send.
        ASSERT_EQ(session.open(VSNMPv2cSessionSettings(u"public", 200, 1), peer.endpoint(),
                               Endpoint("127.0.0.1", test.port), false),
                  VSNMPResult::SUCCESS)
            << test.name;
        const int fd = SocketOfPort(test.port);
        ASSERT_GE(fd, 0) << test.name;
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        ASSERT_EQ(dup2(pipeEnds[1], fd), fd);
        close(pipeEnds[1]);

        StartupTest::LogCapture log("VF_SNMP_SDK2");
        RecordingCallback callback;
        VSNMPPDU response = Request(VSNMPCommand::GetNext, {kSysName0});
        const VSNMPPDU request = Request(VSNMPCommand::Get, {kSysDescr0});
        const VSNMPResult result =
            test.async ? session.sendAsync(request, &callback) : session.sendSync(request, response);
        EXPECT_EQ(result, VSNMPResult::IO_ERROR) << test.name;
        const std::string operation = test.async ? "sendAsync" : "sendSync";
        EXPECT_TRUE(HasLine(log, kTraceLevel, "[ERROR] VSNMPSession::" + operation + " error: -12, 'Failure in sendto'"))
            << test.name;
        if (test.async) {
            // The library did report the failure to the request inside the send.
            EXPECT_TRUE(HasLine(log, kTraceLevel,
                                "[ERROR] VSNMPSession::SessionCallback error: request " +
                                    std::to_string(request.requestId()) +
                                    " could not be sent: -12, 'Failure in sendto'"))
                << test.name;
        }
        EXPECT_EQ(response.command(), VSNMPCommand::GetNext) << test.name;

        VSNMPReactor reactor;
        reactor.addSession(&session);
        const auto start = Clock::now();
        EXPECT_FALSE(reactor.run(1000)) << test.name << ": the library still holds the request";
        EXPECT_LT(MillisecondsSince(start), 500) << test.name;
        EXPECT_TRUE(callback.calls.empty()) << test.name;
        session.close();
        close(pipeEnds[0]);
        EXPECT_EQ(peer.received(), 0) << test.name;
    }
}

// While one thread waits for a silent peer (a synchronous exchange, or the engine discovery
// that the first request to an SNMPv3 peer without a given engine id makes), another thread's
// exchange is sent, times out and returns: the waiting thread does not hold the stack's lock.
TEST(VSNMPSessionSend, AWaitForASilentPeerHoldsUpOnlyItsOwnThread)
{
    struct Case {
        const char* name;
        bool v3;
        bool async;
        const char* expectedLine;
    };
    const Case cases[] = {
        {"sendSync", false, false, "[ERROR] VSNMPSession::sendSync timeout"},
        {"sendSync, SNMPv3 engine discovery", true, false, "[ERROR] VSNMPSession::sendSync error: -24, 'Timeout'"},
        {"sendAsync, SNMPv3 engine discovery", true, true, "[ERROR] VSNMPSession::sendAsync error: -24, 'Timeout'"},
    };
    for (const Case& test : cases) {
        SilentPeer slowPeer;
        SilentPeer quickPeer;
        VSNMPSession slow;
        if (test.v3) {
            VSNMPv3USMSessionSettings settings;
            settings.timeout = 1500;
            settings.retries = 1;
            settings.user.securityName = u"labnoauth";
            ASSERT_EQ(slow.open(settings, slowPeer.endpoint(), VEndpoint(), false), VSNMPResult::SUCCESS) << test.name;
        } else {
            ASSERT_EQ(slow.open(VSNMPv2cSessionSettings(u"public", 1500, 1), slowPeer.endpoint(), VEndpoint(), false),
                      VSNMPResult::SUCCESS)
                << test.name;
        }
        VSNMPSession quick;
        ASSERT_EQ(quick.open(VSNMPv2cSessionSettings(u"public", 100, 0), quickPeer.endpoint(), VEndpoint(), false),
                  VSNMPResult::SUCCESS)
            << test.name;

        StartupTest::LogCapture log("VF_SNMP_SDK2");
        RecordingCallback callback;
        std::atomic<bool> slowDone{false};
        VSNMPResult slowResult = VSNMPResult::SUCCESS;
        std::thread waiter([&] {
            VSNMPPDU response;
            slowResult = test.async ? slow.sendAsync(Request(VSNMPCommand::Get, {kSysDescr0}), &callback)
                                    : slow.sendSync(Request(VSNMPCommand::Get, {kSysDescr0}), response);
            slowDone = true;
        });
        // The slow exchange is waiting once its first datagram has arrived.
        for (int i = 0; i < 500 && slowPeer.received() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_GE(slowPeer.received(), 1) << test.name;
        VSNMPPDU response;
        EXPECT_EQ(quick.sendSync(Request(VSNMPCommand::Get, {kSysDescr0}), response), VSNMPResult::TIMEOUT)
            << test.name;
        EXPECT_FALSE(slowDone) << test.name << ": the quick exchange waited for the slow one";
        waiter.join();
        EXPECT_EQ(slowResult, VSNMPResult::TIMEOUT) << test.name;
        EXPECT_TRUE(HasLine(log, kTraceLevel, test.expectedLine)) << test.name;
        EXPECT_TRUE(callback.calls.empty()) << test.name;
        EXPECT_EQ(slowPeer.received(), 2) << test.name << ": one send and one retry";
    }
}

} // namespace
