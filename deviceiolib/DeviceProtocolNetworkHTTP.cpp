// DeviceProtocolNetwork: the HTTP reads (plain HTTP first, HTTPS second) and the HTTP write.
#include <algorithm>
#include <cstring>

#include "deviceiolib/DeviceIOConstants.h"
#include "deviceiolib/DeviceIOHelpers.h"
#include "deviceiolib/DeviceIOLog.h"
#include "deviceiolib/DeviceProtocolNetwork.h"
#include "deviceiolib/MethodLogger.h"
#include "deviceiolib/WinHttpClient.h"

namespace DeviceIOLib {

using VeltrixFramework::Common::VString;

namespace {

constexpr std::uint32_t kHttpTimeoutMs = 3000;

// Shared by the read and the write path, so that both keep the same time limits and differ in the
// user agent alone.
void Configure(WinHttpClient& client, const char16_t* userAgent)
{
    client.SetUserAgent(userAgent);
    client.SetTimeouts(0, kHttpTimeoutMs, kHttpTimeoutMs, kHttpTimeoutMs);
}

// The response bytes in a new[] buffer for the caller: as many as the Content-Length announced,
// but never more than arrived, so that a device's header cannot size the allocation.
std::uint32_t HandOut(const WinHttpClient& client, std::uint8_t** data)
{
    // The smaller count wins: 500 announced with 200 received copies 200, and 100 announced with
    // 200 received copies 100.
    const std::uint32_t length = std::min(client.GetRawResponseContentLength(), client.GetRawResponseReceivedContentLength());
    // A length of 0 still gives a zeroed one-byte buffer, so the caller has a pointer to delete[]
    // after an empty reply too.
    std::uint8_t* buffer = new std::uint8_t[length > 0 ? length : 1]();
    if (length > 0) {
        std::memcpy(buffer, client.GetRawResponseContent(), length);
    }
    *data = buffer;
    return length;
}

} // namespace

VString DeviceProtocolNetwork::url(const char16_t* scheme, const VString& path) const
{
    VString text(scheme);
    // An IPv6 address needs brackets because its colons would otherwise read as the start of a
    // port: ::1 becomes [::1].
    if (IsIPv6Address(address().data())) {
        text.append(u"[");
        text.append(address());
        text.append(u"]");
    } else {
        text.append(address());
    }
    // Nothing is put between host and path, so the path has to bring its own leading slash.
    text.append(path);
    return text;
}

// Tries HTTP and, if that send fails, HTTPS, and stops at the first success. The caller picks the
// output: with text set the body goes there and data and length may be null, as GetXMLHTTP passes
// them; with text null both must be valid. No output is written on failure.
DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::readHttp(const char* operation, const VString& path, VString* text,
                                                      std::uint8_t** data, std::uint64_t* length)
{
    // Cleared before the first attempt, so that a failed read cannot leave an earlier read's
    // answer for GetHTTPMode.
    httpsAnswered_ = false;
    VString target = url(u"http://", path);
    WinHttpClient client(target);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) {
            target = url(u"https://", path);
        }
        // One client serves both attempts, so its target, body and settings are set again each
        // time round.
        client.SetUrl(target);
        client.ReleaseRequestBody();
        Configure(client, kUserAgentRead);
        if (!client.SendRequest(u"GET")) {
            continue;
        }
        if (text != nullptr) {
            *text = client.GetResponseBody();
            DEVICEIO_LOG(2, operation, u"Device Port : %ts - Get HTTP Request success. Response XML = \r\n%ts \n",
                         address().data(), text->data());
        } else {
            *length = HandOut(client, data);
            DEVICEIO_LOG(2, operation, u"Device Port : %ts - Get HTTP Request success. ", address().data());
        }
        // Kept in the object because the result code does not tell which attempt was answered.
        if (VeltrixFramework::Common::WideFindNoCase(target.data(), u"https://") != nullptr) {
            httpsAnswered_ = true;
        }
        return DEVICEPROTOCOL_SUCCESS;
    }
    DEVICEIO_LOG(4, operation, u"Device Port : %ts , Request timed out.Device is offline or Cable unplugged",
                 address().data());
    // The one failure result of this method, whatever made the two sends fail.
    return DEVICEPROTOCOL_TIMEOUT;
}

DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetXMLHTTP(VString path, VString& text)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetXMLHTTP(VString, VString&)");
    return readHttp("DeviceProtocolNetwork::GetXMLHTTP", path, &text, nullptr, nullptr);
}

DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetByteDataHTTP(VString path, std::uint8_t** data, std::uint64_t& length)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetByteDataHTTP(VString, unsigned char**, "
                       "unsigned long long&)");
    return readHttp("DeviceProtocolNetwork::GetByteDataHTTP", path, nullptr, data, &length);
}

DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetCAPXML(VString& document)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetCAPXML(VString&)");
    // Takes the same two attempts as the other reads, so it updates httpsAnswered_ as well.
    return GetXMLHTTP(kCapabilityPath, document);
}

DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSMXML(VString& document)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSMXML(VString&)");
    return GetXMLHTTP(kStatusMonitorPath, document);
}

DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSCANXML(VString& document)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetSCANXML(VString&)");
    return GetXMLHTTP(kScanPath, document);
}

// Joins two protocols: the picture's name comes over SNMP, the picture itself over HTTP. The
// parameter is the local file to write, not a path on the device.
DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetDeviceImage(VString path)
{
    VString name;
    const DEVICEPROTOCOL_RESULT named = GetDeviceImageName(name);
    if (named != DEVICEPROTOCOL_SUCCESS) {
        // Passed on as it is, so the caller can tell a time-out from invalid data.
        return named;
    }
    VString picturePath(kPictureFolderPath);
    picturePath.append(name);
    std::uint8_t* data = nullptr;
    std::uint64_t length = 0;
    if (GetByteDataHTTP(picturePath, &data, length) != DEVICEPROTOCOL_SUCCESS) {
        // GetByteDataHTTP has no other failure result, and data is still null then, so there is
        // nothing to free.
        return DEVICEPROTOCOL_TIMEOUT;
    }
    const bool written = WriteBufferToFile(path, data, static_cast<std::int32_t>(length));
    // Freed before the outcome is looked at, so a failed file write does not leak the buffer.
    delete[] data;
    return written ? DEVICEPROTOCOL_SUCCESS : DEVICEPROTOCOL_FAILED;
}

// Posts once, with no second try over the other scheme, and leaves httpsAnswered_ alone. On
// success the caller must delete[] *reply, even when *replyLength is 0; after a time-out neither
// output has been written.
DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::SetHTTPData(VString path, VString headers, MODE_HTTP mode, const char* data,
                                                         std::int32_t dataLength, std::uint8_t** reply,
                                                         std::int32_t* replyLength, bool useCredentials,
                                                         VString userName, VString password)
{
    MethodLogger trace("DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::SetHTTPData(VString, VString, MODE_HTTP, const "
                       "char*, int, unsigned char**, int*, bool, VString, VString)");
    // Any mode other than MODE_HTTPS goes out as plain HTTP.
    WinHttpClient client(url(mode == MODE_HTTPS ? u"https://" : u"http://", path));
    Configure(client, kUserAgentWrite);
    // The sign is checked before the cast, which would turn -1 into 4294967295. Length 0 with
    // non-null data still sets a body, an empty one.
    if (data != nullptr && dataLength >= 0) {
        client.SetRequestBody(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::uint32_t>(dataLength));
    }
    client.SetAdditionalRequestHeaders(headers);
    if (useCredentials) {
        client.SetCredentials(true, userName, password);
    }
    if (!client.SendRequest(u"POST")) {
        DEVICEIO_LOG(4, "DeviceProtocolNetwork::SetHTTPData",
                     u"Device Port : %ts ,Request timed out.Device is offline or Cable unplugged", address().data());
        return DEVICEPROTOCOL_TIMEOUT;
    }
    // The reply is at most 64 MiB, so its length fits the caller's int.
    *replyLength = static_cast<std::int32_t>(HandOut(client, reply));
    return DEVICEPROTOCOL_SUCCESS;
}

DEVICEPROTOCOL_RESULT DeviceProtocolNetwork::GetHTTPMode(VString path, std::int32_t* mode)
{
    VString text;
    // The text is fetched just to learn which scheme answers and is then dropped. The mode is
    // written on failure too, as 0, so the result has to be checked before 0 is taken to mean
    // plain HTTP.
    const DEVICEPROTOCOL_RESULT result = GetXMLHTTP(path, text);
    *mode = httpsAnswered_ ? 1 : 0;
    return result;
}

} // namespace DeviceIOLib
