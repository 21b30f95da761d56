#include "Cmn/SNMPSDK2/VSNMPMACAddressHandler.h"

#include <vector>

#include "Cmn/SNMPSDK2/VSNMPStaticOIDs.h"

namespace VeltrixFramework::SNMPSDK2 {

void VSNMPMACAddressHandler::addRequest(VSNMPMACAddressHandler& handler, VSNMPRequestMultiplexor& multiplexor)
{
    multiplexor.addTableRequest(std::vector<VSNMPOID>{VSNMPStaticOIDs::IfPhysAddress}, &handler, kMaxRows, VSNMPOID(),
                                VSNMPOID());
}

bool VSNMPMACAddressHandler::onRow(VSNMPRequestMultiplexor&, const VSNMPOID&, const VSNMPVarBindMap& row)
{
    auto found = row.find(VSNMPStaticOIDs::IfPhysAddress);
    if (found == row.end()) {
        return false;
    }
    macText = SNMPValueToMACText(found->second);
    return !macText.isEmpty();
}

void VSNMPMACAddressHandler::onError(VSNMPRequestMultiplexor&, std::uint32_t, const VSNMPOID&) {}

Common::VString SNMPValueToMACText(const VSNMPVariable& value)
{
    constexpr std::uint32_t kAddressLength = 6;
    if (value.type() != VSNMPVariableType::OctetString && value.type() != VSNMPVariableType::BitString) {
        return Common::VString();
    }
    const VSNMPBytes bytes = value.bytes();
    if (bytes.data == nullptr || bytes.length != kAddressLength) {
        return Common::VString();
    }
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    char16_t text[kAddressLength * 3];
    std::uint32_t at = 0;
    for (std::uint32_t i = 0; i < kAddressLength; ++i) {
        if (i != 0) {
            text[at++] = u' ';
        }
        text[at++] = kDigits[bytes.data[i] >> 4];
        text[at++] = kDigits[bytes.data[i] & 0x0F];
    }
    text[at] = 0;
    return Common::VString(text);
}

} // namespace VeltrixFramework::SNMPSDK2
