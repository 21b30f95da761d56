#pragma once
// One SNMP PDU of Net-SNMP, request or response, with its variable bindings.
//
// A PDU is invalid (no library PDU) or holds one, owned or lent. Requests are created owned;
// a response handed to a reply handler is lent for the duration of the call, and whoever keeps
// it copies it (copies are always owned clones). Every library call is made under
// VSNMPGlobalLock; the wrapper has no lock of its own and is used by one thread at a time.

#include <cstdint>

#include "Cmn/NetSDK/VEndpoint.h"
#include "Cmn/SNMPSDK2/VSNMPCommand.h"
#include "Cmn/SNMPSDK2/VSNMPErrorStatus.h"
#include "Cmn/SNMPSDK2/VSNMPVarBindList.h"

struct snmp_pdu; // Net-SNMP's PDU; only the stack's own sources see its fields

namespace VeltrixFramework::SNMPSDK2 {

class VSNMPPDU {
public:
    // Invalid.
    VSNMPPDU() noexcept;
    // A new owned PDU of the command (the library starts if it has not); invalid when the
    // library cannot create it. The library gives it a fresh request id.
    explicit VSNMPPDU(VSNMPCommand command);
    // Wraps a library PDU without owning it (a response inside a reply handler).
    explicit VSNMPPDU(snmp_pdu* lent) noexcept;
    // An owned clone of other's PDU; invalid when other is.
    VSNMPPDU(const VSNMPPDU& other);
    // Takes over other's owned PDU and leaves other invalid; of a lent PDU it makes an owned
    // clone, as a copy does, and other stays as it is.
    VSNMPPDU(VSNMPPDU&& other) noexcept;
    ~VSNMPPDU();

    VSNMPPDU& operator=(const VSNMPPDU& other);
    VSNMPPDU& operator=(VSNMPPDU&& other) noexcept;

    // Frees an owned PDU; the wrapper is then invalid.
    void release() noexcept;
    // Releases, then takes ownership of the library PDU (null leaves it invalid).
    void attach(snmp_pdu* owned) noexcept;

    bool isValid() const noexcept { return pdu_ != nullptr; }
    // The library PDU (null when invalid), for the sessions of the stack.
    snmp_pdu* netSnmpPdu() const noexcept { return pdu_; }

    // The command of the PDU's command byte; None for an unknown byte or an invalid PDU.
    VSNMPCommand command() const noexcept;
    // The request id (a response carries its request's); 0 when invalid.
    std::uint32_t requestId() const noexcept;
    // NoError for 0 and for the library's unset value; the protocol's 1 to 18 as 2 to 19;
    // Unknown for anything else; NoError when invalid.
    VSNMPErrorStatus errorStatus() const noexcept;
    // The error index, the library's unset value reading as 0; 0 when invalid.
    std::uint32_t errorIndex() const noexcept;

    // The sender of a received PDU, from the transport address the library attached to it.
    // False for an invalid PDU, a PDU without such an address, or one of another family.
    bool getRemoteEndpoint(NetSDK::VEndpoint& out) const noexcept;

    // Appends one binding. False when the PDU is invalid or the library did not append the
    // binding; the PDU is then unchanged.
    bool addVarBind(const VSNMPOID& name, const VSNMPVariable& value);
    // Replaces out with the map of all bindings (empty for an invalid PDU).
    void getVarBinds(VSNMPVarBindMap& out) const;

    VSNMPVarBindList& varBindList() noexcept { return bindings_; }
    const VSNMPVarBindList& varBindList() const noexcept { return bindings_; }

private:
    snmp_pdu* pdu_;
    bool owned_;
    VSNMPVarBindList bindings_;
};

} // namespace VeltrixFramework::SNMPSDK2
