// The wrapper against snmpsim agents in the namespace lab: the rows of the broadcast searches
// and of the one-address search compared field by field with the agents' tables, the budgets
// the searches run with, the mode texts, SNMPv3 settings, the per-device reads (status, MAC
// addresses, the column walk, firmware), the requests that extra reads add, and a cancel from
// another thread.
#include <gtest/gtest.h>

#include <netdb.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Cmn/Common/VInit.h"
#include "Cmn/DiscoverySDK/VNetDiscovery.h"
#include "Cmn/SNMPSDK2/VSNMPConfigStorageFactory.h"
#include "Talvex/CPellora2_SearcherDlg.h"
#include "Talvex/VFWrapper.h"
#include "tests/Talvex/TalvexTestSupport.h"
#include "tests/Talvex/WrapperAgents.h"
#include "tests/USBSDK/UsbTopology.h"
#include "tests/fakes/DebugOutputCapture.h"
#include "tests/fakes/FakeResolver.h"
#include "tests/fakes/TemporaryRegistry.h"
#include "tests/lab/LabSuite.h"

using namespace wrapper_test;
using talvextest::Utf8;
using VeltrixFramework::Common::VString;
using VeltrixFramework::Common::Net::VNetDeviceInfo;
using VeltrixFramework::DiscoverySDK::IVNetDiscoveryWatcher;
using VeltrixFramework::DiscoverySDK::VNetDiscovery;

namespace {

// Widens byte by byte, which is right for ASCII alone: a UTF-8 sequence would come out as several
// wrong characters. The agents' texts and the modes given to it have to be ASCII.
std::u16string U(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// An address on the lab's link where nothing answers.
const std::string kSilentAddress = "198.18.0.99";

class WrapperLab : public TalvexLab::LabSuite<WrapperLab> {
public:
    // Gives the lab one simulated SNMP host for each entry of Agents(), with the data file of that
    // entry. The expected rows are built from the same table, so an agent added there is served
    // and checked without a change here.
    static std::vector<TalvexLab::LabHost> LabHosts()
    {
        std::vector<TalvexLab::LabHost> hosts;
        for (const Agent& a : Agents()) {
            hosts.push_back(TalvexLab::SnmpsimHost(0, a.number, DataFile(a)));
        }
        return hosts;
    }

protected:
    // Every test stores its SNMP settings in a registry of its own.
    fakes::TemporaryRegistry registry{"talvex-wrapper-lab"};
};

// Records what each discovery was set up with as its search starts, and counts the cancel
// questions; a test may act at a given question.
class Watcher : public IVNetDiscoveryWatcher {
public:
    // The watcher before this one is kept and put back by the destructor. Watchers may thus nest,
    // provided they are destroyed in the reverse order of their creation.
    Watcher() { previous_ = VNetDiscovery::SetWatcher(this); }
    ~Watcher() override { VNetDiscovery::SetWatcher(previous_); }

    // The settings as the discovery holds them when it starts, not as the test passed them in.
    // This is how the tests see defaults and budgets that the wrapper chose by itself.
    struct Search {
        std::uint32_t timeout, version, securityLevel, privProtocol;
    };
    void searchStarts(const VNetDiscovery& d) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        searches.push_back({d.timeout(), d.version(), d.credentials().state, d.credentials().privProtocol});
    }
    void askingCallback(const VNetDiscovery&) override
    {
        // The count goes up before the comparison, so an action set for number 3 runs inside the
        // third question, before that question is answered.
        ++questions;
        if (atQuestion && questions == atQuestionNumber) {
            atQuestion();
        }
    }
    // Returns a copy made under the lock, one entry for each search in the order they started. An
    // empty list means that no search was started.
    std::vector<std::uint32_t> timeouts()
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<std::uint32_t> out;
        for (const Search& s : searches) {
            out.push_back(s.timeout);
        }
        return out;
    }

    std::mutex mutex;
    std::vector<Search> searches;
    int questions = 0;
    // Questions are counted from 1, so 0 matches none of them.
    int atQuestionNumber = 0;
    std::function<void()> atQuestion;

private:
    IVNetDiscoveryWatcher* previous_;
};

