#pragma once
// A scripted SNMP responder for the multiplexor's tests: it builds response PDUs with chosen
// bindings, error status and error index for the request ids the multiplexor made, and a small
// agent that answers GET-NEXT from an ordered table of objects. No network is involved.

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Cmn/SNMPSDK2/VSNMPOID.h"
#include "Cmn/SNMPSDK2/VSNMPPDU.h"
#include "Cmn/SNMPSDK2/VSNMPRequestMultiplexor.h"
#include "Cmn/SNMPSDK2/VSNMPVarBind.h"
#include "Cmn/SNMPSDK2/VSNMPVarBindMap.h"
#include "Cmn/SNMPSDK2/VSNMPVariable.h"

namespace mux_test {

using namespace VeltrixFramework::SNMPSDK2;

inline VSNMPOID Oid(std::initializer_list<std::uint32_t> units) { return VSNMPOID(units); }

inline VSNMPOID Oid(const VSNMPOID& base, std::initializer_list<std::uint32_t> suffix)
{
    return base + VSNMPOID(suffix);
}

inline std::string Text(const VSNMPOID& oid)
{
    std::string out;
    for (std::uint32_t i = 0; i < oid.size(); ++i) {
        out += (i == 0 ? "" : ".") + std::to_string(oid.at(i));
    }
    return out;
}

inline std::string Text(const std::vector<VSNMPOID>& oids)
{
    std::string out;
    for (const VSNMPOID& oid : oids) {
        out += (out.empty() ? "" : " ") + Text(oid);
    }
    return out;
}

inline VSNMPVariable Octets(const std::string& bytes)
{
    VSNMPVariable borrowed;
    borrowed.setOctetString(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                            static_cast<std::uint32_t>(bytes.size()));
    return VSNMPVariable(borrowed); // an owned copy
}

// The identifiers a request PDU carries, in order.
inline std::vector<VSNMPOID> RequestOids(const VSNMPPDU& request)
{
    std::vector<VSNMPOID> oids;
    for (auto it = request.varBindList().begin(); it != request.varBindList().end(); ++it) {
        oids.push_back((*it).name);
    }
    return oids;
}

// The identifiers of a list of bindings, in order.
inline std::vector<VSNMPOID> Names(VSNMPVarBindList::iterator first, const VSNMPVarBindList::iterator& last)
{
    std::vector<VSNMPOID> names;
    for (; first != last; ++first) {
        names.push_back((*first).name);
    }
    return names;
}

// A response to the request id with the bindings, the protocol's error status (SNMP_ERR_*) and
// error index.
inline VSNMPPDU Response(std::uint32_t requestId, const std::vector<VSNMPVarBind>& bindings, long errorStatus = 0,
                         long errorIndex = 0)
{
    VSNMPPDU pdu(VSNMPCommand::Response);
    pdu.netSnmpPdu()->reqid = static_cast<long>(requestId);
    pdu.netSnmpPdu()->errstat = errorStatus;
    pdu.netSnmpPdu()->errindex = errorIndex;
    for (const VSNMPVarBind& binding : bindings) {
        pdu.addVarBind(binding.name, binding.value);
    }
    return pdu;
}

// An answer that only carries an error (the bindings are the request's, as agents send them).
inline VSNMPPDU ErrorResponse(const VSNMPPDU& request, long errorStatus, long errorIndex)
{
    std::vector<VSNMPVarBind> bindings;
    for (const VSNMPOID& oid : RequestOids(request)) {
        bindings.emplace_back(oid, VSNMPVariable());
    }
    return Response(request.requestId(), bindings, errorStatus, errorIndex);
}

// A GET-NEXT agent over an ordered table of objects.
struct FakeAgent {
    VSNMPVarBindMap objects;

    VSNMPVarBind next(const VSNMPOID& oid) const
    {
        auto found = objects.upper_bound(oid);
        if (found == objects.end()) {
            return VSNMPVarBind(oid, VSNMPVariable(VSNMPVariableType::EndOfMibView));
        }
        return VSNMPVarBind(found->first, found->second);
    }

    VSNMPPDU answer(const VSNMPPDU& request) const
    {
        std::vector<VSNMPVarBind> bindings;
        for (const VSNMPOID& oid : RequestOids(request)) {
            bindings.push_back(next(oid));
        }
        return Response(request.requestId(), bindings);
    }
};

// Sends the multiplexor's PDUs to a responder in order, one at a time, feeding every answer
// back, until nothing is left to send. A responder that gives an invalid PDU leaves that
// request unanswered. Stops after maxExchanges, so a test of a looping exchange ends.
struct Pump {
    Pump(VSNMPRequestMultiplexor& mux, std::function<VSNMPPDU(const VSNMPPDU&)> responder)
        : multiplexor(mux), respond(std::move(responder))
    {
    }

    VSNMPRequestMultiplexor& multiplexor;
    std::function<VSNMPPDU(const VSNMPPDU&)> respond;
    std::vector<std::vector<VSNMPOID>> sent; // the identifiers of every PDU sent, in order
    std::size_t maxExchanges = 200;

    void run(std::vector<VSNMPPDU> pending)
    {
        while (!pending.empty() && sent.size() < maxExchanges) {
            VSNMPPDU request = std::move(pending.front());
            pending.erase(pending.begin());
            sent.push_back(RequestOids(request));
            VSNMPPDU response = respond(request);
            if (!response.isValid()) {
                continue;
            }
            std::vector<VSNMPPDU> next;
            multiplexor.processResponse(response, next);
            for (VSNMPPDU& pdu : next) {
                pending.push_back(std::move(pdu));
            }
        }
    }

    void start()
    {
        std::vector<VSNMPPDU> first;
        multiplexor.makeRequests(first);
        run(std::move(first));
    }
};

// True when LeakSanitizer finds memory that nothing references any more (always false in a
// build without it).
inline bool LeaksFound()
{
#if defined(__SANITIZE_ADDRESS__)
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

} // namespace mux_test
