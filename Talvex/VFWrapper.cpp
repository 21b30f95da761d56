/*
 * Runs the printer searches and turns the devices found into DeviceListEntry rows. A mode text
 * selects local, network or both; the devices are first gathered in vectors by the functors, and
 * the rows are built afterwards, USB before network. Network searches and the look-up of a single
 * address take SNMP version 3 settings from the stored configuration and share one cancel
 * callback, whose flag Cancel changes. The constructor starts the framework and leaves it running.
 */
#include "Talvex/VFWrapper.h"

#include "Cmn/Common/FormatString.h"
#include "Cmn/Common/Logger.h"
#include "Cmn/Common/VInit.h"
#include "Cmn/Common/VScopedLock.h"
#include "Cmn/DiscoverySDK/VNetDiscovery.h"
#include "Cmn/DiscoverySDK/VNetInfoMask.h"
#include "Cmn/DiscoverySDK/VSNMPv3Credentials.h"
#include "Cmn/NetSDK/VIPAddress.h"
#include "Cmn/SNMPSDK2/VSNMPConfigStorageFactory.h"
#include "Cmn/SNMPSDK2/VSNMPSessionSettings.h"
#include "Platform/Clock.h"
#include "Platform/DebugOutput.h"
#include "Talvex/CPellora2_SearcherDlg.h"
#include "Talvex/UsbDeviceRows.h"

using VeltrixFramework::VInit;
using VeltrixFramework::VInitGuard;
using VeltrixFramework::Common::VScopedLock;
using VeltrixFramework::Common::VString;
using VeltrixFramework::Common::Net::VNetDeviceInfo;
using VeltrixFramework::Common::USB::VUSBDeviceInfo;
using VeltrixFramework::DiscoverySDK::VNetDiscovery;
using VeltrixFramework::DiscoverySDK::VSNMPv3Credentials;
using VeltrixFramework::DiscoverySDK::VUSBDiscovery;

namespace {

// The discovery's kind (every printer) and address families (IPv4 and IPv6).
constexpr std::uint32_t kSearchKind = 1;
constexpr std::uint32_t kBothFamilies = 2;
// How often a network search asks the cancel callback whether to go on.
constexpr std::uint32_t kCancelIntervalMs = 250;
// The budget of the first form of SearchAllPrinters.
constexpr int kShortBudgetMs = 500;

// A relative path, so which file is meant depends on the process's current directory.
const char16_t* const kLoggerConfiguration = u"./WinDebugAndFile.cfg";

void ReloadLogging()
{
    VeltrixFramework::Logger::Configure(VString(kLoggerConfiguration));
}

// One timing line: the operation, "start" or "end", and the UTC time of day.
void TimingLine(const char16_t* operation, const char16_t* which)
{
    const Platform::SystemTime now = Platform::UtcNow();
    // Both texts become part of the format itself, so neither may contain a percent sign; it would
    // be taken for a conversion and read an argument that is not there.
    std::u16string format = u"ZERQ Performance issue::VFWrapper::";
    format += operation;
    format += u" ";
    format += which;
    format += u" time :  %02d: %02d: %02d: %02d";
    char16_t line[256] = {};
    VeltrixFramework::Common::FormatStringN(line, 256, format.c_str(), now.hour, now.minute, now.second,
                                            now.milliseconds);
    Platform::DebugOutput(line);
}

// ASCII case folding only, as every comparison of the engine.
bool EqualsNoCase(const std::u16string& a, const char16_t* b)
{
    const std::u16string other(b);
    // Equal lengths are a precondition of the loop, which uses one index for both texts.
    if (a.size() != other.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
        if (fold(a[i]) != fold(other[i])) {
            return false;
        }
    }
    return true;
}

enum class SearchScope { Nothing, Local, Network, All };

// "network" and "NETWORK" both select Network. A text that is empty, unknown or has a blank around
// it gives Nothing, and SearchAllPrinters then adds no rows and reports no error.
SearchScope ScopeOf(const std::u16string& mode)
{
    if (EqualsNoCase(mode, u"Local")) {
        return SearchScope::Local;
    }
    if (EqualsNoCase(mode, u"Network")) {
        return SearchScope::Network;
    }
    if (EqualsNoCase(mode, u"All")) {
        return SearchScope::All;
    }
    return SearchScope::Nothing;
}

} // namespace

bool NDDCancelCallback::operator()()
{
    // The answer is whether to go on, so it is the reverse of the flag: a requested cancel returns
    // false.
    return !cancelRequested.load(std::memory_order_acquire);
}

bool NetForEachFunctor::operator()(const VNetDeviceInfo& device)
{
    ReloadLogging();
    // Held while the vector grows, because Devices may copy it from another thread at that moment.
    VScopedLock guard(lock);
    devices.push_back(device);
    return true;
}

std::vector<VNetDeviceInfo> NetForEachFunctor::Devices() const
{
    VScopedLock guard(lock);
    // Returns a copy made under the lock; a reference would let the caller read the vector after
    // the lock is gone.
    return devices;
}

