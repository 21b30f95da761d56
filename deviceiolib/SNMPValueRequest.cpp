/*
 * Carries out single SNMP version 1 reads. Get and GetNext each build a request with one object,
 * and exchange() resolves the address, opens a session, sends, waits for the reply and closes
 * again, so no session outlives a call. Get checks the reply and gives its first value; GetNext
 * hands over the whole reply, and its caller must check the error status.
 */
#include "deviceiolib/SNMPValueRequest.h"

#include "Cmn/NetSDK/VEndpoint.h"
#include "Cmn/NetSDK/VIPAddress.h"
#include "Cmn/SNMPSDK2/VSNMPCommand.h"
#include "Cmn/SNMPSDK2/VSNMPSession.h"
#include "Cmn/SNMPSDK2/VSNMPSessionSettings.h"

namespace DeviceIOLib {

using namespace VeltrixFramework::SNMPSDK2;
using VeltrixFramework::Common::VString;
using VeltrixFramework::NetSDK::VEndpoint;
using VeltrixFramework::NetSDK::VIPAddress;

SNMPValueRequest::SNMPValueRequest(VString address, VString community, std::int32_t timeoutMs, std::int32_t retries)
    : address_(std::move(address)), community_(std::move(community)), timeout_(timeoutMs), retries_(retries)
{
}

// True means that a reply arrived, not that the device accepted the request: the error status is
// not examined here.
bool SNMPValueRequest::exchange(const VSNMPPDU& request, std::int32_t retries, VSNMPPDU& response)
{
    if (!request.isValid()) {
        return false;
    }
    VIPAddress peer;
    if (!VIPAddress::resolve(address_, peer)) {
        return false;
    }
    const VSNMPv1SessionSettings settings(community_, timeout_, retries);
    VSNMPSession session;
    // Port 0 is the library's default port (161). The local side is the any-address of the
    // peer's family: a session cannot reach an IPv6 device from an IPv4 socket.
    if (session.open(settings, VEndpoint(peer, 0), VIPAddress(peer.isV6()), false) != VSNMPResult::SUCCESS) {
        return false;
    }
    const bool answered = session.sendSync(request, response) == VSNMPResult::SUCCESS;
    // Closed whether or not an answer came.
    session.close();
    return answered;
}

bool SNMPValueRequest::Get(const VSNMPOID& identifier, VSNMPVariable& value)
{
    if (identifier.empty()) {
        return false;
    }
    VSNMPPDU request(VSNMPCommand::Get);
    // A read request carries Null in the place where the reply puts the value.
    if (!request.addVarBind(identifier, VSNMPVariable(VSNMPVariableType::Null))) {
        return false;
    }
    VSNMPPDU response;
    if (!exchange(request, retries_, response)) {
        return false;
    }
    if (response.errorStatus() != VSNMPErrorStatus::NoError || response.varBindList().empty()) {
        return false;
    }
    value = response.varBindList().begin()->value;
    return true;
}

bool SNMPValueRequest::GetNext(const VString& identifier, VSNMPPDU& response)
{
    VSNMPOID parsed;
    if (!VSNMPOID::parse(identifier.data(), parsed) || parsed.empty()) {
        return false;
    }
    VSNMPPDU request(VSNMPCommand::GetNext);
    if (!request.addVarBind(parsed, VSNMPVariable(VSNMPVariableType::Null))) {
        return false;
    }
    // Retries are fixed at 1 here, whatever retries_ holds; Get uses the configured count.
    return exchange(request, 1, response);
}

} // namespace DeviceIOLib
