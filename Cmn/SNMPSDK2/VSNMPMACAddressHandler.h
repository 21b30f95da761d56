#pragma once
// Walks the interface table (ifPhysAddress, at most 5 rows) for the first usable hardware
// address of a device; rows without a 6-byte address (loopback, tunnels) are passed over.

#include <cstdint>

#include "Cmn/Common/VString.h"
#include "Cmn/SNMPSDK2/VSNMPRequestMultiplexor.h"
#include "Cmn/SNMPSDK2/VSNMPVariable.h"

namespace VeltrixFramework::SNMPSDK2 {

class VSNMPMACAddressHandler : public VSNMPRequestMultiplexor::VTableCallback {
public:
    // Rows asked at most.
    static constexpr std::uint32_t kMaxRows = 5;

    VSNMPMACAddressHandler() = default;

    // Queues the table request on ifPhysAddress with handler as callback.
    static void addRequest(VSNMPMACAddressHandler& handler, VSNMPRequestMultiplexor& multiplexor);

    // Takes the row's address; true (stop) once it gave text.
    bool onRow(VSNMPRequestMultiplexor& multiplexor, const VSNMPOID& rowIndex, const VSNMPVarBindMap& row) override;
    // Nothing: the end of the walk and a failed exchange both leave macText as it is.
    void onError(VSNMPRequestMultiplexor& multiplexor, std::uint32_t status, const VSNMPOID& oid) override;

    // "00 15 99 AB CD EF", or empty when no row had an address.
    Common::VString macText;
};

// The text of a hardware address: an OCTET STRING or BIT STRING of exactly 6 bytes as six pairs
// of upper-case hexadecimal digits separated by single spaces; any other value gives the empty
// text.
Common::VString SNMPValueToMACText(const VSNMPVariable& value);

} // namespace VeltrixFramework::SNMPSDK2
