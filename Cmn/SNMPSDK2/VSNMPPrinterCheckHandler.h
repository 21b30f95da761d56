#pragma once
// Decides whether a device implements the Printer MIB: one GET-NEXT of its root 1.3.6.1.2.1.43,
// whose answer is the first object of the Printer MIB if the device has one.

#include <cstdint>

#include "Cmn/SNMPSDK2/VSNMPRequestMultiplexor.h"

namespace VeltrixFramework::SNMPSDK2 {

class VSNMPPrinterCheckHandler : public VSNMPRequestMultiplexor::VCallback {
public:
    VSNMPPrinterCheckHandler() = default;

    // Queues the GET-NEXT of the Printer-MIB root with handler as callback.
    static void addRequest(VSNMPPrinterCheckHandler& handler, VSNMPRequestMultiplexor& multiplexor);

    // Clears result unless the first binding lies under the Printer-MIB root with a value.
    void onValue(VSNMPRequestMultiplexor& multiplexor, const VSNMPVarBindList::iterator& first,
                 const VSNMPVarBindList::iterator& last) override;
    // Clears result.
    void onError(VSNMPRequestMultiplexor& multiplexor, std::uint32_t status, const VSNMPOID& oid) override;

    // True until an answer shows that the device is no printer; an exchange that never
    // completes leaves it true, so read it only once the exchange has finished.
    bool result = true;
};

} // namespace VeltrixFramework::SNMPSDK2
