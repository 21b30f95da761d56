// Sessions and the reactor against real agents in the namespace lab: two snmpd agents (one
// with SNMPv3 users and a fixed engine id) and one snmpsim agent on the client's first link.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/lcd_time.h>

#include <fcntl.h>
#include <net/if.h>
#include <sys/resource.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Cmn/Common/VScopedLock.h"
#include "Cmn/SNMPSDK2/NetSNMPAdapter.h"
#include "Cmn/SNMPSDK2/VSNMPGlobalLock.h"
#include "Cmn/SNMPSDK2/VSNMPReactor.h"
#include "tests/SNMPSDK2/LogLines.h"
#include "tests/SNMPSessions/SessionTestHelpers.h"
#include "tests/Startup/LogCapture.h"
#include "tests/lab/LabNetwork.h"
#include "tests/lab/LabSuite.h"

using namespace sessions_test;
using namespace TalvexLab;

namespace {

// The engine id the v3 agent runs with, as text (the session gives engine ids as the bytes of
// their text).
const std::string kEngineId = "TalvexLabEngine1";
const std::string kPassphrase = "labpass123";

const LabHost kV3Agent = SnmpdHost(0, 11,
                                   "rocommunity public\n"
                                   "rocommunity6 public\n"
                                   "sysDescr Lab agent 11\n"
                                   "sysName agent-11\n"
                                   "exactEngineID " + kEngineId + "\n"
                                   "createUser labnoauth\n"
                                   "createUser labmd5 MD5 \"" + kPassphrase + "\"\n"
                                   "createUser labwrong MD5 \"rightpass9\"\n"
                                   "rouser labnoauth noauth\n"
                                   "rouser labmd5 auth\n"
                                   "rouser labwrong auth\n");
const LabHost kPrinter = SnmpsimHost(0, 12,
                                     "1.3.6.1.2.1.1.1.0|4|Lab printer 12\n"
                                     "1.3.6.1.2.1.1.5.0|4|printer-12\n"
                                     "1.3.6.1.2.1.25.3.5.1.1.1|2|3\n");
const LabHost kSecondAgent = SnmpdHost(0, 13,
                                       "rocommunity public\n"
                                       "sysDescr Lab agent 13\n"
                                       "sysName agent-13\n");

// One lab for every test of the suite that runs in this process.
class SessionsLab : public LabSuite<SessionsLab> {
public:
    static std::vector<LabHost> LabHosts() { return {kV3Agent, kPrinter, kSecondAgent}; }
};

using Bytes = std::vector<std::uint8_t>;

Bytes Md5(const Bytes& data)
{
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_md5(), nullptr);
    digest.resize(length);
    return digest;
}

// The user key Ku of a pass phrase (the pass phrase repeated to 1 MiB, hashed), computed with
// OpenSSL rather than with the library the session uses.
Bytes MasterKey(const std::string& passphrase)
{
    Bytes stream(1048576);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        stream[i] = static_cast<std::uint8_t>(passphrase[i % passphrase.size()]);
    }
    return Md5(stream);
}

// Kul = MD5(Ku | engine id | Ku).
Bytes LocalizedKey(const Bytes& master, const std::string& engineId)
{
    Bytes input(master);
    input.insert(input.end(), engineId.begin(), engineId.end());
    input.insert(input.end(), master.begin(), master.end());
    return Md5(input);
}

struct SyncCase {
    const char* name;
    const LabHost* agent;
    std::function<VSNMPResult(VSNMPSession&, const VEndpoint& remote)> open;
    const char* expectedDescr;
};

VSNMPv3USMSessionSettings V3(const char* user, int level, int keyKind, bool withEngine)
{
    VSNMPv3USMSessionSettings settings;
    settings.timeout = 1000;
    settings.retries = 2;
    settings.user.securityName = Wide(user).c_str();
    settings.user.securityLevel = level;
    settings.user.authKeyKind = keyKind;
    if (keyKind == VSNMPUSMUser::kPassphrase) {
        settings.user.authPassphrase = Wide(kPassphrase).c_str();
    } else if (keyKind == VSNMPUSMUser::kMasterKey) {
        settings.user.authKey = MasterKey(kPassphrase);
    } else {
        settings.user.authKey = LocalizedKey(MasterKey(kPassphrase), kEngineId);
    }
    if (withEngine) {
        settings.securityEngineId = Wide(kEngineId).c_str();
    }
    return settings;
}

