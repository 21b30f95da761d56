// The broadcast search of printers with the search engine's settings (both families, kind 1,
// information mask 507, time-out 3000 ms, a cancel callback every 250 ms) over snmpd printers
// in the namespace lab, half on each of the client's two links. For each agent count it prints
// the search's wall time beside two references measured in the same run over the same agents:
// the floor (the lifetime of one request, which the broadcast alone must wait out) and the
// broadcast discovery alone (the same request with the same settings, no host sessions). Also
// the records delivered (one per printer and family), the CPU time of the searching thread and
// the process's peak resident memory.
//
//     net_discovery_bench [agents...]      (needs root for the lab; default 100 250)
//
// When a lab of that many agents cannot be built (memory, time-outs of the agents' start), it
// says so and tries again with fewer, stepping down by a fifth each time.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Cmn/Common/IVCallback.h"
#include "Cmn/Common/IVNetForEachFunctor.h"
#include "Cmn/DiscoverySDK/VNetDiscovery.h"
#include "Cmn/SNMPSDK2/VSNMPDiscovery.h"
#include "Cmn/SNMPSDK2/VSNMPReactor.h"
#include "Cmn/SNMPSDK2/VSNMPStaticOIDs.h"
#include "Cmn/SNMPSDK2/VSNMPVariable.h"
#include "tests/lab/LabNetwork.h"

using namespace VeltrixFramework;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kTimeout = 3000;
constexpr std::uint32_t kInterval = 250;
constexpr int kMaxPerLink = 240; // host numbers 11..250

double Milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double ThreadCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

std::string PrinterConfig(int link, int number)
{
    const std::string n = std::to_string(link) + "-" + std::to_string(number);
    return "rocommunity public\n"
           "rocommunity6 public\n"
           "sysDescr Lab printer " + n + "\n"
           "sysName printer-" + n + "\n"
           "sysLocation Room " + n + "\n"
           "override .1.3.6.1.2.1.25.3.5.1.1.1 integer 3\n"
           "override .1.3.6.1.2.1.43.5.1.1.17.1 octet_str \"SN-" + n + "\"\n"
           "override .1.3.6.1.4.1.2699.1.2.1.2.1.1.3.1 octet_str \"MFG:Acme;MDL:Laser " + n + ";CMD:PCL;\"\n";
}

std::vector<TalvexLab::LabHost> Printers(int agents)
{
    std::vector<TalvexLab::LabHost> hosts;
    for (int i = 0; i < agents; ++i) {
        const int link = i % 2;
        const int number = 11 + i / 2;
        hosts.push_back(TalvexLab::SnmpdHost(link, number, PrinterConfig(link, number)));
    }
    return hosts;
}

struct Measure {
    double wallMs = 0;
    double cpuMs = 0;
    std::size_t records = 0;
    std::size_t complete = 0; // records with every item the mask asks for
    std::size_t distinct = 0; // distinct addresses among them
};

// Counts the distinct agents that answer the broadcast.
class CountingHandler : public SNMPSDK2::VSNMPDiscovery::VFunctor {
public:
    bool operator()(const SNMPSDK2::VDiscoveryReplyOrigin& origin, const SNMPSDK2::VSNMPPDU&) override
    {
        remotes.insert(std::u16string(origin.first.remote.address().toString().data()));
        ++replies;
        return false;
    }
    std::set<std::u16string> remotes;
    std::size_t replies = 0;
};

// The broadcast discovery alone: the request the search sends, with the settings it uses.
Measure BroadcastAlone()
{
    Measure m;
    const double cpu = ThreadCpuMs();
    const Clock::time_point start = Clock::now();
    SNMPSDK2::VSNMPDiscovery discovery;
    SNMPSDK2::VSNMPReactor reactor;
    CountingHandler handler;
    if (discovery.open(SNMPSDK2::VSNMPv1SessionSettings(u"public", kTimeout / 3, 2), 2) !=
        SNMPSDK2::VSNMPResult::SUCCESS) {
        std::fprintf(stderr, "the broadcast discovery could not be opened\n");
        return m;
    }
    SNMPSDK2::VSNMPPDU request(SNMPSDK2::VSNMPCommand::GetNext);
    request.addVarBind(SNMPSDK2::VSNMPStaticOIDs::HrPrinterStatus,
                       SNMPSDK2::VSNMPVariable(SNMPSDK2::VSNMPVariableType::Null));
    discovery.sendAsync(request, handler);
    discovery.registerSessions(reactor);
    while (reactor.run(kInterval)) {
    }
    m.wallMs = Milliseconds(Clock::now() - start);
    m.cpuMs = ThreadCpuMs() - cpu;
    m.records = handler.replies;
    m.distinct = handler.remotes.size();
    return m;
}