// Keeps the identifier of every per-device request.
class Requests : public IVFWrapperRequestWatcher {
public:
    // Works like Watcher: the earlier request watcher is kept here and set again by the
    // destructor.
    Requests() { previous_ = SetRequestWatcher(this); }
    ~Requests() override { SetRequestWatcher(previous_); }
    void sending(const std::u16string&, const std::u16string& oid, bool getNext) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // The word in front tells a plain read from a step of a walk. The constants below are
        // written in the same form, so the two must change together.
        sent.push_back((getNext ? "next " : "get ") + Utf8(oid));
    }
    // Compares beginnings, so the identifier of a column matches the walk's later steps too, whose
    // identifiers go on with a row number.
    bool any(const std::string& prefix) const
    {
        return std::any_of(sent.begin(), sent.end(), [&](const std::string& s) { return s.starts_with(prefix); });
    }
    std::vector<std::string> sent;

private:
    std::mutex mutex_;
    IVFWrapperRequestWatcher* previous_;
};

const std::string kStatusGet = "get 1.3.6.1.4.1.587.11.5.1.1.9.15.0";
const std::string kExtendedGet = "get 1.3.6.1.4.1.587.11.5.11.53.33.4.1.2.1.1";
// The only one of these that begins with next, because the column is walked and not read at a
// fixed row.
const std::string kMacWalk = "next 1.3.6.1.2.1.2.2.1.6";
const std::string kKind13Get = "get 1.3.6.1.4.1.587.11.5.11.53.31.1.120.0";
const std::string kKind14Get = "get 1.3.6.1.4.1.587.11.5.1.1.1.2.0";
const std::string kKind15Get = "get 1.3.6.1.4.1.587.11.5.11.53.31.1.7.0";

// The row a network search of the agent gives: with its data items when fullData, with the
// status read when extraReads.
DeviceListEntry ExpectedRow(const Agent& a, bool extraReads)
{
    // Builds the row from the agent table alone. Members that are not set here, such as port, vid,
    // pid and ipv6address, stay empty, and ExpectRow checks that the search left them empty too.
    DeviceListEntry row;
    const std::u16string address = U(a.ipv4());
    row.deviceid = U(a.deviceId);
    row.devicename = U(a.sysName);
    row.devicepath = address;
    row.ipaddress = address;
    row.drivername = U(a.model);
    row.iodetail = u"printer";
    row.iotype = u"Network";
    // The address in brackets is followed by the model without a blank between them.
    row.listedprintername = u"[" + address + u"]" + U(a.model);
    row.location = U(a.location);
    // An agent without an extended identifier is expected to give an empty text.
    row.ext = U(a.extended.value_or(""));
    // Expected with and without the extra reads, unlike the status below.
    row.macaddress = U(a.filledMac);
    if (extraReads) {
        row.status = U(a.statusText);
    }
    row.modelname = row.printername = row.lookupname = U(a.model);
    row.productname = U(a.manufacturer + " " + a.model);
    row.serialnumber = U(a.serial);
    row.systemdescription = U(a.sysDescr);
    row.vendor = U(a.manufacturer);
    row.mode = 1;
    row.systemdevicename = U(a.systemDeviceName);
    row.isScan = a.isScan;
    row.isFax = a.isFax;
    row.firmwareversion = U(a.firmware);
    return row;
}

