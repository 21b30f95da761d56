#pragma once
// What the network discovery's lab tests share: agent data from the test tree, a sink that
// keeps every record, a cancel callback that counts its questions, and record texts.

#include <net/if.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Cmn/Common/IVCallback.h"
#include "Cmn/Common/IVNetForEachFunctor.h"
#include "Cmn/Common/VNetDeviceInfo.h"
#include "Cmn/DiscoverySDK/VNetDiscovery.h"
#include "tests/NetSDK/NetTestText.h"
#include "tests/lab/LabNetwork.h"

namespace net_discovery_test {

using VeltrixFramework::Common::IVCallback;
using VeltrixFramework::Common::Net::VNetDeviceInfo;
using namespace VeltrixFramework::DiscoverySDK;
using net_test::Wide;

// A data file of tests/NetDiscovery/data with @N@ replaced by the host number and @NN@ by its
// two hexadecimal digits.
inline std::string AgentData(const std::string& file, int number)
{
    std::ifstream in(std::string(NET_DISCOVERY_DATA) + "/" + file);
    EXPECT_TRUE(in.good()) << "cannot read " << file;
    std::stringstream text;
    text << in.rdbuf();
    std::string data = text.str();
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x", number & 0xff);
    for (const auto& [token, value] : {std::pair<std::string, std::string>{"@NN@", hex},
                                       std::pair<std::string, std::string>{"@N@", std::to_string(number)}}) {
        for (std::size_t at = data.find(token); at != std::string::npos; at = data.find(token, at)) {
            data.replace(at, token.size(), value);
        }
    }
    return data;
}

inline TalvexLab::LabHost SnmpdPrinter(int link, int number, bool v3Users = false)
{
    return TalvexLab::SnmpdHost(link, number,
                                AgentData("printer.conf", number) + (v3Users ? AgentData("printer-v3.conf", number) : ""));
}

inline TalvexLab::LabHost SnmpsimPrinter(int link, int number)
{
    return TalvexLab::SnmpsimHost(link, number, AgentData("printer.snmprec", number));
}

inline TalvexLab::LabHost SnmpdSwitch(int link, int number)
{
    return TalvexLab::SnmpdHost(link, number, AgentData("switch.conf", number));
}

// The MAC address text of a lab host's eth0 (02:18:00:LL:00:NN).
inline std::string MacText(const TalvexLab::LabHost& host)
{
    char text[32];
    std::snprintf(text, sizeof text, "02 18 00 %02X 00 %02X", host.link & 0xff, host.number & 0xff);
    return text;
}

inline std::uint32_t ClientIndex(int link)
{
    return if_nametoindex(("eth" + std::to_string(link)).c_str());
}

// The client's scoped text of a host's link-local address.
inline std::string ScopedLinkLocal(const TalvexLab::LabHost& host)
{
    return host.linkLocal() + "%" + std::to_string(ClientIndex(host.link));
}

// Keeps a copy of every record; answers true, which a broadcast search must ignore.
class Collector : public IVNetForEachFunctor {
public:
    bool operator()(const VNetDeviceInfo& device) override
    {
        devices.push_back(device);
        return true;
    }
    // The records whose address is text.
    std::vector<VNetDeviceInfo> at(const std::string& address) const
    {
        std::vector<VNetDeviceInfo> out;
        for (const VNetDeviceInfo& device : devices) {
            if (Narrow(device.getAddress()) == address) {
                out.push_back(device);
            }
        }
        return out;
    }
    std::vector<VNetDeviceInfo> devices;
};

// Answers go-on until its questions reach the limit.
class CountingCallback : public IVCallback {
public:
    explicit CountingCallback(int goOnTimes) : goOnTimes_(goOnTimes) {}
    bool operator()() override { return ++questions <= goOnTimes_; }
    int questions = 0;

private:
    int goOnTimes_;
};

// A discovery with the search engine's kind 1 and community "public".
inline VNetDiscovery Discovery(std::uint32_t family, std::uint32_t version, std::uint32_t timeout)
{
    VNetDiscovery discovery(1, u"public", family);
    discovery.setTimeout(timeout);
    discovery.setVersion(version);
    return discovery;
}

// One broadcast search with information mask 507; every record it delivered.
inline Collector Search(std::uint32_t family, std::uint32_t version, std::uint32_t timeout)
{
    VNetDiscovery discovery = Discovery(family, version, timeout);
    Collector sink;
    discovery.forEachDevice(sink, 0, NetInfoAll);
    return sink;
}

} // namespace net_discovery_test