std::function<VSNMPResult(VSNMPSession&, const VEndpoint&)> OpenV3(const char* user, int level, int keyKind,
                                                                     bool withEngine)
{
    return [=](VSNMPSession& session, const VEndpoint& remote) {
        return session.open(V3(user, level, keyKind, withEngine), remote, VEndpoint(), false);
    };
}

std::function<VSNMPResult(VSNMPSession&, const VEndpoint&)> OpenV1()
{
    return [](VSNMPSession& session, const VEndpoint& remote) {
        return session.open(VSNMPv1SessionSettings(u"public", 1000, 2), remote, VEndpoint(), false);
    };
}

std::function<VSNMPResult(VSNMPSession&, const VEndpoint&)> OpenV2c()
{
    return [](VSNMPSession& session, const VEndpoint& remote) {
        return session.open(VSNMPv2cSessionSettings(u"public", 1000, 2), remote, VEndpoint(), false);
    };
}

constexpr int kNoAuth = VSNMPUSMUser::kNoAuthNoPriv;
constexpr int kAuth = VSNMPUSMUser::kAuthNoPriv;

const SyncCase kSyncCases[] = {
    {"v1 to snmpsim", &kPrinter, OpenV1(), "Lab printer 12"},
    {"v2c to snmpsim", &kPrinter, OpenV2c(), "Lab printer 12"},
    {"v1 to snmpd", &kV3Agent, OpenV1(), "Lab agent 11"},
    {"v2c to snmpd", &kSecondAgent, OpenV2c(), "Lab agent 13"},
    {"v3 noAuthNoPriv", &kV3Agent, OpenV3("labnoauth", kNoAuth, 0, false), "Lab agent 11"},
    {"v3 noAuthNoPriv, engine id given", &kV3Agent, OpenV3("labnoauth", kNoAuth, 0, true), "Lab agent 11"},
    {"v3 MD5 pass phrase", &kV3Agent, OpenV3("labmd5", kAuth, VSNMPUSMUser::kPassphrase, false), "Lab agent 11"},
    {"v3 MD5 pass phrase, engine id given", &kV3Agent, OpenV3("labmd5", kAuth, VSNMPUSMUser::kPassphrase, true),
     "Lab agent 11"},
    {"v3 MD5 master key", &kV3Agent, OpenV3("labmd5", kAuth, VSNMPUSMUser::kMasterKey, false), "Lab agent 11"},
    {"v3 MD5 master key, engine id given", &kV3Agent, OpenV3("labmd5", kAuth, VSNMPUSMUser::kMasterKey, true),
     "Lab agent 11"},
    {"v3 MD5 localized key", &kV3Agent, OpenV3("labmd5", kAuth, VSNMPUSMUser::kLocalizedKey, false), "Lab agent 11"},
    {"v3 MD5 localized key, engine id given", &kV3Agent, OpenV3("labmd5", kAuth, VSNMPUSMUser::kLocalizedKey, true),
     "Lab agent 11"},
};

// One session per case, each opened, used for a GET and a GET-NEXT and closed in turn.
TEST_F(SessionsLab, SyncGetAndGetNextInEveryVersionAndKeyForm)
{
    InClient([] {
        for (const SyncCase& test : kSyncCases) {
            VSNMPSession session;
            ASSERT_EQ(test.open(session, Endpoint(test.agent->ipv4(), 161)), VSNMPResult::SUCCESS) << test.name;

            VSNMPPDU response;
            ASSERT_EQ(session.sendSync(Request(VSNMPCommand::Get, {kSysDescr0}), response), VSNMPResult::SUCCESS)
                << test.name;
            EXPECT_EQ(response.command(), VSNMPCommand::Response) << test.name;
            EXPECT_EQ(response.errorStatus(), VSNMPErrorStatus::NoError) << test.name;
            EXPECT_EQ(FirstValueText(response), test.expectedDescr) << test.name;

            VSNMPPDU next;
            ASSERT_EQ(session.sendSync(Request(VSNMPCommand::GetNext, {kSysDescr}), next), VSNMPResult::SUCCESS)
                << test.name;
            EXPECT_TRUE(FirstName(next) == kSysDescr0) << test.name;
            EXPECT_EQ(FirstValueText(next), test.expectedDescr) << test.name;
        }
    });
}

