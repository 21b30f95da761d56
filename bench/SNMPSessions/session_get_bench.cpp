// 10,000 synchronous GETs of sysDescr.0 through one VSNMPSession, and 10,000
// snmp_sess_synch_response calls on one bare Net-SNMP session, to the same local agent in the
// same run. The items_per_second column gives requests per second for each; the last line
// prints their ratio, the overhead of the session layer (its lock, the request clone and the
// response wrapper).
//
// The agent: SNMP_BENCH_AGENT=host:port (community "public") when set; otherwise the benchmark
// starts snmpd on 127.0.0.1 itself and stops it at the end.
//   snmpsessions_get_bench
//   SNMP_BENCH_AGENT=127.0.0.1:161 snmpsessions_get_bench

#include <benchmark/benchmark.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "Cmn/Common/VScopedLock.h"
#include "Cmn/NetSDK/VEndpoint.h"
#include "Cmn/NetSDK/VIPAddress.h"
#include "Cmn/SNMPSDK2/NetSNMPAdapter.h"
#include "Cmn/SNMPSDK2/VSNMPGlobalLock.h"
#include "Cmn/SNMPSDK2/VSNMPPDU.h"
#include "Cmn/SNMPSDK2/VSNMPSession.h"
#include "Cmn/SNMPSDK2/VSNMPVariable.h"

using namespace VeltrixFramework::SNMPSDK2;
using VeltrixFramework::NetSDK::VEndpoint;
using VeltrixFramework::NetSDK::VIPAddress;

namespace {

constexpr int kRequests = 10000;
const VSNMPOID kSysDescr0{1, 3, 6, 1, 2, 1, 1, 1, 0};

std::string g_agentHost = "127.0.0.1";
std::uint16_t g_agentPort = 0;
pid_t g_agentPid = -1;
double g_sessionRate = 0;
double g_bareRate = 0;

// Starts snmpd on a loopback port; answers false when it does not answer.
bool StartAgent()
{
    if (const char* given = std::getenv("SNMP_BENCH_AGENT")) {
        const std::string text = given;
        const auto colon = text.rfind(':');
        g_agentHost = text.substr(0, colon);
        g_agentPort = static_cast<std::uint16_t>(colon == std::string::npos ? 161 : std::atoi(text.c_str() + colon + 1));
        return true;
    }
    char folder[] = "/tmp/snmpbenchXXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return false;
    }
    g_agentPort = static_cast<std::uint16_t>(20000 + getpid() % 20000);
    const std::string config = std::string(folder) + "/snmpd.conf";
    std::ofstream(config) << "rocommunity public 127.0.0.1\nsysDescr Benchmark agent\n";
    const std::string address = "udp:127.0.0.1:" + std::to_string(g_agentPort);
    const std::string persist = std::string(folder) + "/persist";
    g_agentPid = fork();
    if (g_agentPid == 0) {
        setenv("SNMP_PERSISTENT_DIR", persist.c_str(), 1);
        execlp("snmpd", "snmpd", "-f", "-C", "-Ln", "-c", config.c_str(), address.c_str(), static_cast<char*>(nullptr));
        execl("/usr/sbin/snmpd", "snmpd", "-f", "-C", "-Ln", "-c", config.c_str(), address.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return g_agentPid > 0;
}

void StopAgent()
{
    if (g_agentPid > 0) {
        kill(g_agentPid, SIGTERM);
        waitpid(g_agentPid, nullptr, 0);
    }
}

VSNMPPDU Get()
{
    VSNMPPDU pdu(VSNMPCommand::Get);
    pdu.addVarBind(kSysDescr0, VSNMPVariable(VSNMPVariableType::Null));
    return pdu;
}

VEndpoint Agent()
{
    VIPAddress address;
    VIPAddress::parse(std::u16string(g_agentHost.begin(), g_agentHost.end()).c_str(), address);
    return VEndpoint(address, g_agentPort);
}

void ThroughSession(benchmark::State& state)
{
    VSNMPSession session;
    if (session.open(VSNMPv2cSessionSettings(u"public", 1000, 2), Agent(), VEndpoint(), false) !=
        VSNMPResult::SUCCESS) {
        state.SkipWithError("the session does not open");
        return;
    }
    const VSNMPPDU request = Get();
    // The agent may still be starting: the first answer is waited for outside the timing.
    for (int i = 0; i < 50; ++i) {
        VSNMPPDU warm;
        if (session.sendSync(request, warm) == VSNMPResult::SUCCESS) {
            break;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        VSNMPPDU response;
        if (session.sendSync(request, response) != VSNMPResult::SUCCESS) {
            state.SkipWithError("a request failed");
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_sessionRate = state.iterations() / seconds;
    state.SetItemsProcessed(state.iterations());
}

void BareNetSnmp(benchmark::State& state)
{
    VeltrixFramework::Common::VScopedLock lock(VSNMPGlobalLock);
    InitNetSNMP();
    netsnmp_session record;
    snmp_sess_init(&record);
    record.version = SNMP_VERSION_2c;
    std::string peer = "udp:" + g_agentHost + ":" + std::to_string(g_agentPort);
    record.peername = peer.data();
    std::string community = "public";
    record.community = reinterpret_cast<u_char*>(community.data());
    record.community_len = community.size();
    record.timeout = 1000000;
    record.retries = 2;
    void* handle = snmp_sess_open(&record);
    if (handle == nullptr) {
        state.SkipWithError("the bare session does not open");
        return;
    }
    const oid name[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
        snmp_add_null_var(pdu, name, 9);
        netsnmp_pdu* response = nullptr;
        const int status = snmp_sess_synch_response(handle, pdu, &response);
        if (response != nullptr) {
            snmp_free_pdu(response);
        }
        if (status != STAT_SUCCESS) {
            state.SkipWithError("a request failed");
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_bareRate = state.iterations() / seconds;
    state.SetItemsProcessed(state.iterations());
    snmp_sess_close(handle);
}

BENCHMARK(ThroughSession)->Iterations(kRequests)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareNetSnmp)->Iterations(kRequests)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!StartAgent()) {
        std::fprintf(stderr, "no agent: set SNMP_BENCH_AGENT or install snmpd\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    StopAgent();
    if (g_sessionRate > 0 && g_bareRate > 0) {
        std::printf("requests per second: VSNMPSession %.0f, bare Net-SNMP %.0f, ratio %.3f\n", g_sessionRate,
                    g_bareRate, g_sessionRate / g_bareRate);
    }
    benchmark::Shutdown();
    return 0;
}
