#pragma once
// Reads one or more identifiers with one GET-NEXT and keeps the values that really belong to
// them: an answer outside its identifier's subtree (the device had nothing there and answered
// the next object of its tree) is passed over. An identifier that the device refuses is
// dropped and the others are asked again.

#include <cstdint>
#include <vector>

#include "Cmn/SNMPSDK2/VSNMPRequestMultiplexor.h"
#include "Cmn/SNMPSDK2/VSNMPVariable.h"

namespace VeltrixFramework::SNMPSDK2 {

class VSNMPSimpleGetNextHandler : public VSNMPRequestMultiplexor::VCallback {
public:
    explicit VSNMPSimpleGetNextHandler(const VSNMPOID& oid);
    VSNMPSimpleGetNextHandler(const VSNMPOID* oids, std::uint32_t count);

    // Queues one simple request for all of oids with this handler as callback; nothing when
    // oids is empty.
    void addRequest(VSNMPRequestMultiplexor& multiplexor);

    // Binding i against oids[i]: a binding under its identifier has its value appended.
    void onValue(VSNMPRequestMultiplexor& multiplexor, const VSNMPVarBindList::iterator& first,
                 const VSNMPVarBindList::iterator& last) override;
    // Drops the identifier named and asks the remaining ones again.
    void onError(VSNMPRequestMultiplexor& multiplexor, std::uint32_t status, const VSNMPOID& oid) override;

    // The identifiers still asked, in order.
    std::vector<VSNMPOID> oids;
    // The values accepted, in the order they were accepted.
    std::vector<VSNMPVariable> values;
};

} // namespace VeltrixFramework::SNMPSDK2
