#pragma once
// Finds printers on the local links and at single addresses over SNMP and reads their data.
//
// The broadcast search (forEachDevice) sends one GET-NEXT of hrPrinterStatus to every link
// (255.255.255.255 and ff02::1, one session per interface); every agent whose answer shows a
// printer gets a unicast session of its own, at most 10 at a time beside the broadcast
// sessions (later ones wait in a queue), on which a device information filler reads the data
// the information mask asks for. Each device that answered everything and whose kind the
// kind mask keeps goes to the caller's sink. All sessions are pumped on the caller's thread by
// one reactor, in slices of the callback interval between which the cancel callback is asked
// whether to go on; the search ends when nothing is pending and no printer waits.
//
// The search by address (findDeviceByIP) checks one host, SNMPv3 included, and fills the
// caller's record.
//
// The time-out is the lifetime of each SNMP request: a third of it per try, with 2 retries.
// There is no overall deadline. The object only holds parameters; every search builds and
// destroys its own sessions, so one object may serve several searches in turn, and several
// objects may search at once on several threads. Messages go to "VF_DISCOVERY_SDK".
#include <cstdint>

#include "Cmn/Common/IVCallback.h"
#include "Cmn/Common/IVNetForEachFunctor.h"
#include "Cmn/Common/VNetDeviceInfo.h"
#include "Cmn/Common/VString.h"
#include "Cmn/DiscoverySDK/DeviceKind.h"
#include "Cmn/DiscoverySDK/VNetInfoMask.h"
#include "Cmn/DiscoverySDK/VSNMPv3Credentials.h"
#include "Cmn/SNMPSDK2/VSNMPSessionSettings.h"

namespace VeltrixFramework::DiscoverySDK {

// Where a search puts the devices it finds.
class IVNetSearchFunctor {
public:
    virtual ~IVNetSearchFunctor() = default;
    // True stops the search.
    virtual bool operator()(const Common::Net::VNetDeviceInfo& device) = 0;
};

// Hands every device to the caller's sink and never stops: a broadcast search does not end on
// the collector's account.
class DelegatingNetSearchFunctor : public IVNetSearchFunctor {
public:
    explicit DelegatingNetSearchFunctor(IVNetForEachFunctor* sink) noexcept : sink_(sink) {}
    bool operator()(const Common::Net::VNetDeviceInfo& device) override;

private:
    IVNetForEachFunctor* sink_;
};

// Copies the one device wanted into the caller's record and stops.
class AssigningNetSearchFunctor : public IVNetSearchFunctor {
public:
    explicit AssigningNetSearchFunctor(Common::Net::VNetDeviceInfo* target) noexcept : target_(target) {}
    bool operator()(const Common::Net::VNetDeviceInfo& device) override;

private:
    Common::Net::VNetDeviceInfo* target_;
};

class VNetDiscovery;

// Sees every discovery object's searches, for tests that check what a caller set up: each
// search as it starts, and each question to the cancel callback just before it is asked (on
// the searching thread). None watches unless one is set.
class IVNetDiscoveryWatcher {
public:
    virtual ~IVNetDiscoveryWatcher() = default;
    virtual void searchStarts(const VNetDiscovery& discovery) = 0;
    virtual void askingCallback(const VNetDiscovery& discovery) = 0;
};

class VNetDiscovery {
public:
    // Versions.
    static constexpr std::uint32_t SNMPv1 = 0;
    static constexpr std::uint32_t SNMPv2c = 1;
    static constexpr std::uint32_t SNMPv3 = 2;

    // family: 0 IPv4, 1 IPv6, anything else both. Time-out 500 ms, SNMPv1, no callback, ports 0
    // (the agents' port 161), empty credentials.
    VNetDiscovery(std::uint32_t kindMask, const char16_t* community, std::uint32_t family);

    void setTimeout(std::uint32_t ms) noexcept { timeout_ = ms; }
    void setVersion(std::uint32_t version) noexcept { version_ = version; }
    // Stores the cancel callback (not owned) and the milliseconds of pumping between two
    // questions to it; answers the callback held before.
    Common::IVCallback* setCallback(Common::IVCallback* callback, std::uint32_t intervalMs) noexcept;
    void setCommunity(const Common::VString& community) { community_ = community; }
    void setV3Credentials(const VSNMPv3Credentials& credentials) { credentials_ = credentials; }

    // Broadcast search with SNMPv1 or SNMPv2c: every device found goes to sink, on this thread.
    // SNMPv3 finds nothing (it has no broadcast). The second argument is not read.
    void forEachDevice(IVNetForEachFunctor& sink, std::uint32_t ignored, std::uint32_t infoMask);

    // Checks the host at address (a literal IPv4 or IPv6 address, or a host name) with the
    // version set. True when it answered as a printer of a kept kind; device then holds its
    // data. Otherwise false, device keeping the address texts when a session was opened.
    bool findDeviceByIP(const char16_t* address, Common::Net::VNetDeviceInfo& device, std::uint32_t infoMask);

    // SNMPv3 settings from the credentials, with a third of timeout per try and 2 retries.
    // False for a security level other than 0, 1 and 2.
    bool fillSettings(SNMPSDK2::VSNMPv3USMSessionSettings& out, std::uint32_t timeout) const;

    // Sets the process-wide watcher (null: none) and answers the one set before.
    static IVNetDiscoveryWatcher* SetWatcher(IVNetDiscoveryWatcher* watcher) noexcept;

    std::uint32_t timeout() const noexcept { return timeout_; }
    std::uint32_t version() const noexcept { return version_; }
    const VSNMPv3Credentials& credentials() const noexcept { return credentials_; }
    const Common::VString& community() const noexcept { return community_; }

private:
    // True when the sink asked to stop.
    template <class Settings>
    bool findDevicesInternal(IVNetSearchFunctor& sink, std::uint32_t infoMask, std::uint32_t timeout);
    template <class Settings>
    bool findDeviceByIPInternal(const char16_t* address, Common::Net::VNetDeviceInfo& device, std::uint32_t infoMask);
    // The settings of one version for a request lifetime of timeout milliseconds.
    bool makeSettings(SNMPSDK2::VSNMPv1SessionSettings& out, std::uint32_t timeout) const;
    bool makeSettings(SNMPSDK2::VSNMPv2cSessionSettings& out, std::uint32_t timeout) const;
    bool makeSettings(SNMPSDK2::VSNMPv3USMSessionSettings& out, std::uint32_t timeout) const;
    // Asks the cancel callback (set) whether to go on, telling the watcher first.
    bool goOn();

    std::uint32_t kindMask_;
    Common::VString community_;
    std::uint32_t family_;
    std::uint16_t localPort_ = 0;
    std::uint16_t remotePort_ = 0;
    std::uint32_t timeout_ = 500;
    std::uint32_t version_ = SNMPv1;
    Common::IVCallback* callback_ = nullptr;
    std::uint32_t callbackInterval_ = 0;
    VSNMPv3Credentials credentials_;
};

} // namespace VeltrixFramework::DiscoverySDK
