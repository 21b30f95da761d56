#pragma once
// One SNMP version 1 Get or GetNext of a single object over a session opened for that one
// request and closed after it.

#include <cstdint>

#include "Cmn/Common/VString.h"
#include "Cmn/SNMPSDK2/VSNMPOID.h"
#include "Cmn/SNMPSDK2/VSNMPPDU.h"
#include "Cmn/SNMPSDK2/VSNMPVariable.h"

namespace DeviceIOLib {

class SNMPValueRequest {
public:
    SNMPValueRequest(VeltrixFramework::Common::VString address, VeltrixFramework::Common::VString community,
                     std::int32_t timeoutMs, std::int32_t retries);

    // A Get of identifier (not empty) with the request's retries. True when a response without
    // an error status and with at least one binding came back; value is then the first
    // binding's value.
    bool Get(const VeltrixFramework::SNMPSDK2::VSNMPOID& identifier, VeltrixFramework::SNMPSDK2::VSNMPVariable& value);

    // A GetNext of the identifier text with 1 retry. True when a response came back, whatever
    // its error status; the caller examines it. A text that does not parse sends nothing and
    // gives false.
    bool GetNext(const VeltrixFramework::Common::VString& identifier, VeltrixFramework::SNMPSDK2::VSNMPPDU& response);

private:
    bool exchange(const VeltrixFramework::SNMPSDK2::VSNMPPDU& request, std::int32_t retries,
                  VeltrixFramework::SNMPSDK2::VSNMPPDU& response);

    VeltrixFramework::Common::VString address_;
    VeltrixFramework::Common::VString community_;
    std::int32_t timeout_;
    std::int32_t retries_;
};

} // namespace DeviceIOLib