// Compares through pointers to members, so that a failure names its field and one difference does
// not hide the others. A text member added to the row needs an entry here to be checked.
void ExpectRow(const DeviceListEntry& got, const DeviceListEntry& want)
{
    const struct {
        const char* name;
        const std::u16string DeviceListEntry::*field;
    } texts[] = {
        {"devicename", &DeviceListEntry::devicename},   {"modelname", &DeviceListEntry::modelname},
        {"location", &DeviceListEntry::location},       {"ipaddress", &DeviceListEntry::ipaddress},
        {"status", &DeviceListEntry::status},           {"macaddress", &DeviceListEntry::macaddress},
        {"deviceid", &DeviceListEntry::deviceid},       {"ext", &DeviceListEntry::ext},
        {"ipv6address", &DeviceListEntry::ipv6address}, {"systemdescription", &DeviceListEntry::systemdescription},
        {"serialnumber", &DeviceListEntry::serialnumber}, {"iotype", &DeviceListEntry::iotype},
        {"listedprintername", &DeviceListEntry::listedprintername}, {"drivername", &DeviceListEntry::drivername},
        {"printername", &DeviceListEntry::printername}, {"lookupname", &DeviceListEntry::lookupname},
        {"devicepath", &DeviceListEntry::devicepath},   {"scannerport", &DeviceListEntry::scannerport},
        {"port", &DeviceListEntry::port},               {"vid", &DeviceListEntry::vid},
        {"pid", &DeviceListEntry::pid},                 {"iodetail", &DeviceListEntry::iodetail},
        {"vendor", &DeviceListEntry::vendor},           {"productname", &DeviceListEntry::productname},
        {"systemdevicename", &DeviceListEntry::systemdevicename},
        {"firmwareversion", &DeviceListEntry::firmwareversion},
    };
    for (const auto& t : texts) {
        EXPECT_EQ(Utf8(got.*t.field), Utf8(want.*t.field)) << t.name;
    }
    EXPECT_EQ(got.mode, want.mode);
    EXPECT_EQ(got.isScan, want.isScan) << "isScan";
    EXPECT_EQ(got.isFax, want.isFax) << "isFax";
    // Takes no value from the expected row: a row that comes from these searches must not be
    // marked complete.
    EXPECT_FALSE(got.infoComplete);
}

// The network rows of a search, by address.
template <class Rows>
const DeviceListEntry* RowAt(const Rows& rows, const std::string& address)
{
    // The searches fill either a list of rows or a vector of owning pointers, and this one loop
    // serves both. It returns the first row with the address, or null. The pointer leads into the
    // container and is good for as long as that row stays in it.
    for (const auto& row : rows) {
        // The return type is written out as a reference. Without it the lambda would return a
        // copy, and the address taken below would point to a temporary.
        const DeviceListEntry& r = [&]() -> const DeviceListEntry& {
            if constexpr (std::is_same_v<std::decay_t<decltype(row)>, DeviceListEntry>) {
                return row;
            } else {
                return *row;
            }
        }();
        if (Utf8(r.ipaddress) == address) {
            return &r;
        }
    }
    return nullptr;
}

// The pointers lead into the table behind Agents(), which therefore has to outlive the returned
// vector.
std::vector<const Agent*> Printers()
{
    std::vector<const Agent*> out;
    for (const Agent& a : Agents()) {
        if (a.printer) {
            out.push_back(&a);
        }
    }
    return out;
}

void StoreSNMPv3()
{
    // The store's crypto provider needs the framework started.
    VeltrixFramework::VInitGuard framework;
    // A fatal assertion leaves this function alone and not the test that called it, so the caller
    // wraps the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(framework.acquire());
    // The store is opened under the same key word that the searchers use as their default key
    // name.
    const auto store = VeltrixFramework::SNMPSDK2::VSNMPConfigStorageFactory::CreateDefault(
        VString(SNMPSettingsKeyWord.c_str()));
    ASSERT_TRUE(store);
    VeltrixFramework::SNMPSDK2::VSNMPv3USMSessionSettings settings;
    settings.user.securityName = u"labuser";
    settings.user.securityLevel = 1;
    settings.user.authProtocol = 1;
    settings.user.privProtocol = 1; // AES stored; searches use DES all the same
    settings.user.authPassphrase = u"labauthpass";
    settings.user.privPassphrase = u"labprivpass";
    ASSERT_EQ(store->setSNMPSettings(settings), VeltrixFramework::SNMPSDK2::VSNMPResult::SUCCESS);
    // Storing the user settings also switches the stored version to 3, and this is what the
    // searches are expected to follow.
    ASSERT_EQ(store->getSNMPVersion(), 3u);
}