// Collects without a lock, so this functor must be used from one thread at a time and read only
// after the search.
bool USBForEachFunctor::operator()(const VUSBDeviceInfo& device)
{
    ReloadLogging();
    devices.push_back(device);
    return true;
}

VFWrapper::VFWrapper() : cancelCallback(std::make_unique<NDDCancelCallback>())
{
    // The guard's reference goes back at the end of the constructor; the second one stays, so
    // once started the framework stays started.
    VInitGuard guard;
    if (guard.acquire()) {
        VInit::Initialize();
    }
}

// Does not take back the start made in the constructor; the framework outlives the wrapper.
VFWrapper::~VFWrapper() = default;

// The flag stays as set: no search here resets it, so Cancel(false) is needed before searching
// again. The USB search does not use the callback and is not stopped by it.
void VFWrapper::Cancel(bool cancel)
{
    if (cancelCallback) {
        cancelCallback->setCancel(cancel);
    }
}

void VFWrapper::SearchAllNetworkPrinters(std::vector<VNetDeviceInfo>& out, std::u16string community,
                                         NetForEachFunctor* collector, int budgetMs, bool fullData)
{
    TimingLine(u"SearchAllNetworkPrinters", u"start");
    ReloadLogging();
    {
        // The discovery lives in a block of its own, so it is gone before the end line is written
        // and its teardown is part of the measured time.
        VNetDiscovery discovery(kSearchKind, community.c_str(), kBothFamilies);
        discovery.setTimeout(static_cast<std::uint32_t>(budgetMs));
        ApplySNMPSettings(discovery);
        discovery.setCallback(cancelCallback.get(), kCancelIntervalMs);
        NetForEachFunctor own;
        // A caller's collector can be read through Devices while the search is still running. It
        // is not emptied here, so devices it held before also appear in the result.
        NetForEachFunctor& sink = collector != nullptr ? *collector : own;
        discovery.forEachDevice(sink, 1,
                                fullData ? static_cast<std::uint32_t>(VeltrixFramework::DiscoverySDK::NetInfoAll) : 0u);
        // Replaces the contents of out, whereas SearchAllPrinters appends to its rows.
        out = sink.Devices();
    }
    TimingLine(u"SearchAllNetworkPrinters", u"end");
}

void VFWrapper::SearchAllUSBPrinters(std::vector<VUSBDeviceInfo>& out)
{
    TimingLine(u"SearchAllUSBPrinters", u"start");
    ReloadLogging();
    USBForEachFunctor functor;
    const VUSBDiscovery discovery;
    // The functor is read right after this call, so the search has to fill this very object.
    discovery.forEachDevice(functor);
    out = functor.devices;
    TimingLine(u"SearchAllUSBPrinters", u"end");
}

void VFWrapper::SearchAllPrinters(std::u16string community, std::u16string mode,
                                  std::vector<std::unique_ptr<DeviceListEntry>>& rows, NetForEachFunctor* collector,
                                  int budgetMs, bool fullData)
{
    TimingLine(u"SearchAllPrinters", u"start");
    const SearchScope scope = ScopeOf(mode);
    std::vector<VNetDeviceInfo> network;
    std::vector<VUSBDeviceInfo> usb;
    if (scope == SearchScope::Network || scope == SearchScope::All) {
        // The searches run one after the other, and budgetMs limits only this one; a search of
        // everything can therefore take longer than the budget.
        SearchAllNetworkPrinters(network, community, collector, budgetMs, fullData);
    }
    if (scope == SearchScope::Local || scope == SearchScope::All) {
        SearchAllUSBPrinters(usb);
    }
    for (const VUSBDeviceInfo& device : usb) {
        // A device without a port name is dropped silently, so there can be fewer rows than
        // devices found.
        if (HasUSBPortName(device)) {
            rows.push_back(std::make_unique<DeviceListEntry>(GetPrinterInfo(device)));
        }
    }
    for (const VNetDeviceInfo& device : network) {
        // The second argument is false here and true in the list form below, where it also goes
        // with full network data.
        rows.push_back(std::make_unique<DeviceListEntry>(GetPrinterInfo(device, false)));
    }
    TimingLine(u"SearchAllPrinters", u"end");
}

void VFWrapper::SearchAllPrinters(std::u16string community, std::u16string mode, std::list<DeviceListEntry>& rows,
                                  NetForEachFunctor* collector)
{
    const SearchScope scope = ScopeOf(mode);
    std::vector<VNetDeviceInfo> network;
    std::vector<VUSBDeviceInfo> usb;
    if (scope == SearchScope::Network || scope == SearchScope::All) {
        // This form gives the caller no say over time or depth: 500 ms and full data are fixed.
        SearchAllNetworkPrinters(network, community, collector, kShortBudgetMs, true);
    }
    if (scope == SearchScope::Local || scope == SearchScope::All) {
        SearchAllUSBPrinters(usb);
    }
    for (const VUSBDeviceInfo& device : usb) {
        if (HasUSBPortName(device)) {
            rows.push_back(GetPrinterInfo(device));
        }
    }
    for (const VNetDeviceInfo& device : network) {
        rows.push_back(GetPrinterInfo(device, true));
    }
}

