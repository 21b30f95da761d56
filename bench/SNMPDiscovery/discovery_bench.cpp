// One broadcast discovery over 50 snmpd agents in the namespace lab, half on each of the
// client's two links: per round, the time from the first send to the last distinct reply, the
// time until the reactor has nothing pending, the replies heard (one per agent and family),
// and the process's peak resident memory before and after the rounds.
//
//     discovery_bench [rounds] [agents]      (needs root for the lab; default 5 rounds, 50 agents)
//
// Each round opens a fresh discovery with the settings of an automatic search (time-out 1000 ms,
// 2 retries, both families, one session per interface) and lets its handler stop the send once
// every agent was heard on both families, so a round lasts as long as the agents take to answer.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Cmn/SNMPSDK2/VSNMPDiscovery.h"
#include "Cmn/SNMPSDK2/VSNMPOID.h"
#include "Cmn/SNMPSDK2/VSNMPReactor.h"
#include "Cmn/SNMPSDK2/VSNMPVariable.h"
#include "tests/lab/LabNetwork.h"

using namespace VeltrixFramework::SNMPSDK2;
using Clock = std::chrono::steady_clock;

namespace {

long PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double Milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

class StopWhenAllHeard : public VSNMPDiscovery::VFunctor {
public:
    explicit StopWhenAllHeard(std::size_t expected) : expected_(expected) {}

    bool operator()(const VDiscoveryReplyOrigin& origin, const VSNMPPDU&) override
    {
        last = Clock::now();
        ++heard;
        if (origin.first.remote.isV6()) {
            ++heardV6;
            lastV6 = last;
        } else {
            lastV4 = last;
        }
        return heard >= expected_;
    }

    Clock::time_point last{};
    Clock::time_point lastV4{};
    Clock::time_point lastV6{};
    std::size_t heard = 0;
    std::size_t heardV6 = 0;

private:
    std::size_t expected_;
};

struct Round {
    double lastReplyMs = 0;
    double lastV4Ms = 0;
    double lastV6Ms = 0;
    double idleMs = 0;
    std::size_t heard = 0;
    std::size_t heardV6 = 0;
    bool ok = false;
};

Round RunRound(std::size_t agents)
{
    Round round;
    VSNMPDiscovery discovery;
    if (discovery.open(VSNMPv2cSessionSettings(u"public", 1000, 2), 2) != VSNMPResult::SUCCESS) {
        std::fprintf(stderr, "the discovery could not be opened\n");
        return round;
    }
    VSNMPPDU request(VSNMPCommand::GetNext);
    request.addVarBind(VSNMPOID{1, 3, 6, 1, 2, 1, 25, 3, 5, 1, 1}, VSNMPVariable(VSNMPVariableType::Null));
    StopWhenAllHeard handler(2 * agents);
    VSNMPReactor reactor;

    const Clock::time_point start = Clock::now();
    if (discovery.sendAsync(request, handler) != VSNMPResult::SUCCESS) {
        std::fprintf(stderr, "the request could not be sent\n");
        return round;
    }
    discovery.registerSessions(reactor);
    while (reactor.run(250)) {
    }
    const Clock::time_point idle = Clock::now();

    round.lastReplyMs = handler.heard != 0 ? Milliseconds(handler.last - start) : 0;
    round.lastV4Ms = handler.heard != handler.heardV6 ? Milliseconds(handler.lastV4 - start) : 0;
    round.lastV6Ms = handler.heardV6 != 0 ? Milliseconds(handler.lastV6 - start) : 0;
    round.idleMs = Milliseconds(idle - start);
    round.heard = handler.heard;
    round.heardV6 = handler.heardV6;
    round.ok = true;
    return round;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int agents = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 200) : 50;

    std::vector<TalvexLab::LabHost> hosts;
    for (int i = 0; i < agents; ++i) {
        const int link = i % 2;
        const int number = 11 + i / 2;
        hosts.push_back(TalvexLab::SnmpdHost(link, number,
                                             "rocommunity public\n"
                                             "rocommunity6 public\n"
                                             "sysName printer-" + std::to_string(link) + "-" + std::to_string(number) +
                                                 "\n"
                                                 "override .1.3.6.1.2.1.25.3.5.1.1.1 integer 3\n"));
    }
    TalvexLab::LabNetwork lab(hosts, 2);
    std::string why;
    std::printf("bringing up %d snmpd agents on two links...\n", agents);
    const Clock::time_point labStart = Clock::now();
    if (!lab.up(why)) {
        std::fprintf(stderr, "the namespace lab could not be set up: %s\n", why.c_str());
        return 1;
    }
    std::printf("lab up in %.0f ms\n", Milliseconds(Clock::now() - labStart));

    const long peakBefore = PeakResidentKiB();
    std::vector<Round> results;
    if (!lab.runInClient(
            [&] {
                for (int r = 0; r < rounds; ++r) {
                    results.push_back(RunRound(static_cast<std::size_t>(agents)));
                }
            },
            &why)) {
        std::fprintf(stderr, "cannot enter the client namespace: %s\n", why.c_str());
        return 1;
    }
    const long peakAfter = PeakResidentKiB();

    std::printf("%-6s %16s %16s %16s %21s %6s %8s\n", "round", "last reply (ms)", "last IPv4 (ms)", "last IPv6 (ms)",
                "nothing pending (ms)", "heard", "of IPv6");
    std::vector<double> lastReply;
    bool allHeard = true;
    for (std::size_t r = 0; r < results.size(); ++r) {
        const Round& round = results[r];
        std::printf("%-6zu %16.2f %16.2f %16.2f %21.2f %6zu %8zu%s\n", r + 1, round.lastReplyMs, round.lastV4Ms,
                    round.lastV6Ms, round.idleMs, round.heard, round.heardV6, round.ok ? "" : "  (failed)");
        lastReply.push_back(round.lastReplyMs);
        allHeard = allHeard && round.heard == static_cast<std::size_t>(2 * agents);
    }
    std::sort(lastReply.begin(), lastReply.end());
    std::printf("median time from the first send to the last reply: %.2f ms\n", lastReply[lastReply.size() / 2]);
    std::printf("replies expected per round: %d (%d agents, IPv4 and IPv6)%s\n", 2 * agents, agents,
                allHeard ? "" : "; some rounds heard fewer");
    std::printf("peak resident memory of this process: %ld KiB before the rounds, %ld KiB after\n", peakBefore,
                peakAfter);
    return 0;
}