// The library keeps one USM user per engine and user name for the whole process, so in the
// table above a later key form may ride on the user an earlier one made. Here each key form
// (the keys computed with OpenSSL) is the only key of its test, which ctest runs in a process
// of its own.
struct KeyForm {
    const char* name;
    int keyKind;
    bool withEngine;
};

void PrintTo(const KeyForm& form, std::ostream* out)
{
    *out << form.name;
}

class SessionsLabKey : public SessionsLab, public ::testing::WithParamInterface<KeyForm> {};

TEST_P(SessionsLabKey, KeyFormAloneAnswers)
{
    const KeyForm form = GetParam();
    InClient([&] {
        VSNMPSession session;
        ASSERT_EQ(OpenV3("labmd5", kAuth, form.keyKind, form.withEngine)(session, Endpoint(kV3Agent.ipv4(), 161)),
                  VSNMPResult::SUCCESS);
        VSNMPPDU response;
        ASSERT_EQ(session.sendSync(Request(VSNMPCommand::Get, {kSysDescr0}), response), VSNMPResult::SUCCESS);
        EXPECT_EQ(FirstValueText(response), "Lab agent 11");
    });
}

INSTANTIATE_TEST_SUITE_P(Forms, SessionsLabKey,
                         ::testing::Values(KeyForm{"MasterKey", VSNMPUSMUser::kMasterKey, false},
                                           KeyForm{"MasterKeyWithEngineId", VSNMPUSMUser::kMasterKey, true},
                                           KeyForm{"LocalizedKey", VSNMPUSMUser::kLocalizedKey, false},
                                           KeyForm{"LocalizedKeyWithEngineId", VSNMPUSMUser::kLocalizedKey, true}),
                         [](const ::testing::TestParamInfo<KeyForm>& info) { return std::string(info.param.name); });

// IPv6 sessions from [::]: the library binds such sockets itself when it opens them.
TEST_F(SessionsLab, V2cOverIPv6FromTheAnyAddress)
{
    InClient([] {
        VIPAddress linkLocal = Address(kV3Agent.linkLocal());
        ASSERT_TRUE(linkLocal.setScopeId(if_nametoindex("eth0")));
        struct Case {
            const char* name;
            VIPAddress remote;
        };
        const Case cases[] = {{"global address", Address(kV3Agent.ipv6())}, {"link-local address", linkLocal}};
        for (const Case& test : cases) {
            VSNMPSession session;
            ASSERT_EQ(session.open(VSNMPv2cSessionSettings(u"public", 1000, 2), VEndpoint(test.remote, 161),
                                   VEndpoint(0, true), false),
                      VSNMPResult::SUCCESS)
                << test.name;
            VSNMPPDU response;
            ASSERT_EQ(session.sendSync(Request(VSNMPCommand::Get, {kSysDescr0}), response), VSNMPResult::SUCCESS)
                << test.name;
            EXPECT_EQ(FirstValueText(response), "Lab agent 11") << test.name;
            EXPECT_TRUE(session.getLocalEndpoint().isV6()) << test.name;
            VEndpoint from;
            ASSERT_TRUE(response.getRemoteEndpoint(from)) << test.name;
            EXPECT_TRUE(from.address() == test.remote) << test.name;
        }
    });
}

TEST_F(SessionsLab, WrongPassPhraseGivesTheSecurityError)
{
    InClient([] {
        VSNMPv3USMSessionSettings settings = V3("labwrong", kAuth, VSNMPUSMUser::kPassphrase, false);
        settings.user.authPassphrase = u"wrongpass9";
        VSNMPSession session;
        ASSERT_EQ(session.open(settings, Endpoint(kV3Agent.ipv4(), 161), VEndpoint(), false), VSNMPResult::SUCCESS);
        VSNMPPDU response;
        EXPECT_EQ(session.sendSync(Request(VSNMPCommand::Get, {kSysDescr0}), response), VSNMPResult::SECURITY_ERROR);
        EXPECT_FALSE(response.isValid());

        RecordingCallback callback;
        ASSERT_EQ(session.sendAsync(Request(VSNMPCommand::Get, {kSysDescr0}), &callback), VSNMPResult::SUCCESS);
        VSNMPReactor reactor;
        reactor.addSession(&session);
        for (int i = 0; i < 40 && reactor.run(250); ++i) {
        }
        ASSERT_EQ(callback.calls.size(), 1u) << "one final call for the refused request";
        EXPECT_EQ(callback.calls[0].result, VSNMPResult::SECURITY_ERROR);
    });
}

