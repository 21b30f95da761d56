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
#include "tests/NetSDK/NetTestText.h"

namespace discovery_test {

using VeltrixFramework::NetSDK::VEndpoint;
using VeltrixFramework::NetSDK::VIPAddress;
using VeltrixFramework::NetSDK::VNetInterface;
using namespace VeltrixFramework::SNMPSDK2;

using net_test::Address;
using net_test::Endpoint;
using net_test::Text;
using net_test::Wide;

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
