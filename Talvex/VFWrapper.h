#pragma once
// The search engine's road to the framework: the broadcast search of the local links, the USB
// search and the search of one address, each turned into result rows; the small SNMP reads
// towards one device (a data kind, the extended identifier, the time-out hint, the MAC address
// column); and the collectors into which the discoveries hand their devices.
//
// Every per-device read opens a session of its own with the SNMP settings stored under
// SNMPSettingsKeyWord, never with the community a caller handed to a search.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Cmn/Common/IVCallback.h"
#include "Cmn/Common/IVNetForEachFunctor.h"
#include "Cmn/Common/VCriticalSection.h"
#include "Cmn/Common/VNetDeviceInfo.h"
#include "Cmn/Common/VUSBDeviceInfo.h"
#include "Talvex/DeviceListEntry.h"
#include "Win/USBSDK/VUSBDiscovery.h"

namespace VeltrixFramework::DiscoverySDK {
class VNetDiscovery;
}
namespace VeltrixFramework::SNMPSDK2 {
class VSNMPPDU;
}

// Tells a running network discovery whether to go on. Set from any thread; read by the
// discovery's polling on the searching thread.
class NDDCancelCallback : public VeltrixFramework::Common::IVCallback {
public:
    // True (go on) until a cancel was set.
    bool operator()() override;
    void setCancel(bool cancel) noexcept { cancelRequested.store(cancel, std::memory_order_release); }

    std::atomic<bool> cancelRequested{false};
};

// Keeps a copy of every network device in the order found, under its own lock.
class NetForEachFunctor : public VeltrixFramework::DiscoverySDK::IVNetForEachFunctor {
public:
    bool operator()(const VeltrixFramework::Common::Net::VNetDeviceInfo& device) override;
    // A copy of the devices kept so far.
    std::vector<VeltrixFramework::Common::Net::VNetDeviceInfo> Devices() const;

    mutable VeltrixFramework::Common::VCriticalSection lock;
    std::vector<VeltrixFramework::Common::Net::VNetDeviceInfo> devices;
};

// Keeps a copy of every USB device; used on one thread only.
class USBForEachFunctor : public VeltrixFramework::DiscoverySDK::IVUSBForEachFunctor {
public:
    bool operator()(const VeltrixFramework::Common::USB::VUSBDeviceInfo& device) override;

    std::vector<VeltrixFramework::Common::USB::VUSBDeviceInfo> devices;
};

// The data kinds of VFWrapper::GetNetworkInfo; any other value reads the default object.
using NetworkDataKind = std::int32_t;
inline constexpr NetworkDataKind DATA_DEVICE_ID = 0;
inline constexpr NetworkDataKind DATA_EXT_DEVICE_ID = 2;
inline constexpr NetworkDataKind DATA_STATUS = 5;
inline constexpr NetworkDataKind DATA_SYSTEM_DESCRIPTION = 6;
inline constexpr NetworkDataKind DATA_SERIAL_NUMBER = 7;
inline constexpr NetworkDataKind DATA_PHYSICAL_ADDRESS2 = 11;
inline constexpr NetworkDataKind DATA_SYSTEM_DEVICE_NAME = 13;
inline constexpr NetworkDataKind DATA_FIRMWARE_VERSION = 14;
inline constexpr NetworkDataKind DATA_FIRMWARE_VERSION2 = 15;

// The object identifier a data kind reads.
const char16_t* NetworkDataKindOID(NetworkDataKind kind) noexcept;

// 1 when the text looks like an IPv6 address (compressed with exactly one "::", or written in
// full), else 0. Group characters are digits and lower-case letters. No side effects.
int IsIPv6AddressText(const char16_t* text) noexcept;