// usmStatsNotInTimeWindows.0 of the v3 agent.
int NotInTimeWindowCount(const LabNetwork& lab)
{
    std::string output;
    const int status = lab.execInClient({"snmpget", "-v3", "-u", "labnoauth", "-l", "noAuthNoPriv", "-m", "", "-Oqv",
                                         "-t", "1", kV3Agent.ipv4(), "1.3.6.1.6.3.15.1.1.2.0"},
                                        &output);
    EXPECT_EQ(status, 0) << output;
    return std::atoi(output.c_str());
}

// Makes the library forget the agent's engine boots and time, whatever earlier sessions of the
// process learnt: its next message carries a time the agent refuses.
void ForgetAgentTime()
{
    VeltrixFramework::Common::VScopedLock lock(VSNMPGlobalLock);
    InitNetSNMP();
    set_enginetime(reinterpret_cast<const u_char*>(kEngineId.data()), static_cast<u_int>(kEngineId.size()), 0, 0,
                   TRUE);
}

// With a stale engine time the agent answers with a notInTimeWindow report; the library learns
// the agent's time from it and sends again, and only the real reply reaches the caller.
TEST_F(SessionsLab, StaleEngineTimeIsRecoveredWithoutReachingTheCallback)
{
    const int before = NotInTimeWindowCount(*lab_);
    InClient([] {
        struct Case {
            const char* name;
            bool async;
        };
        const Case cases[] = {{"sendAsync", true}, {"sendSync", false}};
        for (const Case& test : cases) {
            VSNMPSession session;
            ASSERT_EQ(session.open(V3("labmd5", kAuth, VSNMPUSMUser::kPassphrase, true), Endpoint(kV3Agent.ipv4(), 161),
                                   VEndpoint(), false),
                      VSNMPResult::SUCCESS)
                << test.name;
            ForgetAgentTime();
            if (!test.async) {
                VSNMPPDU response;
                ASSERT_EQ(session.sendSync(Request(VSNMPCommand::Get, {kSysDescr0}), response), VSNMPResult::SUCCESS)
                    << test.name;
                EXPECT_EQ(FirstValueText(response), "Lab agent 11") << test.name;
                continue;
            }
            RecordingCallback callback;
            ASSERT_EQ(session.sendAsync(Request(VSNMPCommand::Get, {kSysDescr0}), &callback), VSNMPResult::SUCCESS)
                << test.name;
            VSNMPReactor reactor;
            reactor.addSession(&session);
            for (int i = 0; i < 40 && reactor.run(250); ++i) {
            }
            ASSERT_EQ(callback.calls.size(), 1u) << test.name;
            EXPECT_EQ(callback.calls[0].result, VSNMPResult::SUCCESS) << test.name;
            EXPECT_EQ(callback.calls[0].value, "Lab agent 11") << test.name;
        }
    });
    // The agent did refuse the stale time once for each case.
    EXPECT_EQ(NotInTimeWindowCount(*lab_) - before, 2);
}

