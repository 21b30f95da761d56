// 10,000 synchronous GETs of sysDescr.0 through one VSNMPSession, and 10,000
// snmp_sess_synch_response calls on one bare Net-SNMP session, to the same local agent in the
// same run. The items_per_second column gives requests per second for each; a line at the end
// prints their ratio, the overhead of the session layer (its lock, the request clone and the
// response wrapper).
//
// Then 20 threads, each with its own session, each send 500 GETs to one of 3 agents, alone and
// while 10 further threads wait on silent addresses (sockets that never answer; 1 s time-out),
// five times each in turns. The last line prints the median live GETs per second of both and
// their ratio: a thread waiting for a silent peer must not hold up the others (the ratio stays
// near 1).
//
// The agents: SNMP_BENCH_AGENT=host:port (community "public") when set, serving for all three;
// otherwise the benchmark starts three snmpd on 127.0.0.1 itself and stops them at the end,
// removing the folder it made for them.
//   snmpsessions_get_bench
//   SNMP_BENCH_AGENT=127.0.0.1:161 snmpsessions_get_bench

#include <benchmark/benchmark.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

constexpr int kAgents = 3;
constexpr int kLiveThreads = 20;
constexpr int kSilentThreads = 10;
constexpr int kGetsPerThread = 500;

std::string g_agentHost = "127.0.0.1";
std::vector<std::uint16_t> g_agentPorts;
std::vector<pid_t> g_agentPids;
std::string g_agentFolder;
double g_sessionRate = 0;
double g_bareRate = 0;
double g_liveAloneRate = 0;
double g_liveBesideSilentRate = 0;

// Starts snmpd on loopback ports, one per agent, unless an agent is given.
bool StartAgents()
{
    if (const char* given = std::getenv("SNMP_BENCH_AGENT")) {
        const std::string text = given;
        const auto colon = text.rfind(':');
        g_agentHost = text.substr(0, colon);
        const auto port =
            static_cast<std::uint16_t>(colon == std::string::npos ? 161 : std::atoi(text.c_str() + colon + 1));
        g_agentPorts.assign(kAgents, port);
        return true;
    }
    char folder[] = "/tmp/snmpbenchXXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return false;
    }
    g_agentFolder = folder;
    const std::string config = g_agentFolder + "/snmpd.conf";
    std::ofstream(config) << "rocommunity public 127.0.0.1\nsysDescr Benchmark agent\n";
    for (int i = 0; i < kAgents; ++i) {
        const auto port = static_cast<std::uint16_t>(20000 + (getpid() * kAgents + i) % 20000);
        const std::string address = "udp:127.0.0.1:" + std::to_string(port);
        const std::string persist = g_agentFolder + "/persist" + std::to_string(i);
        const pid_t pid = fork();
        if (pid == 0) {
            // An agent ends with the benchmark, also when the benchmark is interrupted.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            setenv("SNMP_PERSISTENT_DIR", persist.c_str(), 1);
            execlp("snmpd", "snmpd", "-f", "-C", "-Ln", "-c", config.c_str(), address.c_str(),
                   static_cast<char*>(nullptr));
            execl("/usr/sbin/snmpd", "snmpd", "-f", "-C", "-Ln", "-c", config.c_str(), address.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid < 0) {
            return false;
        }
        g_agentPorts.push_back(port);
        g_agentPids.push_back(pid);
    }
    return true;
}

void StopAgents()
{
    for (const pid_t pid : g_agentPids) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    if (!g_agentFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(g_agentFolder, ignored);
    }
}

VSNMPPDU Get()
{
    VSNMPPDU pdu(VSNMPCommand::Get);
    pdu.addVarBind(kSysDescr0, VSNMPVariable(VSNMPVariableType::Null));
    return pdu;
}

VEndpoint Agent(int index = 0)
{
    VIPAddress address;
    VIPAddress::parse(std::u16string(g_agentHost.begin(), g_agentHost.end()).c_str(), address);
    return VEndpoint(address, g_agentPorts[static_cast<std::size_t>(index)]);
}

// Opens a v2c session to the agent and waits for its first answer (it may still be starting).
bool OpenAnswering(VSNMPSession& session, const VEndpoint& agent, const VSNMPPDU& request)
{
    if (session.open(VSNMPv2cSessionSettings(u"public", 1000, 2), agent, VEndpoint(), false) != VSNMPResult::SUCCESS) {
        return false;
    }
    for (int i = 0; i < 50; ++i) {
        VSNMPPDU warm;
        if (session.sendSync(request, warm) == VSNMPResult::SUCCESS) {
            return true;
        }
    }
    return false;
}

void ThroughSession(benchmark::State& state)
{
    VSNMPSession session;
    const VSNMPPDU request = Get();
    if (!OpenAnswering(session, Agent(), request)) {
        state.SkipWithError("the session does not open or the agent does not answer");
        return;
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
    std::string peer = "udp:" + g_agentHost + ":" + std::to_string(g_agentPorts[0]);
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

// Sockets on loopback that read nothing and never answer.
class SilentSockets {
public:
    explicit SilentSockets(int count)
    {
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof(address);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
                continue;
            }
            fds_.push_back(fd);
            ports_.push_back(ntohs(address.sin_port));
        }
    }
    ~SilentSockets()
    {
        for (const int fd : fds_) {
            ::close(fd);
        }
    }
    SilentSockets(const SilentSockets&) = delete;
    SilentSockets& operator=(const SilentSockets&) = delete;

    std::size_t size() const { return ports_.size(); }
    VEndpoint endpoint(std::size_t i) const
    {
        VIPAddress address;
        VIPAddress::parse(u"127.0.0.1", address);
        return VEndpoint(address, ports_[i]);
    }

private:
    std::vector<int> fds_;
    std::vector<std::uint16_t> ports_;
};