class Collector : public DiscoverySDK::IVNetForEachFunctor {
public:
    bool operator()(const Common::Net::VNetDeviceInfo& device) override
    {
        ++records;
        addresses.insert(std::u16string(device.getAddress().data()));
        if (!device.getModel().isEmpty() && !device.getSerialNumber().isEmpty() &&
            !device.getMacAddress().isEmpty() && !device.getLocation().isEmpty()) {
            ++complete;
        }
        return true;
    }
    std::size_t records = 0;
    std::size_t complete = 0;
    std::set<std::u16string> addresses;
};

class GoOn : public Common::IVCallback {
public:
    bool operator()() override { return true; }
};

Measure Search()
{
    Measure m;
    const double cpu = ThreadCpuMs();
    const Clock::time_point start = Clock::now();
    DiscoverySDK::VNetDiscovery discovery(1, u"public", 2);
    discovery.setTimeout(kTimeout);
    GoOn callback;
    discovery.setCallback(&callback, kInterval);
    Collector sink;
    discovery.forEachDevice(sink, 0, DiscoverySDK::NetInfoAll);
    m.wallMs = Milliseconds(Clock::now() - start);
    m.cpuMs = ThreadCpuMs() - cpu;
    m.records = sink.records;
    m.complete = sink.complete;
    m.distinct = sink.addresses.size();
    return m;
}

bool RunCount(int wanted)
{
    int agents = std::min(wanted, 2 * kMaxPerLink);
    for (;;) {
        TalvexLab::LabNetwork lab(Printers(agents), 2);
        std::string why;
        std::printf("\nbringing up %d snmpd agents on two links...\n", agents);
        std::fflush(stdout);
        const Clock::time_point labStart = Clock::now();
        if (!lab.up(why)) {
            std::printf("a lab of %d agents could not be built: %s\n", agents, why.c_str());
            agents -= std::max(1, agents / 5);
            if (agents < 1) {
                return false;
            }
            continue;
        }
        std::printf("lab up in %.0f s\n", Milliseconds(Clock::now() - labStart) / 1000.0);
        if (agents < wanted) {
            std::printf("only %d of the %d agents asked for came up: running with %d\n", agents, wanted, agents);
        }

        Measure alone;
        Measure search;
        long peakBefore = PeakResidentKiB();
        long peakAfterBroadcast = 0;
        if (!lab.runInClient(
                [&] {
                    alone = BroadcastAlone();
                    peakAfterBroadcast = PeakResidentKiB();
                    search = Search();
                },
                &why)) {
            std::fprintf(stderr, "cannot enter the client namespace: %s\n", why.c_str());
            return false;
        }
        const long peakAfter = PeakResidentKiB();
        const std::size_t expected = 2 * static_cast<std::size_t>(agents);

        std::printf("agents: %d (%zu records expected: one per agent and family)\n", agents, expected);
        std::printf("%-34s %10s %10s %9s %9s\n", "", "wall (ms)", "CPU (ms)", "records", "distinct");
        std::printf("%-34s %10.0f %10s %9s %9s\n", "floor (one request's lifetime)", double(kTimeout), "", "", "");
        std::printf("%-34s %10.0f %10.0f %9zu %9zu\n", "broadcast discovery alone", alone.wallMs, alone.cpuMs,
                    alone.records, alone.distinct);
        std::printf("%-34s %10.0f %10.0f %9zu %9zu   (%zu with model, serial, MAC and location)\n",
                    "search (family 2, mask 507)", search.wallMs, search.cpuMs, search.records, search.distinct,
                    search.complete);
        std::printf("ratios: search / floor %.2f, search / broadcast alone %.2f; CPU per record %.2f ms\n",
                    search.wallMs / kTimeout, alone.wallMs > 0 ? search.wallMs / alone.wallMs : 0.0,
                    search.records ? search.cpuMs / double(search.records) : 0.0);
        if (search.records != expected || alone.distinct != expected) {
            std::printf("note: not every agent was heard or delivered (%zu heard, %zu delivered of %zu)\n",
                        alone.distinct, search.records, expected);
        }
        std::printf("peak resident memory: %ld KiB before, %ld KiB after the broadcast alone, %ld KiB after the search\n",
                    peakBefore, peakAfterBroadcast, peakAfter);
        std::fflush(stdout);
        return true;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        counts.push_back(std::max(1, std::atoi(argv[i])));
    }
    if (counts.empty()) {
        counts = {100, 250};
    }
    bool ok = true;
    for (int count : counts) {
        ok = RunCount(count) && ok;
    }
    return ok ? 0 : 1;
}
