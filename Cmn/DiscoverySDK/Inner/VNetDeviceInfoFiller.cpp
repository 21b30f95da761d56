#include "Cmn/DiscoverySDK/Inner/VNetDeviceInfoFiller.h"

#include "Cmn/Common/Logger.h"
#include "Cmn/DiscoverySDK/DeviceKind.h"
#include "Cmn/DiscoverySDK/VNetInfoMask.h"
#include "Cmn/SNMPSDK2/NormalizeManufacturer.h"
#include "Cmn/SNMPSDK2/VSNMPStaticOIDs.h"
#include "Cmn/SNMPSDK2/VSNMPVariable.h"

namespace VeltrixFramework::DiscoverySDK::Inner {

using Common::VString;
using Common::Net::VNetDeviceInfo;
using namespace SNMPSDK2;

namespace {

constexpr const char16_t* kCategory = u"VF_DISCOVERY_SDK";

// The text of a handler's first value, or empty when it kept none.
VString FirstText(const VSNMPSimpleGetNextHandler& handler)
{
    return handler.values.empty() ? VString() : SNMPValueToText(handler.values.front());
}

} // namespace

VNetDeviceInfoFiller::VNetDeviceInfoFiller(const std::uint32_t& kindMask, std::uint32_t infoMask,
                                           const VNetDeviceInfo& prototype, bool printerCheck)
    : kindMask_(kindMask),
      infoMask_(infoMask),
      prototype_(prototype),
      printerCheck_(printerCheck),
      deviceIdHandler_(VSNMPStaticOIDs::DeviceId, 3),
      extendedIdHandler_(VSNMPStaticOIDs::ExtendedDeviceId),
      serialHandler_(VSNMPStaticOIDs::SerialNumber, 3),
      descriptionHandler_(VSNMPStaticOIDs::SysDescr),
      nameHandler_(VSNMPStaticOIDs::SysName),
      locationHandler_(VSNMPStaticOIDs::SysLocation),
      interfaceCountHandler_(VSNMPStaticOIDs::IfNumber)
{
}

void VNetDeviceInfoFiller::setup(std::vector<VSNMPPDU>& out)
{
    out.clear();
    if (infoMask_ == 0 && !printerCheck_) {
        return;
    }
    if (printerCheck_) {
        VSNMPPrinterCheckHandler::addRequest(printerCheckHandler_, multiplexor_);
    }
    const struct {
        std::uint32_t bit;
        VSNMPSimpleGetNextHandler* handler;
    } simple[] = {
        {NetInfoDeviceId, &deviceIdHandler_},         {NetInfoExtendedDeviceId, &extendedIdHandler_},
        {NetInfoSerialNumber, &serialHandler_},       {NetInfoSystemDescription, &descriptionHandler_},
        {NetInfoSystemName, &nameHandler_},           {NetInfoLocation, &locationHandler_},
        {NetInfoInterfaceCount, &interfaceCountHandler_},
    };
    for (const auto& item : simple) {
        if ((infoMask_ & item.bit) != 0) {
            item.handler->addRequest(multiplexor_);
        }
    }
    if ((infoMask_ & NetInfoMacAddress) != 0) {
        VSNMPMACAddressHandler::addRequest(macHandler_, multiplexor_);
    }
    multiplexor_.makeRequests(out);
}

void VNetDeviceInfoFiller::processResponse(const VSNMPPDU& response, std::vector<VSNMPPDU>& next)
{
    next.clear();
    if (failed_) {
        multiplexor_.forgetRequest(response.requestId());
        return;
    }
    multiplexor_.processResponse(response, next);
    if (printerCheck_ && !printerCheckHandler_.result) {
        for (const VSNMPPDU& pdu : next) {
            multiplexor_.forgetRequest(pdu.requestId());
        }
        next.clear();
    }
}

void VNetDeviceInfoFiller::requestFailed(std::uint32_t requestId)
{
    failed_ = true;
    multiplexor_.forgetRequest(requestId);
}

bool VNetDeviceInfoFiller::getDeviceInfo(VNetDeviceInfo& out)
{
    if (failed_) {
        VF_LOG(kCategory, 1, u"VNetDeviceInfoFiller::getDeviceInfo: request failed");
        return false;
    }
    if (printerCheck_ && !printerCheckHandler_.result) {
        VF_LOG(kCategory, 1, u"VNetDeviceInfoFiller::getDeviceInfo: not a printer");
        return false;
    }
    out = prototype_;
    if ((infoMask_ & NetInfoDeviceId) != 0 && out.getDeviceId().isEmpty()) {
        // The first identifier that names a model or a maker wins.
        for (const VSNMPVariable& value : deviceIdHandler_.values) {
            const VString text = SNMPValueToText(value);
            if (text.isEmpty()) {
                continue;
            }
            VString model = GetModelField(text);
            VString manufacturer = GetManufacturerField(text);
            if (model.isEmpty() && manufacturer.isEmpty()) {
                continue;
            }
            NormalizeManufacturer(model, manufacturer);
            out.setDeviceId(text);
            out.setModel(model);
            out.setManufacturer(manufacturer);
            break;
        }
    }
    if ((infoMask_ & NetInfoExtendedDeviceId) != 0 && !extendedIdHandler_.values.empty()) {
        out.setExtendedDeviceId(FirstText(extendedIdHandler_));
    }
    if ((infoMask_ & NetInfoSerialNumber) != 0 && out.getSerialNumber().isEmpty()) {
        for (const VSNMPVariable& value : serialHandler_.values) {
            const VString text = SNMPValueToText(value);
            if (!text.isEmpty()) {
                out.setSerialNumber(text);
                break;
            }
        }
    }
    if ((infoMask_ & NetInfoSystemDescription) != 0 && !descriptionHandler_.values.empty()) {
        out.setSystemDescription(FirstText(descriptionHandler_));
    }
    if ((infoMask_ & NetInfoSystemName) != 0 && !nameHandler_.values.empty()) {
        out.setSystemName(FirstText(nameHandler_));
    }
    if ((infoMask_ & NetInfoLocation) != 0 && !locationHandler_.values.empty()) {
        out.setLocation(locationHandler_.values.front().toString());
    }
    if ((infoMask_ & NetInfoInterfaceCount) != 0 && !interfaceCountHandler_.values.empty()) {
        out.setInterfaceCount(interfaceCountHandler_.values.front().asUInt32());
    }
    if ((infoMask_ & NetInfoMacAddress) != 0 && out.getMacAddress().isEmpty()) {
        out.setMacAddress(macHandler_.macText);
    }
    return acceptsKind(out);
}

bool VNetDeviceInfoFiller::acceptsKind(const VNetDeviceInfo& device) const
{
    if ((infoMask_ & NetInfoSystemDescription) != 0 && (kindMask_ & VDeviceKindMask::Any) != 0 &&
        device.getSystemDescription().isEmpty()) {
        return false;
    }
    if ((infoMask_ & NetInfoDeviceId) == 0) {
        return true;
    }
    return !device.getDeviceId().isEmpty() && MatchesKindMask(device.getDeviceId(), kindMask_, true);
}

} // namespace VeltrixFramework::DiscoverySDK::Inner