TEST_F(WrapperLab, TheShortSearchGivesEveryPrinterItsRowWithTheExtraReads)
{
    // Created before the search so that it sees the start, and it stays registered until the test
    // ends.
    Watcher watcher;
    std::list<DeviceListEntry> rows;
    InClient([&] {
        VFWrapper wrapper;
        NetForEachFunctor collector;
        wrapper.SearchAllPrinters(u"public", u"Network", rows, &collector);
    });
    // The whole vector is compared, so this also proves that exactly one search was started.
    EXPECT_EQ(watcher.timeouts(), std::vector<std::uint32_t>{500}) << "the short search's budget";
    // Each printer once per family it answered in; the non-printer never.
    for (const Agent* a : Printers()) {
        SCOPED_TRACE(a->name);
        const DeviceListEntry* row = RowAt(rows, a->ipv4());
        ASSERT_NE(row, nullptr);
        ExpectRow(*row, ExpectedRow(*a, true));
    }
    // The switch is in the lab too, but it is no printer, so its address must not show up.
    EXPECT_EQ(RowAt(rows, AgentNamed("switch").ipv4()), nullptr);
}

TEST_F(WrapperLab, TheTimedSearchLeavesTheExtraReadsToItsCaller)
{
    // The texts are matched without regard to case: network and ALL run a network search here,
    // while USB and Local run none.
    const struct {
        const char* mode;
        bool network;
    } modes[] = {{"network", true}, {"ALL", true}, {"USB", false}, {"Local", false}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        // Replaces the USB service with one that has no devices. The rows then depend on the
        // network alone, whatever is plugged into the host.
        FakeUsb::FakeUsbService noUsb;
        fakes::ScopedService<Platform::Usb::Service> usbScope(noUsb);
        Watcher watcher;
        fakes::DebugOutputCapture output;
        std::vector<std::unique_ptr<DeviceListEntry>> rows;
        InClient([&] {
            VFWrapper wrapper;
            NetForEachFunctor collector;
            wrapper.SearchAllPrinters(u"public", U(m.mode), rows, &collector, 3000, true);
        });
        if (!m.network) {
            // The two modes without a network part must not start a discovery at all; an empty
            // result alone would not prove that.
            EXPECT_TRUE(watcher.timeouts().empty());
            EXPECT_TRUE(rows.empty()) << "no USB device on this host";
            continue;
        }
        EXPECT_EQ(watcher.timeouts(), std::vector<std::uint32_t>{3000});
        for (const Agent* a : Printers()) {
            SCOPED_TRACE(a->name);
            const DeviceListEntry* row = RowAt(rows, a->ipv4());
            ASSERT_NE(row, nullptr);
            // The status is expected to be empty, while the data items, such as the serial number
            // and the description, are there.
            ExpectRow(*row, ExpectedRow(*a, false));
        }
        // The timing lines of the search and of its network part, in order.
        std::vector<std::string> lines;
        // The capture may hold other debug texts as well, so the timing lines are picked out by
        // their prefix.
        for (const std::string& text : output.texts()) {
            if (text.starts_with("ZERQ Performance issue::")) {
                lines.push_back(text);
            }
        }
        // Hours, minutes and seconds have two digits each and the last part two or three. The
        // dollar sign ties the time to the end of the line.
        const std::regex time(R"(time :  \d\d: \d\d: \d\d: \d{2,3}$)");
        const std::vector<std::string> expected = {
            "ZERQ Performance issue::VFWrapper::SearchAllPrinters start time :  ",
            "ZERQ Performance issue::VFWrapper::SearchAllNetworkPrinters start time :  ",
            "ZERQ Performance issue::VFWrapper::SearchAllNetworkPrinters end time :  ",
        };
        // Fatal, because the loop below reads the lines by index.
        ASSERT_GE(lines.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_TRUE(lines[i].starts_with(expected[i])) << lines[i];
            EXPECT_TRUE(std::regex_search(lines[i], time)) << lines[i];
        }
        // The line that closes the whole search must come last. Other timing lines may stand
        // between it and the three checked above.
        EXPECT_TRUE(lines.back().starts_with("ZERQ Performance issue::VFWrapper::SearchAllPrinters end time :  "));
    }
}