// The library keeps one USM user per engine and user name; each session's own key must still
// decide once the sessions before it are closed, and closing one of two sessions that share a
// user must not take the user from the other.
TEST_F(SessionsLab, EachSessionsKeyDecidesAfterEarlierSessionsClosed)
{
    InClient([] {
        struct Step {
            const char* passphrase;
            VSNMPResult expected;
        };
        const Step steps[] = {{"wrongpass9", VSNMPResult::SECURITY_ERROR},
                              {"rightpass9", VSNMPResult::SUCCESS},
                              {"wrongpass9", VSNMPResult::SECURITY_ERROR},
                              {"rightpass9", VSNMPResult::SUCCESS}};
        for (bool withEngine : {false, true}) {
            for (const Step& step : steps) {
                VSNMPv3USMSessionSettings settings = V3("labwrong", kAuth, VSNMPUSMUser::kPassphrase, withEngine);
                settings.user.authPassphrase = Wide(step.passphrase).c_str();
                VSNMPSession session;
                ASSERT_EQ(session.open(settings, Endpoint(kV3Agent.ipv4(), 161), VEndpoint(), false),
                          VSNMPResult::SUCCESS);
                VSNMPPDU response;
                EXPECT_EQ(session.sendSync(Request(VSNMPCommand::Get, {kSysDescr0}), response), step.expected)
                    << step.passphrase << (withEngine ? " with engine id" : "");
            }
        }

        VSNMPSession first;
        VSNMPSession second;
        for (VSNMPSession* session : {&first, &second}) {
            ASSERT_EQ(OpenV3("labmd5", kAuth, VSNMPUSMUser::kPassphrase, false)(*session,
                                                                                Endpoint(kV3Agent.ipv4(), 161)),
                      VSNMPResult::SUCCESS);
            VSNMPPDU response;
            EXPECT_EQ(session->sendSync(Request(VSNMPCommand::Get, {kSysDescr0}), response), VSNMPResult::SUCCESS);
        }
        first.close();
        VSNMPPDU response;
        EXPECT_EQ(second.sendSync(Request(VSNMPCommand::Get, {kSysDescr0}), response), VSNMPResult::SUCCESS);
        EXPECT_EQ(FirstValueText(response), "Lab agent 11");
    });
}

// Sends a GET-NEXT from the first reply, on the same session, then ends.
class SendAgainCallback : public VSNMPCallback {
public:
    bool operator()(VSNMPResult result, VSNMPSession* session, std::uint32_t, const VSNMPPDU& response) override
    {
        results.push_back(result);
        names.push_back(FirstName(response));
        values.push_back(FirstValueText(response));
        if (results.size() == 1) {
            resend = session->sendAsync(Request(VSNMPCommand::GetNext, {kSysDescr}), this);
        }
        return true;
    }
    std::vector<VSNMPResult> results;
    std::vector<VSNMPOID> names;
    std::vector<std::string> values;
    VSNMPResult resend = VSNMPResult::UNKNOWN;
};

TEST_F(SessionsLab, AsyncRepliesArriveThroughTheReactorOnceEach)
{
    InClient([] {
        struct Target {
            const char* name;
            const LabHost* agent;
            std::function<VSNMPResult(VSNMPSession&, const VEndpoint&)> open;
            const char* expected;
        };
        const Target targets[] = {
            {"v2c snmpsim", &kPrinter, OpenV2c(), "Lab printer 12"},
            {"v1 snmpd", &kSecondAgent, OpenV1(), "Lab agent 13"},
            {"v3 MD5", &kV3Agent, OpenV3("labmd5", kAuth, VSNMPUSMUser::kPassphrase, false), "Lab agent 11"},
            {"v3 MD5 with engine id", &kV3Agent, OpenV3("labmd5", kAuth, VSNMPUSMUser::kMasterKey, true),
             "Lab agent 11"},
        };
        std::vector<std::unique_ptr<VSNMPSession>> sessions;
        std::vector<std::unique_ptr<SendAgainCallback>> callbacks;
        VSNMPReactor reactor;
        for (const Target& target : targets) {
            sessions.push_back(std::make_unique<VSNMPSession>());
            callbacks.push_back(std::make_unique<SendAgainCallback>());
            ASSERT_EQ(target.open(*sessions.back(), Endpoint(target.agent->ipv4(), 161)), VSNMPResult::SUCCESS)
                << target.name;
            ASSERT_EQ(sessions.back()->sendAsync(Request(VSNMPCommand::Get, {kSysDescr0}), callbacks.back().get()),
                      VSNMPResult::SUCCESS)
                << target.name;
            EXPECT_TRUE(reactor.addSession(sessions.back().get()));
        }
        int slices = 0;
        while (reactor.run(250) && slices < 40) {
            ++slices;
        }
        for (std::size_t i = 0; i < callbacks.size(); ++i) {
            const SendAgainCallback& callback = *callbacks[i];
            ASSERT_EQ(callback.results.size(), 2u) << targets[i].name;
            EXPECT_EQ(callback.resend, VSNMPResult::SUCCESS) << targets[i].name;
            for (std::size_t call = 0; call < 2; ++call) {
                EXPECT_EQ(callback.results[call], VSNMPResult::SUCCESS) << targets[i].name << " call " << call;
                EXPECT_TRUE(callback.names[call] == kSysDescr0) << targets[i].name << " call " << call;
                EXPECT_EQ(callback.values[call], targets[i].expected) << targets[i].name << " call " << call;
            }
        }
        EXPECT_FALSE(reactor.run(250)) << "nothing is pending any more";
    });
}

