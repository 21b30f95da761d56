#pragma once
// Reads the data of one network device over SNMP into a VNetDeviceInfo. Each item the
// information mask chooses is one logical request of a request multiplexor answered to one of
// the stack's response handlers, so all items travel in one GET-NEXT PDU per exchange. The
// filler owns no session: the discovery sends the PDUs it makes, hands it every response and
// every failed exchange, and asks it for the device once nothing is outstanding.
//
// Calling order: construct; setup; send every PDU of out; for each answer call processResponse
// and send what it gave, or call requestFailed for a time-out or error of the exchange; once
// isComplete, call getDeviceInfo once. The discovery's callbacks point at the filler, so it
// must not move while requests are outstanding. Single-threaded. Messages go to
// "VF_DISCOVERY_SDK".
#include <cstdint>
#include <vector>

#include "Cmn/Common/VNetDeviceInfo.h"
#include "Cmn/Common/VNoncopyable.h"
#include "Cmn/SNMPSDK2/VSNMPMACAddressHandler.h"
#include "Cmn/SNMPSDK2/VSNMPPDU.h"
#include "Cmn/SNMPSDK2/VSNMPPrinterCheckHandler.h"
#include "Cmn/SNMPSDK2/VSNMPRequestMultiplexor.h"
#include "Cmn/SNMPSDK2/VSNMPSimpleGetNextHandler.h"

namespace VeltrixFramework::DiscoverySDK::Inner {

class VNetDeviceInfoFiller : private Common::VNoncopyable {
public:
    // prototype: the record every result starts from (its address texts already set). With
    // printerCheck the Printer-MIB root is asked first and a device without it is dropped.
    VNetDeviceInfoFiller(const std::uint32_t& kindMask, std::uint32_t infoMask,
                         const Common::Net::VNetDeviceInfo& prototype, bool printerCheck);

    // Clears out, queues the requests and makes the first PDUs: one GET-NEXT holding every
    // identifier in the order printer check, device id (3), extended id, serial numbers (3),
    // sysDescr, sysName, sysLocation, ifNumber, ifPhysAddress, of those chosen. Nothing at all
    // for information mask 0 without the printer check.
    void setup(std::vector<SNMPSDK2::VSNMPPDU>& out);
    // Routes a response; next receives the PDUs to send next. Once an exchange failed, or once
    // the device showed it is no printer, nothing more is asked.
    void processResponse(const SNMPSDK2::VSNMPPDU& response, std::vector<SNMPSDK2::VSNMPPDU>& next);
    // An exchange ended in a time-out, a transport error or a report: the device fails.
    void requestFailed(std::uint32_t requestId);
    // True when no sent PDU waits for its response.
    bool isComplete() const noexcept { return multiplexor_.isIdle(); }
    // Builds the device from the answers. False for a failed exchange, a non-printer (both
    // logged) and a kind the mask refuses; out is filled in the last case all the same.
    bool getDeviceInfo(Common::Net::VNetDeviceInfo& out);
    // The kind filter getDeviceInfo applies.
    bool acceptsKind(const Common::Net::VNetDeviceInfo& device) const;

private:
    std::uint32_t kindMask_;
    std::uint32_t infoMask_;
    const Common::Net::VNetDeviceInfo prototype_;
    bool printerCheck_;
    bool failed_ = false;
    SNMPSDK2::VSNMPRequestMultiplexor multiplexor_;
    SNMPSDK2::VSNMPPrinterCheckHandler printerCheckHandler_;
    SNMPSDK2::VSNMPSimpleGetNextHandler deviceIdHandler_;
    SNMPSDK2::VSNMPSimpleGetNextHandler extendedIdHandler_;
    SNMPSDK2::VSNMPSimpleGetNextHandler serialHandler_;
    SNMPSDK2::VSNMPSimpleGetNextHandler descriptionHandler_;
    SNMPSDK2::VSNMPSimpleGetNextHandler nameHandler_;
    SNMPSDK2::VSNMPSimpleGetNextHandler locationHandler_;
    SNMPSDK2::VSNMPSimpleGetNextHandler interfaceCountHandler_;
    SNMPSDK2::VSNMPMACAddressHandler macHandler_;
};

} // namespace VeltrixFramework::DiscoverySDK::Inner