TEST_F(WrapperLab, AllListsTheUsbRowsBeforeTheNetworkRows)
{
    UsbTest::Topology usb;
    FakeUsb::Hub& root = usb.controller(u"usb1");
    // Port number 3 is what comes back as the address USB003 in the row of this device.
    usb.device(root, {.identifier = u"MFG:Acme;MDL:Desk 1;CMD:PCL;", .portNumber = 3});
    std::vector<std::unique_ptr<DeviceListEntry>> rows;
    InClient([&] {
        VFWrapper wrapper;
        // The collector may be null. The last argument turns the data items off, which the checks
        // on the network rows rely on.
        wrapper.SearchAllPrinters(u"public", u"All", rows, nullptr, 1000, false);
    });
    // A printer may appear more than once, so this is a lower bound. It is fatal because front()
    // needs at least one row.
    ASSERT_GE(rows.size(), 1u + Printers().size());
    EXPECT_EQ(Utf8(rows.front()->ipaddress), "USB003");
    EXPECT_EQ(Utf8(rows.front()->iotype), "Local");
    // Starts at 1 because row 0 is the USB device. A network row in front of it would have failed
    // the checks above.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(Utf8(rows[i]->iotype), "Network") << i;
        // Without the data items a row holds its address and the reads of its own.
        EXPECT_EQ(Utf8(rows[i]->deviceid), "");
    }
    const Agent& mfp = AgentNamed("multifunction");
    const DeviceListEntry* row = RowAt(rows, mfp.ipv4());
    ASSERT_NE(row, nullptr);
    // The system device name and the firmware are read for each row separately, so they are there
    // even without the data items. The MAC address is not, and stays empty.
    EXPECT_EQ(Utf8(row->systemdevicename), mfp.systemDeviceName);
    EXPECT_EQ(Utf8(row->firmwareversion), mfp.firmware);
    EXPECT_EQ(Utf8(row->macaddress), "");
}