bool VFWrapper::SearchPrinterByIpAddress(std::u16string address, std::u16string community, DeviceListEntry& row,
                                         bool extraReads, int budgetMs)
{
    VInit::Initialize();
    VeltrixFramework::NetSDK::VIPAddress resolved;
    if (!VeltrixFramework::NetSDK::VIPAddress::resolve(VString(address.c_str()), resolved)) {
        // The all-zero address would be this host on Linux: a text that names no device finds
        // none.
        return false;
    }

    VNetDiscovery discovery(kSearchKind, community.c_str(), kBothFamilies);
    discovery.setCommunity(VString(community.c_str()));
    int seconds = 0;
    // A stored timeout is in seconds: 3 becomes 3000 ms, while 0 or less falls back to budgetMs.
    // If the call returns false, no timeout is set here and the discovery keeps its own.
    if (GetDeviceTimeout(&seconds, address)) {
        discovery.setTimeout(seconds > 0 ? static_cast<std::uint32_t>(seconds) * 1000u
                                         : static_cast<std::uint32_t>(budgetMs));
    }
    ApplySNMPSettings(discovery);
    discovery.setCallback(cancelCallback.get(), kCancelIntervalMs);

    VNetDeviceInfo device;
    // The search uses the resolved address written out as text, not the text the caller passed.
    const VString text = resolved.toString(true);
    if (!discovery.findDeviceByIP(text.data(), device, VeltrixFramework::DiscoverySDK::NetInfoAll)) {
        return false;
    }
    // Written only on success; on both failure paths the caller's row is unchanged.
    row = GetPrinterInfo(device, extraReads);
    return true;
}

void VFWrapper::ApplySNMPSettings(VNetDiscovery& discovery)
{
    VInitGuard guard;
    guard.acquire();
    const auto store =
        VeltrixFramework::SNMPSDK2::VSNMPConfigStorageFactory::CreateDefault(VString(SNMPSettingsKeyWord.c_str()));
    // Without a store, or with a stored version other than 3, the discovery keeps the community it
    // was built with.
    if (!store) {
        return;
    }
    if (store->getSNMPVersion() != 3) {
        return;
    }
    VeltrixFramework::SNMPSDK2::VSNMPv3USMSessionSettings settings;
    store->getSNMPSettings(settings);
    const VeltrixFramework::SNMPSDK2::VSNMPUSMUser& user = settings.user;
    // Only 0 and 1 are passed through; a stored 7, for example, becomes 0.
    const std::uint32_t authProtocol =
        (user.authProtocol == 0 || user.authProtocol == 1) ? static_cast<std::uint32_t>(user.authProtocol) : 0u;
    // Searches always run with privacy, and always DES, whatever is stored.
    const VSNMPv3Credentials credentials(user.securityName, authProtocol, 0, user.authPassphrase,
                                         user.privPassphrase);
    discovery.setV3Credentials(credentials);
    // Credentials and version go together, and both must be set before the caller starts the
    // search.
    discovery.setVersion(VNetDiscovery::SNMPv3);
}

int IsIPv6AddressText(const char16_t* text) noexcept
{
    if (text == nullptr) {
        return 0;
    }
    std::size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    // The longest form is eight groups of four digits with seven colons, 32 + 7 = 39. The lower
    // limit also makes text[0] to text[2] readable below without another test.
    if (n < 3 || n > 39) {
        return 0;
    }
    const auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
    // The length test stands before text[3], so a three-character text is not read past its last
    // character.
    const bool linkLocal = lower(text[0]) == u'f' && lower(text[1]) == u'e' && text[2] == u'8' && n >= 4 &&
                           text[3] == u'0';
    // Besides link-local texts only those starting with 2 or 3 go on, so "::1" is answered with 0.
    if (!linkLocal && text[0] != u'2' && text[0] != u'3') {
        return 0;
    }
    // Refuses a compression at the very end, such as "2001::".
    if (text[n - 1] == u':') {
        return 0;
    }
    if (text[0] == u':' && text[1] != u':') {
        return 0;
    }
    const auto isGroup = [](char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z'); };
    if (n <= 30) {
        int group = 0;
        int compressions = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const char16_t c = text[i];
            // Looking one ahead is within bounds even at the last character, where it reads the
            // terminating zero.
            if (c == u':' && text[i + 1] == u':') {
                ++compressions;
                group = 0;
                if (compressions == 2) {
                    break;
                }
            } else if (isGroup(c) && group <= 4) {
                ++group;
            } else if (c == u':') {
                group = 0;
            } else if (linkLocal && c == u'%' && i + 3 >= n) {
                group = 0;
            } else {
                break;
            }
        }
        // A text of up to 30 characters must hold exactly one compression: "2001:db8::1" gives 1.
        // Three colons in a row count as two and give 0.
        return compressions == 1 ? 1 : 0;
    }
    // From 31 characters on the text must be written out in full: a double colon or a zone mark
    // ends in the refusal below.
    int group = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (isGroup(c)) {
            if (++group > 5) {
                return 0;
            }
        } else if (c == u':' && text[i + 1] != u':') {
            group = 0;
        } else {
            return 0;
        }
    }
    return 1;
}
