#pragma once
// The handler of asynchronous SNMP replies (VSNMPSession::sendAsync).
//
// The session calls it on the thread that runs the reactor, with VSNMPGlobalLock released,
// so it may call any SNMP operation, also sends on the same session. For a received PDU its
// answer goes back to the library: true ends the request; false keeps it open, so that
// further replies to the same request (other agents answering a broadcast) reach the same
// handler until the request times out. TIMEOUT, IO_ERROR (a retransmission that could not be
// sent) and SECURITY_ERROR for a request the library gives up on the agent's security report
// (a wrong key, an unknown user) end the request whatever the handler answers. Each request thus ends with exactly
// one final call, after which nothing is called for it; a send that fails in sendAsync itself
// is reported by its result only.
//
// The session does not own the handler: it must live until its request has ended, or until
// the session is closed.

#include <cstdint>

#include "Cmn/SNMPSDK2/VSNMPPDU.h"
#include "Cmn/SNMPSDK2/VSNMPResult.h"

namespace VeltrixFramework::SNMPSDK2 {

class VSNMPSession;

class VSNMPCallback {
public:
    virtual ~VSNMPCallback() = default;

    // result: SUCCESS with a response, SECURITY_ERROR with a report, PROTOCOL_ERROR with an
    // unexpected PDU, TIMEOUT or IO_ERROR with an invalid PDU. The response is lent for the
    // duration of the call; copy it to keep it.
    virtual bool operator()(VSNMPResult result, VSNMPSession* session, std::uint32_t requestId,
                            const VSNMPPDU& response) = 0;
};

} // namespace VeltrixFramework::SNMPSDK2