TEST_F(WrapperLab, TheOneAddressSearchRunsForTheDevicesOwnTimeOut)
{
    // The hint counts seconds and the budget milliseconds, so TOUT30 gives 30000. A hint of zero
    // or one without digits falls back to the 7000 passed in. Where no identifier can be read, the
    // search gets 500 and not the caller's value.
    const struct {
        const char* name;
        std::string address;
        bool found;
        std::uint32_t budget;
    } cases[] = {
        {"TOUT30: 30 s whatever the caller passed", AgentNamed("multifunction").ipv4(), true, 30000},
        {"TOUT00: the caller's budget", AgentNamed("error").ipv4(), true, 7000},
        {"TOUT and two non-digits: the caller's budget", AgentNamed("nodigits").ipv4(), true, 7000},
        {"no hint: the caller's budget", AgentNamed("laser").ipv4(), true, 7000},
        {"no identifier: the default", AgentNamed("switch").ipv4(), false, 500},
        {"silent: the default", kSilentAddress, false, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watcher watcher;
        DeviceListEntry row;
        // A mark that a failed search must leave in place.
        row.status = u"untouched";
        bool found = false;
        InClient([&] {
            VFWrapper wrapper;
            found = wrapper.SearchPrinterByIpAddress(U(c.address), u"public", row, true, 7000);
        });
        ASSERT_EQ(found, c.found);
        // Checked for the failed cases too: the discovery is started once even when the read
        // before it got no identifier.
        EXPECT_EQ(watcher.timeouts(), std::vector<std::uint32_t>{c.budget});
        if (!c.found) {
            EXPECT_EQ(Utf8(row.status), "untouched");
            continue;
        }
        // Looks up the agent behind the address. Each case expected to succeed names a printer, so
        // its full row is compared, with the status included.
        for (const Agent* a : Printers()) {
            if (a->ipv4() == c.address) {
                ExpectRow(row, ExpectedRow(*a, true));
            }
        }
    }
}

TEST_F(WrapperLab, TheOneAddressSearchTakesAHostNamesAddress)
{
    const Agent& laser = AgentNamed("laser");
    fakes::FakeResolver resolver;
    // The resolver answers with the laser's address, so the test does not depend on the name
    // service of the host.
    resolver.elements = {{laser.ipv4()}};
    DeviceListEntry row;
    bool found = false;
    InClient([&] {
        VFWrapper wrapper;
        found = wrapper.SearchPrinterByIpAddress(u"laser.lab", u"public", row, true, 3000);
    });
    ASSERT_TRUE(found);
    // The expected row holds the numeric address in its path, address and listed name, so the host
    // name must not appear in any of them.
    ExpectRow(row, ExpectedRow(laser, true));

    // A name that does not resolve is searched nowhere, least of all at this host.
    resolver.reset();
    // From here on the look-up itself fails, and the search has no address to go to.
    resolver.answer = EAI_NONAME;
    Watcher watcher;
    row.status = u"untouched";
    InClient([&] {
        VFWrapper wrapper;
        found = wrapper.SearchPrinterByIpAddress(u"nowhere.lab", u"public", row, true, 3000);
    });
    EXPECT_FALSE(found);
    // No discovery was started, which a false result alone would not show.
    EXPECT_TRUE(watcher.timeouts().empty());
    EXPECT_EQ(Utf8(row.status), "untouched");
}

TEST_F(WrapperLab, WithoutExtraReadsTheOneAddressRowHasNoStatus)
{
    const Agent& mfp = AgentNamed("multifunction");
    DeviceListEntry row;
    bool found = false;
    // Records what is sent, so the test can tell a status that was not asked for from one that was
    // read and dropped.
    Requests requests;
    InClient([&] {
        VFWrapper wrapper;
        found = wrapper.SearchPrinterByIpAddress(U(mfp.ipv4()), u"public", row, false, 3000);
    });
    ASSERT_TRUE(found);
    ExpectRow(row, ExpectedRow(mfp, false));
    EXPECT_FALSE(requests.any(kStatusGet));
}

TEST_F(WrapperLab, WithSNMPv3StoredTheBroadcastFindsNothingAndTheOneAddressSearchFails)
{
    ASSERT_NO_FATAL_FAILURE(StoreSNMPv3());
    Watcher watcher;
    std::list<DeviceListEntry> rows;
    DeviceListEntry row;
    // Starts as true, so the false expected below has to come from the call.
    bool found = true;
    InClient([&] {
        VFWrapper wrapper;
        wrapper.SearchAllPrinters(u"public", u"Network", rows, nullptr);
        found = wrapper.SearchPrinterByIpAddress(U(AgentNamed("multifunction").ipv4()), u"public", row, true, 3000);
    });
    EXPECT_TRUE(rows.empty());
    EXPECT_FALSE(found) << "authPriv with DES, which the sessions refuse";
    // Both searches are started although neither finds anything. The broadcast is entry 0 and the
    // one-address search entry 1. The assertion is fatal because entry 1 is read below.
    ASSERT_EQ(watcher.searches.size(), 2u);
    for (const Watcher::Search& s : watcher.searches) {
        EXPECT_EQ(s.version, VNetDiscovery::SNMPv3);
        // The user was stored with securityLevel 1 and the credentials report 2, so the two
        // numbers are on different scales and cannot be compared directly.
        EXPECT_EQ(s.securityLevel, 2u);
        // Stays 0 although the store holds 1 for this setting.
        EXPECT_EQ(s.privProtocol, 0u);
    }
    // The stored user's time-out read failed, so the one-address search had the default.
    EXPECT_EQ(watcher.searches[1].timeout, 500u);
}

TEST_F(WrapperLab, PerDeviceReadsOfEveryAgent)
{
    // Runs over all agents and not just the printers, so the reads are also tried on a device
    // without an identifier.
    for (const Agent& a : Agents()) {
        SCOPED_TRACE(a.name);
        InClient([&] {
            VFWrapper wrapper;
            const std::u16string address = U(a.ipv4());
            std::u16string status;
            EXPECT_TRUE(wrapper.GetNetworkInfo(address, &status, DATA_STATUS));
            EXPECT_EQ(Utf8(status), a.statusText) << "status";
            // Walks the whole column, so its answer may come from a later row than the first.
            // GetPhysicalAddress1 below reads a single row, and the two are compared with
            // different fields of the agent.
            EXPECT_EQ(Utf8(wrapper.GetPhysicalAddress(u"1.3.6.1.2.1.2.2.1.6", SNMPSettingsKeyWord, address)),
                      a.walkedMac)
                << "column walk";
            // Row 1 alone: six octets or nothing.
            const std::string row1 = a.macRows.empty() ? "" : a.macRows[0];
            std::string mac1;
            // Twelve hexadecimal digits make six octets. A row of any other length is replaced by
            // an empty string, so the loop does not run and the expected text stays empty. The
            // cast is needed because toupper is undefined for negative values.
            for (char c : row1.size() == 12 ? row1 : std::string()) {
                mac1 += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            EXPECT_EQ(Utf8(wrapper.GetPhysicalAddress1(u"1.3.6.1.2.1.2.2.1.6.1", SNMPSettingsKeyWord, address)),
                      mac1)
                << "row 1";
            // Shows that the read succeeds even on an agent without the extended identifier, and
            // leaves the caller's text as it was.
            std::u16string ext = u"untouched";
            EXPECT_TRUE(wrapper.GetExtDeviceID(&ext, address));
            EXPECT_EQ(Utf8(ext), a.extended ? *a.extended : "untouched");
            int seconds = -1;
            // The result tells whether the device has an identifier and not whether that holds a
            // hint. The seconds are compared for every agent, so they are checked even where the
            // result is false.
            EXPECT_EQ(wrapper.GetDeviceTimeout(&seconds, address), !a.deviceId.empty());
            EXPECT_EQ(seconds, a.timeoutSeconds);
        });
    }
}

TEST_F(WrapperLab, TheSecondInterfacesAddressAndItsFallBack)
{
    // The row number matters here: the laser has a first interface, but its address must not be
    // given out as that of the second.
    const struct {
        const char* agent;
        bool result;
        std::string mac;
    } cases[] = {
        {"multifunction", true, "02AA0000000B"}, // row 2 has six octets
        {"error", true, "02180000000D"},
        {"laser", false, ""},  // no row 2: noSuchName, and row 1 is not tried
        {"switch", false, ""}, // no row 2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.agent);
        InClient([&] {
            VFWrapper wrapper;
            std::u16string mac;
            EXPECT_EQ(wrapper.GetNetworkInfo(U(AgentNamed(c.agent).ipv4()), &mac, DATA_PHYSICAL_ADDRESS2), c.result);
            EXPECT_EQ(Utf8(mac), c.mac);
        });
    }
    InClient([] {
        VFWrapper wrapper;
        std::u16string text = u"untouched";
        // A device that does not answer gives false and leaves the text alone. The second call
        // shows that a null output is accepted on this path.
        EXPECT_FALSE(wrapper.GetNetworkInfo(U(kSilentAddress), &text, DATA_SYSTEM_DEVICE_NAME));
        EXPECT_EQ(Utf8(text), "untouched");
        EXPECT_FALSE(wrapper.GetNetworkInfo(U(kSilentAddress), nullptr, DATA_STATUS));
    });
}

TEST_F(WrapperLab, ExtraReadsAskOnlyForWhatTheRecordLacks)
{
    const Agent& mfp = AgentNamed("multifunction");
    // The lists name what must and what must not be sent. With the extra reads off, the reads
    // behind the system device name and the firmware still go out.
    const struct {
        const char* name;
        bool extraReads;
        std::string recordMac;
        std::string recordExt;
        std::string mac;
        std::vector<std::string> sent, notSent;
    } cases[] = {
        {"extra reads off", false, "", "", "", {kKind13Get, kKind14Get}, {kMacWalk, kExtendedGet, kStatusGet, kKind15Get}},
        {"no MAC: the walk, the identifier, the status", true, "", "", mfp.walkedMac,
         {kMacWalk, kExtendedGet, kStatusGet, kKind13Get, kKind14Get}, {}},
        {"a MAC with blanks: no walk", true, " 02 1A 2B 0C 3D 4E ", "", "021A2B0C3D4E", {kExtendedGet, kStatusGet},
         {kMacWalk}},
        {"an extended identifier known: not read again", true, "02 1A 2B 0C 3D 4E", "TOUT10;", "021A2B0C3D4E",
         {kStatusGet}, {kExtendedGet}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VNetDeviceInfo record;
        // The record carries the address of a live agent, so the extra reads get real answers. Its
        // other fields are set by the case and need not agree with that agent.
        record.setAddress(U(mfp.ipv4()).c_str());
        record.setDeviceId(u"MFG:X;CMD:EXT;");
        record.setMacAddress(U(c.recordMac).c_str());
        record.setExtendedDeviceId(U(c.recordExt).c_str());
        Requests requests;
        DeviceListEntry row;
        InClient([&] {
            VFWrapper wrapper;
            row = wrapper.GetPrinterInfo(record, c.extraReads);
        });
        for (const std::string& oid : c.sent) {
            EXPECT_TRUE(requests.any(oid)) << "not sent: " << oid;
        }
        for (const std::string& oid : c.notSent) {
            EXPECT_FALSE(requests.any(oid)) << "sent: " << oid;
        }
        // any() shows that a request went out at least once. This compares the number, so an
        // expected read of the extended identifier happens exactly once and an unexpected one not
        // at all.
        EXPECT_EQ(std::count(requests.sent.begin(), requests.sent.end(), kExtendedGet),
                  std::count(c.sent.begin(), c.sent.end(), kExtendedGet));
        // Blanks inside and around a recorded address are dropped: 02 1A 2B 0C 3D 4E comes out as
        // 021A2B0C3D4E.
        EXPECT_EQ(Utf8(row.macaddress), c.mac);
        EXPECT_EQ(Utf8(row.status), c.extraReads ? mfp.statusText : "");
        // A known extended identifier is kept as it is. The agent's own is expected only if the
        // record had none and the extra reads were on.
        EXPECT_EQ(Utf8(row.ext), c.recordExt.empty() && c.extraReads ? *mfp.extended : c.recordExt);
        EXPECT_EQ(Utf8(row.firmwareversion), mfp.firmware);
    }
}

TEST_F(WrapperLab, ACancelFromAnotherThreadEndsTheSearchAtItsNextQuestion)
{
    Watcher watcher;
    std::vector<std::unique_ptr<DeviceListEntry>> rows;
    InClient([&] {
        VFWrapper wrapper;
        // The broadcast alone would live 60 s, asked every 250 ms.
        watcher.atQuestionNumber = 3;
        // The join makes sure that the cancel has taken place before the third question goes on to
        // its answer. Without it the search might ask a fourth time and the count of 3 would vary.
        watcher.atQuestion = [&] { std::thread([&] { wrapper.Cancel(true); }).join(); };
        wrapper.SearchAllPrinters(u"public", u"Network", rows, nullptr, 60000, true);
    });
    EXPECT_EQ(watcher.questions, 3) << "the question after the cancel ended the search";
    // A cancelled wrapper stays cancelled: its next search stops at its first question.
    watcher.questions = 0;
    // The stored action refers to the wrapper of the first body, which no longer exists. It has to
    // be removed before another search asks its questions.
    watcher.atQuestion = nullptr;
    InClient([&] {
        VFWrapper wrapper;
        wrapper.Cancel(true);
        wrapper.SearchAllPrinters(u"public", u"Network", rows, nullptr, 60000, true);
        // The cancel came before the search and is not reset when the search starts, so the first
        // question already ends it, long before the 60000 ms are over.
        EXPECT_EQ(watcher.questions, 1);
    });
}

} // namespace
