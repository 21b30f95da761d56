#pragma once
// The device protocol of one network device: SNMP version 1 reads of single objects (one
// session per value) and HTTP or HTTPS reads and writes of the device's web server (one client
// per call).
//
// Every construction points the library's log file into the user's application data folder
// (the property file DeviceIOLib/DeviceIOLibConfig.cfg there, when it exists, gets the log
// path under [ROLLFILE]), reloads the whole logging set-up of the process from that file, and
// takes a framework start-up reference that is never given back.

#include <cstdint>

#include "Cmn/Common/VString.h"
#include "Cmn/SNMPSDK2/VSNMPVariable.h"
#include "deviceiolib/DeviceProtocol.h"

namespace DeviceIOLib {

// The scheme of SetHTTPData: 1 selects HTTPS, any other value HTTP.
enum MODE_HTTP : std::int32_t { MODE_HTTP_PLAIN = 0, MODE_HTTPS = 1 };

class DeviceProtocolNetwork : public DeviceProtocol {
public:
    // host: name or IPv4/IPv6 address text. The SNMP community is communityOverride when not
    // empty, else the value valueName of HKEY_CURRENT_USER\Software\<keyName>\SNMPCommunityName,
    // else "public". A time-out below 3000 ms becomes 3000; retries are kept as given.
    DeviceProtocolNetwork(VeltrixFramework::Common::VString host, VeltrixFramework::Common::VString keyName,
                          VeltrixFramework::Common::VString valueName, VeltrixFramework::Common::VString communityOverride,
                          std::int32_t retries, std::int32_t timeoutMs);
    ~DeviceProtocolNetwork() override;

    // Device items over SNMP.
    DEVICEPROTOCOL_RESULT GetDeviceID(VeltrixFramework::Common::VString& deviceId) override;
    DEVICEPROTOCOL_RESULT GetExtDeviceID(VeltrixFramework::Common::VString& deviceId) override;
    DEVICEPROTOCOL_RESULT GetDeviceStatusCode(std::uint8_t* status) override;
    DEVICEPROTOCOL_RESULT GetDeviceLocation(VeltrixFramework::Common::VString& location) override;
    DEVICEPROTOCOL_RESULT GetBootCount(VeltrixFramework::Common::VString& count) override;
    DEVICEPROTOCOL_RESULT GetUpTime(VeltrixFramework::Common::VString& upTime) override;
    DEVICEPROTOCOL_RESULT GetMACAddress(VeltrixFramework::Common::VString& address) override;
    DEVICEPROTOCOL_RESULT GetSerialNumber(VeltrixFramework::Common::VString& serial) override;
    // The file name of the device picture (GetNext of the picture name column).
    DEVICEPROTOCOL_RESULT GetDeviceImageName(VeltrixFramework::Common::VString& fileName);

    // Device documents over HTTP, then HTTPS.
    DEVICEPROTOCOL_RESULT GetCAPXML(VeltrixFramework::Common::VString& document) override;
    DEVICEPROTOCOL_RESULT GetSMXML(VeltrixFramework::Common::VString& document) override;
    DEVICEPROTOCOL_RESULT GetSCANXML(VeltrixFramework::Common::VString& document) override;
    // The picture named by GetDeviceImageName, downloaded and written to path. Answers
    // GetDeviceImageName's result when that fails, DEVICEPROTOCOL_TIMEOUT when the download
    // fails (no file is written in either case), DEVICEPROTOCOL_FAILED when the file cannot be
    // written.
    DEVICEPROTOCOL_RESULT GetDeviceImage(VeltrixFramework::Common::VString path) override;