TEST_F(SessionsLab, SixtyFourSessionsOnOneReactor)
{
    InClient([] {
        VSNMPReactor reactor;
        std::vector<std::unique_ptr<VSNMPSession>> sessions;
        std::vector<std::unique_ptr<RecordingCallback>> callbacks;
        for (int i = 0; i < 65; ++i) {
            const LabHost& agent = i % 2 == 0 ? kV3Agent : kSecondAgent;
            sessions.push_back(std::make_unique<VSNMPSession>());
            callbacks.push_back(std::make_unique<RecordingCallback>());
            ASSERT_EQ(sessions.back()->open(VSNMPv2cSessionSettings(u"public", 1000, 2), Endpoint(agent.ipv4(), 161),
                                            VEndpoint(), false),
                      VSNMPResult::SUCCESS);
            ASSERT_EQ(sessions.back()->sendAsync(Request(VSNMPCommand::Get, {kSysName0}), callbacks.back().get()),
                      VSNMPResult::SUCCESS);
            EXPECT_EQ(reactor.addSession(sessions.back().get()), i < 64) << i;
        }
        EXPECT_EQ(reactor.size(), 64u);
        for (int i = 0; i < 40 && reactor.run(250); ++i) {
        }
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(callbacks[i]->calls.size(), 1u) << i;
            EXPECT_EQ(callbacks[i]->calls[0].result, VSNMPResult::SUCCESS) << i;
            EXPECT_EQ(callbacks[i]->calls[0].value, i % 2 == 0 ? "agent-11" : "agent-13") << i;
            EXPECT_EQ(callbacks[i]->calls[0].session, sessions[i].get()) << i;
        }
        EXPECT_TRUE(callbacks[64]->calls.empty()) << "the session the reactor refused is never pumped";
    });
}

TEST_F(SessionsLab, ReactorServesDescriptorsAbove1024)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 1200) {
        GTEST_SKIP() << "the descriptor limit (" << limit.rlim_max << ") is below 1200";
    }
    if (limit.rlim_cur < 1200) {
        limit.rlim_cur = 1200;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    std::vector<int> fillers;
    for (int fd = open("/dev/null", O_RDONLY); fd >= 0 && fd < 1100; fd = open("/dev/null", O_RDONLY)) {
        fillers.push_back(fd);
    }
    InClient([] {
        VSNMPSession session;
        ASSERT_EQ(session.open(VSNMPv2cSessionSettings(u"public", 1000, 2), Endpoint(kPrinter.ipv4(), 161), VEndpoint(),
                               false),
                  VSNMPResult::SUCCESS);
        RecordingCallback callback;
        ASSERT_EQ(session.sendAsync(Request(VSNMPCommand::Get, {kSysDescr0}), &callback), VSNMPResult::SUCCESS);
        EXPECT_GE(SocketOfPort(session.getLocalEndpoint().port()), 1024);
        StartupTest::LogCapture log("VF_SNMP_SDK2");
        VSNMPReactor reactor;
        reactor.addSession(&session);
        for (int i = 0; i < 40 && reactor.run(250); ++i) {
        }
        ASSERT_EQ(callback.calls.size(), 1u);
        EXPECT_EQ(callback.calls[0].result, VSNMPResult::SUCCESS);
        EXPECT_EQ(callback.calls[0].value, "Lab printer 12");
        EXPECT_TRUE(snmp_test::HasLine(log, 0,
                                       "[SUCCESS] VSNMPSession::SessionCallback: response " +
                                           std::to_string(callback.calls[0].requestId) + " received"));
    });
    for (int fd : fillers) {
        close(fd);
    }
}

