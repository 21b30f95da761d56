#include "Cmn/SNMPSDK2/VSNMPPrinterCheckHandler.h"

#include <vector>

#include "Cmn/SNMPSDK2/VSNMPStaticOIDs.h"

namespace VeltrixFramework::SNMPSDK2 {

void VSNMPPrinterCheckHandler::addRequest(VSNMPPrinterCheckHandler& handler, VSNMPRequestMultiplexor& multiplexor)
{
    multiplexor.addSimpleRequest(std::vector<VSNMPOID>{VSNMPStaticOIDs::PrinterMIB}, &handler);
}

void VSNMPPrinterCheckHandler::onValue(VSNMPRequestMultiplexor&, const VSNMPVarBindList::iterator& first,
                                       const VSNMPVarBindList::iterator& last)
{
    if (first == last) {
        result = false;
        return;
    }
    VSNMPVarBindList::iterator it = first;
    const VSNMPVarBind& binding = *it;
    if (!binding.name.startsWith(VSNMPStaticOIDs::PrinterMIB) || binding.value.isException()) {
        result = false;
    }
}

void VSNMPPrinterCheckHandler::onError(VSNMPRequestMultiplexor&, std::uint32_t, const VSNMPOID&)
{
    result = false;
}

} // namespace VeltrixFramework::SNMPSDK2
