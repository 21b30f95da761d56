// DeviceProtocolUSB: construction and the reads over the printing driver's controls and the
// status request. The bulk exchanges are in DeviceProtocolUSBBulk.cpp.
#include "deviceiolib/USB/DeviceProtocolUSB.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "deviceiolib/DeviceIOLog.h"
#include "deviceiolib/MethodLogger.h"
#include "deviceiolib/USB/USBControlIO.h"
#include "deviceiolib/USB/USBPrintDevice.h"

namespace DeviceIOLib {

using VeltrixFramework::Common::VString;

namespace {

constexpr std::int32_t kMinimumTimeoutMs = 3000;
constexpr std::uint16_t kVendorType = 0xC1;
constexpr const char16_t* kTimeoutMessage = u"Request timed out.Device is offline or Cable unplugged";
// A chunked document arrives in pieces of this many bytes.
constexpr std::uint32_t kChunkBytes = 255;
// The largest document length a header may announce.
constexpr std::uint32_t kMaximumDocumentBytes = 1024 * 1024;

// The bytes up to the first 0 byte as ANSI text (empty without any).
VString AnsiText(const std::vector<std::uint8_t>& bytes)
{
    // The appended 0 ends the text even when the reply holds none, and gives an empty reply one
    // byte to convert.
    std::vector<char> text(bytes.begin(), bytes.end());
    text.push_back(0);
    VString result;
    if (!result.assignFromMultiByte(text.data(), text.size())) {
        result = u"";
    }
    return result;
}

} // namespace

// The lower bound also keeps timeout_ positive. The bulk exchanges cast it to an unsigned number,
// where -1 would become a wait of 4294967295 ms.
DeviceProtocolUSB::DeviceProtocolUSB(VString portName, std::int32_t timeoutMs)
    : DeviceProtocol(std::move(portName)), timeout_(std::max(timeoutMs, kMinimumTimeoutMs))
{
}

// These three send nothing to the printer and leave the caller's text as it was, so success here
// does not mean that a value was read.
DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetDeviceLocation(VString&) { return DEVICEPROTOCOL_SUCCESS; }
DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetUpTime(VString&) { return DEVICEPROTOCOL_SUCCESS; }
DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetMACAddress(VString&) { return DEVICEPROTOCOL_SUCCESS; }

DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetDeviceID(VString& deviceId)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetDeviceID(VString&)");
    DEVICEIO_LOG(2, "DeviceProtocolUSB::GetDeviceID", u"GetDeviceID Port : %ts ", address().c_str());
    USBPrintDevice device(address());
    if (!device.Open()) {
        DEVICEIO_LOG(4, "DeviceProtocolUSB::GetDeviceID", kTimeoutMessage);
        return DEVICEPROTOCOL_FAILED;
    }
    VString identifier;
    // Only a port that does not open counts as a failure. An identifier that stays empty is still
    // handed over with success, so the caller has to look at the text.
    device.GetDeviceID(identifier);
    deviceId = identifier;
    DEVICEIO_LOG(2, "DeviceProtocolUSB::GetDeviceID", u"Get Device ID success. Device ID = %ts", deviceId.c_str());
    return DEVICEPROTOCOL_SUCCESS;
}

// Serves GetExtDeviceID and GetBootCount with one vendor request at index 0. A port that does not
// open and a request that fails both give a time-out and leave text alone; a reply without text
// empties it and gives INVALID_DATA, which lets a caller tell a silent printer from one that
// answered with nothing yet.
DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetVendorText(const char* operation, std::uint8_t request,
                                                       std::uint16_t value, std::uint16_t replySize,
                                                       const char16_t* successLine, const char16_t* emptyLine,
                                                       VString& text)
{
    USBPrintDevice device(address());
    std::vector<std::uint8_t> reply;
    std::uint16_t transferred = 0;
    if (!device.Open() || !device.VendorRequest(kVendorType, request, value, 0, reply, replySize, transferred)) {
        DEVICEIO_LOG(4, operation, kTimeoutMessage);
        return DEVICEPROTOCOL_TIMEOUT;
    }
    text = AnsiText(reply);
    if (text.isEmpty()) {
        DEVICEIO_LOG(2, operation, emptyLine);
        return DEVICEPROTOCOL_INVALID_DATA;
    }
    // The only argument is text, so successLine has to hold exactly one %ts, while emptyLine above
    // is logged without arguments and must hold none.
    DEVICEIO_LOG(2, operation, successLine, text.c_str());
    return DEVICEPROTOCOL_SUCCESS;
}

DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetExtDeviceID(VString& deviceId)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetExtDeviceID(VString&)");
    DEVICEIO_LOG(2, "DeviceProtocolUSB::GetExtDeviceID", u"GetExtDeviceID Port : %ts ", address().c_str());
    return GetVendorText("DeviceProtocolUSB::GetExtDeviceID", 0xE0, 0x0100, 255,
                         u"Get EXT Device ID success. EXT Device ID = %ts",
                         u"Get EXT Device ID success. EXT Device ID is empty.Wait for System Initialize", deviceId);
}

DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetBootCount(VString& count)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetBootCount(VString&)");
    DEVICEIO_LOG(2, "DeviceProtocolUSB::GetBootCount", u"GetBootCount Port : %ts ", address().c_str());
    return GetVendorText("DeviceProtocolUSB::GetBootCount", 0xAC, 0, 64, u"Get Boot Count success. BootCount = %ts",
                         u"Get Boot Count success. BootCount is empty.Wait for System Initialize", count);
}

DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetSerialNumber(VString& serial)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetSerialNumber(VString&)");
    DEVICEIO_LOG(2, "DeviceProtocolUSB::GetSerialNumber", u"GetSerialNumber Port : %ts ", address().c_str());
    USBPrintDevice device(address());
    if (!device.Open()) {
        DEVICEIO_LOG(4, "DeviceProtocolUSB::GetSerialNumber", kTimeoutMessage);
        return DEVICEPROTOCOL_FAILED;
    }
    // The serial number comes from the device object, not from a vendor request. It is assigned
    // before the check, so the failure for an empty one leaves the caller's text empty too.
    serial = device.GetSerialNumber();
    if (serial.isEmpty()) {
        DEVICEIO_LOG(4, "DeviceProtocolUSB::GetSerialNumber", kTimeoutMessage);
        return DEVICEPROTOCOL_FAILED;
    }
    DEVICEIO_LOG(2, "DeviceProtocolUSB::GetSerialNumber", u"Get SerialNumber success. SerialNumber = %ts",
                 serial.c_str());
    return DEVICEPROTOCOL_SUCCESS;
}

// Reads a document in numbered pieces over a single open device. Request number 0 fetches an
// 8-byte header with the total length; the same request code with numbers 1, 2 and so on, sent as
// both value and index, then fetches the pieces.
DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetChunkedDocument(const char* operation, std::uint8_t request,
                                                            VString& document)
{
    USBPrintDevice device(address());
    std::vector<std::uint8_t> header;
    std::uint16_t transferred = 0;
    if (!device.Open() || !device.VendorRequest(kVendorType, request, 0, 0, header, 8, transferred)) {
        DEVICEIO_LOG(4, operation, kTimeoutMessage);
        return DEVICEPROTOCOL_TIMEOUT;
    }
    if (header.size() != 8) {
        return DEVICEPROTOCOL_FAILED;
    }
    // Bytes 2 to 5 hold the length, highest byte first: 00 00 02 58 is 600. The first byte is cast
    // before the shift because a value of 0x80 or more, moved up 24 bits, would not fit a signed
    // int.
    const std::uint32_t length = (static_cast<std::uint32_t>(header[2]) << 24) | (header[3] << 16) |
                                 (header[4] << 8) | header[5];
    // A device-reported length chooses the allocation: the top bit set or more than a document
    // can hold is no valid length.
    if (length >= 0x80000000u || length > kMaximumDocumentBytes) {
        return DEVICEPROTOCOL_INVALID_DATA;
    }
    std::vector<std::uint8_t> collected;
    collected.reserve(length + 1);
    // A length of 600 gives 3 pieces of 255, 255 and 90 bytes. An exact multiple such as 510 also
    // gives 3, the last of which adds nothing, and a length of 0 still asks for one piece.
    const std::uint32_t chunks = length / kChunkBytes + 1;
    for (std::uint32_t n = 1; n <= chunks; ++n) {
        // The length limit keeps this cast exact: 1048576 bytes make 4113 pieces, well within 16
        // bits.
        const std::uint16_t number = static_cast<std::uint16_t>(n);
        std::vector<std::uint8_t> chunk;
        std::uint16_t got = 0;
        // A piece that fails is replaced by 0 bytes and the loop goes on. As the text ends at the
        // first 0, the document then stops before that piece at the latest: if the second one
        // fails, at most the first 255 bytes remain.
        if (!device.VendorRequest(kVendorType, request, number, number, chunk, kChunkBytes, got)) {
            chunk.assign(kChunkBytes, 0);
        }
        std::size_t take = chunk.size();
        // Only the piece that reaches past the announced length is cut. For 600 bytes and n = 3,
        // 765 exceeds 600, so 600 - 510 = 90 bytes are taken; the min covers a piece that came
        // back shorter than that.
        if (n * kChunkBytes > length) {
            take = std::min<std::size_t>(take, length - (n - 1) * kChunkBytes);
        }
        collected.insert(collected.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(take));
    }
    const auto end = std::find(collected.begin(), collected.end(), std::uint8_t{0});
    VString text;
    // Bytes that do not convert from UTF-8 give an empty document, still with success. The
    // caller's document is replaced only after this, so the failures above leave it unchanged.
    if (!text.assignFromUtf8(reinterpret_cast<const char*>(collected.data()),
                             static_cast<std::size_t>(end - collected.begin()))) {
        text = u"";
    }
    document = text;
    return DEVICEPROTOCOL_SUCCESS;
}

DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetSMXML(VString& document)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetSMXML(VString&)");
    DEVICEIO_LOG(2, "DeviceProtocolUSB::GetSMXML", u"GetSMXML Port : %ts ", address().c_str());
    // The request code alone tells this document from the one GetSCANXML reads; the transfer is
    // the same.
    return GetChunkedDocument("DeviceProtocolUSB::GetSMXML", 0x0D, document);
}

DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetSCANXML(VString& document)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetSCANXML(VString&)");
    DEVICEIO_LOG(2, "DeviceProtocolUSB::GetSCANXML", u"GetSCANXML Port : %ts ", address().c_str());
    return GetChunkedDocument("DeviceProtocolUSB::GetSCANXML", 0x1D, document);
}

DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetDeviceStatusCode(std::uint8_t* status)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetDeviceStatusCode(unsigned char*)");
    DEVICEIO_LOG(2, "DeviceProtocolUSB::GetDeviceStatusCode", u"Get Device Status Port : %ts ", address().c_str());
    // This road hands timeout_ to the transfer, whereas the vendor requests above are given no
    // time-out.
    USBControlIO control(address(), timeout_);
    if (!control.Initialize()) {
        return DEVICEPROTOCOL_TIMEOUT;
    }
    std::vector<std::uint8_t> reply;
    std::uint16_t transferred = 0;
    // Both counts must be 8, because the copy below takes 8 bytes from reply. A shorter answer is
    // reported as a time-out, like no answer at all.
    if (!control.SendControlRequest(reply, transferred) || transferred != 8 || reply.size() != 8) {
        DEVICEIO_LOG(4, "DeviceProtocolUSB::GetDeviceStatusCode", kTimeoutMessage);
        return DEVICEPROTOCOL_TIMEOUT;
    }
    // The caller's array must have room for 8 bytes. Null is accepted: the printer is still asked,
    // and the result tells whether it answered.
    if (status != nullptr) {
        std::memcpy(status, reply.data(), 8);
    }
    return DEVICEPROTOCOL_SUCCESS;
}

DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetUSBControlData(USBCONTROL_INFO request, std::uint8_t** data,
                                                           std::uint32_t* length)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetUSBControlData(USBCONTROL_INFO, unsigned char**, "
                       "unsigned int*)");
    DEVICEIO_LOG(2, "DeviceProtocolUSB::GetUSBControlData", u"GetUSBControlData Port : %ts ", address().c_str());
    if (data == nullptr || length == nullptr) {
        return DEVICEPROTOCOL_FAILED;
    }
    // On entry *length is a request, not a capacity: 0 and 63 both ask for 1024 bytes, 64 asks for
    // 64.
    const std::uint32_t wanted = *length >= 64 ? *length : 1024;
    USBPrintDevice device(address());
    std::vector<std::uint8_t> reply;
    std::uint16_t transferred = 0;
    if (!device.Open() || !device.VendorRequest(request.requestType, static_cast<std::uint8_t>(request.request),
                                                request.value, request.index, reply,
                                                static_cast<std::uint16_t>(wanted), transferred)) {
        DEVICEIO_LOG(4, "DeviceProtocolUSB::GetUSBControlData", kTimeoutMessage);
        return DEVICEPROTOCOL_TIMEOUT;
    }
    if (reply.empty()) {
        DEVICEIO_LOG(2, "DeviceProtocolUSB::GetUSBControlData", u"Get GetUSBControlData Fail.");
        return DEVICEPROTOCOL_INVALID_DATA;
    }
    // The array is made only after the last check, so a failing return leaves *data and *length
    // unchanged and the caller has nothing to release. After success the caller owns it and frees
    // it with delete[].
    std::uint8_t* copy = new std::uint8_t[reply.size()];
    std::memcpy(copy, reply.data(), reply.size());
    *data = copy;
    *length = static_cast<std::uint32_t>(reply.size());
    DEVICEIO_LOG(2, "DeviceProtocolUSB::GetUSBControlData", u"Get GetUSBControlData Success.");
    return DEVICEPROTOCOL_SUCCESS;
}

} // namespace DeviceIOLib
