// DeviceProtocolNetwork: the SNMP value operations and the item getters. Every read is one
// SNMP version 1 request of one object over a session of its own.
#include <cstring>
#include <string>

#include "Cmn/SNMPSDK2/VSNMPOID.h"
#include "Cmn/SNMPSDK2/VSNMPPDU.h"
#include "deviceiolib/DeviceIOConstants.h"
#include "deviceiolib/DeviceIOLog.h"
#include "deviceiolib/DeviceProtocolNetwork.h"
#include "deviceiolib/MethodLogger.h"
#include "deviceiolib/SNMPValueRequest.h"

namespace DeviceIOLib {

using namespace VeltrixFramework::SNMPSDK2;
using VeltrixFramework::Common::VString;

namespace {

const char16_t kTimedOut[] = u"Request timed out.Device is offline or Cable unplugged";
const char16_t kInvalidData[] = u"Invalid output data";

// Digits and the minus sign are ASCII, so widening each char by itself gives the right UTF-16
// text.
VString DecimalText(long long number)
{
    const std::string digits = std::to_string(number);
    return VString(std::u16string(digits.begin(), digits.end()).c_str());
}

// The bytes of a value in a new[] buffer for the caller; false with no bytes.
bool HandOutBytes(const VSNMPVariable& value, std::uint8_t** data, std::int32_t* length)
{
    const VSNMPBytes bytes = value.bytes();
    // Leaves both outputs untouched, so a caller that must notice an empty value has to set them
    // beforehand.
    if (bytes.data == nullptr || bytes.length == 0) {
        return false;
    }
    // A copy is needed because the value is a local of the calling getter and ends with it;
    // whoever receives the buffer must delete[] it.
    std::uint8_t* buffer = new std::uint8_t[bytes.length];
    std::memcpy(buffer, bytes.data, bytes.length);
    *data = buffer;
    *length = static_cast<std::int32_t>(bytes.length);
    return true;
}

} // namespace

// The common path of the value operations and item getters: parse the identifier, send one
// request, sort the outcome into success, time-out or invalid data. The value is assigned on
// success alone, so the callers convert it only after checking the result. With logInvalid false,
// invalid data is returned without a log line; time-outs are logged either way.
DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::readValue(const char* operation, const VString& oid, Request form,
                                                       bool logInvalid, VSNMPVariable& value)
{
    VString community;
    // Looked up for each read, since the request object below lives for this one call.
    GetSNMPCommunityName(community);
    SNMPValueRequest request(address(), community, timeout_, retries_);
    VSNMPOID identifier;
    // An identifier that does not parse cannot be sent: the device is never asked.
    if (!VSNMPOID::parse(oid.data(), identifier) || identifier.empty()) {
        if (logInvalid) {
            DEVICEIO_LOG(4, operation, kInvalidData);
        }
        return DEVICEPROTOCOL_INVALID_DATA;
    }
    if (form == Request::Get) {
        VSNMPVariable received(VSNMPVariableType::Empty);
        // Get returns false for an error status or an empty reply as well as for no answer, so in
        // this form all of these come back as DEVICEPROTOCOL_TIMEOUT. The GetNext branch below
        // tells them apart.
        if (!request.Get(identifier, received)) {
            DEVICEIO_LOG(4, operation, kTimedOut);
            return DEVICEPROTOCOL_TIMEOUT;
        }
        // Here the device did answer, but its binding carries no value; that is invalid data, not
        // a time-out.
        if (!received.hasValue()) {
            if (logInvalid) {
                DEVICEIO_LOG(4, operation, kInvalidData);
            }
            return DEVICEPROTOCOL_INVALID_DATA;
        }
        value = std::move(received);
        return DEVICEPROTOCOL_SUCCESS;
    }
    VSNMPPDU response;
    // Takes the identifier as text and parses it again; the check at the top has already turned
    // away text that would fail there.
    if (!request.GetNext(oid, response)) {
        DEVICEIO_LOG(4, operation, kTimedOut);
        return DEVICEPROTOCOL_TIMEOUT;
    }
    // Tested before the binding is read, since begin() of an empty list must not be dereferenced.
    // Nothing is logged here, whatever logInvalid says; the GetNext callers in this file all pass
    // false.
    if (response.errorStatus() != VSNMPErrorStatus::NoError || response.varBindList().empty()) {
        return DEVICEPROTOCOL_INVALID_DATA;
    }
    // Whatever the type (an endOfMibView too) and whatever identifier came back.
    value = response.varBindList().begin()->value;
    return DEVICEPROTOCOL_SUCCESS;
}

// Runs readValue and turns the value into text. The success format must hold exactly one %ts,
// because the text is the sole argument passed to it. On failure the caller's text keeps its old
// content.
DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::readText(const char* operation, const char16_t* oid, Request form,
                                                      bool logInvalid, const char16_t* successFormat, VString& text)
{
    VSNMPVariable value;
    const DEVICEPROTOCOL_RESULT result = readValue(operation, oid, form, logInvalid, value);
    if (result != DEVICEPROTOCOL_SUCCESS) {
        return result;
    }
    text = value.toString();
    DEVICEIO_LOG(2, operation, successFormat, text.data());
    return DEVICEPROTOCOL_SUCCESS;
}

// The six value operations.

DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSNMPValueInt(VString oid, std::int32_t* value)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSNMPValueInt(VString, int*)");
    VSNMPVariable received;
    const DEVICEPROTOCOL_RESULT result =
        readValue("DeviceProtocolNetwork::GetSNMPValueInt", oid, Request::Get, true, received);
    // The caller's integer is written on success alone, so after a failure it still holds what it
    // held before.
    if (result == DEVICEPROTOCOL_SUCCESS) {
        // The 32 bits are kept and merely read as signed for the caller: 4294967295 is stored as
        // -1, while the log line prints it unsigned.
        const std::uint32_t bits = received.asUInt32();
        *value = static_cast<std::int32_t>(bits);
        DEVICEIO_LOG(2, "DeviceProtocolNetwork::GetSNMPValueInt", u"GetSNMPValueInt success. Value = %u", bits);
    }
    return result;
}