TEST_F(SessionsLab, BroadcastRequestHearsEveryAgentThenTimesOutOnce)
{
    InClient([] {
        VSNMPSession session;
        ASSERT_EQ(session.open(VSNMPv2cSessionSettings(u"public", 1000, 0), VEndpoint(VIPAddress::Broadcast(), 161),
                               VEndpoint(), true),
                  VSNMPResult::SUCCESS);
        EXPECT_TRUE(session.isBroadcast());
        // Keeps the request open after each reply and remembers who answered.
        class Collect : public VSNMPCallback {
        public:
            bool operator()(VSNMPResult result, VSNMPSession*, std::uint32_t, const VSNMPPDU& response) override
            {
                results.push_back(result);
                VEndpoint from;
                if (result == VSNMPResult::SUCCESS && response.getRemoteEndpoint(from)) {
                    senders.insert(std::u16string(from.address().toString().data()));
                }
                return false;
            }
            std::vector<VSNMPResult> results;
            std::set<std::u16string> senders;
        } callback;
        ASSERT_EQ(session.sendAsync(Request(VSNMPCommand::GetNext, {kSysDescr}),
                                    &callback),
                  VSNMPResult::SUCCESS);
        VSNMPReactor reactor;
        reactor.addSession(&session);
        for (int i = 0; i < 20 && reactor.run(250); ++i) {
        }
        ASSERT_FALSE(callback.results.empty());
        EXPECT_EQ(callback.results.back(), VSNMPResult::TIMEOUT);
        EXPECT_EQ(std::count(callback.results.begin(), callback.results.end(), VSNMPResult::TIMEOUT), 1);
        const std::set<std::u16string> expected = {Wide(kV3Agent.ipv4()), Wide(kPrinter.ipv4()),
                                                   Wide(kSecondAgent.ipv4())};
        EXPECT_EQ(callback.senders, expected);
    });
}

TEST_F(SessionsLab, TwoThreadsSendSyncToTwoAgentsAtOnce)
{
    InClient([] {
        // Threads started here share the client namespace of the thread that starts them.
        auto worker = [](const LabHost* agent, const char* expected, int* successes) {
            VSNMPSession session;
            if (session.open(VSNMPv2cSessionSettings(u"public", 1000, 2), Endpoint(agent->ipv4(), 161), VEndpoint(),
                             false) != VSNMPResult::SUCCESS) {
                return;
            }
            for (int i = 0; i < 25; ++i) {
                VSNMPPDU response;
                if (session.sendSync(Request(VSNMPCommand::Get, {kSysName0}), response) == VSNMPResult::SUCCESS &&
                    FirstValueText(response) == expected) {
                    ++*successes;
                }
            }
        };
        int first = 0;
        int second = 0;
        std::thread a(worker, &kV3Agent, "agent-11", &first);
        std::thread b(worker, &kSecondAgent, "agent-13", &second);
        a.join();
        b.join();
        EXPECT_EQ(first, 25);
        EXPECT_EQ(second, 25);
    });
}

// A lab address on the first link where no host answers (nor exists).
const char* const kSilentAddress = "198.18.0.250";

using Clock = std::chrono::steady_clock;

// A synchronous exchange waits for a silent address without the stack's lock: another thread's
// GETs to a live agent all complete, with their own responses, before it times out.
TEST_F(SessionsLab, GetsToALiveAgentCompleteWhileAnotherThreadWaitsForASilentAddress)
{
    InClient([] {
        VSNMPSession silent;
        ASSERT_EQ(silent.open(VSNMPv2cSessionSettings(u"public", 2000, 1), Endpoint(kSilentAddress, 161), VEndpoint(),
                              false),
                  VSNMPResult::SUCCESS);
        VSNMPSession live;
        ASSERT_EQ(live.open(VSNMPv2cSessionSettings(u"public", 1000, 2), Endpoint(kSecondAgent.ipv4(), 161),
                            VEndpoint(), false),
                  VSNMPResult::SUCCESS);

        std::atomic<bool> waiting{false};
        Clock::time_point timedOutAt;
        VSNMPResult silentResult = VSNMPResult::SUCCESS;
        std::thread waiter([&] {
            waiting = true;
            VSNMPPDU response;
            silentResult = silent.sendSync(Request(VSNMPCommand::Get, {kSysName0}), response);
            timedOutAt = Clock::now();
        });
        while (!waiting) {
            std::this_thread::yield();
        }
        // Long enough for the silent exchange to be sent and waiting, far from its 4 s end.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int answered = 0;
        for (int i = 0; i < 20; ++i) {
            const VSNMPPDU request = Request(VSNMPCommand::Get, {kSysName0});
            VSNMPPDU response;
            ASSERT_EQ(live.sendSync(request, response), VSNMPResult::SUCCESS) << i;
            EXPECT_EQ(response.requestId(), request.requestId()) << i;
            EXPECT_EQ(FirstValueText(response), "agent-13") << i;
            ++answered;
        }
        const Clock::time_point liveDoneAt = Clock::now();
        waiter.join();
        EXPECT_EQ(answered, 20);
        EXPECT_EQ(silentResult, VSNMPResult::TIMEOUT);
        EXPECT_LT(liveDoneAt, timedOutAt) << "the live GETs waited for the silent address";
    });
}

