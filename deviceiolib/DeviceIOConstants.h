#pragma once
// The library's fixed texts: HTTP user agents and device paths, and the SNMP object
// identifiers of the items it reads (dotted text, parsed for each request). The three
// identifiers without an instance (up time, MAC address column, picture name column) are only
// ever sent as GetNext.

namespace DeviceIOLib {

inline constexpr char16_t kUserAgentRead[] = u"RUV Glimra";
inline constexpr char16_t kUserAgentWrite[] = u"ZERQ SENT";

inline constexpr char16_t kCapabilityPath[] = u"/IDS/CAP.XML";
inline constexpr char16_t kStatusMonitorPath[] = u"/Pivora/sm.xml";
inline constexpr char16_t kScanPath[] = u"/scan/scan.xml";
inline constexpr char16_t kPictureFolderPath[] = u"/images/";

inline constexpr char16_t kOidDeviceId[] = u"1.3.6.1.4.1.587.11.5.1.1.1.26.0";
inline constexpr char16_t kOidExtDeviceId[] = u"1.3.6.1.4.1.587.11.5.11.53.33.4.1.2.1.1";
inline constexpr char16_t kOidStatus[] = u"1.3.6.1.4.1.587.11.5.1.1.9.15.0";
inline constexpr char16_t kOidPictureName[] = u"1.3.6.1.4.1.587.11.5.11.64.1.2.1.9";
inline constexpr char16_t kOidLocation[] = u"1.3.6.1.2.1.1.6.0";
inline constexpr char16_t kOidUpTime[] = u"1.3.6.1.2.1.1.3";
inline constexpr char16_t kOidBootCount[] = u"1.3.6.1.4.1.587.11.5.11.53.31.1.60.0";
inline constexpr char16_t kOidMacAddress[] = u"1.3.6.1.2.1.2.2.1.6";
inline constexpr char16_t kOidSerialNumber[] = u"1.3.6.1.4.1.587.11.5.1.1.1.4.0";

// The logger of the library's diagnostic lines, and the one of the operation tracer.
inline constexpr char16_t kLogCategory[] = u"DeviceIOLib";
inline constexpr char16_t kTraceCategory[] = u"Quellmon";

} // namespace DeviceIOLib
