// The reactor without an agent: its limits, the slices against a silent peer, time-outs
// delivered once, a retransmission that cannot be sent, a session closed from its own
// callback, and the tick timer across the wrap of the 32-bit tick count.
#include "Cmn/SNMPSDK2/VSNMPReactor.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Cmn/SNMPSDK2/VTickTimer.h"
#include "tests/SNMPSDK2/LogLines.h"
#include "tests/SNMPSessions/SessionTestHelpers.h"
#include "tests/Startup/LogCapture.h"

using namespace sessions_test;
using snmp_test::HasLine;

namespace {

using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(VTickTimer, ElapsedIsModularAcrossTheWrap)
{
    struct Case {
        const char* name;
        std::uint32_t start;
        std::uint32_t now;
        std::uint32_t elapsed;
    };
    const Case cases[] = {
        {"no time", 1000, 1000, 0},
        {"plain span", 1000, 1250, 250},
        {"5 ms before the wrap, read 5 after it", 0xFFFFFFFBu, 5, 10},
        {"at the wrap", 0xFFFFFFFFu, 0, 1},
        {"longest span", 1, 0, 0xFFFFFFFFu},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(VTickTimer(test.start).elapsedAt(test.now), test.elapsed) << test.name;
    }
    const VTickTimer now;
    EXPECT_LT(now.elapsed(), 1000u);
}

TEST(VSNMPReactor, HoldsAtMost64SessionsEachOnce)
{
    VSNMPReactor reactor;
    EXPECT_EQ(VSNMPReactor::capacity(), 64u);
    EXPECT_EQ(reactor.size(), 0u);
    std::vector<std::unique_ptr<VSNMPSession>> sessions;
    for (int i = 0; i < 65; ++i) {
        sessions.push_back(std::make_unique<VSNMPSession>());
    }
    for (int i = 0; i < 64; ++i) {
        EXPECT_TRUE(reactor.addSession(sessions[i].get())) << i;
    }
    EXPECT_TRUE(reactor.addSession(sessions[10].get())) << "a held session stays held";
    EXPECT_EQ(reactor.size(), 64u);
    EXPECT_FALSE(reactor.addSession(sessions[64].get())) << "the 65th is refused";
    EXPECT_EQ(reactor.size(), 64u);
    EXPECT_FALSE(reactor.addSession(nullptr));
    EXPECT_FALSE(reactor.removeSession(sessions[64].get())) << "never added";
    EXPECT_TRUE(reactor.removeSession(sessions[0].get()));
    EXPECT_FALSE(reactor.removeSession(sessions[0].get()));
    EXPECT_EQ(reactor.size(), 63u);
    EXPECT_TRUE(reactor.addSession(sessions[64].get()));
    EXPECT_EQ(reactor.size(), 64u);
}

TEST(VSNMPReactor, NothingPendingReturnsFalseAtOnce)
{
    VSNMPReactor empty;
    auto start = Clock::now();
    EXPECT_FALSE(empty.run(2000));
    // Closed sessions and open sessions without requests have nothing pending either.
    VSNMPReactor idle;
    VSNMPSession closed;
    VSNMPSession open;
    ASSERT_EQ(open.open(VSNMPv2cSessionSettings(u"public", 200, 0), Endpoint("127.0.0.1", 161), VEndpoint(), false),
              VSNMPResult::SUCCESS);
    idle.addSession(&closed);
    idle.addSession(&open);
    EXPECT_FALSE(idle.run(2000));
    EXPECT_LT(MillisecondsSince(start), 1000);
}

TEST(VSNMPReactor, SilentPeerRunsInSlicesAndTimesOutOnce)
{
    SilentPeer peer;
    VSNMPSession session;
    ASSERT_EQ(session.open(VSNMPv2cSessionSettings(u"public", 1000, 0), peer.endpoint(), VEndpoint(), false),
              VSNMPResult::SUCCESS);
    VSNMPReactor reactor;
    reactor.addSession(&session);
    RecordingCallback callback;
    ASSERT_EQ(session.sendAsync(Request(VSNMPCommand::Get, {kSysDescr0}), &callback), VSNMPResult::SUCCESS);

    StartupTest::LogCapture log("VF_SNMP_SDK2");
    const auto start = Clock::now();
    int slices = 0;
    while (callback.calls.empty() && slices < 20) {
        const auto sliceStart = Clock::now();
        const bool pending = reactor.run(250);
        // The slice that delivers the time-out may end early, as nothing is pending after it.
        EXPECT_TRUE(pending || !callback.calls.empty()) << "slice " << slices;
        const long slice = MillisecondsSince(sliceStart);
        EXPECT_GE(slice, 200) << "slice " << slices;
        EXPECT_LT(slice, 700) << "slice " << slices;
        ++slices;
    }
    ASSERT_EQ(callback.calls.size(), 1u);
    EXPECT_EQ(callback.calls[0].result, VSNMPResult::TIMEOUT);
    EXPECT_FALSE(callback.calls[0].hadPdu);
    EXPECT_EQ(callback.calls[0].session, &session);
    EXPECT_GE(MillisecondsSince(start), 950);
    EXPECT_EQ(slices, 4);
    EXPECT_TRUE(HasLine(log, 0,
                        "[ERROR] VSNMPSession::SessionCallback error: request " +
                            std::to_string(callback.calls[0].requestId) + " timed out"));

    const auto after = Clock::now();
    EXPECT_FALSE(reactor.run(250));
    EXPECT_LT(MillisecondsSince(after), 150);
    EXPECT_EQ(callback.calls.size(), 1u);
    EXPECT_EQ(peer.received(), 1);
}

TEST(VSNMPReactor, RetransmissionThatCannotBeSentEndsTheRequestOnceAsIOError)
{
    SilentPeer peer;
    VSNMPSession session;
    ASSERT_EQ(session.open(VSNMPv2cSessionSettings(u"public", 150, 3), peer.endpoint(), VEndpoint(), false),
              VSNMPResult::SUCCESS);
    RecordingCallback callback;
    ASSERT_EQ(session.sendAsync(Request(VSNMPCommand::Get, {kSysDescr0}), &callback), VSNMPResult::SUCCESS);
    // After the first datagram, the session's descriptor becomes the write end of a pipe: it
    // never turns readable, and every retransmission fails (not a socket).
    const int fd = SocketOfPort(session.getLocalEndpoint().port());
    ASSERT_GE(fd, 0);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    ASSERT_EQ(dup2(pipeEnds[1], fd), fd);
    close(pipeEnds[1]);

    VSNMPReactor reactor;
    reactor.addSession(&session);
    for (int i = 0; i < 20 && reactor.run(250); ++i) {
    }
    ASSERT_EQ(callback.calls.size(), 1u);
    EXPECT_EQ(callback.calls[0].result, VSNMPResult::IO_ERROR);
    EXPECT_FALSE(reactor.run(250));
    EXPECT_EQ(callback.calls.size(), 1u);
    session.close();
    close(pipeEnds[0]);
}

// Closes its session from inside the time-out call and sends nothing more.
class ClosingCallback : public VSNMPCallback {
public:
    bool operator()(VSNMPResult result, VSNMPSession* session, std::uint32_t, const VSNMPPDU&) override
    {
        results.push_back(result);
        session->close();
        sendAfterClose = session->sendAsync(Request(VSNMPCommand::Get, {kSysDescr0}), this);
        return true;
    }
    std::vector<VSNMPResult> results;
    VSNMPResult sendAfterClose = VSNMPResult::SUCCESS;
};

TEST(VSNMPReactor, SessionClosedFromItsOwnCallbackClosesAfterTheCall)
{
    SilentPeer peer;
    VSNMPSession session;
    ASSERT_EQ(session.open(VSNMPv2cSessionSettings(u"public", 100, 0), peer.endpoint(), VEndpoint(), false),
              VSNMPResult::SUCCESS);
    ClosingCallback callback;
    RecordingCallback second;
    ASSERT_EQ(session.sendAsync(Request(VSNMPCommand::Get, {kSysDescr0}), &callback), VSNMPResult::SUCCESS);
    ASSERT_EQ(session.sendAsync(Request(VSNMPCommand::Get, {kSysName0}), &second), VSNMPResult::SUCCESS);
    VSNMPReactor reactor;
    reactor.addSession(&session);
    for (int i = 0; i < 10 && reactor.run(250); ++i) {
    }
    EXPECT_FALSE(session.isOpen());
    EXPECT_EQ(callback.results.size(), 1u);
    EXPECT_EQ(callback.sendAfterClose, VSNMPResult::MISUSE);
    // The other request was dropped with the session: its callback is never called.
    EXPECT_TRUE(second.calls.empty());
    EXPECT_FALSE(reactor.run(100));
}

} // namespace

