// GetSNMPValueString of sysDescr.0 through one DeviceProtocolNetwork, and a bare Net-SNMP loop
// that opens an SNMPv1 session, GETs the same object and closes the session for every value, to
// the same snmpd in the same run. The items_per_second column gives values per second for
// each; the last line prints both and their ratio: what the device layer adds to a value read
// (its community look-up in the registry, address resolution, the session and PDU wrappers).
//
// A device is asked on SNMP's own port, so the benchmark moves into a network namespace of its
// own (it needs root), brings its loopback up and starts snmpd on 127.0.0.1:161 there; the
// agent is stopped at the end and the folders the benchmark made are removed.
//   deviceio_snmp_value_bench

#include <benchmark/benchmark.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Cmn/Common/VScopedLock.h"
#include "Cmn/SNMPSDK2/NetSNMPAdapter.h"
#include "Cmn/SNMPSDK2/VSNMPGlobalLock.h"
#include "deviceiolib/DeviceProtocolNetwork.h"

using namespace VeltrixFramework::SNMPSDK2;
using DeviceIOLib::DEVICEPROTOCOL_SUCCESS;
using DeviceIOLib::DeviceProtocolNetwork;
using VeltrixFramework::Common::VString;

namespace {

constexpr int kValues = 3000;
const oid kSysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};

std::filesystem::path g_folder;
pid_t g_agentPid = -1;
double g_deviceRate = 0;
double g_bareRate = 0;

bool StartAgent()
{
    const std::string config = (g_folder / "snmpd.conf").string();
    std::ofstream(config) << "rocommunity public 127.0.0.1\nsysDescr Benchmark agent\n";
    g_agentPid = fork();
    if (g_agentPid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        setenv("SNMP_PERSISTENT_DIR", g_folder.c_str(), 1);
        execlp("snmpd", "snmpd", "-f", "-C", "-Ln", "-c", config.c_str(), "udp:127.0.0.1:161", static_cast<char*>(nullptr));
        execl("/usr/sbin/snmpd", "snmpd", "-f", "-C", "-Ln", "-c", config.c_str(), "udp:127.0.0.1:161",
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
        g_agentPid = -1;
    }
}

void ThroughDevice(benchmark::State& state)
{
    DeviceProtocolNetwork device(u"127.0.0.1", u"Veltrix", u"ZERQ", u"", 1, 3000);
    VString text;
    // The agent may still be starting: its first answer is waited for outside the timing.
    for (int i = 0; i < 20 && device.GetSNMPValueString(u"1.3.6.1.2.1.1.1.0", text) != DEVICEPROTOCOL_SUCCESS; ++i) {
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (device.GetSNMPValueString(u"1.3.6.1.2.1.1.1.0", text) != DEVICEPROTOCOL_SUCCESS) {
            state.SkipWithError("a value read failed");
            break;
        }
    }
    g_deviceRate = state.iterations() / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(state.iterations());
}

void BareNetSnmp(benchmark::State& state)
{
    VeltrixFramework::Common::VScopedLock lock(VSNMPGlobalLock);
    InitNetSNMP();
    std::string peer = "udp:127.0.0.1:161";
    std::string community = "public";
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        netsnmp_session record;
        snmp_sess_init(&record);
        record.version = SNMP_VERSION_1;
        record.peername = peer.data();
        record.community = reinterpret_cast<u_char*>(community.data());
        record.community_len = community.size();
        record.timeout = 3000000;
        record.retries = 1;
        void* handle = snmp_sess_open(&record);
        if (handle == nullptr) {
            state.SkipWithError("the bare session does not open");
            break;
        }
        netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
        snmp_add_null_var(pdu, kSysDescr, 9);
        netsnmp_pdu* response = nullptr;
        const int status = snmp_sess_synch_response(handle, pdu, &response);
        const bool ok = status == STAT_SUCCESS && response != nullptr && response->errstat == SNMP_ERR_NOERROR &&
                        response->variables != nullptr && response->variables->type == ASN_OCTET_STR;
        if (response != nullptr) {
            snmp_free_pdu(response);
        }
        snmp_sess_close(handle);
        if (!ok) {
            state.SkipWithError("a request failed");
            break;
        }
    }
    g_bareRate = state.iterations() / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(ThroughDevice)->Iterations(kValues)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareNetSnmp)->Iterations(kValues)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (unshare(CLONE_NEWNET) != 0 || std::system("ip link set lo up") != 0) {
        std::fprintf(stderr, "needs root: the agent listens on port 161 in a network namespace of its own\n");
        return 1;
    }
    char name[] = "/tmp/deviceio-bench-XXXXXX";
    if (mkdtemp(name) == nullptr) {
        return 1;
    }
    g_folder = name;
    // The device object keeps its files in the user's application data: here, the bench's folder.
    setenv("XDG_CONFIG_HOME", g_folder.c_str(), 1);
    if (!StartAgent()) {
        std::fprintf(stderr, "snmpd does not start\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    benchmark::RunSpecifiedBenchmarks();
    StopAgent();
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
    if (g_deviceRate > 0 && g_bareRate > 0) {
        std::printf("values per second: DeviceProtocolNetwork %.0f, bare Net-SNMP open/GET/close %.0f, ratio %.3f\n",
                    g_deviceRate, g_bareRate, g_deviceRate / g_bareRate);
    }
    benchmark::Shutdown();
    return 0;
}