// Twenty threads, each with its own session: half to silent addresses (an empty lab address
// and a local socket that never answers), half to live agents. Every live GET answers its own
// request with its agent's value, every silent one times out, none hangs, and afterwards the
// library holds no request of any of the sessions.
TEST_F(SessionsLab, TwentyThreadsOfLiveAndSilentExchangesEachGetTheirOwnOutcome)
{
    InClient([] {
        SilentPeer quietSocket;
        struct Worker {
            std::string name;
            VEndpoint remote;
            const char* expected; // nullptr: silent
            int answered = 0;
            int timedOut = 0;
            int wrong = 0;
            VSNMPSession session;
        };
        const LabHost* const agents[] = {&kV3Agent, &kPrinter, &kSecondAgent};
        const char* const values[] = {"agent-11", "printer-12", "agent-13"};
        constexpr int kThreads = 20;
        constexpr int kLiveGets = 10;
        std::vector<std::unique_ptr<Worker>> workers;
        for (int i = 0; i < kThreads; ++i) {
            auto worker = std::make_unique<Worker>();
            if (i % 2 == 0) {
                const int agent = (i / 2) % 3;
                worker->name = "live " + std::to_string(i) + " to " + agents[agent]->ipv4();
                worker->remote = Endpoint(agents[agent]->ipv4(), 161);
                worker->expected = values[agent];
            } else {
                worker->remote = i % 4 == 1 ? Endpoint(kSilentAddress, 161) : quietSocket.endpoint();
                worker->name = "silent " + std::to_string(i);
            }
            ASSERT_EQ(worker->session.open(VSNMPv2cSessionSettings(u"public", 500, 1), worker->remote, VEndpoint(),
                                           false),
                      VSNMPResult::SUCCESS)
                << worker->name;
            workers.push_back(std::move(worker));
        }
        std::vector<std::thread> threads;
        for (const auto& worker : workers) {
            threads.emplace_back([w = worker.get()] {
                const int exchanges = w->expected != nullptr ? kLiveGets : 2;
                for (int n = 0; n < exchanges; ++n) {
                    const VSNMPPDU request = Request(VSNMPCommand::Get, {kSysName0});
                    VSNMPPDU response;
                    const VSNMPResult result = w->session.sendSync(request, response);
                    if (result == VSNMPResult::TIMEOUT) {
                        ++w->timedOut;
                    } else if (result == VSNMPResult::SUCCESS && w->expected != nullptr &&
                               response.requestId() == request.requestId() && FirstValueText(response) == w->expected) {
                        ++w->answered;
                    } else {
                        ++w->wrong;
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        VSNMPReactor reactor;
        for (const auto& worker : workers) {
            if (worker->expected != nullptr) {
                EXPECT_EQ(worker->answered, kLiveGets) << worker->name;
                EXPECT_EQ(worker->timedOut, 0) << worker->name;
            } else {
                EXPECT_EQ(worker->timedOut, 2) << worker->name;
            }
            EXPECT_EQ(worker->wrong, 0) << worker->name;
            EXPECT_TRUE(reactor.addSession(&worker->session));
        }
        EXPECT_EQ(reactor.size(), static_cast<std::size_t>(kThreads));
        EXPECT_FALSE(reactor.run(1000)) << "a session still has a request with the library";
    });
}

} // namespace