// One run of the live threads' GETs, with the silent sessions' threads waiting meanwhile (none
// when silent is empty): the live GETs per second, 0 when a GET failed.
double LiveGetRate(const std::vector<std::unique_ptr<VSNMPSession>>& live,
                   const std::vector<std::unique_ptr<VSNMPSession>>& silent, const VSNMPPDU& request)
{
    std::atomic<bool> stop{false};
    std::atomic<int> waiting{0};
    std::vector<std::thread> waiters;
    for (const auto& session : silent) {
        waiters.emplace_back([&, s = session.get()] {
            ++waiting;
            while (!stop) {
                VSNMPPDU response;
                s->sendSync(request, response);
            }
        });
    }
    while (waiting < static_cast<int>(waiters.size())) {
        std::this_thread::yield();
    }
    // Let every silent exchange be sent and waiting before the live ones start.
    if (!silent.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    std::mutex gateLock;
    std::condition_variable gate;
    bool open = false;
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (const auto& session : live) {
        workers.emplace_back([&, s = session.get()] {
            {
                std::unique_lock<std::mutex> hold(gateLock);
                gate.wait(hold, [&] { return open; });
            }
            for (int n = 0; n < kGetsPerThread; ++n) {
                VSNMPPDU response;
                if (s->sendSync(request, response) != VSNMPResult::SUCCESS) {
                    ++failures;
                }
            }
        });
    }
    const auto start = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> hold(gateLock);
        open = true;
    }
    gate.notify_all();
    for (std::thread& worker : workers) {
        worker.join();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop = true;
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    return failures != 0 ? 0 : static_cast<double>(live.size()) * kGetsPerThread / seconds;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// 20 threads of live GETs, alone and beside 10 threads waiting on silent addresses, in turns
// (so that a change of the machine's load meets both alike); the median rate of each.
void ConcurrentLiveGets(benchmark::State& state)
{
    constexpr int kRounds = 5;
    const VSNMPPDU request = Get();
    std::vector<std::unique_ptr<VSNMPSession>> live;
    for (int i = 0; i < kLiveThreads; ++i) {
        live.push_back(std::make_unique<VSNMPSession>());
        if (!OpenAnswering(*live.back(), Agent(i % kAgents), request)) {
            state.SkipWithError("a live session does not open or its agent does not answer");
            return;
        }
    }
    SilentSockets silentPeers(kSilentThreads);
    std::vector<std::unique_ptr<VSNMPSession>> silent;
    for (std::size_t i = 0; i < silentPeers.size(); ++i) {
        silent.push_back(std::make_unique<VSNMPSession>());
        if (silent.back()->open(VSNMPv2cSessionSettings(u"public", 1000, 0), silentPeers.endpoint(i), VEndpoint(),
                                false) != VSNMPResult::SUCCESS) {
            state.SkipWithError("a silent session does not open");
            return;
        }
    }
    const std::vector<std::unique_ptr<VSNMPSession>> none;
    for (auto _ : state) {
        std::vector<double> alone;
        std::vector<double> beside;
        for (int round = 0; round < kRounds; ++round) {
            alone.push_back(LiveGetRate(live, none, request));
            beside.push_back(LiveGetRate(live, silent, request));
        }
        if (Median(alone) == 0 || Median(beside) == 0) {
            state.SkipWithError("a live GET failed");
            break;
        }
        g_liveAloneRate = Median(alone);
        g_liveBesideSilentRate = Median(beside);
        state.counters["alone_per_second"] = g_liveAloneRate;
        state.counters["beside_silent_per_second"] = g_liveBesideSilentRate;
    }
}

BENCHMARK(ThroughSession)->Iterations(kRequests)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareNetSnmp)->Iterations(kRequests)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ConcurrentLiveGets)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!StartAgents()) {
        StopAgents();
        std::fprintf(stderr, "no agent: set SNMP_BENCH_AGENT or install snmpd\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    StopAgents();
    if (g_sessionRate > 0 && g_bareRate > 0) {
        std::printf("requests per second: VSNMPSession %.0f, bare Net-SNMP %.0f, ratio %.3f\n", g_sessionRate,
                    g_bareRate, g_sessionRate / g_bareRate);
    }
    if (g_liveAloneRate > 0 && g_liveBesideSilentRate > 0) {
        std::printf("live GETs per second, %d threads: beside %d threads waiting on silent addresses %.0f, alone %.0f, "
                    "ratio %.3f (one thread's bare Net-SNMP loop: %.0f)\n",
                    kLiveThreads, kSilentThreads, g_liveBesideSilentRate, g_liveAloneRate,
                    g_liveBesideSilentRate / g_liveAloneRate, g_bareRate);
    }
    benchmark::Shutdown();
    return 0;
}
