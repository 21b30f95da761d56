#include "Cmn/SNMPSDK2/VSNMPSimpleGetNextHandler.h"

#include <algorithm>
#include <cstddef>

namespace VeltrixFramework::SNMPSDK2 {

VSNMPSimpleGetNextHandler::VSNMPSimpleGetNextHandler(const VSNMPOID& oid) : oids{oid} {}

VSNMPSimpleGetNextHandler::VSNMPSimpleGetNextHandler(const VSNMPOID* identifiers, std::uint32_t count)
{
    if (identifiers != nullptr) {
        oids.assign(identifiers, identifiers + count);
    }
}

void VSNMPSimpleGetNextHandler::addRequest(VSNMPRequestMultiplexor& multiplexor)
{
    if (!oids.empty()) {
        multiplexor.addSimpleRequest(oids, this);
    }
}

void VSNMPSimpleGetNextHandler::onValue(VSNMPRequestMultiplexor&, const VSNMPVarBindList::iterator& first,
                                        const VSNMPVarBindList::iterator& last)
{
    VSNMPVarBindList::iterator it = first;
    for (std::size_t i = 0; it != last && i < oids.size(); ++it, ++i) {
        const VSNMPVarBind& binding = *it;
        if (binding.name.startsWith(oids[i])) {
            values.push_back(binding.value);
        }
    }
}

void VSNMPSimpleGetNextHandler::onError(VSNMPRequestMultiplexor& multiplexor, std::uint32_t, const VSNMPOID& oid)
{
    auto found = std::find(oids.begin(), oids.end(), oid);
    if (found == oids.end()) {
        return;
    }
    oids.erase(found);
    if (!oids.empty()) {
        multiplexor.addSimpleRequest(oids, this);
    }
}

} // namespace VeltrixFramework::SNMPSDK2