    // One SNMP Get or GetNext of the object whose dotted identifier is oid. A text that does
    // not parse sends nothing and answers DEVICEPROTOCOL_INVALID_DATA.
    DEVICEPROTOCOL_RESULT GetSNMPValueInt(VeltrixFramework::Common::VString oid, std::int32_t* value);
    DEVICEPROTOCOL_RESULT GetSNMPNextValueInt(VeltrixFramework::Common::VString oid, std::int32_t* value);
    DEVICEPROTOCOL_RESULT GetSNMPValueString(VeltrixFramework::Common::VString oid, VeltrixFramework::Common::VString& value);
    DEVICEPROTOCOL_RESULT GetSNMPNextValueString(VeltrixFramework::Common::VString oid,
                                                 VeltrixFramework::Common::VString& value);
    // The value's bytes in a new[] buffer of exactly their length; with no bytes both outputs
    // stay as they were.
    DEVICEPROTOCOL_RESULT GetSNMPValueBinary(VeltrixFramework::Common::VString oid, std::uint8_t** data,
                                             std::int32_t* length);
    DEVICEPROTOCOL_RESULT GetSNMPNextValueBinary(VeltrixFramework::Common::VString oid, std::uint8_t** data,
                                                 std::int32_t* length);

    // A GET of path over http://, then https://; the answer decoded to text.
    DEVICEPROTOCOL_RESULT GetXMLHTTP(VeltrixFramework::Common::VString path, VeltrixFramework::Common::VString& text);
    // The same with the answer's bytes: a new[] buffer of min(Content-Length, bytes received)
    // bytes (0 without a Content-Length), owned by the caller.
    DEVICEPROTOCOL_RESULT GetByteDataHTTP(VeltrixFramework::Common::VString path, std::uint8_t** data,
                                          std::uint64_t& length);
    // One POST of dataLength bytes of data (null: no body) with the extra header lines, over
    // HTTPS when mode is 1, else HTTP; with useCredentials Basic credentials answer the server.
    // The reply as GetByteDataHTTP hands it out.
    DEVICEPROTOCOL_RESULT SetHTTPData(VeltrixFramework::Common::VString path, VeltrixFramework::Common::VString headers,
                                      MODE_HTTP mode, const char* data, std::int32_t dataLength, std::uint8_t** reply,
                                      std::int32_t* replyLength, bool useCredentials,
                                      VeltrixFramework::Common::VString userName,
                                      VeltrixFramework::Common::VString password);
    // GetXMLHTTP of path; *mode becomes 1 when the HTTPS attempt answered, else 0.
    DEVICEPROTOCOL_RESULT GetHTTPMode(VeltrixFramework::Common::VString path, std::int32_t* mode);

    // The community of the next SNMP request; false when it fell back to "public" because the
    // registry had none.
    bool GetSNMPCommunityName(VeltrixFramework::Common::VString& community);

    std::int32_t timeout() const noexcept { return timeout_; }
    std::int32_t retries() const noexcept { return retries_; }

private:
    enum class Request { Get, GetNext };
    // The common steps of every SNMP read: the community, one request of oid, the timed-out and
    // invalid-data rules of its form. On success value holds the value to convert.
    DEVICEPROTOCOL_RESULT readValue(const char* operation, const VeltrixFramework::Common::VString& oid, Request form,
                                    bool logInvalid, VeltrixFramework::SNMPSDK2::VSNMPVariable& value);
    DEVICEPROTOCOL_RESULT readText(const char* operation, const char16_t* oid, Request form, bool logInvalid,
                                   const char16_t* successFormat, VeltrixFramework::Common::VString& text);
    // The URL of path with scheme ("http://" or "https://").
    VeltrixFramework::Common::VString url(const char16_t* scheme, const VeltrixFramework::Common::VString& path) const;
    // The read with fallback of GetXMLHTTP and GetByteDataHTTP.
    DEVICEPROTOCOL_RESULT readHttp(const char* operation, const VeltrixFramework::Common::VString& path,
                                   VeltrixFramework::Common::VString* text, std::uint8_t** data,
                                   std::uint64_t* length);

    bool httpsAnswered_ = false;
    VeltrixFramework::Common::VString keyName_;
    VeltrixFramework::Common::VString valueName_;
    std::int32_t retries_;
    std::int32_t timeout_;
    VeltrixFramework::Common::VString communityOverride_;
};

} // namespace DeviceIOLib