namespace {

// An SNMPv3 request without a known engine id first makes the library discover the engine,
// which Net-SNMP 5.9 does inside the send, waiting for the probe's answer. Against a silent
// peer the request gets exactly one outcome: either the send itself fails (5.9 reports the
// probe's TIMEOUT) and the callback is never called, or the callback gets one final call.
TEST(VSNMPReactor, V3WithoutEngineIdToASilentPeerEndsOnce)
{
    SilentPeer peer;
    VSNMPSession session;
    VSNMPv3USMSessionSettings settings;
    settings.timeout = 100;
    settings.retries = 1;
    settings.user.securityName = u"labnoauth";
    ASSERT_EQ(session.open(settings, peer.endpoint(), VEndpoint(), false), VSNMPResult::SUCCESS);
    RecordingCallback callback;
    const VSNMPResult sent = session.sendAsync(Request(VSNMPCommand::Get, {kSysDescr0}), &callback);
    VSNMPReactor reactor;
    reactor.addSession(&session);
    for (int i = 0; i < 20 && reactor.run(250); ++i) {
    }
    if (sent == VSNMPResult::SUCCESS) {
        ASSERT_EQ(callback.calls.size(), 1u);
        EXPECT_EQ(callback.calls[0].result, VSNMPResult::TIMEOUT);
    } else {
        EXPECT_TRUE(callback.calls.empty());
    }
}

} // namespace