// GetNext asks for the object that follows the identifier in the device's order, so the value
// belongs to another identifier than the one passed. Passing a table column without an index thus
// gives its first row. The identifier that came back is not reported.
DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSNMPNextValueInt(VString oid, std::int32_t* value)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSNMPNextValueInt(VString, int*)");
    VSNMPVariable received;
    const DEVICEPROTOCOL_RESULT result =
        readValue("DeviceProtocolNetwork::GetSNMPNextValueInt", oid, Request::GetNext, false, received);
    if (result == DEVICEPROTOCOL_SUCCESS) {
        *value = static_cast<std::int32_t>(received.asUInt32());
        DEVICEIO_LOG(2, "DeviceProtocolNetwork::GetSNMPNextValueInt", u"GetSNMPNextValueInt success. Value = %d",
                     *value);
    }
    return result;
}

DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSNMPValueString(VString oid, VString& value)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSNMPValueString(VString, VString&)");
    // With logInvalid true, an identifier that does not parse or an answer without a value leaves
    // an error line in the log.
    return readText("DeviceProtocolNetwork::GetSNMPValueString", oid.data(), Request::Get, true,
                    u"GetSNMPValueString success. Value = %ts", value);
}

// Gives the text of the object after the identifier, not of the identifier itself; see
// GetSNMPNextValueInt.
DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSNMPNextValueString(VString oid, VString& value)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSNMPNextValueString(VString, VString&)");
    return readText("DeviceProtocolNetwork::GetSNMPNextValueString", oid.data(), Request::GetNext, false,
                    u"GetSNMPNextValueString success. Value = %ts", value);
}

// On success with a non-empty value the caller owns *data and must delete[] it. An empty value
// also returns success but writes neither output, so set the pointer to null and the length to 0
// before the call.
DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSNMPValueBinary(VString oid, std::uint8_t** data, std::int32_t* length)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSNMPValueBinary(VString, unsigned char**, int*)");
    VSNMPVariable received;
    const DEVICEPROTOCOL_RESULT result =
        readValue("DeviceProtocolNetwork::GetSNMPValueBinary", oid, Request::Get, false, received);
    if (result == DEVICEPROTOCOL_SUCCESS) {
        HandOutBytes(received, data, length);
    }
    return result;
}

// Same ownership and same treatment of an empty value as GetSNMPValueBinary, but for the object
// after the identifier.
DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSNMPNextValueBinary(VString oid, std::uint8_t** data,
                                                                    std::int32_t* length)
{
    MethodLogger trace(
        "DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSNMPNextValueBinary(VString, unsigned char**, int*)");
    VSNMPVariable received;
    const DEVICEPROTOCOL_RESULT result =
        readValue("DeviceProtocolNetwork::GetSNMPNextValueBinary", oid, Request::GetNext, false, received);
    if (result == DEVICEPROTOCOL_SUCCESS) {
        HandOutBytes(received, data, length);
    }
    return result;
}

// The item getters.

DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetDeviceID(VString& deviceId)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetDeviceID(VString&)");
    // The item getters differ from the value operations in that the identifier is a constant, so
    // the request form and logging are chosen here for each item.
    return readText("DeviceProtocolNetwork::GetDeviceID", kOidDeviceId, Request::Get, true,
                    u"Get Device ID success. Device id = %ts", deviceId);
}

// Unlike GetDeviceID it logs no error for invalid data; a time-out is still logged.
DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetExtDeviceID(VString& deviceId)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetExtDeviceID(VString&)");
    return readText("DeviceProtocolNetwork::GetExtDeviceID", kOidExtDeviceId, Request::Get, false,
                    u"Get EXT Device ID success. EXT Device id = %ts", deviceId);
}

DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetDeviceLocation(VString& location)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetDeviceLocation(VString&)");
    return readText("DeviceProtocolNetwork::GetDeviceLocation", kOidLocation, Request::Get, true,
                    u"Get Device Location success. Device Location = %ts", location);
}

DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSerialNumber(VString& serial)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSerialNumber(VString&)");
    return readText("DeviceProtocolNetwork::GetSerialNumber", kOidSerialNumber, Request::Get, true,
                    u"Get Serial Number success. Serial Number = %ts", serial);
}

// Uses GetNext, so the constant names the place just before the wanted object. GetDeviceImage
// appends this text to the picture folder path to build its HTTP request.
DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetDeviceImageName(VString& fileName)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetDeviceImageName(VString&)");
    return readText("DeviceProtocolNetwork::GetDeviceImageName", kOidPictureName, Request::GetNext, false,
                    u"Get GetDeviceImageName success. FileName = %ts", fileName);
}

// The caller must supply at least 8 writable bytes, as the method has no way to learn the size of
// the block.
DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetDeviceStatusCode(std::uint8_t* status)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetDeviceStatusCode(unsigned char*)");
    VSNMPVariable value;
    const DEVICEPROTOCOL_RESULT result =
        readValue("DeviceProtocolNetwork::GetDeviceStatusCode", kOidStatus, Request::Get, false, value);
    if (result == DEVICEPROTOCOL_SUCCESS) {
        // At most the block's 8 bytes; bytes the value lacks stay as the caller left them.
        const VSNMPBytes bytes = value.bytes();
        if (bytes.data != nullptr && bytes.length > 0) {
            // The shorter length wins: a 12-byte value copies 8 bytes, a 3-byte value copies 3.
            std::memcpy(status, bytes.data, bytes.length < 8 ? bytes.length : 8);
        }
    }
    return result;
}

DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetBootCount(VString& count)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetBootCount(VString&)");
    VSNMPVariable value;
    const DEVICEPROTOCOL_RESULT result =
        readValue("DeviceProtocolNetwork::GetBootCount", kOidBootCount, Request::Get, false, value);
    if (result == DEVICEPROTOCOL_SUCCESS) {
        // Goes through the signed 32-bit type as GetSNMPValueInt does, so both give the same
        // number for the same object.
        count = DecimalText(static_cast<std::int32_t>(value.asUInt32()));
        DEVICEIO_LOG(2, "DeviceProtocolNetwork::GetBootCount", u"Get Boot Count success. Boot Count = %ts", count.data());
    }
    return result;
}

DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetUpTime(VString& upTime)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetUpTime(VString&)");
    VSNMPVariable value;
    const DEVICEPROTOCOL_RESULT result =
        readValue("DeviceProtocolNetwork::GetUpTime", kOidUpTime, Request::GetNext, false, value);
    if (result == DEVICEPROTOCOL_SUCCESS) {
        // The first four bytes, least significant first; a shorter value gives only its own.
        const VSNMPBytes bytes = value.bytes();
        // Starts at 0 so that missing bytes count as zero and an empty value gives the text 0.
        std::uint32_t ticks = 0;
        for (std::uint32_t i = 0; i < 4 && bytes.data != nullptr && i < bytes.length; ++i) {
            // Bytes 10 27 00 00 (hex) give 16 + 39 * 256 = 10000. The cast comes before the shift
            // because a plain byte would be promoted to signed int, and shifting it by 24 could
            // reach the sign bit.
            ticks |= static_cast<std::uint32_t>(bytes.data[i]) << (8 * i);
        }
        upTime = DecimalText(static_cast<std::int32_t>(ticks));
        DEVICEIO_LOG(2, "DeviceProtocolNetwork::GetUpTime", u"Get Up Time success. UpTime = %ts", upTime.data());
    }
    return result;
}

// The parameter hides the member address() inside this method. The result is twelve upper-case hex
// digits without separators.
DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetMACAddress(VString& address)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetMACAddress(VString&)");
    VSNMPVariable value;
    const DEVICEPROTOCOL_RESULT result =
        readValue("DeviceProtocolNetwork::GetMACAddress", kOidMacAddress, Request::GetNext, false, value);
    if (result == DEVICEPROTOCOL_SUCCESS) {
        const VSNMPBytes bytes = value.bytes();
        std::u16string text;
        // Any length other than 6 leaves the text empty, and the method still returns success, so
        // callers have to test for an empty address.
        if (bytes.data != nullptr && bytes.length == 6) {
            static const char16_t kDigits[] = u"0123456789ABCDEF";
            for (std::uint32_t i = 0; i < 6; ++i) {
                // High half first, then low half: 0x3C gives index 3 and index 12, thus 3C. Both
                // indexes stay within 0 to 15, the range of the digit table.
                text.push_back(kDigits[bytes.data[i] >> 4]);
                text.push_back(kDigits[bytes.data[i] & 0x0F]);
            }
        }
        // Assigned even when empty, so no earlier address survives a successful call.
        address = text.c_str();
        DEVICEIO_LOG(2, "DeviceProtocolNetwork::GetMACAddress", u"Get GetMACAddress success. MAC address = %ts",
                     address.data());
    }
    return result;
}

} // namespace DeviceIOLib