// Sees every request that the per-device reads send, for tests that count them: the address
// text, the identifier and whether it is a GET-NEXT. None watches unless one is set.
class IVFWrapperRequestWatcher {
public:
    virtual ~IVFWrapperRequestWatcher() = default;
    virtual void sending(const std::u16string& address, const std::u16string& oid, bool getNext) = 0;
};
// Sets the process-wide watcher (null: none) and answers the one set before.
IVFWrapperRequestWatcher* SetRequestWatcher(IVFWrapperRequestWatcher* watcher) noexcept;

class VFWrapper {
public:
    // Takes one framework reference that is never given back.
    VFWrapper();
    virtual ~VFWrapper();
    VFWrapper(const VFWrapper&) = delete;
    VFWrapper& operator=(const VFWrapper&) = delete;

    // Tells the network searches of this wrapper, running or to come, to stop.
    void Cancel(bool cancel);

    // Mode "Local" (USB), "Network" or "All" (network, then USB), ignoring case; any other
    // text searches nothing. Rows: the USB devices first, then the network devices.
    // This form searches the network for 500 ms with every data item and makes the extra
    // reads (MAC address, extended identifier, status) for each network row.
    void SearchAllPrinters(std::u16string community, std::u16string mode, std::list<DeviceListEntry>& rows,
                           NetForEachFunctor* collector);
    // This form searches for budgetMs, with every data item when fullData, and leaves the
    // extra reads to the caller. The caller owns the rows.
    void SearchAllPrinters(std::u16string community, std::u16string mode,
                           std::vector<std::unique_ptr<DeviceListEntry>>& rows, NetForEachFunctor* collector,
                           int budgetMs, bool fullData);
    // The broadcast search; out becomes the collector's devices (a null collector: a private one).
    void SearchAllNetworkPrinters(std::vector<VeltrixFramework::Common::Net::VNetDeviceInfo>& out,
                                  std::u16string community, NetForEachFunctor* collector, int budgetMs, bool fullData);
    void SearchAllUSBPrinters(std::vector<VeltrixFramework::Common::USB::VUSBDeviceInfo>& out);
    // The search of one address, with the device's own time-out hint as its budget. True when
    // found, with row filled; otherwise row stays as it was.
    bool SearchPrinterByIpAddress(std::u16string address, std::u16string community, DeviceListEntry& row,
                                  bool extraReads, int budgetMs);
    // The stored SNMP settings for a discovery: with SNMPv3 stored, its user (authPriv, DES).
    void ApplySNMPSettings(VeltrixFramework::DiscoverySDK::VNetDiscovery& discovery);

    // Result rows.
    DeviceListEntry GetPrinterInfo(VeltrixFramework::Common::Net::VNetDeviceInfo device, bool extraReads);
    DeviceListEntry GetPrinterInfo(VeltrixFramework::Common::USB::VUSBDeviceInfo device);

    // Per-device reads.
    bool GetNetworkInfo(std::u16string address, std::u16string* out, NetworkDataKind kind);
    bool GetExtDeviceID(std::u16string* out, const std::u16string& address);
    bool GetDeviceTimeout(int* seconds, const std::u16string& address);
    std::u16string GetPhysicalAddress(const std::u16string& base, const std::u16string& keyWord,
                                      const std::u16string& address);
    std::u16string GetPhysicalAddress1(const std::u16string& oid, const std::u16string& keyWord,
                                       const std::u16string& address);
    bool WalkColumn(const std::u16string& base, VeltrixFramework::SNMPSDK2::VSNMPPDU& collected,
                    const std::u16string& address, const std::u16string& keyWord, std::u16string column);
    bool GetNextOnce(const std::u16string& oid, VeltrixFramework::SNMPSDK2::VSNMPPDU& response,
                     const std::u16string& keyWord, const std::u16string& address);
    bool IsInColumn(const std::u16string& base, const std::u16string& current, const std::u16string& column);
    // The base's last component with its dot: ".6" for "1.3.6.1.2.1.2.2.1.6".
    static std::u16string PrepareColumn(const std::u16string& base);

    // Null only after a failed allocation; every network search is handed this callback.
    std::unique_ptr<NDDCancelCallback> cancelCallback;
};
