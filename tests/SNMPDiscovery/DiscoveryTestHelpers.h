#pragma once
// Small helpers shared by the discovery tests: addresses and endpoints from text, the
// hrPrinterStatus request, and a handler that records every distinct reply it is handed.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Cmn/NetSDK/VEndpoint.h"
#include "Cmn/NetSDK/VIPAddress.h"
#include "Cmn/SNMPSDK2/VSNMPDiscovery.h"
#include "Cmn/SNMPSDK2/VSNMPOID.h"
#include "Cmn/SNMPSDK2/VSNMPPDU.h"
#include "Cmn/SNMPSDK2/VSNMPVariable.h"

namespace discovery_test {

using VeltrixFramework::NetSDK::VEndpoint;
using VeltrixFramework::NetSDK::VIPAddress;
using VeltrixFramework::NetSDK::VNetInterface;
using namespace VeltrixFramework::SNMPSDK2;

inline std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

inline std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        out.push_back(static_cast<char>(*text));
    }
    return out;
}

inline std::string Text(const VIPAddress& address)
{
    return Narrow(address.toString().data());
}

inline std::string Text(const VEndpoint& endpoint)
{
    return Narrow(endpoint.toString().data());
}

// "198.18.0.11", "fe80::b%4" (numeric scope).
inline VIPAddress Address(const std::string& text)
{
    VIPAddress address;
    EXPECT_TRUE(VIPAddress::parse(Wide(text).c_str(), address)) << text;
    return address;
}

inline VEndpoint Endpoint(const std::string& address, std::uint16_t port)
{
    return VEndpoint(Address(address), port);
}

// hrPrinterStatus, the column every printer's agent answers.
inline const VSNMPOID kHrPrinterStatus{1, 3, 6, 1, 2, 1, 25, 3, 5, 1, 1};

inline VSNMPPDU PrinterStatusRequest()
{
    VSNMPPDU pdu(VSNMPCommand::GetNext);
    EXPECT_TRUE(pdu.addVarBind(kHrPrinterStatus, VSNMPVariable(VSNMPVariableType::Null)));
    return pdu;
}

// Records each distinct reply: origin and the first binding; answers with answer(call number).
class RecordingHandler : public VSNMPDiscovery::VFunctor {
public:
    struct Call {
        std::string remote;       // remote endpoint, with port
        std::string remoteAddress;
        std::string scopedRemote; // scoped remote endpoint
        std::string local;        // local address
        VSNMPOID name;            // the first binding's identifier
        bool exception = false;   // its value is an exception (endOfMibView, ...)
    };

    bool operator()(const VDiscoveryReplyOrigin& origin, const VSNMPPDU& reply) override
    {
        Call call{Text(origin.first.remote), Text(origin.first.remote.address()), Text(origin.first.scopedRemote),
                  Text(origin.second), VSNMPOID(), false};
        VSNMPVarBindMap bindings;
        reply.getVarBinds(bindings);
        if (!bindings.empty()) {
            call.name = bindings.begin()->first;
            call.exception = bindings.begin()->second.isException();
        }
        calls.push_back(call);
        return answer ? answer(calls.size()) : false;
    }

    std::vector<std::string> remoteAddresses() const
    {
        std::vector<std::string> out;
        for (const Call& call : calls) {
            out.push_back(call.remoteAddress);
        }
        return out;
    }

    std::function<bool(std::size_t)> answer;
    std::vector<Call> calls;
};

} // namespace discovery_test
