// DeviceProtocolUSB: the exchanges over the printer's bulk pipes through the port monitor. Each
// writes a command block, reads a reply header whose fixed place holds the length of the data,
// may write a second block, then reads exactly that many data bytes.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "deviceiolib/DeviceIOHelpers.h"
#include "deviceiolib/DeviceIOLog.h"
#include "deviceiolib/MethodLogger.h"
#include "deviceiolib/USB/BulkUSBDevMon.h"
#include "deviceiolib/USB/DeviceProtocolUSB.h"

namespace DeviceIOLib {

using VeltrixFramework::Common::VString;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The header reads of the capability document and the second picture exchange wait this long.
constexpr std::uint32_t kHeaderTimeoutMs = 5000;
// The largest data length a reply header may announce.
constexpr std::uint32_t kMaximumDataBytes = 64u * 1024 * 1024;

// The two blocks differ only in their fourth byte. GetCAPXML sends the first to obtain the reply
// header and the second before it reads the data.
const Bytes kCapFirst{0x1B, 0x24, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes kCapSecond{0x1B, 0x24, 0xF4, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes kImage{0x1B, 0x91, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
// This pair differs only in the twelfth byte, 1 and then 2; the first block differs from kImage
// only in the eighth.
const Bytes kImage2First{0x1B, 0x91, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A,
                         0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
const Bytes kImage2Second{0x1B, 0x91, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A,
                          0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00};

const char16_t kCapFailure[] = u"Getting of CAP XML failed for the Device.Device offline or Cable removed or Busy";
const char16_t kImageFailure[] =
    u"Getting of Device Image failed for the Device.Device offline or Cable removed or Busy";
const char16_t kDataFailure[] = u"Getting of Data failed for the Device.Device offline or Cable removed or Busy";

// The big-endian 32-bit number at bytes at..at+3.
std::uint32_t LengthAt(const Bytes& header, std::size_t at)
{
    // The caller must make sure that at + 3 lies inside header. ReadData always appends the full
    // count it was asked for, so a header read with count 10 can be indexed at 6 to 9 even after a
    // short delivery. Bytes 00 00 12 34 give 4660.
    return (static_cast<std::uint32_t>(header[at]) << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) |
           header[at + 3];
}

// A device-reported length chooses the data buffer: the top bit set, or more than an exchange
// can hold, is no valid length.
bool ValidLength(std::uint32_t length) { return length < 0x80000000u && length <= kMaximumDataBytes; }

// The frame of every exchange: load the monitor, open the device, run the exchange, then the
// closing steps whatever happened; any result but success is logged with the failure line.
DEVICEPROTOCOL_RESULT Exchange(const VString& port, const char* operation, DEVICEPROTOCOL_RESULT openFailure,
                               const char16_t* failureLine,
                               const std::function<DEVICEPROTOCOL_RESULT(BulkUSBDevMon&)>& exchange)
{
    // This value stands when the library cannot be loaded, so that case is a time-out whatever
    // openFailure says.
    DEVICEPROTOCOL_RESULT result = DEVICEPROTOCOL_TIMEOUT;
    // The monitor lives for this one exchange; its destructor unloads the library on return.
    BulkUSBDevMon monitor(port);
    if (monitor.Initialize() == 0) {
        result = monitor.OpenDevice() != 0 ? openFailure : exchange(monitor);
        // This also runs after a failed OpenDevice, which may have acquired the port before it
        // gave up. The result of closing is not used, so it cannot turn a finished exchange into a
        // failure.
        monitor.CloseDevice();
    }
    if (result != DEVICEPROTOCOL_SUCCESS) {
        DEVICEIO_LOG(4, operation, failureLine);
    }
    return result;
}

// Writes data and answers whether the write worked and reported exactly its size.
enum class Written { Failed, Short, Whole };
// Short is kept apart from Failed because the callers treat the two commands differently: the
// first has to go out Whole, while the second ends the exchange only when it Failed.
Written WriteAll(BulkUSBDevMon& monitor, const Bytes& data, std::uint32_t timeoutMs)
{
    std::int32_t written = 0;
    if (monitor.WriteData(data, timeoutMs, written) != 0) {
        return Written::Failed;
    }
    return static_cast<std::size_t>(written) == data.size() ? Written::Whole : Written::Short;
}

// Reads the data of length L with one 0 byte appended; false when the read fails.
bool ReadDataBytes(BulkUSBDevMon& monitor, std::uint32_t length, std::uint32_t timeoutMs, Bytes* data)
{
    // The delivered count is not passed on. A short delivery keeps its full length, with 0 in the
    // places nothing arrived for, and counts as success.
    std::int32_t read = 0;
    if (monitor.ReadData(*data, length, timeoutMs, read) != 0) {
        return false;
    }
    // The extra 0 makes sure that a search for the end of the text stops inside the data, and that
    // the buffer is not empty even for length 0. A length of 100 gives 101 bytes.
    data->push_back(0);
    return true;
}

} // namespace

DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetCAPXML(VString& document)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetCAPXML(VString&)");
    DEVICEIO_LOG(2, "DeviceProtocolUSB::GetCAPXML", u"GetCAPXML Port : %ts ", address().c_str());
    const std::uint32_t timeout = static_cast<std::uint32_t>(timeout_);
    // The lambda captures by reference, which holds because Exchange runs it before returning and
    // does not keep it. An open that fails is reported as a time-out here.
    return Exchange(address(), "DeviceProtocolUSB::GetCAPXML", DEVICEPROTOCOL_TIMEOUT, kCapFailure,
                    [&](BulkUSBDevMon& monitor) {
                        if (WriteAll(monitor, kCapFirst, timeout) != Written::Whole) {
                            return DEVICEPROTOCOL_TIMEOUT;
                        }
                        Bytes header;
                        std::int32_t read = 0;
                        // The header is as long as the command, 10 bytes, and is awaited for the
                        // fixed 5000 ms instead of timeout_.
                        if (monitor.ReadData(header, 10, kHeaderTimeoutMs, read) != 0) {
                            return DEVICEPROTOCOL_TIMEOUT;
                        }
                        // The length fills the last four header bytes, 6 to 9. It is checked
                        // before the second command goes out, so a bad one ends the exchange
                        // without asking for data.
                        const std::uint32_t length = LengthAt(header, 6);
                        if (!ValidLength(length)) {
                            return DEVICEPROTOCOL_INVALID_DATA;
                        }
                        // A short write is tolerated here, unlike for the first command; only an
                        // outright failure stops the exchange.
                        if (WriteAll(monitor, kCapSecond, timeout) == Written::Failed) {
                            return DEVICEPROTOCOL_TIMEOUT;
                        }
                        Bytes data;
                        if (!ReadDataBytes(monitor, length, timeout, &data)) {
                            return DEVICEPROTOCOL_TIMEOUT;
                        }
                        // The text ends at the first 0, which may be the printer's own or the one
                        // ReadDataBytes appended.
                        const std::size_t text = static_cast<std::size_t>(
                            std::find(data.begin(), data.end(), std::uint8_t{0}) - data.begin());
                        VString parsed;
                        // Data that is not valid UTF-8 leaves parsed empty and the exchange still
                        // succeeds. The caller's document is assigned only after this, so an
                        // earlier failure does not touch it.
                        if (!parsed.assignFromUtf8(reinterpret_cast<const char*>(data.data()), text)) {
                            parsed = u"";
                        }
                        document = parsed;
                        DEVICEIO_LOG(2, "DeviceProtocolUSB::GetCAPXML",
                                     u"Get CAP XML success. CAP XML content = \r\n%ts", document.c_str());
                        return DEVICEPROTOCOL_SUCCESS;
                    });
}

DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetDeviceImage(VString path)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetDeviceImage(VString)");
    DEVICEIO_LOG(2, "DeviceProtocolUSB::GetDeviceImage", u"GetDeviceImage Port : %ts ", address().c_str());
    const std::uint32_t timeout = static_cast<std::uint32_t>(timeout_);
    // This is the one exchange that reports a failed open as FAILED rather than as a time-out; a
    // library that does not load remains a time-out.
    return Exchange(address(), "DeviceProtocolUSB::GetDeviceImage", DEVICEPROTOCOL_FAILED, kImageFailure,
                    [&](BulkUSBDevMon& monitor) {
                        // One command is enough here: header and data are read one after the other
                        // with no second block between them.
                        if (WriteAll(monitor, kImage, timeout) != Written::Whole) {
                            return DEVICEPROTOCOL_TIMEOUT;
                        }
                        Bytes header;
                        std::int32_t read = 0;
                        if (monitor.ReadData(header, 16, timeout, read) != 0) {
                            return DEVICEPROTOCOL_TIMEOUT;
                        }
                        const std::uint32_t length = LengthAt(header, 12);
                        Bytes data;
                        // The length is tested first, so an invalid one never reaches the buffer
                        // allocation. It gives a time-out here, where GetCAPXML answers
                        // INVALID_DATA.
                        if (!ValidLength(length) || !ReadDataBytes(monitor, length, timeout, &data)) {
                            return DEVICEPROTOCOL_TIMEOUT;
                        }
                        // The cast to a signed size is exact, since the length limit plus the
                        // appended 0 is at most 67108865 bytes.
                        WriteBufferToFile(path, data.data(), static_cast<std::int32_t>(data.size()));
                        return DEVICEPROTOCOL_SUCCESS;
                    });
}

DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetDeviceImage2(VString path)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetDeviceImage2(VString)");
    DEVICEIO_LOG(2, "DeviceProtocolUSB::GetDeviceImage2", u"GetDeviceImage2 Port : %ts ", address().c_str());
    const std::uint32_t timeout = static_cast<std::uint32_t>(timeout_);
    return Exchange(address(), "DeviceProtocolUSB::GetDeviceImage2", DEVICEPROTOCOL_TIMEOUT, kImageFailure,
                    [&](BulkUSBDevMon& monitor) {
                        const Written first = WriteAll(monitor, kImage2First, timeout);
                        // A write that failed and one that was cut short get different results
                        // here, FAILED and TIMEOUT; the other exchanges give a time-out for both.
                        if (first != Written::Whole) {
                            return first == Written::Failed ? DEVICEPROTOCOL_FAILED : DEVICEPROTOCOL_TIMEOUT;
                        }
                        Bytes header;
                        std::int32_t read = 0;
                        // This header is 20 bytes, longer than the 16-byte command, so the length
                        // sits at 16 to 19 and not at 12 as in GetDeviceImage.
                        if (monitor.ReadData(header, 20, kHeaderTimeoutMs, read) != 0) {
                            return DEVICEPROTOCOL_TIMEOUT;
                        }
                        const std::uint32_t length = LengthAt(header, 16);
                        // The order matters: the second command, which precedes the data, is sent
                        // only once the length has been accepted.
                        if (!ValidLength(length) ||
                            WriteAll(monitor, kImage2Second, timeout) == Written::Failed) {
                            return DEVICEPROTOCOL_TIMEOUT;
                        }
                        Bytes data;
                        if (!ReadDataBytes(monitor, length, timeout, &data)) {
                            return DEVICEPROTOCOL_TIMEOUT;
                        }
                        WriteBufferToFile(path, data.data(), static_cast<std::int32_t>(data.size()));
                        return DEVICEPROTOCOL_SUCCESS;
                    });
}

DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetUSBBulkData(USBBULK_TYPE type, USBBULK_INFO request, std::uint8_t** data,
                                                        std::uint32_t* length)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolUSB::GetUSBBulkData(USBBULK_TYPE, USBBULK_INFO, "
                       "unsigned char**, unsigned int*)");
    DEVICEIO_LOG(2, "DeviceProtocolUSB::GetUSBBulkData", u"GetUSBBulkData Port : %ts ", address().c_str());
    const std::int32_t firstLength = request.firstCommandLength;
    const std::int32_t secondLength = request.secondCommandLength;
    // A first command must hold the header's 4-byte length field; neither may exceed its array.
    if (data == nullptr || length == nullptr || firstLength < 4 || firstLength > 256 || secondLength < 0 ||
        secondLength > 256) {
        DEVICEIO_LOG(4, "DeviceProtocolUSB::GetUSBBulkData", kDataFailure);
        return DEVICEPROTOCOL_TIMEOUT;
    }
    const std::uint32_t timeout = static_cast<std::uint32_t>(timeout_);
    return Exchange(address(), "DeviceProtocolUSB::GetUSBBulkData", DEVICEPROTOCOL_TIMEOUT, kDataFailure,
                    [&](BulkUSBDevMon& monitor) {
                        // The range check above keeps this copy inside the command array and makes
                        // the header read below at least 4 bytes long.
                        const Bytes first(request.firstCommand, request.firstCommand + firstLength);
                        if (WriteAll(monitor, first, timeout) != Written::Whole) {
                            return DEVICEPROTOCOL_TIMEOUT;
                        }
                        Bytes header;
                        std::int32_t read = 0;
                        // The reply header is taken to be as long as the first command, so the
                        // caller's command length also decides where the data length is looked
                        // for.
                        if (monitor.ReadData(header, static_cast<std::uint32_t>(firstLength), timeout, read) != 0) {
                            return DEVICEPROTOCOL_TIMEOUT;
                        }
                        // The last four header bytes hold the length: a 10-byte command gives
                        // place 6, as in GetCAPXML, and a 16-byte one gives 12, as in
                        // GetDeviceImage. The minimum of 4 keeps the subtraction from wrapping
                        // below 0.
                        const std::uint32_t dataLength = LengthAt(header, header.size() - 4);
                        if (!ValidLength(dataLength)) {
                            return DEVICEPROTOCOL_INVALID_DATA;
                        }
                        // Any type other than 1 takes this branch. A second length of 0 passes the
                        // check above and results in an empty write.
                        if (type != USBBULK_ONE_COMMAND) {
                            const Bytes second(request.secondCommand, request.secondCommand + secondLength);
                            if (WriteAll(monitor, second, timeout) == Written::Failed) {
                                return DEVICEPROTOCOL_TIMEOUT;
                            }
                        }
                        Bytes bytes;
                        // A failed data read gives INVALID_DATA here, while the other three
                        // exchanges report it as a time-out.
                        if (!ReadDataBytes(monitor, dataLength, timeout, &bytes)) {
                            return DEVICEPROTOCOL_INVALID_DATA;
                        }
                        // A one-command result keeps every byte including the appended 0, so 100
                        // data bytes are returned as 101. A two-command result is treated as text
                        // and ends before its first 0: if that is the 41st byte, 40 are returned.
                        std::size_t count = bytes.size();
                        if (type != USBBULK_ONE_COMMAND) {
                            count = static_cast<std::size_t>(std::find(bytes.begin(), bytes.end(), std::uint8_t{0}) -
                                                             bytes.begin());
                        }
                        // The count may be 0 for a two-command reply that starts with 0; new[]
                        // then still gives a pointer the caller has to release with delete[]. Both
                        // outputs are set only here, so they are unchanged after any failure.
                        std::uint8_t* out = new std::uint8_t[count];
                        std::memcpy(out, bytes.data(), count);
                        *data = out;
                        *length = static_cast<std::uint32_t>(count);
                        DEVICEIO_LOG(2, "DeviceProtocolUSB::GetUSBBulkData", u"GetUSBBulkData Success");
                        return DEVICEPROTOCOL_SUCCESS;
                    });
}

} // namespace DeviceIOLib
